/*
 * Reads and changes which issues block an issue and which it blocks. Reads collect all pages and
 * cut the records down to references, with a 404 counted as an empty list. Both setters share one
 * request routine, which takes a state already reached as success. It turns the server's 404 into
 * an error that names the missing piece or the reason for the refusal, reading the item and the
 * repository again where the message does not tell.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

constexpr std::int64_t relationPageSize = 50;

// With openOnly, items in another state than "open" are dropped; the order of the list stays.
std::vector<IssueReference> references(const std::vector<sdk::Issue>& items, bool openOnly) {
  std::vector<IssueReference> out;
  out.reserve(items.size());
  for (const auto& i : items) {
    if (openOnly && i.State != "open") continue;
    out.push_back(referenceFrom(i));
  }
  return out;
}

}  // namespace

Result<IssueDependencies> Issues::Dependencies(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // Both fetches hold the owner, the name and the number by reference, so they must not outlive
  // this call.
  const EndpointFetch<sdk::Issue> blockedBy = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
    return api.Issues.ListIssueDependencies(c, owner, name, number, sdk::ListIssueDependenciesOptions{page});
  };
  const EndpointFetch<sdk::Issue> blocks = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
    return api.Issues.ListIssueBlocks(c, owner, name, number, sdk::ListIssueBlocksOptions{page});
  };
  // Side by side: the second list costs no round trip of its own.
  const EndpointFetch<sdk::Issue>* fetches[] = {&blockedBy, &blocks};
  // Both slots exist before the tasks start: each task writes its own element and the vector never
  // grows under them.
  std::vector<Result<std::vector<sdk::Issue>>> got(2, std::vector<sdk::Issue>{});
  if (Error stopped = concurrently(ctx.ctx(), 2, [&](std::int64_t k) -> Error {
        const auto i = static_cast<std::size_t>(k);
        // A failed list is kept in its slot and the task still reports success, so that the loop
        // below can tell a 404 from other failures.
        got[i] = callAll<sdk::Issue>(ctx, Client, relationPageSize, *fetches[i]);
        return {};
      }))
    return Fail(stopped);  // cancelled
  for (const auto& r : got) {
    if (!r && !IsNotFound(r.error())) return Fail(r.error());
  }
  // A 404 empties only its own list: the other one was read and stays.
  IssueDependencies out;
  // Closed issues are listed too; leaving them out is up to OpenBlockers.
  if (got[0]) out.BlockedBy = references(*got[0], false);
  if (got[1]) out.Blocks = references(*got[1], false);
  return out;
}

Result<std::vector<IssueReference>> Issues::OpenBlockers(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callAll<sdk::Issue>(
      ctx, Client, relationPageSize, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
        return api.Issues.ListIssueDependencies(c, owner, name, number, sdk::ListIssueDependenciesOptions{page});
      });
  if (!got) {
    // No list means no blockers, but another failure must stay an error, or a failed read would
    // look like an unblocked issue.
    if (IsNotFound(got.error())) return std::vector<IssueReference>{};
    return Fail(got.error());
  }
  return references(*got, true);
}

Error Issues::SetBlockedBy(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const {
  return changeDependency(ctx, number, relation::dependencies, add, other);
}

Error Issues::SetBlocks(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const {
  return changeDependency(ctx, number, relation::blocks, add, other);
}

Error Issues::changeDependency(const Ctx& ctx, std::int64_t number, relation rel, bool add,
                               const IssueReference& other) const {
  // Split before the request, so that a malformed name of the other repository fails without one.
  auto otherParts = splitRepository(other.Repository);
  if (!otherParts) return otherParts.error();
  const sdk::IssueMeta meta{other.Number, otherParts->first, otherParts->second};
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       if (rel == relation::dependencies) {
                         if (add) return api.Issues.CreateIssueDependency(c, owner, name, number, meta);
                         return api.Issues.RemoveIssueDependency(c, owner, name, number, meta);
                       }
                       if (add) return api.Issues.CreateIssueBlocking(c, owner, name, number, meta);
                       return api.Issues.RemoveIssueBlocking(c, owner, name, number, meta);
                     });
  if (!err) return {};
  const std::string otherKey = fmt::format("{}#{}", other.Repository, other.Number);
  const transport::APIError* a = apiError(err);
  if (a == nullptr) return Classify(err, "issue", otherKey, "");
  // Lower-cased once, so the phrases searched for below have to be in lower case.
  const std::string msg = text::ToLower(a->RawMessage);
  // Adding what exists and removing what does not are no-ops.
  if (msg.find("issue dependency does already exist") != std::string::npos ||
      msg.find("issue dependency does not exist") != std::string::npos) {
    return {};
  }
  if (a->Status != 404) return Classify(err, "issue", otherKey, "");

  // The server words every missing piece as "not found": tell which.
  const Error edited = notFound(Pulls ? "pull request" : "issue", fmt::format("#{}", number), Repository, err);
  const Error otherMissing = notFound("issue", otherKey, "", err);
  // Has to come before the test for "index: ": such a message need not hold an index and would
  // then be taken for a refusal.
  if (msg.find("repository does not exist") != std::string::npos) {
    return notFound("repository", other.Repository, "", err);
  }
  // Without an index the message points at no missing issue, so the item and the repository's
  // settings are read to find the cause.
  if (msg.find("index: ") == std::string::npos) return dependencyRefusal(ctx, number, edited);
  // The closing bracket makes the number match whole: with other.Number 1, "index: 12]" does not
  // match, and the edited item is reported as missing.
  if (msg.find(fmt::format("index: {}]", other.Number)) == std::string::npos) return edited;
  // With equal numbers the index fits both sides. In one repository they are the same item; across
  // two, say #7 of o/r and #7 of o/lib, reading the edited item decides: if it can be read, the
  // other one is missing.
  if (other.Number == number) {
    if (text::EqualFold(other.Repository, Repository)) return edited;
    if (!View(ctx, number)) return edited;
  }
  return otherMissing;
}

Error Issues::dependencyRefusal(const Ctx& ctx, std::int64_t number, const Error& missing) const {
  // An item that cannot be read leaves the caller's not-found error as the answer; only a readable
  // one makes this a refusal.
  if (!View(ctx, number)) return missing;
  auto repo = Repositories{Client}.get(ctx, Repository);
  // Only a setting that was read and is off blames the settings. A failed repository read, or a
  // repository without tracker data, falls through to the message on write access.
  if (repo && repo->InternalTracker && !repo->InternalTracker->EnableIssueDependencies) {
    return Error(std::make_shared<RefusedError>("issue dependencies are disabled in " + Repository));
  }
  return Error(std::make_shared<RefusedError>(fmt::format(
      "changing the dependencies of issue #{} requires write access to the issues of {}", number, Repository)));
}

}  // namespace vn::services
