/*
 * Runs the log methods against a fake server that answers from scripted replies. Following a log
 * makes one job-list request and then one log request per poll, so the two reply sequences are
 * built in step, and request counts show when polling stopped. The cases cover missing logs,
 * growing and rewritten logs, a connection dropped within a body, and jobs or archives that cannot
 * be found.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

#include "internal/services/actions.h"
#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

const std::string jobsPath = "/api/v1/repos/o/w/actions/runs/34/jobs";
const std::string logPath = "/api/v1/repos/o/w/actions/jobs/812/logs";

// Doubled braces are literal ones to fmt, leaving two fields to fill: the status and the attempt.
std::string jobsJSON(const std::string& status, int attempt = 1) {
  return fmt::format(R"({{"total_count":1,"jobs":[{{"id":812,"run_id":34,"name":"build","status":"{}",
    "run_attempt":{},"started_at":"2024-05-01T10:00:00Z"}}]}})",
                     status, attempt);
}

struct LogsTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Actions actions{client, "o/w"};
  std::string got;
  std::vector<std::size_t> pieces;

  Error follow() {
    // The one-millisecond interval keeps tests with several polls short.
    return actions.FollowJobLogs(ctx, 34, 812, std::chrono::milliseconds(1), [this](std::string_view p) {
      got.append(p);
      // Sizes are kept beside the joined text because the text alone cannot show how it was split.
      pieces.push_back(p.size());
      return Error();
    });
  }
  // The job is in progress for the first polls and completed on the last.
  void serve(const std::vector<std::string>& snapshots, std::vector<int> attempts = {}) {
    std::vector<Reply> jobs, logs;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      // Attempts left out default to 1, so a test lists them only when the attempt has to change.
      const int attempt = i < attempts.size() ? attempts[i] : 1;
      // The job state and log at index i belong to the same poll. Only the last reply reports
      // success, so every snapshot is consumed before following ends.
      jobs.push_back(Reply::Json(200, jobsJSON(i + 1 == snapshots.size() ? "success" : "in_progress", attempt)));
      logs.push_back(Reply::Text(200, snapshots[i]));
    }
    forge.RouteSequence("GET", jobsPath, jobs);
    forge.RouteSequence("GET", logPath, logs);
  }
};

TEST_F(LogsTest, SnapshotErrorsAreClassified) {
  // Both replies have status 404, so the test depends on the message text alone to separate the
  // two errors.
  forge.RouteSequence(
      "GET", logPath,
      {Reply::Json(404, R"({"message":"job not started"})"), Reply::Json(404, R"({"message":"no such log"})")});
  auto first = actions.JobLogs(ctx, 812);
  ASSERT_FALSE(first);
  EXPECT_TRUE(errors::Is(first.error(), ErrNotStarted));
  EXPECT_EQ(first.error().Message(), "job 812: job not started");
  auto second = actions.JobLogs(ctx, 812);
  ASSERT_FALSE(second);
  EXPECT_TRUE(errors::Is(second.error(), ErrNoLogs));
  EXPECT_EQ(second.error().Message(), "job 812: logs unavailable");
}

TEST_F(LogsTest, FollowEmitsEveryByteOnceInBoundedPieces) {
  const std::string a = "2024-05-01T10:00:00Z one\n";
  const std::string big(100000, 'x');
  // Covers an empty log, a first line, no growth, growth larger than the buffer, and a final line
  // that arrives with completion. A byte emitted twice or skipped would break the comparison of
  // the whole text.
  serve({"", a, a, a + big, a + big + "end\n"});
  ASSERT_FALSE(follow());
  EXPECT_EQ(got, a + big + "end\n");
  for (auto n : pieces) EXPECT_LE(n, 32768u);
  // The 100000 bytes of big need at least four reads, since three of 32768 carry only 98304.
  EXPECT_GE(pieces.size(), 4u);
  // No poll after the one that saw the job completed.
  EXPECT_EQ(forge.Count("GET", logPath), 5u);
}

TEST_F(LogsTest, FollowRefusesAChangedHistory) {
  // In the first case the second snapshot ends after 2 of the 4 bytes already emitted. The second
  // keeps the length but alters a byte, so only the digest reveals it. The third has a valid log,
  // but the attempt moves from 1 to 2 and is refused before that log is requested.
  struct Case {
    std::vector<std::string> snapshots;
    std::vector<int> attempts;
    std::string err;
  } cases[] = {
      {{"abc\n", "ab"}, {}, "job log snapshot became shorter; select the current run attempt: EOF"},
      {{"abc\n", "xbc\nmore\n"}, {}, "job log contents changed while following; restart with the current attempt"},
      {{"abc\n", "abc\nmore\n"}, {1, 2}, "job attempt changed while following logs; restart with the current attempt"},
  };
  for (const auto& c : cases) {
    got.clear();
    serve(c.snapshots, c.attempts);
    Error err = follow();
    EXPECT_EQ(err.Message(), c.err);
    // Only the first snapshot's text may come out; "more" must not be emitted from a history that
    // was refused.
    EXPECT_EQ(got, "abc\n") << c.err;
  }
}

TEST_F(LogsTest, FollowWaitsForTheLogAndEndsOnAJobThatNeverStarted) {
  // The first poll meets an unfinished job without a log and waits; the second finds it completed
  // with its log.
  forge.RouteSequence("GET", jobsPath, {Reply::Json(200, jobsJSON("queued")), Reply::Json(200, jobsJSON("success"))});
  forge.RouteSequence("GET", logPath,
                      {Reply::Json(404, R"({"message":"job not started"})"), Reply::Text(200, "done\n")});
  ASSERT_FALSE(follow());
  EXPECT_EQ(got, "done\n");

  forge.Route("GET", jobsPath, Reply::Json(200, jobsJSON("cancelled")));
  forge.Route("GET", logPath, Reply::Json(404, R"({"message":"job not started"})"));
  // Clears the count, so the check below sees only the requests of the second follow.
  forge.ClearRequests();
  Error err = follow();
  EXPECT_TRUE(errors::Is(err, ErrNotStarted)) << err.Message();
  // The job is already completed on the first poll, so the missing log is final and no second
  // request is made.
  EXPECT_EQ(forge.Count("GET", logPath), 1u);
}

TEST_F(LogsTest, FollowResumesAfterADroppedSnapshot) {
  const std::string first(4000, 'a');
  const std::string whole = first + std::string(4000, 'b');
  // The third snapshot holds 8000 matching bytes and then "end\n". Had any c been emitted before
  // the drop, the digest check on the next poll would fail, so the test also relies on the cut
  // coming before those bytes.
  Reply dropped = Reply::Text(200, whole + std::string(4000, 'c'));
  dropped.fault = testing::Fault::kDropMidBody;
  forge.RouteSequence("GET", jobsPath,
                      {Reply::Json(200, jobsJSON("in_progress")), Reply::Json(200, jobsJSON("in_progress")),
                       Reply::Json(200, jobsJSON("success"))});
  forge.RouteSequence("GET", logPath, {Reply::Text(200, first), dropped, Reply::Text(200, whole + "end\n")});
  Error err = follow();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got, whole + "end\n");
}

TEST_F(LogsTest, MissingJobAndArchive) {
  // An empty list makes the follower ask for the single job, whose 404 then becomes the message
  // expected below.
  forge.Route("GET", jobsPath, Reply::Json(200, R"({"total_count":0,"jobs":[]})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/812", Reply::Json(404, R"({"message":"not found"})"));
  EXPECT_EQ(follow().Message(), "job 812 no longer belongs to run 34");
  // The interval is checked before anything else, so the null emit is never called.
  EXPECT_EQ(actions.FollowJobLogs(ctx, 34, 812, {}, nullptr).Message(), "log polling interval must be positive");

  // The repository answers while its run logs do not, and the error has to name the logs as what
  // was not found.
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34/logs", Reply::Json(404, R"({"message":"not found"})"));
  auto archive = actions.RunLogsArchive(ctx, 34);
  ASSERT_FALSE(archive);
  const auto* nf = errors::As<NotFoundError>(archive.error());
  ASSERT_NE(nf, nullptr) << archive.error().Message();
  EXPECT_EQ(nf->Kind, "logs of run");
}

}  // namespace
}  // namespace vn::services
