/*
 * Runs whole command lines of vn workflow and vn run against a fake forge and checks exit codes,
 * output and the requests that were sent. The fixture sets up the user, the repository o/w and a
 * listing of two workflows; a test then adds routes, or replaces one of these, before it runs a
 * command. Exit code 2 stands for wrong usage and 1 for a request or lookup that failed. Where a
 * command must stop early, or must not write, the test clears the recorded requests and counts
 * what arrives afterwards.
 */
#include "internal/app/actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// One active and one disabled workflow. The name and the ID of the first differ, so tests can tell
// which of them a command matched or printed. The second has no html_url.
const char* const twoWorkflows = R"({"workflows":[
  {"id":"ci.yml","name":"CI","path":".vorna/workflows/ci.yml","state":"active","html_url":"https://h/o/w/ci"},
  {"id":"n.yml","name":"Nightly","path":".vorna/workflows/n.yml","state":"disabled_manually"}],"total_count":2})";

// The times are chosen to be told apart in the output: 90 seconds from start to completion print
// as 1m 30s, and the date column shows created_at, one minute before the start.
const char* const oneRun = R"({"total_count":1,"workflow_runs":[{"id":34,"path":"ci.yml@refs/heads/main",
  "display_title":"Fix","status":"completed","conclusion":"success","head_branch":"main","event":"push",
  "html_url":"https://h/o/w/actions/runs/34","started_at":"2024-05-01T10:00:00Z",
  "completed_at":"2024-05-01T10:01:30Z","created_at":"2024-05-01T09:59:00Z"}]})";

// Command lines against the fake forge with the environment's token.
struct Actions : ::testing::Test {
  // Declared before h, so it is destroyed after it and outlives the harness that points at its
  // URL.
  vn::testing::FakeForge forge;
  Harness h;

  Actions() {
    h.env["VORNA_INSTANCE_URL"] = forge.URL();
    h.env["VORNA_TOKEN"] = "tok";
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
    forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w"})"));
    forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(200, twoWorkflows));
  }
  // Adds the repository to each command line, so a test needs no clone to work in.
  Outcome run(std::vector<std::string> args) {
    args.push_back("-R");
    args.push_back("o/w");
    return h.run(std::move(args));
  }
  // Counts requests below /repos/ only. Looking up the user is therefore not counted when a test
  // asks whether a command reached the repository.
  std::size_t apiRequests() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests())
      if (r.path.starts_with("/api/v1/repos/")) ++n;
    return n;
  }
};

TEST_F(Actions, WorkflowList) {
  auto o = run({"workflow", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The table shows "disabled" where the server said disabled_manually. The JSON below keeps the
  // server's own word.
  EXPECT_EQ(o.out, "CI\tci.yml\tactive\t.vorna/workflows/ci.yml\nNightly\tn.yml\tdisabled\t.vorna/workflows/n.yml\n");

  auto json = run({"workflow", "list", "--json", "id,state"});
  EXPECT_EQ(json.out, R"([{"id":"ci.yml","state":"active"},{"id":"n.yml","state":"disabled_manually"}])" "\n");

  // Takes the place of the listing set up by the fixture, to act as a server without this
  // endpoint. That is a failure with code 1, while the extra argument below is wrong usage with
  // code 2.
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, R"({"message":"Not Found"})"));
  auto unsupported = run({"workflow", "list"});
  EXPECT_EQ(unsupported.code, 1);
  EXPECT_THAT(unsupported.err, HasSubstr("workflow listing is unsupported: the server does not provide GET "
                                         "/repos/{owner}/{repo}/actions/workflows"));
  EXPECT_EQ(run({"workflow", "list", "extra"}).code, 2);
}

// Flags that do not go together and a blank workflow name must be refused from the command line
// alone, without a request to the repository.
TEST_F(Actions, WorkflowViewChecksBeforeAnyRequest) {
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"workflow", "view", "CI", "--ref", "main"}, "--ref requires --yaml"},
           {{"workflow", "view", "CI", "--yaml", "--web"}, "--yaml cannot be combined with --web, --json, --jq or --csv"},
           {{"workflow", "view", "CI", "--yaml", "--json", "name"},
            "--yaml cannot be combined with --web, --json, --jq or --csv"},
           {{"workflow", "view", " "}, "workflow cannot be empty"},
       }) {
    // Cleared for each case, so the count below covers this command line only.
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << args[2];
    EXPECT_THAT(o.err, HasSubstr(err));
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST_F(Actions, WorkflowView) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs", Reply::Json(200, oneRun));
  // The workflow is found although its name is typed in lower case. The output has the fields
  // first, then "--" and the recent runs in the same columns as run list.
  auto o = run({"workflow", "view", "ci"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "title:\tCI\nfile:\tci.yml\npath:\t.vorna/workflows/ci.yml\nstate:\tactive\nurl:\thttps://h/o/w/ci\n--\n"
            "completed\tsuccess\t34\tCI\tFix\tmain\tpush\t1m 30s\t2024-05-01T09:59:00Z\n");
  // The view asks for 5 runs, fewer than the 30 that run list asks for by default.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs").back().Param("limit"), "5");

  forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/ci.yml",
              Reply::Json(200, R"({"type":"file","content":"b246IHB1c2gK"})"));
  // With --yaml only the text of the file is printed, without the fields or the runs.
  auto yaml = run({"workflow", "view", "CI", "--yaml"});
  EXPECT_EQ(yaml.code, 0) << yaml.err;
  EXPECT_EQ(yaml.out, "on: push\n");
}

TEST_F(Actions, EnableAndDisable) {
  const std::string put = "/api/v1/repos/o/w/actions/workflows/ci.yml/disable";
  // The reply to the write has no body, so the command has to fetch the workflow again to show its
  // new state. The two counts below check for exactly one write and one read.
  forge.Route("PUT", put, Reply::Json(204, ""));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml",
              Reply::Json(200, R"({"id":"ci.yml","name":"CI","state":"disabled_manually"})"));
  auto o = run({"workflow", "disable", "ci"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("PUT", put), 1u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml"), 1u);

  forge.ClearRequests();
  // A dry run sends no PUT but tells which one it would send. Both streams are searched, so the
  // test does not depend on where that line is printed.
  auto dry = run({"workflow", "disable", "ci", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(forge.Count("PUT", put), 0u);
  EXPECT_THAT(dry.err + dry.out, HasSubstr("Dry run: would send PUT " + forge.URL() + put));

  // Already in the asked state: a warning, the record, no write.
  forge.ClearRequests();
  // The listing already has CI as active, so there is nothing to change. The command still
  // succeeds and writes the record asked for with --json.
  auto same = run({"workflow", "enable", "CI", "--json", "id"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_THAT(same.err, HasSubstr("! CI (ci.yml) is already enabled"));
  EXPECT_EQ(same.out, R"({"id":"ci.yml"})" "\n");
  EXPECT_EQ(forge.Count("PUT", "/api/v1/repos/o/w/actions/workflows/ci.yml/enable"), 0u);
}

TEST_F(Actions, RunList) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, oneRun));
  auto o = run({"run", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "completed\tsuccess\t34\tCI\tFix\tmain\tpush\t1m 30s\t2024-05-01T09:59:00Z\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back();
  EXPECT_EQ(sent.Param("limit"), "30");
  EXPECT_EQ(sent.Param("page"), "1");

  // A list separated by commas becomes one status parameter for each value, in lower case and in
  // the order given. The parameters can repeat a key, which is why equal_range is used to collect
  // them.
  ASSERT_EQ(run({"run", "list", "--status", "SUCCESS,failure"}).code, 0);
  sent = forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back();
  auto [lo, hi] = sent.params.equal_range("status");
  std::vector<std::string> statuses;
  for (auto it = lo; it != hi; ++it) statuses.push_back(it->second);
  EXPECT_EQ(statuses, (std::vector<std::string>{"success", "failure"}));

  // A field that run list does not offer is refused as wrong usage.
  auto fields = run({"run", "list", "--json", "jobs"});
  EXPECT_EQ(fields.code, 2);

  // Bad values are caught before a request to the repository goes out. A word for --commit may
  // still be a revision of the local clone, so the message names both forms.
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"run", "list", "--status", "done"}, "--status must be"},
           {{"run", "list", "--commit", "nothex"},
            "--commit requires a full commit SHA, or a revision of the local clone; \"nothex\" is neither"},
           {{"run", "list", "--since", "tomorrowish"}, "invalid --since"},
       }) {
    forge.ClearRequests();
    auto bad = run(args);
    EXPECT_EQ(bad.code, 2) << err;
    EXPECT_THAT(bad.err, HasSubstr(err));
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST_F(Actions, RunListWorkflowFilter) {
  // Each route belongs to one workflow file, so a successful run shows that the filter was turned
  // into the right path: the name CI has to lead to ci.yml.
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs", Reply::Json(200, oneRun));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/other.yml/runs", Reply::Json(200, oneRun));
  EXPECT_EQ(run({"run", "list", "--workflow", "CI"}).code, 0);
  // A file the listing lacks is still asked for; a name that matches nothing fails.
  auto file = run({"run", "list", "--workflow", "other.yml"});
  EXPECT_EQ(file.code, 0) << file.err;
  auto name = run({"run", "list", "--workflow", "Deploy"});
  EXPECT_EQ(name.code, 1);
  EXPECT_THAT(name.err, HasSubstr("workflow \"Deploy\" not found in o/w"));
  // This name looks like a file, so it may be asked for although the listing lacks it. No route
  // answers it here, and the error reads the same as for an unknown name.
  auto gone = run({"run", "list", "--workflow", "gone.yml"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_THAT(gone.err, HasSubstr("workflow \"gone.yml\" not found in o/w"));
}

// Without the workflow listing, run list still works and only warns. The workflow's name then
// comes from the path of the run: ci.yml@refs/heads/main is shown as ci, where the listing would
// have given CI.
TEST_F(Actions, RunListNamesWithoutWorkflowListing) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, oneRun));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, "{}"));
  auto o = run({"run", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("! workflow listing is unsupported"));
  EXPECT_THAT(o.out, HasSubstr("\t34\tci\tFix\t"));
}

// A revision such as HEAD is looked up in the clone named by --cwd, and the server is sent the
// full SHA.
TEST_F(Actions, RunListCommitOfTheClone) {
  vn::testing::GitRepo repo(h.dir.Join("clone"));
  const std::string head = repo.Commit("a.txt", "a\n", "first");
  // An empty list is enough, since the test looks only at the query. It also shows that finding no
  // runs is not a failure.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, R"({"workflow_runs":[]})"));
  auto o = run({"run", "list", "--commit", "HEAD", "--cwd", repo.dir()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back().Param("head_sha"), head);
}

}  // namespace
}  // namespace vn::app
