/*
 * Runs the mark and view commands end to end through a harness and checks exit codes, printed text
 * and the requests that a fake forge recorded. Each test first registers routes with canned
 * replies, then calls h.run with the arguments a user would type. Routes are registered again
 * between runs to change the answer for the same path, and recorded requests add up within a test
 * until they are cleared. outTTY and errTTY switch between terminal and piped behaviour, so their
 * value at the time of a run decides which output is expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/notification/notification_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using notificationtest::thread;
using vn::testing::Reply;

struct NotificationMark : ::testing::Test {
  Harness h;
  // Refers into h, so h must stay declared before it: members are initialised in declaration
  // order.
  vn::testing::FakeForge& forge = h.forge();
  NotificationMark() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  }
};

// Covers both places that check: the Args callback for IDs against --all, and runMark for repeated
// IDs, misplaced flags and unreadable times.
TEST_F(NotificationMark, ArgumentAndFlagMisuseIsAUsageErrorBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"mark-read"}, "notification mark-read requires notification IDs or --all"},
      {{"mark-read", "--all", "28"}, "--all cannot be combined with notification IDs"},
      {{"mark-read", "28", "--status", "read"}, "--status and --until require --all"},
      {{"pin", "28", "28"}, "resource 28 is selected more than once"},
      {{"pin", "--all", "--until", "soon"}, "invalid --until: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"notification"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = h.run(args);
    // Exit code 2 stands for a usage error; the tests below expect 1 when an ID fails.
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  // All cases share one forge, so this single check after the loop covers each of them.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(NotificationMark, ByIDEachIsReportedAndAMissingOneNamesTheScope) {
  // The empty third argument leaves updated_at out of the reply, and false makes the thread read.
  forge.Route("PATCH", "/api/v1/notifications/threads/28", Reply::Json(205, thread(28, "Bug", "", false)));
  h.outTTY = h.errTTY = true;
  auto o = h.run({"notification", "mark-read", "28", "99"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Marked notification 28 (o/r#12) as read"));
  // No route exists for 99. The expected words come from reworded, which uses them only for a 404.
  EXPECT_THAT(o.err, HasSubstr("notification 99: not found in your inbox"));
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/notifications/threads/28").at(0).Param("to-status"), "read");

  // The thread belongs to o/r while -R selects o/other, which leads to the ElsewhereError branch
  // of reworded.
  forge.Route("GET", "/api/v1/notifications/threads/28", Reply::Json(200, thread(28, "Bug")));
  o = h.run({"notification", "mark-read", "28", "-R", "o/other"});
  EXPECT_THAT(o.err, HasSubstr("notification 28: belongs to o/r, not selected repository o/other"));
}

// The lookup reports pinned as false, so markNotification must stop before the PATCH, which would
// send "read".
TEST_F(NotificationMark, UnpinOfAnUnpinnedNotificationChangesNothing) {
  forge.Route("GET", "/api/v1/notifications/threads/28", Reply::Json(200, R"({"id":28,"pinned":false})"));
  auto o = h.run({"notification", "unpin", "28"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("notification 28: not pinned"));
  EXPECT_TRUE(forge.Requests("PATCH", "/api/v1/notifications/threads/28").empty());
}

TEST_F(NotificationMark, AllSendsTheRowsStatusesAndADryRunOnlyListsIt) {
  forge.Route("PUT", "/api/v1/notifications", Reply::Json(205, "[" + thread(3, "Bug") + "]"));
  h.outTTY = h.errTTY = true;
  // --yes stands in for the answer to the confirmation, since both streams are set up as terminals
  // here.
  auto o = h.run({"notification", "pin", "--all", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Pinned 1 notification"));
  auto put = forge.Requests("PUT", "/api/v1/notifications");
  ASSERT_EQ(put.size(), 1u);
  // Without --status the default of the pin row is sent.
  EXPECT_EQ(put[0].Param("status-types"), "unread");
  EXPECT_EQ(put[0].Param("to-status"), "pinned");
  // With no --until the parameter must be absent altogether, not sent empty.
  EXPECT_EQ(put[0].params.count("last_read_at"), 0u);

  h.outTTY = h.errTTY = false;
  o = h.run({"notification", "unpin", "--all", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out + o.err, HasSubstr("PUT"));
  // Still the one PUT of the first run: the dry run printed its request but sent nothing.
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/notifications").size(), 1u);

  // An empty list in the reply leads to the "No ..." warning, which is still a success with exit
  // code 0.
  forge.Route("PUT", "/api/v1/notifications", Reply::Json(205, "[]"));
  o = h.run({"notification", "unpin", "--all", "--until", "2024-03-04T05:06:00Z"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("No pinned notifications updated before 2024-03-04 05:06 in your inbox"));
  // Fetched again so that back() is the request of the latest run.
  put = forge.Requests("PUT", "/api/v1/notifications");
  EXPECT_EQ(put.back().Param("status-types"), "pinned");
  EXPECT_EQ(put.back().Param("to-status"), "read");
  EXPECT_EQ(put.back().Param("last_read_at"), "2024-03-04T05:06:00Z");

  // Same empty reply as before, but with --json the output is an empty array because runMark
  // writes JSON before it looks at the count.
  o = h.run({"notification", "mark-read", "--all", "--json", "id"});
  EXPECT_EQ(o.out, "[]\n");
}

// Inherits the sign-in and the repository route, and gives the view tests a suite name of their
// own.
struct NotificationView : NotificationMark {};

TEST_F(NotificationView, MarksAnUnreadOneReadButNeverAPinnedOne) {
  forge.Route("GET", "/api/v1/notifications/threads/28", Reply::Json(200, thread(28, "Bug")));
  forge.Route("PATCH", "/api/v1/notifications/threads/28", Reply::Json(205, thread(28, "Bug", "", false)));
  auto o = h.run({"notification", "view", "28", "--json", "id,unread"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The thread was fetched as unread; false here proves that the view updates its own copy after
  // the PATCH succeeds.
  EXPECT_EQ(o.out, R"({"id":28,"unread":false})"
                   "\n");
  // --json reads no comment.
  EXPECT_EQ(forge.Requests().size(), 3u);

  // A failed mark must not spoil the view: the exit code stays 0, unread stays true and the
  // failure is only a warning.
  forge.Route("PATCH", "/api/v1/notifications/threads/28", Reply::Json(500, R"({"message":"boom"})"));
  o = h.run({"notification", "view", "28", "--json", "unread"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"({"unread":true})"
                   "\n");
  EXPECT_THAT(o.err, HasSubstr("Could not mark notification 28 as read: "));

  // The runs above recorded PATCH requests for the same path, so the emptiness check below needs a
  // fresh record.
  forge.ClearRequests();
  // Both unread and pinned are true: unread alone would trigger a PATCH, and pinned has to prevent
  // it.
  forge.Route("GET", "/api/v1/notifications/threads/28", Reply::Json(200, thread(28, "Bug", "", true, true)));
  o = h.run({"notification", "view", "28"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(forge.Requests("PATCH", "/api/v1/notifications/threads/28").empty());
  EXPECT_THAT(o.out, HasSubstr("status:\tpinned"));
}

// The thread is pinned, so no PATCH is sent and two GET routes are enough. The output is not a
// terminal, hence the label and tab form with the comment time in a field of its own.
TEST_F(NotificationView, ShowsTheLatestComment) {
  forge.Route("GET", "/api/v1/notifications/threads/28",
              Reply::Json(200, R"({"id":28,"pinned":true,"repository":{"full_name":"o/r"},"subject":{"type":"Pull",)"
                               R"("title":"Fix","url":"http://x/api/v1/repos/o/r/pulls/5","state":"merged",)"
                               R"("latest_comment_url":"http://x/api/v1/repos/o/r/issues/comments/77"}})"));
  forge.Route(
      "GET", "/api/v1/repos/o/r/issues/comments/77",
      Reply::Json(200, R"({"id":77,"body":"Looks good","user":{"login":"bob"},"created_at":"2024-05-01T10:00:00Z"})"));
  // The ID is also accepted with a leading #.
  auto o = h.run({"notification", "view", "#28"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("type:\tpull request"));
  EXPECT_THAT(o.out, HasSubstr("latest comment:\tbob"));
  EXPECT_THAT(o.out, HasSubstr("commented:\t2024-05-01T10:00:00Z"));
  EXPECT_THAT(o.out, HasSubstr("Looks good"));
}

}  // namespace
}  // namespace vn::app
