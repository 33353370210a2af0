/*
 * Gathers an account's dashboard from several searches run through loadFirstError, then reads the
 * failing runs of one repository. Summary checks the limit, resolves the account and starts four
 * loaders; one of them is Pulls, which starts three more. Each loader writes to its own field or
 * local list, and those must outlive the loadFirstError call. Errors travel back together with the
 * record as far as it was filled.
 */
#include "internal/services/status.h"

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/identity.h"
#include "internal/services/issues.h"
#include "internal/services/repositories.h"

namespace vn::services {
namespace {

constexpr std::int64_t reviewPageSize = 100;
// With the page size above, a scan asks for at most 100 * 100 = 10000 hits.
constexpr std::int64_t reviewPageBound = 100;

Error checkLimit(std::int64_t limit) {
  if (limit < 1 || limit > 100) return errors::New("status limit must be 1..100");
  return {};
}

DiscussionSearchOptions openSearch(std::int64_t limit) {
  DiscussionSearchOptions o;
  o.State = "open";
  o.Limit = limit;
  o.Page = 1;
  return o;
}

// A repository the clone named that the server hides or refuses is no failure.
bool hiddenDiscovered(const Error& err, bool discovered) {
  // A repository that was named outright keeps its error, even a 404 or 403.
  if (!discovered) return false;
  const auto* api = apiError(err);
  return api && (api->Status == 404 || api->Status == 403);
}

}  // namespace

// Searches by owner and keeps the hits of Repository, so one page may yield few matches or none
// and the scan goes on. With limit 2, one match on page 1 and two on page 2, it sends two requests
// and returns two items.
Error Status::requestedReviews(const Ctx& ctx, std::int64_t limit, std::vector<SearchItem>& out) const {
  const std::string owner = Repository.substr(0, Repository.find('/'));
  DiscussionSearchOptions o = openSearch(reviewPageSize);
  o.Pulls = true;
  o.ReviewRequested = true;
  o.Owner = owner;
  // The empty repository leaves this search unbound; o.Owner narrows it instead.
  const Issues everywhere{Client, "", false};
  std::int64_t seen = 0;
  for (std::int64_t page = 1; page <= reviewPageBound; ++page) {
    o.Page = page;
    auto got = everywhere.SearchPage(ctx, o);
    if (!got) return got.error();
    for (auto& item : got->Items) {
      if (!text::EqualFold(item.Repository, Repository)) continue;
      out.push_back(std::move(item));
      // Equality is enough: the list starts empty, grows by one between checks, and Pulls has
      // already ensured a limit of at least 1.
      if (static_cast<std::int64_t>(out.size()) == limit) return {};
    }
    // Counts the page's entries, not the matches kept, because the total it is compared with
    // covers the whole search.
    seen += entriesOf(*got);
    // Without a total the scan runs on until an empty page; with one, it ends once nothing follows
    // and the entries seen add up to it.
    if (entriesOf(*got) == 0 || (got->Counted && !got->More && seen == got->Total)) return {};
  }
  return errors::Format("review requests exceeded {} pages", reviewPageBound);
}

Partial<PullStatus> Status::Pulls(const Ctx& ctx, std::int64_t limit) const {
  PullStatus out;
  if (Error err = checkLimit(limit)) return {out, err};
  if (!Repository.empty()) {
    // The name is not used here; an account that cannot be resolved ends the call before any
    // search starts.
    if (auto me = CurrentAccount(ctx, Client); !me) return {out, me.error()};
  }
  const Issues issues{Client, Repository, false};
  // Builds a loader for one list, with the member pointer choosing the role flag to set. The
  // pointer is captured by value because this outer lambda has returned by the time the loader
  // runs.
  auto search = [&](std::vector<SearchItem>& into, bool DiscussionSearchOptions::*role) -> Loader {
    return [&, role]() -> Error {
      DiscussionSearchOptions o = openSearch(limit);
      o.Pulls = true;
      o.*role = true;
      auto got = issues.Search(ctx, o);
      if (!got) return got.error();
      into = std::move(*got);
      return {};
    };
  };
  Loader reviews = Repository.empty() ? search(out.ReviewRequested, &DiscussionSearchOptions::ReviewRequested)
                                      : Loader([&] { return requestedReviews(ctx, limit, out.ReviewRequested); });
  Error err = loadFirstError(ctx.ctx(), {search(out.Authored, &DiscussionSearchOptions::Authored),
                                         search(out.Assigned, &DiscussionSearchOptions::Assigned), reviews});
  return {std::move(out), err};
}

Error Status::failingRuns(const Ctx& ctx, std::int64_t limit, const std::string& runs, bool discovered,
                          AccountStatus& out) const {
  auto repo = Repositories{Client}.get(ctx, runs);
  if (!repo) return hiddenDiscovered(repo.error(), discovered) ? Error() : repo.error();
  // Success without runs: RunsIncluded stays false, which tells "not read" from "read, none
  // failing".
  if (!repo->HasActions) return {};
  const Actions actions{Client, runs};
  RunListOptions o;
  o.Limit = limit;
  o.Page = 1;
  o.Statuses = {"failure"};
  auto page = actions.runs(ctx, o);
  if (!page) return hiddenDiscovered(page.error(), discovered) ? Error() : page.error();
  (void)actions.nameRuns(ctx, page->Items);  // file names stay where names cannot be read
  // The run fields are set together, after both requests have succeeded.
  out.RunsRepository = runs;
  out.FailingRuns = std::move(page->Items);
  out.RunsIncluded = true;
  return {};
}

Partial<AccountStatus> Status::Summary(const Ctx& ctx, std::int64_t limit, const std::string& runs,
                                       bool discovered) const {
  AccountStatus out;
  out.Host = Client.BaseURL;
  out.Repository = Repository;
  if (Error err = checkLimit(limit)) return {out, err};
  auto me = CurrentAccount(ctx, Client);
  if (!me) return {out, me.error()};
  out.User = *me;

  const Issues issues{Client, Repository, false};
  // Two lists, since two loaders appending to one vector side by side would race.
  std::vector<SearchItem> mentionIssues, mentionPulls;
  auto page = [&](std::vector<SearchItem>& into, bool pulls, bool DiscussionSearchOptions::*role) -> Loader {
    return [&, pulls, role]() -> Error {
      DiscussionSearchOptions o = openSearch(limit);
      o.Pulls = pulls;
      o.*role = true;
      auto got = issues.SearchPage(ctx, o);
      if (!got) return got.error();
      into = std::move(got->Items);
      return {};
    };
  };
  Loader pullRequests = [&]() -> Error {
    auto [pulls, err] = Pulls(ctx, limit);
    // Moved before the error is returned, so lists that did load are kept.
    out.PullRequests = std::move(pulls);
    return err;
  };
  Error err = loadFirstError(ctx.ctx(),
                             {pullRequests, page(out.AssignedIssues, false, &DiscussionSearchOptions::Assigned),
                              page(mentionIssues, false, &DiscussionSearchOptions::Mentioned),
                              page(mentionPulls, true, &DiscussionSearchOptions::Mentioned)});
  // Mentions is still empty on this path, even if one of its two searches answered.
  if (err) return {std::move(out), err};

  out.Mentions = std::move(mentionIssues);
  for (auto& item : mentionPulls) out.Mentions.push_back(std::move(item));
  // Timestamps compare as text, which is time order while they share one format and offset. A
  // missing one counts as "" and sorts last; ties keep issues before pull requests.
  std::stable_sort(out.Mentions.begin(), out.Mentions.end(), [](const SearchItem& a, const SearchItem& b) {
    return a.UpdatedAt.value_or("") > b.UpdatedAt.value_or("");
  });
  // Two searches of up to `limit` hits can give twice the limit; cutting after the sort drops the
  // oldest.
  if (static_cast<std::int64_t>(out.Mentions.size()) > limit) out.Mentions.resize(static_cast<std::size_t>(limit));

  if (!runs.empty()) {
    if (Error runErr = failingRuns(ctx, limit, runs, discovered, out)) return {std::move(out), runErr};
  }
  return {std::move(out), Error()};
}

}  // namespace vn::services
