/*
 * Runs the cancel, rerun and delete commands for run 34 against a fake forge and checks exit
 * codes, output and the requests that reached it. The fixture serves a finished run with two jobs,
 * and a test changes the server's state by routing the same method and path again, after which the
 * later reply is the one served. Requests pile up in the forge until they are cleared, so a test
 * that counts them must either clear first or reckon with the earlier ones. In the cases here exit
 * code 2 stands for wrong usage and 1 for an operation that was refused.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/run/fixture_test.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::Reply;

const std::string runPath = "/api/v1/repos/o/w/actions/runs/34";
// Built from runPath, so it must stay below it: globals of one source file are initialised in the
// order they are defined.
const std::string jobsPath = runPath + "/jobs";

// Doubled braces are literal ones for fmt; the two single pairs take the arguments.
// run34("queued", 2) yields status "queued" with run_attempt 2.
std::string run34(const std::string& status, int attempt = 1) {
  return fmt::format(R"({{"id":34,"path":"ci.yml@refs/heads/main","display_title":"Fix","status":"{}",
    "run_attempt":{}}})",
                     status, attempt);
}

// The run is completed by default because rerun and delete refuse one that is queued or in
// progress; tests of that refusal route the run again.
struct RunChange : Actions {
  RunChange() {
    forge.Route("GET", runPath, Reply::Json(200, run34("completed")));
    forge.Route("GET", jobsPath, Reply::Json(200, R"({"total_count":2,"jobs":[
      {"id":812,"run_id":34,"name":"build","status":"completed","conclusion":"success"},
      {"id":813,"run_id":34,"name":"test","status":"completed","conclusion":"canceled"}]})"));
  }
  // Counts every method but GET, so a DELETE counts too, and zero means that nothing on the server
  // was asked to change.
  std::size_t posts() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests())
      if (r.method != "GET") ++n;
    return n;
  }
};

TEST_F(RunChange, Cancel) {
  forge.Route("POST", runPath + "/cancel", Reply::Json(200, run34("cancelled")));
  auto o = run({"run", "cancel", "34", "--json", "id,status,workflow"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":34,\"status\":\"cancelled\",\"workflow\":\"CI\"}\n");

  // Replaces the reply above. The server's message carries no run number; the one expected below
  // does.
  forge.Route("POST", runPath + "/cancel", Reply::Json(400, R"({"message":"run is already completed"})"));
  auto refused = run({"run", "cancel", "34"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("run 34 is already completed"));

  // The first cancel above has already posted, so without this the zero count for the dry run
  // would fail.
  forge.ClearRequests();
  auto dry = run({"run", "cancel", "34", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_THAT(dry.out + dry.err, HasSubstr("would send POST " + forge.URL() + runPath + "/cancel"));
  EXPECT_EQ(posts(), 0u);
  auto forced = run({"run", "cancel", "34", "--dry-run", "--force"});
  EXPECT_EQ(forced.code, 1);
  EXPECT_THAT(forced.err, HasSubstr("run 34 is already completed"));
  EXPECT_THAT(forced.out + forced.err, ::testing::Not(HasSubstr("would send")));
}

TEST_F(RunChange, Rerun) {
  forge.Route("POST", runPath + "/rerun", Reply::Json(200, run34("queued", 2)));
  forge.Route("POST", runPath + "/jobs/812/rerun", Reply::Json(200, R"({"id":812})"));
  auto all = run({"run", "rerun", "34", "--json", "attempt"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(forge.Count("POST", runPath + "/rerun"), 1u);

  // A web URL of a job names both the run and job 812, so no --job is needed with it.
  const std::string jobURL = forge.URL() + "/o/w/actions/runs/34/jobs/812";
  // Three ways to choose job 812: its URL, the URL with the same job repeated, and the name
  // "Build", which finds the job "build" and so shows that case does not matter.
  for (const auto& args : std::vector<std::vector<std::string>>{{"run", "rerun", jobURL},
                                                                {"run", "rerun", jobURL, "--job", "812"},
                                                                {"run", "rerun", "34", "--job", "Build"}}) {
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(forge.Count("POST", runPath + "/jobs/812/rerun"), 1u) << args.back();
  }

  for (const auto& [args, code, err] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"run", "rerun", jobURL, "--job", "813"}, 2, "--job 813 cannot be combined with the URL of job 812"},
           {{"run", "rerun", jobURL, "--failed"}, 2, "--failed cannot be combined with the URL of job 812"},
           {{"run", "rerun", "34", "--failed", "--job", "b"}, 2, "--failed cannot be combined with --job"},
           // The job test ended "canceled", which a rerun of failed jobs does not take.
           {{"run", "rerun", "34", "--failed"}, 1, "run 34 has no failed or canceled jobs"},
       }) {
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, code) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    // A refusal must come before any change is sent, not after the server has started something.
    EXPECT_EQ(posts(), 0u) << err;
  }

  // From here on the run is unfinished, which must stop a rerun before its POST.
  forge.Route("GET", runPath, Reply::Json(200, run34("in_progress")));
  forge.ClearRequests();
  auto running = run({"run", "rerun", "34"});
  EXPECT_EQ(running.code, 1);
  EXPECT_THAT(running.err, HasSubstr("run 34 is still in_progress; cancel it first: vn run cancel 34 -R o/w"));
  EXPECT_EQ(posts(), 0u);
}

TEST_F(RunChange, Delete) {
  forge.Route("DELETE", runPath, Reply::Text(204, ""));
  auto asked = run({"run", "delete", "34"});
  // Without --yes the command ends as a usage error and the run stays.
  EXPECT_EQ(asked.code, 2);
  EXPECT_THAT(asked.err, HasSubstr("confirmation required to delete run 34 from o/w; rerun with --yes"));
  EXPECT_EQ(forge.Count("DELETE", runPath), 0u);

  auto dry = run({"run", "delete", "34", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(forge.Count("DELETE", runPath), 0u);

  EXPECT_EQ(run({"run", "delete", "34", "--yes"}).code, 0);
  // The count covers the whole test, since the log is not cleared: the two attempts above added
  // nothing and this one adds one.
  EXPECT_EQ(forge.Count("DELETE", runPath), 1u);
  EXPECT_EQ(run({"run", "delete", "34", "--json", "id"}).code, 2);

  forge.Route("GET", runPath, Reply::Json(200, run34("queued")));
  auto queued = run({"run", "delete", "34", "--yes"});
  EXPECT_EQ(queued.code, 1);
  EXPECT_THAT(queued.err, HasSubstr("run 34 is still queued; cancel it first: vn run cancel 34 -R o/w"));
  // Still the one deletion from before, so neither the --json attempt nor the queued run sent
  // another.
  EXPECT_EQ(forge.Count("DELETE", runPath), 1u);
}

}  // namespace
}  // namespace vn::app
