/*
 * Runs the review commands end to end against a fake forge and checks exit codes, messages and the
 * requests that were sent. The ReviewManage fixture serves one pull request with four reviews in
 * different states, and its tests cover listing, submitting, dismissing, replying, resolving and
 * deleting. The ReviewForm tests drive the interactive form with a shell script as the editor,
 * once through scripted input and once through a pseudo-terminal. Many checks are about what must
 * not happen, such as a request sent after a usage error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// Each pair is a review ID and its JSON. Review 5 is an approval already dismissed, 6 only a
// request for review, 7 the draft of alice, whom the tests act as, and 8 a plain comment that
// can't be dismissed.
const std::vector<std::pair<std::string, std::string>> reviewsOf13 = {
    {"5", R"({"id":5,"state":"APPROVED","dismissed":true,"user":{"login":"dev"},"body":"ok",)"
          R"("submitted_at":"2024-01-02T03:04:05Z"})"},
    {"6", R"({"id":6,"state":"REQUEST_REVIEW","user":{"login":"ann"}})"},
    {"7", R"({"id":7,"state":"PENDING","user":{"login":"alice"},"body":"draft","comments_count":1})"},
    {"8", R"({"id":8,"state":"COMMENT","user":{"login":"bob"},"body":"hm"})"},
};

// SetUp runs before each test, so routes replaced or expectations added in one test don't reach
// the next.
struct ReviewManage : ::testing::Test {
  Harness h;
  void SetUp() override {
    serveRepository(h.forge(), h);
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13",
                    Reply::Json(200, R"({"id":13,"number":13,"title":"Run","state":"open","user":{"login":"bob"}})"));
    // The bare path answers an empty list, while the page=1 form registered below answers all four
    // reviews.
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, "[]"));
    std::string all;
    for (const auto& [id, json] : reviewsOf13) {
      // The comma goes before every entry but the first, which keeps the joined text a valid JSON
      // array.
      all += (all.empty() ? "" : ",") + json;
      h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/" + id, Reply::Json(200, json));
    }
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews?page=1", Reply::Json(200, "[" + all + "]"));
  }
  // Wraps the short form used in the tests: {"list", "13"} runs as "pr review list 13 -R o/r".
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"pr", "review"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  std::size_t writes() {
    std::size_t n = 0;
    // The comparison adds 1 for each request that isn't a GET, so zero means the server was only
    // read.
    for (const auto& r : h.forge().Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(ReviewManage, ListAndViewShowStates) {
  auto list = run({"list", "13"});
  ASSERT_EQ(list.code, 0) << list.err;
  // Piped rows are separated by tabs, so matching the neighbouring columns ties the state to the
  // right ID and reviewer.
  EXPECT_NE(list.out.find("5\tdev\tApproved (dismissed)\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("6\tann\tRequested\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("7\talice\tPending\t"), std::string::npos) << list.out;

  auto view = run({"view", "13", "5"});
  ASSERT_EQ(view.code, 0) << view.err;
  EXPECT_NE(view.out.find("APPROVED (dismissed)"), std::string::npos) << view.out;
  EXPECT_NE(view.out.find("dev"), std::string::npos) << view.out;

  // The earlier requests are dropped so that the final check covers just the two bad calls, which
  // must both fail before contacting the server.
  h.forge().ClearRequests();
  auto bad = run({"view", "13", "x"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("invalid resource number \"x\""), std::string::npos) << bad.err;
  auto negative = run({"comments", "13", "--review", "-1"});
  EXPECT_EQ(negative.code, 2);
  EXPECT_NE(negative.err.find("--review must be a positive review ID"), std::string::npos);
  EXPECT_TRUE(h.forge().Requests().empty());
}

TEST_F(ReviewManage, SubmitFindsTheOnePendingReview) {
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews/7",
                   Reply::Json(200, R"({"id":7,"state":"COMMENT","user":{"login":"alice"}})"));
  auto ok = run({"submit", "13", "--comment"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  auto sent = h.forge().Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews/7");
  ASSERT_EQ(sent.size(), 1u);
  // Neither an ID nor a body was given, so the draft's own text must travel with the submit rather
  // than be lost.
  EXPECT_NE(sent[0].body.find(R"("body":"draft")"), std::string::npos) << sent[0].body;

  // Code 2 marks mistakes on the command line. Code 1 is for review 8, whose state is known only
  // after it has been read.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {{"submit", "13"}, 2, "choose one review type: --approve, --request-changes or --comment"},
      {{"submit", "13", "8", "--comment"}, 1, "review 8 on o/r#13 is not pending; only a pending review can be submitted"},
      {{"submit", "13", "--request-changes", "-b", " "}, 2, "--request-changes requires a body"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = run(c.args);
    EXPECT_EQ(got.code, c.code) << c.message << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }

  // Replacing the listing with an empty one leaves alice without a draft. The hint must then carry
  // over both the number 13 and the chosen --approve.
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews?page=1", Reply::Json(200, "[]"));
  auto none = run({"submit", "13", "--approve"});
  EXPECT_NE(none.err.find("no pending review by alice on o/r#13; to post a new review run: vn pr review 13 --approve"),
            std::string::npos)
      << none.err;
}

TEST_F(ReviewManage, DismissOnlyWhatCanBe) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // The two cases on review 5 differ only in the reason. With one, the command gets as far as
  // noticing the earlier dismissal and exits 0; without one, it stops at the missing reason with
  // code 2.
  const Case cases[] = {
      {{"dismiss", "13", "8", "-b", "why"},
       2,
       "only approvals and change requests can be dismissed; bob's review on o/r#13 is not one"},
      {{"dismiss", "13", "5", "-b", "why"}, 0, "dev's approval on o/r#13 is already dismissed"},
      {{"dismiss", "13", "5"}, 2, "pr review dismiss requires a reason; pass --body, --body-file or --editor"},
      {{"undismiss", "13", "8"}, 0, "bob's review on o/r#13 is not dismissed"},
  };
  for (const auto& c : cases) {
    auto got = run(c.args);
    EXPECT_EQ(got.code, c.code) << c.message << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
  // None of the four cases may write, including the two that exit with 0.
  EXPECT_EQ(writes(), 0u);

  // The expectation comes after the count above, because restoring review 5 is the one real write
  // in this test.
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews/5/undismissals", Reply::Json(200, "{}"));
  auto restored = run({"undismiss", "13", "5"});
  EXPECT_EQ(restored.code, 0) << restored.err;
}

TEST_F(ReviewManage, ReplyResolveAndDelete) {
  auto blank = run({"reply", "13", "36", "-b", "  "});
  EXPECT_EQ(blank.code, 2);
  EXPECT_NE(blank.err.find("reply body cannot be empty"), std::string::npos);
  // A blank reply has to be refused before the pull request is looked up.
  EXPECT_EQ(h.forge().Count("GET", "/api/v1/repos/o/r/pulls/13"), 0u);

  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/comments/36/resolve", Reply::Json(204, ""));
  // With the comment ID alone, resolve has no pull request to look up, so the count stays at zero.
  auto resolved = run({"resolve", "36"});
  EXPECT_EQ(resolved.code, 0) << resolved.err;
  EXPECT_EQ(h.forge().Count("GET", "/api/v1/repos/o/r/pulls/13"), 0u);

  h.forge().Expect("DELETE", "/api/v1/repos/o/r/pulls/13/reviews/8", Reply::Json(204, ""));
  auto deleted = run({"delete", "13", "8", "--yes"});
  EXPECT_EQ(deleted.code, 0) << deleted.err;
  // The same deletion without --yes must not succeed.
  auto refused = run({"delete", "13", "8"});
  EXPECT_NE(refused.code, 0);
}

// Checks that a note written under a diff line becomes an inline comment at the right line of the
// new file.
TEST(ReviewForm, TheRealFormInLineModeAnnotatesTheDiff) {
  Harness h;
  serveRepository(h.forge(), h);
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13",
                  Reply::Json(200, R"({"id":13,"number":13,"title":"Run","state":"open","user":{"login":"bob"}})"));
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, "[]"));
  std::string diff =
      "diff --git a/cmd/run.go b/cmd/run.go\n--- a/cmd/run.go\n+++ b/cmd/run.go\n@@ -1,2 +1,12 @@\n"
      " package main\n-old\n";
  for (int i = 0; i <= 10; ++i) diff += "+new " + std::to_string(i) + "\n";
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13.diff", Reply::Text(200, diff));
  const std::string script = h.dir.Join("editor.sh");
  // The script edits only files with "review" in their path, and adds the note under "+new 10",
  // the last line of the hunk.
  std::ofstream(script) << "#!/bin/sh\ncase \"$1\" in *review*) sed -i 's/^+new 10$/&\\n# check this/' \"$1\";; esac\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  h.env["VORNA_CLI_EDITOR"] = script;
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, R"({"id":6,"state":"COMMENT"})"));
  setenv("TERM", "dumb", 1);
  h.inTTY = h.errTTY = true;
  // Drafts is replaced before the prompter is built, because the prompter takes both the streams
  // and the drafts. The scripted answers pick option 3, leave the body empty, and say yes to the
  // diff and to the last question.
  h.customize = [](Dependencies& d) {
    d.Streams.In = std::make_shared<terminal::StringReader>("3\n\ny\ny\n");
    d.Drafts = newDrafts(d.DataDir);
    d.Prompter = std::make_shared<terminal::FormPrompter>(d.Streams, d.Drafts);
  };
  auto got = h.run({"pr", "review", "13", "-R", "o/r"});
  // Restored before the first assertion, since a failed ASSERT leaves the test at once and the
  // variable belongs to the whole process.
  setenv("TERM", "xterm", 1);
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_NE(got.err.find("Found 1 inline comment in the annotated diff"), std::string::npos) << got.err;
  auto posts = h.forge().Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].body.find(R"("new_position":12)"), std::string::npos) << posts[0].body;
}

// On a terminal, a review left after its diff was annotated (declined at
// the last question, or its editor ended by Ctrl-C) names every file that
// holds what was written: the body and the annotated diff.
TEST(ReviewForm, EveryEndingNamesTheBodyAndTheAnnotatedDiff) {
  // The answers pick option 3, type a body ended by a lone ".", and agree to annotate the diff.
  // The declined case then says no to the last question. The interrupted case needs no further
  // answer, because the editor sends SIGINT to its own shell, and 130 is 128 plus signal number 2.
  struct Case {
    const char* name;
    std::string onDiff;  // what the editor does after annotating the diff
    std::string answers;
    int code;
    std::size_t named;
  } cases[] = {
      {"declined", "", "3\nLooks good\n.\ny\nn\n", 3, 2},
      {"interrupted in the editor", "kill -INT $$\n", "3\nLooks good\n.\ny\n", 130, 2},
  };
  for (const auto& c : cases) {
    Harness h;
    serveRepository(h.forge(), h);
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13",
                    Reply::Json(200, R"({"id":13,"number":13,"title":"Run","state":"open","user":{"login":"bob"}})"));
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, "[]"));
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13.diff",
                    Reply::Text(200,
                                "diff --git a/run.go b/run.go\n--- a/run.go\n+++ b/run.go\n@@ -1,2 +1,2 @@\n"
                                " package main\n-old\n+new\n"));
    // onDiff runs after sed, so the note is already in the file when the interrupt comes.
    h.env["VORNA_CLI_EDITOR"] = h.dir.Write("editor.sh",
                                            "#!/bin/sh\ncase \"$1\" in\n*review*) sed -i 's/^+new$/&\\n# check this/' "
                                            "\"$1\"\n" +
                                                c.onDiff + ";;\nesac\n",
                                            0755);
    formTerminal term(h);
    setenv("TERM", "dumb", 1);
    auto done = term.start({"pr", "review", "13", "-R", "o/r"});
    term.pty.Send(c.answers);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
    EXPECT_EQ(done.get().code, c.code) << c.name;
    ASSERT_TRUE(term.pty.WaitFor("Draft saved at ")) << c.name;
    // The command has ended, but the terminal's reader may still be behind:
    // wait for every line that names a draft.
    for (std::size_t k = 0, from = 0; k < c.named; ++k) {
      if (!term.pty.WaitFor("Draft saved at ", from)) break;
      // 15 is the length of "Draft saved at ", so the next search starts at the path and can't
      // find the same line again.
      from = term.pty.Output().find("Draft saved at ", from) + 15;
      // Waiting for the line end makes sure the whole path has arrived, not just its beginning.
      if (!term.pty.WaitFor("\n", from)) break;
    }
    std::vector<std::string> named;
    const std::string shown = term.pty.Output();
    for (std::size_t at = 0; (at = shown.find("Draft saved at ", at)) != std::string::npos;) {
      at += 15;
      // The path ends at the first carriage return or newline, as a terminal may send both.
      named.push_back(shown.substr(at, shown.find_first_of("\r\n", at) - at));
    }
    ASSERT_EQ(named.size(), c.named) << c.name << ": " << shown;
    // Sorting makes the checks independent of the order of the messages. They rely on the
    // annotated diff's path sorting before the body's.
    std::sort(named.begin(), named.end());
    EXPECT_NE(readFile(named[0]).find("# check this"), std::string::npos) << c.name << ": " << named[0];
    // The "." that ended the input must not become part of the saved body.
    EXPECT_EQ(readFile(named[1]), "Looks good") << c.name << ": " << named[1];
    EXPECT_TRUE(h.forge().Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews").empty()) << c.name;
  }
  setenv("TERM", "xterm", 1);
}

}  // namespace
}  // namespace vn::app
