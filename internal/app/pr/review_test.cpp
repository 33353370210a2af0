/*
 * Tests the review command from its arguments to the body it posts, and the annotated diff format
 * on its own. The PullReview fixture serves pull request 13 with a small diff and no reviews;
 * tests replace those routes to reach other states, such as a pending review. Refused runs are
 * checked for exit code 2 and for sending no review. The interactive test joins a scripted form to
 * a shell script acting as the editor, so the diff travels through a real file. The DiffReviewFile
 * tests call parseDiffComments and annotateDiff directly, without a server.
 */
#include "internal/app/pr/review.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/pr/diff_review.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// cmd/run.go: line 1 kept, one line removed, eleven added (new lines 2 to 12).
std::string reviewDiff() {
  std::string d =
      "diff --git a/cmd/run.go b/cmd/run.go\n--- a/cmd/run.go\n+++ b/cmd/run.go\n@@ -1,2 +1,12 @@\n"
      " package main\n-old\n";
  for (int i = 0; i <= 10; ++i) d += "+new " + std::to_string(i) + "\n";
  return d;
}

struct PullReview : ::testing::Test {
  Harness h;
  void SetUp() override {
    serveRepository(h.forge(), h);
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13",
                    Reply::Json(200, R"({"id":13,"number":13,"title":"Run","state":"open","user":{"login":"bob"},
                      "base":{"ref":"main"},"head":{"ref":"feature","repo":{"full_name":"o/r"}}})"));
    reviews("[]");
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13.diff", Reply::Text(200, reviewDiff()));
  }
  // Replaces the list of existing reviews and can be called again in the middle of a test. The
  // entries are on page 1; the address without a page answers an empty list.
  void reviews(const std::string& body) {
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, "[]"));
    h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/reviews?page=1", Reply::Json(200, body));
  }
  // Covers just the address that creates a review. Publishing a pending one posts to /reviews/<id>
  // and is not counted here.
  std::vector<vn::testing::RecordedRequest> posts() {
    return h.forge().Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews");
  }
};

// The whole body is compared, so fields the user did not give must appear as "" or null and not be
// filled in, for example with the head commit.
TEST_F(PullReview, CommentPostsOnlyWhatWasGiven) {
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews",
                   Reply::Json(200, R"({"id":5,"state":"COMMENT","html_url":"https://h/o/r/pulls/13#r5"})"));
  auto got = h.run({"pr", "review", "13", "-R", "o/r", "--comment", "-b", "Looks good"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "https://h/o/r/pulls/13#r5\n");
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].body, R"({"event":"COMMENT","body":"Looks good","commit_id":"","comments":null})");
}

// Each case pairs arguments with a part of the expected message. Those with file content also
// exercise the JSON check: "[] []" fails for a second value, while "line" fails as an unknown
// field.
TEST_F(PullReview, RefusalsBeforeAnyRequest) {
  const std::string comments = h.dir.Join("c.json");
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the comments file's content, when one is given
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {{"13", "--approve", "--comment"}, "", "choose one review type: --approve, --request-changes, --comment or --pending"},
      {{"lgtm"}, "", "unknown review command \"lgtm\"; to approve run: vn pr review <number> --approve"},
      {{"reject", "13"}, "", "to request changes run: vn pr review 13 --request-changes"},
      {{"13", "14"}, "", "too many arguments"},
      {{"lst", "13"}, "", "unknown command \"lst\" for \"vn pr review\"; did you mean list?"},
      {{"13", "--request-changes"}, "", "--request-changes requires a body; pass --body, --body-file or --editor"},
      {{"13", "--comment", "--comments-file", "-"}, "", "--comments-file requires a file; use --body-file - for stdin"},
      {{"13", "--comment"}, "null", "inline comments must be a JSON array"},
      {{"13", "--comment"}, "[] []", "inline comments file must contain exactly one JSON array"},
      {{"13", "--comment"}, "\"a b\"", "invalid inline comments: the inline comments are not a JSON array"},
      {{"13", "--comment"}, "\"a b\" 1", "inline comments file must contain exactly one JSON array"},
      {{"13", "--comment"}, R"([{"path":"a","body":"b","line":3}])", "invalid inline comments: unknown field \"line\""},
      {{"13", "--comment"}, R"([{"path":"a","body":"b","old_position":1,"new_position":2}])",
       "each inline comment requires path, body, and exactly one positive old_position or new_position"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args{"pr", "review"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // An empty string means that the case passes no --comments-file, so it cannot stand for an
    // empty file.
    if (!c.file.empty()) {
      std::ofstream(comments) << c.file;
      args.insert(args.end(), {"--comments-file", comments});
    }
    args.insert(args.end(), {"-R", "o/r"});
    // Forgets the previous case's traffic, so a failure below is reported with the message of the
    // case that caused it.
    h.forge().ClearRequests();
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << c.message;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    // Requests to other addresses are tolerated; what counts is that nothing about pull request 13
    // is read or written.
    for (const auto& r : h.forge().Requests()) EXPECT_EQ(r.path.find("/pulls/13"), std::string::npos) << c.message;
  }
}

TEST_F(PullReview, InlineCommentsAreCheckedAgainstTheDiff) {
  const std::string file = h.dir.Join("c.json");
  struct Case {
    std::string json, message;
  };
  const Case cases[] = {
      {R"([{"Path":"README.md","body":"x","new_position":1}])",
       "inline comment on \"README.md\": pull request #13 does not change that file"},
      {R"([{"path":"cmd/run.go","body":"x","new_position":40}])",
       "inline comment on \"cmd/run.go\": new_position 40 is not a line of the diff of pull request #13"},
  };
  for (const auto& c : cases) {
    std::ofstream(file) << c.json;
    auto got = h.run({"pr", "review", "13", "-R", "o/r", "--comment", "--comments-file", file});
    EXPECT_EQ(got.code, 2);
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
  EXPECT_TRUE(posts().empty());
}

TEST_F(PullReview, OwnPullRequestAndPendingFold) {
  // The author is "Alice" while the signed-in user is "alice", so recognising one's own pull
  // request must ignore case.
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13",
                  Reply::Json(200, R"({"id":13,"number":13,"title":"Run","state":"open","user":{"login":"Alice"}})"));
  auto own = h.run({"pr", "review", "13", "-R", "o/r", "--approve"});
  EXPECT_EQ(own.code, 2);
  EXPECT_NE(own.err.find("you can't approve or request changes on your own pull request #13; use --comment"),
            std::string::npos);

  // A pending review would be published together with the new comment. Without a terminal nobody
  // can confirm that, so the run stops with 2 and names the review and its two comments; --yes
  // gives the consent instead.
  reviews(R"([{"id":21,"state":"PENDING","user":{"login":"alice"},"body":"","comments_count":2}])");
  auto piped = h.run({"pr", "review", "13", "-R", "o/r", "--comment"});
  EXPECT_EQ(piped.code, 2);
  EXPECT_NE(piped.err.find("publish your pending review 21 on o/r#13 and its 2 inline comments with this comment"),
            std::string::npos)
      << piped.err;
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews/21", Reply::Json(200, R"({"id":21,"state":"COMMENT"})"));
  auto folded = h.run({"pr", "review", "13", "-R", "o/r", "--comment", "--yes"});
  EXPECT_EQ(folded.code, 0) << folded.err;
  // The fold must go to review 21 itself; a POST to the list address would have created a second
  // review.
  EXPECT_TRUE(posts().empty());

  // Here -b "" differs from leaving out --body: it would erase "Keep me", and with no inline
  // comments left the review would have no content.
  reviews(R"([{"id":21,"state":"PENDING","user":{"login":"alice"},"body":"Keep me","comments_count":0}])");
  auto cleared = h.run({"pr", "review", "13", "-R", "o/r", "--comment", "-b", ""});
  EXPECT_EQ(cleared.code, 2);
  EXPECT_NE(cleared.err.find("-b \"\" would clear the body of pending review 21 and leave it empty; leave out --body "
                             "to keep its body"),
            std::string::npos)
      << cleared.err;
}

// The server answers 500 rather than a clear "not found". The command offers its reading of the
// failure, a missing commit, but keeps the server's message, because the true cause may be
// another, as here a locked database. The exit code is 1, not the 2 of usage errors.
TEST_F(PullReview, CommitAnswered500KeepsTheServersWords) {
  h.forge().Route("POST", "/api/v1/repos/o/r/pulls/13/reviews",
                  Reply::Json(500, R"({"message":"database is locked"})"));
  auto got = h.run({"pr", "review", "13", "-R", "o/r", "--approve", "--commit", "abc"});
  EXPECT_EQ(got.code, 1);
  EXPECT_NE(got.err.find("commit abc not found in pull request #13; Vorna said: database is locked"), std::string::npos)
      << got.err;
}

// The review form as a person answers it: the diff annotated, a comment.
class reviewingForm : public terminal::FormPrompter {
 public:
  using FormPrompter::FormPrompter;
  Partial<terminal::ReviewFormValues> CreateReview(const Context& ctx, const terminal::ReviewFormChoices& c) override {
    // Kept so that the test can check afterwards what the command offered, such as the header.
    offered = c;
    terminal::ReviewFormValues v{"COMMENT", "From the form", {}, {}};
    // An empty callback means that no diff can be annotated; the form then returns its values
    // without inline comments.
    if (!c.ReviewDiff) return {v, Error()};
    auto drafts = c.ReviewDiff(ctx);
    // The values go back along with the error, so the body already typed is not lost when the
    // annotated diff is refused. The test below finds it saved as a draft.
    if (!drafts) return {v, drafts.error()};
    v.Comments = *drafts;
    return {v, Error()};
  }
  terminal::ReviewFormChoices offered;
};

TEST_F(PullReview, InteractiveReviewAnnotatesTheDiff) {
  auto form = std::make_shared<reviewingForm>(terminal::Streams{});
  // Input and error output both count as terminals, so the command asks through the form instead
  // of requiring a review type flag.
  h.inTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  // Points temporary files at the harness directory.
  h.env["TMPDIR"] = h.dir.path();
  const std::string script = h.dir.Join("editor.sh"), seen = h.dir.Join("seen");
  // The stand-in editor notes the file it was given, then edits it.
  auto editor = [&](const std::string& sed) {
    // printf writes the path without a newline, so the content of seen can be used as a file name
    // as it stands. The path is noted before sed edits the file.
    std::ofstream(script) << "#!/bin/sh\nprintf %s \"$1\" > '" << seen << "'\nsed -i '" << sed << "' \"$1\"\n";
    // A file written through ofstream has no execute permission, and the script must be run as a
    // program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  };
  h.env["VORNA_CLI_EDITOR"] = script;

  // Alters a line of the diff itself instead of adding a comment. Positions could no longer be
  // derived, so the whole annotation must be refused and the edited file kept.
  editor("s/^+new 3$/+changed/");
  auto bad = h.run({"pr", "review", "13", "-R", "o/r", "--yes"});
  EXPECT_EQ(bad.code, 1) << bad.err;
  EXPECT_NE(bad.err.find("is not the next line of the diff, \"+new 3\""), std::string::npos) << bad.err;
  const std::string kept = readFile(seen);
  ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_NE(bad.err.find("; draft saved at " + kept), std::string::npos) << bad.err;
  EXPECT_TRUE(posts().empty());
  // The path was copied into kept first, because the second run overwrites seen.
  std::filesystem::remove(kept);
  // The body typed in the form is kept as a draft too, named after the diff.
  const std::string after = "; draft saved at " + kept + "; draft saved at ";
  const auto at = bad.err.find(after);
  ASSERT_NE(at, std::string::npos) << bad.err;
  // Cuts the second draft's path out of the message: it starts right behind the fixed text and
  // ends at the line break, hence the length of newline minus at minus after.size().
  const std::string draft = bad.err.substr(at + after.size(), bad.err.find('\n', at) - at - after.size());
  EXPECT_EQ(readFile(draft), "From the form");
  std::filesystem::remove(draft);

  editor("s/^+new 10$/&\\n# check this/");
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/13/reviews", Reply::Json(200, R"({"id":6,"state":"COMMENT"})"));
  auto good = h.run({"pr", "review", "13", "-R", "o/r", "--yes"});
  ASSERT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(form->offered.Header, "Reviewing #13 \"Run\" (feature → main) in o/r");
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_NE(posts()[0].body.find(
                R"("comments":[{"path":"cmd/run.go","body":"check this","old_position":0,"new_position":12}])"),
            std::string::npos)
      << posts()[0].body;
  // After a successful post the edited file must be gone, in contrast to the failed run above.
  EXPECT_FALSE(std::filesystem::exists(readFile(seen)));
}

TEST(DiffReviewFile, CommentsAnchorAtTheLineAbove) {
  const std::string diff = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -10,3 +10,3 @@\n same\n-gone\n+came\n\n";
  auto drafts = parseDiffComments(diff,
                                  "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -10,3 +10,3 @@\n same\n"
                                  "#  on context\n#    indented\n-gone\n# on removed\n+came   \n# on added\n\n");
  ASSERT_TRUE(drafts) << drafts.error().Message();
  ASSERT_EQ(drafts->size(), 3u);
  EXPECT_EQ((*drafts)[0].OldLine, 10);
  EXPECT_EQ((*drafts)[0].Body, "on context\n  indented");
  EXPECT_EQ((*drafts)[1].OldLine, 11);
  EXPECT_EQ((*drafts)[2].NewLine, 11);
  EXPECT_EQ((*drafts)[2].OldLine, 0);

  struct Case {
    std::string edited, message;
  };
  // An empty message means success without comments: an emptied file and a comment above the first
  // header both count as no review remarks. A comment below a file header is refused instead, for
  // it has no line to attach to. A file cut short and one with an added line also fail.
  const Case cases[] = {
      {"", ""},
      {"# header comment\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -10,3 +10,3 @@\n same\n-gone\n+came\n", ""},
      {"diff --git a/f b/f\n# here\n", "the comment on line 2 of the annotated diff is not below a line of a hunk"},
      {"diff --git a/f b/f\n--- a/f\n", "the annotated diff lacks the line \"+++ b/f\" of the diff at its end"},
      {"diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -10,3 +10,3 @@\n same\n-gone\n+came\n\nextra\n",
       "line 9 of the annotated diff, \"extra\", is not a line of the diff"},
  };
  for (const auto& c : cases) {
    auto got = parseDiffComments(diff, c.edited);
    if (c.message.empty()) {
      EXPECT_TRUE(got && got->empty()) << c.edited;
    } else {
      ASSERT_FALSE(got) << c.edited;
      EXPECT_NE(got.error().Message().find(c.message), std::string::npos) << got.error().Message();
    }
  }
}

TEST(DiffReviewFile, EmptyDiffLinesAndExistingComments) {
  const std::string diff = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n\n b";
  const std::string body = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n";
  auto lost = parseDiffComments(diff, body + " b");
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().Message().find("lacks an empty unchanged line of the diff above its line 6"),
            std::string::npos)
      << lost.error().Message();
  // The diff has one empty line here but the text has two, around the comment. Either could be the
  // real one, so the comment might belong to " a" or to the empty line, and guessing could
  // misplace it.
  auto ambiguous = parseDiffComments(diff, body + "\n# which?\n\n b");
  ASSERT_FALSE(ambiguous);
  EXPECT_NE(ambiguous.error().Message().find("the comment on line 7 of the annotated diff may be below an empty line"),
            std::string::npos);
  // The same layout with a bare "#" passes, since a comment without text needs no position.
  auto plain = parseDiffComments(diff, body + "\n#\n\n b");
  EXPECT_TRUE(plain) << plain.error().Message();

  services::ReviewComment c;
  c.Path = "f";
  c.Line = 3;
  c.Author = "dev";
  c.Body = " two\r\nlines ";
  // The body is trimmed and its CRLF treated as one line break. The diff lacks a final newline, so
  // one must be added before the first comment line, or it would run on from " b".
  EXPECT_TRUE(annotateDiff(diff, {c}).ends_with(" b\n### dev: two\n### lines\n"));
}

}  // namespace
}  // namespace vn::app
