/*
 * Runs whole command lines against a fixture whose forge answers with canned replies, then checks
 * the exit code, both output streams and the requests that were recorded. A route set inside a
 * test replaces the fixture's reply for the runs that follow, so the order of Route and run
 * matters. The request log grows across runs, and tests that count requests after an earlier run
 * clear it first. Exit code 1 stands for a failed operation and 2 for wrong usage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/command_testing.h"
#include "internal/app/run/fixture_test.h"
#include "internal/app/workflow/workflow.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;
using test::Actions;
using test::oneRun;

TEST_F(Actions, WorkflowList) {
  auto o = run({"workflow", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Off a terminal the rows are tab-separated, without heading or colour. The table shortens the
  // state to "disabled", while the JSON below keeps the server's "disabled_manually".
  EXPECT_EQ(o.out, "CI\tci.yml\tactive\t.vorna/workflows/ci.yml\nNightly\tn.yml\tdisabled\t.vorna/workflows/n.yml\n");

  auto json = run({"workflow", "list", "--json", "id,state"});
  EXPECT_EQ(json.out, R"([{"id":"ci.yml","state":"active"},{"id":"n.yml","state":"disabled_manually"}])"
                      "\n");

  // From here on the listing answers 404, which has to be reported as a missing server feature and
  // not as a bare "Not Found".
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, R"({"message":"Not Found"})"));
  auto unsupported = run({"workflow", "list"});
  EXPECT_EQ(unsupported.code, 1);
  EXPECT_THAT(unsupported.err, HasSubstr("workflow listing is unsupported: the server does not provide GET "
                                         "/repos/{owner}/{repo}/actions/workflows"));
  EXPECT_EQ(run({"workflow", "list", "extra"}).code, 2);
}

// The padding counts visible characters only: the longest name, "Nightly", has 7, plus 2 for the
// gap makes 9, so "CI" is followed by 7 spaces although its link escapes are far longer.
TEST_F(Actions, WorkflowListOnATerminal) {
  h.outTTY = true;
  auto o = run({"workflow", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  // No Path column; the name links to the file, the state is coloured.
  EXPECT_EQ(o.out,
            "Showing 2 of 2 workflows in o/w\n\n"
            "\x1b[90mNAME\x1b[0m     \x1b[90mFILE\x1b[0m    \x1b[90mSTATE\x1b[0m\n"
            "\x1b]8;;https://h/o/w/ci\x1b\\CI\x1b]8;;\x1b\\       ci.yml  \x1b[32mactive\x1b[0m\n"
            "Nightly  n.yml   \x1b[90mdisabled\x1b[0m\n");
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(200, R"({"workflows":[]})"));
  auto empty = run({"workflow", "list"});
  // The notice about an empty list goes to standard error, so standard output stays empty for a
  // reader in a pipe.
  EXPECT_EQ(empty.out, "");
  EXPECT_THAT(empty.err, HasSubstr("no workflows in o/w"));
}

// Calls h.run with its own -R, since the hidden __complete command must come first on the line.
// The prefix "n" has to keep n.yml and drop ci.yml.
TEST_F(Actions, WorkflowArgumentsAndFilterComplete) {
  auto arg = h.run({"__complete", "-R", "o/w", "workflow", "disable", "n"});
  EXPECT_THAT(arg.out, HasSubstr("n.yml\tNightly\n"));
  EXPECT_THAT(arg.out, Not(HasSubstr("ci.yml")));
  auto flag = h.run({"__complete", "-R", "o/w", "run", "list", "--event", "pu"});
  EXPECT_THAT(flag.out, HasSubstr("push\npull_request\npull_request_target\n"));
}

TEST_F(Actions, WorkflowViewChecksBeforeAnyRequest) {
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"workflow", "view", "CI", "--ref", "main"}, "--ref requires --yaml"},
           {{"workflow", "view", "CI", "--yaml", "--web"},
            "--yaml cannot be combined with --web, --json, --jq or --csv"},
           {{"workflow", "view", "CI", "--yaml", "--json", "name"},
            "--yaml cannot be combined with --web, --json, --jq or --csv"},
           {{"workflow", "view", " "}, "workflow cannot be empty"},
       }) {
    // Cleared in every round, so the count of zero below speaks for this case alone.
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << args[2];
    EXPECT_THAT(o.err, HasSubstr(err));
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST_F(Actions, WorkflowView) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs", Reply::Json(200, oneRun));
  auto o = run({"workflow", "view", "ci"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "title:\tCI\nfile:\tci.yml\npath:\t.vorna/workflows/ci.yml\nstate:\tactive\nurl:\thttps://h/o/w/ci\n--\n"
            "completed\tsuccess\t34\tCI\tFix\tmain\tpush\t1m 30s\t2024-05-01T09:59:00Z\n");
  // Ties the limit of five set in runWorkflowView to the request. The path holds "ci.yml" although
  // "ci" was typed, which shows that the resolved ID is used.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs").back().Param("limit"), "5");

  forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/ci.yml",
              Reply::Json(200, R"({"type":"file","content":"b246IHB1c2gK"})"));
  auto yaml = run({"workflow", "view", "CI", "--yaml"});
  EXPECT_EQ(yaml.code, 0) << yaml.err;
  // The whole output is the file's text; no title, separator or run rows may surround it.
  EXPECT_EQ(yaml.out, "on: push\n");
}

// Calls runWorkflowView directly with both web and JSON output set, to pin which one wins. The
// repository comes from the environment variable because no -R is parsed.
TEST_F(Actions, WorkflowViewOnTheWebWinsOverJSON) {
  h.env["VORNA_CLI_REPO"] = "o/w";
  auto d = h.deps();
  auto browser = std::make_shared<recordingBrowser>();
  d.Browser = browser;
  auto out = std::make_shared<terminal::Buffer>();
  d.Streams.Out = out;
  directRun direct(d, {"workflow", "view"});
  direct.app->opts.json = "id";
  auto env = direct.env();
  workflowViewOptions o;
  o.args = {"CI"};
  o.web = true;
  // An Error converts to true when it holds a failure, so false means success.
  EXPECT_FALSE(runWorkflowView(env, o));
  EXPECT_EQ(browser->opened, std::vector<std::string>{"https://h/o/w/ci"});
  EXPECT_EQ(out->String(), "");
}

TEST_F(Actions, EnableAndDisable) {
  const std::string put = "/api/v1/repos/o/w/actions/workflows/ci.yml/disable";
  forge.Route("PUT", put, Reply::Json(204, ""));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml",
              Reply::Json(200, R"({"id":"ci.yml","name":"CI","state":"disabled_manually"})"));
  auto o = run({"workflow", "disable", "ci"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("PUT", put), 1u);
  // One GET of the single workflow: the read after the write. The lookup by name does not use this
  // route.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml"), 1u);

  forge.ClearRequests();
  // The canned listing still calls CI active after the first disable, so this run gets past the
  // check for an unchanged state and reaches the write.
  auto dry = run({"workflow", "disable", "ci", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(forge.Count("PUT", put), 0u);
  EXPECT_THAT(dry.err + dry.out, HasSubstr("Dry run: would send PUT " + forge.URL() + put));

  // Already in the asked state: a warning, the record, no write.
  forge.ClearRequests();
  auto same = run({"workflow", "enable", "CI", "--json", "id"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_THAT(same.err, HasSubstr("! CI (ci.yml) is already enabled"));
  EXPECT_EQ(same.out, R"({"id":"ci.yml"})"
                      "\n");
  EXPECT_EQ(forge.Count("PUT", "/api/v1/repos/o/w/actions/workflows/ci.yml/enable"), 0u);
}

}  // namespace
}  // namespace vn::app
