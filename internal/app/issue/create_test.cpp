/*
 * Runs "issue create" end to end against a fake forge and checks exit code, output and the
 * requests that were sent. The fixture serves repository o/r with two labels and a reply to the
 * creation request; a test replaces a route to make the forge keep metadata, refuse a step or
 * fail. The form path is covered three ways: with a stub, with the real form fed line by line, and
 * on a pseudo-terminal. Because the default reply carries no labels or due date, it behaves like a
 * forge that left them out, and tests that expect success with metadata must route their own.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/issue/issue.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// The form answers with fixed values and records what it was offered.
class stubForm : public terminal::FormPrompter {
 public:
  using FormPrompter::FormPrompter;
  Partial<terminal::IssueFormValues> CreateIssue(const Context&, const terminal::IssueFormChoices& c) override {
    offered = c;
    // The name is copied out at once: the pointer inside offered still refers to the caller's
    // choices, which are gone when the test looks.
    preset = c.Template ? c.Template->Name : "";
    auto v = values;
    // Template labels are handed back as names, beside the IDs in Labels, so that the command has
    // to resolve and merge them.
    if (c.Template) v.TemplateLabels = c.Template->Labels;
    return {v, Error()};
  }
  terminal::IssueFormValues values;
  terminal::IssueFormChoices offered;
  std::string preset;
};

struct IssueCreate : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override {
    serveRepository(forge, h);
    // The IDs the tests look for in request bodies: bug is 5 and ui is 6.
    forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, R"([{"id":5,"name":"bug"},{"id":6,"name":"ui"}])"));
    // The empty second page ends the listing.
    forge.Route("GET", "/api/v1/repos/o/r/labels?page=2", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
    forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(201, created()));
  }
  // Doubled braces are literal ones for fmt. The extra text lands just before the closing brace,
  // so it must begin with a comma. ID 107 and number 7 differ on purpose, which shows in a URL
  // which of the two was used.
  static std::string created(const std::string& extra = "") {
    return fmt::format(R"({{"id":107,"number":7,"title":"T","state":"open","html_url":"http://x/o/r/issues/7"{}}})",
                       extra);
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"issue", "create"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  // Everything that was not a GET, so an empty result means that the forge was asked to change
  // nothing.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests())
      if (r.method != "GET") out.push_back(r.method + " " + r.path);
    return out;
  }
};

// Each case ends with exit code 2 and one exact message. None may write, or even fetch the labels,
// which shows that the refusal comes before names are looked up.
TEST_F(IssueCreate, RefusalsBeforeAnyRequest) {
  // The harness has no terminal here, so the empty argument list meets the missing title instead
  // of the form. The title of one blank passes the empty() check and is stopped by the later
  // trimmed one, and "/" is a directory, so it cannot be attached.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "issue create requires --title"},
      {{"--body-file", "-"}, "--body-file - requires --title; stdin cannot also supply a prompt"},
      {{"--title", " "}, "issue title cannot be empty"},
      {{"--title", "T", "--template", " "}, "--template cannot be empty"},
      {{"--title", "T", "--milestone", ""}, "--milestone requires a title or ID; omit --milestone for none"},
      {{"--title", "T", "--label", "a,,b"}, "label names cannot be empty"},
      {{"--title", "T", "--project", " "}, "project names cannot be empty"},
      {{"--web", "--label", "x"},
       "--label cannot be combined with --web; the browser only receives the title and body"},
      {{"--title", "T", "--editor", "--body", "x"}, "--editor cannot be combined with --body"},
      {{"--title", "T", "--attachment", "/"}, "/ is not a regular file"},
  };
  for (const auto& c : cases) {
    // Earlier cases must not count towards this one's requests.
    forge.ClearRequests();
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_TRUE(writes().empty()) << c.err;
    EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u) << c.err;
  }
}

// The default reply lacks the label and the date. The command fails with code 1 and names both
// flags, yet prints the URL, since the issue does exist.
TEST_F(IssueCreate, NamesWhatTheForgeLeftOut) {
  auto o = run({"--title", "T", "--label", "bug", "--deadline", "2026-05-01"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "http://x/o/r/issues/7\n");
  EXPECT_EQ(o.err,
            "Error: issue #7 was created without --label, --deadline: Vorna leaves them out for people who cannot "
            "write to the issues of o/r\n");
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].body.find(R"("labels":[5])"), std::string::npos) << posts[0].body;
  // A bare date is sent as the last second of that day in UTC.
  EXPECT_NE(posts[0].body.find(R"("due_date":"2026-05-01T23:59:59Z")"), std::string::npos) << posts[0].body;

  // A server that kept them: success, and the JSON record on request.
  forge.Route("POST", "/api/v1/repos/o/r/issues",
              Reply::Json(201, created(R"(,"labels":[{"id":5,"name":"bug"}],"due_date":"2026-05-01T23:59:59Z")")));
  o = run({"--title", "T", "--label", "bug", "--deadline", "2026-05-01", "--json", "number,url"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"number\":7,\"url\":\"http://x/o/r/issues/7\"}\n");

  // Nothing is created in a dry run, so nothing may be reported as left out and the exit code is
  // 0.
  forge.ClearRequests();
  o = run({"--title", "T", "--label", "bug", "--dry-run"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Dry run: would send POST"), std::string::npos) << o.out;
  EXPECT_TRUE(writes().empty());
}

TEST_F(IssueCreate, FollowUpsRunAfterCreationAndAreReported) {
  std::ofstream(h.dir.Join("a.png")) << "first";
  std::ofstream(h.dir.Join("b.png")) << "second";
  // One route serves both uploads and tells them apart by the file name in the body; only b.png
  // fails.
  forge.Route("POST", "/api/v1/repos/o/r/issues/7/assets", [](const vn::testing::RecordedRequest& r) {
    if (r.body.find("b.png") != std::string::npos) return Reply::Json(500, R"({"message":"disk full"})");
    return Reply::Json(201, R"({"id":1,"name":"a.png","uuid":"u1"})");
  });
  auto o = run({"--title", "T", "--attachment", h.dir.Join("a.png"), "--attachment", h.dir.Join("b.png")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "http://x/o/r/issues/7\n");
  EXPECT_NE(o.err.find("Error: issue #7 was created, but follow-up steps failed: attachment b.png: "),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("disk full"), std::string::npos) << o.err;
  auto uploads = forge.Requests("POST", "/api/v1/repos/o/r/issues/7/assets");
  // The failing file does not undo or prevent the other upload.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_NE(uploads[0].body.find("first"), std::string::npos);

  // A board that refuses the item: the repair command names every board.
  forge.Route("GET", "/api/v1/repos/o/r/projects?state=open", Reply::Json(200, R"([{"id":3,"title":"Roadmap"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/projects?state=open&page=2", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns", Reply::Json(200, R"([{"id":30,"title":"Todo"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns?page=2", Reply::Json(200, "[]"));
  // The path ends in 107, the issue's ID; with the number 7 the request would miss this route.
  forge.Route("POST", "/api/v1/repos/o/r/projects/3/columns/30/issues/107", Reply::Json(403, R"({"message":"no"})"));
  // Typed in lower case, while the board is titled "Roadmap".
  o = run({"--title", "T", "--project", "roadmap"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("add to project \"Roadmap\": "), std::string::npos) << o.err;
  // The command to repeat names the board by ID 3 and the issue by number 7.
  EXPECT_NE(o.err.find("; add it later with: vn issue edit 7 --add-project 3 -R o/r\n"), std::string::npos) << o.err;

  // A misspelt board stops the command before the issue exists.
  forge.ClearRequests();
  o = run({"--title", "T", "--project", "Nope"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: project \"Nope\" not found in o/r\n");
  EXPECT_TRUE(writes().empty());
}

TEST_F(IssueCreate, EditorDraftKeptWhenTheCreateFails) {
  // Stands in for an editor: it overwrites the file whose path it gets as first argument.
  auto script = h.dir.Join("editor.sh");
  std::ofstream(script) << "#!/bin/sh\nprintf 'Edited body' > \"$1\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  h.env["VORNA_CLI_EDITOR"] = script;
  h.env["TMPDIR"] = h.dir.path();
  // The first run fails at the creation itself, after the editor has finished, which is when the
  // text would otherwise be lost.
  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(500, R"({"message":"boom"})"));
  auto o = run({"--title", "T", "--editor"});
  EXPECT_EQ(o.code, 1);
  auto at = o.err.find("; draft saved at ");
  ASSERT_NE(at, std::string::npos) << o.err;
  // 17 is the length of "; draft saved at ", so the rest is the path; the next line drops the
  // newline at its end.
  auto path = o.err.substr(at + 17);
  path.pop_back();
  EXPECT_EQ(readFile(path), "Edited body");

  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(201, created()));
  o = run({"--title", "T", "--editor"});
  EXPECT_EQ(o.code, 0) << o.err;
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues");
  EXPECT_NE(posts.back().body.find(R"("body":"Edited body")"), std::string::npos);
}

// The label "gone" is not in the repository and gets the first warning. "bug" is sent as 5 but is
// missing from the reply, which gives the second. Both come from the template, so the exit code
// stays 0.
TEST_F(IssueCreate, Templates) {
  forge.Route("GET", "/api/v1/repos/o/r/issue_templates",
              Reply::Json(200, R"([{"name":"Bug report","title":"[bug] ","content":"Steps","labels":["bug","gone"],
                                    "ref":"main"}])"));
  auto o = run({"--template", "bug REPORT", "--title", "Crash"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err,
            "! label \"gone\" of the issue template does not exist in o/r; it was left out\n"
            "! Vorna left out the labels of the issue template, as you cannot write to the issues of o/r\n");
  auto body = forge.Requests("POST", "/api/v1/repos/o/r/issues").back().body;
  // --title replaces the template's "[bug] " while its body and ref are kept.
  EXPECT_NE(body.find(R"("title":"Crash","body":"Steps","ref":"main")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("labels":[5])"), std::string::npos) << body;

  o = run({"--template", "feature", "--title", "x"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: issue template \"feature\" does not exist; available: Bug report\n");
}

TEST_F(IssueCreate, FormSendsOneIssue) {
  forge.Route("GET", "/api/v1/repos/o/r/issue_templates",
              Reply::Json(200, R"([{"name":"Bug report","content":"Steps","labels":["ui"]}])"));
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, R"([{"id":2,"login":"bob"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(201, created(R"(,"labels":[{"id":5},{"id":6}])")));
  // Shared with the harness, so the test can read afterwards what the form was offered.
  auto form = std::make_shared<stubForm>(terminal::Streams{});
  form->values.Title = "From the form";
  form->values.Body = "Typed";
  form->values.Labels = {5};
  // With a terminal on both streams, and no flag besides --template, the command takes the form
  // path.
  h.inTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  auto o = run({"--template", "bug report"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(form->preset, "Bug report");
  EXPECT_EQ(form->offered.Assignees, std::vector<std::string>{"bob"});
  ASSERT_EQ(form->offered.Labels.size(), 2u);
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(posts.size(), 1u);
  // 5 was picked in the form and 6 comes from the template's "ui", added after it.
  EXPECT_NE(posts[0].body.find(R"("labels":[5,6])"), std::string::npos) << posts[0].body;

  // The same server leaving the picked labels out names the form's field.
  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(201, created()));
  form->values.Milestone = 0;
  // Without --template only the picked label 5 is at stake, so this is an error rather than a
  // warning, and it says "labels" instead of "--label".
  o = run({});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: issue #7 was created without labels: Vorna leaves them out for people who cannot write "
            "to the issues of o/r\n");
}

// The real form in line mode: the template choice, the title, "What's
// next?", and one POST on submit.
TEST_F(IssueCreate, RealFormInLineMode) {
  forge.Route("GET", "/api/v1/repos/o/r/issue_templates", Reply::Json(200, R"([{"name":"Bug report","content":""}])"));
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  // Selects line mode. The variable belongs to the whole process, so it is set again after the
  // run; otherwise later tests would see "dumb" too.
  setenv("TERM", "dumb", 1);
  h.inTTY = h.errTTY = true;
  h.customize = [](Dependencies& d) {
    // Each line answers one prompt in turn: the template choice, the title, an empty line, and 1
    // to submit. A prompt added to the form shifts every answer after it.
    d.Streams.In = std::make_shared<terminal::StringReader>("1\nFrom the form\n\n1\n");
    d.Drafts = newDrafts(d.DataDir);
    // Built last, from the replaced input and the new drafts; an earlier prompter would still hold
    // the old ones.
    d.Prompter = std::make_shared<terminal::FormPrompter>(d.Streams, d.Drafts);
  };
  auto o = run({});
  setenv("TERM", "xterm", 1);
  EXPECT_EQ(o.code, 0) << o.err;
  for (const char* text : {"Issue template:", "Title", "What's next?", "Submit"})
    EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].body.find(R"("title":"From the form")"), std::string::npos) << posts[0].body;
}

// On a terminal, Ctrl-C while the body is being typed ends the command as
// interrupted, with nothing sent and the typed body in the draft it names.
TEST_F(IssueCreate, InterruptedFormKeepsTheTypedBody) {
  forge.Route("GET", "/api/v1/repos/o/r/issue_templates", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  formTerminal term(h);
  auto done = term.start({"issue", "create", "-R", "o/r"});
  // Each wait holds the next keys back until the form shows the field they are meant for.
  ASSERT_TRUE(term.pty.WaitFor("Title"));
  term.pty.Send("A title\r");
  ASSERT_TRUE(term.pty.WaitFor("Body (markdown):"));
  // The next wait starts at this mark, so it sees the echo of the typed text and no earlier
  // output.
  auto mark = term.pty.Mark();
  term.pty.Send("Steps to reproduce");
  ASSERT_TRUE(term.pty.WaitFor("reproduce", mark));
  // Byte 3 is what a terminal sends for Ctrl-C.
  term.pty.Send("\x03");
  // Bounds a hang: get() on its own would block for as long as the command runs.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(done.get().code, 130);
  const std::string path = term.draftShown();
  // rfind with position 0 matches at the start only, so this checks the prefix: the drafts
  // directory and the draft's file name.
  EXPECT_EQ(path.rfind(term.drafts.path() + "/vn-draft-", 0), 0u) << path;
  EXPECT_EQ(readFile(path), "Steps to reproduce");
  EXPECT_TRUE(forge.Requests("POST", "/api/v1/repos/o/r/issues").empty());
}

}  // namespace
}  // namespace vn::app
