// The account's notification inbox: threads, their subjects, listing and
// status changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/repository.h"

namespace vn::sdk {

class Client;

// "unread", "read" or "pinned".
using NotificationStatus = std::string;
// The kind of subject as the server names it ("Issue", "Pull", ...).
using NotificationSubjectType = std::string;
using NotificationSubjectState = std::string;

struct NotificationSubject {
  std::string Title;
  std::string URL;
  std::string HTMLURL;
  std::string LatestCommentURL;
  std::string LatestCommentHTMLURL;
  NotificationSubjectType Type;
  NotificationSubjectState State;
};
VN_RECORD(NotificationSubject, VN_FIELD(Title, "title"), VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(LatestCommentURL, "latest_comment_url"), VN_FIELD(LatestCommentHTMLURL, "latest_comment_html_url"),
          VN_FIELD(Type, "type"), VN_FIELD(State, "state"));

struct NotificationThread {
  std::int64_t ID = 0;
  std::optional<::vn::sdk::Repository> Repository;
  std::optional<NotificationSubject> Subject;
  bool Unread = false;
  bool Pinned = false;
  Time UpdatedAt;
  std::string URL;
};
VN_RECORD(NotificationThread, VN_FIELD(ID, "id"), VN_FIELD(Repository, "repository"), VN_FIELD(Subject, "subject"),
          VN_FIELD(Unread, "unread"), VN_FIELD(Pinned, "pinned"), VN_FIELD(UpdatedAt, "updated_at"),
          VN_FIELD(URL, "url"));

// Filters of the inbox listings (query only). The page is sent as given.
struct ListNotificationOptions {
  ListOptions List;
  Time Since;
  Time Before;
  std::vector<NotificationStatus> Status;
  std::vector<NotificationSubjectType> SubjectTypes;

  std::string QueryEncode() const;
  Error Validate() const { return {}; }
};

// Which threads a bulk change touches and the status they get.
struct MarkNotificationOptions {
  Time LastReadAt;
  std::vector<NotificationStatus> Status;
  NotificationStatus ToStatus;

  std::string QueryEncode() const;
  Error Validate() const { return {}; }
};

class NotificationsService {
 public:
  explicit NotificationsService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<NotificationThread>> List(const Context& ctx, const ListNotificationOptions& opt);
  Answer<std::vector<NotificationThread>> ListByRepo(const Context& ctx, std::string owner, std::string repo,
                                                     const ListNotificationOptions& opt);
  Answer<NotificationThread> GetByID(const Context& ctx, std::int64_t id);
  // The number of new notifications.
  Answer<std::int64_t> Check(const Context& ctx);
  // Returns the changed threads.
  Answer<std::vector<NotificationThread>> MarkRead(const Context& ctx, const MarkNotificationOptions& opt);
  // Gives the thread the first status named (statuses after it are ignored);
  // with none the server picks.
  template <class... S>
  Answer<NotificationThread> MarkReadByID(const Context& ctx, std::int64_t id, S&&... statuses) {
    return markThread(ctx, id, std::vector<NotificationStatus>{NotificationStatus(std::forward<S>(statuses))...});
  }
  Answer<std::vector<NotificationThread>> MarkReadByRepo(const Context& ctx, std::string owner, std::string repo,
                                                         const MarkNotificationOptions& opt);

 private:
  Answer<NotificationThread> markThread(const Context& ctx, std::int64_t id,
                                        const std::vector<NotificationStatus>& statuses);
};

}  // namespace vn::sdk
