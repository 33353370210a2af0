/*
 * Runs the notification watch command against a scripted fake server and checks output, error text
 * and exit code; a separate test calls watchLine directly with a hand-built notification and
 * display. The fixture signs in alice, then each test queues replies for the notifications route
 * before calling h.run, because the command polls that route while it runs. Real intervals and
 * timeouts apply, so these tests take wall-clock time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/notification/notification.h"
#include "internal/app/notification/notification_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using notificationtest::thread;
using vn::testing::Reply;

// h has to stay above forge: members are initialized in declaration order, and forge refers into
// h.
struct NotificationWatch : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  NotificationWatch() { h.signIn("alice"); }
};

// The second look comes after one interval; the rest of the timeout is room
// for a busy machine.
TEST_F(NotificationWatch, StreamsOneObjectALineAndEndsQuietlyAtTheTimeout) {
  // Thread 3 comes back in the second reply behind the new thread 4. The expected output holds 3
  // once, so a thread already shown is not printed again.
  forge.RouteSequence(
      "GET", "/api/v1/notifications",
      {Reply::Json(200, "[" + thread(3, "Bug") + "]"),
       Reply::Json(200, "[" + thread(4, "New", "2024-05-02T10:00:00Z") + "," + thread(3, "Bug") + "]")});
  const auto start = std::chrono::steady_clock::now();
  auto o = h.run({"notification", "watch", "--json", "id,title", "--interval", "1s", "--timeout", "3s"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":3,\"title\":\"Bug\"}\n{\"id\":4,\"title\":\"New\"}\n");
  EXPECT_EQ(o.err, "");
  // A loose upper bound: it shows that the 3s timeout ends the run, without failing on a slow
  // machine.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(NotificationWatch, CSVHasOneHeaderAndPipedTextIsTableRows) {
  forge.RouteSequence(
      "GET", "/api/v1/notifications",
      {Reply::Json(200, "[" + thread(3, "Bug") + "]"),
       Reply::Json(200, "[" + thread(4, "New", "2024-05-02T10:00:00Z") + "," + thread(3, "Bug") + "]")});
  auto o = h.run({"notification", "watch", "--csv", "id", "--interval", "1s", "--timeout", "3s"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "id\n3\n4\n");

  forge.RouteSequence("GET", "/api/v1/notifications", {Reply::Json(200, "[" + thread(3, "Bug") + "]")});
  // One reply and a 200ms timeout: the first look alone must produce the row, with tabs between
  // the cells.
  o = h.run({"notification", "watch", "--timeout", "200ms"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "3\tissue\to/r\t#12 Bug\topen\tunread\t2024-05-01T10:00:00Z\n");
}

TEST_F(NotificationWatch, RefusesShortIntervalsAndNegativeTimeouts) {
  auto o = h.run({"notification", "watch", "--interval", "500ms"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--interval must be at least 1s"));
  o = h.run({"notification", "watch", "--timeout", "-1s"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--timeout cannot be negative"));
  // Both refusals come before any request is sent.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST(WatchLine, ACommitShowsTheRepositoryAloneAndTheClockWithoutAnUpdateTime) {
  services::Notification n;
  n.Repository = "o/r";
  n.Title = "Bump\x1b[31m";
  n.Type = "commit";
  terminal::Display d;
  d.Now = data::ParseTime("2024-05-01T10:07:00Z");
  // The expected clock goes through localTime too, so the test holds in any time zone. UpdatedAt
  // is still empty here, which makes the display's Now the source.
  const std::string clock = data::FormatTime(
      localTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(d.Now.At())), "15:04");
  EXPECT_EQ(watchLine(d, n), clock + "  o/r  Bump[31m  commit");

  // With a number the repository becomes o/r#5, and the state follows the type. The title still
  // loses its escape byte while colour is on, so the escapes left are the line's own.
  n.Number = 5;
  n.Type = "pull";
  n.State = "merged";
  n.UpdatedAt = "2024-05-01T10:07:00Z";
  d.Color = true;
  EXPECT_EQ(watchLine(d, n),
            "\x1b[90m" + clock + "\x1b[0m  \x1b[1mo/r#5\x1b[0m  Bump[31m  pull · \x1b[35mmerged\x1b[0m");
}

}  // namespace
}  // namespace vn::app
