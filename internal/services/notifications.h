// The notification threads of one account: listing with filters, reading,
// the subject's latest comment, status changes and a watch that hands over
// what appeared or changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/data/time.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/comments.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/notifications.h"

namespace vn::services {

struct Notification {
  std::int64_t ID = 0;
  std::string Repository;
  std::optional<std::int64_t> Number;
  std::string Title;
  std::string URL;
  std::string Type;
  std::string State;
  bool Unread = false;
  bool Pinned = false;
  std::optional<std::string> UpdatedAt;
  std::string LatestCommentURL;  // API link; not part of the output
};
VN_RECORD(Notification, VN_FIELD(ID, "id"), VN_FIELD(Repository, "repository"), VN_FIELD(Number, "number"),
          VN_FIELD(Title, "title"), VN_FIELD(URL, "url"), VN_FIELD(Type, "type"), VN_FIELD(State, "state"),
          VN_FIELD(Unread, "unread"), VN_FIELD(Pinned, "pinned"), VN_FIELD(UpdatedAt, "updated_at,date-time"),
          VN_FIELD(LatestCommentURL, "-"));

Notification notificationFrom(const sdk::NotificationThread& t);

struct NotificationOptions {
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
  std::vector<std::string> Statuses;  // "unread", "read", "pinned"
  std::vector<std::string> Types;     // as the API spells them: "Issue", "Pull", ...
  std::optional<data::Time> Since;
  std::optional<data::Time> Before;

  sdk::ListNotificationOptions sdk() const;
};

// A notification that exists but belongs to another repository than the
// selected one.
class ElsewhereError : public ErrorNode {
 public:
  ElsewhereError(std::int64_t id, std::string repository, std::string selected)
      : ID(id), Repository(std::move(repository)), Selected(std::move(selected)) {}
  std::string Message() const override;

  std::int64_t ID = 0;
  std::string Repository;
  std::string Selected;
};

using NotificationBatch = std::function<Error(const std::vector<Notification>&)>;

struct Notifications {
  transport::Client Client;
  std::string Repository;  // "owner/name"; empty: the whole inbox

  Result<services::Page<Notification>> List(const Ctx& ctx, const NotificationOptions& opt) const;
  Result<Notification> View(const Ctx& ctx, std::int64_t id) const;
  // The subject's latest plain comment, when the notification links one.
  Result<std::pair<Comment, bool>> LatestComment(const Ctx& ctx, const Notification& n) const;
  Result<Notification> Mark(const Ctx& ctx, std::int64_t id, const std::string& to) const;
  // Every notification in one of `statuses` (up to `lastRead` when set) gets
  // status `to`; the changed ones come back.
  Result<std::vector<Notification>> MarkAll(const Ctx& ctx, const std::string& to,
                                            const std::vector<std::string>& statuses, const data::Time& lastRead) const;
  // Polls the listing every `interval` and hands each batch of new or
  // changed notifications to `emit`, the first batch being the start page.
  // Returns only with an error (the context's when it ends).
  Error Watch(const Ctx& ctx, Clock::duration interval, const NotificationBatch& emit,
              const NotificationOptions& opt) const;

 private:
  Error classified(const Error& err, std::int64_t id) const;
};

}  // namespace vn::services
