/*
 * Searches issues or pull requests through one of two endpoints and returns the same record for
 * both. SearchPage checks the options, fills a query, picks the fetch function for one repository
 * or the whole instance, and leaves the paging to callPage. Search runs the same page and keeps
 * only its items.
 */
#include "internal/services/search.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/issues.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// Empty text gives an empty list, so no blank name reaches the query.
std::vector<std::string> commaList(const std::string& s) {
  if (s.empty()) return {};
  return text::Split(s, ",");
}

SearchItem searchItemFrom(const sdk::Issue& i, const std::string& type, const std::string& searched) {
  SearchItem out;
  out.ID = i.ID;
  out.Number = i.Index;
  out.Title = i.Title;
  out.Body = i.Body;
  out.URL = i.HTMLURL;
  // A merged pull request reports "merged" in place of the server's state word.
  out.State = i.PullRequest && i.PullRequest->HasMerged ? "merged" : i.State;
  out.Type = type;
  // The hit's own repository wins. Without one, a repository search uses the name searched, and an
  // instance-wide search leaves the field empty.
  out.Repository = i.Repository && !i.Repository->FullName.empty() ? i.Repository->FullName : searched;
  if (i.Poster) out.Author = i.Poster->UserName;
  out.CreatedAt = timestamp(i.Created);
  out.UpdatedAt = timestamp(i.Updated);
  return out;
}

sdk::ListIssueOption baseQuery(const DiscussionSearchOptions& o, const std::string& typeWord) {
  sdk::ListIssueOption q;
  q.Type = typeWord;
  q.State = o.State;
  q.KeyWord = o.Query;
  if (o.Since) q.Since = *o.Since;
  if (o.Before) q.Before = *o.Before;
  q.Owner = o.Owner;
  return q;
}

}  // namespace

Result<Page<SearchItem>> Issues::SearchPage(const Ctx& ctx, const DiscussionSearchOptions& opt) const {
  if (!opt.Team.empty() && opt.Owner.empty()) return Fail(errors::New("team search requires an organization owner"));
  const std::string typeWord = opt.Pulls ? "pulls" : "issues";
  const std::string type = opt.Pulls ? "pull" : "issue";
  sdk::ListIssueOption q = baseQuery(opt, typeWord);
  EndpointFetch<sdk::Issue> fetch;
  // The fetch functions hold these and `q` by reference, so they are declared out here, where they
  // live until callPage has returned.
  std::string owner, name;
  if (!Repository.empty()) {
    // This branch does not copy these filters into the query, so going on would return hits that
    // ignore them.
    if (opt.ReviewRequested || opt.Reviewed || !opt.Team.empty()) {
      return Fail(Error::Make<CapabilityError>("repository-scoped review or team search",
                                               "Vorna supports review and team filters on instance-wide search only"));
    }
    auto parts = splitRepository(Repository);
    if (!parts) return Fail(parts.error());
    owner = parts->first;
    name = parts->second;
    q.Labels = commaList(opt.Labels);
    q.Milestones = commaList(opt.Milestones);
    q.CreatedBy = opt.Author;
    q.AssignedBy = opt.Assignee;
    q.MentionedBy = opt.Mentions;
    // The account is looked up once, and only if a flag needs it. The login replaces an explicit
    // name: with Author "bo" and Authored set, the search is for the current account.
    if (opt.Authored || opt.Assigned || opt.Mentioned) {
      auto login = CurrentAccount(ctx, Client);
      if (!login) return Fail(login.error());
      if (opt.Authored) q.CreatedBy = *login;
      if (opt.Assigned) q.AssignedBy = *login;
      if (opt.Mentioned) q.MentionedBy = *login;
    }
    fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
      // Each request fills the paging into its own copy, so `q` stays the same from page to page.
      auto o = q;
      o.List = page;
      return api.Issues.ListRepoIssues(c, owner, name, o);
    };
  } else {
    // The joined text goes out as a single entry: "bug,ui" stays one element here, while the
    // repository branch makes two of it.
    if (!opt.Labels.empty()) q.Labels = {opt.Labels};
    if (!opt.Milestones.empty()) q.Milestones = {opt.Milestones};
    q.CreatedBy = opt.Author;
    q.Team = opt.Team;
    q.Assigned = opt.Assigned;
    q.Created = opt.Authored;
    q.Mentioned = opt.Mentioned;
    q.ReviewRequested = opt.ReviewRequested;
    q.Reviewed = opt.Reviewed;
    fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
      auto o = q;
      o.List = page;
      return api.Issues.ListIssues(c, o);
    };
  }
  auto got = callPage<sdk::Issue>(ctx, Client, opt.Limit, opt.Page, fetch);
  if (!got) {
    if (!Repository.empty()) return Fail(listError(ctx, got.error(), typeWord));
    return Fail(Classify(got.error(), "", "", ""));
  }
  Page<SearchItem> out;
  for (const auto& i : got->Items) {
    out.Items.push_back(searchItemFrom(i, type, Repository));
  }
  // Each fetched item gave exactly one hit, so the paging facts of the fetched page hold for the
  // new one.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  return out;
}

Result<std::vector<SearchItem>> Issues::Search(const Ctx& ctx, const DiscussionSearchOptions& opt) const {
  auto page = SearchPage(ctx, opt);
  if (!page) return Fail(page.error());
  // More, Total and Nulls are dropped here; a caller that needs them has to use SearchPage.
  return std::move(page->Items);
}

}  // namespace vn::services
