// Notification threads as the forge sends them, for the command tests.
#pragma once

#include <string>

namespace vn::app::notificationtest {

// The title and the other texts are inserted as they are, so they must not contain quotes or
// backslashes that would need JSON escaping. An empty updated drops the updated_at field entirely
// instead of sending an empty string.
inline std::string thread(int id, const std::string& title, const std::string& updated = "2024-05-01T10:00:00Z",
                          bool unread = true, bool pinned = false, const std::string& type = "Issue", int number = 12) {
  return R"({"id":)" + std::to_string(id) + R"(,"unread":)" + (unread ? "true" : "false") + R"(,"pinned":)" +
         (pinned ? "true" : "false") + R"(,"repository":{"full_name":"o/r"},)" +
         (updated.empty() ? "" : R"("updated_at":")" + updated + R"(",)") + R"("subject":{"type":")" + type +
         R"(","title":")" + title + R"(","url":"http://x/api/v1/repos/o/r/issues/)" + std::to_string(number) +
         R"(","html_url":"http://x/o/r/issues/12","state":"open"}})";
}

}  // namespace vn::app::notificationtest
