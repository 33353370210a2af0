// What opening a pull request offers: the repository's pull request
// template at a branch, and the choices of the pull request form.

#include <array>

#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/services/errors.h"
#include "internal/services/pull_create_choices.h"
#include "internal/services/pulls.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "internal/transport/api_error.h"

namespace vn::services {

namespace {

// The order decides which file wins.
constexpr std::array<const char*, 6> templatePaths = {
    "PULL_REQUEST_TEMPLATE.md",        "pull_request_template.md",         ".vorna/PULL_REQUEST_TEMPLATE.md",
    ".vorna/pull_request_template.md", ".github/PULL_REQUEST_TEMPLATE.md", ".github/pull_request_template.md",
};

// 1,048,576 bytes. A longer template is cut there, not refused.
constexpr std::size_t templateLimit = 1 << 20;

// What fetching one path gave. With neither the flag nor an error set, the file exists and its
// content may still be empty.
struct probe {
  std::string content;
  bool missing = false;
  Error err;
};

// Three or more dashes and nothing else, trailing blanks aside: "----  " counts, "--" and " ---"
// do not. The length check also turns away an empty line, where the dash search finds nothing to
// object to.
bool isFrontMatterSeparator(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line.size() >= 3 && line.find_first_not_of('-') == std::string_view::npos;
}

// Text between two dashed rules is front matter only if it reads as a mapping; a plain sentence
// parses as a scalar and stays in the template.
bool yamlMapping(const std::string& text) {
  auto doc = yaml::Read(text);
  return doc && doc->root.IsMap();
}

// Without push access nothing is requested and the choices stay empty. A load failure is handed
// back through err, beside whatever was loaded.
CreateSelectables createSelectablesFor(const Ctx& ctx, const transport::Client& client, const std::string& repository,
                                       bool mayPush, Error& err) {
  if (!mayPush) return {};
  auto [loaded, loadErr] = loadMetadataChoices(ctx, client, repository);
  err = loadErr;
  loaded.CanPush = true;
  return loaded;
}

}  // namespace

// For "---\ntitle: x\n---\nBody\n" the first line ends at 3, the closing rule starts at 13, the
// matter is "title: x\n" and "Body\n" is returned. Text without a closing rule comes back whole.
std::string withoutFrontMatter(const std::string& text) {
  const auto firstEnd = text.find('\n');
  if (firstEnd == std::string::npos || !isFrontMatterSeparator(std::string_view(text).substr(0, firstEnd))) return text;
  std::size_t at = firstEnd + 1;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (isFrontMatterSeparator(std::string_view(text).substr(at, next - at))) {
      const std::string matter = text.substr(firstEnd + 1, at - firstEnd - 1);
      // The first closing rule decides: if what precedes it is blank or no mapping, no later rule
      // is tried.
      if (text::TrimSpace(matter).empty() || !yamlMapping(matter)) return text;
      return text.substr(next);
    }
    at = next;
  }
  return text;
}

// Fetches all the paths at once, each into its own slot, and picks the winner afterwards, so the
// order of the answers does not matter.
Result<std::string> Pulls::Template(const Ctx& ctx, const std::string& ref) const {
  std::array<probe, templatePaths.size()> probes;
  (void)concurrently(ctx.ctx(), static_cast<std::int64_t>(probes.size()), [&](std::int64_t i) -> Error {
    auto& slot = probes[static_cast<std::size_t>(i)];
    auto body = repoCall(ctx, Client, Repository,
                         [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                           return api.GetFileReader(c, owner, name, ref, templatePaths[static_cast<std::size_t>(i)]);
                         });
    if (!body) {
      const auto* api = apiError(body.error());
      // A 404 only means that the file is not there. Other failures are kept in the slot and not
      // returned, so that a path of lower rank cannot fail the call when an earlier one has a
      // template.
      slot.missing = api != nullptr && api->Status == 404;
      if (!slot.missing) slot.err = body.error();
      return {};
    }
    auto read = transport::ReadAll(**body, templateLimit);
    (void)(*body)->Close();
    if (read) {
      slot.content = std::move(*read);
    } else {
      slot.err = read.error();
    }
    return {};
  });
  // After a cancellation some slots may never have been filled, and an untouched slot would pass
  // for an empty template below.
  if (Error done = ctx.ctx().Err()) return Fail(done);
  // The first path that is not missing settles the result, even with an error: a later file must
  // not stand in for one that may exist but could not be read.
  for (const auto& p : probes) {
    if (p.missing) continue;
    if (p.err) return Fail(p.err);
    return withoutFrontMatter(p.content);
  }
  return std::string();
}

Result<PullCreateChoices> Pulls::CreateChoices(const Ctx& ctx) const {
  auto repo = Repositories{Client}.get(ctx, Repository);
  if (!repo) return Fail(repo.error());
  PullCreateChoices out;
  out.Repository = repositoryFrom(*repo);
  out.Base.Repository = Repository;
  out.Base.DefaultBranch = repo->DefaultBranch;
  out.Base.PullsEnabled = repo->HasPullRequests;
  // A record without permissions gives true here but false for mayPush below, so the form's
  // metadata is then not loaded.
  out.Base.CanPush = !repo->Permissions || repo->Permissions->Push;
  // Stops before the template and the metadata are requested.
  if (!out.Base.PullsEnabled) {
    auto off = std::make_shared<UnitError>();
    off->Repository = Repository;
    off->Unit = "pull requests";
    return Fail(Error(off));
  }
  const bool mayPush = repo->Permissions && repo->Permissions->Push;
  Error errs[2];
  // The two tasks write to separate parts of the result and to separate error slots, so they need
  // no lock.
  Error joined = loadTogether(ctx.ctx(), {
                                             [&]() -> Error {
                                               auto t = Template(ctx, out.Base.DefaultBranch);
                                               if (!t) return errs[0] = t.error();
                                               out.Template = std::move(*t);
                                               return {};
                                             },
                                             [&]() -> Error {
                                               // Assigns the inherited part alone; the repository,
                                               // base and template fields of the result stay as
                                               // they are.
                                               auto& mine = static_cast<CreateSelectables&>(out);
                                               mine = createSelectablesFor(ctx, Client, Repository, mayPush, errs[1]);
                                               return errs[1];
                                             },
                                         });
  if (joined) return Fail(joined);
  return out;
}

}  // namespace vn::services
