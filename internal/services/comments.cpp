/*
 * Reads and changes the comments of an issue or pull request through the SDK client and converts
 * each answer with commentFrom. Most methods split the repository into owner and name first, so a
 * malformed one fails before any request. Errors are then reworded to name the issue or the
 * comment concerned. Page is built on List, which gathers the whole thread.
 */
#include "internal/services/comments.h"

#include <fmt/format.h>

#include "internal/services/convert.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// Appends without clearing, so List can add one page after another to the same vector.
void appendConverted(std::vector<Comment>& out, const std::vector<sdk::Comment>& items) {
  for (const auto& c : items) {
    out.push_back(commentFrom(c));
  }
}

}  // namespace

std::string NotPlainCommentError::Message() const {
  return fmt::format(
      "comment {} in {} is not a plain comment, such as an inline review comment, which this command cannot show", ID,
      Repository);
}

Comment commentFrom(const sdk::Comment& c) {
  Comment out;
  out.ID = c.ID;
  out.Body = c.Body;
  out.URL = c.HTMLURL;
  // A comment without a poster keeps an empty Author.
  if (c.Poster) out.Author = c.Poster->UserName;
  out.CreatedAt = timestamp(c.Created);
  out.UpdatedAt = timestamp(c.Updated);
  out.IssueNumber = lastPathNumber(c.IssueURL + c.PRURL);
  out.Pull = !c.PRURL.empty();
  return out;
}

Error Comments::itemError(const Ctx& ctx, const Error& err, std::int64_t id) const {
  return repositoryItemError(ctx, Client, Repository, err, "comment", std::to_string(id));
}

// The verb must be a past participle, since it ends the sentence "cannot be ...".
Error Comments::timelineEvent(std::int64_t id, const std::string& verb) const {
  return errors::Format("comment {} in {} is a timeline event, such as a label or title change, which cannot be {}", id,
                        Repository, verb);
}

Result<std::vector<Comment>> Comments::List(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto fetch = [&](std::int64_t size, std::int64_t page) {
    return call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      sdk::ListIssueCommentOptions opt;
      opt.List = listOptions(size, page);
      return api.Issues.ListIssueComments(c, owner, name, number, opt);
    });
  };
  // A page below zero asks for the whole thread in one answer.
  auto first = fetch(0, -1);
  if (first.Err) return Fail(issueError(ctx, Client, Repository, false, first.Err, number));
  std::vector<Comment> out;
  out.reserve(first.Value.size());
  appendConverted(out, first.Value);

  // An instance that caps its answers sends fewer than it counts: the rest
  // follows in pages of the size it sent, so the thread is never cut short.
  const std::int64_t size = static_cast<std::int64_t>(first.Value.size());
  // Stays empty when there is no response to read a count from; the first answer is then taken as
  // the whole thread.
  std::optional<std::int64_t> total;
  if (first.Resp && first.Resp->HTTP) total = first.Resp->TotalCount();
  // Two comments received of five counted go on to paging. An empty first answer returns here,
  // because its size would be useless as a page size.
  if (!total || *total <= size || size == 0) return out;
  std::int64_t seen = size;
  // The first answer stands for page 1. With a size of 2 and a total of 5, pages 2 and 3 bring
  // seen to 4 and then 5.
  for (std::int64_t page = 2; seen < *total; ++page) {
    // Too long a thread is an error; a partial list is not returned as if it were complete.
    if (page > maxListPages) return Fail(listingExceeded());
    auto next = fetch(size, page);
    if (next.Err) return Fail(issueError(ctx, Client, Repository, false, next.Err, number));
    appendConverted(out, next.Value);
    const std::int64_t got = static_cast<std::int64_t>(next.Value.size());
    seen += got;
    // A short page is the last one, even if the count promised more. Without this, empty pages
    // would leave seen unchanged and the loop would run into the page limit.
    if (got < size) break;
  }
  return out;
}

Result<services::Page<Comment>> Comments::Page(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                               std::int64_t page) const {
  // Each page costs a full listing and is cut out locally, so its total counts the comments really
  // read. PageOf rejects a bad limit or page only after that.
  auto all = List(ctx, number);
  if (!all) return Fail(all.error());
  return PageOf(*all, limit, page);
}

Result<Comment> Comments::View(const Ctx& ctx, std::int64_t id) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Issues.GetIssueComment(c, owner, name, id); });
  // The server answers 204 for an ID of a timeline entry that is no plain comment.
  if (a.Resp && a.Resp->StatusCode() == 204) return Fail(Error(std::make_shared<NotPlainCommentError>(id, Repository)));
  // Comes after the 204 test, so that a timeline entry gets its own error whatever the call made
  // of the empty answer.
  if (a.Err) return Fail(itemError(ctx, a.Err, id));
  if (!a.Value) return Fail(ErrInvalidJSON);
  return commentFrom(*a.Value);
}

Result<Comment> Comments::Create(const Ctx& ctx, std::int64_t number, const std::string& body) const {
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Issues.CreateIssueComment(c, owner, name, number, sdk::CreateIssueCommentOption{body});
      },
      [](const sdk::Comment& c) { return commentFrom(c); });
  // The comment has no ID yet, so a failure is told in terms of the issue number.
  if (!r) return Fail(issueError(ctx, Client, Repository, false, r.error(), number));
  return r;
}

Result<Comment> Comments::Edit(const Ctx& ctx, std::int64_t id, const std::string& body) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Issues.EditIssueComment(c, owner, name, id, sdk::EditIssueCommentOption{body});
  });
  if (a.Resp && a.Resp->StatusCode() == 204) return Fail(timelineEvent(id, "edited"));
  if (a.Err) return Fail(itemError(ctx, a.Err, id));
  return commentFrom(a.Value);
}

Error Comments::Delete(const Ctx& ctx, std::int64_t id) const {
  auto parts = splitRepository(Repository);
  if (!parts) return parts.error();
  const auto& [owner, name] = *parts;
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Issues.DeleteIssueComment(c, owner, name, id); });
  // Deleting signals a timeline entry with 400, unlike View and Edit, because 204 is the normal
  // answer to a successful delete.
  if (a.Resp && a.Resp->StatusCode() == 400) return timelineEvent(id, "deleted");
  if (a.Err) return itemError(ctx, a.Err, id);
  return {};
}

}  // namespace vn::services
