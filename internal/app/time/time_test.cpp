/*
 * Runs whole vn time command lines against a fake server and checks exit codes, output, prompts
 * and the requests that were sent. The fixture sets up replies that the tests share, and each test
 * adds routes for the state it needs before it calls run. Output counts as piped until a test
 * calls terminal(), which changes the duration form and the total line. Several tests run commands
 * in sequence on one fixture, so routes, recorded requests and asked prompts carry over from step
 * to step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/milestone/milestone_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Counts requests with a method other than GET, so a test can show that a refused command changed
// nothing on the server, whatever it looked up.
std::size_t writeCount(vn::testing::FakeForge& forge) {
  std::size_t n = 0;
  for (const auto& r : forge.Requests()) n += r.method != "GET" ? 1 : 0;
  return n;
}

// The starting state is that issue 12 exists, issue 99 does not, and no stopwatch runs.
struct TimeCommands : MilestoneFixture {
  TimeCommands() {
    forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, R"({"number":12,"title":"Fix it"})"));
    forge.Route("GET", "/api/v1/repos/o/r/issues/99", Reply::Json(404, R"({"message":"issue does not exist"})"));
    forge.Route("GET", "/api/v1/user/stopwatches", Reply::Json(200, "[]"));
  }
  void stopwatchOn(int issue) {
    // This route names page 1, while the constructor's route without a query still holds the empty
    // list. The 3725 seconds show as 1h 2m in messages and as 1h2m5s when piped.
    forge.Route("GET", "/api/v1/user/stopwatches?page=1",
                Reply::Json(200, R"([{"repo_owner_name":"o","repo_name":"r","issue_index":)" + std::to_string(issue) +
                                     R"(,"issue_title":"Old","seconds":3725}])"));
  }
};

TEST_F(TimeCommands, CreateLogsWholeSeconds) {
  auto o = run({"time", "create", "12", "1500ms", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(R"(invalid duration "1500ms": use whole seconds, such as 1h25m)"));
  EXPECT_EQ(writeCount(forge), 0u);

  forge.Route("POST", "/api/v1/repos/o/r/issues/12/times",
              Reply::Json(200, R"({"id":8,"time":5100,"user_name":"alice","issue":{"number":12,"title":"Fix it"}})"));
  terminal();
  o = run({"time", "create", "12", "1h 25m", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Logged 1h 25m on o/r#12 (Fix it)"));
  EXPECT_NE(forge.Requests("POST", "/api/v1/repos/o/r/issues/12/times")[0].body.find(R"("time":5100)"),
            std::string::npos);
}

TEST_F(TimeCommands, ListTotalsThePage) {
  forge.Route("GET", "/api/v1/repos/o/r/times",
              Reply::Json(200, R"([{"id":1,"time":3000,"user_name":"ann","created":"2024-05-01T10:00:00Z",)"
                               R"("issue":{"number":12,"title":"Fix it","repository":{"full_name":"o/r"}}},)"
                               R"({"id":2,"time":2100,"user_name":"bob","issue":{"number":3,"title":"Other",)"
                               R"("repository":{"full_name":"x/y"}}}])"));
  // The amounts 3000 and 2100 add up to 5100, or 1h25m0s. The second record belongs to x/y and has
  // no date, so its row carries the full repository name and ends in an empty column.
  auto o = run({"time", "list", "-R", "o/r", "--total"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "1\t#12 Fix it\tann\t50m0s\t2024-05-01T10:00:00Z\n"
            "2\tx/y#3 Other\tbob\t35m0s\t\n"
            "Total: 1h25m0s\n");
  o = run({"time", "list", "-R", "o/r"});
  EXPECT_THAT(o.out, Not(HasSubstr("Total")));

  // On a terminal the total appears without the flag, and in the form for people.
  terminal();
  o = run({"time", "list", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("time records in o/r"));
  EXPECT_THAT(o.out, HasSubstr("Total: 1h 25m\n"));
}

TEST_F(TimeCommands, ListRefusesConflictingScopes) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"--mine", "--issue", "12"}, "--mine cannot be combined with --issue"},
      {{"--mine", "-R", "o/r"}, "--mine cannot be combined with --repo"},
      {{"--total", "--json", "id", "-R", "o/r"}, "--total cannot be combined with --json, --jq or --csv"},
      {{}, "repository required: use --repo owner/name, or --mine for your time across repositories"},
  };
  for (const auto& c : cases) {
    // The explicit directory keeps the last case, which names no repository, from picking one up
    // from wherever the tests are run.
    std::vector<std::string> args{"time", "list", "--cwd", h.dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << c.want;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/times"), 0u);
}

TEST_F(TimeCommands, StopwatchCommandsExplainWhatRuns) {
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/stopwatch/stop",
              Reply::Json(409, R"({"message":"cannot stop a non-existent stopwatch"})"));
  // The stopwatch list is empty here, yet the stop request is still sent; it is the server's 409
  // that turns into this message.
  auto o = run({"time", "stop", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("no stopwatch is running on o/r#12; start one with: vn time start 12 -R o/r"));

  o = run({"time", "cancel", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("no stopwatch is running on o/r#12"));
  // Neither issue has a stopwatch, but 99 does not exist, and that is the error to report. Both
  // cancels must fail before the prompt, which the empty list of questions confirms.
  o = run({"time", "cancel", "99", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("issue #99 not found in o/r"));
  EXPECT_TRUE(prompter->asked.empty());

  // The stopwatch runs on 12 while 13 is started, so the command has to report the one that the
  // server stops along the way.
  stopwatchOn(12);
  forge.Route("POST", "/api/v1/repos/o/r/issues/13/stopwatch/start", Reply::Json(201, ""));
  terminal();
  o = run({"time", "start", "13", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Stopped the stopwatch on o/r#12 (Old) after 1h 2m and logged its time"));
  EXPECT_THAT(o.err, HasSubstr("Started a stopwatch on o/r#13"));

  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/stopwatch/delete", Reply::Json(204, ""));
  // Declining must give exit code 3 and send no DELETE, even though a route for it exists. The
  // command is called by its alias here.
  prompter->confirm = false;
  o = run({"time", "discard", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 3);
  ASSERT_EQ(prompter->asked.size(), 1u);
  EXPECT_EQ(prompter->asked[0], "Delete the stopwatch on o/r#12 (Old), which has run for 1h 2m?");
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/issues/12/stopwatch/delete"), 0u);
}

TEST_F(TimeCommands, StatusListsTheAccountsStopwatches) {
  auto o = run({"time", "status", "--json", "repository"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");
  // status is not bound to a repository, so naming one is a usage error with code 2.
  o = run({"time", "status", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--repo is not used by time status; did you mean: vn time status"));
  stopwatchOn(12);
  o = run({"time", "status"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The reply has no start time, so the row ends in an empty third column.
  EXPECT_EQ(o.out, "o/r#12 Old\t1h2m5s\t\n");
}

TEST_F(TimeCommands, DeleteAndResetFindTheirRecordsFirst) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/times", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/times?page=1",
              Reply::Json(200, R"([{"id":7,"time":125,"user_name":"ann"}])"));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/times/7", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/times",
              Reply::Json(400, R"({"message":"tracked_time does not exist"})"));
  terminal();
  // Record 7 is the only one on the issue, so asking for 8 must fail before any prompt appears.
  auto o = run({"time", "delete", "12", "8", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("tracked time 8 not found in o/r#12"));
  EXPECT_TRUE(prompter->asked.empty());

  o = run({"time", "delete", "12", "#7", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(prompter->asked.at(0), "Delete 2m 5s logged by ann on o/r#12?");
  EXPECT_THAT(o.err, HasSubstr("Deleted 2m 5s logged by ann on o/r#12"));

  // The 400 reply stands for nothing to delete, which reset turns into a warning with exit code 0.
  o = run({"time", "reset", "12", "--yes", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("You have no time logged on o/r#12"));
  // An id of 0 is a usage error with code 2, unlike the code 1 of a record that was not found.
  o = run({"time", "delete", "12", "0", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(R"(invalid resource number "0")"));
}

}  // namespace
}  // namespace vn::app
