/*
 * Turns workflow, run and job records into elapsed times, table cells and a workflow page, and
 * settles what the user's --commit, --job or picked run refers to. The time functions take now as
 * an argument, so all rows of a table can be measured against one instant. Rows and columns are
 * built by separate functions and match by position alone, so a change to one needs the same
 * change in the other. A job named both by URL and by --job is checked in two steps: jobOfRunURL
 * compares numbers before the jobs are known, and sameJob compares the job that findJob returned.
 */
#include "internal/app/run/helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/view.h"

namespace vn::app {

namespace {

// Folds missing text and unreadable text into one result: ParseTime gives a zero time for text it
// cannot read, and that becomes nullopt here just like an absent value.
std::optional<data::Time> readTime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  data::Time t = data::ParseTime(*text);
  if (t.IsZero()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::chrono::nanoseconds> runElapsed(const std::optional<std::string>& startedAt,
                                                   const std::optional<std::string>& completedAt,
                                                   std::chrono::system_clock::time_point now) {
  auto start = readTime(startedAt);
  if (!start) return std::nullopt;
  auto end = readTime(completedAt);
  // An end that is missing or unreadable counts as still running, so a start at 10:00:00 with the
  // end "garbage" and now at 10:05:00 gives five minutes.
  const auto until = end ? end->At() : std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  // Clamped at zero because server times can be out of order: a start at 10:02:00 and an end at
  // 10:01:00 would otherwise give minus one minute.
  return std::max(std::chrono::nanoseconds::zero(), until - start->At());
}

std::string runElapsedText(const std::optional<std::string>& startedAt, const std::optional<std::string>& completedAt,
                           std::chrono::system_clock::time_point now) {
  auto d = runElapsed(startedAt, completedAt, now);
  // No start gives empty text, while a known start with no time passed gives "0s"; the two stay
  // distinct in a table.
  if (!d) return "";
  return text::Duration(d->count());
}

terminal::Cell runStateCell(std::string_view status, std::string_view conclusion) {
  terminal::Cell c = terminal::StatusIcon(status, conclusion);
  // Only the text is replaced, so the colour or muting chosen for the icon stays. "completed" with
  // "success" shows "success"; "queued" with no conclusion shows "queued".
  c.Text = std::string(conclusion.empty() ? status : conclusion);
  return c;
}

unsupportedSplit splitUnsupported(const Error& err) {
  if (!err) return {};
  std::vector<Error> list{err};
  // A joined error is judged cause by cause; without this step the join would be tested as a
  // single error and give a single warning.
  if (dynamic_cast<const JoinError*>(err.node()) != nullptr) list = err.node()->Causes();
  unsupportedSplit out;
  for (const auto& e : list) {
    // One cause of another kind is enough to return the whole error and drop the warnings gathered
    // so far. With a capability error followed by a not-found error, the caller gets the original
    // join and an empty list.
    if (errors::As<services::CapabilityError>(e) == nullptr) return {{}, err};
    out.warnings.push_back(e.Message());
  }
  return out;
}

Result<std::string> fullCommitSHA(commandEnv& env, const std::string& text) {
  if (text.empty()) return std::string();
  std::string lower = text::ToLower(text);
  // A full SHA is accepted without looking at the clone, so it works outside one and for commits
  // the clone does not have.
  if (isFullSHA(lower)) return lower;
  // The lookup gets the text as typed, not the lower-cased copy, because Git revision names such
  // as branches can be case-sensitive.
  if (std::string local = localCommit(cloneOf(env), env.ctx(), text); !local.empty()) return local;
  return Fail(clierr::Usage("--commit requires a full commit SHA, or a revision of the local clone; {} is neither",
                            text::Quote(text)));
}

bool isWorkflowFile(std::string_view text) {
  if (text.find_first_of(" /") != std::string_view::npos) return false;
  // Only the last dot counts: "a.b.yml" has the extension ".yml", while "ci.yml.bak" has ".bak"
  // and is refused.
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto ext = text.substr(dot);
  // The comparison is case-sensitive, so "ci.YML" is not taken for a workflow file.
  return ext == ".yml" || ext == ".yaml";
}

// An ID match wins over a name match: with job 12 called "build" and job 13 called "12", the text
// "12" finds job 12. The run number only serves the error message, as in "not found in run 34".
Result<services::Job> findJob(const std::vector<services::Job>& jobs, std::string_view text, std::int64_t run) {
  services::NameOrID<services::Job> lookup;
  lookup.Kind = "job";
  lookup.Scope = fmt::format("run {}", run);
  lookup.ID = [](const services::Job& j) { return j.ID; };
  lookup.Name = [](const services::Job& j) { return j.Name; };
  return lookup.Find(jobs, text);
}

Result<jobRef> jobOfRunURL(const std::vector<std::string>& args, const std::string& jobText,
                           const std::string& conflict) {
  if (args.empty()) return jobRef{jobText, 0};
  auto r = parseRef(args.front(), refKind::runRef);
  // An argument that does not parse, or a run reference without a job, is no error here; the --job
  // text passes through with urlJob 0, and the conflict check is skipped because no job URL was
  // given.
  if (!r || r->Job == 0) return jobRef{jobText, 0};
  const std::int64_t job = r->Job;
  if (!conflict.empty()) return Fail(clierr::Usage("{} cannot be combined with the URL of job {}", conflict, job));
  // Only a numeric --job can be compared before the jobs are listed: 8 against the URL of job 7
  // fails here. A name such as "build" goes on with urlJob 7, and the caller has to pass the job
  // it finds to sameJob.
  if (auto n = services::numericKey(jobText); n && *n != job) {
    return Fail(clierr::Usage("--job {} cannot be combined with the URL of job {}", jobText, job));
  }
  // The URL's number stands in for a missing --job, so later code can look up text in both cases.
  return jobRef{jobText.empty() ? std::to_string(job) : jobText, job};
}

Error sameJob(const std::string& jobText, std::int64_t urlJob, const services::Job& job) {
  // Zero means that no job URL was given, so there is nothing to contradict.
  if (urlJob == 0 || urlJob == job.ID) return {};
  return clierr::Usage("--job {} cannot be combined with the URL of job {}", jobText, urlJob);
}

// Keeps the order of the runs it is given and searches no further than that list, so an unfinished
// run outside it is not offered.
Result<std::int64_t> pickRun(const Context& ctx, terminal::Chooser& chooser, const std::vector<services::Run>& runs,
                             bool unfinishedOnly, const std::string& repository,
                             std::chrono::system_clock::time_point now) {
  constexpr std::size_t shown = 10;
  std::vector<terminal::Choice> choices;
  const data::Time at = data::Time::From(std::chrono::time_point_cast<std::chrono::nanoseconds>(now));
  for (const auto& r : runs) {
    if (choices.size() == shown) break;
    // A skipped run does not use up one of the ten places: if run 100 is completed and runs 99 to
    // 76 are not, the choices are runs 99 to 90.
    if (unfinishedOnly && r.Completed()) continue;
    const data::Time created = r.CreatedAt ? data::ParseTime(*r.CreatedAt) : data::Time{};
    // The label is for reading only; the value carries the run ID as text, and that is what comes
    // back from the chooser.
    choices.push_back(
        {fmt::format("{} {} \u00b7 {} \u00b7 {} (run {}, {})", terminal::StatusIcon(r.Status, r.Conclusion).Text,
                     r.Title, r.Workflow, r.Branch, r.ID, terminal::RelativeTime(at, created)),
         std::to_string(r.ID)});
  }
  // Returning here means the chooser is not called with an empty list.
  if (choices.empty()) {
    return Fail(errors::New(unfinishedOnly ? fmt::format("no runs in progress in {}; pass a run ID", repository)
                                           : fmt::format("no runs in {}", repository)));
  }
  auto chosen = chooser.Choose(ctx, "Select a run", choices, "");
  if (!chosen) return Fail(chosen.error());
  auto id = text::ParseInt(*chosen, 10, 64);
  // Guards against a chooser that returns something other than one of the numeric values offered.
  if (!id) return Fail(errors::Format("invalid run choice {}", text::Quote(*chosen)));
  return *id;
}

namespace {
terminal::Cell workflowState(const services::Workflow& w) {
  // Each state that is not enabled is shortened to "disabled", so "disabled_manually" does not
  // appear in the table.
  if (!w.Enabled()) return terminal::Cell{.Text = "disabled", .Muted = true};
  return terminal::Cell{.Text = w.State, .Color = "green"};
}
}  // namespace

// Four columns, in the order of the cells of workflowRow; Path appears only in piped output, but
// its cell must be present in each row.
std::vector<terminal::Column> workflowColumns() {
  return {
      {.Header = "Name", .Flex = true}, {.Header = "File"}, {.Header = "State"}, {.Header = "Path", .PipedOnly = true}};
}

std::vector<terminal::Cell> workflowRow(const services::Workflow& w) {
  return {terminal::Cell{.Text = w.Name, .Link = w.URL}, terminal::Cell{.Text = w.ID}, workflowState(w),
          terminal::Cell{.Text = w.Path}};
}

// Status is listed twice on purpose: a terminal shows the icon column, while piped output shows
// the status and conclusion words instead. The ten entries must stay in step with the ten cells of
// runRow.
std::vector<terminal::Column> runColumns() {
  return {{.Header = "Status", .TTYOnly = true},
          {.Header = "Status", .PipedOnly = true},
          {.Header = "Conclusion", .PipedOnly = true},
          {.Header = "ID"},
          {.Header = "Workflow"},
          {.Header = "Title", .Flex = true},
          {.Header = "Branch", .Flex = true},
          {.Header = "Event"},
          {.Header = "Elapsed"},
          {.Header = "Age"}};
}

// Fills the cells for both kinds of output and leaves it to the columns to drop those that do not
// apply. Age is passed as a time, not text, so the table can print "about 2 hours ago" on a
// terminal and the timestamp when piped.
std::vector<terminal::Cell> runRow(const services::Run& r, std::chrono::system_clock::time_point now) {
  terminal::Cell icon = terminal::StatusIcon(r.Status, r.Conclusion);
  icon.Link = r.URL;
  return {icon,
          terminal::Cell{.Text = r.Status},
          terminal::Cell{.Text = r.Conclusion},
          terminal::Cell{.Text = std::to_string(r.ID)},
          terminal::Cell{.Text = r.Workflow},
          terminal::Cell{.Text = r.Title},
          terminal::Cell{.Text = r.Branch},
          terminal::Cell{.Text = r.Event},
          terminal::Cell{.Text = runElapsedText(r.StartedAt, r.CompletedAt, now)},
          terminal::Cell{.Time = r.CreatedAt ? data::ParseTime(*r.CreatedAt) : data::Time{}}};
}

std::string renderWorkflow(const services::Workflow& w, const std::vector<services::Run>& runs,
                           const terminal::Display& display, std::chrono::system_clock::time_point now,
                           const std::string& repoFlag) {
  std::vector<std::vector<terminal::Cell>> rows;
  rows.reserve(runs.size());
  for (const auto& r : runs) rows.push_back(runRow(r, now));
  // Built before the branch because both layouts use it: as the body of the piped view and under
  // the heading on a terminal.
  const std::string table = terminal::Table(runColumns(), rows, display);
  if (!display.TTY) {
    terminal::View v;
    v.Title = w.Name;
    v.Fields = {{.Label = "File", .Value = w.ID},
                {.Label = "Path", .Value = w.Path},
                {.Label = "State", .Value = w.Enabled() ? w.State : "disabled"}};
    v.Body = table;
    v.Plain = true;
    v.URL = w.URL;
    return v.Render(display);
  }
  auto muted = [&](std::string text) { return terminal::Cell{.Text = std::move(text), .Muted = true}.Render(display); };
  std::string out = terminal::Cell{.Text = w.Name, .Bold = true}.Render(display) + " " + muted(w.ID) + "\n";
  out += workflowState(w).Render(display) + " \u2022 " + muted(w.Path) + "\n\n";
  out += terminal::Cell{.Text = "RECENT RUNS", .Bold = true}.Render(display) + "\n";
  // An empty list would leave the heading with nothing below it, so a sentence takes the table's
  // place; piped output gets no such sentence.
  out += runs.empty() ? muted("No runs yet") + "\n" : table;
  out += "\n" + muted(fmt::format("To see more runs: vn run list --workflow {}{}", w.ID, repoFlag)) + "\n";
  if (!w.URL.empty()) out += muted("View this workflow on Vorna: " + w.URL) + "\n";
  return out;
}

}  // namespace vn::app
