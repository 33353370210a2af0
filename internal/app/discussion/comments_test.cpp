#include "internal/app/discussion/comments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

std::string commentJSON(int id, const std::string& login, const std::string& body,
                        const std::string& item = "issues/12") {
  return fmt::format(R"({{"id":{},"body":"{}","user":{{"login":"{}"}},"html_url":"http://x/o/r/{}#issuecomment-{}",
                         "issue_url":"http://x/api/v1/repos/o/r/{}","created_at":"2024-01-02T03:04:05Z",
                         "updated_at":"2024-01-02T03:04:05Z"}})",
                     id, body, login, item, id, item);
}

struct CommentCommands : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override {
    serveRepository(forge, h);
    forge.Route("GET", "/api/v1/repos/o/r/issues/12",
                Reply::Json(200, R"({"id":112,"number":12,"title":"T","state":"open"})"));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  std::vector<std::string> sent() { return sentAfterLookups(forge); }
  // Types `text` at the prompt of `vn issue comment 12` on the terminal and
  // presses Ctrl-C: the exit code once the command has ended, -1 when the
  // screen never showed what it should.
  int typeThenInterrupt(formTerminal& term, const std::string& text) {
    const auto mark = term.pty.Mark();
    auto done = term.start({"issue", "comment", "12", "-R", "o/r"});
    if (!term.pty.WaitFor("Comment (markdown):", mark)) return -1;
    term.pty.Send(text);
    if (!term.pty.WaitFor(text.substr(text.rfind(' ') + 1), mark)) return -1;
    term.pty.Send("\x03");
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -1;
    return done.get().code;
  }
};

TEST_F(CommentCommands, AddsAComment) {
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments",
              Reply::Json(201, commentJSON(81, "alice", "Fixed in #14")));
  auto o = run({"issue", "comment", "12", "--body", "Fixed in #14"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "http://x/o/r/issues/12#issuecomment-81\n");
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"GET /api/v1/repos/o/r/issues/12", "POST /api/v1/repos/o/r/issues/12/comments"}));
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/issues/12/comments")[0].body, R"({"body":"Fixed in #14"})");

  // Two files, the second refused: the comment stands and the error names it.
  std::ofstream(h.dir.Join("a.txt")) << "a";
  std::ofstream(h.dir.Join("b.txt")) << "b";
  forge.Route("POST", "/api/v1/repos/o/r/issues/comments/81/assets", [](const vn::testing::RecordedRequest& r) {
    if (r.body.find("b.txt") != std::string::npos) return Reply::Json(413, R"({"message":"too large"})");
    return Reply::Json(201, R"({"id":1,"name":"a.txt"})");
  });
  o = run({"issue", "comment", "12", "--body", "x", "--attachment", h.dir.Join("a.txt"), "--attachment",
           h.dir.Join("b.txt")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "http://x/o/r/issues/12#issuecomment-81\n");
  EXPECT_NE(o.err.find("Error: the comment was created, but follow-up steps failed: attachment b.txt: "),
            std::string::npos)
      << o.err;
}

// A comment typed at the prompt and left with Ctrl-C stays in the draft the
// interrupted command names; nothing is sent.
TEST_F(CommentCommands, InterruptedPromptKeepsTheTypedComment) {
  formTerminal term(h);
  EXPECT_EQ(typeThenInterrupt(term, "Half a thought"), 130);
  const std::string path = term.draftShown();
  EXPECT_EQ(path.rfind(term.drafts.path() + "/vn-draft-", 0), 0u) << path;
  EXPECT_EQ(readFile(path), "Half a thought");
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/v1/repos/o/r/issues/12"});
}

// The drafts of a test's runs: in a temporary directory of its own, which
// the process's TMPDIR names while it lives.
struct draftsDir {
  vn::testing::TempDir dir;
  draftsDir() { setenv("TMPDIR", dir.path().c_str(), 1); }
  ~draftsDir() { unsetenv("TMPDIR"); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().string());
    return out;
  }
};

// Whatever ends the command after the comment was written, the report names
// the draft that holds it; a success leaves none behind.
TEST_F(CommentCommands, EveryFailureNamesTheDraft) {
  draftsDir drafts;
  h.env["VORNA_CLI_EDITOR"] = h.dir.Write("editor.sh", "#!/bin/sh\nprintf 'My comment' > \"$1\"\n", 0755);
  h.env["VORNA_CLI_HTTP_TIMEOUT"] = "1s";
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"connection dropped", Reply::WithFault(vn::testing::Fault::kDrop), "Error: "},
      {"no answer", Reply::WithFault(vn::testing::Fault::kHang), "Error: " + forge.URL() + " did not respond within"},
      {"HTTP 500", Reply::Json(500, R"({"message":"boom"})"), "Error: Vorna API returned HTTP 500"},
      {"HTTP 404", Reply::Json(404, R"({"message":"gone"})"), "Error: issue #12 not found in o/r"},
  };
  for (const auto& c : cases) {
    forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", c.reply);
    auto o = run({"issue", "comment", "12", "--editor"});
    EXPECT_EQ(o.err.rfind(c.error, 0), 0u) << c.name << ": " << o.err;
    auto named = draftsNamedIn(o.err);
    ASSERT_EQ(named.size(), 1u) << c.name << ": " << o.err;
    EXPECT_EQ(readFile(named[0]), "My comment") << c.name;
    std::filesystem::remove(named[0]);
  }
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", Reply::Json(201, commentJSON(81, "alice", "x")));
  auto o = run({"issue", "comment", "12", "--editor"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(drafts.files().empty());
}

// A temporary directory that refuses drafts sends them to the private data
// directory; where nothing can be written the typed text is shown, so that
// it can be copied before it is gone.
TEST_F(CommentCommands, DraftsThatCannotGoToTheTemporaryDirectory) {
  formTerminal term(h);
  setenv("TMPDIR", h.dir.Join("missing").c_str(), 1);
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", Reply::Json(500, R"({"message":"boom"})"));
  EXPECT_EQ(typeThenInterrupt(term, "Kept somewhere"), 130);
  const std::string path = term.draftShown();
  EXPECT_EQ(path.rfind(h.dir.Join("data/drafts/vn-draft-"), 0), 0u) << path;
  EXPECT_EQ(readFile(path), "Kept somewhere");

  // The data directory is a file: no draft anywhere.
  std::filesystem::remove_all(h.dir.Join("data"));
  h.dir.Write("data", "not a directory");
  const auto mark = term.pty.Mark();
  EXPECT_EQ(typeThenInterrupt(term, "Shown instead"), 130);
  EXPECT_TRUE(term.pty.WaitFor("No draft could be saved; the text you wrote follows:\r\nShown instead", mark))
      << term.pty.Output().substr(mark);
  // Shown once: the text is not printed again for each holder of it.
  const std::string shown = term.pty.Output().substr(mark);
  EXPECT_EQ(shown.find("Shown instead", shown.find("follows:") + 30), std::string::npos) << shown;
}

// A draft the command cannot remove after it succeeded: the comment stands,
// and the command fails once, naming the file.
TEST_F(CommentCommands, ADraftThatCannotBeRemovedFailsTheCommandOnce) {
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", Reply::Json(201, commentJSON(81, "alice", "x")));
  // A directory where the draft was: no unlink removes it. The editor is a
  // stand-in only to name such a path.
  struct stuckEditor : terminal::Editor {
    std::string path;
    terminal::DraftResult Edit(const Context&, const std::string&, const std::string&) override {
      return {terminal::Draft{path, "My comment"}, Error()};
    }
    terminal::DraftResult EditPath(const Context&, const std::string&, const std::string& p,
                                   const std::string& t) override {
      return {terminal::Draft{p, t}, Error()};
    }
  };
  auto editor = std::make_shared<stuckEditor>();
  editor->path = h.dir.Join("stuck");
  h.dir.Write("stuck/inside", "x");
  h.env["VORNA_CLI_EDITOR"] = "true";
  h.customize = [editor](Dependencies& d) { d.Editor = editor; };
  auto o = run({"issue", "comment", "12", "--editor"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "http://x/o/r/issues/12#issuecomment-81\n");
  EXPECT_EQ(o.err,
            "Error: operation completed, but its draft could not be removed; draft saved at " + editor->path + "\n");
  // The one line of JSON names it as every kept draft is named.
  h.env["VORNA_CLI_ERROR_FORMAT"] = "json";
  o = run({"issue", "comment", "12", "--editor"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "{\"error\":{\"code\":1,\"draft\":\"" + editor->path + "\",\"drafts\":[\"" + editor->path +
                       "\"],\"kind\":\"failure\",\"message\":\"operation completed, but its draft could not be "
                       "removed\"}}\n");
}

// Each command of the group runs its own slot of the record, over the
// options its own flags fill.
TEST_F(CommentCommands, EachCommandOfTheGroupHasItsOwnRun) {
  auto with = [](auto slot) {
    return [slot](application& app, auto run) {
      commentRuns runs;
      runs.*slot = std::move(run);
      return commentCommand(app, refKind::issueRef, std::move(runs));
    };
  };
  auto group = parseCommand<commentGroupOptions>(h.deps(), {"issue", "comment", "12", "--edit-last", "-b", "x"},
                                                 with(&commentRuns::group));
  ASSERT_TRUE(group.options) << group.err.Message();
  EXPECT_TRUE(group.options->editLast);
  EXPECT_EQ(group.options->text.body, "x");
  EXPECT_EQ(group.options->args, std::vector<std::string>{"12"});

  auto edit = parseCommand<commentIDOptions>(h.deps(), {"issue", "comment", "edit", "81", "-b", "y"},
                                             with(&commentRuns::edit));
  ASSERT_TRUE(edit.options) << edit.err.Message();
  EXPECT_EQ(edit.options->text.body, "y");
  EXPECT_EQ(edit.options->args, std::vector<std::string>{"81"});

  auto list = parseCommand<commentListOptions>(h.deps(), {"issue", "comment", "list", "12", "--limit", "5"},
                                               with(&commentRuns::list));
  ASSERT_TRUE(list.options) << list.err.Message();
  EXPECT_EQ(list.options->limit, 5);

  // The commands whose slot is left empty keep their real run.
  auto real = parseCommand<commandOptions>(h.deps(), {"issue", "comment", "delete", "abc"}, with(&commentRuns::view));
  EXPECT_FALSE(real.options);
  EXPECT_EQ(real.err.Message(), "invalid resource number \"abc\"");
  EXPECT_TRUE(sent().empty());
}

TEST_F(CommentCommands, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "comment", "--body", "x"}, "missing issue number"},
      {{"issue", "comment", "lsit"}, "unknown command \"lsit\" for \"vn issue comment\"; did you mean edit or list?"},
      {{"issue", "comment", "12", "--body", "  "}, "comment body cannot be empty"},
      {{"issue", "comment", "12", "--edit-last", "--delete-last"}, "--edit-last cannot be combined with --delete-last"},
      {{"issue", "comment", "12", "--delete-last", "--body", "x", "--editor"},
       "--delete-last cannot be combined with --body"},
      {{"issue", "comment", "12", "--edit-last", "--attachment", "a.txt"},
       "--attachment cannot be combined with --edit-last"},
      {{"issue", "comment", "12", "--delete-last", "--jq", "."},
       "--delete-last cannot be combined with --json, --jq or --csv"},
      {{"issue", "comment", "12"}, "issue comment requires --body, --body-file or --editor"},
      {{"issue", "comment", "view", "x9"}, "invalid resource number \"x9\""},
      {{"issue", "comment", "delete", "81"}, "confirmation required to delete comment 81 on o/r#12; rerun with --yes"},
  };
  forge.Route("GET", "/api/v1/repos/o/r/issues/comments/81", Reply::Json(200, commentJSON(81, "alice", "x")));
  for (const auto& c : cases) {
    forge.ClearRequests();
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err.substr(0, c.err.size() + 7), "Error: " + c.err) << o.err;
    for (const auto& r : forge.Requests()) EXPECT_EQ(r.method, "GET") << c.err;
  }
  auto help = run({"issue", "comment"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Add a comment to an issue"), std::string::npos);
}

TEST_F(CommentCommands, EditLastPicksTheAccountsNewest) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/comments",
              Reply::Json(200, "[" + commentJSON(80, "ALICE", "old") + "," + commentJSON(81, "Alice", "mine") + "," +
                                   commentJSON(82, "bob", "theirs") + "]"));
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/comments/81", Reply::Json(200, commentJSON(81, "Alice", "x")));
  auto o = run({"issue", "comment", "12", "--edit-last", "--body", "x", "--json", "id"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":81}\n");
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/issues/comments/81")[0].body, R"({"body":"x"})");

  forge.Route("GET", "/api/v1/repos/o/r/issues/12/comments", Reply::Json(200, "[" + commentJSON(82, "bob", "x") + "]"));
  o = run({"issue", "comment", "12", "--delete-last", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: alice has no comments on o/r#12\n");
}

TEST_F(CommentCommands, ListAndView) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/comments",
              Reply::Json(200, "[" + commentJSON(81, "alice", "Looks good") + "]"));
  auto o = run({"issue", "comment", "list", "12"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "id:\t81\nauthor:\talice\ncreated_at:\t2024-01-02T03:04:05Z\nurl:\thttp://x/o/r/issues/12#issuecomment-81\n"
            "--\nLooks good\n--\n");
  auto lists = forge.Requests("GET", "/api/v1/repos/o/r/issues/12/comments");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].raw_query, "limit=0&page=0");

  o = run({"issue", "comment", "list", "12", "--limit", "1", "--page", "2"});
  EXPECT_EQ(o.out, "");
  o = run({"issue", "comment", "list", "12", "--json", "id,body"});
  EXPECT_EQ(o.out, "[{\"body\":\"Looks good\",\"id\":81}]\n");

  // Under the pull request group, a comment on an issue points at the issue command.
  forge.Route("GET", "/api/v1/repos/o/r/issues/comments/81", Reply::Json(200, commentJSON(81, "alice", "Looks good")));
  o = run({"issue", "comment", "view", "81"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("title:\tComment on o/r#12\n"), std::string::npos) << o.out;
  o = run({"pr", "comment", "view", "81"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: comment 81 in o/r is on an issue, not a pull request; use vn issue comment view 81\n");
}

}  // namespace
}  // namespace vn::app
