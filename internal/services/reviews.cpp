/*
 * Reads, writes and evaluates pull request reviews and their inline comments. Methods of Reviews
 * call the forge, turn its records into the local types, and on failure pass the error through
 * mapping helpers, which may send further requests to find out what is really missing. Writes that
 * change a review's state or body may also read the review before or after. The free functions at
 * the end work only on a list of reviews already loaded: LatestReviews picks one per author,
 * EffectiveReviews refines that choice, and the decision and approval count build on it.
 */
#include "internal/services/reviews.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// substr shortens the length to what is there, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// An author wins over a team; if both are empty the result is empty.
std::string Review::Reviewer() const {
  if (Author.empty() && !Team.empty()) return "team " + Team;
  return Author;
}

std::string ReviewComment::Location() const {
  if (Line > 0) return fmt::format("{}:{}", Path, Line);
  if (OldLine > 0) return fmt::format("{}:{} (old)", Path, OldLine);
  return Path;
}

Error InlineComment::Validate() const {
  const bool blank = text::TrimSpace(Path).empty() || text::TrimSpace(Body).empty();
  // The last comparison is true when both lines are set or neither is: old 0 with new 5 passes, 3
  // with 5 and 0 with 0 fail. Negative values need their own test, because -1 with 5 would pass
  // it.
  if (blank || OldLine < 0 || NewLine < 0 || (OldLine > 0) == (NewLine > 0)) {
    return errors::New(
        "each inline comment requires path, body, and exactly one positive old_position or new_position");
  }
  return {};
}

Review reviewFrom(const sdk::PullReview& r) {
  Review out;
  out.ID = r.ID;
  out.Body = r.Body;
  out.State = r.State;
  // Both records are optional. A request to a team leaves Author empty and sets Team, and the
  // functions at the end of the file tell the two apart by that.
  if (r.Reviewer) out.Author = r.Reviewer->UserName;
  if (r.ReviewerTeam) out.Team = r.ReviewerTeam->Name;
  if (!r.HTMLURL.empty()) out.URL = r.HTMLURL;
  out.Commit = r.CommitID;
  out.SubmittedAt = timestamp(r.Submitted);
  out.CommentsCount = r.CodeCommentsCount;
  out.Dismissed = r.Dismissed;
  out.Stale = r.Stale;
  out.Official = r.Official;
  return out;
}

ReviewComment reviewCommentFrom(const sdk::PullReviewComment& c) {
  ReviewComment out;
  out.ID = c.ID;
  out.ReviewID = c.ReviewID;
  out.Body = c.Body;
  if (c.Reviewer) out.Author = c.Reviewer->UserName;
  if (c.Resolver) out.Resolver = c.Resolver->UserName;
  out.URL = c.HTMLURL;
  out.Path = c.Path;
  // Converted to a signed type, in which Location tests the numbers against zero.
  out.Line = static_cast<std::int64_t>(c.LineNum);
  out.OldLine = static_cast<std::int64_t>(c.OldLineNum);
  out.CreatedAt = timestamp(c.Created);
  out.UpdatedAt = timestamp(c.Updated);
  return out;
}

// Reads -------------------------------------------------------------------

Result<std::vector<Review>> Reviews::List(const Ctx& ctx, std::int64_t number, std::int64_t size,
                                          std::int64_t page) const {
  // Returns just the items of the one page asked for; a caller who must know whether more follow
  // needs ListPage.
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.ListPullReviews(c, o, n, number, sdk::ListPullReviewsOptions{listOptions(size, page)});
                    });
  if (!r) return Fail(Pulls{Client, Repository}.pullReadError(ctx, r.error(), number));
  std::vector<Review> out;
  out.reserve(r->size());
  for (const auto& rv : *r) out.push_back(reviewFrom(rv));
  return out;
}

Result<Page<Review>> Reviews::ListPage(const Ctx& ctx, std::int64_t number, std::int64_t size,
                                       std::int64_t page) const {
  // callPage is not given the repository, so the name is split here, and a malformed one fails
  // before any request.
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::PullReview>(
      ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
        return api.ListPullReviews(c, owner, name, number, sdk::ListPullReviewsOptions{opt});
      });
  if (!got) return Fail(Pulls{Client, Repository}.pullReadError(ctx, got.error(), number));
  Page<Review> out;
  // The paging details are passed on unchanged, since All hands these pages to listEvery.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  out.Items.reserve(got->Items.size());
  for (const auto& rv : got->Items) out.Items.push_back(reviewFrom(rv));
  return out;
}

// Reads pages of 100 until the list is complete; a page that fails fails the whole call.
Result<std::vector<Review>> Reviews::All(const Ctx& ctx, std::int64_t number) const {
  return listEvery<Review>(ctx.ctx(), 100,
                           [&](std::int64_t size, std::int64_t page) { return ListPage(ctx, number, size, page); });
}

Result<std::vector<Review>> Reviews::Pending(const Ctx& ctx, std::int64_t number, const std::string& login) const {
  auto all = All(ctx, number);
  if (!all) return Fail(all.error());
  std::vector<Review> out;
  const std::string want = text::ToLower(login);
  for (const auto& r : *all) {
    // The filter runs here over all reviews. The login is compared ignoring case, the state
    // exactly.
    if (r.State == "PENDING" && text::ToLower(r.Author) == want) out.push_back(r);
  }
  return out;
}

Result<Review> Reviews::View(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetPullReview(c, o, n, number, id);
                    });
  if (!r) return Fail(reviewError(ctx, r.error(), number, id));
  // A success without a review in the answer gives a default Review, with ID 0, instead of an
  // error.
  return reviewFrom(r->value_or(sdk::PullReview{}));
}

// Writes ------------------------------------------------------------------

Result<Review> Reviews::Create(const Ctx& ctx, std::int64_t number, const ReviewOptions& opts) const {
  sdk::CreatePullReviewOptions o;
  o.State = opts.Event;
  o.Body = opts.Body;
  o.CommitID = opts.Commit;
  // Comments is optional and stays unset when there are none, which differs from sending an empty
  // list.
  if (!opts.Comments.empty()) {
    o.Comments.emplace();
    // The fields are filled by position: path, body, old line, new line. Swapping the last two
    // would compile and put comments on the wrong side.
    for (const auto& c : opts.Comments) o.Comments->push_back({c.Path, c.Body, c.OldLine, c.NewLine});
  }
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& ow, const std::string& n) {
                      return api.CreatePullReview(c, ow, n, number, o);
                    });
  if (!r) {
    // The pull request's own failures are mapped first; closedPullError then either recognises a
    // closed or merged one or returns this error as it is.
    Error mapped = Pulls{Client, Repository}.pullReadError(ctx, r.error(), number);
    return Fail(closedPullError(ctx, number, mapped, "only comment reviews can be submitted"));
  }
  return reviewFrom(*r);
}

Result<Review> Reviews::Submit(const Ctx& ctx, std::int64_t number, std::int64_t id, const std::string& event,
                               const std::optional<std::string>& body) const {
  sdk::SubmitPullReviewOptions o{event, body.value_or("")};
  // A missing body means "keep the text", an empty one means "clear it". As the request is given a
  // body either way, the current text has to be read first and sent along.
  if (!body) {
    auto current = View(ctx, number, id);
    if (!current) return Fail(current.error());
    o.Body = current->Body;
  }
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& ow, const std::string& n) {
                      return api.SubmitPullReview(c, ow, n, number, id, o);
                    });
  if (!r) {
    return Fail(
        closedPullError(ctx, number, reviewError(ctx, r.error(), number, id), "only comment reviews can be submitted"));
  }
  return reviewFrom(*r);
}

Error Reviews::Delete(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                       return api.DeletePullReview(c, o, n, number, id);
                     });
  return err ? reviewError(ctx, err, number, id) : Error();
}

// The message goes only with a dismissal; undoing one ignores it.
Result<Review> Reviews::Dismiss(const Ctx& ctx, std::int64_t number, std::int64_t id, bool dismiss,
                                const std::string& message) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                       if (dismiss)
                         return api.DismissPullReview(c, o, n, number, id, sdk::DismissPullReviewOptions{message});
                       return api.UnDismissPullReview(c, o, n, number, id);
                     });
  if (err) return Fail(closedPullError(ctx, number, reviewError(ctx, err, number, id), ""));
  // Neither call returns the review, so it is read again. If that fails, the text says that the
  // update itself went through, and the cause stays attached for callers that test for it.
  auto again = View(ctx, number, id);
  if (!again) {
    return Fail(
        errors::WithCause("the review was updated, but reading it failed: " + again.error().Message(), again.error()));
  }
  return again;
}

// Inline comments ----------------------------------------------------------

Result<Page<ReviewComment>> Reviews::Comments(const Ctx& ctx, std::int64_t number, std::int64_t id, std::int64_t size,
                                              std::int64_t page) const {
  // Starts as a failure only because a Result needs a value; both branches below replace it or
  // return.
  Result<std::vector<ReviewComment>> all = Fail(Error());
  // An id of 0 stands for all reviews. For a single one a stand-alone record with just the ID is
  // enough, but its CommentsCount is then 0, so onlyCommented must be false or reviewComments
  // would skip it.
  if (id != 0) {
    Review only;
    only.ID = id;
    all = reviewComments(ctx, number, {only}, false);
  } else {
    auto reviews = All(ctx, number);
    if (!reviews) return Fail(reviews.error());
    all = reviewComments(ctx, number, *reviews, true);
  }
  if (!all) return Fail(all.error());
  // Pages are cut from the complete, sorted list, so asking for any page costs the requests for
  // all comments.
  return PageOf(*all, size, page);
}

Result<std::vector<ReviewComment>> Reviews::reviewComments(const Ctx& ctx, std::int64_t number,
                                                           const std::vector<Review>& reviews,
                                                           bool onlyCommented) const {
  std::vector<ReviewComment> out;
  for (const auto& rv : reviews) {
    // Saves a request for each review that reports no comments, and leaves out pending ones.
    if (onlyCommented && (rv.CommentsCount == 0 || rv.State == "PENDING")) continue;
    auto r = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                        return api.ListPullReviewComments(c, o, n, number, rv.ID);
                      });
    // One failed read drops what was gathered so far, so a caller never takes a partial list for a
    // full one.
    if (!r) return Fail(reviewError(ctx, r.error(), number, rv.ID));
    for (const auto& c : *r) out.push_back(reviewCommentFrom(c));
  }
  // Comments arrive grouped by review, and the groups can overlap: 4 and 9 from one review and 6
  // from another become 4, 6, 9. A fixed order also keeps the pages consistent.
  std::sort(out.begin(), out.end(), [](const ReviewComment& a, const ReviewComment& b) { return a.ID < b.ID; });
  return out;
}

// Works from the comment's id alone, so errors can name the comment and repository but no pull
// request.
Error Reviews::Resolve(const Ctx& ctx, std::int64_t comment, bool resolve) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                       if (resolve) return api.ResolvePullReviewComment(c, o, n, comment);
                       return api.UnresolvePullReviewComment(c, o, n, comment);
                     });
  if (!err) return {};
  return repositoryItemError(ctx, Client, Repository, err, "review comment", std::to_string(comment));
}

Result<ReviewComment> Reviews::Reply(const Ctx& ctx, std::int64_t number, std::int64_t comment,
                                     const std::string& body) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.CreatePullReviewCommentReply(c, o, n, number, comment,
                                                              sdk::CreatePullReviewCommentReplyOptions{body});
                    });
  if (r) return reviewCommentFrom(*r);
  const Error& err = r.error();
  // The 404 does not say whether the comment or the pull request is missing, so the pull request
  // is read.
  if (IsNotFound(err)) {
    auto pull = Pulls{Client, Repository}.get(ctx, number);
    // Only a pull request that is itself not found takes the blame. If that read fails in another
    // way, the comment is still reported, with the first error as its cause.
    if (!pull && IsNotFound(pull.error())) return Fail(pull.error());
    return Fail(notFound("review comment", std::to_string(comment),
                         fmt::format("pull request #{} of {}", number, Repository), err));
  }
  return Fail(Classify(err, "review comment", std::to_string(comment), Repository));
}

// Error mapping --------------------------------------------------------------

Error Reviews::reviewError(const Ctx& ctx, const Error& err, std::int64_t number, std::int64_t id) const {
  const transport::APIError* a = apiError(err);
  // Only a 404 leaves room for interpretation; everything else goes back untouched.
  if (a == nullptr || a->Status != 404) return err;
  const std::string msg = a->RawMessage;
  if (startsWith(msg, "pull request does not exist")) return Pulls{Client, Repository}.pullReadError(ctx, err, number);
  // The answer to fall back on: the review is missing. It is returned when the server says so and
  // whenever the checks below settle nothing.
  Error standing = notFound("review", std::to_string(id), fmt::format("pull request #{}", number), err);
  if (startsWith(msg, "review does not exist")) return standing;
  Error item = repositoryItemError(ctx, Client, Repository, err, "review", std::to_string(id));
  // A missing repository explains everything below it, so it is reported ahead of the review.
  if (auto* nf = errors::As<NotFoundError>(item); nf != nullptr && nf->Kind == "repository") return item;
  auto kind = Issues{Client, Repository, true}.Kind(ctx, number);
  if (!kind) return standing;
  Error missingPull = notFound("pull request", fmt::format("#{}", number), Repository, err);
  // The number belongs to a plain issue, so the error says that it is not a pull request.
  if (*kind == "issue") return Error::Make<NotPullError>(number, Repository, missingPull);
  // An empty kind means that nothing exists under this number.
  if (kind->empty()) return missingPull;
  return standing;
}

Error Reviews::closedPullError(const Ctx& ctx, std::int64_t number, const Error& err, const std::string& hint) const {
  const transport::APIError* a = apiError(err);
  // Status and text must both match, since 422 and 403 are also used for other refusals.
  if (a == nullptr || (a->Status != 422 && a->Status != 403) ||
      a->RawMessage.find("closed or merged PR") == std::string::npos) {
    return err;
  }
  auto pull = Pulls{Client, Repository}.get(ctx, number);
  // The read serves only to choose between "merged" and "closed"; without it the first error is
  // kept.
  if (!pull) return err;
  return conflict(pull->HasMerged ? "merged" : "closed", "pull request", fmt::format("#{}", number), {}, hint, err);
}

// Review states ------------------------------------------------------------------

std::vector<Review> LatestReviews(const std::vector<Review>& reviews) {
  // Works on a copy sorted by ID, so the caller's list keeps its order and a higher ID counts as
  // later. The result has one review per author, in the order in which authors first appear: IDs 1
  // (al), 2 (bo), 3 (al) give al's 3, then bo's 2.
  std::vector<Review> sorted = reviews;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Review& a, const Review& b) { return a.ID < b.ID; });
  std::vector<Review> out;
  std::map<std::string, std::size_t> at;
  for (auto& r : sorted) {
    // Team requests have no author to group by, and a pending review must not replace one already
    // submitted.
    if (r.Author.empty() || r.State == "PENDING") continue;
    auto it = at.find(r.Author);
    if (it == at.end()) {
      // The size before push_back is the index the new entry is about to get, so these two lines
      // must stay in this order.
      at.emplace(r.Author, out.size());
      out.push_back(std::move(r));
    } else {
      // Overwrites in place, which keeps the author's position.
      out[it->second] = std::move(r);
    }
  }
  return out;
}

// Keeps a plain comment from hiding an earlier verdict: APPROVED followed by COMMENT counts as
// APPROVED. A later REQUEST_REVIEW is not a comment and does replace the approval. Authors who
// have only commented keep their comment.
std::vector<Review> EffectiveReviews(const std::vector<Review>& reviews) {
  std::vector<Review> out = LatestReviews(reviews);
  std::vector<Review> decisiveInput;
  for (const auto& r : reviews) {
    if (r.State != "COMMENT") decisiveInput.push_back(r);
  }
  // Run a second time on the list without comments, which yields the last entry that counts for
  // each author.
  std::vector<Review> decisive = LatestReviews(decisiveInput);
  for (auto& r : out) {
    for (const auto& d : decisive) {
      if (d.Author == r.Author) {
        r = d;
        // There is at most one entry per author, so the search can stop.
        break;
      }
    }
  }
  return out;
}

// A user counts as requested only while the request is their latest entry, so any later submitted
// review, even a comment, takes them off.
std::pair<std::vector<std::string>, std::vector<std::string>> RequestedReviewers(const std::vector<Review>& reviews) {
  std::vector<std::string> users, teams;
  for (const auto& r : LatestReviews(reviews)) {
    if (r.State == "REQUEST_REVIEW") users.push_back(r.Author);
  }
  std::set<std::string> seen;
  // Teams are taken from the full list because LatestReviews drops entries without an author; seen
  // keeps a team that was requested twice from being listed twice.
  for (const auto& r : reviews) {
    if (r.Author.empty() && !r.Team.empty() && r.State == "REQUEST_REVIEW" && seen.insert(r.Team).second) {
      teams.push_back(r.Team);
    }
  }
  return {std::move(users), std::move(teams)};
}

// One standing request for changes outweighs any number of approvals, and an approval outweighs
// open requests. One APPROVED and one REQUEST_REVIEW therefore give "approved". An empty string
// means that there is nothing to decide on.
std::string ReviewDecision(const std::vector<Review>& reviews, bool teamsRequested) {
  bool approved = false, requested = false;
  for (const auto& r : EffectiveReviews(reviews)) {
    // A dismissed verdict is skipped without going back to the same author's earlier one.
    if (r.Dismissed) continue;
    if (r.State == "REQUEST_CHANGES") return "changes_requested";
    if (r.State == "APPROVED") approved = true;
    if (r.State == "REQUEST_REVIEW") requested = true;
  }
  if (approved) return "approved";
  // Team requests never reach the loop, as they have no author, so the caller has to pass them in.
  if (requested || teamsRequested) return "review_required";
  return "";
}

std::int64_t OfficialApprovals(const std::vector<Review>& reviews, bool withoutStale) {
  std::int64_t n = 0;
  for (const auto& r : EffectiveReviews(reviews)) {
    // Stale approvals count unless withoutStale is set. As one entry per author is examined,
    // repeated approvals by the same person add just one.
    if (r.State == "APPROVED" && r.Official && !r.Dismissed && !(withoutStale && r.Stale)) ++n;
  }
  return n;
}

}  // namespace vn::services
