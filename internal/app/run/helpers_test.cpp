/*
 * Checks the shared helpers directly, with records built in memory and no forge. Current time is a
 * fixed value in each test that needs one, so elapsed times and ages come out the same on each
 * run. Expected texts are compared whole where wording or layout matters, so a change to a
 * message, a column or a separator has to be made here too. The run picker is driven through a
 * chooser that records what it was offered and answers by itself.
 */
#include "internal/app/run/helpers.h"

#include <gtest/gtest.h>

#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"
#include "internal/terminal/time_text.h"

namespace vn::app {
namespace {

// The cast is needed because parsed times count nanoseconds, while the system clock's own unit may
// be coarser.
std::chrono::system_clock::time_point timeAt(const std::string& text) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(data::ParseTime(text).At());
}

TEST(ActionHelpers, ElapsedTexts) {
  // Rows without a usable end are measured up to this instant: 10:00:00 to 10:05:00 gives "5m 0s".
  const auto now = timeAt("2024-05-01T10:05:00Z");
  using opt = std::optional<std::string>;
  struct Case {
    opt started, completed;
    std::string text;
  };
  // The rows cover no start, an unreadable start, a finished span, a missing end, an unreadable
  // end, an end before the start, and a span over an hour. In the last, 1 hour, 5 minutes and 59
  // seconds reads "1h 5m": the seconds are dropped, not rounded up.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, opt("2024-05-01T10:01:30Z"), ""},
           {opt("not a time"), std::nullopt, ""},
           {opt("2024-05-01T10:00:00Z"), opt("2024-05-01T10:01:30Z"), "1m 30s"},
           {opt("2024-05-01T10:00:00Z"), std::nullopt, "5m 0s"},
           {opt("2024-05-01T10:00:00Z"), opt("garbage"), "5m 0s"},
           {opt("2024-05-01T10:02:00Z"), opt("2024-05-01T10:01:00Z"), "0s"},
           {opt("2024-05-01T07:00:00Z"), opt("2024-05-01T08:05:59Z"), "1h 5m"},
       }) {
    // The start time is printed on failure to tell the rows apart, with "-" for a missing one.
    EXPECT_EQ(runElapsedText(c.started, c.completed, now), c.text) << c.started.value_or("-");
  }
}

TEST(ActionHelpers, StateCells) {
  auto success = runStateCell("completed", "success");
  EXPECT_EQ(success.Text, "success");
  EXPECT_EQ(success.Color, "green");
  // With no conclusion yet, the status itself has to become the text.
  auto queued = runStateCell("queued", "");
  EXPECT_EQ(queued.Text, "queued");
  EXPECT_EQ(queued.Color, "yellow");
  auto cancelled = runStateCell("completed", "cancelled");
  EXPECT_TRUE(cancelled.Muted);
}

TEST(ActionHelpers, UnsupportedEndpointsBecomeWarnings) {
  Error a = Error::Make<services::CapabilityError>("workflow listing", "x");
  Error b = Error::Make<services::CapabilityError>("job listing", "y");
  Error missing = services::notFound("run", "3", "o/w");
  // Two capability errors joined must give two warnings in the order of the join, and no error.
  auto both = splitUnsupported(errors::Join({a, b}));
  EXPECT_FALSE(both.err);
  EXPECT_EQ(both.warnings,
            (std::vector<std::string>{"workflow listing is unsupported: x", "job listing is unsupported: y"}));
  // One ordinary error in the join turns the result around: the same joined error comes back, and
  // the capability error in it yields no warning.
  Error mixed = errors::Join({a, missing});
  auto kept = splitUnsupported(mixed);
  EXPECT_EQ(kept.err, mixed);
  EXPECT_TRUE(kept.warnings.empty());
  // A single capability error that is not joined takes the other path through the function, where
  // the list holds just that error.
  EXPECT_EQ(splitUnsupported(a).warnings.size(), 1u);
  EXPECT_FALSE(splitUnsupported({}).err);
}

// Covers each reason for refusal: no extension, an extension in capitals, a space, and a slash in
// an otherwise valid name.
TEST(ActionHelpers, WorkflowFileNames) {
  for (auto [text, file] : std::vector<std::pair<std::string, bool>>{{"ci.yml", true},
                                                                     {"ci.yaml", true},
                                                                     {"CI", false},
                                                                     {"ci.YML", false},
                                                                     {"my ci.yml", false},
                                                                     {".vorna/workflows/ci.yml", false}}) {
    EXPECT_EQ(isWorkflowFile(text), file) << text;
  }
}

TEST(ActionHelpers, JobsByTextAndURL) {
  std::vector<services::Job> jobs(3);
  jobs[0].ID = 12;
  jobs[0].Name = "build";
  jobs[1].ID = 13;
  // This job's name equals the ID of the job before it, which makes the text "12" ambiguous on
  // purpose.
  jobs[1].Name = "12";
  jobs[2].ID = 7;
  jobs[2].Name = "Test";
  EXPECT_EQ(findJob(jobs, "12", 34)->ID, 12);
  // Lower-case "test" finds the job "Test", so names match without regard to case.
  EXPECT_EQ(findJob(jobs, "test", 34)->ID, 7);
  // Once no job has the ID 12, the same text falls back to the name and finds job 13.
  jobs[0].ID = 99;
  EXPECT_EQ(findJob(jobs, "12", 34)->ID, 13);
  EXPECT_EQ(findJob(jobs, "deploy", 34).error().Message(), "job \"deploy\" not found in run 34");

  const std::vector<std::string> url{"https://h/o/w/actions/runs/34/jobs/7"};
  EXPECT_EQ(jobOfRunURL(url, "", "")->text, "7");
  EXPECT_EQ(jobOfRunURL(url, "7", "")->urlJob, 7);
  // A name cannot be checked against the URL's number at this point, so it is passed on unchanged.
  EXPECT_EQ(jobOfRunURL(url, "build", "")->text, "build");
  auto other = jobOfRunURL(url, "8", "");
  EXPECT_EQ(other.error().Message(), "--job 8 cannot be combined with the URL of job 7");
  // A conflict between options is a usage error, which exits with code 2.
  EXPECT_EQ(clierr::ExitCode(other.error()), 2);
  EXPECT_EQ(jobOfRunURL(url, "", "--failed").error().Message(), "--failed cannot be combined with the URL of job 7");
  // The URL names a run but no job, so "--failed" is no conflict, although it is with the job URL
  // above.
  EXPECT_EQ(jobOfRunURL({"https://h/o/w/actions/runs/34/artifacts"}, "x", "--failed")->urlJob, 0);
  EXPECT_EQ(jobOfRunURL({"not a ref"}, "x", "")->text, "x");
  EXPECT_EQ(jobOfRunURL({}, "", "")->text, "");

  // With urlJob 0 there is no URL to disagree with, so job 7 passes whatever its name.
  EXPECT_FALSE(sameJob("build", 0, jobs[2]));
  EXPECT_FALSE(sameJob("test", 7, jobs[2]));
  // At this point jobs[0] has the ID 99, which differs from the URL's 7.
  EXPECT_EQ(sameJob("build", 7, jobs[0]).Message(), "--job build cannot be combined with the URL of job 7");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST(ActionHelpers, WorkflowView) {
  services::Workflow w{"ci.yml", "CI", ".vorna/workflows/ci.yml", "disabled_manually", "https://h/o/w/ci.yml"};
  services::Run r;
  r.ID = 34;
  r.Status = "completed";
  r.Conclusion = "success";
  r.Workflow = "CI";
  r.Title = "Fix";
  r.Branch = "main";
  r.Event = "push";
  r.StartedAt = "2024-05-01T10:00:00Z";
  r.CompletedAt = "2024-05-01T10:01:30Z";
  r.CreatedAt = "2024-05-01T09:59:00Z";
  const auto now = timeAt("2024-05-01T12:00:00Z");
  // A default Display is not a terminal, which selects the tab-separated layout with full
  // timestamps.
  terminal::Display piped;
  EXPECT_EQ(
      renderWorkflow(w, {r}, piped, now, " -R o/w"),
      "title:\tCI\nfile:\tci.yml\npath:\t.vorna/workflows/ci.yml\nstate:\tdisabled\nurl:\thttps://h/o/w/ci.yml\n--\n"
      "completed\tsuccess\t34\tCI\tFix\tmain\tpush\t1m 30s\t2024-05-01T09:59:00Z\n");
  terminal::Display tty{.TTY = true, .Width = 100, .Now = data::ParseTime("2024-05-01T12:00:00Z")};
  // The same workflow and run on a terminal: the icon replaces the status and conclusion words,
  // the columns are aligned, and the run created at 09:59 is about two hours old at 12:00.
  EXPECT_EQ(renderWorkflow(w, {r}, tty, now, " -R o/w"),
            "CI ci.yml\n"
            "disabled \u2022 .vorna/workflows/ci.yml\n\n"
            "RECENT RUNS\n"
            "STATUS  ID  WORKFLOW  TITLE  BRANCH  EVENT  ELAPSED  AGE\n"
            "\u2713       34  CI        Fix    main    push   1m 30s   about 2 hours ago\n\n"
            "To see more runs: vn run list --workflow ci.yml -R o/w\n"
            "View this workflow on Vorna: https://h/o/w/ci.yml\n");
  // Without a URL the closing "View this workflow" line must disappear, and an empty repoFlag must
  // leave the hint without a trailing space.
  w.URL.clear();
  w.State = "active";
  EXPECT_EQ(renderWorkflow(w, {}, tty, now, ""),
            "CI ci.yml\nactive \u2022 .vorna/workflows/ci.yml\n\nRECENT RUNS\nNo runs yet\n\n"
            "To see more runs: vn run list --workflow ci.yml\n");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// Stands in for the interactive prompt: it keeps the title and choices of the latest call for the
// test to inspect, and each call overwrites them.
struct recordingChooser : terminal::Chooser {
  std::vector<terminal::Choice> offered;
  std::string title;
  Result<std::string> Choose(const Context&, const std::string& t, const std::vector<terminal::Choice>& choices,
                             const std::string&) override {
    title = t;
    offered = choices;
    // Picking the last choice shows that the answer comes from the value chosen, not from the
    // first run. back() needs a non-empty list, which pickRun ensures by failing earlier when
    // there are no choices.
    return choices.back().Value;
  }
};

TEST(ActionHelpers, RunPicker) {
  std::vector<services::Run> runs(30);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // IDs fall from 100 to 71, so an ID tells the position: the first 25 runs, 100 to 76, are in
    // progress and the last five are completed.
    runs[i].ID = static_cast<std::int64_t>(100 - i);
    runs[i].Status = i < 25 ? "in_progress" : "completed";
    runs[i].Conclusion = i < 25 ? "" : "failure";
    runs[i].Title = "Fix";
    runs[i].Workflow = "CI";
    runs[i].Branch = "main";
    runs[i].CreatedAt = "2024-05-01T11:00:00Z";
  }
  // A completed run at the front shows whether the filter skips it and still offers ten others.
  runs[0].Status = "completed";
  runs[0].Conclusion = "success";
  const auto now = timeAt("2024-05-01T12:00:00Z");
  Context ctx = Context::Background();
  recordingChooser chooser;
  auto id = pickRun(ctx, chooser, runs, true, "o/w", now);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(chooser.title, "Select a run");
  ASSERT_EQ(chooser.offered.size(), 10u);
  EXPECT_EQ(chooser.offered.front().Label, "* Fix \u00b7 CI \u00b7 main (run 99, about 1 hour ago)");
  // Run 100 is skipped, so runs 99 to 90 are offered and the last of them is chosen.
  EXPECT_EQ(*id, 90);
  ASSERT_TRUE(pickRun(ctx, chooser, runs, false, "o/w", now));
  // Without the filter, run 100 leads the list again, with the icon for success.
  EXPECT_EQ(chooser.offered.front().Label.substr(0, 7), "\u2713 Fix");

  // These are runs 75 to 71, all completed, so asking for unfinished ones leaves nothing to offer.
  std::vector<services::Run> done(runs.begin() + 25, runs.end());
  EXPECT_EQ(pickRun(ctx, chooser, done, true, "o/w", now).error().Message(),
            "no runs in progress in o/w; pass a run ID");
  EXPECT_EQ(pickRun(ctx, chooser, {}, false, "o/w", now).error().Message(), "no runs in o/w");
}

}  // namespace
}  // namespace vn::app
