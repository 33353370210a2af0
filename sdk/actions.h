// CI ("actions"): workflow runs, their jobs, logs and artifacts, workflows,
// runners, secrets and variables, at the scopes the server offers them
// (repository, organisation, account, instance).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

// Runs, jobs and artifacts ----------------------------------------------------

struct ActionsWorkflowRun {
  std::int64_t ID = 0;
  std::string DisplayTitle;
  std::string Event;
  std::string HeadBranch;
  std::string HeadSha;
  std::string Path;
  std::int64_t RunAttempt = 0;
  std::int64_t RunNumber = 0;
  std::string Status;
  std::string Conclusion;
  std::string URL;
  std::string HTMLURL;
  Time StartedAt;
  Time CompletedAt;
  std::optional<User> Actor;
  std::optional<User> TriggerActor;
  std::optional<sdk::Repository> Repository;
  std::optional<sdk::Repository> HeadRepository;
  std::int64_t RepositoryID = 0;
  Time CreatedAt;
  Time UpdatedAt;
};
VN_RECORD(ActionsWorkflowRun, VN_FIELD(ID, "id"), VN_FIELD(DisplayTitle, "display_title"), VN_FIELD(Event, "event"),
          VN_FIELD(HeadBranch, "head_branch,omitempty"), VN_FIELD(HeadSha, "head_sha"), VN_FIELD(Path, "path"),
          VN_FIELD(RunAttempt, "run_attempt"), VN_FIELD(RunNumber, "run_number"), VN_FIELD(Status, "status"),
          VN_FIELD(Conclusion, "conclusion,omitempty"), VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(StartedAt, "started_at"), VN_FIELD(CompletedAt, "completed_at"), VN_FIELD(Actor, "actor,omitempty"),
          VN_FIELD(TriggerActor, "trigger_actor,omitempty"), VN_FIELD(Repository, "repository,omitempty"),
          VN_FIELD(HeadRepository, "head_repository,omitempty"), VN_FIELD(RepositoryID, "repository_id,omitempty"),
          VN_FIELD(CreatedAt, "created_at"), VN_FIELD(UpdatedAt, "updated_at"));

struct ActionsWorkflowRunsResponse {
  std::int64_t TotalCount = 0;
  data::Listed<ActionsWorkflowRun> WorkflowRuns;
};
VN_RECORD(ActionsWorkflowRunsResponse, VN_FIELD(TotalCount, "total_count"), VN_FIELD(WorkflowRuns, "workflow_runs"));

// One entry of a repository's task list.
struct ActionsTask {
  std::int64_t ID = 0;
  std::string Name;
  std::string HeadBranch;
  std::string HeadSHA;
  std::int64_t RunNumber = 0;
  std::string Event;
  std::string DisplayTitle;
  std::string Status;
  std::string WorkflowID;
  std::string URL;
  Time CreatedAt;
  Time UpdatedAt;
  Time RunStartedAt;
};
VN_RECORD(ActionsTask, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(HeadBranch, "head_branch"),
          VN_FIELD(HeadSHA, "head_sha"), VN_FIELD(RunNumber, "run_number"), VN_FIELD(Event, "event"),
          VN_FIELD(DisplayTitle, "display_title"), VN_FIELD(Status, "status"), VN_FIELD(WorkflowID, "workflow_id"),
          VN_FIELD(URL, "url"), VN_FIELD(CreatedAt, "created_at"), VN_FIELD(UpdatedAt, "updated_at"),
          VN_FIELD(RunStartedAt, "run_started_at"));

// The tasks come under the same key as the runs of a run listing.
struct ActionsTaskResponse {
  std::int64_t TotalCount = 0;
  data::Listed<ActionsTask> WorkflowRuns;
};
VN_RECORD(ActionsTaskResponse, VN_FIELD(TotalCount, "total_count"), VN_FIELD(WorkflowRuns, "workflow_runs"));

struct ActionsWorkflowStep {
  std::string Name;
  std::int64_t Number = 0;
  std::string Status;
  std::string Conclusion;
  Time StartedAt;
  Time CompletedAt;
};
VN_RECORD(ActionsWorkflowStep, VN_FIELD(Name, "name"), VN_FIELD(Number, "number"), VN_FIELD(Status, "status"),
          VN_FIELD(Conclusion, "conclusion,omitempty"), VN_FIELD(StartedAt, "started_at"),
          VN_FIELD(CompletedAt, "completed_at"));

struct ActionsWorkflowJob {
  std::int64_t ID = 0;
  std::int64_t RunID = 0;
  std::string RunURL;
  std::int64_t RunAttempt = 0;
  std::string Name;
  std::string HeadBranch;
  std::string HeadSha;
  std::string Status;
  std::string Conclusion;
  std::string URL;
  std::string HTMLURL;
  Time CreatedAt;
  Time StartedAt;
  Time CompletedAt;
  std::int64_t RunnerID = 0;
  std::string RunnerName;
  std::vector<std::string> Labels;
  std::vector<ActionsWorkflowStep> Steps;
};
VN_RECORD(ActionsWorkflowJob, VN_FIELD(ID, "id"), VN_FIELD(RunID, "run_id"), VN_FIELD(RunURL, "run_url"),
          VN_FIELD(RunAttempt, "run_attempt"), VN_FIELD(Name, "name"), VN_FIELD(HeadBranch, "head_branch,omitempty"),
          VN_FIELD(HeadSha, "head_sha"), VN_FIELD(Status, "status"), VN_FIELD(Conclusion, "conclusion,omitempty"),
          VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(CreatedAt, "created_at"),
          VN_FIELD(StartedAt, "started_at"), VN_FIELD(CompletedAt, "completed_at"),
          VN_FIELD(RunnerID, "runner_id,omitempty"), VN_FIELD(RunnerName, "runner_name,omitempty"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Steps, "steps"));

struct ActionsWorkflowJobsResponse {
  std::int64_t TotalCount = 0;
  data::Listed<ActionsWorkflowJob> Jobs;
};
VN_RECORD(ActionsWorkflowJobsResponse, VN_FIELD(TotalCount, "total_count"), VN_FIELD(Jobs, "jobs"));

struct ActionsArtifact {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t SizeInBytes = 0;
  std::string URL;
  std::string ArchiveDownloadURL;
  bool Expired = false;
  std::optional<ActionsWorkflowRun> WorkflowRun;
  Time CreatedAt;
  Time UpdatedAt;
  Time ExpiresAt;
};
VN_RECORD(ActionsArtifact, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(SizeInBytes, "size_in_bytes"),
          VN_FIELD(URL, "url"), VN_FIELD(ArchiveDownloadURL, "archive_download_url"), VN_FIELD(Expired, "expired"),
          VN_FIELD(WorkflowRun, "workflow_run"), VN_FIELD(CreatedAt, "created_at"), VN_FIELD(UpdatedAt, "updated_at"),
          VN_FIELD(ExpiresAt, "expires_at"));

struct ActionsArtifactsResponse {
  data::Listed<ActionsArtifact> Artifacts;
  std::int64_t TotalCount = 0;
};
VN_RECORD(ActionsArtifactsResponse, VN_FIELD(Artifacts, "artifacts"), VN_FIELD(TotalCount, "total_count"));

// Filters of a run listing. The listing methods apply the page rule before
// encoding; QueryEncode takes the page as it stands.
struct ListRepoActionsRunsOptions {
  ListOptions List;
  std::string Branch;
  std::string Event;
  std::string Status;
  std::vector<std::string> Statuses;  // each one more "status", after Status
  std::string Actor;
  std::string HeadSHA;
  bool ExcludePullRequests = false;
  std::string QueryEncode() const;
};

struct ListRepoActionsJobsOptions {
  ListOptions List;
  std::string Status;
  std::string QueryEncode() const;
};

struct ListActionsArtifactsOptions {
  ListOptions List;
  std::string Name;
  std::string QueryEncode() const;
};

// Workflows ------------------------------------------------------------------

struct ActionsWorkflow {
  std::string ID;  // a text, such as the file name
  std::string Name;
  std::string Path;
  std::string State;
  Time CreatedAt;
  Time UpdatedAt;
  std::string URL;
  std::string HTMLURL;
  std::string BadgeURL;
  Time DeletedAt;
};
VN_RECORD(ActionsWorkflow, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Path, "path"), VN_FIELD(State, "state"),
          VN_FIELD(CreatedAt, "created_at"), VN_FIELD(UpdatedAt, "updated_at"), VN_FIELD(URL, "url"),
          VN_FIELD(HTMLURL, "html_url"), VN_FIELD(BadgeURL, "badge_url"), VN_FIELD(DeletedAt, "deleted_at"));

struct ActionsWorkflowResponse {
  data::Listed<ActionsWorkflow> Workflows;
  std::int64_t TotalCount = 0;
};
VN_RECORD(ActionsWorkflowResponse, VN_FIELD(Workflows, "workflows"), VN_FIELD(TotalCount, "total_count"));

struct CreateActionsWorkflowDispatchOption {
  std::string Ref;
  std::map<std::string, std::string> Inputs;
  Error Validate() const;
};
VN_RECORD(CreateActionsWorkflowDispatchOption, VN_FIELD(Ref, "ref"), VN_FIELD(Inputs, "inputs,omitempty"));

// The run a dispatch started.
struct RunDetails {
  std::int64_t WorkflowRunID = 0;
  std::string RunURL;
  std::string HTMLURL;
};
VN_RECORD(RunDetails, VN_FIELD(WorkflowRunID, "workflow_run_id"), VN_FIELD(RunURL, "run_url"),
          VN_FIELD(HTMLURL, "html_url"));

// Runners --------------------------------------------------------------------

struct ActionsRunnerLabel {
  std::int64_t ID = 0;
  std::string Name;
  std::string Type;
};
VN_RECORD(ActionsRunnerLabel, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Type, "type"));

struct ActionsRunner {
  std::int64_t ID = 0;
  std::string Name;
  std::string Status;
  bool Busy = false;
  bool Disabled = false;
  bool Ephemeral = false;
  std::vector<ActionsRunnerLabel> Labels;
};
VN_RECORD(ActionsRunner, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Status, "status"), VN_FIELD(Busy, "busy"),
          VN_FIELD(Disabled, "disabled"), VN_FIELD(Ephemeral, "ephemeral"), VN_FIELD(Labels, "labels"));

struct ActionsRunnersResponse {
  data::Listed<ActionsRunner> Runners;
  std::int64_t TotalCount = 0;
};
VN_RECORD(ActionsRunnersResponse, VN_FIELD(Runners, "runners"), VN_FIELD(TotalCount, "total_count"));

struct RegistrationToken {
  std::string Token;
};
VN_RECORD(RegistrationToken, VN_FIELD(Token, "token"));

struct ListActionsRunnersOptions {
  ListOptions List;
  std::optional<bool> Disabled;  // absent: no "disabled" key
  std::string QueryEncode() const;
};

struct EditActionsRunnerOption {
  std::optional<bool> Disabled;
  Error Validate() const;
};
VN_RECORD(EditActionsRunnerOption, VN_FIELD(Disabled, "disabled"));

// Secrets and variables --------------------------------------------------------

// A secret's value as an answer may carry it: readable in code, never
// written out again (its JSON is "[REDACTED]" unless it is empty).
struct ConcealedText {
  std::string text;
  bool empty() const { return text.empty(); }
};

struct CreateOrUpdateSecretOption {
  std::string Data;  // the secret's value
  std::string Description;
  Error Validate() const;
};
VN_RECORD(CreateOrUpdateSecretOption, VN_FIELD(Data, "data"), VN_FIELD(Description, "description"));

struct Secret {
  std::string Name;
  ConcealedText Data;
  std::string Description;
  Time Created;
};

struct CreateActionsVariableOption {
  std::string Value;
  std::string Description;
  Error Validate() const;
};
VN_RECORD(CreateActionsVariableOption, VN_FIELD(Value, "value"), VN_FIELD(Description, "description"));

// Name is sent as given, also when empty; the path names the variable.
struct UpdateActionsVariableOption {
  std::string Name;
  std::string Value;
  std::string Description;
  Error Validate() const;
};
VN_RECORD(UpdateActionsVariableOption, VN_FIELD(Name, "name"), VN_FIELD(Value, "value"),
          VN_FIELD(Description, "description"));

// A variable of an organisation or of the account.
struct ActionsVariable {
  std::int64_t OwnerID = 0;
  std::int64_t RepoID = 0;
  std::string Name;
  std::string Data;
  std::string Description;
};
VN_RECORD(ActionsVariable, VN_FIELD(OwnerID, "owner_id"), VN_FIELD(RepoID, "repo_id"), VN_FIELD(Name, "name"),
          VN_FIELD(Data, "data"), VN_FIELD(Description, "description"));

// A variable of a repository: the same keys, the value read from "data".
struct RepoActionsVariable {
  std::int64_t OwnerID = 0;
  std::int64_t RepoID = 0;
  std::string Name;
  std::string Value;
  std::string Description;
};
VN_RECORD(RepoActionsVariable, VN_FIELD(OwnerID, "owner_id"), VN_FIELD(RepoID, "repo_id"), VN_FIELD(Name, "name"),
          VN_FIELD(Value, "data"), VN_FIELD(Description, "description"));

struct ListRepoActionsSecretOption {
  ListOptions List;
};
struct ListOrgActionsSecretOption {
  ListOptions List;
};
struct ListRepoActionsVariableOption {
  ListOptions List;
};
struct ListOrgActionsVariableOption {
  ListOptions List;
};

// The service ------------------------------------------------------------------

class ActionsService {
 public:
  explicit ActionsService(Client* c) : client(c) {}
  Client* client;

  using Runs = ActionsWorkflowRunsResponse;
  using Jobs = ActionsWorkflowJobsResponse;
  using Artifacts = ActionsArtifactsResponse;

  // Runs.
  Answer<Runs> ListRepoRuns(const Context& ctx, std::string owner, std::string repo, ListRepoActionsRunsOptions opt);
  Answer<Runs> ListRepoRunsByWorkflow(const Context& ctx, std::string owner, std::string repo, std::string workflow,
                                      ListRepoActionsRunsOptions opt);
  Answer<Runs> ListOrgRuns(const Context& ctx, std::string org, ListRepoActionsRunsOptions opt);
  Answer<Runs> ListUserRuns(const Context& ctx, ListRepoActionsRunsOptions opt);
  Answer<Runs> ListRuns(const Context& ctx, ListRepoActionsRunsOptions opt);
  Answer<ActionsWorkflowRun> GetRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<ActionsWorkflowRun> GetRepoRunAttempt(const Context& ctx, std::string owner, std::string repo,
                                               std::int64_t run, std::int64_t attempt);
  Answer<ActionsTaskResponse> ListRepoTasks(const Context& ctx, std::string owner, std::string repo, ListOptions opt);
  Answer<> DeleteRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<ActionsWorkflowRun> RerunRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<ActionsWorkflowRun> ApproveRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<ActionsWorkflowRun> CancelRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<ActionsWorkflowRun> ForceCancelRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t run);
  // The byte forms read the whole answer and do not follow a redirect to a
  // storage host; the stream forms follow one (without credentials) and hand
  // back the open body, which the caller closes exactly once.
  Answer<std::string> GetRepoRunLogs(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<transport::BodyPtr> GetRepoRunLogsReader(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t run);

  // Jobs.
  Answer<Jobs> ListRepoJobsByRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run,
                                 ListRepoActionsJobsOptions opt);
  Answer<Jobs> ListRepoJobsByRunAttempt(const Context& ctx, std::string owner, std::string repo, std::int64_t run,
                                        std::int64_t attempt, ListRepoActionsJobsOptions opt);
  Answer<Jobs> ListRepoRunJobs(const Context& ctx, std::string owner, std::string repo, ListRepoActionsJobsOptions opt);
  Answer<Jobs> ListOrgRunJobs(const Context& ctx, std::string org, ListRepoActionsJobsOptions opt);
  Answer<Jobs> ListUserRunJobs(const Context& ctx, ListRepoActionsJobsOptions opt);
  Answer<Jobs> ListRunJobs(const Context& ctx, ListRepoActionsJobsOptions opt);
  Answer<ActionsWorkflowJob> GetRepoRunJob(const Context& ctx, std::string owner, std::string repo, std::int64_t job);
  Answer<ActionsWorkflowJob> RerunRepoRunJob(const Context& ctx, std::string owner, std::string repo, std::int64_t run,
                                             std::int64_t job);
  Answer<> RerunRepoRunFailedJobs(const Context& ctx, std::string owner, std::string repo, std::int64_t run);
  Answer<std::string> GetRepoRunJobLogs(const Context& ctx, std::string owner, std::string repo, std::int64_t job);
  Answer<transport::BodyPtr> GetRepoRunJobLogsReader(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t job);

  // Artifacts.
  Answer<Artifacts> ListRepoArtifacts(const Context& ctx, std::string owner, std::string repo,
                                      ListActionsArtifactsOptions opt);
  Answer<Artifacts> ListRepoRunArtifacts(const Context& ctx, std::string owner, std::string repo, std::int64_t run,
                                         ListActionsArtifactsOptions opt);
  Answer<ActionsArtifact> GetRepoArtifact(const Context& ctx, std::string owner, std::string repo,
                                          std::int64_t artifact);
  Answer<> DeleteRepoArtifact(const Context& ctx, std::string owner, std::string repo, std::int64_t artifact);
  Answer<std::string> GetRepoArtifactArchive(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t artifact);
  Answer<transport::BodyPtr> GetRepoArtifactArchiveReader(const Context& ctx, std::string owner, std::string repo,
                                                          std::int64_t artifact);

  // Workflows.
  Answer<ActionsWorkflowResponse> ListRepoWorkflows(const Context& ctx, std::string owner, std::string repo);
  Answer<ActionsWorkflow> GetRepoWorkflow(const Context& ctx, std::string owner, std::string repo,
                                          std::string workflow);
  Answer<> DisableRepoWorkflow(const Context& ctx, std::string owner, std::string repo, std::string workflow);
  Answer<> EnableRepoWorkflow(const Context& ctx, std::string owner, std::string repo, std::string workflow);
  // With returnRunDetails the answer names the started run; without it there
  // is none.
  Answer<std::optional<RunDetails>> DispatchRepoWorkflow(const Context& ctx, std::string owner, std::string repo,
                                                         std::string workflow,
                                                         const CreateActionsWorkflowDispatchOption& opt,
                                                         bool returnRunDetails);

  // Runners of a repository, an organisation, the instance and the account.
  Answer<RegistrationToken> CreateRepoRunnerRegistrationToken(const Context& ctx, std::string owner, std::string repo);
  Answer<ActionsRunnersResponse> ListRepoRunners(const Context& ctx, std::string owner, std::string repo,
                                                 ListActionsRunnersOptions opt);
  Answer<ActionsRunner> GetRepoRunner(const Context& ctx, std::string owner, std::string repo, std::int64_t runner);
  Answer<> DeleteRepoRunner(const Context& ctx, std::string owner, std::string repo, std::int64_t runner);
  Answer<ActionsRunner> UpdateRepoRunner(const Context& ctx, std::string owner, std::string repo, std::int64_t runner,
                                         const EditActionsRunnerOption& opt);
  Answer<RegistrationToken> CreateOrgRunnerRegistrationToken(const Context& ctx, std::string org);
  Answer<ActionsRunnersResponse> ListOrgRunners(const Context& ctx, std::string org, ListActionsRunnersOptions opt);
  Answer<ActionsRunner> GetOrgRunner(const Context& ctx, std::string org, std::int64_t runner);
  Answer<> DeleteOrgRunner(const Context& ctx, std::string org, std::int64_t runner);
  Answer<ActionsRunner> UpdateOrgRunner(const Context& ctx, std::string org, std::int64_t runner,
                                        const EditActionsRunnerOption& opt);
  Answer<RegistrationToken> CreateGlobalRunnerRegistrationToken(const Context& ctx);
  Answer<ActionsRunnersResponse> ListGlobalRunners(const Context& ctx, ListActionsRunnersOptions opt);
  Answer<ActionsRunner> GetGlobalRunner(const Context& ctx, std::int64_t runner);
  Answer<> DeleteGlobalRunner(const Context& ctx, std::int64_t runner);
  Answer<ActionsRunner> UpdateGlobalRunner(const Context& ctx, std::int64_t runner, const EditActionsRunnerOption& opt);
  Answer<RegistrationToken> CreateUserRunnerRegistrationToken(const Context& ctx);
  Answer<ActionsRunnersResponse> ListUserRunners(const Context& ctx, ListActionsRunnersOptions opt);
  Answer<ActionsRunner> GetUserRunner(const Context& ctx, std::int64_t runner);
  Answer<> DeleteUserRunner(const Context& ctx, std::int64_t runner);
  Answer<ActionsRunner> UpdateUserRunner(const Context& ctx, std::int64_t runner, const EditActionsRunnerOption& opt);

  // Secrets (created and replaced by one PUT; the account's cannot be listed).
  Answer<std::vector<Secret>> ListRepoSecrets(const Context& ctx, std::string owner, std::string repo,
                                              ListRepoActionsSecretOption opt);
  Answer<> CreateRepoSecret(const Context& ctx, std::string owner, std::string repo, std::string secret,
                            const CreateOrUpdateSecretOption& opt);
  Answer<> DeleteRepoSecret(const Context& ctx, std::string owner, std::string repo, std::string secret);
  Answer<std::vector<Secret>> ListOrgSecrets(const Context& ctx, std::string org, ListOrgActionsSecretOption opt);
  Answer<> CreateOrgSecret(const Context& ctx, std::string org, std::string secret,
                           const CreateOrUpdateSecretOption& opt);
  Answer<> DeleteOrgSecret(const Context& ctx, std::string org, std::string secret);
  Answer<> CreateUserSecret(const Context& ctx, std::string secret, const CreateOrUpdateSecretOption& opt);
  Answer<> DeleteUserSecret(const Context& ctx, std::string secret);

  // Variables (created with POST, changed with PUT).
  Answer<std::vector<RepoActionsVariable>> ListRepoVariables(const Context& ctx, std::string owner, std::string repo,
                                                             ListRepoActionsVariableOption opt);
  Answer<RepoActionsVariable> GetRepoVariable(const Context& ctx, std::string owner, std::string repo,
                                              std::string variable);
  Answer<> CreateRepoVariableWithOption(const Context& ctx, std::string owner, std::string repo, std::string variable,
                                        const CreateActionsVariableOption& opt);
  Answer<> CreateRepoVariable(const Context& ctx, std::string owner, std::string repo, std::string variable,
                              std::string value);
  Answer<> UpdateRepoVariableWithOption(const Context& ctx, std::string owner, std::string repo, std::string variable,
                                        const UpdateActionsVariableOption& opt);
  Answer<> UpdateRepoVariable(const Context& ctx, std::string owner, std::string repo, std::string variable,
                              std::string value);
  Answer<> DeleteRepoVariable(const Context& ctx, std::string owner, std::string repo, std::string variable);
  Answer<std::vector<ActionsVariable>> ListOrgVariables(const Context& ctx, std::string org,
                                                        ListOrgActionsVariableOption opt);
  Answer<ActionsVariable> GetOrgVariable(const Context& ctx, std::string org, std::string variable);
  Answer<> CreateOrgVariable(const Context& ctx, std::string org, std::string variable,
                             const CreateActionsVariableOption& opt);
  Answer<> UpdateOrgVariable(const Context& ctx, std::string org, std::string variable,
                             const UpdateActionsVariableOption& opt);
  Answer<> DeleteOrgVariable(const Context& ctx, std::string org, std::string variable);
  Answer<std::vector<ActionsVariable>> ListUserVariables(const Context& ctx, ListOptions opt);
  Answer<ActionsVariable> GetUserVariable(const Context& ctx, std::string variable);
  Answer<> CreateUserVariable(const Context& ctx, std::string variable, const CreateActionsVariableOption& opt);
  Answer<> UpdateUserVariable(const Context& ctx, std::string variable, const UpdateActionsVariableOption& opt);
  Answer<> DeleteUserVariable(const Context& ctx, std::string variable);

 private:
  Answer<Runs> listActionRuns(const Context& ctx, const std::string& path, ListRepoActionsRunsOptions opt);
  Answer<Jobs> listActionJobs(const Context& ctx, const std::string& path, ListRepoActionsJobsOptions opt);
  Answer<Artifacts> listActionArtifacts(const Context& ctx, const std::string& path, ListActionsArtifactsOptions opt);
  Answer<RegistrationToken> createActionRegistrationToken(const Context& ctx, const std::string& path);
  Answer<ActionsRunnersResponse> listActionRunners(const Context& ctx, const std::string& path,
                                                   ListActionsRunnersOptions opt);
  Answer<ActionsRunner> getActionRunner(const Context& ctx, const std::string& path);
  Answer<ActionsRunner> updateActionRunner(const Context& ctx, const std::string& path,
                                           const EditActionsRunnerOption& opt);
  Answer<> putSecret(const Context& ctx, const std::string& path, const CreateOrUpdateSecretOption& opt);
};

}  // namespace vn::sdk

namespace vn::data {
template <>
struct Codec<vn::sdk::ConcealedText> {
  static TypeInfo Info() { return {JSONType::String}; }
  static vn::Error Encode(const vn::sdk::ConcealedText& v, Value& out) {
    out = Value(v.text.empty() ? std::string() : std::string("[REDACTED]"));
    return {};
  }
  static bool Empty(const vn::sdk::ConcealedText& v) { return v.text.empty(); }
  static vn::Error Decode(const Value& in, vn::sdk::ConcealedText& out) {
    return Codec<std::string>::Decode(in, out.text);
  }
};
}  // namespace vn::data

namespace vn::sdk {
VN_RECORD(Secret, VN_FIELD(Name, "name"), VN_FIELD(Data, "data"), VN_FIELD(Description, "description"),
          VN_FIELD(Created, "created_at"));
}  // namespace vn::sdk
