// `vn notification` and what its commands share: the scope (the inbox or
// one repository), the filters, the notification table and ID completion.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/notifications.h"

namespace vn::app {

struct notificationScope : services::Notifications {
  std::string where;  // "in your inbox", "in owner/name"
  std::string host;
  std::string user;
};
using notificationScopeFunc = std::function<Result<notificationScope>(commandEnv&)>;

// One row of vn notification list.
struct accountNotification {
  std::string Host;
  std::string User;
  services::Notification Notification;
};
VN_RECORD(accountNotification, VN_FIELD(Host, "host"), VN_FIELD(User, "user"), VN_EMBED(Notification));

// The flag values of the filters of list and watch.
struct notificationFilterValues {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::vector<std::string> statuses{"unread", "pinned"};
  std::vector<std::string> types;
  std::array<std::string, 2> times;  // --since, --until
};
void notificationFilters(cli::Command& cmd, notificationFilterValues& v);
// The options for the service: types spelled as the API does, times parsed.
Result<services::NotificationOptions> notificationOptions(commandEnv& env, const notificationFilterValues& v,
                                                          const givenFlags& given);

// "unread or pinned notifications", "notifications", ...
std::string statusPhrase(const std::vector<std::string>& statuses);
std::string subjectRef(const services::Notification& n);
std::string notificationSubject(const services::Notification& n);
std::string statusWord(const services::Notification& n);
std::vector<terminal::Column> notificationColumns();
std::vector<terminal::Cell> notificationRow(const services::Notification& n);

cli::CompletionFunc completeNotifications(application& app);

struct notificationListOptions : commandOptions {
  notificationFilterValues filters;
  bool allAccounts = false;
};
std::unique_ptr<cli::Command> notificationListCommand(application& app, notificationScopeFunc scope,
                                                      runFunc<notificationListOptions> run = nullptr);

struct notificationMarkOptions : commandOptions {
  bool all = false;
  std::vector<std::string> statuses;
  std::string until;
};
// The four mark commands, in the order of the mark table.
// mark-read, mark-unread, pin or unpin.
std::unique_ptr<cli::Command> notificationMarkCommand(application& app, std::string_view verb,
                                                      notificationScopeFunc scope);

struct notificationViewOptions : commandOptions {};
std::unique_ptr<cli::Command> notificationViewCommand(application& app, notificationScopeFunc scope,
                                                      runFunc<notificationViewOptions> run = {});

struct notificationWatchOptions : commandOptions {
  notificationFilterValues filters;
  std::chrono::nanoseconds interval = std::chrono::seconds(5);
  std::chrono::nanoseconds timeout{0};
};
// One line of the watch on a terminal: time, reference, title and kind.
std::string watchLine(const terminal::Display& display, const services::Notification& n);
std::unique_ptr<cli::Command> notificationWatchCommand(application& app, notificationScopeFunc scope,
                                                       runFunc<notificationWatchOptions> run = {});

}  // namespace vn::app
