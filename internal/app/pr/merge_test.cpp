/*
 * Drives the pr subcommands in process against a scripted HTTP forge and checks three things: the
 * exit code, the text on stderr and the requests that reached the forge. A test registers replies
 * with Route, runs a command through the harness, then reads the request log. Registering the same
 * method and path again replaces the earlier reply, which is how one test walks through several
 * forge states. The log keeps growing until ClearRequests, so counts cover every run since the
 * last clear.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/pr/pr.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// The messages shorten a commit to seven characters, so this head appears in expected texts as
// def5678.
const std::string kHead = "def5678aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Pull request 13 of o/r as the forge shows it.
std::string pullJSON(const std::string& extra = "", const std::string& sha = kHead, const std::string& state = "open") {
  // extra is pasted in raw ahead of "base", so a non-empty value must end with its own comma, as
  // in "draft":true, with the comma included. Doubled braces are fmt escapes for single ones. Base
  // and head share the repository o/r and both grant push, so the pull request does not come from
  // a fork and its head branch may be deleted.
  return fmt::format(R"({{"id":13,"number":13,"title":"Fix login","state":"{}","mergeable":true,{}
    "base":{{"ref":"main","sha":"b0","repo":{{"full_name":"o/r","permissions":{{"push":true}}}}}},
    "head":{{"ref":"fix","label":"fix","sha":"{}","repo":{{"full_name":"o/r","permissions":{{"push":true}}}}}}}})",
                     state, extra, sha);
}

// GoogleTest builds a new fixture for each test, so routes, environment and the request log never
// carry over from one test to the next.
struct PullChanges : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override {
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice"})"));
    h.env["VORNA_TOKEN"] = kFixtureToken;
    h.env["VORNA_CLI_HOST"] = forge.URL();
    // Only merge commits and squash are switched on here. A test that asks for --rebase relies on
    // the missing flag being read as disabled, and one that names no method relies on
    // default_merge_style.
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"full_name":"o/r","allow_merge_commits":true,"allow_squash_merge":true,
                  "default_merge_style":"merge"})"));
  }
  // Method and path of every request but the account lookups.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      // These lookups are left out so that tests can compare the whole list, in order, without
      // depending on when the account is resolved.
      if (r.path == "/api/v1/user" || r.path == "/api/v1/settings/api") continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

// Flag errors have to end with exit code 2 before the pull request is even loaded. The forge has
// no route for pull request 13 here.
TEST_F(PullChanges, MergeRefusesContradictingFlagsBeforeSending) {
  // Row i here belongs to row i of texts, so the two arrays must keep the same order and length.
  // Row 7 shows that --commit rejects the upper-case ABC1234, whereas --match-head-commit accepts
  // upper case in a later test.
  const std::vector<std::string> cases[] = {
      {"--squash", "--rebase"},
      {"--method", "merge", "--merge"},
      {"--auto", "--admin"},
      {"--auto", "--match-head-commit", "abc1234"},
      {"--match-head-commit", "xyz"},
      {"--commit", "abc1234"},
      {"--method", "manually-merged"},
      {"--method", "manually-merged", "--commit", "ABC1234"},
      {"--method", "manually-merged", "--commit", "abc1234", "--subject", "s"},
      {"--disable-auto", "--squash"},
      {"--method", "manually-merged", "--commit", "abc1234", "--editor"},
      {"--squash", "--editor", "--body", "x"},
  };
  const std::string texts[] = {
      "pr merge requires one merge method: --merge, --squash, --rebase or --method",
      "pr merge requires one merge method",
      "--admin cannot be combined with --auto",
      "--match-head-commit cannot be combined with --auto",
      "--match-head-commit requires a commit SHA of 7 to 64 hexadecimal digits, got \"xyz\"",
      "--commit requires --method manually-merged",
      "--method manually-merged requires --commit",
      "--commit requires a commit SHA of 7 to 64 hexadecimal digits, got \"ABC1234\"",
      "--method manually-merged cannot be combined with --subject",
      "--squash cannot be combined with --disable-auto; it only cancels the scheduled merge",
      "--method manually-merged cannot be combined with --editor",
      "--editor cannot be combined with --body",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // --yes rules out a missing confirmation as the cause of exit code 2, which leaves the flags
    // under test as the reason.
    std::vector<std::string> args{"pr", "merge", "13", "-R", "o/r", "--yes"};
    args.insert(args.end(), cases[i].begin(), cases[i].end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << texts[i];
    // A substring match is enough, which lets row 1 expect just the start of the sentence that row
    // 0 spells out in full.
    EXPECT_NE(got.err.find(texts[i]), std::string::npos) << got.err;
  }
  EXPECT_TRUE(sent().empty());
}

// Text typed in the editor must survive a failed merge. The first run gets a 500 and has to name a
// file that holds the text; the second run, with identical arguments, succeeds and has to send the
// text as the merge message.
TEST_F(PullChanges, MergeEditorBodyAndItsDraftOnFailure) {
  auto script = h.dir.Join("editor.sh");
  std::ofstream(script) << "#!/bin/sh\nprintf 'Squashed notes' > \"$1\"\n";
  // Without the execute bit the script could not be started as a program.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  h.env["VORNA_CLI_EDITOR"] = script;
  h.env["TMPDIR"] = h.dir.path();
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON()));
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Json(500, R"({"message":"boom"})"));
  const std::vector<std::string> args{"pr", "merge", "13", "-R", "o/r", "--squash", "--editor", "--yes"};
  auto failed = h.run(args);
  EXPECT_EQ(failed.code, 1);
  auto at = failed.err.find("; draft saved at ");
  ASSERT_NE(at, std::string::npos) << failed.err;
  // 17 is the length of "; draft saved at ", so the path starts right behind it. The next line
  // cuts it at the line end; if no newline follows, find gives npos and the rest is kept whole.
  std::string path = failed.err.substr(at + 17);
  path = path.substr(0, path.find('\n'));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Squashed notes");

  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Text(200, ""));
  auto got = h.run(args);
  EXPECT_EQ(got.code, 0) << got.err;
  // The log still holds the POST of the failed run, so the request of the second run is the last
  // one.
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/merge");
  EXPECT_NE(posts.back().body.find(R"("MergeMessageField":"Squashed notes")"), std::string::npos) << posts.back().body;
}

// The expected commit is compared with the head in the pull request just loaded. The flag is given
// as ABC1234 but reported as abc1234, so case is folded before the comparison.
TEST_F(PullChanges, MergeOfAMovedHeadIsAHeadMismatch) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON()));
  h.env["VORNA_CLI_ERROR_FORMAT"] = "json";
  auto got = h.run({"pr", "merge", "13", "-R", "o/r", "--squash", "--match-head-commit", "ABC1234", "--yes"});
  EXPECT_EQ(got.code, 6);
  EXPECT_NE(got.err.find("the head of pull request o/r#13 (Fix login) is def5678, not abc1234; look at what was "
                         "pushed and merge again"),
            std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("\"code\":6"), std::string::npos);
  EXPECT_NE(got.err.find("\"kind\":\"head_mismatch\""), std::string::npos);
  // The mismatch stops the command after a single read: neither the repository settings nor the
  // merge endpoint is reached.
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/v1/repos/o/r/pulls/13"});

  // A prefix of the head merges.
  forge.ClearRequests();
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Text(200, ""));
  // DEF5678 folds to def5678, the first seven characters of kHead, so a shortened commit is
  // accepted as a match.
  auto prefix = h.run({"pr", "merge", "13", "-R", "o/r", "--squash", "--match-head-commit", "DEF5678", "--yes"});
  EXPECT_EQ(prefix.code, 0) << prefix.err;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls/13/merge"), 1u);
}

// A push that lands between the first read and the merge must not slip in. The request has to
// carry the head from the first read, so that the forge can compare it with the current one.
TEST_F(PullChanges, MergeSendsTheHeadTheUserSaw) {
  const std::string later = "1234567bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  // The replies are served in order: the head first shown, the same pull request after a push to
  // later, and the merged state read after the POST. Another read of the pull request in the
  // command would shift this sequence and must be added here.
  forge.RouteSequence("GET", "/api/v1/repos/o/r/pulls/13",
                      {Reply::Json(200, pullJSON()), Reply::Json(200, pullJSON("", later)),
                       Reply::Json(200, pullJSON(R"("merged":true,)", later, "closed"))});
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Text(200, ""));
  auto got = h.run({"pr", "merge", "13", "-R", "o/r", "--squash", "--delete-branch", "--yes"});
  EXPECT_EQ(got.code, 0) << got.err;
  // The order matters: the pull request, then the repository settings, then a second look at the
  // pull request just before the POST, and a last read for the outcome.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/repos/o/r/pulls/13", "GET /api/v1/repos/o/r",
                                              "GET /api/v1/repos/o/r/pulls/13", "POST /api/v1/repos/o/r/pulls/13/merge",
                                              "GET /api/v1/repos/o/r/pulls/13"}));
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/merge");
  ASSERT_EQ(posts.size(), 1u);
  const std::string& body = posts[0].body;
  // The value of head_commit_id is kHead although the read right before the POST already returned
  // later. Sending the newer value would merge commits the user had not seen.
  for (const std::string& part : std::vector<std::string>{
           R"("Do":"squash")", R"("delete_branch_after_merge":true)", R"("head_commit_id":")" + kHead + "\"",
           R"("force_merge":false)", R"("merge_when_checks_succeed":false)"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  }
  // The merge request asked the forge to delete the branch, yet the last reply still carries it.
  // deleteRemoteHead then takes its forgeAsked path, which warns and sends no DELETE of its own.
  EXPECT_NE(got.err.find("! Kept remote branch fix: Vorna did not delete it (it is protected, the default branch, or "
                         "used by another open pull request)"),
            std::string::npos)
      << got.err;
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branches/fix"), 0u);
}

// A 405 while the pull request is not reported as mergeable may only mean that the check is still
// running, so one more attempt is made before the error is shown with the forge's own message.
TEST_F(PullChanges, MergeRetriesOnceWhileTheForgeIsChecking) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("mergeable":false,)")));
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Json(405, R"({"message":"Please try again later"})"));
  auto got = h.run({"pr", "merge", "13", "-R", "o/r", "--merge", "--yes"});
  EXPECT_EQ(got.code, 1);
  EXPECT_NE(got.err.find("pull request #13 has conflicting files, or Vorna is still checking whether it can be "
                         "merged; retry in a moment: "),
            std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("Please try again later"), std::string::npos) << got.err;
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/merge");
  // ASSERT rather than EXPECT, because the next line indexes both entries.
  ASSERT_EQ(posts.size(), 2u);
  // Just a lower bound is checked, so a slow machine cannot fail it. The pause is real time, which
  // makes this test take at least two seconds.
  EXPECT_GE(posts[1].at - posts[0].at, std::chrono::seconds(2));

  // A draft is not retried.
  forge.ClearRequests();
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("draft":true,)")));
  auto draft = h.run({"pr", "merge", "13", "-R", "o/r", "--merge", "--yes"});
  EXPECT_EQ(draft.code, 1);
  EXPECT_NE(draft.err.find("is a draft; mark it ready with: vn pr ready 13"), std::string::npos) << draft.err;
  // The draft is refused from the loaded state alone; the 405 route is still registered but is not
  // used.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls/13/merge"), 0u);
}

// Repository settings are applied before anything is sent, and a refusal from the forge is turned
// into an explanation. The steps share one fixture and swap its routes, so their order matters.
TEST_F(PullChanges, MergeExplainsRefusalsAndHonoursSettings) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON()));
  auto disabled = h.run({"pr", "merge", "13", "-R", "o/r", "--rebase", "--yes"});
  EXPECT_EQ(disabled.code, 2);
  EXPECT_NE(disabled.err.find("rebase merges are disabled in o/r; use one of: merge, squash"), std::string::npos)
      << disabled.err;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls/13/merge"), 0u);
  // With every method off there is nothing to suggest, so the message ends differently from the
  // one above that lists merge and squash.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r","allow_merge_commits":false,
    "allow_squash_merge":false,"allow_rebase":false,"allow_rebase_explicit":false,"allow_fast_forward_only_merge":false})"));
  auto none = h.run({"pr", "merge", "13", "-R", "o/r", "--squash", "--yes"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "Error: squash merges are disabled in o/r, which allows no merge method\n");
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls/13/merge"), 0u);
  // Puts the settings from SetUp back, since the steps below have to get past the check for
  // allowed methods.
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","allow_merge_commits":true,"allow_squash_merge":true,
                "default_merge_style":"merge"})"));

  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", Reply::Json(409, R"({"message":"head out of date"})"));
  auto moved = h.run({"pr", "merge", "13", "-R", "o/r", "--yes"});
  EXPECT_EQ(moved.code, 6) << moved.err;
  // The pull request still shows the head that was sent, so there is no newer commit to name.
  // pullHeadMismatch then falls back to its "is no longer" wording.
  EXPECT_NE(moved.err.find("is no longer def5678"), std::string::npos) << moved.err;
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/merge");
  ASSERT_FALSE(posts.empty());
  // No method flag was given, so "merge" comes from default_merge_style.
  EXPECT_NE(posts.back().body.find(R"("Do":"merge")"), std::string::npos) << posts.back().body;

  // Without --yes this run has nobody to ask, so it stops with a usage error that names the action
  // instead of merging.
  auto piped = h.run({"pr", "merge", "13", "-R", "o/r"});
  EXPECT_EQ(piped.code, 2);
  EXPECT_NE(piped.err.find("merge o/r#13"), std::string::npos) << piped.err;
}

// Goes through three states of the same pull request: merged, where neither command may change
// anything; open, where closing also removes the branch; and already closed, where just the
// clean-up is left to do.
TEST_F(PullChanges, CloseAndReopen) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("merged":true,)", kHead, "closed")));
  auto merged = h.run({"pr", "close", "13", "-R", "o/r"});
  EXPECT_EQ(merged.code, 1);
  EXPECT_NE(merged.err.find("pull request o/r#13 (Fix login) is already merged; it cannot be closed"),
            std::string::npos)
      << merged.err;
  auto reopen = h.run({"pr", "reopen", "13", "-R", "o/r"});
  EXPECT_NE(reopen.err.find("it cannot be reopened"), std::string::npos) << reopen.err;
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/pulls/13"), 0u);

  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON()));
  forge.Route("PATCH", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON("", kHead, "closed")));
  // This route and the next one answer the checks made before the branch is deleted. The empty
  // list means no other open pull request uses fix, and the ref at kHead means the pull request
  // covers the whole branch.
  forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/git/refs/pull/13/head",
              Reply::Json(200, fmt::format(R"({{"ref":"refs/pull/13/head","object":{{"sha":"{}"}}}})", kHead)));
  forge.Route("DELETE", "/api/v1/repos/o/r/branches/fix", Reply::Text(204, ""));
  auto closed = h.run({"pr", "close", "13", "-R", "o/r", "--delete-branch"});
  EXPECT_EQ(closed.code, 0) << closed.err;
  auto patches = forge.Requests("PATCH", "/api/v1/repos/o/r/pulls/13");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_NE(patches[0].body.find(R"("state":"closed")"), std::string::npos) << patches[0].body;
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branches/fix"), 1u);

  // Already closed: a warning, no comment, and the clean-up keeps a branch
  // another open pull request uses.
  forge.ClearRequests();
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON("", kHead, "closed")));
  // The address with page=1 is answered ahead of the plain pulls route above, which stays
  // registered and returns an empty list. Pull request 15 has the same head branch in the same
  // repository, and that is what keeps fix alive.
  forge.Route("GET", "/api/v1/repos/o/r/pulls?page=1",
              Reply::Json(200, R"([{"id":15,"number":15,"title":"Other","state":"open",
                "head":{"ref":"fix","label":"fix","repo":{"full_name":"o/r"}}}])"));
  auto again = h.run({"pr", "close", "13", "-R", "o/r", "-c", "bye", "--delete-branch"});
  // Finding the pull request closed and keeping the branch are both warnings, so the command still
  // succeeds.
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.err.find("Pull request o/r#13 (Fix login) is already closed"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("Kept remote and local branch fix: it is the head of open pull request o/r#15 (Other)"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues/13/comments"), 0u);
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branches/fix"), 0u);
}

// The first half holds commands that must not change anything: a state already reached, a missing
// confirmation and a dry run. The second half lets the changes through.
TEST_F(PullChanges, LockPinAndDelete) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("is_locked":true,)")));
  auto locked = h.run({"pr", "lock", "13", "-R", "o/r", "--reason", "Resolved"});
  EXPECT_EQ(locked.code, 0) << locked.err;
  EXPECT_NE(locked.err.find("Pull request o/r#13 (Fix login) is already locked"), std::string::npos) << locked.err;
  auto unpin = h.run({"pr", "unpin", "13", "-R", "o/r"});
  EXPECT_EQ(unpin.code, 0) << unpin.err;
  EXPECT_NE(unpin.err.find("is already unpinned"), std::string::npos) << unpin.err;
  auto piped = h.run({"pr", "delete", "13", "-R", "o/r"});
  EXPECT_EQ(piped.code, 2);
  auto dry = h.run({"pr", "pin", "13", "-R", "o/r", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  // Covers all four runs above, as the log has not been cleared in between.
  for (const auto& r : forge.Requests()) EXPECT_EQ(r.method, "GET") << r.path;

  forge.Route("POST", "/api/v1/repos/o/r/issues/13/pin", Reply::Text(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/13", Reply::Text(204, ""));
  // The loaded pull request says nothing about pins, so the true printed here reflects the change
  // just made.
  EXPECT_EQ(h.run({"pr", "pin", "13", "-R", "o/r", "--json", "pinned"}).out, "{\"pinned\":true}\n");
  auto gone = h.run({"pr", "delete", "13", "-R", "o/r", "--yes"});
  EXPECT_EQ(gone.code, 0) << gone.err;
  // One POST in total also confirms that the earlier dry run did not send one.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues/13/pin"), 1u);
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/issues/13"), 1u);
}

// Draft state lives in the title, so ready and --undo edit the title. Removing the marker ignores
// case and drops extra spaces, and adding it to a title that has it changes nothing.
TEST_F(PullChanges, ReadyMovesTheDraftMarker) {
  EXPECT_EQ(pullDraftTitle("[WIP] Fix", false), "Fix");
  EXPECT_EQ(pullDraftTitle("wip:  Fix", false), "Fix");
  EXPECT_EQ(pullDraftTitle("Fix", true), "WIP: Fix");
  EXPECT_EQ(pullDraftTitle("WIP: Fix", true), "WIP: Fix");

  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON()));
  auto ready = h.run({"pr", "ready", "13", "-R", "o/r"});
  EXPECT_EQ(ready.code, 0) << ready.err;
  EXPECT_NE(ready.err.find("is already ready for review"), std::string::npos) << ready.err;
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/pulls/13"), 0u);

  forge.Route("PATCH", "/api/v1/repos/o/r/pulls/13",
              Reply::Json(200, R"({"id":13,"number":13,"title":"WIP: Fix login","draft":true,"state":"open"})"));
  // "Fix login" has no marker, so --undo must send "WIP: Fix login" in exactly one PATCH; the
  // plain ready run above sent none.
  auto undo = h.run({"pr", "ready", "13", "-R", "o/r", "--undo"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  auto patches = forge.Requests("PATCH", "/api/v1/repos/o/r/pulls/13");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_NE(patches[0].body.find(R"("title":"WIP: Fix login")"), std::string::npos) << patches[0].body;

  // The forge did not take the marker.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              Reply::Json(200, R"({"id":13,"number":13,"title":"WIP: Fix login","draft":true,"state":"open"})"));
  // The PATCH reply registered above still says draft, and so does the GET. The request itself
  // succeeds, but the command must report that its goal was not reached and exit with 1.
  auto ignored = h.run({"pr", "ready", "13", "-R", "o/r"});
  EXPECT_EQ(ignored.code, 1);
  EXPECT_NE(ignored.err.find("the title was changed, but Vorna still treats the pull request as a draft"),
            std::string::npos)
      << ignored.err;
}

// The merge base decides whether there is anything to do. When it equals the base commit, the head
// already contains the whole base branch.
TEST_F(PullChanges, UpdateBranchOutcomes) {
  // pullJSON gives the base commit as b0, so a merge base of b0 means up to date and no update
  // request is needed.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("merge_base":"b0",)")));
  auto current = h.run({"pr", "update-branch", "13", "-R", "o/r"});
  EXPECT_EQ(current.code, 0) << current.err;
  EXPECT_NE(current.err.find("Pull request o/r#13 (Fix login) is already up to date with main"), std::string::npos)
      << current.err;

  // a0 differs from b0, so the branch counts as behind and the runs below get past the first
  // check.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON(R"("merge_base":"a0",)")));
  // The repository settings from SetUp do not allow rebase updates, so this run ends before a
  // request is sent.
  auto rebase = h.run({"pr", "update-branch", "13", "-R", "o/r", "--rebase"});
  EXPECT_EQ(rebase.code, 1);
  EXPECT_NE(rebase.err.find("rebase updates are disabled in o/r; update with a merge commit (without --rebase)"),
            std::string::npos)
      << rebase.err;

  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/update", Reply::Json(409, R"({"message":"merge conflict"})"));
  auto conflict = h.run({"pr", "update-branch", "13", "-R", "o/r"});
  EXPECT_EQ(conflict.code, 1);
  EXPECT_NE(conflict.err.find("cannot update pull request o/r#13 (Fix login): its head branch fix conflicts with "
                              "main; merge or rebase it locally and push it"),
            std::string::npos)
      << conflict.err;

  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/update", Reply::Json(500, R"({"message":"boom"})"));
  // After the 500 the command compares head with base. Zero commits means the base has nothing the
  // head lacks, so the failure is reported as up to date with exit code 0.
  forge.Route("GET", "/api/v1/repos/o/r/compare/" + kHead + "...b0", Reply::Json(200, R"({"total_commits":0})"));
  auto compared = h.run({"pr", "update-branch", "13", "-R", "o/r"});
  EXPECT_EQ(compared.code, 0) << compared.err;
  EXPECT_NE(compared.err.find("is already up to date with main"), std::string::npos) << compared.err;
  // The two are the conflict run and the 500 run; the up-to-date and rebase runs added none.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls/13/update"), 2u);

  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, pullJSON("", kHead, "closed")));
  auto closed = h.run({"pr", "update-branch", "13", "-R", "o/r"});
  EXPECT_NE(closed.err.find("is closed; only an open pull request can be updated"), std::string::npos) << closed.err;
}

}  // namespace
}  // namespace vn::app
