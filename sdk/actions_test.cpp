// CI runs, jobs, logs, artifacts and workflows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal/platform/data/time.h"
#include "internal/testing/tls.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::FakeForge;
using testing::Reply;

// Runs the client's calls for CI runs, jobs, logs, artifacts and workflows against fake servers
// and checks requests and answers as literal text. Tables passed to `test::runCases` pin paths,
// query strings, error messages and statuses, with small helpers turning list answers into one
// comparable line. A further table records which bodiless requests carry a JSON content type. The
// last two tests put a second server behind a redirect, to see which downloads follow it, what
// credentials travel along and which schemes are refused.
std::string runSummary(const ActionsWorkflowRunsResponse& r) {
  std::string s = std::to_string(r.TotalCount) + ":";
  for (const auto& run : r.WorkflowRuns) s += " " + std::to_string(run.ID) + "/" + run.Status;
  return s;
}

// A row with no expected request line and status 0 describes a call refused by the client itself,
// before anything is sent. Other rows get their status from the fake server's reply, including
// those that end in an error: an answer can have an error and a successful status together.
TEST(ActionsRuns, Endpoints) {
  // The total of 9 is larger than the two runs listed, so `9: 3/queued 4/running` can only come
  // from the server's own count.
  const char* kRuns =
      R"({"total_count":9,"workflow_runs":[{"id":3,"status":"queued","actor":{"login":"ann"}},{"id":4,"status":"running"}]})";
  const char* kRun =
      R"({"id":3,"display_title":"Fix","event":"push","head_sha":"abc","run_attempt":2,"run_number":17,"status":"completed",
          "conclusion":"failure","actor":{"login":"ann"},"repository":{"full_name":"o/r"},"started_at":"2024-05-01T10:00:00Z"})";
  // clang-format off
  test::runCases({
      {"repository runs, every filter", [=](Client& c, const Context& x) {
         ListRepoActionsRunsOptions o;
         o.List = {2, 10};
         o.Branch = "main";
         o.Event = "push";
         o.Status = "queued";
         // `Status` and `Statuses` end up under the same key, the single one first, then the list
         // in its own order. The empty entry is not skipped and goes out as `status=`. The keys
         // themselves are sorted by name.
         o.Statuses = {"running", "", "waiting"};
         o.Actor = "ann";
         o.HeadSHA = "abc";
         o.ExcludePullRequests = true;
         auto a = c.ListRepoActionRuns(x, "o", "r", o);
         return out(a, runSummary(a.Value));
       },
       "GET /api/v1/repos/o/r/actions/runs?actor=ann&branch=main&event=push&exclude_pull_requests=true&head_sha=abc"
       "&limit=10&page=2&status=queued&status=running&status=&status=waiting",
       "", Reply::Json(200, kRuns), {"9: 3/queued 4/running", "", 200}},
      {"repository runs, page 0 and no filters", [](Client& c, const Context& x) {
         // Page 0 becomes page 1 while the size of 30 stays. The empty filters and the false flag
         // add nothing to the query, so `exclude_pull_requests` appears when true and is absent
         // when false.
         return out(c.ListRepoActionRuns(x, "o", "r", ListRepoActionsRunsOptions{{0, 30}, {}, {}, {}, {}, {}, {}, false}));
       },
       "GET /api/v1/repos/o/r/actions/runs?limit=30&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"runs of a workflow, escaped ID", [](Client& c, const Context& x) {
         // The slash in the workflow ID has to become `%2F`; left as it is, `dir/ci.yml` would
         // read as two path segments. Default options still send both paging keys, as
         // `limit=0&page=1`.
         return out(c.Actions.ListRepoRunsByWorkflow(x, "o", "r", "dir/ci.yml", ListRepoActionsRunsOptions{}));
       },
       "GET /api/v1/repos/o/r/actions/workflows/dir%2Fci.yml/runs?limit=0&page=1", "", Reply::Json(200, "{}"),
       {"", "", 200}},
      {"runs of a workflow, no workflow", [](Client& c, const Context& x) {
         // Segments are numbered over the caller's arguments alone: owner [0], repository [1],
         // workflow [2].
         return out(c.Actions.ListRepoRunsByWorkflow(x, "o", "r", "", ListRepoActionsRunsOptions{}));
       },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"organisation runs", [](Client& c, const Context& x) {
         ListRepoActionsRunsOptions o;
         o.List = {1, 5};
         o.Status = "success";
         return out(c.ListOrgActionRuns(x, "team a", o));
       },
       "GET /api/v1/orgs/team%20a/actions/runs?limit=5&page=1&status=success", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"organisation runs, no organisation", [](Client& c, const Context& x) {
         return out(c.ListOrgActionRuns(x, "", ListRepoActionsRunsOptions{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"account runs", [](Client& c, const Context& x) {
         // A negative page sets page and limit both to 0, so the size of 30 is lost.
         return out(c.ListUserActionRuns(x, ListRepoActionsRunsOptions{{-1, 30}, {}, {}, {}, {}, {}, {}, false}));
       },
       "GET /api/v1/user/actions/runs?limit=0&page=0", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"instance runs, a server refusal", [](Client& c, const Context& x) {
         return out(c.ListAdminActionRuns(x, ListRepoActionsRunsOptions{}));
       },
       "GET /api/v1/admin/actions/runs?limit=0&page=1", "", Reply::Json(403, R"({"message":"admins only"})"),
       {"", "admins only", 403}},
      {"one run", [=](Client& c, const Context& x) {
         auto a = c.GetRepoActionRun(x, "o", "r", 3);
         const auto& v = a.Value;
         // `Actor` and `Repository` are followed without a check, so the reply above must contain
         // both objects; without them this row could crash instead of failing with a readable
         // difference.
         return out(a, v.DisplayTitle + " " + v.Event + " #" + std::to_string(v.RunNumber) + " try " +
                           std::to_string(v.RunAttempt) + " " + v.Conclusion + " by " + v.Actor->UserName + " in " +
                           v.Repository->FullName + " at " + data::Timestamp(v.StartedAt));
       },
       "GET /api/v1/repos/o/r/actions/runs/3", "", Reply::Json(200, kRun),
       {"Fix push #17 try 2 failure by ann in o/r at 2024-05-01T10:00:00Z", "", 200}},
      {"one attempt", [](Client& c, const Context& x) {
         auto a = c.Actions.GetRepoRunAttempt(x, "o", "r", 3, 1);
         return out(a, std::to_string(a.Value.RunAttempt));
       },
       "GET /api/v1/repos/o/r/actions/runs/3/attempts/1", "", Reply::Json(200, R"({"id":3,"run_attempt":1})"),
       {"1", "", 200}},
      {"a run ID is sent as written", [](Client& c, const Context& x) { return out(c.GetRepoActionRun(x, "o", "r", -4)); },
       "GET /api/v1/repos/o/r/actions/runs/-4", "", Reply::Json(404, R"({"message":"not found"})"),
       {"", "not found", 404}},
      {"tasks, negative page", [](Client& c, const Context& x) {
         // Tasks arrive under the key `workflow_runs`, the same name the run listing uses, but
         // with other fields: the workflow ID is a file name here.
         auto a = c.ListRepoActionTasks(x, "o", "r", ListOptions{-1, 20});
         std::string s = std::to_string(a.Value.TotalCount);
         for (const auto& t : a.Value.WorkflowRuns) s += " " + t.Name + "@" + t.WorkflowID;
         return out(a, s);
       },
       "GET /api/v1/repos/o/r/actions/tasks?limit=0&page=0", "",
       Reply::Json(200, R"({"total_count":2,"workflow_runs":[{"id":1,"name":"build","workflow_id":"ci.yml"},
                           {"id":2,"name":"test","workflow_id":"ci.yml"}]})"),
       {"2 build@ci.yml test@ci.yml", "", 200}},
      {"delete a run", [](Client& c, const Context& x) { return out(c.DeleteRepoActionRun(x, "o", "r", 3)); },
       "DELETE /api/v1/repos/o/r/actions/runs/3", "", Reply::Text(204, ""), {"", "", 204}},
      {"rerun", [](Client& c, const Context& x) {
         auto a = c.RerunRepoActionRun(x, "o", "r", 3);
         return out(a, a.Value.Status);
       },
       "POST /api/v1/repos/o/r/actions/runs/3/rerun", "", Reply::Json(201, R"({"id":3,"status":"queued"})"),
       {"queued", "", 201}},
      {"rerun carried out, empty answer", [](Client& c, const Context& x) {
         // The server answered 201 but sent no body, so decoding fails. The status is still
         // reported beside the error, which lets a caller see that the rerun was accepted and that
         // repeating the call would ask for another.
         return out(c.RerunRepoActionRun(x, "o", "r", 3));
       },
       "POST /api/v1/repos/o/r/actions/runs/3/rerun", "", Reply::Text(201, ""),
       {"", "unexpected end of JSON input", 201}},
      {"approve", [](Client& c, const Context& x) { return out(c.Actions.ApproveRepoRun(x, "o", "r", 3)); },
       "POST /api/v1/repos/o/r/actions/runs/3/approve", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"cancel", [](Client& c, const Context& x) { return out(c.Actions.CancelRepoRun(x, "o", "r", 3)); },
       "POST /api/v1/repos/o/r/actions/runs/3/cancel", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"force cancel", [](Client& c, const Context& x) { return out(c.Actions.ForceCancelRepoRun(x, "o", "r", 3)); },
       "POST /api/v1/repos/o/r/actions/runs/3/force-cancel", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"cancel, no owner", [](Client& c, const Context& x) { return out(c.Actions.CancelRepoRun(x, "", "r", 3)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"run logs, bytes", [](Client& c, const Context& x) {
         // The body is passed on undecoded, control bytes included. In the literals, the `z` after
         // `\x04` ends the escape because it is no hex digit; text starting with `a` would be
         // taken into it, `\x04a` being the single byte 0x4A.
         auto a = c.Actions.GetRepoRunLogs(x, "o", "r", 3);
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/actions/runs/3/logs", "", Reply::Text(200, "PK\x03\x04zip"), {"PK\x03\x04zip", "", 200}},
      {"run logs, no repository", [](Client& c, const Context& x) { return out(c.Actions.GetRepoRunLogs(x, "o", "", 3)); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
  });
  // clang-format on
}

// Prints the server's total and then the names in the order received, so `4: a b` shows a page of
// two out of four.
std::string jobSummary(const ActionsWorkflowJobsResponse& r) {
  std::string s = std::to_string(r.TotalCount) + ":";
  for (const auto& j : r.Jobs) s += " " + j.Name;
  return s;
}

TEST(ActionsJobsAndArtifacts, Endpoints) {
  const char* kJob =
      R"({"id":42,"run_id":7,"name":"build","status":"completed","conclusion":"success","runner_name":"r1",
          "labels":["linux","x64"],"steps":[{"name":"checkout","number":1,"status":"completed","conclusion":"success"}]})";
  const char* kArtifacts =
      R"({"total_count":3,"artifacts":[{"id":5,"name":"dist","size_in_bytes":1024,"expired":true,
          "workflow_run":{"id":7,"head_branch":"main"}}]})";
  // clang-format off
  test::runCases({
      {"jobs of a run, filtered", [](Client& c, const Context& x) {
         auto a = c.ListRepoActionRunJobs(x, "o", "r", 7, ListRepoActionsJobsOptions{{0, 10}, "failure"});
         return out(a, jobSummary(a.Value));
       },
       "GET /api/v1/repos/o/r/actions/runs/7/jobs?limit=10&page=1&status=failure", "",
       Reply::Json(200, R"({"total_count":4,"jobs":[{"name":"a"},{"name":"b"}]})"), {"4: a b", "", 200}},
      {"jobs of an attempt", [](Client& c, const Context& x) {
         return out(c.Actions.ListRepoJobsByRunAttempt(x, "o", "r", 7, 2, ListRepoActionsJobsOptions{}));
       },
       "GET /api/v1/repos/o/r/actions/runs/7/attempts/2/jobs?limit=0&page=1", "", Reply::Json(200, "{}"),
       {"", "", 200}},
      {"jobs of a repository", [](Client& c, const Context& x) {
         // A size of 0 is sent as `limit=0` and does not disturb the page, which stays 3; the
         // empty status is left out of the query.
         return out(c.ListRepoActionJobs(x, "o", "r", ListRepoActionsJobsOptions{{3, 0}, ""}));
       },
       "GET /api/v1/repos/o/r/actions/jobs?limit=0&page=3", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"jobs of an organisation", [](Client& c, const Context& x) {
         return out(c.ListOrgActionJobs(x, "org", ListRepoActionsJobsOptions{}));
       },
       "GET /api/v1/orgs/org/actions/jobs?limit=0&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"jobs of an organisation, none named", [](Client& c, const Context& x) {
         return out(c.ListOrgActionJobs(x, "", ListRepoActionsJobsOptions{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"jobs of the account", [](Client& c, const Context& x) {
         return out(c.ListUserActionJobs(x, ListRepoActionsJobsOptions{{1, 1}, "queued"}));
       },
       "GET /api/v1/user/actions/jobs?limit=1&page=1&status=queued", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"jobs of the instance", [](Client& c, const Context& x) {
         return out(c.ListAdminActionJobs(x, ListRepoActionsJobsOptions{}));
       },
       "GET /api/v1/admin/actions/jobs?limit=0&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"one job", [=](Client& c, const Context& x) {
         auto a = c.GetRepoActionJob(x, "o", "r", 42);
         const auto& j = a.Value;
         // `at` throws on a missing element, so a list that failed to decode ends this test with
         // an exception and not with a read past the end.
         return out(a, j.Name + " run " + std::to_string(j.RunID) + " " + j.Conclusion + " on " + j.RunnerName + " [" +
                           j.Labels.at(0) + "," + j.Labels.at(1) + "] " + j.Steps.at(0).Name);
       },
       "GET /api/v1/repos/o/r/actions/jobs/42", "", Reply::Json(200, kJob),
       {"build run 7 success on r1 [linux,x64] checkout", "", 200}},
      {"rerun one job: run before job", [](Client& c, const Context& x) { return out(c.RerunRepoActionJob(x, "o", "r", 7, 42)); },
       "POST /api/v1/repos/o/r/actions/runs/7/jobs/42/rerun", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"rerun failed jobs", [](Client& c, const Context& x) { return out(c.RerunRepoActionRunFailedJobs(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/actions/runs/7/rerun-failed-jobs", "", Reply::Text(204, ""), {"", "", 204}},
      {"rerun failed jobs, conflict", [](Client& c, const Context& x) { return out(c.RerunRepoActionRunFailedJobs(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/actions/runs/7/rerun-failed-jobs", "", Reply::Json(409, R"({"message":"run is not done"})"),
       {"", "run is not done", 409}},
      {"job log, bytes", [](Client& c, const Context& x) {
         auto a = c.GetRepoActionJobLogs(x, "o", "r", 42);
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/actions/jobs/42/logs", "", Reply::Text(200, "line 1\nline 2\n"),
       {"line 1\nline 2\n", "", 200}},
      {"job log, bytes of a refusal", [](Client& c, const Context& x) {
         // A refusal that is not JSON gives both results at once: `Value` holds the raw body
         // `gone`, and the error is a general text built from status, path, method and body.
         // Callers must look at the error before using the bytes as a log.
         auto a = c.GetRepoActionJobLogs(x, "o", "r", 42);
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/actions/jobs/42/logs", "", Reply::Text(404, "gone"),
       {"gone", "unknown API error: 404\nRequest: '/api/v1/repos/o/r/actions/jobs/42/logs' with 'GET' method and 'gone' body", 404}},
      {"artifacts of a repository", [](Client& c, const Context& x) {
         auto a = c.ListRepoActionArtifacts(x, "o", "r", ListActionsArtifactsOptions{{0, 5}, "dist"});
         const auto& f = a.Value.Artifacts.at(0);
         return out(a, std::to_string(a.Value.TotalCount) + " " + f.Name + " " + std::to_string(f.SizeInBytes) +
                           (f.Expired ? " expired" : "") + " run " + std::to_string(f.WorkflowRun->ID) + "@" +
                           f.WorkflowRun->HeadBranch);
       },
       "GET /api/v1/repos/o/r/actions/artifacts?limit=5&name=dist&page=1", "", Reply::Json(200, kArtifacts),
       {"3 dist 1024 expired run 7@main", "", 200}},
      {"artifacts of a run", [](Client& c, const Context& x) {
         return out(c.ListRepoActionRunArtifacts(x, "o", "r", 7, ListActionsArtifactsOptions{}));
       },
       "GET /api/v1/repos/o/r/actions/runs/7/artifacts?limit=0&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"artifacts of a run, no owner", [](Client& c, const Context& x) {
         return out(c.ListRepoActionRunArtifacts(x, "", "r", 7, ListActionsArtifactsOptions{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"one artifact", [](Client& c, const Context& x) {
         auto a = c.GetRepoActionArtifact(x, "o", "r", 5);
         return out(a, a.Value.ArchiveDownloadURL);
       },
       "GET /api/v1/repos/o/r/actions/artifacts/5", "", Reply::Json(200, R"({"id":5,"archive_download_url":"https://h/z"})"),
       {"https://h/z", "", 200}},
      {"delete an artifact", [](Client& c, const Context& x) { return out(c.DeleteRepoActionArtifact(x, "o", "r", 5)); },
       "DELETE /api/v1/repos/o/r/actions/artifacts/5", "", Reply::Text(204, ""), {"", "", 204}},
      {"artifact archive, bytes", [](Client& c, const Context& x) {
         auto a = c.GetRepoActionArtifactArchive(x, "o", "r", 5);
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/actions/artifacts/5/zip", "", Reply::Text(200, "PK"), {"PK", "", 200}},
  });
  // clang-format on
}

TEST(ActionsWorkflows, Endpoints) {
  // clang-format off
  test::runCases({
      {"list: one request, no paging", [](Client& c, const Context& x) {
         auto a = c.ListRepoActionWorkflows(x, "o", "r");
         std::string s = std::to_string(a.Value.TotalCount);
         for (const auto& w : a.Value.Workflows) s += " " + w.ID + "=" + w.State;
         return out(a, s);
       },
       "GET /api/v1/repos/o/r/actions/workflows", "",
       Reply::Json(200, R"({"total_count":2,"workflows":[{"id":"ci.yml","state":"active"},{"id":"nightly.yml","state":"disabled_manually"}]})"),
       {"2 ci.yml=active nightly.yml=disabled_manually", "", 200}},
      {"one", [](Client& c, const Context& x) {
         auto a = c.GetRepoActionWorkflow(x, "o", "r", "ci.yml");
         return out(a, a.Value.Name + " " + a.Value.Path + " " + a.Value.BadgeURL);
       },
       "GET /api/v1/repos/o/r/actions/workflows/ci.yml", "",
       Reply::Json(200, R"({"id":"ci.yml","name":"CI","path":".ci/ci.yml","badge_url":"https://h/b.svg"})"),
       {"CI .ci/ci.yml https://h/b.svg", "", 200}},
      {"disable", [](Client& c, const Context& x) { return out(c.DisableRepoActionWorkflow(x, "o", "r", "ci.yml")); },
       "PUT /api/v1/repos/o/r/actions/workflows/ci.yml/disable", "", Reply::Text(204, ""), {"", "", 204}},
      {"enable", [](Client& c, const Context& x) { return out(c.EnableRepoActionWorkflow(x, "o", "r", "ci.yml")); },
       "PUT /api/v1/repos/o/r/actions/workflows/ci.yml/enable", "", Reply::Text(204, ""), {"", "", 204}},
      {"enable, no workflow", [](Client& c, const Context& x) { return out(c.EnableRepoActionWorkflow(x, "o", "r", "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"dispatch without details", [](Client& c, const Context& x) {
         // Passing false asks for no run details: no query parameter is sent, the empty 204 is a
         // success, and `Value` stays unset. The empty input map is left out of the body as well.
         auto a = c.DispatchRepoActionWorkflow(x, "o", "r", "ci.yml", CreateActionsWorkflowDispatchOption{"main", {}}, false);
         return out(a, a.Value ? "details" : "none");
       },
       "POST /api/v1/repos/o/r/actions/workflows/ci.yml/dispatches", R"({"ref":"main"})", Reply::Text(204, ""),
       {"none", "", 204}},
      {"dispatch with details and inputs", [](Client& c, const Context& x) {
         CreateActionsWorkflowDispatchOption o{"main", {{"level", "debug"}, {"a<b", "x&y"}}};
         auto a = c.DispatchRepoActionWorkflow(x, "o", "r", "ci.yml", o, true);
         return out(a, a.Value ? std::to_string(a.Value->WorkflowRunID) + " " + a.Value->HTMLURL : "none");
       },
       "POST /api/v1/repos/o/r/actions/workflows/ci.yml/dispatches?return_run_details=true",
       R"({"ref":"main","inputs":{"a\u003cb":"x\u0026y","level":"debug"}})",
       Reply::Json(200, R"({"workflow_run_id":15,"run_url":"https://h/api/runs/15","html_url":"https://h/o/r/actions/runs/15"})"),
       {"15 https://h/o/r/actions/runs/15", "", 200}},
      {"dispatch with details, empty answer", [](Client& c, const Context& x) {
         // With details requested, an empty 204 is an error, although the same reply is a success
         // when the flag is false. `Value` stays unset, and the status is still there to show that
         // the server accepted the dispatch.
         auto a = c.DispatchRepoActionWorkflow(x, "o", "r", "ci.yml", CreateActionsWorkflowDispatchOption{"main", {}}, true);
         return out(a, a.Value ? "details" : "none");
       },
       "POST /api/v1/repos/o/r/actions/workflows/ci.yml/dispatches?return_run_details=true", R"({"ref":"main"})",
       Reply::Text(204, ""), {"none", "unexpected end of JSON input", 204}},
      {"dispatch, empty ref", [](Client& c, const Context& x) {
         return out(c.DispatchRepoActionWorkflow(x, "o", "r", "ci.yml", CreateActionsWorkflowDispatchOption{}, true));
       },
       "", "", {}, {"", "empty Ref field", 0}},
      {"dispatch, empty workflow before empty ref", [](Client& c, const Context& x) {
         // Workflow and ref are both empty. The path is checked first, so the message names
         // segment [2] and not the `Ref` field.
         return out(c.DispatchRepoActionWorkflow(x, "o", "r", "", CreateActionsWorkflowDispatchOption{}, false));
       },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"dispatch refused", [](Client& c, const Context& x) {
         return out(c.DispatchRepoActionWorkflow(x, "o", "r", "ci.yml", CreateActionsWorkflowDispatchOption{"nope", {}}, false));
       },
       "POST /api/v1/repos/o/r/actions/workflows/ci.yml/dispatches", R"({"ref":"nope"})",
       Reply::Json(422, R"({"message":"ref not found"})"), {"", "ref not found", 422}},
  });
  // clang-format on
}

// Which requests carry the JSON content type although they have no body.
TEST(Actions, JSONHeaderOnlyWhereMarked) {
  // Rows pair a call with the expected header. The HTTP method does not decide it: deleting a run
  // carries the JSON type, deleting an artifact does not.
  struct C {
    std::string name;
    std::function<void(Client&)> call;
    bool json;
  };
  Context x;
  // clang-format off
  std::vector<C> cases = {
      {"run listing", [&](Client& c) { (void)c.ListRepoActionRuns(x, "o", "r", ListRepoActionsRunsOptions{}); }, true},
      {"run", [&](Client& c) { (void)c.GetRepoActionRun(x, "o", "r", 1); }, true},
      {"tasks", [&](Client& c) { (void)c.ListRepoActionTasks(x, "o", "r", ListOptions{}); }, true},
      {"run deletion", [&](Client& c) { (void)c.DeleteRepoActionRun(x, "o", "r", 1); }, true},
      {"rerun", [&](Client& c) { (void)c.RerunRepoActionRun(x, "o", "r", 1); }, true},
      {"failed-job rerun", [&](Client& c) { (void)c.RerunRepoActionRunFailedJobs(x, "o", "r", 1); }, true},
      {"job", [&](Client& c) { (void)c.GetRepoActionJob(x, "o", "r", 1); }, true},
      {"artifact", [&](Client& c) { (void)c.GetRepoActionArtifact(x, "o", "r", 1); }, true},
      {"workflows", [&](Client& c) { (void)c.ListRepoActionWorkflows(x, "o", "r"); }, true},
      {"run log", [&](Client& c) { (void)c.Actions.GetRepoRunLogs(x, "o", "r", 1); }, false},
      {"run log stream", [&](Client& c) { (void)c.Actions.GetRepoRunLogsReader(x, "o", "r", 1).Value->Close(); }, false},
      {"job log", [&](Client& c) { (void)c.GetRepoActionJobLogs(x, "o", "r", 1); }, false},
      {"job log stream", [&](Client& c) { (void)c.Actions.GetRepoRunJobLogsReader(x, "o", "r", 1).Value->Close(); }, false},
      {"archive", [&](Client& c) { (void)c.GetRepoActionArtifactArchive(x, "o", "r", 1); }, false},
      {"archive stream", [&](Client& c) { (void)c.GetRepoActionArtifactArchiveReader(x, "o", "r", 1).Value->Close(); }, false},
      {"artifact deletion", [&](Client& c) { (void)c.DeleteRepoActionArtifact(x, "o", "r", 1); }, false},
      {"workflow enabling", [&](Client& c) { (void)c.EnableRepoActionWorkflow(x, "o", "r", "w"); }, false},
      {"workflow disabling", [&](Client& c) { (void)c.DisableRepoActionWorkflow(x, "o", "r", "w"); }, false},
  };
  // clang-format on
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeForge forge;
    // Any path gets the same 200 reply, so the rows need no routes. The stream rows depend on it
    // too: they call `Close()` through `Value` without checking it, which requires an answer with
    // a reader.
    forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "{}"); });
    auto c = test::newTestClient(forge);
    tc.call(*c);
    auto reqs = forge.Requests();
    // A failed assertion ends the whole test, leaving later rows unrun; it has to stop here, since
    // `reqs[0]` is read next.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), tc.json ? "application/json" : "");
    EXPECT_EQ(reqs[0].body, "");
  }
}

// The three downloads: the byte form stops at a redirect to storage, the
// stream form follows it once, without the account's credentials.
TEST(Actions, DownloadsAndStorageRedirects) {
  // The same download in its two forms. `bytes` returns the whole body as a string, `stream` a
  // reader that the caller has to close.
  struct Download {
    std::string name, path;
    std::function<Answer<std::string>(Client&)> bytes;
    std::function<Answer<transport::BodyPtr>(Client&)> stream;
  };
  Context x;
  std::vector<Download> downloads = {
      {"run logs", "/api/v1/repos/o/r/actions/runs/3/logs",
       [&](Client& c) { return c.Actions.GetRepoRunLogs(x, "o", "r", 3); },
       [&](Client& c) { return c.Actions.GetRepoRunLogsReader(x, "o", "r", 3); }},
      {"job logs", "/api/v1/repos/o/r/actions/jobs/42/logs",
       [&](Client& c) { return c.GetRepoActionJobLogs(x, "o", "r", 42); },
       [&](Client& c) { return c.Actions.GetRepoRunJobLogsReader(x, "o", "r", 42); }},
      {"artifact archive", "/api/v1/repos/o/r/actions/artifacts/5/zip",
       [&](Client& c) { return c.GetRepoActionArtifactArchive(x, "o", "r", 5); },
       [&](Client& c) { return c.GetRepoActionArtifactArchiveReader(x, "o", "r", 5); }},
  };
  for (const auto& d : downloads) {
    SCOPED_TRACE(d.name);
    // Separate servers with separate request lists, so the test can tell which of them saw a
    // request and with what headers. Both are new for each download, which the counts below rely
    // on.
    FakeForge forge, storage;
    storage.Route("GET", "/blob", Reply::Text(200, "stored bytes"));
    forge.Route("GET", d.path, Reply::Redirect(302, storage.URL() + "/blob?sig=abc"));
    auto tc = transport::New(forge.URL(), "tok", false);
    // Two HTTP clients go in, the ordinary one for the API and one from `tc.Storage()` for the
    // redirect target. The stream form needs both: its first request goes to the instance, its
    // second to storage without the token.
    auto c = *NewClient(forge.URL(),
                        {SetHTTPClient(tc.API()), SetStorageHTTPClient(tc.Storage().API()), SetVornaVersion("")});

    auto b = d.bytes(*c);
    // For the byte form the redirect is the final answer and counts as an error, with the 302
    // readable from the response.
    ASSERT_TRUE(b.Err);
    EXPECT_EQ(b.Resp->StatusCode(), 302);
    // `rfind` with position 0 tests for a prefix. The rest of the message quotes the request and
    // the reply body, which this check leaves open.
    EXPECT_EQ(b.Err.Message().rfind("unknown API error: 302\n", 0), 0u) << b.Err.Message();
    EXPECT_EQ(storage.Requests().size(), 0u);
    // This is the byte call's own request. It shows that the token does go to the API, which gives
    // the missing header on the storage side its meaning.
    EXPECT_EQ(forge.Requests().back().Header("Authorization"), "token tok");

    auto s = d.stream(*c);
    ASSERT_FALSE(s.Err) << s.Err.Message();
    EXPECT_EQ(*transport::ReadAll(*s.Value), "stored bytes");
    // `Close` returns an error value, so false means that it closed without one.
    EXPECT_FALSE(s.Value->Close());
    // The status belongs to the last answer, the one from storage, and not to the 302 before it.
    EXPECT_EQ(s.Resp->StatusCode(), 200);
    ASSERT_EQ(storage.Requests().size(), 1u);
    EXPECT_EQ(storage.Requests()[0].Param("sig"), "abc");
    EXPECT_FALSE(storage.Requests()[0].HasHeader("Authorization"));
    EXPECT_FALSE(storage.Requests()[0].HasHeader("Sudo"));

    // A refused download: the error and a reader over the refusal.
    forge.Route("GET", d.path, Reply::Json(404, R"({"message":"log expired"})"));
    auto e = d.stream(*c);
    EXPECT_EQ(e.Err.Message(), "log expired");
    EXPECT_EQ(e.Resp->StatusCode(), 404);
    // `Value` is set even though `Err` is: a caller that returns early on the error still has a
    // reader to close.
    ASSERT_TRUE(e.Value);
    // The error text was taken from this body, yet reading it gives the complete JSON again.
    EXPECT_EQ(*transport::ReadAll(*e.Value), R"({"message":"log expired"})");
    EXPECT_FALSE(e.Value->Close());

    // A redirect to a scheme that is neither https nor the instance's.
    forge.Route("GET", d.path, Reply::Redirect(302, "ftp://storage.example/blob"));
    auto f = d.stream(*c);
    // The storage server here is plain http and was accepted above because the instance is http
    // too. `ftp` is neither, so the call ends before a second request.
    EXPECT_EQ(f.Err.Message(), "storage redirect must use https or the scheme of the instance");
    // Unlike the 404 case there is no reader, so code must test `Value` before closing it.
    EXPECT_FALSE(f.Value);
    EXPECT_EQ(storage.Requests().size(), 1u);
  }
}

// An instance reached over https may not hand a log to a plain-http host.
TEST(Actions, StreamRefusesAPlainHTTPStorageHostOfAnHTTPSInstance) {
  // The process ID in the name keeps test processes running side by side out of each other's
  // certificates.
  auto dir = std::filesystem::temp_directory_path() / ("vn-actions-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto certs = testing::MakeTestCertificates(dir.string());
  // This server speaks TLS with the certificate just made, so its URL is https; the storage server
  // gets no certificate and stays on plain http. The refusal below rests on that difference.
  FakeForge forge(testing::TLSFiles{certs.server_cert, certs.server_key, ""});
  FakeForge storage;
  storage.Route("GET", "/blob", Reply::Text(200, "stored bytes"));
  forge.Route("GET", "/api/v1/repos/o/r/actions/jobs/42/logs", Reply::Redirect(302, storage.URL() + "/blob"));
  auto tc = transport::New(forge.URL(), "tok", true);
  auto c = *NewClient(forge.URL(),
                      {SetHTTPClient(tc.API()), SetStorageHTTPClient(tc.Storage().API()), SetVornaVersion("")});
  auto a = c->Actions.GetRepoRunJobLogsReader(Context(), "o", "r", 42);
  // `http` is allowed only when the instance itself uses it, as in the download test above. Here
  // the instance uses https, so a plain-http target matches neither half of the rule.
  EXPECT_EQ(a.Err.Message(), "storage redirect must use https or the scheme of the instance");
  EXPECT_FALSE(a.Value);
  // One request at the API shows that the TLS connection worked and the redirect was received, so
  // the refusal comes from the check on the target and not from a failed connection.
  EXPECT_EQ(forge.Requests().size(), 1u);
  // The check runs before anything is sent to the target, so the storage host is not contacted.
  EXPECT_EQ(storage.Requests().size(), 0u);
  // The `EXPECT` checks above do not return early, so a failed one still reaches this line and the
  // certificates are removed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vn::sdk
