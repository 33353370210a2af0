// The Actions service of one repository: its workflows and workflow files,
// runs and jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/transport/client.h"
#include "sdk/actions.h"

namespace vn::services {

// Workflows -------------------------------------------------------------------

struct Workflow {
  std::string ID;  // the file name, the key of the workflow endpoints
  std::string Name;
  std::string Path;
  std::string State;  // empty for a record built from a file
  std::string URL;    // the file's web page

  // False exactly when the state begins with "disabled".
  bool Enabled() const;
  // "Name (ID)", or the ID alone when the name is empty or the same.
  std::string Label() const;
};
VN_RECORD(Workflow, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Path, "path"), VN_FIELD(State, "state"),
          VN_FIELD(URL, "url"));

// One declared input of the manual trigger.
struct WorkflowInput {
  std::string Name;
  std::string Description;
  std::string Type;
  std::string Default;  // the scalar's text; empty for a list or map
  bool Required = false;
  std::vector<std::string> Options;
};

// "workflow has no workflow_dispatch trigger"; compared by identity.
extern const errors::Sentinel ErrNoDispatchTrigger;

// Where workflow files live, in the order they are looked for.
inline constexpr std::string_view workflowDirectories[] = {".vorna/workflows", ".github/workflows"};

Workflow workflowFrom(const sdk::ActionsWorkflow& w);

// The one workflow the typed text names (file name, path, file name without
// extension or display name; exactly first, then ignoring case). `scope`
// is what the errors name.
Result<Workflow> FindWorkflow(const std::vector<Workflow>& workflows, std::string_view text, const std::string& scope);

// The inputs the manual trigger declares, in file order.
Result<std::vector<WorkflowInput>> DispatchInputs(std::string_view file);
// The top-level "name" of a workflow file; empty when it does not parse.
std::string workflowFileName(std::string_view file);

// The run a dispatch started: ID 0 and no URL when the answer names none.
struct DispatchResult {
  std::int64_t ID = 0;
  std::optional<std::string> URL;
};
VN_RECORD(DispatchResult, VN_FIELD(ID, "id"), VN_FIELD(URL, "url"));

// Runs and jobs -------------------------------------------------------------

struct Step {
  std::int64_t Number = 0;
  std::string Name;
  std::string Status;
  std::string Conclusion;
  std::optional<std::string> StartedAt;
  std::optional<std::string> CompletedAt;
};
VN_RECORD(Step, VN_FIELD(Number, "number"), VN_FIELD(Name, "name"), VN_FIELD(Status, "status"),
          VN_FIELD(Conclusion, "conclusion"), VN_FIELD(StartedAt, "started_at,date-time"),
          VN_FIELD(CompletedAt, "completed_at,date-time"));

struct Job {
  std::int64_t RunAttempt = 0;
  std::int64_t ID = 0;
  std::string Name;
  std::string Status;
  std::string Conclusion;
  std::string URL;  // the web page
  std::vector<std::string> Labels;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> StartedAt;
  std::optional<std::string> CompletedAt;
  std::vector<Step> Steps;

  bool Completed() const;
  bool Started() const { return StartedAt.has_value(); }
};
VN_RECORD(Job, VN_FIELD(RunAttempt, "run_attempt"), VN_FIELD(ID, "id"), VN_FIELD(Name, "name"),
          VN_FIELD(Status, "status"), VN_FIELD(Conclusion, "conclusion"), VN_FIELD(URL, "url"),
          VN_FIELD(Labels, "labels"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(StartedAt, "started_at,date-time"), VN_FIELD(CompletedAt, "completed_at,date-time"),
          VN_FIELD(Steps, "steps"));

struct Run {
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  std::optional<std::string> StartedAt;
  std::optional<std::string> CompletedAt;
  std::int64_t ID = 0;
  std::int64_t RunNumber = 0;
  std::string Title;
  std::string Workflow;      // the display name where known
  std::string WorkflowPath;  // the file, without "@ref"
  std::string Status;
  std::string Conclusion;
  std::string URL;  // the web page
  std::string Branch;
  std::string Event;
  std::string Actor;
  std::string Commit;
  std::int64_t Attempt = 0;
  std::optional<std::vector<services::Job>> Jobs;  // only with run details

  bool Completed() const;
};
VN_RECORD(Run, VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(UpdatedAt, "updated_at,date-time"),
          VN_FIELD(StartedAt, "started_at,date-time"), VN_FIELD(CompletedAt, "completed_at,date-time"),
          VN_FIELD(ID, "id"), VN_FIELD(RunNumber, "run_number"), VN_FIELD(Title, "title"),
          VN_FIELD(Workflow, "workflow"), VN_FIELD(WorkflowPath, "workflow_path"), VN_FIELD(Status, "status"),
          VN_FIELD(Conclusion, "conclusion"), VN_FIELD(URL, "url"), VN_FIELD(Branch, "branch"),
          VN_FIELD(Event, "event"), VN_FIELD(Actor, "actor"), VN_FIELD(Commit, "commit"), VN_FIELD(Attempt, "attempt"),
          VN_FIELD(Jobs, "jobs"));

// The status words a run filter may take, in their fixed order.
inline constexpr std::string_view runStates[] = {"queued",  "in_progress",     "waiting",   "requested",
                                                 "pending", "action_required", "completed", "success",
                                                 "failure", "cancelled",       "skipped",   "neutral"};

// Whether a run or job status word means it has ended.
bool completedStatus(std::string_view status);

struct RunListOptions {
  std::optional<data::Time> Since;
  std::optional<data::Time> Until;
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
  std::string Branch;
  std::string Event;
  std::string Actor;
  std::string Commit;    // a full commit SHA
  std::string Workflow;  // a workflow's file name
  std::vector<std::string> Statuses;

  Error Validate() const;
};

// The bound of a time-filtered scan: 50 pages of 100 runs.
inline constexpr std::int64_t timeScanPages = 50;
inline constexpr std::int64_t timeScanPageSize = 100;
// "time filters scanned 5000 runs without exhausting the history";
// compared by identity.
extern const errors::Sentinel errTimeFilterScan;

// Start and completion times: none at or before the Unix epoch.
std::optional<std::string> runTime(const data::Time& t);
Run runFrom(const sdk::ActionsWorkflowRun& r);
Step stepFrom(const sdk::ActionsWorkflowStep& s);
Job jobFrom(const sdk::ActionsWorkflowJob& j);

// One artifact a run uploaded: a named ZIP archive the forge keeps for a
// while.
struct Artifact {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;  // the API record, not the archive
  bool Expired = false;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  std::optional<std::string> ExpiresAt;
};
VN_RECORD(Artifact, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size_in_bytes"), VN_FIELD(URL, "url"),
          VN_FIELD(Expired, "expired"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(ExpiresAt, "expires_at,date-time"));
Artifact artifactFrom(const sdk::ActionsArtifact& a);

// Job logs: "job not started" and "logs unavailable", always wrapped as
// "job N: ..."; compared by identity.
extern const errors::Sentinel ErrNotStarted;
extern const errors::Sentinel ErrNoLogs;

// Receives each new piece of a followed log, 1 to 32768 bytes, in order.
using logEmit = std::function<Error(std::string_view)>;

// The Actions service of one repository; copied freely, holds no state.
struct Actions {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // Workflows.
  Result<std::vector<services::Workflow>> Workflows(const Ctx& ctx) const;
  Result<services::Workflow> Workflow(const Ctx& ctx, const std::string& id) const;
  Result<services::Workflow> FindWorkflow(const Ctx& ctx, std::string_view text) const;
  Result<services::Workflow> WorkflowAt(const Ctx& ctx, std::string_view text, const std::string& ref) const;
  Result<services::Workflow> FindWorkflowAt(const Ctx& ctx, std::string_view text, const std::string& ref) const;
  // The file's bytes at the ref (empty: the default branch).
  Result<std::string> WorkflowFile(const Ctx& ctx, const std::string& ref, const services::Workflow& workflow) const;
  Error SetWorkflowEnabled(const Ctx& ctx, const std::string& id, bool enabled) const;
  // Starts a run of the workflow on the ref; a ref the server does not know
  // as a branch is tried once more as a tag.
  Result<DispatchResult> Dispatch(const Ctx& ctx, const std::string& workflow, const std::string& ref,
                                  const std::map<std::string, std::string>& inputs) const;

  // Runs.
  Result<Page<services::Run>> runsPage(const Ctx& ctx, const RunListOptions& opt) const;
  Result<Page<services::Run>> runs(const Ctx& ctx, const RunListOptions& opt) const;
  // The page with display names; a failure of the names comes beside it.
  Partial<Page<services::Run>> RunsPage(const Ctx& ctx, const RunListOptions& opt) const;
  Error nameRuns(const Ctx& ctx, std::vector<services::Run>& list) const;
  // File name to display name; empty when the listing failed.
  Partial<std::map<std::string, std::string>> workflowNames(const Ctx& ctx) const;
  Result<services::Run> Run(const Ctx& ctx, std::int64_t id) const;

  // Jobs.
  Result<Page<services::Job>> JobsPage(const Ctx& ctx, std::int64_t run, std::int64_t limit, std::int64_t page) const;
  Result<std::vector<services::Job>> Jobs(const Ctx& ctx, std::int64_t run) const;
  Result<services::Job> RunJob(const Ctx& ctx, std::int64_t run, std::int64_t job) const;
  Result<services::Job> WaitForFirstJob(const Ctx& ctx, std::int64_t run, std::chrono::nanoseconds interval) const;
  // The run with its jobs; capability errors (no workflow or job listing)
  // come beside the run.
  Partial<services::Run> RunDetails(const Ctx& ctx, std::int64_t id) const;
  // Logs.
  // One snapshot of the job's log; the caller closes the stream.
  Result<transport::BodyPtr> JobLogs(const Ctx& ctx, std::int64_t job) const;
  // Hands the job's log to `emit` as it grows, until the job has completed
  // and the whole log was emitted. Keeps only a count and a digest of what
  // was emitted, so memory does not grow with the log.
  Error FollowJobLogs(const Ctx& ctx, std::int64_t run, std::int64_t job, std::chrono::nanoseconds interval,
                      const logEmit& emit) const;
  // The run's log archive as the server sends it; the caller closes it.
  Result<transport::BodyPtr> RunLogsArchive(const Ctx& ctx, std::int64_t run) const;

  // Changes to one run. A job ID of 0 reruns the whole run, or only its
  // failed and cancelled jobs.
  Result<services::Run> CancelRun(const Ctx& ctx, std::int64_t id, bool force) const;
  Error Rerun(const Ctx& ctx, std::int64_t id, std::int64_t job, bool failedOnly) const;
  Error DeleteRun(const Ctx& ctx, std::int64_t id) const;

  // Reads the run (with its jobs while the server can list them) every
  // interval until it completes, handing each read to `update`, which may
  // end the watch with an error. Passing outages after a first success are
  // waited out. The last run read comes back with any error.
  using runUpdate = std::function<Error(const services::Run&)>;
  Partial<services::Run> Watch(const Ctx& ctx, std::int64_t id, std::chrono::nanoseconds interval,
                               const runUpdate& update) const;

  // Artifacts. An empty page of a run that does not exist reports the run.
  Result<Page<Artifact>> Artifacts(const Ctx& ctx, std::int64_t run, std::int64_t size, std::int64_t page) const;
  Result<std::vector<Artifact>> AllArtifacts(const Ctx& ctx, std::int64_t run) const;
  // The artifact's archive; the caller closes it.
  Result<transport::BodyPtr> DownloadArtifact(const Ctx& ctx, std::int64_t artifact) const;

  Partial<services::Run> runDetails(const Ctx& ctx, std::int64_t id, const std::map<std::string, std::string>& names,
                                    bool withJobs) const;
};

}  // namespace vn::services
