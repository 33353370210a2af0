/*
 * Turns a run into text: a styled screen for a terminal, or a plain record when the display is not
 * one. renderRun chooses the form and, for a terminal, stacks heading, facts, jobs table, what the
 * run waits for, hints and URL. The current time is taken once per rendering and handed down, so
 * that all elapsed times agree. Title, workflow, facts and URL go through SafeLine before they are
 * measured or styled, because styling must not count towards the width.
 */
#include "internal/app/run/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/app/run/helpers.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/time_text.h"
#include "internal/terminal/view.h"
#include "internal/terminal/width.h"

namespace vn::app {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// A display with a set time fixes "now" for the whole rendering; a zero time means the system
// clock. The cast brings the display's time to the clock's own precision.
std::chrono::system_clock::time_point nowOf(const terminal::Display& display) {
  if (display.Now.IsZero()) return std::chrono::system_clock::now();
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(display.Now.At());
}

terminal::Cell muted(std::string text) { return terminal::Cell{.Text = std::move(text), .Muted = true}; }

// A negative width counts as 0, so callers may pass the result of a subtraction.
std::string cut(const std::string& s, int width) { return terminal::Truncate(s, std::max(width, 0), ellipsis); }

// The trigger fact: who and how, and when.
std::string trigger(const services::Run& run, std::chrono::system_clock::time_point now) {
  // Builds, for example, "bot triggered it via push", or just "triggered" when neither actor nor
  // event is known. A missing or zero creation time adds nothing.
  std::string out = run.Actor.empty() ? "triggered" : run.Actor + " triggered it";
  if (!run.Event.empty()) out += " via " + run.Event;
  const data::Time created = run.CreatedAt ? data::ParseTime(*run.CreatedAt) : data::Time{};
  if (!created.IsZero()) {
    out += " " + terminal::RelativeTime(data::Time::From(std::chrono::time_point_cast<std::chrono::nanoseconds>(now)),
                                        created);
  }
  return out;
}

}  // namespace

// Widths are terminal columns, not bytes. With 30 columns, a title of 25 and a workflow of 15 are
// 10 over: the title shrinks to 15 and the workflow stays whole. With 12 columns they are 28 over:
// the title gives 17 and stops at 8, and the workflow gives the other 11 and keeps 4.
std::pair<std::string, std::string> fitHeading(int available, std::string title, std::string workflow) {
  const int titleWidth = terminal::StringWidth(title);
  int over = titleWidth + terminal::StringWidth(workflow) - available;
  if (over > 0 && titleWidth > 8) {
    const int by = std::min(titleWidth - 8, over);
    title = cut(title, titleWidth - by);
    over -= by;
  }
  // At least one column of the workflow is kept, so in a very narrow terminal the two can still
  // exceed the available width.
  if (over > 0 && !workflow.empty()) {
    workflow = cut(workflow, std::max(terminal::StringWidth(workflow) - over, 1));
  }
  return {std::move(title), std::move(workflow)};
}

// A width of 0 means no limit: nothing is cut or wrapped. The output ends with a newline in either
// case.
std::string joinFacts(const std::vector<terminal::Cell>& cells, const terminal::Display& display) {
  std::string out;
  int line = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string text = terminal::SafeLine(cells[i].Text);
    // A fact wider than the whole line is cut, since wrapping alone could not make it fit.
    if (display.Width > 0) text = cut(text, display.Width);
    const int width = terminal::StringWidth(text);
    if (i > 0) {
      // The 3 is the width of the bullet with its spaces. In 20 columns, facts of 8 and 7 share a
      // line (3 + 8 + 7 = 18), but one of 6 more would need 27 and starts the next line, without a
      // bullet.
      if (display.Width > 0 && 3 + line + width > display.Width) {
        out += "\n";
        line = 0;
      } else {
        out += " \u2022 ";
        line += 3;
      }
    }
    // Styled only now, after measuring, so that escape codes do not count as columns.
    out += cells[i].style(text, false, display);
    line += width;
  }
  return out + "\n";
}

// A job gives five cells and a step four; steps have no ID. Steps follow directly after their job,
// and that order is all that ties them together.
std::vector<std::vector<terminal::Cell>> jobLines(const std::vector<services::Job>& jobs,
                                                  std::chrono::system_clock::time_point now) {
  std::vector<std::vector<terminal::Cell>> rows;
  for (const auto& j : jobs) {
    terminal::Cell icon = terminal::StatusIcon(j.Status, j.Conclusion);
    icon.Link = j.URL;
    rows.push_back({icon, terminal::Cell{.Text = j.Name, .Bold = true}, runStateCell(j.Status, j.Conclusion),
                    terminal::Cell{.Text = runElapsedText(j.StartedAt, j.CompletedAt, now)},
                    muted(fmt::format("(ID {})", j.ID))});
    for (const auto& s : j.Steps) {
      // The step's icon is part of its name cell and the first cell stays empty, which indents
      // steps beneath the job's name.
      terminal::Cell name{.Text = "  " + terminal::StatusIcon(s.Status, s.Conclusion).Text + " " + s.Name};
      // Only a failed step stands out; any other outcome, cancellation included, is muted like a
      // success.
      if (s.Conclusion == "failure") {
        name.Color = "red";
      } else {
        name.Muted = true;
      }
      rows.push_back(
          {terminal::Cell{}, name, terminal::Cell{}, muted(runElapsedText(s.StartedAt, s.CompletedAt, now))});
    }
  }
  return rows;
}

std::vector<services::Job> queuedJobs(const std::vector<services::Job>& jobs) {
  std::vector<services::Job> out;
  // A job that still says queued but already has a start time is not waiting for a runner.
  for (const auto& j : jobs)
    if (j.Status == "queued" && !j.StartedAt) out.push_back(j);
  return out;
}

std::string runnerLabels(const services::Run& run) {
  if (!run.Jobs) return "";
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& j : queuedJobs(*run.Jobs)) {
    for (const auto& label : j.Labels) {
      // Labels are compared in the cleaned and quoted form that is shown. The set finds repeats
      // while the vector keeps the order of first appearance: jobs labeled (linux, arm) and
      // (linux) give linux, arm.
      std::string quoted = text::Quote(terminal::SafeLine(label));
      if (seen.insert(quoted).second) kept.push_back(std::move(quoted));
    }
  }
  if (kept.empty()) return "";
  return " for " + text::Join(kept, ", ");
}

std::string waitingForRunner(const services::Run& run) {
  // Without a list of jobs, or with an empty one, nothing can be said about the wait.
  if (run.Completed() || !run.Jobs || run.Jobs->empty()) return "";
  const auto& jobs = *run.Jobs;
  const bool started = std::any_of(jobs.begin(), jobs.end(), [](const services::Job& j) { return j.Started(); });
  // Approval is checked before runners, because a run held for approval may have queued jobs too.
  // Once a job has started, a waiting run is judged by its queued jobs instead.
  if (run.Status == "waiting" && !started) return "Waiting for approval; approve the run in the web interface";
  if (!queuedJobs(jobs).empty()) return "Waiting for a runner" + runnerLabels(run);
  return "";
}

std::vector<std::string> runHints(const std::string& repoFlag, const services::Run& run) {
  std::vector<std::string> hints;
  // repoFlag brings its own leading space: run 34 with " -R o/w" gives "vn run watch 34 -R o/w".
  if (!run.Completed()) hints.push_back(fmt::format("Watch it: vn run watch {}{}", run.ID, repoFlag));
  // Logs are suggested only once a job has started, for a finished run as well.
  if (run.Jobs && std::any_of(run.Jobs->begin(), run.Jobs->end(), [](const services::Job& j) { return j.Started(); })) {
    hints.push_back(fmt::format("Logs of a job: vn run logs {}{} --job <id>", run.ID, repoFlag));
  }
  return hints;
}

std::string runRecord(const terminal::Display& display, const services::Run& run,
                      std::chrono::system_clock::time_point now) {
  // A time that is not set becomes an empty value, so its field is still handed to the view.
  auto piped = [](const std::optional<std::string>& t) { return t ? terminal::pipedTime(*t) : std::string(); };
  terminal::View v;
  v.Title = run.Title;
  v.Fields = {{.Label = "ID", .Value = std::to_string(run.ID)},
              {.Label = "Workflow", .Value = run.Workflow},
              {.Label = "Workflow_path", .Value = run.WorkflowPath},
              {.Label = "Run_number", .Value = std::to_string(run.RunNumber)},
              {.Label = "Status", .Value = run.Status},
              {.Label = "Conclusion", .Value = run.Conclusion},
              {.Label = "Branch", .Value = run.Branch},
              {.Label = "Commit", .Value = run.Commit},
              {.Label = "Event", .Value = run.Event},
              {.Label = "Actor", .Value = run.Actor},
              {.Label = "Attempt", .Value = std::to_string(run.Attempt)},
              {.Label = "Created_at", .Value = piped(run.CreatedAt)},
              {.Label = "Started_at", .Value = piped(run.StartedAt)},
              {.Label = "Completed_at", .Value = piped(run.CompletedAt)},
              {.Label = "Elapsed", .Value = runElapsedText(run.StartedAt, run.CompletedAt, now)}};
  v.URL = run.URL;
  v.Plain = true;
  // An unset job list leaves the table out, whereas an empty one still gives a table without rows.
  if (run.Jobs) {
    std::vector<std::vector<terminal::Cell>> rows;
    for (const auto& j : *run.Jobs) {
      terminal::Cell icon = terminal::StatusIcon(j.Status, j.Conclusion);
      icon.Link = j.URL;
      rows.push_back({icon,
                      {.Text = j.Status},
                      {.Text = j.Conclusion},
                      {.Text = std::to_string(j.ID)},
                      {.Text = j.Name},
                      {.Text = runElapsedText(j.StartedAt, j.CompletedAt, now)}});
    }
    // The columns match the six cells of each row by position, so both must change together.
    // Status is there twice: the icon for a terminal and the word for a pipe.
    v.Body = terminal::Table({{.Header = "Status", .TTYOnly = true},
                              {.Header = "Status", .PipedOnly = true},
                              {.Header = "Conclusion", .PipedOnly = true},
                              {.Header = "ID"},
                              {.Header = "Name", .Flex = true},
                              {.Header = "Elapsed"}},
                             rows, display);
  }
  return v.Render(display);
}

std::string renderRun(const terminal::Display& display, const services::Run& run,
                      const std::vector<std::string>& hints) {
  const auto now = nowOf(display);
  // The piped record has no place for hints, so they are dropped here.
  if (!display.TTY) return runRecord(display, run, now);

  std::string label = fmt::format(" \u00b7 run {}", run.ID);
  // Gives " #12 · run 34", or " · run 34" when the run has no number of its own.
  if (run.RunNumber >= 1) label = fmt::format(" #{}{}", run.RunNumber, label);
  const terminal::Cell symbol = terminal::StatusIcon(run.Status, run.Conclusion);
  std::string title = terminal::SafeLine(run.Title);
  std::string workflow = terminal::SafeLine(run.Workflow);
  // The title and workflow share what the symbol, the label and two spaces leave over. Those
  // spaces are the one after the symbol and the one between title and workflow.
  if (display.Width > 0) {
    // clang-format off
    std::tie(title, workflow) =
        fitHeading(display.Width - terminal::StringWidth(symbol.Text + "  " + label), std::move(title), std::move(workflow));
    // clang-format on
  }
  // Carries only a style, which is applied to text that has already been fitted.
  const terminal::Cell bold{.Bold = true};
  std::string out = symbol.Render(display) + " " + bold.style(title, false, display) + " " +
                    muted("").style(workflow + label, false, display) + "\n";

  std::vector<terminal::Cell> facts{runStateCell(run.Status, run.Conclusion)};
  if (!run.Branch.empty()) facts.push_back({.Text = run.Branch});
  // Shows the first seven characters of the commit; a shorter value is left out entirely.
  if (run.Commit.size() >= 7) facts.push_back({.Text = run.Commit.substr(0, 7)});
  facts.push_back(muted(trigger(run, now)));
  // Without an elapsed time there is no such fact. An unfinished run says "running for", a
  // completed one "took".
  if (auto took = runElapsed(run.StartedAt, run.CompletedAt, now)) {
    facts.push_back(muted((run.Completed() ? "took " : "running for ") + text::Duration(took->count())));
  }
  if (run.Attempt > 1) facts.push_back(muted(fmt::format("attempt {}", run.Attempt)));
  out += joinFacts(facts, display);

  if (run.Jobs && !run.Jobs->empty()) {
    out += "\n" + bold.style("JOBS", false, display) + "\n";
    out += terminal::Table({{}, {.Flex = true}}, jobLines(*run.Jobs, now), display);
  }
  if (std::string waiting = waitingForRunner(run); !waiting.empty()) {
    out += "\n" + muted("").style(terminal::SafeLine(waiting), false, display) + "\n";
  }
  // One blank line sets off the hints and the URL together, and is skipped when there are neither.
  if (!hints.empty() || !run.URL.empty()) out += "\n";
  for (const auto& h : hints) out += muted(h).Render(display) + "\n";
  if (!run.URL.empty()) out += muted("View this run on Vorna: " + terminal::SafeLine(run.URL)).Render(display) + "\n";
  return out;
}

}  // namespace vn::app
