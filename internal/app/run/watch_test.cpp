/*
 * Runs vn run watch against a fake forge and checks how a watch ends: the exit code, the progress
 * on stderr and the final state on stdout. The RunWatch fixture routes just the workflow list, so
 * each test that polls adds its own run and job answers, with a sequence of them where the run has
 * to change between polls. The last test calls runFailure and stillRunning directly on hand-built
 * runs.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/run/fixture_test.h"
#include "internal/app/run/watch.h"
#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::Actions;
using vn::testing::Reply;

const std::string watchRunPath = "/api/v1/repos/o/w/actions/runs/34";
const std::string watchJobsPath = watchRunPath + "/jobs";

// The doubled braces are fmt's escape for literal ones; the three single pairs take status,
// conclusion and commit. Pass an empty sha for a run whose commit is unknown.
std::string watchedRun(const std::string& status, const std::string& conclusion,
                       const std::string& sha = "abcdef0123") {
  return fmt::format(R"({{"id":34,"path":"ci.yml@refs/heads/main","display_title":"Fix","status":"{}",
    "conclusion":"{}","head_sha":"{}","started_at":"2024-05-01T10:00:00Z","created_at":"2024-05-01T10:00:00Z"}})",
                     status, conclusion, sha);
}
std::string build(const std::string& status, const std::string& conclusion) {
  return fmt::format(R"({{"total_count":1,"jobs":[{{"id":812,"run_id":34,"name":"build","status":"{}",
    "conclusion":"{}"}}]}})",
                     status, conclusion);
}

// Gives the run its workflow name, CI, which the error messages below quote.
struct RunWatch : Actions {
  RunWatch() {
    forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
                Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI","path":".vorna/workflows/ci.yml",
                  "state":"active"}],"total_count":1})"));
  }
};

TEST_F(RunWatch, CompletedRunEndsAtOnce) {
  // The run is complete at the first poll, so the watch must end without a second one; the request
  // count below checks that.
  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("completed", "failure")));
  forge.Route("GET", watchJobsPath, Reply::Json(200, build("completed", "failure")));
  auto o = run({"run", "watch", "34"});
  EXPECT_EQ(o.code, 5);
  EXPECT_THAT(o.err, StartsWith("run 34: failure (build: failure)\n"));
  EXPECT_THAT(o.err, HasSubstr("Error: run 34 (CI) completed with failure"));
  EXPECT_THAT(o.out, StartsWith("title:\tFix\n"));
  // Neither stream is a terminal here, so no escape sequence may appear in either.
  EXPECT_THAT(o.out + o.err, Not(HasSubstr("\x1b")));
  EXPECT_EQ(forge.Count("GET", watchRunPath), 1u);

  auto json = run({"run", "watch", "34", "--json", "id,jobs", "--jq", ".jobs[0].conclusion"});
  // The failed run still has its JSON printed, and the exit code stays 5.
  EXPECT_EQ(json.code, 5);
  EXPECT_EQ(json.out, "failure\n");

  // The status itself says success and the conclusion is empty. The job route still answers with a
  // failed job, yet the exit code is 0: the run alone decides.
  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("success", "")));
  EXPECT_EQ(run({"run", "watch", "34"}).code, 0);

  // On a terminal: the alternate screen, left before the final rendering.
  h.outTTY = true;
  // Together with outTTY this makes the command redraw in place.
  h.env["TERM"] = "xterm";
  auto tty = run({"run", "watch", "34"});
  EXPECT_EQ(tty.code, 0) << tty.err;
  // Switches to the alternate screen, moves the cursor to the top left and clears from there to
  // the end.
  EXPECT_THAT(tty.out, StartsWith("\x1b[?1049h\x1b[H\x1b[J"));
  EXPECT_THAT(tty.out, HasSubstr("Refreshing run status every 3s. Press Ctrl+C to quit."));
  // What follows the switch back to the normal screen is what stays visible: the final rendering,
  // without the refresh header.
  const auto left = tty.out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_THAT(tty.out.substr(left), HasSubstr("run 34"));
  EXPECT_THAT(tty.out.substr(left), Not(HasSubstr("Refreshing")));
}

TEST_F(RunWatch, ExpectedHead) {
  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("in_progress", "", "abcdef0123")));
  forge.Route("GET", watchJobsPath, Reply::Json(200, build("in_progress", "")));
  // Seven hex digits are enough to pass as an abbreviated SHA, and they don't start abcdef0123.
  // The run is still in progress, so exit code 6 also shows that the command didn't wait.
  auto other = run({"run", "watch", "34", "--expect-head", "1234567"});
  EXPECT_EQ(other.code, 6);
  EXPECT_THAT(other.err, HasSubstr("run 34 is for commit abcdef0123, not 1234567"));
  EXPECT_THAT(other.out, Not(HasSubstr("title:")));

  // Success doesn't help a run without a commit: it can't match, so the result is 6 and not 0.
  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("completed", "success", "")));
  auto unknown = run({"run", "watch", "34", "--expect-head", "ABCDEF0"});
  EXPECT_EQ(unknown.code, 6);
  // The value was typed in capitals; the message shows it lower-cased, the form in which it is
  // compared.
  EXPECT_THAT(unknown.err, HasSubstr("run 34 is for commit (unknown), not abcdef0"));

  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("completed", "success", "abcdef0123")));
  EXPECT_EQ(run({"run", "watch", "34", "--expect-head", "ABCDEF0"}).code, 0);
}

TEST_F(RunWatch, PollsUntilTheRunCompletes) {
  // Two equal states and then the end: three polls, but two progress lines.
  forge.RouteSequence("GET", watchRunPath,
                      {Reply::Json(200, watchedRun("in_progress", "")), Reply::Json(200, watchedRun("in_progress", "")),
                       Reply::Json(200, watchedRun("completed", "success"))});
  forge.RouteSequence("GET", watchJobsPath,
                      {Reply::Json(200, build("in_progress", "")), Reply::Json(200, build("in_progress", "")),
                       Reply::Json(200, build("completed", "success"))});
  auto o = run({"run", "watch", "34", "--interval", "1s"});
  EXPECT_EQ(o.code, 0) << o.err;
  // An unchanged state is not printed again.
  EXPECT_THAT(o.err, StartsWith("run 34: in_progress (build: in_progress)\nrun 34: success (build: success)\n"));
  // The workflow's name is looked up once and kept across the polls.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/workflows"), 1u);
}

TEST_F(RunWatch, TimesOut) {
  forge.Route("GET", watchRunPath, Reply::Json(200, watchedRun("queued", "")));
  forge.Route("GET", watchJobsPath, Reply::Json(200, R"({"total_count":1,"jobs":[{"id":812,"run_id":34,"name":"build",
    "status":"queued","labels":["gpu"]}]})"));
  // A time-out between one and two intervals leaves room for a second poll and runs out before a
  // third.
  auto o = run({"run", "watch", "34", "--interval", "1s", "--timeout", "1500ms"});
  EXPECT_EQ(o.code, 3);
  EXPECT_THAT(o.err, HasSubstr("timed out after 1.5s waiting for run 34 (still queued; is a runner registered for "
                               "\"gpu\"?)"));
  // The last state seen is still printed to stdout although the watch gave up.
  EXPECT_THAT(o.out, StartsWith("title:\tFix\n"));
}

TEST_F(RunWatch, FlagRules) {
  // Every row fails before the run is looked up. "abc" is hex but shorter than 7 digits, and the
  // empty --expect-head shows that a given but empty value is refused, not ignored.
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--interval", "500ms"}, "--interval must be at least 1s"},
           {{"--timeout", "0s"}, "--timeout must be positive"},
           {{"--expect-head", "abc"},
            "--expect-head requires a commit SHA, or a revision of the local clone; \"abc\" is neither"},
           {{"--expect-head", ""}, "\"\" is neither"},
       }) {
    forge.ClearRequests();
    std::vector<std::string> line = {"run", "watch", "34"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    EXPECT_EQ(o.code, 2) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST(RunWatchOutcome, Failure) {
  services::Run r;
  r.ID = 34;
  r.Workflow = "CI";
  // code is the expected exit code, with 0 for no error. The second row is a run whose status
  // carries the outcome; the last is one that hasn't finished, which counts as a failure as well.
  struct Case {
    std::string status, conclusion;
    int code;
  } cases[] = {{"completed", "success", 0},
               {"success", "", 0},
               {"completed", "skipped", 5},
               {"completed", "cancelled", 5},
               {"in_progress", "", 5}};
  for (const auto& c : cases) {
    r.Status = c.status;
    r.Conclusion = c.conclusion;
    Error err = runFailure(r);
    EXPECT_EQ(err ? clierr::ExitCode(err) : 0, c.code) << c.status << "/" << c.conclusion;
  }
  r.Status = "in_progress";
  r.Conclusion = "";
  // With no conclusion the message falls back to the status.
  EXPECT_EQ(runFailure(r).Message(), "run 34 (CI) completed with in_progress");

  services::Job j;
  // Queued without labels, so the question about a runner names none. While the run's status is
  // "waiting", approval is reported and the queued job is passed over.
  j.Status = "queued";
  r.Jobs = std::vector<services::Job>{j};
  r.Status = "waiting";
  EXPECT_EQ(stillRunning(r), "still waiting for approval in the web interface");
  r.Status = "queued";
  EXPECT_EQ(stillRunning(r), "still queued; is a runner registered?");
  // Without a job list nothing shows that a runner is missing, so the question is dropped and the
  // plain status remains.
  r.Jobs.reset();
  EXPECT_EQ(stillRunning(r), "still queued");
}

}  // namespace
}  // namespace vn::app
