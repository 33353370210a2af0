/*
 * Runs vn run view against a fake forge and checks its output, exit codes and requests, then tests
 * the rendering helpers directly on hand-built runs. The RunView fixture routes one successful
 * run, 34, with one job, 812; a test that needs another answer routes the same path again before
 * it runs the command. The RunRender tests send no requests and take their clock from tty(), so
 * ages and durations come out the same each time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/run/fixture_test.h"
#include "internal/app/run/render.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::Actions;
using vn::testing::Reply;

// The jobs path is built from this one, so this constant has to be initialized first; within one
// file that follows the order of definition.
const std::string viewRunPath = "/api/v1/repos/o/w/actions/runs/34";
const std::string viewJobsPath = viewRunPath + "/jobs";

// No actor is given, which is how PipedRecord gets its blank actor line. Start and end lie 90
// seconds apart, hence the 1m 30s there.
const char* const viewRun34 = R"({"id":34,"run_number":12,"path":"ci.yml@refs/heads/main","display_title":"Fix",
  "status":"completed","conclusion":"success","head_branch":"main","head_sha":"0123456789abcdef0123456789abcdef01234567",
  "event":"push","run_attempt":1,"html_url":"https://h/o/w/actions/runs/34","started_at":"2024-05-01T10:00:00Z",
  "completed_at":"2024-05-01T10:01:30Z","created_at":"2024-05-01T10:00:00Z"})";
const char* const build812 = R"({"total_count":1,"jobs":[{"id":812,"run_id":34,"name":"build","status":"completed",
  "conclusion":"success","run_attempt":1,"started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:01:30Z",
  "steps":[{"number":1,"name":"Compile","status":"completed","conclusion":"success",
  "started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:01:00Z"}]}]})";

struct RunView : Actions {
  RunView() {
    // Supplies the workflow's display name: the run itself carries just the path
    // ci.yml@refs/heads/main, and CI comes from the entry here whose file matches.
    forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
                Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI","path":".vorna/workflows/ci.yml",
                  "state":"active"}],"total_count":1})"));
    forge.Route("GET", viewRunPath, Reply::Json(200, viewRun34));
    forge.Route("GET", viewJobsPath, Reply::Json(200, build812));
  }
};

TEST_F(RunView, PipedRecord) {
  auto o = run({"run", "view", "34"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, StartsWith("title:\tFix\n"));
  // The leading newline in each expected piece pins it to the start of a line. The last piece also
  // pins the order: the url field, a line of two dashes, then one tab-separated row per job.
  for (const char* line : {"\nrun_number:\t12\n", "\nworkflow:\tCI\n", "\nworkflow_path:\tci.yml\n",
                           "\nelapsed:\t1m 30s\n", "\nactor:\t\n", "\ncompleted_at:\t2024-05-01T10:01:30Z\n",
                           "\nurl:\thttps://h/o/w/actions/runs/34\n--\ncompleted\tsuccess\t812\tbuild\t1m 30s\n"}) {
    EXPECT_THAT(o.out, HasSubstr(line));
  }

  auto noJobs = run({"run", "view", "34", "--no-jobs", "--json", "id,jobs"});
  // null and not [], so a script can tell jobs left out from a run without jobs.
  EXPECT_EQ(noJobs.out, "{\"id\":34,\"jobs\":null}\n");
  auto one = run({"run", "view", "34", "--job", "build", "--json", "jobs", "--jq", ".jobs[].id"});
  EXPECT_EQ(one.out, "812\n");
  auto missing = run({"run", "view", "34", "--job", "lint"});
  // A job that isn't in the run is known after the listing was fetched, so it exits with 1, where
  // a usage error exits with 2.
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("job \"lint\" not found in run 34"));
}

TEST_F(RunView, FlagRulesSendNothing) {
  // Built on the fake forge's own address so that the host is one the command knows. The two rows
  // that use it reach the conflict through the URL, without any --job.
  const std::string jobURL = forge.URL() + "/o/w/actions/runs/34/jobs/812";
  // clang-format off
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"34", "--log", "--json", "id"}, "--log and --log-failed cannot be combined with --web, --json, --jq or --csv"},
           {{"34", "--log-failed", "--web"}, "--log and --log-failed cannot be combined with --web, --json, --jq or --csv"},
           {{"34", "--log", "--log-failed"}, "--log cannot be combined with --log-failed"},
           {{"34", "--log-failed", "--job", "b"}, "--log-failed cannot be combined with --job"},
           {{"34", "--web", "--job", "5"}, "--web cannot be combined with --job"},
           {{"34", "--no-jobs", "--log"}, "--no-jobs cannot be combined with --job, --log or --log-failed"},
           {{"34", "--job", " "}, "--job requires a job name or ID"},
           {{jobURL, "--web"}, "--web cannot be combined with the URL of job 812"},
           {{jobURL, "--no-jobs"}, "--no-jobs cannot be combined with the URL of job 812"},
       }) {
    // clang-format on
    forge.ClearRequests();
    std::vector<std::string> line = {"run", "view"};
    // Each row holds what follows "run view", so the run or the job URL is part of the row.
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    EXPECT_EQ(o.code, 2) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    // Requests are cleared before each row, so the count covers this command alone and shows that
    // the rule fired before anything was sent.
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
}

TEST_F(RunView, LogsOfTheJobs) {
  // The log line starts with a timestamp that the expected output lacks, since this command prints
  // logs without them.
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/812/logs", Reply::Text(200, "2024-05-01T10:00:00Z Building\n"));
  auto o = run({"run", "view", "34", "--log"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Building\n");
  // The logs need the job listing but not the run, so the run's own endpoint must stay untouched.
  EXPECT_EQ(forge.Count("GET", viewRunPath), 0u);
  auto failed = run({"run", "view", "34", "--log-failed"});
  // Job 812 succeeded, which leaves --log-failed nothing to select; that is an error and not an
  // empty success.
  EXPECT_EQ(failed.code, 1);
  EXPECT_THAT(failed.err, HasSubstr("run 34 has no failed or canceled jobs"));
}

TEST_F(RunView, WithoutJobListing) {
  // Takes the place of the fixture's job route while the run's route stays, so half of the details
  // arrive. The command must warn, print that half and exit with 0.
  forge.Route("GET", viewJobsPath, Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"run", "view", "34"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("! job listing is unsupported"));
  EXPECT_THAT(o.out, HasSubstr("title:\tFix\n"));
}

// Terminal rendering -----------------------------------------------------

services::Job queued(std::int64_t id, std::vector<std::string> labels) {
  // StartedAt stays empty, as for a job no runner has taken.
  services::Job j;
  j.ID = id;
  j.Name = "job" + std::to_string(id);
  j.Status = "queued";
  j.Labels = std::move(labels);
  return j;
}

// Five minutes after the runs below start. Width 0 means no limit, so tests that don't pass a
// width see uncut lines.
terminal::Display tty(int width = 0) {
  return {.TTY = true, .Width = width, .Now = data::ParseTime("2024-05-01T10:05:00Z")};
}

TEST(RunRender, WaitingLines) {
  services::Run r;
  r.ID = 34;
  r.Status = "queued";
  r.Jobs = std::vector<services::Job>{queued(1, {"A", "B"}), queued(2, {"B", "C"})};
  // B is wanted by both jobs but named once, and the labels keep the order of first appearance.
  EXPECT_EQ(waitingForRunner(r), R"(Waiting for a runner for "A", "B", "C")");
  services::Job started = queued(3, {"D"});
  started.Status = "in_progress";
  started.StartedAt = "2024-05-01T10:00:00Z";
  // The job in progress has its runner, so its label D must not show up. The queued one has no
  // labels, which leaves the sentence without its "for" part.
  r.Jobs = std::vector<services::Job>{queued(1, {}), started};
  EXPECT_EQ(waitingForRunner(r), "Waiting for a runner");
  // A run that waits for approval says so even though its job is queued with a label: the run's
  // status outranks the labels.
  r.Status = "waiting";
  r.Jobs = std::vector<services::Job>{queued(1, {"A"})};
  EXPECT_EQ(waitingForRunner(r), "Waiting for approval; approve the run in the web interface");
  // The queued job is still in the list, but a completed run waits for nothing.
  r.Status = "completed";
  EXPECT_EQ(waitingForRunner(r), "");
}

TEST(RunRender, TerminalView) {
  services::Run r;
  r.ID = 345;
  r.RunNumber = 12;
  r.Title = "Fix";
  r.Workflow = "CI";
  r.Status = "in_progress";
  r.Branch = "main";
  r.Commit = "abc12";
  r.Event = "push";
  // With the clock at 10:05 this yields both "about 5 minutes ago" and "running for 5m 0s";
  // CompletedAt is empty, so the time runs up to now.
  r.StartedAt = "2024-05-01T10:00:00Z";
  r.CreatedAt = "2024-05-01T10:00:00Z";
  r.URL = "https://h/o/w/actions/runs/345";
  services::Job j;
  j.ID = 812;
  j.Name = "build";
  j.Status = "in_progress";
  j.StartedAt = "2024-05-01T10:00:00Z";
  // A failed step inside a job that still runs: the view must list it under the job before the job
  // has a conclusion.
  services::Step failing;
  failing.Name = "Test";
  failing.Status = "completed";
  failing.Conclusion = "failure";
  j.Steps = {failing};
  r.Jobs = std::vector<services::Job>{j};
  // The first argument is appended to each vn command as it stands, so it brings its own leading
  // space.
  const auto hints = runHints(" -R o/w", r);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0], "Watch it: vn run watch 345 -R o/w");
  EXPECT_EQ(hints[1], "Logs of a job: vn run logs 345 -R o/w --job <id>");
  EXPECT_EQ(renderRun(tty(), r, hints),
            "* Fix CI #12 \u00b7 run 345\n"
            "in_progress \u2022 main \u2022 triggered via push about 5 minutes ago \u2022 running for 5m 0s\n"
            "\n"
            "JOBS\n"
            "*  build     in_progress  5m 0s  (ID 812)\n"
            "     X Test\n"
            "\n"
            "Watch it: vn run watch 345 -R o/w\n"
            "Logs of a job: vn run logs 345 -R o/w --job <id>\n"
            "View this run on Vorna: https://h/o/w/actions/runs/345\n");

  r.Status = "completed";
  r.Conclusion = "success";
  r.CompletedAt = "2024-05-01T10:01:30Z";
  // Zero stands for no run number, and the heading then drops the "#12" part altogether.
  r.RunNumber = 0;
  r.Jobs.reset();
  EXPECT_TRUE(runHints("", r).empty());
  const std::string done = renderRun(tty(), r, {});
  EXPECT_THAT(done, StartsWith("\u2713 Fix CI \u00b7 run 345\n"));
  EXPECT_THAT(done, HasSubstr("took 1m 30s"));
  EXPECT_THAT(done, Not(HasSubstr("JOBS")));
}

TEST(RunRender, FittingTheWidth) {
  auto [title, workflow] = fitHeading(10, "A rather long title", "Workflow");
  // The two texts share the 10 columns: 8 for the cut title and 2 for the cut workflow, the
  // ellipsis counting as one column each.
  EXPECT_EQ(title, "A rathe\u2026");
  EXPECT_EQ(workflow, "W\u2026");
  auto kept = fitHeading(40, "short", "CI");
  EXPECT_EQ(kept.first, "short");
  EXPECT_EQ(kept.second, "CI");

  const std::vector<terminal::Cell> facts{{.Text = "success"}, {.Text = "main"}, {.Text = "a fact far too wide"}};
  // "success • main" takes 7 + 3 + 4 = 14 columns and just fits. The third fact moves to a line of
  // its own and, still too wide there, is cut to 13 characters and an ellipsis.
  EXPECT_EQ(joinFacts(facts, tty(14)), "success \u2022 main\na fact far to\u2026\n");
  EXPECT_EQ(joinFacts(facts, tty()), "success \u2022 main \u2022 a fact far too wide\n");
}

}  // namespace
}  // namespace vn::app
