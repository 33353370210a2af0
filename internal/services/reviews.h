// Pull request reviews: the records commands see, the review service, and
// the only functions that interpret review states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/review_requests.h"
#include "internal/transport/client.h"
#include "sdk/reviews.h"

namespace vn::services {

struct Review {
  std::int64_t ID = 0;
  std::string Body;
  std::string State;  // the forge's word, kept as sent
  std::string Author;
  std::string Team;
  std::optional<std::string> URL;
  std::string Commit;
  std::optional<std::string> SubmittedAt;
  std::int64_t CommentsCount = 0;
  bool Dismissed = false;
  bool Stale = false;
  bool Official = false;

  // The author, or "team NAME" for a team's entry.
  std::string Reviewer() const;
};
VN_RECORD(Review, VN_FIELD(ID, "id"), VN_FIELD(Body, "body"), VN_FIELD(State, "state"), VN_FIELD(Author, "author"),
          VN_FIELD(Team, "team"), VN_FIELD(URL, "url"), VN_FIELD(Commit, "commit"),
          VN_FIELD(SubmittedAt, "submitted_at,date-time"), VN_FIELD(CommentsCount, "comments_count"),
          VN_FIELD(Dismissed, "dismissed"), VN_FIELD(Stale, "stale"), VN_FIELD(Official, "official"));

struct ReviewComment {
  std::int64_t ID = 0;
  std::int64_t ReviewID = 0;
  std::string Body;
  std::string Author;
  std::string Resolver;
  std::string URL;
  std::string Path;
  std::int64_t Line = 0;
  std::int64_t OldLine = 0;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;

  // "path:42", "path:40 (old)" or the path alone.
  std::string Location() const;
};
VN_RECORD(ReviewComment, VN_FIELD(ID, "id"), VN_FIELD(ReviewID, "review_id"), VN_FIELD(Body, "body"),
          VN_FIELD(Author, "author"), VN_FIELD(Resolver, "resolver"), VN_FIELD(URL, "url"), VN_FIELD(Path, "path"),
          VN_FIELD(Line, "line"), VN_FIELD(OldLine, "old_line"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

// An inline comment sent with a new review; the keys are those of the
// comments file too.
struct InlineComment {
  std::string Path;
  std::string Body;
  std::int64_t OldLine = 0;
  std::int64_t NewLine = 0;

  Error Validate() const;
};
VN_RECORD(InlineComment, VN_FIELD(Path, "path"), VN_FIELD(Body, "body"), VN_FIELD(OldLine, "old_position"),
          VN_FIELD(NewLine, "new_position"));

struct ReviewOptions {
  std::string Event;  // "APPROVED", "REQUEST_CHANGES", "COMMENT" or "PENDING"
  std::string Body;
  std::string Commit;
  std::vector<InlineComment> Comments;
};
VN_RECORD(ReviewOptions, VN_FIELD(Event, "event"), VN_FIELD(Body, "body"), VN_FIELD(Commit, "commit_id,omitempty"),
          VN_FIELD(Comments, "comments,omitempty"));

Review reviewFrom(const sdk::PullReview& r);
ReviewComment reviewCommentFrom(const sdk::PullReviewComment& c);

// The review service of one repository.
struct Pull;

struct Reviews {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // Exactly one request for that page and size.
  Result<std::vector<Review>> List(const Ctx& ctx, std::int64_t number, std::int64_t size, std::int64_t page) const;
  Result<Page<Review>> ListPage(const Ctx& ctx, std::int64_t number, std::int64_t size, std::int64_t page) const;
  // Every review, in the server's order.
  Result<std::vector<Review>> All(const Ctx& ctx, std::int64_t number) const;
  // The pending reviews of `login` (compared ignoring case).
  Result<std::vector<Review>> Pending(const Ctx& ctx, std::int64_t number, const std::string& login) const;
  Result<Review> View(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  Result<Review> Create(const Ctx& ctx, std::int64_t number, const ReviewOptions& opts) const;
  // Without a body the review's current body is sent again.
  Result<Review> Submit(const Ctx& ctx, std::int64_t number, std::int64_t id, const std::string& event,
                        const std::optional<std::string>& body) const;
  Error Delete(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  // Dismisses (or restores) and reads the review again.
  Result<Review> Dismiss(const Ctx& ctx, std::int64_t number, std::int64_t id, bool dismiss,
                         const std::string& message) const;
  // Inline comments of one review, or with id 0 of every commented review
  // that is not pending; the page is cut from the whole sorted list.
  Result<Page<ReviewComment>> Comments(const Ctx& ctx, std::int64_t number, std::int64_t id, std::int64_t size,
                                       std::int64_t page) const;
  Result<std::vector<ReviewComment>> reviewComments(const Ctx& ctx, std::int64_t number,
                                                    const std::vector<Review>& reviews, bool onlyCommented) const;
  Error Resolve(const Ctx& ctx, std::int64_t comment, bool resolve) const;
  Result<ReviewComment> Reply(const Ctx& ctx, std::int64_t number, std::int64_t comment, const std::string& body) const;

  Error reviewError(const Ctx& ctx, const Error& err, std::int64_t number, std::int64_t id) const;
  Error closedPullError(const Ctx& ctx, std::int64_t number, const Error& err, const std::string& hint) const;

  // Applies review request changes, removals first, then reads the pull
  // request again.
  Result<Pull> ChangeRequests(const Ctx& ctx, std::int64_t number, const ReviewRequestChanges& changes) const;
  Error changeRequests(const Ctx& ctx, std::int64_t number, const ReviewRequestChanges& changes) const;
  Error requestError(const Ctx& ctx, std::int64_t number, const Error& err) const;
  // Team names against the repository owner's teams.
  Error CheckRequestTeams(const Ctx& ctx, const std::vector<std::string>& teams) const;
};

// One review per author: the one with the highest ID, in the order of each
// author's first review; team entries and pending reviews left out.
std::vector<Review> LatestReviews(const std::vector<Review>& reviews);
// Per author the latest review that is more than a comment, or the latest
// comment of an author who never did more.
std::vector<Review> EffectiveReviews(const std::vector<Review>& reviews);
// The users whose latest entry is a review request, and the requested teams.
std::pair<std::vector<std::string>, std::vector<std::string>> RequestedReviewers(const std::vector<Review>& reviews);
// "changes_requested", "approved", "review_required" or "".
std::string ReviewDecision(const std::vector<Review>& reviews, bool teamsRequested);
std::int64_t OfficialApprovals(const std::vector<Review>& reviews, bool withoutStale);

}  // namespace vn::services
