/*
 * Reads the status checks of a pull request's head commit, once or in a polling loop until they
 * settle. A pull request gives the head commit, whose statuses are cut down to the newest per
 * name. When only required checks are wanted, the patterns of the base branch's protection filter
 * that list and add pending entries for what has not reported. Checks makes one pass, while
 * WatchChecks repeats it, reports changes and confirms the head before it returns.
 */
#include "internal/services/checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "internal/services/errors.h"
#include "internal/services/poll.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"
#include "internal/transport/url.h"

namespace vn::services {

std::string absoluteURL(std::string_view base, std::string_view target) {
  // An empty target has to stay empty, as resolving it would give the base address itself.
  if (target.empty()) return std::string(target);
  auto b = transport::ParseURL(base);
  auto t = transport::ParseURL(target);
  // If either address cannot be parsed, the target is returned as the server sent it.
  if (!b || !t) return std::string(target);
  return b->ResolveReference(*t).String();
}

Check checkFrom(const std::string& sha, std::string_view instance, const sdk::Status& s) {
  Check c;
  c.SHA = sha;
  c.ID = s.ID;
  c.Name = s.Context;
  c.State = s.State;
  c.Description = s.Description;
  c.URL = absoluteURL(instance, s.TargetURL);
  c.CreatedAt = timestamp(s.Created);
  c.UpdatedAt = timestamp(s.Updated);
  return c;
}

// Keeps the checks that match a pattern and adds a pending one for each pattern without a match.
// With patterns "ci-*" and "test" and checks "ci-build" and "docs", the result is "ci-build" plus
// a pending "test".
std::vector<Check> requiredChecks::of(const std::string& sha, const std::vector<Check>& checks) const {
  if (patterns.empty()) return checks;
  std::vector<Check> out;
  std::vector<bool> matched(patterns.size(), false);
  for (const auto& c : checks) {
    bool keep = false;
    // There is no break after a match: one check may satisfy several patterns, and a pattern left
    // unmarked would get a pending entry it does not need.
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (patterns[i].Match(c.Name)) {
        matched[i] = true;
        keep = true;
      }
    }
    if (keep) out.push_back(c);
  }
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (matched[i]) continue;
    Check placeholder;
    placeholder.SHA = sha;
    placeholder.Name = patterns[i].Text();
    placeholder.State = "pending";
    placeholder.Description = "Waiting for status to be reported";
    out.push_back(std::move(placeholder));
  }
  // The pending entries were added at the end, so the list is sorted by name again; equal names
  // keep their order.
  std::stable_sort(out.begin(), out.end(), [](const Check& a, const Check& b) { return a.Name < b.Name; });
  return out;
}

Result<std::vector<Check>> Pulls::checksForCommit(const Ctx& ctx, const std::string& sha) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto all = callAll<sdk::Status>(ctx, Client, 100, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
    sdk::ListStatusesOption o;
    o.List = list;
    return api.Repositories.ListStatusesBySHA(c, owner, name, sha, o);
  });
  if (!all) return Fail(all.error());
  // The pointers refer to elements of all, which must stay alive and unchanged until the checks
  // are built.
  std::map<std::string, const sdk::Status*> latest;
  for (const auto& s : *all) {
    auto& held = latest[s.Context];
    // The highest ID wins whatever the order of the list: of 4, 9 and 7 under one name, 9 is kept.
    if (held == nullptr || held->ID < s.ID) held = &s;
  }
  std::vector<Check> out;
  out.reserve(latest.size());
  // The map keeps the names in byte order.
  for (const auto& [context, s] : latest) out.push_back(checkFrom(sha, Client.BaseURL, *s));
  return out;
}

Result<sdk::PullRequest> Pulls::checkPull(const Ctx& ctx, std::int64_t number) const {
  auto r = get(ctx, number);
  if (!r) return Fail(r.error());
  // Callers read Head->Sha without a test of their own and rely on this one.
  if (!r->Head || r->Head->Sha.empty()) return Fail(errors::New("Vorna did not return the pull request head commit"));
  return r;
}

Result<requiredChecks> Pulls::requiredChecksOf(const Ctx& ctx, const sdk::PullRequest& pull) const {
  if (!pull.Base || pull.Base->Ref.empty()) {
    return Fail(errors::New("Vorna did not return the base branch of the pull request"));
  }
  const std::string base = pull.Base->Ref;
  auto b = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetRepoBranch(c, o, n, base);
                    });
  if (!b) return Fail(Classify(b.error(), "branch", base, Repository));
  // Asking for required checks where none are required is an error, not an empty list.
  if (!b->EnableStatusCheck) {
    return Fail(errors::Format("the protection of the base branch '{}' requires no checks", base));
  }
  requiredChecks out;
  for (const auto& text : b->StatusCheckContexts) {
    auto p = platform::glob::Pattern::Compile(text);
    if (p) out.patterns.push_back(std::move(*p));
  }
  return out;
}

Result<std::vector<Check>> Pulls::Checks(const Ctx& ctx, std::int64_t number, bool required) const {
  auto pull = checkPull(ctx, number);
  if (!pull) return Fail(pull.error());
  // Left without patterns, the rules let each check through.
  requiredChecks rules;
  if (required) {
    auto r = requiredChecksOf(ctx, *pull);
    if (!r) return Fail(r.error());
    rules = std::move(*r);
  }
  const std::string sha = pull->Head->Sha;
  auto checks = checksForCommit(ctx, sha);
  if (!checks) return Fail(checks.error());
  return rules.of(sha, *checks);
}

Result<std::vector<Check>> Pulls::WatchChecks(const Ctx& ctx, std::int64_t number, Clock::duration interval,
                                              bool required,
                                              const std::function<Error(const std::vector<Check>&)>& onChange) const {
  // An interval of zero would poll the server without a pause.
  if (interval <= Clock::duration::zero()) return Fail(errors::New("check polling interval must be positive"));
  // The rules are read once before the loop, so later changes to the protection are not seen, and
  // a failure here ends the watch without a retry.
  requiredChecks rules;
  if (required) {
    auto pull = checkPull(ctx, number);
    if (!pull) return Fail(pull.error());
    auto r = requiredChecksOf(ctx, *pull);
    if (!r) return Fail(r.error());
    rules = std::move(*r);
  }
  const Context& c = ctx.ctx();
  outage out;
  // Unset until the first list arrives, so that list is reported even when it is empty.
  std::optional<std::vector<Check>> last;
  // A tolerated failure waits one interval and polls again.
  auto tolerate = [&](const Error& err) -> Error {
    if (!out.retry(c, err)) return err;
    return sleepCtx(c, interval);
  };
  for (;;) {
    auto pull = checkPull(ctx, number);
    // Starts as a failure because it is filled only if the pull request could be read.
    Result<std::vector<Check>> listed = Fail(Error());
    std::string sha;
    if (pull) {
      sha = pull->Head->Sha;
      listed = checksForCommit(ctx, sha);
    }
    Error failed = !pull ? pull.error() : !listed ? listed.error() : Error();
    if (failed) {
      if (Error end = tolerate(failed)) return Fail(end);
      continue;
    }
    (void)out.retry(c, {});
    std::vector<Check> list = rules.of(sha, *listed);
    // Whole lists are compared, so a new description or time counts as a change too.
    if (!last || *last != list) {
      if (onChange) {
        if (Error err = onChange(list)) return Fail(err);
      }
      last = list;
    }
    std::size_t failing = 0, pending = 0;
    for (const auto& ch : list) {
      if (ch.Pending()) {
        ++pending;
      } else if (!ch.Passed()) {
        ++failing;
      }
    }
    // One failure ends the watch even while others are pending. Otherwise nothing may be pending,
    // and an empty list keeps waiting, since checks may not have been reported yet.
    if (failing > 0 || (pending == 0 && !list.empty())) {
      // A push during the listing would make this result belong to an old commit, so the head is
      // read again.
      auto again = checkPull(ctx, number);
      if (!again) {
        if (Error end = tolerate(again.error())) return Fail(end);
        continue;
      }
      if (again->Head->Sha == sha) return list;
      // The head has moved: the new commit's checks are read at once, without the usual wait.
      continue;
    }
    out.failingSince.reset();
    if (Error err = sleepCtx(c, interval)) return Fail(err);
  }
}

}  // namespace vn::services
