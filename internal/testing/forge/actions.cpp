// Workflows, their runs and jobs, the runs' logs and artifacts.
#include <algorithm>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"
#include "internal/testing/zip_writer.h"

namespace vn::testing::forge {
namespace {

// A workflow as the API answers it, its links filled in.
Json workflowRecord(const State& s, const Repo& repo, const Json& w) {
  // Works on a copy, so the links never enter the stored workflow. For "ci.yml" in "acme/tools"
  // the API link ends in "/repos/acme/tools/actions/workflows/ci.yml".
  Json j = w;
  const std::string full = s.fullName(repo), id = str(w, "id");
  j["url"] = s.base + "/api/v1/repos/" + full + "/actions/workflows/" + id;
  j["html_url"] = s.base + "/" + full + "/actions?workflow=" + id;
  j["badge_url"] = s.base + "/" + full + "/actions/workflows/" + id + "/badge.svg";
  // Only a default: a state that switchWorkflow() has stored is kept.
  if (!j.contains("state")) j["state"] = "active";
  return j;
}

std::vector<Json> workflowsOf(const State& s, const Repo& repo) {
  std::vector<Json> out;
  for (const auto& w : repo.workflows) out.push_back(workflowRecord(s, repo, w));
  return out;
}

// A listing's page in its envelope: the total and the records under `key`.
Reply listing(const Call& c, const char* key, const Json& list) {
  Reply reply = page(c.s, c, list);
  // The total counts the whole filtered list, not the page: with 45 records and a page of 20,
  // total_count is 45 and the array holds 20. The page's body is parsed first, since nesting it as
  // it is would put a string under `key`.
  reply.body = Json{{"total_count", list.size()}, {key, Json::parse(reply.body)}}.dump();
  return reply;
}

// The runs, newest first, that the listing's filters keep; `workflow`
// names the file of the workflow they ran, when given.
Json runs(Call& c, const std::string& workflow) {
  // Comes before the filters, so that they judge each record as lookAt() leaves it.
  for (auto& [id, run] : c.repo->runs) c.s.lookAt(*c.repo, run);
  std::vector<std::string> statuses;
  // The parameter may repeat, and Param() would give only its first value. With
  // status=queued&status=failure a run that matches either one is kept.
  auto [b, e] = c.r.params.equal_range("status");
  for (auto it = b; it != e; ++it) statuses.push_back(it->second);
  const std::string branch = c.r.Param("branch"), event = c.r.Param("event"), actor = c.r.Param("actor"),
                    sha = c.r.Param("head_sha");
  Json list = Json::array();
  // The map is ordered by run id, so walking it backwards puts the highest id first.
  for (auto it = c.repo->runs.rbegin(); it != c.repo->runs.rend(); ++it) {
    const Json& run = it->second.record;
    // A run's path is the workflow's file, "@" and a ref. Including the "@" in the prefix keeps
    // "ci.yml" from also matching "ci.yml.old@main".
    if (!workflow.empty() && !str(run, "path").starts_with(workflow + "@")) continue;
    // A status filter is a state or an outcome.
    if (!statuses.empty() && std::none_of(statuses.begin(), statuses.end(), [&](const std::string& want) {
          // A failed run that is done matches both "completed", by its status, and "failure", by
          // its conclusion.
          return want == str(run, "status") || want == str(run, "conclusion");
        }))
      continue;
    if (!branch.empty() && str(run, "head_branch") != branch) continue;
    if (!event.empty() && str(run, "event") != event) continue;
    // Logins ignore case, while branch, event and commit must match exactly.
    if (!actor.empty() && lower(str(run.value("actor", Json::object()), "login")) != lower(actor)) continue;
    if (!sha.empty() && str(run, "head_sha") != sha) continue;
    list.push_back(run);
  }
  return list;
}

// Fills in a copy of the stored artifact. Its links come from its id, and the `workflow_run` part
// is built from the run on each call, so it follows the run's record.
Json artifactRecord(const Call& c, const Run& run, const Json& a) {
  Json j = a;
  const std::string url = c.s.base + "/api/v1/repos/" + c.s.fullName(*c.repo) + "/actions/artifacts/" +
                          std::to_string(a.value("id", 0));
  j["url"] = url;
  j["archive_download_url"] = url + "/zip";
  if (!j.contains("expired")) j["expired"] = false;
  // An artifact without a time of its own takes the run's completion time, or null while the run
  // has none.
  if (!j.contains("created_at")) j["created_at"] = run.record.value("completed_at", Json());
  j["workflow_run"] = Json{{"id", run.record.value("id", 0)},
                           {"head_branch", str(run.record, "head_branch")},
                           {"head_sha", str(run.record, "head_sha")},
                           {"repository_id", c.repo->meta.value("id", 0)}};
  return j;
}

Reply zip(const std::vector<ZipEntry>& entries) {
  Reply reply;
  reply.body = MakeZip(entries);
  reply.headers.emplace_back("Content-Type", "application/zip");
  return reply;
}

Answer workflows(Call& c) { return listing(c, "workflows", Json(workflowsOf(c.s, *c.repo))); }

// The workflow the route's first hole names by its file.
Json* workflowOf(Call& c) {
  // Returns a pointer into the repository's own list, so that switchWorkflow() can edit the stored
  // workflow. It holds only until that list changes size.
  for (auto& w : c.repo->workflows)
    if (str(w, "id") == c[0]) return &w;
  return nullptr;
}

Answer workflow(Call& c) {
  Json* wf = workflowOf(c);
  if (!wf) return missing("workflow", "id: " + c[0]);
  return json(200, workflowRecord(c.s, *c.repo, *wf));
}

Answer workflowRuns(Call& c) {
  // Checked first, so an unknown workflow is reported as missing, while a known one that never ran
  // gives an empty list.
  if (!workflowOf(c)) return missing("workflow", "id: " + c[0]);
  return listing(c, "workflow_runs", runs(c, c[0]));
}

// Changes the stored workflow, so later answers from workflow() and workflows() show the new
// state. Repeating the call keeps the state and renews only the time.
Answer switchWorkflow(Call& c, bool on) {
  Json* wf = workflowOf(c);
  if (!wf) return missing("workflow", "id: " + c[0]);
  (*wf)["state"] = on ? "active" : "disabled_manually";
  (*wf)["updated_at"] = UTCNowText();
  return noContent();
}
Answer disableWorkflow(Call& c) { return switchWorkflow(c, false); }
Answer enableWorkflow(Call& c) { return switchWorkflow(c, true); }

Answer artifacts(Call& c) {
  const std::string name = c.r.Param("name");
  Json list = Json::array();
  // Runs go from the highest id down, while the artifacts of one run keep their stored order.
  for (auto it = c.repo->runs.rbegin(); it != c.repo->runs.rend(); ++it)
    for (const auto& a : it->second.artifacts)
      if (name.empty() || str(a, "name") == name) list.push_back(artifactRecord(c, it->second, a));
  return listing(c, "artifacts", list);
}

// The artifact the route's first hole names, with its run.
std::pair<Run*, Json*> artifactOf(Call& c) {
  // The route names no run, so every run of the repository is searched and the first match wins. A
  // hole that is not a number matches nothing. Both pointers lead into the model and end with the
  // next change to the run's artifacts.
  auto id = number(c[0]);
  for (auto& [run_id, run] : c.repo->runs)
    for (auto& a : run.artifacts)
      if (id && a.value("id", 0) == *id) return {&run, &a};
  return {nullptr, nullptr};
}

Answer artifact(Call& c) {
  auto [run, a] = artifactOf(c);
  if (!a) return missing("artifact", "id: " + c[0]);
  return json(200, artifactRecord(c, *run, *a));
}

Answer deleteArtifact(Call& c) {
  auto [run, a] = artifactOf(c);
  if (!a) return missing("artifact", "id: " + c[0]);
  // The files go first because their key is read through `a`, which no longer points at this
  // artifact once the vector has closed the gap.
  run->artifact_files.erase(a->value("id", std::int64_t{0}));
  // Subtracting the start of the storage turns the pointer into an index: the third artifact gives
  // 2, and begin() + 2 is erased.
  run->artifacts.erase(run->artifacts.begin() + (a - run->artifacts.data()));
  return noContent();
}

Answer artifactZip(Call& c) {
  auto [run, a] = artifactOf(c);
  if (!a) return missing("artifact", "id: " + c[0]);
  std::vector<ZipEntry> entries;
  // The files are a JSON object of name to text, and each value must be a string. An artifact with
  // no files kept gives an archive without entries.
  for (const auto& [name, text] : run->artifact_files[a->value("id", std::int64_t{0})].items())
    entries.push_back(ZipEntry::File(name, text.get<std::string>()));
  return zip(entries);
}

// The empty name turns the workflow filter off.
Answer listRuns(Call& c) { return listing(c, "workflow_runs", runs(c, "")); }

// The run the route's first hole names; null for one that is missing, or
// that is not a number.
Run* runOf(Call& c) {
  auto id = number(c[0]);
  // A hole that is no number takes the same way out as an unknown id, and noRun() tells the two
  // apart afterwards.
  auto it = id ? c.repo->runs.find(*id) : c.repo->runs.end();
  return it == c.repo->runs.end() ? nullptr : &it->second;
}
// For use once runOf() has returned null. An unknown "12" is reported as a missing run, while
// "abc" gets no answer from this handler.
Answer noRun(const Call& c) { return number(c[0]) ? Answer(missing("run", "id: " + c[0])) : std::nullopt; }

Answer run(Call& c) {
  Run* run = runOf(c);
  if (!run) return noRun(c);
  c.s.lookAt(*c.repo, *run);
  return json(200, run->record);
}

Answer deleteRun(Call& c) {
  Run* run = runOf(c);
  if (!run) return noRun(c);
  // Only a completed run can go; a queued or running one stays and the client gets a 400.
  if (str(run->record, "status") != "completed")
    return message(400, "run " + c[0] + " is not done; cancel it before deleting it");
  // The run's jobs, logs and artifacts are held inside it and go with it. `run` dangles after
  // this, so nothing may read it below.
  c.repo->runs.erase(run->record.value("id", std::int64_t{0}));
  return noContent();
}

Answer runJobs(Call& c) {
  Run* run = runOf(c);
  if (!run) return noRun(c);
  // Must come before the jobs are copied into the answer, so that the listing shows them as
  // lookAt() leaves them.
  c.s.lookAt(*c.repo, *run);
  return listing(c, "jobs", Json(run->jobs));
}

Answer runArtifacts(Call& c) {
  Run* run = runOf(c);
  if (!run) return noRun(c);
  Json list = Json::array();
  for (const auto& a : run->artifacts) list.push_back(artifactRecord(c, *run, a));
  return listing(c, "artifacts", list);
}

// Each job's log under the job's name, as the forge packs a run's logs.
Answer runLogs(Call& c) {
  Run* run = runOf(c);
  if (!run) return noRun(c);
  c.s.lookAt(*c.repo, *run);
  std::vector<ZipEntry> entries;
  // The id in front keeps jobs of the same name apart: job 31 named "build" becomes
  // "31-build.log". A job without a log yet gets an empty file.
  for (const auto& job : run->jobs)
    entries.push_back(ZipEntry::File(std::to_string(job.value("id", 0)) + "-" + str(job, "name") + ".log",
                                     run->logs[job.value("id", 0)]));
  return zip(entries);
}

// The job the route's first hole names, with its run.
std::pair<Run*, const Json*> jobOf(Call& c) {
  auto id = number(c[0]);
  for (auto& [run_id, run] : c.repo->runs)
    for (const auto& job : run.jobs)
      if (id && job.value("id", 0) == *id) {
        // Only the run that holds the job is looked at. `job` already refers into run.jobs here,
        // so lookAt() has to update the jobs in place: adding or removing some could leave the
        // returned pointer dangling.
        c.s.lookAt(*c.repo, run);
        return {&run, &job};
      }
  return {nullptr, nullptr};
}

Answer job(Call& c) {
  auto [run, job] = jobOf(c);
  // The same split as in noRun(): a number that names no job is reported as missing, and other
  // text gets no answer here.
  if (!job) return number(c[0]) ? Answer(missing("job", "id: " + c[0])) : std::nullopt;
  return json(200, *job);
}

Answer jobLogs(Call& c) {
  auto [run, job] = jobOf(c);
  if (!job) return number(c[0]) ? Answer(missing("job", "id: " + c[0])) : std::nullopt;
  // at() throws without an entry, so each job served here needs a log in the map, even an empty
  // one.
  return Reply::Text(200, run->logs.at(job->value("id", std::int64_t{0})));
}

// The owner and repository holes are not counted in c[]: handlers find the repository in c.repo,
// and c[0] is the hole after "actions". In "/repos/acme/tools/actions/runs/12/jobs" it is "12".
const Row kRows[] = {
    // clang-format off
    reader("GET", "/repos/{}/{}/actions/workflows", workflows),
    reader("GET", "/repos/{}/{}/actions/workflows/{}", workflow),
    reader("GET", "/repos/{}/{}/actions/workflows/{}/runs", workflowRuns),
    writer("PUT", "/repos/{}/{}/actions/workflows/{}/disable", "only people with write access can disable or enable a workflow", disableWorkflow),
    writer("PUT", "/repos/{}/{}/actions/workflows/{}/enable", "only people with write access can disable or enable a workflow", enableWorkflow),
    reader("GET", "/repos/{}/{}/actions/artifacts", artifacts),
    reader("GET", "/repos/{}/{}/actions/artifacts/{}", artifact),
    writer("DELETE", "/repos/{}/{}/actions/artifacts/{}", "only people with write access can delete an artifact", deleteArtifact),
    reader("GET", "/repos/{}/{}/actions/artifacts/{}/zip", artifactZip),
    reader("GET", "/repos/{}/{}/actions/runs", listRuns),
    reader("GET", "/repos/{}/{}/actions/runs/{}", run),
    writer("DELETE", "/repos/{}/{}/actions/runs/{}", "only people with write access can delete a run", deleteRun),
    reader("GET", "/repos/{}/{}/actions/runs/{}/jobs", runJobs),
    reader("GET", "/repos/{}/{}/actions/runs/{}/artifacts", runArtifacts),
    reader("GET", "/repos/{}/{}/actions/runs/{}/logs", runLogs),
    reader("GET", "/repos/{}/{}/actions/jobs/{}", job),
    reader("GET", "/repos/{}/{}/actions/jobs/{}/logs", jobLogs),
    // clang-format on
};

}  // namespace

std::span<const Row> actionRows() { return kRows; }

}  // namespace vn::testing::forge
