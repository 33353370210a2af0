/*
 * Drives the run listing end to end against a fake forge, then calls the run reference parser
 * directly. Each test registers canned replies on `forge`, runs a command line in-process and
 * checks the exit code, both output streams and the recorded requests. Routes must be registered
 * before the command that needs them. Requests pile up within a test, so checks read the newest
 * one with `back()` or clear the record first. Exit code 2 marks rejected arguments, 1 a failure
 * found while running.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/command_testing.h"
#include "internal/app/run/fixture_test.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;
using test::Actions;
using test::oneRun;

TEST_F(Actions, RunList) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, oneRun));
  auto o = run({"run", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "completed\tsuccess\t34\tCI\tFix\tmain\tpush\t1m 30s\t2024-05-01T09:59:00Z\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back();
  EXPECT_EQ(sent.Param("limit"), "30");
  EXPECT_EQ(sent.Param("page"), "1");

  // One comma-separated value becomes one `status` parameter per item, lowercased and in the order
  // given: `SUCCESS,failure` is sent as `success` and then `failure`.
  ASSERT_EQ(run({"run", "list", "--status", "SUCCESS,failure"}).code, 0);
  sent = forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back();
  auto [lo, hi] = sent.params.equal_range("status");
  std::vector<std::string> statuses;
  for (auto it = lo; it != hi; ++it) statuses.push_back(it->second);
  EXPECT_EQ(statuses, (std::vector<std::string>{"success", "failure"}));

  auto fields = run({"run", "list", "--json", "jobs"});
  EXPECT_EQ(fields.code, 2);

  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"run", "list", "--status", "done"}, "--status must be"},
           {{"run", "list", "--commit", "nothex"},
            "--commit requires a full commit SHA, or a revision of the local clone; \"nothex\" is neither"},
           {{"run", "list", "--since", "tomorrowish"}, "invalid --since"},
       }) {
    // Clearing first makes the request count below cover this case alone; zero proves that the
    // value was refused before anything was sent to the forge.
    forge.ClearRequests();
    auto bad = run(args);
    EXPECT_EQ(bad.code, 2) << err;
    EXPECT_THAT(bad.err, HasSubstr(err));
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST_F(Actions, RunListWorkflowFilter) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/ci.yml/runs", Reply::Json(200, oneRun));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows/other.yml/runs", Reply::Json(200, oneRun));
  // The display name CI has to lead to the `ci.yml` path, since the runs of that workflow are
  // routed by file name only.
  EXPECT_EQ(run({"run", "list", "--workflow", "CI"}).code, 0);
  // A file the listing lacks is still asked for; a name that matches nothing fails.
  auto file = run({"run", "list", "--workflow", "other.yml"});
  EXPECT_EQ(file.code, 0) << file.err;
  auto name = run({"run", "list", "--workflow", "Deploy"});
  EXPECT_EQ(name.code, 1);
  EXPECT_THAT(name.err, HasSubstr("workflow \"Deploy\" not found in o/w"));
  // This test sets no runs route for `gone.yml`, unlike `other.yml` above, so a file that is asked
  // for in vain ends in the same message as an unknown name.
  auto gone = run({"run", "list", "--workflow", "gone.yml"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_THAT(gone.err, HasSubstr("workflow \"gone.yml\" not found in o/w"));
}

TEST_F(Actions, RunListNamesWithoutWorkflowListing) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, oneRun));
  // Without the listing the command still succeeds: it warns on standard error and the workflow
  // column falls back to `ci`, where RunList shows `CI`.
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, "{}"));
  auto o = run({"run", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("! workflow listing is unsupported"));
  EXPECT_THAT(o.out, HasSubstr("\t34\tci\tFix\t"));
}

TEST_F(Actions, RunListCommitOfTheClone) {
  vn::testing::GitRepo repo(h.dir.Join("clone"));
  const std::string head = repo.Commit("a.txt", "a\n", "first");
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, R"({"workflow_runs":[]})"));
  // `--cwd` points the command at the clone, so `HEAD` resolves there and the forge receives the
  // full commit ID in `head_sha`.
  auto o = run({"run", "list", "--commit", "HEAD", "--cwd", repo.dir()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back().Param("head_sha"), head);
}

TEST_F(Actions, RunListEmptyOnATerminal) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", Reply::Json(200, R"({"workflow_runs":[]})"));
  // The notice for an empty list goes to standard error and leaves standard output empty; its
  // wording depends on whether a filter was given.
  h.outTTY = true;
  auto plain = run({"run", "list"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  EXPECT_THAT(plain.err, HasSubstr("no runs in o/w"));
  EXPECT_THAT(run({"run", "list", "--branch", "x"}).err, HasSubstr("no runs match your filters in o/w"));
  // No names are asked for an empty page.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/workflows"), 0u);
}

TEST_F(Actions, RunListTimeScanBound) {
  // Full pages that never end, every run newer than --until.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", [](const vn::testing::RecordedRequest& r) {
    std::string body = R"({"workflow_runs":[)";
    // The page is filled to whatever `limit` the request carries, so the client never sees a short
    // page that would end the scan. IDs run from 1 to `limit`, with a comma before each object but
    // the first.
    for (int i = 0; i < std::stoi(r.Param("limit")); ++i)
      body += fmt::format(R"({}{{"id":{},"created_at":"2024-05-01T09:59:00Z"}})", i ? "," : "", i + 1);
    return Reply::Json(200, body + "]}").Header("Link", "<http://x/?page=2>; rel=\"next\"");
  });
  auto o = run({"run", "list", "--until", "2020-01-01"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("time filters scanned 5000 runs without exhausting the history; narrow the search "
                               "with --branch, --workflow or --status"));
  // 50 requests for 5000 scanned runs means pages of 100, not the 30 that a plain listing asks
  // for.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/runs"), 50u);
}

TEST_F(Actions, RunReferences) {
  h.env["VORNA_CLI_REPO"] = "o/w";
  directRun direct(h.deps(), {"run", "list"});
  auto env = direct.env();
  runCommandOptions o;
  // A distinct error lets the last check tell that `runArg` handed back the caller's own error and
  // not one it made itself.
  o.missingRun = errors::New("missing run ID");
  for (const auto& [arg, id] : std::vector<std::pair<std::string, std::int64_t>>{
           {"34", 34}, {" #34 ", 34}, {forge.URL() + "/o/w/actions/runs/35/jobs/7", 35}}) {
    o.args = {arg};
    target t;
    auto [got, err] = runArg(env, o, false, t);
    EXPECT_FALSE(err) << arg << ": " << err.Message();
    EXPECT_EQ(got, id) << arg;
    EXPECT_EQ(t.Repo, "o/w") << arg;
  }
  // A reference qualified with a repository, a zero ID and a URL carrying user info all count as
  // usage errors.
  for (const std::string bad : {"o/w#34", "0", "https://u@h/o/w/actions/runs/3"}) {
    o.args = {bad};
    target t;
    auto [got, err] = runArg(env, o, false, t);
    EXPECT_EQ(clierr::ExitCode(err), 2) << bad << ": " << err.Message();
  }
  // Without a terminal there is nothing to pick from.
  o.args.clear();
  forge.ClearRequests();
  target t;
  EXPECT_EQ(runArg(env, o, true, t).Err, o.missingRun);
  EXPECT_TRUE(forge.Requests().empty());
}

}  // namespace
}  // namespace vn::app
