/*
 * Runs the edit command against a fake forge and checks the exit code, the exact messages and the
 * requests that were sent. The fixture serves issues 12 and 13 and answers each PATCH with the
 * unchanged item, so by default the forge appears to ignore whatever is asked. Tests that need an
 * edit to take effect replace that route first. The form is replaced by a stub, while the editor
 * test runs real scripts on a pseudo-terminal.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/issue/issue.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// Builds an issue whose ID is its number plus 100, so issue 12 has ID 112 and a mix-up of the two
// shows. The extra text goes in before the closing brace and must start with a comma.
std::string item(int number, const std::string& extra = "") {
  return fmt::format(R"({{"id":{},"number":{},"title":"T{}","state":"open","body":"old"{}}})", 100 + number, number,
                     number, extra);
}

// Answers the form with the values it was offered, as if the user had submitted it untouched.
// Milestone and deadline stay unset, which also means no change. A test sets change to alter the
// answer, and headings records which issues were shown.
class stubEditForm : public terminal::FormPrompter {
 public:
  using FormPrompter::FormPrompter;
  Partial<terminal::IssueEditFormValues> EditIssue(const Context&, const terminal::IssueEditFormChoices& c) override {
    headings.push_back(c.Heading);
    terminal::IssueEditFormValues v;
    v.Title = c.Title;
    v.Body = c.Body;
    v.Assignees = c.Assignees;
    for (const auto& l : c.Labels) v.Labels.push_back(l.ID);
    if (change) change(v);
    return {v, Error()};
  }
  std::function<void(terminal::IssueEditFormValues&)> change;
  std::vector<std::string> headings;
};

struct IssueEdit : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override {
    serveRepository(forge, h);
    forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, R"([{"id":5,"name":"bug"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/labels?page=2", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
    for (int n : {12, 13}) {
      forge.Route("GET", fmt::format("/api/v1/repos/o/r/issues/{}", n), Reply::Json(200, item(n)));
      // The reply repeats the old item, with no assignee, milestone or due date, so an edit of any
      // of those looks like a field the forge kept.
      forge.Route("PATCH", fmt::format("/api/v1/repos/o/r/issues/{}", n), Reply::Json(201, item(n)));
    }
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"issue", "edit"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  // Leaves out the reads of the user and the repository, so that tests see just the requests that
  // matter to the edit.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.path == "/api/v1/user" || r.path == "/api/v1/repos/o/r") continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

// An editor that leaves a link or a directory where its file was: vn
// names only a regular file of its own, holding the text it last read.
TEST_F(IssueEdit, AnEditorThatReplacesItsFileLeavesTheTextInAFileOfVns) {
  formTerminal term(h);
  struct Case {
    const char* name;
    std::string editor;
  } cases[] = {
      {"link", "printf 'new text' > \"$1.real\"; rm \"$1\"; ln -s \"$1.real\" \"$1\"\n"},
      {"directory", "rm \"$1\"; mkdir \"$1\"\n"},
  };
  for (const auto& c : cases) {
    // The script gets the draft's path as $1. It puts either a link to a file with new text or a
    // directory in its place, neither of which may be taken for the draft.
    h.env["VORNA_CLI_EDITOR"] = h.dir.Write(std::string("editor-") + c.name + ".sh", "#!/bin/sh\n" + c.editor, 0755);
    const auto mark = term.pty.Mark();
    auto o = term.start({"issue", "edit", "12", "--editor", "-R", "o/r"}).get();
    EXPECT_EQ(o.code, 1) << c.name;
    ASSERT_TRUE(term.pty.WaitFor("draft saved at ", mark)) << c.name;
    // Waiting for the end of the line makes sure that the whole path has arrived before it is
    // picked out of the screen.
    ASSERT_TRUE(term.pty.WaitFor("\n", term.pty.Output().find("draft saved at ", mark))) << c.name;
    const std::string screen = term.pty.Output().substr(mark);
    auto named = draftsNamedIn(screen);
    ASSERT_EQ(named.size(), 1u) << c.name << ": " << screen;
    struct stat sb {};
    // lstat does not follow links, so a link left at the named path would fail the regular file
    // check below.
    ASSERT_EQ(::lstat(named[0].c_str(), &sb), 0) << c.name;
    EXPECT_TRUE(S_ISREG(sb.st_mode)) << c.name;
    EXPECT_EQ(sb.st_mode & 0777, 0600u) << c.name;
    // "old" is the body the fake forge served. The "new text" behind the link must not have been
    // picked up.
    EXPECT_EQ(readFile(named[0]), "old") << c.name;
  }
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/issues/12"), 0u);
}

// Each case must end with the usage exit code 2 and send nothing. The label pair differs only in
// case and still conflicts, and an empty --add-label counts as no edit at all.
TEST_F(IssueEdit, RefusalsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"12"}, "nothing to edit; pass a flag such as --title (see --help)"},
      {{"12", "--add-label", "urgent", "--remove-label", "Urgent"},
       "--add-label \"urgent\" cannot be combined with --remove-label \"Urgent\""},
      {{"12", "--set-labels=", "--remove-label", "x"},
       "--set-labels cannot be combined with --add-label or --remove-label"},
      {{"12", "--add-assignee", "a,,b"}, "assignee names cannot be empty; use --set-assignees= to clear"},
      {{"12", "13", "--editor"}, "--editor requires one issue"},
      {{"12", "--title", "  "}, "issue title cannot be empty"},
      {{"12", "--milestone", "v1", "--remove-milestone"}, "--milestone cannot be combined with --remove-milestone"},
      {{"12", "--milestone", ""}, "--milestone requires a title or ID; use --remove-milestone to clear it"},
      {{"12", "--add-project", "A", "--remove-project", "A"},
       "--add-project \"A\" cannot be combined with --remove-project \"A\""},
      {{"12", "--add-label="}, "nothing to edit; pass a flag such as --title (see --help)"},
  };
  for (const auto& c : cases) {
    // Requests pile up in the forge, so they are cleared to judge each case on its own.
    forge.ClearRequests();
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_TRUE(sent().empty()) << c.err;
  }
}

TEST_F(IssueEdit, LabelsGoLastAndARefusalSaysWhatWasSent) {
  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/labels", Reply::Json(403, R"({"message":"forbidden"})"));
  // The PATCH is accepted and the label request refused, so the message has to say that the title
  // change went out.
  auto o = run({"12", "--title", "New", "--add-label", "bug"});
  EXPECT_EQ(o.code, 1);
  // The label catalog first, then the item, its fields and its labels.
  auto order = sent();
  // Three requests look up labels, two pages for the repository and one for the organization, and
  // three concern the issue itself.
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()),
            (std::vector<std::string>{"GET /api/v1/repos/o/r/issues/12", "PATCH /api/v1/repos/o/r/issues/12",
                                      "PUT /api/v1/repos/o/r/issues/12/labels"}));
  EXPECT_EQ(o.err,
            "Error: issue 12: the other changes were sent, but the labels were left unchanged: Vorna refuses label "
            "changes from people who cannot write to the issues of o/r\n");
  auto patch = forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body;
  EXPECT_NE(patch.find(R"("title":"New")"), std::string::npos) << patch;

  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/labels", Reply::Json(200, R"([{"id":5,"name":"bug"}])"));
  forge.ClearRequests();
  o = run({"12", "--add-label", "bug", "--json", "number"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"number\":12}\n");
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/issues/12"), 0u);  // only the labels changed
  // The issue had no labels, so the full list sent is just the ID found for "bug".
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/labels")[0].body, R"({"labels":[5]})");
}

TEST_F(IssueEdit, NamesTheFieldsTheForgeKept) {
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, R"([{"id":3,"title":"v1.0"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones?page=2", Reply::Json(200, "[]"));
  // Both fields are missing from the reply. The command fails and names the two flags, but the
  // issue still appears on standard output because the edit was made.
  auto o = run({"12", "--milestone", "v1.0", "--add-assignee", "bob", "--json", "number"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "{\"number\":12}\n");
  EXPECT_EQ(o.err,
            "Error: issue #12 was edited without --milestone, --add-assignee: Vorna leaves them out for people who "
            "cannot write to the issues of o/r\n");
  auto patch = forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body;
  EXPECT_NE(patch.find(R"("assignees":["bob"])"), std::string::npos) << patch;
  EXPECT_NE(patch.find(R"("milestone":3)"), std::string::npos) << patch;

  o = run({"12", "--deadline", "2026-05-01"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: issue #12 was edited without --deadline: Vorna leaves it out for people who cannot write to the "
            "issues of o/r\n");

  // The same edit of two issues that the forge makes: an array.
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12",
              Reply::Json(201, item(12, R"(,"due_date":"2026-05-01T23:59:59Z")")));
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/13",
              Reply::Json(201, item(13, R"(,"due_date":"2026-05-01T23:59:59Z")")));
  // With the due date now in both replies, at the last second of the day in UTC, the comparison
  // finds nothing missing. Two issues print as an array where one printed as a plain object.
  o = run({"12", "13", "--deadline", "2026-05-01", "--json", "number"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"number\":12},{\"number\":13}]\n");
}

// A dependency is posted through its own route, so no PATCH may be sent; the issue is read instead
// to fill the output.
TEST_F(IssueEdit, DependenciesAloneEditNoField) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/9", Reply::Json(200, item(9)));
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/dependencies", Reply::Json(201, item(9)));
  auto o = run({"12", "--add-blocked-by", "9", "--json", "number"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"number\":12}\n");
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/issues/12"), 0u);
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues/12/dependencies"), 1u);
}

TEST_F(IssueEdit, LabelFlagsCompleteBothPlaces) {
  forge.Route("GET", "/api/v1/orgs/o/labels", Reply::Json(200, R"([{"id":6,"name":"org-wide"}])"));
  // The trailing comma asks for another label after "bug". The offer joins the typed part with a
  // label from the organization, and the one already typed is not offered again.
  auto o = h.run({"__complete", "issue", "edit", "12", "-R", "o/r", "--add-label", "bug,"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("bug,org-wide\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("bug,bug"), std::string::npos) << o.out;  // typed already
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/labels")[0].raw_query, "limit=50&page=1");
}

TEST_F(IssueEdit, FormPerIssue) {
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  auto form = std::make_shared<stubEditForm>(terminal::Streams{});
  // Both streams must look like terminals, or the command answers with its usage error instead of
  // opening the form.
  h.inTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  auto o = run({"12"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("!\x1B[0m No changes to issue o/r#12 (T12)\n"), std::string::npos) << o.err;
  EXPECT_EQ(form->headings, std::vector<std::string>{"Editing o/r#12 (T12)"});
  // An untouched form warns and succeeds without sending an edit.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/issues/12"), 0u);

  form->change = [](terminal::IssueEditFormValues& v) {
    v.Title = "Renamed";
    v.Deadline = std::chrono::sys_days(std::chrono::year(2026) / 5 / 1);
  };
  // The stub makes the same changes for both issues. The title is missing from the replies too,
  // but only the due date is compared and reported, and the first issue's error does not keep the
  // second from being edited.
  o = run({"12", "13"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: issue #12 was edited without due date: Vorna leaves it out for people who cannot write to the "
            "issues of o/r\nissue #13 was edited without due date: Vorna leaves it out for people who cannot write "
            "to the issues of o/r\n");
  auto patch = forge.Requests("PATCH", "/api/v1/repos/o/r/issues/13")[0].body;
  EXPECT_NE(patch.find(R"("title":"Renamed")"), std::string::npos) << patch;
  // The form returned a bare date, and the request carries the last second of that day in UTC.
  EXPECT_NE(patch.find(R"("due_date":"2026-05-01T23:59:59Z")"), std::string::npos) << patch;
}

}  // namespace
}  // namespace vn::app
