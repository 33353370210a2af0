// Runs and jobs of a repository's workflows.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "internal/platform/text/text.h"
#include "internal/services/actions.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/poll.h"
#include "internal/services/sdk.h"

namespace vn::services {

// The lambda builds the text later, because constinit requires constant initialisation and fmt
// cannot format there. The count in the message is pages times page size, the most runs that one
// scan in runs() asks for.
constinit const errors::Sentinel errTimeFilterScan([] {
  return errors::Format("time filters scanned {} runs without exhausting the history",
                        timeScanPages * timeScanPageSize);
});

namespace {

// The last path element without its extension.
std::string workflowName(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot left of the last slash belongs to a directory name, so ".github/build" (dot at 0, slash
  // at 7) comes back unchanged, as does a path without a dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string scopeOfRun(std::int64_t run) { return fmt::format("run {}", run); }

}  // namespace

// Matches exact lower-case words and takes both spellings of cancelled. An empty or unknown status
// counts as unfinished, so Watch goes on polling such a run.
bool completedStatus(std::string_view status) {
  return status == "failure" || status == "skipped" || status == "success" || status == "canceled" ||
         status == "cancelled" || status == "completed";
}

bool Run::Completed() const { return completedStatus(Status); }
bool Job::Completed() const { return completedStatus(Status); }

// Times at or before the Unix epoch count as "not set", as the zero time does. Flooring to seconds
// means that half a second past the epoch still gives 0 and is left out.
std::optional<std::string> runTime(const data::Time& t) {
  if (t.IsZero()) return std::nullopt;
  if (std::chrono::floor<std::chrono::seconds>(t.At()).time_since_epoch().count() <= 0) return std::nullopt;
  return timestamp(t);
}

Run runFrom(const sdk::ActionsWorkflowRun& r) {
  Run out;
  // Drops a trailing "@ref": "ci.yml@main" becomes "ci.yml". Without an '@', find gives npos and
  // substr keeps the whole path. putNames later uses the result as its lookup key.
  out.WorkflowPath = r.Path.substr(0, r.Path.find('@'));
  // A fallback taken from the path; putNames replaces it when the workflow has a name of its own.
  out.Workflow = workflowName(out.WorkflowPath);
  out.CreatedAt = timestamp(r.CreatedAt);
  out.UpdatedAt = timestamp(r.UpdatedAt);
  out.StartedAt = runTime(r.StartedAt);
  out.CompletedAt = runTime(r.CompletedAt);
  out.ID = r.ID;
  out.RunNumber = r.RunNumber;
  out.Title = r.DisplayTitle;
  out.Status = r.Status;
  out.Conclusion = r.Conclusion;
  out.URL = r.HTMLURL;
  out.Branch = r.HeadBranch;
  out.Event = r.Event;
  // The answer may carry no actor, in which case the field keeps its default.
  if (r.Actor) out.Actor = r.Actor->UserName;
  out.Commit = r.HeadSha;
  out.Attempt = r.RunAttempt;
  return out;
}

Step stepFrom(const sdk::ActionsWorkflowStep& s) {
  // Positional initialisation: the order here has to follow the order of Step's fields.
  return Step{s.Number, s.Name, s.Status, s.Conclusion, runTime(s.StartedAt), runTime(s.CompletedAt)};
}

Job jobFrom(const sdk::ActionsWorkflowJob& j) {
  Job out;
  out.RunAttempt = j.RunAttempt;
  out.ID = j.ID;
  out.Name = j.Name;
  out.Status = j.Status;
  out.Conclusion = j.Conclusion;
  out.URL = j.HTMLURL;
  out.Labels = j.Labels;
  out.CreatedAt = timestamp(j.CreatedAt);
  out.StartedAt = runTime(j.StartedAt);
  out.CompletedAt = runTime(j.CompletedAt);
  for (const auto& s : j.Steps) out.Steps.push_back(stepFrom(s));
  return out;
}

Error RunListOptions::Validate() const {
  // The Limit < 1 test has to come first, as it keeps the division from dividing by zero. The last
  // test keeps Page * Limit in runs() from overflowing: with Limit 1000 the highest page is
  // 9223372036854775.
  if (Limit < 1 || Limit > 1000 || Page < 1 || Page > std::numeric_limits<std::int64_t>::max() / Limit) {
    return errors::New("invalid pagination");
  }
  for (const auto& s : Statuses) {
    // Statuses must match an entry of runStates exactly. The first one that does not is reported,
    // and an empty list passes.
    if (std::find(std::begin(runStates), std::end(runStates), s) == std::end(runStates)) {
      return errors::Format("unsupported run status {}", text::Quote(s));
    }
  }
  return {};
}

// Runs -------------------------------------------------------------------------

Result<Page<Run>> Actions::runsPage(const Ctx& ctx, const RunListOptions& opt) const {
  // A malformed repository name fails here, before any request is made.
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  sdk::ListRepoActionsRunsOptions filters;
  filters.Branch = opt.Branch;
  filters.Event = opt.Event;
  filters.Actor = opt.Actor;
  filters.HeadSHA = opt.Commit;
  filters.Statuses = opt.Statuses;
  // The lambda captures opt, filters and the name parts by reference, so it must not outlive this
  // call.
  EndpointFetch<sdk::ActionsWorkflowRun> fetch =
      [&](const Ctx& c, sdk::Client& api,
          const sdk::ListOptions& list) -> sdk::Answer<std::vector<sdk::ActionsWorkflowRun>> {
    // Each fetch sets paging on its own copy, which leaves the captured filters unchanged.
    auto q = filters;
    q.List = list;
    auto a = opt.Workflow.empty() ? api.Actions.ListRepoRuns(c, owner, name, q)
                                  : api.Actions.ListRepoRunsByWorkflow(c, owner, name, opt.Workflow, q);
    return sdk::listedAnswer(std::move(a), &sdk::ActionsWorkflowRunsResponse::WorkflowRuns);
  };
  auto page = callPage<sdk::ActionsWorkflowRun>(ctx, Client, opt.Limit, opt.Page, fetch);
  if (!page) {
    const Error& err = page.error();
    // With a workflow filter a 404 is reported as a missing workflow. This has to run before the
    // general classification below, which would name the repository instead.
    if (!opt.Workflow.empty() && hasStatus(err, 404)) {
      return Fail(notFound("workflow", text::Quote(opt.Workflow), Repository, err));
    }
    return Fail(Classify(err, "repository", Repository, ""));
  }
  // The qualification is needed because inside Actions the plain name Run means the method.
  return convertPage<services::Run>(*page, runFrom);
}

Result<Page<Run>> Actions::runs(const Ctx& ctx, const RunListOptions& opt) const {
  if (Error err = opt.Validate()) return Fail(err);
  // Without a time bound the server's own paging is enough and one page answers the call.
  if (!opt.Since && !opt.Until) return runsPage(ctx, opt);

  // The server cannot filter by time: scan newest first.
  const std::int64_t from = (opt.Page - 1) * opt.Limit, to = opt.Page * opt.Limit;
  // Counts the runs inside the time window across all server pages. Page 2 with Limit 30 gives
  // from = 30 and to = 60, so matches 30 to 59 are kept and match 60 only proves that there are
  // more.
  std::int64_t matched = 0;
  Page<services::Run> out;
  RunListOptions server = opt;
  // The scan uses its own page size; the caller's Limit and Page only shape the slice taken from
  // the matches.
  server.Limit = timeScanPageSize;
  for (std::int64_t p = 1; p <= timeScanPages; ++p) {
    server.Page = p;
    auto page = runsPage(ctx, server);
    if (!page) return Fail(page.error());
    for (auto& run : page->Items) {
      // A run without a creation time gets the zero time and fails the whole call, since it cannot
      // be placed inside or outside the window.
      const data::Time created = run.CreatedAt ? data::ParseTime(*run.CreatedAt) : data::Time{};
      if (created.IsZero()) return Fail(errors::New("server returned an invalid run creation timestamp"));
      // Relies on the newest-first order: once one run is too old, all later ones are too. Both
      // bounds are inclusive, so a run created exactly at Since or Until is kept.
      if (opt.Since && created.Before(*opt.Since)) return out;
      if (opt.Until && created.After(*opt.Until)) continue;
      // Tested before counting, so More is set only after a further matching run has really been
      // seen.
      if (matched >= to) {
        out.More = true;
        return out;
      }
      if (matched >= from) out.Items.push_back(std::move(run));
      ++matched;
    }
    // A page without entries ends the scan even if it claims that more follow.
    if (entriesOf(*page) == 0 || !page->More) return out;
  }
  // The page budget is spent with the history still open. The matches found so far are dropped, so
  // a cut-off list cannot pass for a full one.
  return Fail(errTimeFilterScan);
}

Partial<Page<Run>> Actions::RunsPage(const Ctx& ctx, const RunListOptions& opt) const {
  auto page = runs(ctx, opt);
  if (!page) return {{}, page.error()};
  Error err = nameRuns(ctx, page->Items);
  // When only the workflow names fail, the caller gets both the runs, under their path-based
  // names, and the error.
  return {std::move(*page), err};
}

Partial<std::map<std::string, std::string>> Actions::workflowNames(const Ctx& ctx) const {
  auto all = Workflows(ctx);
  if (!all) return {{}, all.error()};
  std::map<std::string, std::string> names;
  // Keyed by ID because putNames looks entries up by a run's WorkflowPath. If an ID repeats, the
  // later entry wins.
  for (const auto& w : *all) names[w.ID] = w.Name;
  return {std::move(names), {}};
}

namespace {
// Leaves the path-based name in place when the workflow is unknown or its name is empty.
void putNames(Run& run, const std::map<std::string, std::string>& names) {
  auto it = names.find(run.WorkflowPath);
  if (it != names.end() && !it->second.empty()) run.Workflow = it->second;
}
}  // namespace

Error Actions::nameRuns(const Ctx& ctx, std::vector<services::Run>& list) const {
  // Saves the workflow request when there is nothing to name.
  if (list.empty()) return {};
  auto names = workflowNames(ctx);
  // If the lookup failed the map is empty and this loop changes nothing; the error is still
  // returned.
  for (auto& run : list) putNames(run, names.Value);
  return names.Err;
}

Result<Run> Actions::Run(const Ctx& ctx, std::int64_t id) const {
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Actions.GetRepoRun(c, owner, name, id);
      },
      [](const sdk::ActionsWorkflowRun& run) { return runFrom(run); });
  if (!r) return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "run", std::to_string(id)));
  return r;
}

Result<Run> Actions::CancelRun(const Ctx& ctx, std::int64_t id, bool force) const {
  auto r = repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return force ? api.Actions.ForceCancelRepoRun(c, owner, name, id)
                     : api.Actions.CancelRepoRun(c, owner, name, id);
      },
      [](const sdk::ActionsWorkflowRun& run) { return runFrom(run); });
  if (!r) return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "run", std::to_string(id)));
  return r;
}

Error Actions::Rerun(const Ctx& ctx, std::int64_t id, std::int64_t job, bool failedOnly) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       // Only the outcome matters, not the answers' records.
                       auto bare = [](const auto& a) { return sdk::Answer<>{{}, a.Resp, a.Err}; };
                       // A non-zero job takes precedence over failedOnly; 0 stands for the whole
                       // run. The bare wrapper gives all three branches the same return type,
                       // which the lambda needs.
                       if (job != 0) return bare(api.Actions.RerunRepoRunJob(c, owner, name, id, job));
                       if (failedOnly) return api.Actions.RerunRepoRunFailedJobs(c, owner, name, id);
                       return bare(api.Actions.RerunRepoRun(c, owner, name, id));
                     });
  return repositoryItemError(ctx, Client, Repository, err, "run", std::to_string(id));
}

Error Actions::DeleteRun(const Ctx& ctx, std::int64_t id) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Actions.DeleteRepoRun(c, owner, name, id);
                     });
  return repositoryItemError(ctx, Client, Repository, err, "run", std::to_string(id));
}

// Jobs -------------------------------------------------------------------------

Result<Page<Job>> Actions::JobsPage(const Ctx& ctx, std::int64_t run, std::int64_t limit, std::int64_t page) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  EndpointFetch<sdk::ActionsWorkflowJob> fetch =
      [&](const Ctx& c, sdk::Client& api,
          const sdk::ListOptions& list) -> sdk::Answer<std::vector<sdk::ActionsWorkflowJob>> {
    sdk::ListRepoActionsJobsOptions q;
    q.List = list;
    auto a = api.Actions.ListRepoJobsByRun(c, owner, name, run, q);
    return sdk::listedAnswer(std::move(a), &sdk::ActionsWorkflowJobsResponse::Jobs);
  };
  auto got = callPage<sdk::ActionsWorkflowJob>(ctx, Client, limit, page, fetch);
  if (!got) {
    const Error& err = got.error();
    // A 404 may mean a missing run or a missing endpoint. If the run itself can be read, the
    // endpoint is what is lacking, and Watch and RunDetails can go on without jobs. The extra
    // request is made only after a 404.
    if (hasStatus(err, 404) && Run(ctx, run)) {
      return Fail(Error::Make<CapabilityError>(
          "job listing", "the server does not provide GET /repos/{owner}/{repo}/actions/runs/{run}/jobs"));
    }
    return Fail(repositoryItemError(ctx, Client, Repository, err, "run", std::to_string(run)));
  }
  return convertPage<services::Job>(*got, jobFrom);
}

Result<std::vector<Job>> Actions::Jobs(const Ctx& ctx, std::int64_t run) const {
  // Asks for 100 jobs a page and joins the pages into one list.
  return pagesInTurn<services::Job>([&](std::int64_t p) { return JobsPage(ctx, run, 100, p); });
}

Result<Job> Actions::RunJob(const Ctx& ctx, std::int64_t run, std::int64_t job) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Actions.GetRepoRunJob(c, owner, name, job);
                    });
  if (!r) return Fail(Classify(r.error(), "job", std::to_string(job), scopeOfRun(run)));
  // The request carries only the job's id, so the answer may belong to another run. Job 7 of run
  // 3, asked for under run 4, is reported as not found in run 4.
  if (r->RunID != run) return Fail(notFound("job", std::to_string(job), scopeOfRun(run)));
  return jobFrom(*r);
}

Result<Job> Actions::WaitForFirstJob(const Ctx& ctx, std::int64_t run, std::chrono::nanoseconds interval) const {
  // Zero or less would turn the loop into polling without a pause.
  if (interval <= std::chrono::nanoseconds::zero()) return Fail(errors::New("job polling interval must be positive"));
  outage state;
  for (;;) {
    auto jobs = Jobs(ctx, run);
    if (!jobs) {
      // The outage state decides whether an error is worth another try; once it refuses, the error
      // goes to the caller.
      if (!state.retry(ctx.ctx(), jobs.error())) return Fail(jobs.error());
    } else {
      if (!jobs->empty()) return std::move(jobs->front());
      // The listing worked but the run has no jobs yet. Clearing the start of the failure makes a
      // later outage count from its own beginning.
      state.retry(ctx.ctx(), {});
      state.failingSince.reset();
    }
    // While the listing succeeds but stays empty, an error from this sleep is the only way out of
    // the loop.
    if (Error err = sleepCtx(ctx.ctx(), std::chrono::duration_cast<Clock::duration>(interval))) return Fail(err);
  }
}

Partial<Run> Actions::runDetails(const Ctx& ctx, std::int64_t id, const std::map<std::string, std::string>& names,
                                 bool withJobs) const {
  auto run = Run(ctx, id);
  if (!run) return {{}, run.error()};
  putNames(*run, names);
  if (withJobs) {
    auto jobs = Jobs(ctx, id);
    if (!jobs) {
      // A server that cannot list jobs still yields the run, together with the error. After any
      // other failure the value is empty.
      if (errors::As<CapabilityError>(jobs.error()) != nullptr) return {std::move(*run), jobs.error()};
      return {{}, jobs.error()};
    }
    run->Jobs = std::move(*jobs);
  }
  return {std::move(*run), {}};
}

Partial<Run> Actions::Watch(const Ctx& ctx, std::int64_t id, std::chrono::nanoseconds interval,
                            const runUpdate& update) const {
  if (interval <= std::chrono::nanoseconds::zero()) return {{}, errors::New("watch interval must be positive")};
  // Fetched once, before the loop, and reused for each poll. A missing capability is tolerated and
  // leaves the map without names.
  auto names = workflowNames(ctx);
  if (names.Err && errors::As<CapabilityError>(names.Err) == nullptr) return {{}, names.Err};
  outage state;
  bool withJobs = true;
  services::Run last;
  for (;;) {
    auto poll = runDetails(ctx, id, names.Value, withJobs);
    Error err = poll.Err;
    // Job listing is switched off for the rest of the watch and the error cleared, so this poll,
    // which still holds the run, counts as a success.
    if (err && errors::As<CapabilityError>(err) != nullptr) {
      withJobs = false;
      err = {};
    }
    // False covers two cases: a good poll, or an error not worth retrying. The check of err below
    // tells them apart.
    if (!state.retry(ctx.ctx(), err)) {
      // The caller also gets the state from the last good poll, or an empty run if there was none.
      if (err) return {std::move(last), err};
      last = std::move(poll.Value);
      // Runs before the completion check, so the finished state is reported as well. An error from
      // the callback ends the watch.
      if (update) {
        if (Error stop = update(last)) return {std::move(last), stop};
      }
      if (last.Completed()) return {std::move(last), {}};
      state.failingSince.reset();
    }
    // Reached after an unfinished poll and after a failure that will be retried, so both wait the
    // same interval.
    if (Error slept = sleepCtx(ctx.ctx(), std::chrono::duration_cast<Clock::duration>(interval))) {
      return {std::move(last), slept};
    }
  }
}

Partial<Run> Actions::RunDetails(const Ctx& ctx, std::int64_t id) const {
  auto names = workflowNames(ctx);
  if (names.Err && errors::As<CapabilityError>(names.Err) == nullptr) return {{}, names.Err};
  auto details = runDetails(ctx, id, names.Value, true);
  if (details.Err && errors::As<CapabilityError>(details.Err) == nullptr) return {{}, details.Err};
  // Only capability errors get this far. They are joined and returned beside the run, so a caller
  // must look at the value even when Err is set.
  return {std::move(details.Value), errors::Join({names.Err, details.Err})};
}

}  // namespace vn::services
