/*
 * Lists, reads, creates and changes the issues of one repository through the API client. The
 * shared repository helpers run each request with the owner and name; single records are converted
 * by discussionFrom, while listings are decoded straight into service records. listError explains
 * failures that concern the repository as a whole, issueError those of one numbered item. View and
 * Kind also serve as lookups for other methods, which use them to tell a missing item from other
 * causes.
 */
#include "internal/services/issues.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/convert.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "sdk/listed.h"

namespace vn::services {
namespace {

// Empty parts are kept and nothing is trimmed: "a,,b" gives "a", "" and "b". Only an empty string
// gives no parts at all.
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    auto at = s.find(',', from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

sdk::ListIssueOption apiListOptions(const ListOptions& opt) {
  sdk::ListIssueOption o;
  o.State = opt.State;
  // The default is filled in here, and ListPage hands the resulting type to listError, so the
  // request and the wording of its failure agree.
  o.Type = opt.Kind.empty() ? "issues" : opt.Kind;
  o.KeyWord = opt.Search;
  o.Labels = splitComma(opt.Labels);
  o.Milestones = splitComma(opt.Milestones);
  o.CreatedBy = opt.Author;
  o.AssignedBy = opt.Assignee;
  o.MentionedBy = opt.Mentions;
  if (opt.Since) o.Since = *opt.Since;
  if (opt.Before) o.Before = *opt.Before;
  return o;
}

}  // namespace

IssueReference referenceFrom(const sdk::Issue& i) {
  IssueReference r;
  // The repository stays empty when the record has none; the number is the index within the
  // repository, not the ID.
  if (i.Repository) r.Repository = i.Repository->FullName;
  r.Number = i.Index;
  return r;
}

Error Issues::listError(const Ctx& ctx, const Error& err, const std::string& kind) const {
  if (!err) return {};
  const char* unit = kind == "pulls" ? "pull requests" : kind == "all" ? "issues and pull requests" : "issues";
  // Asked first: an error from here gives the reason for the failure, while the steps below only
  // classify its status.
  if (Error off = unitError(ctx, Client, Repository, err, unit)) return off;
  // A 404 the second read did not explain leaves the repository unnamed.
  if (IsNotFound(err)) return Classify(err, "", "", Repository);
  return Classify(err, "repository", Repository, "");
}

Result<Page<Issue>> Issues::ListPage(const Ctx& ctx, const ListOptions& opt) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  // Pages count from 1. A default ListOptions has both values at 0 and is turned down here, before
  // any request.
  if (opt.Limit < 1 || opt.Page < 1) return Fail(nonPositivePage());
  const auto& [owner, name] = *parts;
  const sdk::ListIssueOption base = apiListOptions(opt);
  // Stays empty when the caller names no fields, which asks for every key.
  std::vector<std::string> keys;
  if (!opt.Fields.empty()) {
    auto fields = opt.Fields;
    // The filter below looks at the assignees. If they were not read, every item would seem to
    // have none and pass.
    if (opt.NoAssignee) fields.emplace_back("assignees");
    keys = discussionSources(fields);
  }
  // Read straight into our records: a long listing makes no API record.
  const EndpointFetch<Issue> fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
    // Each fetch works on a copy, so the page of one request never leaks into the shared base.
    auto o = base;
    o.List = page;
    o.Keys = keys;
    return sdk::ListRepoIssuesAs<Issue>(api, c, owner, name, o, discussionKeys());
  };
  // One server page as service records; failures explained.
  auto serverPage = [&](std::int64_t size, std::int64_t page) -> Result<Page<Issue>> {
    auto got = callPage<Issue, Issue>(ctx, Client, size, page, fetch, [](Issue&& i, std::vector<Issue>& out) {
      // The record is already of the service's type, so it only needs finishing before it is moved
      // into the page.
      discussionRead(i);
      out.push_back(std::move(i));
      return Error();
    });
    if (!got) return Fail(listError(ctx, got.error(), base.Type));
    return got;
  };
  if (!opt.NoAssignee) return serverPage(opt.Limit, opt.Page);
  // A page of matching items is no page of the server's: with a limit of 2, page 2 means the third
  // and fourth unassigned items. So filteredPage takes the reader itself and not one page already
  // read.
  return filteredPage<Issue>(opt.Limit, opt.Page, serverPage, [](const Issue& i) { return i.Assignees.empty(); });
}

Result<std::vector<Issue>> Issues::List(const Ctx& ctx, const ListOptions& opt) const {
  auto page = ListPage(ctx, opt);
  if (!page) return Fail(page.error());
  return std::move(page->Items);
}

// Besides showing an item, it supplies the current labels and assignees for incremental edits and
// tells in dependency errors whether the item can be read.
Result<Issue> Issues::View(const Ctx& ctx, std::int64_t number) const {
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Issues.GetIssue(c, owner, name, number);
      },
      [](sdk::Issue&& i) { return discussionFrom(std::move(i)); });
  if (!r) return Fail(issueError(ctx, Client, Repository, Pulls, r.error(), number));
  return r;
}

Result<std::string> Issues::Kind(const Ctx& ctx, std::int64_t number) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.GetIssue(c, owner, name, number);
                    });
  // A missing number gives an empty kind and not an error, so Find can decide what it means; other
  // failures are passed on unexplained.
  if (!r) {
    if (IsNotFound(r.error())) return std::string();
    return Fail(r.error());
  }
  // Both sorts come from the same endpoint; only the presence of the pull request part tells them
  // apart.
  return std::string(r->PullRequest ? "pull" : "issue");
}

Result<std::string> Issues::Find(const Ctx& ctx, std::int64_t number) const {
  auto kind = Kind(ctx, number);
  // Lets both a failed read and a known kind through; only a missing number goes on.
  if (!kind || !kind->empty()) return kind;
  auto repo = Repositories{Client}.get(ctx, Repository);
  // A missing repository is the better explanation for a missing number. Any other failure of this
  // read is dropped, and the number is reported as not found.
  if (!repo && IsNotFound(repo.error())) return Fail(repo.error());
  if (repo && repo->ExternalTracker) return std::string();
  return Fail(notFound("issue or pull request", fmt::format("#{}", number), Repository));
}

Result<Issue> Issues::Create(const Ctx& ctx, const IssueOptions& opt) const {
  sdk::CreateIssueOption body;
  body.Title = opt.Title;
  body.Body = opt.Body;
  body.Ref = opt.Ref;
  body.Assignees = opt.Assignees;
  if (opt.Deadline) body.Deadline = sdk::Time(*opt.Deadline);
  body.Milestone = opt.Milestone;
  body.Labels = opt.Labels;
  // Set outright, so a new issue starts open.
  body.Closed = false;
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Issues.CreateIssue(c, owner, name, body);
      },
      [](sdk::Issue&& i) { return discussionFrom(std::move(i)); });
  if (r) return r;
  const Error& err = r.error();
  // A 403 may come from issues being switched off, which is checked first; if that explains
  // nothing, listError takes over.
  if (hasStatus(err, 403)) {
    if (Error off = unitOff(ctx, Client, Repository, err, "issues")) return Fail(off);
  }
  return Fail(listError(ctx, err, "issues"));
}

// The one path for field changes: SetState and Edit both end here, so failures are explained
// alike.
Result<Issue> Issues::edit(const Ctx& ctx, std::int64_t number, const sdk::EditIssueOption& fields) const {
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Issues.EditIssue(c, owner, name, number, fields);
      },
      [](sdk::Issue&& i) { return discussionFrom(std::move(i)); });
  if (!r) return Fail(issueError(ctx, Client, Repository, Pulls, r.error(), number));
  return r;
}

Result<Issue> Issues::SetState(const Ctx& ctx, std::int64_t number, const std::string& state) const {
  sdk::EditIssueOption fields;
  // Only the state is filled in; the title stays empty, which the server takes as no change.
  fields.State = state;
  return edit(ctx, number, fields);
}

Error Issues::SetLocked(const Ctx& ctx, std::int64_t number, bool locked, const std::string& reason) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       // The reason goes along only when locking; for unlocking it is ignored.
                       if (locked) return api.Issues.LockIssue(c, owner, name, number, sdk::LockIssueOption{reason});
                       return api.Issues.UnlockIssue(c, owner, name, number);
                     });
  if (!err) return {};
  return issueError(ctx, Client, Repository, Pulls, err, number);
}

Error Issues::SetPinned(const Ctx& ctx, std::int64_t number, bool pinned) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       if (pinned) return api.Issues.PinIssue(c, owner, name, number);
                       return api.Issues.UnpinIssue(c, owner, name, number);
                     });
  if (!err) return {};
  // The server answers 500 both for an item pinned already and for one
  // beyond its limit of pinned items.
  if (pinned && hasStatus(err, 500)) {
    // The server's text stays at the end of the message, as the status does not tell the two cases
    // apart. An unpin that fails with 500 goes to issueError instead.
    return errors::WithCause("could not pin: it may be pinned already, or too many are: " + err.Message(), err);
  }
  return issueError(ctx, Client, Repository, Pulls, err, number);
}

Error Issues::Delete(const Ctx& ctx, std::int64_t number) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Issues.DeleteIssue(c, owner, name, number);
                     });
  // No failure counts as done already, unlike the removal of a dependency that does not exist.
  if (!err) return {};
  return issueError(ctx, Client, Repository, Pulls, err, number);
}

}  // namespace vn::services
