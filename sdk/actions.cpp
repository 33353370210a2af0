// CI runs, jobs, logs, artifacts and workflows.
#include <fmt/format.h>

#include "sdk/actions.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

std::string repoPath(const std::string& owner, const std::string& repo) {
  return fmt::format("/repos/{}/{}/actions", owner, repo);
}

}  // namespace

std::string ListRepoActionsRunsOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Branch.empty()) q["branch"] = {Branch};
  if (!Event.empty()) q["event"] = {Event};
  if (!Status.empty()) q["status"].push_back(Status);
  for (const auto& s : Statuses) q["status"].push_back(s);
  if (!Actor.empty()) q["actor"] = {Actor};
  if (!HeadSHA.empty()) q["head_sha"] = {HeadSHA};
  if (ExcludePullRequests) q["exclude_pull_requests"] = {"true"};
  return encodeQuery(q);
}

std::string ListRepoActionsJobsOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Status.empty()) q["status"] = {Status};
  return encodeQuery(q);
}

std::string ListActionsArtifactsOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Name.empty()) q["name"] = {Name};
  return encodeQuery(q);
}

Error CreateActionsWorkflowDispatchOption::Validate() const {
  if (Ref.empty()) return errors::New("empty Ref field");
  return {};
}

// Family steps -------------------------------------------------------------------

Answer<ActionsService::Runs> ActionsService::listActionRuns(const Context& ctx, const std::string& path,
                                                            ListRepoActionsRunsOptions opt) {
  opt.List.setDefaults();
  return parsed<Runs>(*client, ctx, "GET", path + "?" + opt.QueryEncode(), &jsonHeader());
}

Answer<ActionsService::Jobs> ActionsService::listActionJobs(const Context& ctx, const std::string& path,
                                                            ListRepoActionsJobsOptions opt) {
  opt.List.setDefaults();
  return parsed<Jobs>(*client, ctx, "GET", path + "?" + opt.QueryEncode(), &jsonHeader());
}

Answer<ActionsService::Artifacts> ActionsService::listActionArtifacts(const Context& ctx, const std::string& path,
                                                                      ListActionsArtifactsOptions opt) {
  opt.List.setDefaults();
  return parsed<Artifacts>(*client, ctx, "GET", path + "?" + opt.QueryEncode(), &jsonHeader());
}

// Runs -----------------------------------------------------------------------------

Answer<ActionsService::Runs> ActionsService::ListRepoRuns(const Context& ctx, std::string owner, std::string repo,
                                                          ListRepoActionsRunsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Runs>(err);
  return listActionRuns(ctx, repoPath(owner, repo) + "/runs", std::move(opt));
}

Answer<ActionsService::Runs> ActionsService::ListRepoRunsByWorkflow(const Context& ctx, std::string owner,
                                                                    std::string repo, std::string workflow,
                                                                    ListRepoActionsRunsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &workflow})) return noSend<Runs>(err);
  return listActionRuns(ctx, fmt::format("{}/workflows/{}/runs", repoPath(owner, repo), workflow), std::move(opt));
}

Answer<ActionsService::Runs> ActionsService::ListOrgRuns(const Context& ctx, std::string org,
                                                         ListRepoActionsRunsOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Runs>(err);
  return listActionRuns(ctx, fmt::format("/orgs/{}/actions/runs", org), std::move(opt));
}

Answer<ActionsService::Runs> ActionsService::ListUserRuns(const Context& ctx, ListRepoActionsRunsOptions opt) {
  return listActionRuns(ctx, "/user/actions/runs", std::move(opt));
}

Answer<ActionsService::Runs> ActionsService::ListRuns(const Context& ctx, ListRepoActionsRunsOptions opt) {
  return listActionRuns(ctx, "/admin/actions/runs", std::move(opt));
}

Answer<ActionsWorkflowRun> ActionsService::GetRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                      std::int64_t run) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowRun>(err);
  return parsed<ActionsWorkflowRun>(*client, ctx, "GET", fmt::format("{}/runs/{}", repoPath(owner, repo), run),
                                    &jsonHeader());
}

Answer<ActionsWorkflowRun> ActionsService::GetRepoRunAttempt(const Context& ctx, std::string owner, std::string repo,
                                                             std::int64_t run, std::int64_t attempt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowRun>(err);
  return parsed<ActionsWorkflowRun>(
      *client, ctx, "GET", fmt::format("{}/runs/{}/attempts/{}", repoPath(owner, repo), run, attempt), &jsonHeader());
}

Answer<ActionsTaskResponse> ActionsService::ListRepoTasks(const Context& ctx, std::string owner, std::string repo,
                                                          ListOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsTaskResponse>(err);
  opt.setDefaults();
  return parsed<ActionsTaskResponse>(*client, ctx, "GET",
                                     fmt::format("{}/tasks?{}", repoPath(owner, repo), encodeQuery(opt.getURLQuery())),
                                     &jsonHeader());
}

Answer<> ActionsService::DeleteRepoRun(const Context& ctx, std::string owner, std::string repo, std::int64_t run) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("{}/runs/{}", repoPath(owner, repo), run),
                                               &jsonHeader(), nullptr);
}

namespace {
// The POSTs on one run that answer with the run.
Answer<ActionsWorkflowRun> runAction(Client& c, const Context& ctx, std::string owner, std::string repo,
                                     std::int64_t run, std::string_view action) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowRun>(err);
  return parsed<ActionsWorkflowRun>(c, ctx, "POST", fmt::format("{}/runs/{}/{}", repoPath(owner, repo), run, action),
                                    &jsonHeader());
}

// A log or archive read whole; a redirect to storage is an error status here.
Answer<std::string> bytesOf(Client& c, const Context& ctx, std::string owner, std::string repo, std::string_view tail) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  return c.getResponseWithAuth(ctx, "GET", repoPath(owner, repo) + std::string(tail), nullptr, nullptr);
}

Answer<transport::BodyPtr> streamOf(Client& c, const Context& ctx, std::string owner, std::string repo,
                                    std::string_view tail) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<transport::BodyPtr>(err);
  return c.getResponseReader(ctx, "GET", repoPath(owner, repo) + std::string(tail), nullptr, nullptr);
}
}  // namespace

Answer<ActionsWorkflowRun> ActionsService::RerunRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t run) {
  return runAction(*client, ctx, std::move(owner), std::move(repo), run, "rerun");
}

Answer<ActionsWorkflowRun> ActionsService::ApproveRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                          std::int64_t run) {
  return runAction(*client, ctx, std::move(owner), std::move(repo), run, "approve");
}

Answer<ActionsWorkflowRun> ActionsService::CancelRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t run) {
  return runAction(*client, ctx, std::move(owner), std::move(repo), run, "cancel");
}

Answer<ActionsWorkflowRun> ActionsService::ForceCancelRepoRun(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t run) {
  return runAction(*client, ctx, std::move(owner), std::move(repo), run, "force-cancel");
}

Answer<std::string> ActionsService::GetRepoRunLogs(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t run) {
  return bytesOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/runs/{}/logs", run));
}

Answer<transport::BodyPtr> ActionsService::GetRepoRunLogsReader(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t run) {
  return streamOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/runs/{}/logs", run));
}

// Jobs -----------------------------------------------------------------------------

Answer<ActionsService::Jobs> ActionsService::ListRepoJobsByRun(const Context& ctx, std::string owner, std::string repo,
                                                               std::int64_t run, ListRepoActionsJobsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Jobs>(err);
  return listActionJobs(ctx, fmt::format("{}/runs/{}/jobs", repoPath(owner, repo), run), std::move(opt));
}

Answer<ActionsService::Jobs> ActionsService::ListRepoJobsByRunAttempt(const Context& ctx, std::string owner,
                                                                      std::string repo, std::int64_t run,
                                                                      std::int64_t attempt,
                                                                      ListRepoActionsJobsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Jobs>(err);
  return listActionJobs(ctx, fmt::format("{}/runs/{}/attempts/{}/jobs", repoPath(owner, repo), run, attempt),
                        std::move(opt));
}

Answer<ActionsService::Jobs> ActionsService::ListRepoRunJobs(const Context& ctx, std::string owner, std::string repo,
                                                             ListRepoActionsJobsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Jobs>(err);
  return listActionJobs(ctx, repoPath(owner, repo) + "/jobs", std::move(opt));
}

Answer<ActionsService::Jobs> ActionsService::ListOrgRunJobs(const Context& ctx, std::string org,
                                                            ListRepoActionsJobsOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Jobs>(err);
  return listActionJobs(ctx, fmt::format("/orgs/{}/actions/jobs", org), std::move(opt));
}

Answer<ActionsService::Jobs> ActionsService::ListUserRunJobs(const Context& ctx, ListRepoActionsJobsOptions opt) {
  return listActionJobs(ctx, "/user/actions/jobs", std::move(opt));
}

Answer<ActionsService::Jobs> ActionsService::ListRunJobs(const Context& ctx, ListRepoActionsJobsOptions opt) {
  return listActionJobs(ctx, "/admin/actions/jobs", std::move(opt));
}

Answer<ActionsWorkflowJob> ActionsService::GetRepoRunJob(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t job) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowJob>(err);
  return parsed<ActionsWorkflowJob>(*client, ctx, "GET", fmt::format("{}/jobs/{}", repoPath(owner, repo), job),
                                    &jsonHeader());
}

Answer<ActionsWorkflowJob> ActionsService::RerunRepoRunJob(const Context& ctx, std::string owner, std::string repo,
                                                           std::int64_t run, std::int64_t job) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowJob>(err);
  return parsed<ActionsWorkflowJob>(
      *client, ctx, "POST", fmt::format("{}/runs/{}/jobs/{}/rerun", repoPath(owner, repo), run, job), &jsonHeader());
}

Answer<> ActionsService::RerunRepoRunFailedJobs(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t run) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("{}/runs/{}/rerun-failed-jobs", repoPath(owner, repo), run), &jsonHeader(), nullptr);
}

Answer<std::string> ActionsService::GetRepoRunJobLogs(const Context& ctx, std::string owner, std::string repo,
                                                      std::int64_t job) {
  return bytesOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/jobs/{}/logs", job));
}

Answer<transport::BodyPtr> ActionsService::GetRepoRunJobLogsReader(const Context& ctx, std::string owner,
                                                                   std::string repo, std::int64_t job) {
  return streamOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/jobs/{}/logs", job));
}

// Artifacts ------------------------------------------------------------------------

Answer<ActionsService::Artifacts> ActionsService::ListRepoArtifacts(const Context& ctx, std::string owner,
                                                                    std::string repo, ListActionsArtifactsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Artifacts>(err);
  return listActionArtifacts(ctx, repoPath(owner, repo) + "/artifacts", std::move(opt));
}

Answer<ActionsService::Artifacts> ActionsService::ListRepoRunArtifacts(const Context& ctx, std::string owner,
                                                                       std::string repo, std::int64_t run,
                                                                       ListActionsArtifactsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Artifacts>(err);
  return listActionArtifacts(ctx, fmt::format("{}/runs/{}/artifacts", repoPath(owner, repo), run), std::move(opt));
}

Answer<ActionsArtifact> ActionsService::GetRepoArtifact(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t artifact) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsArtifact>(err);
  return parsed<ActionsArtifact>(*client, ctx, "GET", fmt::format("{}/artifacts/{}", repoPath(owner, repo), artifact),
                                 &jsonHeader());
}

Answer<> ActionsService::DeleteRepoArtifact(const Context& ctx, std::string owner, std::string repo,
                                            std::int64_t artifact) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("{}/artifacts/{}", repoPath(owner, repo), artifact), nullptr, nullptr);
}

Answer<std::string> ActionsService::GetRepoArtifactArchive(const Context& ctx, std::string owner, std::string repo,
                                                           std::int64_t artifact) {
  return bytesOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/artifacts/{}/zip", artifact));
}

Answer<transport::BodyPtr> ActionsService::GetRepoArtifactArchiveReader(const Context& ctx, std::string owner,
                                                                        std::string repo, std::int64_t artifact) {
  return streamOf(*client, ctx, std::move(owner), std::move(repo), fmt::format("/artifacts/{}/zip", artifact));
}

// Workflows ------------------------------------------------------------------------

Answer<ActionsWorkflowResponse> ActionsService::ListRepoWorkflows(const Context& ctx, std::string owner,
                                                                  std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsWorkflowResponse>(err);
  return parsed<ActionsWorkflowResponse>(*client, ctx, "GET", repoPath(owner, repo) + "/workflows", &jsonHeader());
}

Answer<ActionsWorkflow> ActionsService::GetRepoWorkflow(const Context& ctx, std::string owner, std::string repo,
                                                        std::string workflow) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &workflow})) return noSend<ActionsWorkflow>(err);
  return parsed<ActionsWorkflow>(*client, ctx, "GET", fmt::format("{}/workflows/{}", repoPath(owner, repo), workflow),
                                 &jsonHeader());
}

Answer<> ActionsService::DisableRepoWorkflow(const Context& ctx, std::string owner, std::string repo,
                                             std::string workflow) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &workflow})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "PUT", fmt::format("{}/workflows/{}/disable", repoPath(owner, repo), workflow), nullptr, nullptr);
}

Answer<> ActionsService::EnableRepoWorkflow(const Context& ctx, std::string owner, std::string repo,
                                            std::string workflow) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &workflow})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "PUT", fmt::format("{}/workflows/{}/enable", repoPath(owner, repo), workflow), nullptr, nullptr);
}

Answer<std::optional<RunDetails>> ActionsService::DispatchRepoWorkflow(const Context& ctx, std::string owner,
                                                                       std::string repo, std::string workflow,
                                                                       const CreateActionsWorkflowDispatchOption& opt,
                                                                       bool returnRunDetails) {
  using R = std::optional<RunDetails>;
  if (auto err = escapeValidatePathSegments({&owner, &repo, &workflow})) return noSend<R>(err);
  if (auto err = opt.Validate()) return noSend<R>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<R>(body.error());
  std::string path = fmt::format("{}/workflows/{}/dispatches", repoPath(owner, repo), workflow);
  if (!returnRunDetails) {
    auto a = client->doRequestWithStatusHandleAuth(ctx, "POST", path, &jsonHeader(), *body);
    return {std::nullopt, a.Resp, a.Err};
  }
  auto a = parsed<RunDetails>(*client, ctx, "POST", path + "?return_run_details=true", &jsonHeader(), *body);
  if (a.Err) return {std::nullopt, a.Resp, a.Err};
  return {std::move(a.Value), a.Resp, {}};
}

}  // namespace vn::sdk
