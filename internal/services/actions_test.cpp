/*
 * Checks the Actions service against a fake forge that answers registered routes and records the
 * requests it receives. Tests of pure functions, such as name matching, trigger parsing and record
 * conversion, use plain TEST; those that send requests use the ActionsTest fixture, whose client
 * points at the fake. A typical test registers replies, calls one method, then checks the result,
 * the exact error text and often the number of requests sent. Registering a route again replaces
 * its reply, so the order of steps inside a test matters.
 */
#include "internal/services/actions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Builds a record with an empty URL. The optional fields default to empty, so a case names only
// the keys it is about.
Workflow wf(std::string id, std::string name = "", std::string path = "", std::string state = "") {
  return Workflow{std::move(id), std::move(name), std::move(path), std::move(state), ""};
}

// Members are initialized in the order of declaration, so the forge must stay above the client
// that takes its URL, and the client above the service that takes the client. Each test gets a new
// fixture, so routes do not carry over.
struct ActionsTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Actions actions{client, "o/w"};
  // The same client aimed at another repository, for names that are malformed or that the forge
  // has no route for.
  Actions on(const std::string& repository) const { return Actions{client, repository}; }
  void SetUp() override { resetPageSizes(); }

  // Serves a file the way the contents endpoint does, with the bytes in Base64, so WorkflowFile
  // has to decode them. The ref is part of the route, so one path can answer differently at each
  // ref. The path goes into the JSON unescaped and must not hold quotes or backslashes.
  void serveFile(const std::string& path, const std::string& ref, const std::string& bytes) {
    forge.Route("GET", "/api/v1/repos/o/w/contents/" + path + "?ref=" + ref,
                Reply::Json(200, fmt::format(R"({{"name":"x","path":"{}","type":"file","content":"{}"}})", path,
                                             platform::sshsign::Base64(bytes, true))));
  }
};

TEST(Workflows, MatchingRules) {
  // Both files lose their extension to the same "ci", so only the full file name, the path or the
  // display name tells them apart.
  const std::vector<Workflow> pair = {wf("ci.yml", "CI", ".vorna/workflows/ci.yml", "active"),
                                      wf("ci.yaml", "Build", ".vorna/workflows/ci.yaml", "active")};
  const std::vector<Workflow> cased = {wf("a.yml", "Deploy"), wf("b.yml", "deploy")};
  // The file name of one workflow is the display name of the other. Neither key outranks the
  // other, so the text is ambiguous.
  const std::vector<Workflow> crossed = {wf("build.yml", "Release"), wf("r.yml", "build.yml")};
  struct Case {
    const std::vector<Workflow>* list;
    std::string text;
    std::string found;  // ID, or the error text
  };
  // "ci" equals both file names without extension in the exact pass and is ambiguous. "CI" equals
  // one display name exactly, so the pass that ignores case, where both files would match, does
  // not run. "  build " is trimmed and matches "Build" only in that second pass.
  for (const auto& c : std::vector<Case>{
           {&pair, "ci", "workflow \"ci\" is ambiguous in o/w (ci.yml, ci.yaml); pass the file name"},
           {&pair, "CI", "ci.yml"},
           {&pair, "ci.yml", "ci.yml"},
           {&pair, ".vorna/workflows/ci.yaml", "ci.yaml"},
           {&pair, "  build ", "ci.yaml"},
           {&pair, " nope ", "workflow \"nope\" not found in o/w"},
           {&cased, "deploy", "b.yml"},
           {&cased, "DEPLOY", "workflow \"DEPLOY\" is ambiguous in o/w (a.yml, b.yml); pass the file name"},
           {&crossed, "build.yml", "workflow \"build.yml\" is ambiguous in o/w (build.yml, r.yml); pass the file name"},
       }) {
    auto r = FindWorkflow(*c.list, c.text, "o/w");
    // The ID and the error text share one column, so each row states its whole outcome.
    EXPECT_EQ(r ? r->ID : r.error().Message(), c.found) << c.text;
  }
  auto missing = FindWorkflow(pair, "x", "o/w");
  // The type and kind matter beyond the message: FindWorkflowAt goes on to search the ref only
  // after a NotFoundError of kind "workflow".
  const auto* nf = errors::As<NotFoundError>(missing.error());
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->Kind, "workflow");

  // Only the prefix "disabled" turns a workflow off; the empty state and the word "paused" both
  // count as enabled.
  for (auto [state, enabled] : std::vector<std::pair<std::string, bool>>{
           {"disabled", false}, {"disabled_manually", false}, {"active", true}, {"", true}, {"paused", true}}) {
    EXPECT_EQ(wf("x", "", "", state).Enabled(), enabled) << state;
  }
  EXPECT_EQ(wf("ci.yml", "CI").Label(), "CI (ci.yml)");
  EXPECT_EQ(wf("ci.yml", "ci.yml").Label(), "ci.yml");
  EXPECT_EQ(wf("ci.yml").Label(), "ci.yml");
}

TEST(Workflows, DispatchTriggerShapes) {
  struct Case {
    std::string file;
    bool dispatchable;
  };
  // The trigger may be a scalar, a list item or a map key, and a value that is not a map of inputs
  // still counts as a trigger without inputs. In the last row the trigger is reached only through
  // a YAML alias, which is not followed.
  for (const auto& c : std::vector<Case>{
           {"on: workflow_dispatch\n", true},
           {"on: [push, workflow_dispatch]\n", true},
           {"on:\n  workflow_dispatch:\n", true},
           {"on:\n  workflow_dispatch: yes\n", true},
           {"on:\n  workflow_dispatch:\n    inputs: 3\n", true},
           {"on: push\n", false},
           {"on: [push]\n", false},
           {"name: x\n", false},
           {"", false},
           {"x: &t workflow_dispatch\non: *t\n", false},
       }) {
    auto r = DispatchInputs(c.file);
    if (c.dispatchable) {
      // The assertion must come before the result is dereferenced, since a failed result holds no
      // list.
      ASSERT_TRUE(r) << c.file << r.error().Message();
      EXPECT_TRUE(r->empty()) << c.file;
    } else {
      ASSERT_FALSE(r) << c.file;
      // A file without the trigger gives this sentinel, which sets it apart from a file that
      // cannot be parsed.
      EXPECT_TRUE(errors::Is(r.error(), ErrNoDispatchTrigger)) << c.file << r.error().Message();
    }
  }
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // parser's own wording free.
  EXPECT_EQ(DispatchInputs("on: [\n").error().Message().rfind("invalid workflow definition: yaml: line", 0), 0u);
  EXPECT_EQ(DispatchInputs("- a\n").error().Message().rfind("invalid workflow definition: ", 0), 0u);
  // Hostile files say what is wrong and where.
  for (const auto& [file, want] : std::vector<std::pair<std::string, std::string>>{
           {"on:\n  workflow_dispatch:\n    inputs: " + std::string(200, '[') + std::string(200, ']') + "\n",
            "yaml: line 3, column 110: the document nests deeper than 100 levels here"},
           {"name: \"\xff\"\non: workflow_dispatch\n", "yaml: line 1, column 8: the text is not valid UTF-8"},
       }) {
    auto r = DispatchInputs(file);
    ASSERT_FALSE(r) << file;
    EXPECT_EQ(r.error().Message(), "invalid workflow definition: " + want);
  }
}

TEST(Workflows, DispatchInputFields) {
  auto r = DispatchInputs(R"(name: Deploy
on:
  push:
  workflow_dispatch:
    inputs:
      env:
        description: Where to
        type: choice
        options: [dev, prod]
        default: "dev"
        required: true
      count:
        default: 5
      list:
        default: [1, 2]
      bare:
)");
  ASSERT_TRUE(r) << r.error().Message();
  // Only the inputs of workflow_dispatch count; the push trigger beside it adds none.
  ASSERT_EQ(r->size(), 4u);
  const auto& env = (*r)[0];
  EXPECT_EQ(env.Name, "env");
  EXPECT_EQ(env.Description, "Where to");
  EXPECT_EQ(env.Type, "choice");
  EXPECT_EQ(env.Options, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_EQ(env.Default, "dev");
  EXPECT_TRUE(env.Required);
  // A default keeps the text of its scalar, so the number 5 becomes "5", while the list in the
  // next input has no such text and gives an empty default.
  EXPECT_EQ((*r)[1].Default, "5");
  EXPECT_EQ((*r)[2].Default, "");
  // An input with no body at all is still declared and has default fields.
  EXPECT_EQ((*r)[3].Name, "bare");
  EXPECT_FALSE((*r)[3].Required);

  // The faulty input comes second, after a valid one, so the message must pick out the right name.
  // Its bad field is on the sixth line of the generated file, which is the line the error has to
  // give.
  for (const char* bad : {"options: dev", "required: sometimes", "description: [a]"}) {
    auto e = DispatchInputs(
        fmt::format("on:\n  workflow_dispatch:\n    inputs:\n      ok:\n      env:\n        {}\n", bad));
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().Message().rfind("invalid workflow input env: yaml: line 6: cannot unmarshal", 0), 0u)
        << e.error().Message();
  }
  EXPECT_EQ(workflowFileName("name: Nightly\non: push\n"), "Nightly");
  // A broken file yields an empty name instead of an error, so WorkflowAt can go on with the other
  // candidates.
  EXPECT_EQ(workflowFileName("name: [\n"), "");
}

TEST_F(ActionsTest, ListingAndItsFailures) {
  // The reply holds a null entry, which must be dropped, and both an API address and a web page,
  // of which the record keeps the page.
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI","path":".vorna/workflows/ci.yml",
                "state":"active","url":"https://h/api/v1/x","html_url":"https://h/o/w/ci.yml"},null],"total_count":1})"));
  auto all = actions.Workflows(ctx);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].URL, "https://h/o/w/ci.yml");

  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, R"({"message":"Not Found"})"));
  // The repository still answers, so the 404 of the listing can only mean that the server lacks
  // the endpoint.
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w"})"));
  auto unsupported = actions.Workflows(ctx);
  ASSERT_NE(errors::As<CapabilityError>(unsupported.error()), nullptr);
  EXPECT_EQ(unsupported.error().Message(),
            "workflow listing is unsupported: the server does not provide GET /repos/{owner}/{repo}/actions/workflows");
  auto names = actions.workflowNames(ctx);
  // The error comes beside an empty map, so a caller can go on without display names.
  EXPECT_TRUE(names.Value.empty());
  EXPECT_NE(errors::As<CapabilityError>(names.Err), nullptr);

  // The repository lookup fails here too, so the error names the repository and not the listing.
  // The next name has no slash and is refused as malformed.
  EXPECT_EQ(on("o/gone").Workflows(ctx).error().Message(), "repository o/gone not found");
  EXPECT_EQ(on("bad").Workflows(ctx).error().Message(), "invalid repository \"bad\"; use owner/name");
}

TEST_F(ActionsTest, WorkflowsAtARef) {
  const std::string dir = "/api/v1/repos/o/w/contents/.vorna/workflows";
  // Of the four entries only a.yml and b.yaml are candidates: notes.txt has the wrong extension
  // and sub.yml is a directory despite its name.
  forge.Route(
      "GET", dir + "?ref=main",
      Reply::Json(200, R"([{"name":"a.yml","path":".vorna/workflows/a.yml","type":"file","html_url":"https://h/a"},
                {"name":"notes.txt","path":".vorna/workflows/notes.txt","type":"file"},
                {"name":"sub.yml","path":".vorna/workflows/sub.yml","type":"dir"},
                {"name":"b.yaml","path":".vorna/workflows/b.yaml","type":"file"}])"));
  forge.Route("GET", "/api/v1/repos/o/w/contents/.github/workflows?ref=main",
              Reply::Json(200, R"([{"name":"gh.yml","path":".github/workflows/gh.yml","type":"file"}])"));
  serveFile(".vorna/workflows/a.yml", "main", "name: Build\n");
  serveFile(".vorna/workflows/b.yaml", "main", "name: Nightly\non: schedule\n");

  auto byFile = actions.WorkflowAt(ctx, "a", "main");
  ASSERT_TRUE(byFile) << byFile.error().Message();
  EXPECT_EQ(byFile->Path, ".vorna/workflows/a.yml");
  EXPECT_EQ(byFile->URL, "https://h/a");
  // A match by file name must not open any file; display names are read only when this first
  // lookup fails.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/a.yml"), 0u);

  // No file is called "nightly", so the files are read and the name "Nightly" matches once case is
  // ignored.
  auto byName = actions.WorkflowAt(ctx, "nightly", "main");
  ASSERT_TRUE(byName) << byName.error().Message();
  EXPECT_EQ(byName->ID, "b.yaml");
  EXPECT_EQ(byName->Name, "Nightly");
  // A record built from a file has no state, because only the server's workflow list carries one.
  EXPECT_EQ(byName->State, "");

  // Only the first directory that exists is searched.
  EXPECT_EQ(actions.WorkflowAt(ctx, "gh", "main").error().Message(), "workflow \"gh\" not found in o/w on main");

  // The message holds "[id: nope,", which marks the ref itself as unknown and not just the
  // directory.
  forge.Route("GET", dir + "?ref=nope",
              Reply::Json(404, R"({"message":"GetContentsOrList [id: nope, ...]: object does not exist"})"));
  auto ref = actions.WorkflowAt(ctx, "a", "nope");
  EXPECT_EQ(ref.error().Message(), "ref \"nope\" not found in o/w");
  // The transport error stays reachable inside the new one, so callers can still inspect the
  // status.
  EXPECT_NE(apiError(ref.error()), nullptr);
  // Nothing is registered for this ref, so both directories are passed over and the workflow is
  // what is reported missing, with the ref in the scope.
  EXPECT_EQ(actions.WorkflowAt(ctx, "a", "bare").error().Message(), "workflow \"a\" not found in o/w on bare");

  // The server's record keeps its state and takes the file's path at the ref.
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"a.yml","name":"Build","path":"old/a.yml","state":"active"}]})"));
  // "Build" is resolved to a.yml by the server's list, then a.yml is looked up at the ref. The
  // result keeps the listed state but replaces old/a.yml with the path found there.
  auto merged = actions.FindWorkflowAt(ctx, "Build", "main");
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(merged->State, "active");
  EXPECT_EQ(merged->Path, ".vorna/workflows/a.yml");
  // The server does not list b.yaml, so the typed text itself is searched at the ref and the state
  // stays empty.
  auto onlyOnRef = actions.FindWorkflowAt(ctx, "b.yaml", "main");
  ASSERT_TRUE(onlyOnRef) << onlyOnRef.error().Message();
  EXPECT_EQ(onlyOnRef->State, "");
  // With an empty ref there is no second search, and the message names the repository alone.
  auto noRef = actions.FindWorkflowAt(ctx, "b.yaml", "");
  EXPECT_EQ(noRef.error().Message(), "workflow \"b.yaml\" not found in o/w");
}

TEST_F(ActionsTest, WorkflowFileReads) {
  Workflow w = wf("ci.yml", "", ".vorna/workflows/ci.yml");
  const std::string path = "/api/v1/repos/o/w/contents/.vorna/workflows/ci.yml";
  serveFile(".vorna/workflows/ci.yml", "main", "on: push\n");
  auto bytes = actions.WorkflowFile(ctx, "main", w);
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(*bytes, "on: push\n");

  // A symlink has no content field, which is how the service tells that the path is not a file.
  forge.Route("GET", path + "?ref=link", Reply::Json(200, R"({"name":"ci.yml","type":"symlink","target":"x"})"));
  EXPECT_EQ(actions.WorkflowFile(ctx, "link", w).error().Message(), ".vorna/workflows/ci.yml is not a file in o/w");
  // The percent signs are outside the Base64 alphabet, so decoding fails and the error names the
  // path.
  forge.Route("GET", path + "?ref=junk", Reply::Json(200, R"({"name":"ci.yml","type":"file","content":"%%%"})"));
  EXPECT_EQ(
      actions.WorkflowFile(ctx, "junk", w).error().Message().rfind("invalid contents of .vorna/workflows/ci.yml: ", 0),
      0u);
  // This 404 does not name the ref as unknown, so the file is reported missing, with the ref in
  // the scope; an empty ref leaves that part out.
  EXPECT_EQ(actions.WorkflowFile(ctx, "gone", w).error().Message(),
            "workflow file .vorna/workflows/ci.yml not found in o/w on gone");
  EXPECT_EQ(actions.WorkflowFile(ctx, "", w).error().Message(),
            "workflow file .vorna/workflows/ci.yml not found in o/w");
  // The same status becomes a ref error once the message carries the ref in the server's "[id:
  // ...," form.
  forge.Route("GET", path + "?ref=nope", Reply::Json(404, R"({"message":"[id: nope, x]"})"));
  EXPECT_EQ(actions.WorkflowFile(ctx, "nope", w).error().Message(), "ref \"nope\" not found in o/w");
}

TEST_F(ActionsTest, EnableAndDisable) {
  forge.Route("PUT", "/api/v1/repos/o/w/actions/workflows/ci.yml/disable", Reply::Json(204, ""));
  // An Error converts to true when it holds a failure, so EXPECT_FALSE means the call succeeded.
  EXPECT_FALSE(actions.SetWorkflowEnabled(ctx, "ci.yml", false));
  EXPECT_EQ(forge.Count("PUT", "/api/v1/repos/o/w/actions/workflows/ci.yml/disable"), 1u);
  // Only the disable route is registered, so enabling must go to another address and fail with an
  // error from the server.
  auto refused = actions.SetWorkflowEnabled(ctx, "ci.yml", true);
  EXPECT_NE(apiError(refused), nullptr);
}

// Runs ---------------------------------------------------------------------------

std::string runJSON(std::int64_t id, const std::string& created, const std::string& extra = "") {
  return fmt::format(R"({{"id":{},"path":"ci.yml@refs/heads/main","status":"completed","created_at":"{}"{}}})", id,
                     created, extra);
}

// A history of `total` runs, newest first, one minute apart, ending at
// 2024-05-01T12:00:00Z; pages with next links.
void serveHistory(testing::FakeForge& forge, std::int64_t total) {
  // The total is captured by value because the handler runs long after this function has returned.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs", [total](const testing::RecordedRequest& r) {
    const std::int64_t page = std::stoll(r.Param("page")), limit = std::stoll(r.Param("limit"));
    // Page 2 with a limit of 100 gives the range 100 to 200, which are runs 101 to 200. The
    // minimum cuts the last page short at the total.
    const std::int64_t from = (page - 1) * limit, to = std::min(total, page * limit);
    std::string body = R"({"total_count":0,"workflow_runs":[)";
    const auto base = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{12};
    for (std::int64_t i = from; i < to; ++i) {
      auto t = data::Time::From(base - std::chrono::minutes{i});
      body += (i == from ? "" : ",") + runJSON(i + 1, data::Timestamp(t));
    }
    body += "]}";
    auto reply = Reply::Json(200, body);
    // The next link is sent only while runs remain, so its absence marks the end of the history.
    if (to < total) reply.Header("Link", fmt::format("<http://x/?page={}>; rel=\"next\"", page + 1));
    return reply;
  });
}

data::Time at(const std::string& text) { return data::ParseTime(text); }

TEST(Runs, Conversion) {
  sdk::ActionsWorkflowRun api;
  api.ID = 34;
  api.Path = "ci.yml@refs/heads/main";
  api.HTMLURL = "https://h/o/w/actions/runs/34";
  api.URL = "https://h/api/v1/x";
  // The epoch stands for a time that was not set, so the start must come out empty; the completion
  // time, left at its default, does too.
  api.StartedAt = at("1970-01-01T00:00:00Z");
  // The offset and the fraction are both removed: 09:59:00.5 at +02:00 becomes 07:59:00Z.
  api.CreatedAt = at("2024-05-01T09:59:00.5+02:00");
  services::Run r = runFrom(api);
  EXPECT_EQ(r.WorkflowPath, "ci.yml");
  EXPECT_EQ(r.Workflow, "ci");
  EXPECT_EQ(r.URL, "https://h/o/w/actions/runs/34");
  EXPECT_EQ(r.StartedAt, std::nullopt);
  EXPECT_EQ(r.CompletedAt, std::nullopt);
  EXPECT_EQ(r.CreatedAt, "2024-05-01T07:59:00Z");
  EXPECT_EQ(r.Actor, "");
  // Only a workflow extension is removed and the directory stays. The dot in "a.b/c" belongs to a
  // directory, so that name is kept whole.
  for (auto [path, name] : std::vector<std::pair<std::string, std::string>>{
           {".vorna/workflows/ci.yaml", ".vorna/workflows/ci"}, {"deploy", "deploy"}, {"a.b/c", "a.b/c"}}) {
    api.Path = path;
    EXPECT_EQ(runFrom(api).Workflow, name);
  }
  auto json = data::ToValue(r);
  ASSERT_TRUE(json);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *json, false));
  // Unset optional fields are written as null and not left out, so the set of keys stays the same
  // for readers of the JSON.
  EXPECT_NE(text.find(R"("jobs":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("started_at":null)"), std::string::npos) << text;

  // Both spellings of cancelled end a run, and so do result words used as a status. Matching is
  // case-sensitive, so "Success" does not count.
  for (const char* s : {"completed", "success", "failure", "skipped", "canceled", "cancelled"}) {
    r.Status = s;
    EXPECT_TRUE(r.Completed()) << s;
  }
  for (const char* s : {"queued", "in_progress", "Success", ""}) {
    r.Status = s;
    EXPECT_FALSE(r.Completed()) << s;
  }
}

TEST(Runs, ListOptionsValidation) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t limit, page;
    std::vector<std::string> statuses;
    std::string err;
  };
  // The highest page keeps page times limit within 64 bits: max / 1000 times 1000 still fits, one
  // page more does not. In the last row the first unsupported word is the one reported. It is
  // "canceled", which ends a run but is not a filter word.
  for (const auto& c : std::vector<Case>{
           {30, 1, {"success", "failure"}, ""},
           {1000, max / 1000, {}, ""},
           {1000, max / 1000 + 1, {}, "invalid pagination"},
           {0, 1, {}, "invalid pagination"},
           {1001, 1, {}, "invalid pagination"},
           {30, 0, {}, "invalid pagination"},
           {30, 1, {"success", "canceled", "do\"ne"}, "unsupported run status \"canceled\""},
       }) {
    RunListOptions o;
    o.Limit = c.limit;
    o.Page = c.page;
    o.Statuses = c.statuses;
    EXPECT_EQ(o.Validate().Message(), c.err) << c.limit << " " << c.page;
  }
}

TEST_F(ActionsTest, RunPagesWithFiltersAndNames) {
  // The null entry is dropped, leaving two runs. The second repeats the "path" key and the later
  // value is used, so it belongs to other.yml.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs",
              Reply::Json(200, R"({"total_count":2,"workflow_runs":[)" +
                                   runJSON(34, "2024-05-01T09:59:00Z", R"(,"actor":{"login":"ann"})") + ",null," +
                                   runJSON(35, "2024-05-01T09:58:00Z", R"(,"path":"other.yml")") + "]}"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI"},{"id":"other.yml","name":""}]})"));
  RunListOptions o;
  o.Statuses = {"success", "failure"};
  o.Commit = "abc";
  o.Branch = "main";
  auto page = actions.RunsPage(ctx, o);
  ASSERT_FALSE(page.Err) << page.Err.Message();
  ASSERT_EQ(page.Value.Items.size(), 2u);
  EXPECT_EQ(page.Value.Items[0].Workflow, "CI");
  EXPECT_EQ(page.Value.Items[0].Actor, "ann");
  // The list gives other.yml an empty name, so the run keeps the name taken from its file.
  EXPECT_EQ(page.Value.Items[1].Workflow, "other");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back();
  // Several statuses are sent as one repeated parameter, so the whole range under that key is
  // read, in the order sent.
  auto [lo, hi] = sent.params.equal_range("status");
  std::vector<std::string> statuses;
  for (auto it = lo; it != hi; ++it) statuses.push_back(it->second);
  EXPECT_EQ(statuses, (std::vector<std::string>{"success", "failure"}));
  EXPECT_EQ(sent.Param("head_sha"), "abc");
  EXPECT_EQ(sent.Param("branch"), "main");
  EXPECT_EQ(sent.Param("limit"), "30");
  EXPECT_FALSE(sent.params.contains("exclude_pull_requests"));

  // An empty page asks for no names; a failed name listing comes beside the page.
  forge.ClearRequests();
  std::vector<services::Run> none;
  // The repository has no routes, so success here shows that an empty list returns before any
  // request is made.
  EXPECT_FALSE(on("o/gone").nameRuns(ctx, none));
  EXPECT_TRUE(forge.Requests().empty());
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, "{}"));
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  auto unnamed = actions.RunsPage(ctx, o);
  EXPECT_NE(errors::As<CapabilityError>(unnamed.Err), nullptr);
  // The runs survive the failed name listing, and each keeps its name from the file.
  ASSERT_EQ(unnamed.Value.Items.size(), 2u);
  EXPECT_EQ(unnamed.Value.Items[0].Workflow, "ci");

  o.Workflow = "gone.yml";
  auto missing = actions.RunsPage(ctx, o);
  EXPECT_EQ(missing.Err.Message(), "workflow \"gone.yml\" not found in o/w");
  EXPECT_TRUE(missing.Value.Items.empty());
  EXPECT_EQ(on("o/gone").runsPage(ctx, {}).error().Message(), "repository o/gone not found");
  // The missing workflow is still set, yet the status error wins, and the empty request log shows
  // that validation comes before any request.
  o.Statuses = {"done"};
  forge.ClearRequests();
  EXPECT_EQ(actions.RunsPage(ctx, o).Err.Message(), "unsupported run status \"done\"");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(ActionsTest, TimeFilteredScan) {
  serveHistory(forge, 400);
  auto ids = [](const Page<services::Run>& p) {
    std::vector<std::int64_t> out;
    for (const auto& r : p.Items) out.push_back(r.ID);
    return out;
  };
  auto range = [](std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i <= to; ++i) out.push_back(i);
    return out;
  };
  RunListOptions o;
  // Run 32 was created at exactly 11:29, so the bound is inclusive. Of the 32 matches 30 fill the
  // page and the other two make More true.
  o.Since = at("2024-05-01T11:29:00Z");  // runs 1..32 match
  auto first = actions.runs(ctx, o);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(ids(*first), range(1, 30));
  EXPECT_TRUE(first->More);
  EXPECT_FALSE(first->Counted);

  // Run 29 dates from 11:32, so 29 matches do not fill the page and nothing follows.
  o.Since = at("2024-05-01T11:32:00Z");  // runs 1..29
  auto older = actions.runs(ctx, o);
  ASSERT_TRUE(older);
  EXPECT_EQ(ids(*older), range(1, 29));
  EXPECT_FALSE(older->More);

  o.Since.reset();
  // Run 61 dates from 11:00. Pages count matching runs only, so page 2 skips 61 to 90 and returns
  // 91 to 120.
  o.Until = at("2024-05-01T11:00:00Z");  // runs 61..400
  o.Page = 2;
  auto second = actions.runs(ctx, o);
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(*second), range(91, 120));
  EXPECT_TRUE(second->More);

  // The bound lies 420 minutes before noon and would start at run 421, but the history ends at
  // 400. The scan reaches the end, so the answer is an empty page and not an error.
  o.Until = at("2024-05-01T05:00:00Z");  // runs 421.. do not exist
  o.Page = 1;
  auto short_ = actions.runs(ctx, o);
  ASSERT_TRUE(short_);
  EXPECT_TRUE(short_->Items.empty());
  EXPECT_FALSE(short_->More);
  // The scan reads 100 runs per request although the caller's limit is 30.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/actions/runs").back().Param("limit"), "100");

  // A longer history than the scan reads.
  serveHistory(forge, 6000);
  // 6000 runs one minute apart span about four days, so none is this old. The scan stops after 50
  // pages of 100 and fails, because an empty page would wrongly claim that nothing matches.
  o.Until = at("2024-04-01T00:00:00Z");
  forge.ClearRequests();
  auto scanned = actions.runs(ctx, o);
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(errors::Is(scanned.error(), errTimeFilterScan));
  EXPECT_EQ(scanned.error().Message(), "time filters scanned 5000 runs without exhausting the history");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/runs"), 50u);
  o.Until.reset();
  // Every run matches now, so the first 100 runs fill the page and show that more follow; a long
  // history costs one request.
  o.Since = at("2024-01-01T00:00:00Z");
  forge.ClearRequests();
  auto deep = actions.runs(ctx, o);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Items.size(), 30u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/runs"), 1u);

  // A creation time in year 1 cannot be compared with the bounds, so the scan fails instead of
  // guessing whether the run matches.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs",
              Reply::Json(200, R"({"workflow_runs":[{"id":1,"created_at":"0001-01-01T00:00:00Z"}]})"));
  EXPECT_EQ(actions.runs(ctx, o).error().Message(), "server returned an invalid run creation timestamp");
}

TEST_F(ActionsTest, OneRun) {
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34", Reply::Json(200, runJSON(34, "2024-05-01T09:59:00Z")));
  // With the repository known to exist, a 404 for run 35 is blamed on the run; for o/gone it is
  // blamed on the repository.
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  auto run = actions.Run(ctx, 34);
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_EQ(run->Workflow, "ci");
  EXPECT_EQ(actions.Run(ctx, 35).error().Message(), "run 35 not found in o/w");
  EXPECT_EQ(on("o/gone").Run(ctx, 35).error().Message(), "repository o/gone not found");
}

// Jobs ---------------------------------------------------------------------------

TEST(Jobs, Conversion) {
  sdk::ActionsWorkflowJob api;
  api.ID = 7;
  api.HTMLURL = "https://h/job/7";
  api.URL = "https://h/api/v1/job/7";
  api.CreatedAt = at("2024-05-01T10:00:00Z");
  // A start at the epoch means the job has not started, and Started relies on that field being
  // empty.
  api.StartedAt = at("1970-01-01T00:00:00Z");
  Job j = jobFrom(api);
  EXPECT_EQ(j.URL, "https://h/job/7");
  EXPECT_FALSE(j.Started());
  EXPECT_EQ(j.CreatedAt, "2024-05-01T10:00:00Z");
  auto json = data::ToValue(j);
  ASSERT_TRUE(json);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *json, false));
  // Lists are written as empty arrays, unlike a run's jobs, which are null while they have not
  // been read.
  EXPECT_NE(text.find(R"("labels":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("steps":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("started_at":null)"), std::string::npos) << text;
}

TEST_F(ActionsTest, JobLookups) {
  const std::string jobs = "/api/v1/repos/o/w/actions/runs/34/jobs";
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34", Reply::Json(200, runJSON(34, "2024-05-01T09:59:00Z")));
  // The empty second page ends the listing although a third is announced.
  forge.Route("GET", jobs, [](const testing::RecordedRequest& r) {
    std::string body = R"({"total_count":9,"jobs":[)";
    if (r.Param("page") == "1") {
      body += R"({"id":1,"name":"build","steps":[{"number":1,"name":"co"},null]},null)";
      // Job 1, a null and the IDs from 3 up make exactly one full page. With a limit of 100 that
      // is 100 entries, or 99 jobs once the null is dropped.
      for (int i = 3; i <= std::stoi(r.Param("limit")); ++i) body += fmt::format(R"(,{{"id":{}}})", i);
    }
    body += "]}";
    return Reply::Json(200, body).Header("Link", "<http://x/?page=3>; rel=\"next\"");
  });
  auto all = actions.Jobs(ctx, 34);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 99u);
  EXPECT_EQ((*all)[0].Steps.size(), 1u);
  // Page 3 is never asked for: an empty page ends the loop whatever the link says, so a faulty
  // link cannot keep it running.
  EXPECT_EQ(forge.Count("GET", jobs), 2u);

  // The run exists, so the listing is what the server lacks.
  forge.Route("GET", jobs, Reply::Json(404, "{}"));
  auto unsupported = actions.Jobs(ctx, 34);
  EXPECT_EQ(
      unsupported.error().Message(),
      "job listing is unsupported: the server does not provide GET /repos/{owner}/{repo}/actions/runs/{run}/jobs");
  // Run 35 has no route, so the run is reported missing and not the job listing.
  EXPECT_EQ(actions.Jobs(ctx, 35).error().Message(), "run 35 not found in o/w");

  // The job exists but belongs to run 35, so under run 34 it is reported just like job 813, which
  // does not exist at all.
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/812", Reply::Json(200, R"({"id":812,"run_id":35})"));
  EXPECT_EQ(actions.RunJob(ctx, 34, 812).error().Message(), "job 812 not found in run 34");
  EXPECT_EQ(actions.RunJob(ctx, 34, 813).error().Message(), "job 813 not found in run 34");
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/812", Reply::Json(200, R"({"id":812,"run_id":34})"));
  EXPECT_EQ(actions.RunJob(ctx, 34, 812)->ID, 812);
}

TEST_F(ActionsTest, WaitForFirstJob) {
  using namespace std::chrono_literals;
  const std::string jobs = "/api/v1/repos/o/w/actions/runs/34/jobs";
  // A zero interval is refused before any request, since polling without a pause would flood the
  // server.
  EXPECT_EQ(actions.WaitForFirstJob(ctx, 34, 0ns).error().Message(), "job polling interval must be positive");
  EXPECT_TRUE(forge.Requests().empty());
  // Neither an empty list nor a 503 ends the wait; the third answer brings two jobs, and the first
  // in the server's order is returned.
  forge.RouteSequence("GET", jobs,
                      {Reply::Json(200, R"({"jobs":[]})"), Reply::Json(503, "{}"),
                       Reply::Json(200, R"({"jobs":[{"id":8,"name":"b"},{"id":9}]})")});
  auto first = actions.WaitForFirstJob(ctx, 34, 1ms);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->ID, 8);
  EXPECT_EQ(forge.Count("GET", jobs), 3u);
}

TEST_F(ActionsTest, RunDetailsWithoutOptionalListings) {
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34", Reply::Json(200, runJSON(34, "2024-05-01T09:59:00Z")));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(404, "{}"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34/jobs", Reply::Json(404, "{}"));
  // Both optional listings fail, yet the run is returned with the name from its file and no jobs.
  // The two errors are joined by a line break, workflows first.
  auto both = actions.RunDetails(ctx, 34);
  EXPECT_EQ(both.Value.ID, 34);
  EXPECT_EQ(both.Value.Workflow, "ci");
  EXPECT_FALSE(both.Value.Jobs.has_value());
  EXPECT_EQ(
      both.Err.Message(),
      "workflow listing is unsupported: the server does not provide GET /repos/{owner}/{repo}/actions/workflows\n"
      "job listing is unsupported: the server does not provide GET /repos/{owner}/{repo}/actions/runs/{run}/jobs");

  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI"}]})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34/jobs", Reply::Json(200, R"({"jobs":[{"id":8}]})"));
  auto full = actions.RunDetails(ctx, 34);
  ASSERT_FALSE(full.Err) << full.Err.Message();
  EXPECT_EQ(full.Value.Workflow, "CI");
  ASSERT_TRUE(full.Value.Jobs.has_value());
  EXPECT_EQ(full.Value.Jobs->size(), 1u);
  // A missing run is a plain failure, unlike a missing listing, because nothing is left to return.
  EXPECT_EQ(actions.RunDetails(ctx, 35).Err.Message(), "run 35 not found in o/w");
}

}  // namespace
}  // namespace vn::services

namespace vn::services {
namespace {

TEST_F(ActionsTest, WatchRidesOutAnOutageAndStopsAskingForJobs) {
  using namespace std::chrono_literals;
  const std::string run = "/api/v1/repos/o/w/actions/runs/34";
  // The interval is checked first, so the null update is never called.
  EXPECT_EQ(actions.Watch(ctx, 34, 0ns, nullptr).Err.Message(), "watch interval must be positive");
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI"}]})"));
  forge.Route("GET", run + "/jobs", Reply::Json(404, "{}"));
  // The 503 comes after a successful read, so the watch waits it out, and the completed status
  // then ends the loop.
  forge.RouteSequence("GET", run,
                      {Reply::Json(200, R"({"id":34,"path":"ci.yml","status":"in_progress"})"), Reply::Json(503, "{}"),
                       Reply::Json(200, R"({"id":34,"path":"ci.yml","status":"completed","conclusion":"success"})")});
  std::vector<std::string> seen;
  auto w = actions.Watch(ctx, 34, 1ms, [&](const services::Run& r) {
    seen.push_back(r.Status);
    return Error();
  });
  ASSERT_FALSE(w.Err) << w.Err.Message();
  EXPECT_EQ(w.Value.Workflow, "CI");
  // The outage is not handed to the update, which sees only runs that were really read.
  EXPECT_EQ(seen, (std::vector<std::string>{"in_progress", "completed"}));
  // Once the server has shown that it cannot list jobs, the watch stops asking; the workflow names
  // are likewise fetched once and reused.
  EXPECT_EQ(forge.Count("GET", run + "/jobs"), 1u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/workflows"), 1u);

  // The same failure before any success ends the watch; so does the update.
  forge.Route("GET", run, Reply::Json(503, "{}"));
  // There has been no successful read yet, so the 503 is returned at once instead of being waited
  // out.
  EXPECT_TRUE(actions.Watch(ctx, 34, 1ms, nullptr).Err);
  forge.Route("GET", run, Reply::Json(200, R"({"id":34,"status":"queued"})"));
  // The run never completes here, so only the error from the update can end the watch. The last
  // run read still comes back beside it.
  auto stopped = actions.Watch(ctx, 34, 1ms, [](const services::Run&) { return errors::New("stop"); });
  EXPECT_EQ(stopped.Err.Message(), "stop");
  EXPECT_EQ(stopped.Value.ID, 34);
}

}  // namespace
}  // namespace vn::services
