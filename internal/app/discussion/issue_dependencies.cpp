/*
 * Turns the dependency flags of a command into changes of issue relations and applies them. The
 * changes() method parses the raw values, resolveDependencies settles each one's repository and
 * refuses contradictions, requireDependencies looks up the other issues, and applyDependencies
 * sends the changes. The last two use Repository as it stands, so the list has to be resolved
 * first. Each change carries its flag and raw text along, so that later errors can quote what the
 * user typed.
 */
#include "internal/app/discussion/issue_dependencies.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "internal/app/discussion/issue_common.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/context.h"
#include "internal/services/errors.h"
#include "internal/settings/settings.h"

namespace vn::app {
namespace {

const char* referenceForms = "N, #N, OWNER/REPO#N or a URL";

}  // namespace

void dependencyFlags::registerFlags(cli::Command& cmd, const std::string& noun) {
  auto& f = cmd.Flags();
  f.StringSliceVar(&addBlockedBy, "add-blocked-by", "", {},
                   fmt::format("Mark the {} as blocked by other `issues`: {}", noun, referenceForms));
  f.StringSliceVar(&removeBlockedBy, "remove-blocked-by", "", {},
                   fmt::format("Lift the dependency of the {} on other `issues`: {}", noun, referenceForms));
  f.StringSliceVar(&addBlocks, "add-blocking", "", {},
                   fmt::format("Mark the {} as blocking other `issues`: {}", noun, referenceForms));
  f.StringSliceVar(&removeBlocks, "remove-blocking", "", {},
                   fmt::format("Stop the {} from blocking other `issues`: {}", noun, referenceForms));
}

void dependencyFlags::registerAdds(cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringSliceVar(&addBlockedBy, "blocked-by", "", {},
                   fmt::format("Mark the new issue as blocked by other `issues`: {}", referenceForms));
  f.StringSliceVar(&addBlocks, "blocking", "", {},
                   fmt::format("Mark the new issue as blocking other `issues`: {}", referenceForms));
  // The table in changes() uses the edit command's flag names. This map makes its errors show the
  // flag registered here, so a bad --blocked-by value is not reported under --add-blocked-by.
  names = {{"add-blocked-by", "blocked-by"}, {"add-blocking", "blocking"}};
}

Result<std::vector<dependencyChange>> dependencyFlags::changes() const {
  struct group {
    const std::vector<std::string>* values;
    const char* flag;
    bool block;
    bool blocks;
  };
  // Removals first, so that a relation can be moved in one edit.
  const group groups[] = {{&removeBlockedBy, "remove-blocked-by", false, false},
                          {&removeBlocks, "remove-blocking", false, true},
                          {&addBlockedBy, "add-blocked-by", true, false},
                          {&addBlocks, "add-blocking", true, true}};
  std::vector<dependencyChange> out;
  for (const auto& g : groups) {
    std::string shown = g.flag;
    if (auto it = names.find(g.flag); it != names.end() && !it->second.empty()) shown = it->second;
    for (const auto& raw : *g.values) {
      auto r = parseRef(raw, refKind::issueRef);
      // An empty Repo passes and means the target's repository, which resolveDependencies fills
      // in. A nonempty one needs a slash, so an owner without a repository is refused, as is a
      // number of zero or less.
      if (!r || r->Number <= 0 || (!r->Repo.empty() && r->Repo.find('/') == std::string::npos)) {
        return Fail(
            clierr::Usage("--{} takes issues as N, #N, OWNER/REPO#N or an issue URL, not {}", shown, text::Quote(raw)));
      }
      dependencyChange c;
      c.Repository = r->Repo;
      c.Number = r->Number;
      c.block = g.block;
      c.blocks = g.blocks;
      c.flag = shown;
      c.raw = raw;
      out.push_back(std::move(c));
    }
  }
  return out;
}

Result<std::vector<dependencyChange>> resolveDependencies(const std::vector<std::int64_t>& edited,
                                                          const std::vector<dependencyChange>& changes, const target& t,
                                                          const settings::Instances& instances) {
  std::string instance = t.Host;
  // When the host cannot be normalized, the comparison below falls back to its original spelling.
  if (auto n = settings::NormalizeHost(t.Host)) instance = *n;
  using key = std::tuple<std::string, std::int64_t, bool>;
  std::map<key, dependencyChange> seen;
  std::vector<dependencyChange> out;
  for (const auto& given : changes) {
    dependencyChange c = given;
    if (c.Repository.empty()) {
      c.Repository = t.Repo;
    } else {
      auto ref = settings::ParseRepository(c.Repository, instances);
      if (!ref) return Fail(clierr::Wrap(clierr::Exit::Usage, errors::Wrapf(ref.error(), "--{} {}", c.flag, c.raw)));
      if (!ref->Host.empty() && ref->Host != instance) {
        return Fail(clierr::Usage("--{} {} is on {}, not on {} with {}", c.flag, c.raw, ref->Host, instance, t.Repo));
      }
      c.Repository = ref->Slug();
    }
    // Compares without regard to case, so O/R#12 is still caught while editing issue 12 of o/r.
    // With no edited numbers the check never matches.
    if (text::ToLower(c.Repository) == text::ToLower(t.Repo) &&
        std::find(edited.begin(), edited.end(), c.Number) != edited.end()) {
      return Fail(clierr::Usage("--{} {} names the edited issue; an issue cannot block itself", c.flag, c.raw));
    }
    // The key leaves out block, so adding and removing the same relation meet in one entry: equal
    // block values are a repeat and the first one stays, different ones are a contradiction.
    const key k{text::ToLower(c.Repository), c.Number, c.blocks};
    if (auto it = seen.find(k); it != seen.end()) {
      if (it->second.block == c.block) continue;  // the same change twice
      return Fail(clierr::Usage("{}#{} is both added and removed as {}", c.Repository, c.Number,
                                c.blocks ? "a blocked issue" : "a blocker"));
    }
    // One issue cannot both block the edited one and be blocked by it.
    if (auto it = seen.find(key{text::ToLower(c.Repository), c.Number, !c.blocks});
        it != seen.end() && it->second.block && c.block) {
      // Only two additions clash. --remove-blocking 7 with --add-blocked-by 7 passes, because the
      // earlier entry has block false, and so reverses the relation in one edit.
      return Fail(
          clierr::Usage("--{} {} cannot be combined with --{} {}", it->second.flag, it->second.raw, c.flag, c.raw));
    }
    // The map takes a copy, so this has to come before c is moved into the result, which keeps the
    // order of the input.
    seen.emplace(k, c);
    out.push_back(std::move(c));
  }
  return out;
}

// Stops at the first issue that cannot be read. A missing one becomes a usage error quoting its
// flag, while other failures pass through unchanged. An empty list succeeds even for a target
// without a client.
Error requireDependencies(const Context& ctx, const std::vector<dependencyChange>& changes, const target& t) {
  if (changes.empty()) return {};
  if (!t.client) return errors::New("no client for the target's instance");
  for (const auto& c : changes) {
    auto found = services::Issues{*t.client, c.Repository, false}.View(ctx, c.Number);
    if (found) continue;
    if (services::IsNotFound(found.error())) {
      return clierr::Wrap(clierr::Exit::Usage, errors::Wrapf(found.error(), "--{} {}", c.flag, c.raw));
    }
    return found.error();
  }
  return {};
}

Error applyDependencies(const Context& ctx, const services::Client& client, const std::string& repository, bool pulls,
                        std::int64_t number, const std::vector<dependencyChange>& changes) {
  const services::Issues svc{client, repository, pulls};
  // Changes are sent one by one in list order. The first failure ends the loop, and the changes
  // already sent stay in place.
  for (const auto& c : changes) {
    Error err = c.blocks ? svc.SetBlocks(ctx, number, c.block, c) : svc.SetBlockedBy(ctx, number, c.block, c);
    if (!err) continue;
    // The other issue or its repository is missing: that error names it.
    if (auto* nf = errors::As<services::NotFoundError>(err); nf && nf->Scope.empty()) return err;
    return itemError(err, repository);
  }
  return {};
}

// Builds flags for a list of additions, for example "--add-blocking o/r#7 --add-blocked-by o/r#9".
// It does not look at block, so a removal would come out as an addition.
std::string dependencyHint(const std::vector<dependencyChange>& changes) {
  std::vector<std::string> parts;
  for (const auto& c : changes) {
    parts.push_back(fmt::format("{} {}#{}", c.blocks ? "--add-blocking" : "--add-blocked-by", c.Repository, c.Number));
  }
  return text::Join(parts, " ");
}

}  // namespace vn::app
