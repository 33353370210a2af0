// Activity feeds of a user, an organisation or a repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/activity.h"

namespace vn::services {

struct Activity {
  std::int64_t ID = 0;
  std::string Type;
  std::string Actor;
  std::string Repository;
  std::string Ref;
  std::string Content;
  bool Private = false;
  std::int64_t CommentID = 0;
  std::optional<std::string> CreatedAt;
};
VN_RECORD(Activity, VN_FIELD(ID, "id"), VN_FIELD(Type, "type"), VN_FIELD(Actor, "actor"),
          VN_FIELD(Repository, "repository"), VN_FIELD(Ref, "ref"), VN_FIELD(Content, "content"),
          VN_FIELD(Private, "private"), VN_FIELD(CommentID, "comment_id"), VN_FIELD(CreatedAt, "created_at,date-time"));

Activity activityFrom(const sdk::Activity& a);

// "the feed of an organization cannot be narrowed to what it did"; compared
// by identity.
extern const errors::Sentinel ErrOrganizationFeedNarrowed;

struct Activities {
  transport::Client Client;

  // One page of the repository's feed when `repository` is set, else of the
  // owner's (the signed-in account's without an owner). `day` is
  // YYYY-MM-DD or empty.
  Result<Page<Activity>> ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page, const std::string& repository,
                                  const std::string& owner, const std::string& day, bool onlyPerformedBy) const;
};

}  // namespace vn::services
