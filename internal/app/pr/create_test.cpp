/*
 * Runs pr create against a fake forge and checks the exit code, the printed text, the requests
 * sent and the git state left behind. One fixture works from a directory outside a clone, where
 * the flags must say everything; the other has a clone whose branch feat is one commit ahead of
 * main, so head, title and body can come from git. Routes must be in place before a run, and the
 * request log must be cleared between two runs in one test, because the helpers read the first
 * matching request. The terminal form is replaced by a stub with fixed answers.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/app/pr/clone_fixture_test.h"
#include "internal/app/pr/pr.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// The html_url "H" is what a successful create prints, hence the "H\n" expected below; number 14
// appears in the paths of the follow-up requests.
const char* created = R"({"number":14,"title":"Add login","state":"open","html_url":"H","base":{"ref":"main"}})";

// Lists the requests that change something on the forge, in order. Git's own POSTs for fetch and
// push are left out, so a test can compare the API calls exactly.
std::vector<std::string> writes(const vn::testing::FakeForge& forge) {
  std::vector<std::string> out;
  for (const auto& r : forge.Requests())
    if (r.method != "GET" && !r.path.ends_with("git-receive-pack") && !r.path.ends_with("git-upload-pack"))
      out.push_back(r.method + " " + r.path);
  return out;
}

TEST(PullCreateBodies, VerboseBodyJoinsCommitsAndCutsAtAWholeCharacter) {
  EXPECT_EQ(verboseCommitBody({{"One", "only body"}}), "only body");
  // Two commits keep their subjects, and B, which has no body, ends without a trailing blank line.
  EXPECT_EQ(verboseCommitBody({{"A", "a"}, {"B", ""}}), "A\n\na\n\n---\n\nB");
  // 59,999 bytes, then "é" (2 bytes) across the cut.
  const std::string body = verboseCommitBody({{"x", std::string(59999, 'y') + "\xc3\xa9" + std::string(9000, 'z')}});
  // Byte 60,000 is the first half of the "é". It is dropped, which leaves 59,999 bytes before the
  // ellipsis.
  EXPECT_EQ(body, std::string(59999, 'y') + "\n\n\u2026");
  // A body of exactly the limit is returned unchanged, without an ellipsis.
  const std::string exact(60000, 'q');
  EXPECT_EQ(verboseCommitBody({{"x", exact}}), exact);
}

struct PullCreateFlags : ::testing::Test {
  Harness h;
  // Must stay declared after h, since its initializer writes through h.dir. The file exists only
  // so that the directory does.
  std::string outside = h.dir.Write("outside/.keep", "");

  void SetUp() override {
    serveRepository(h.forge(), h);
    h.forge().Route("POST", "/api/v1/repos/o/r/pulls", Reply::Json(201, created));
  }
  // Passes the repository and working directory on each run, so the extra flags are the only
  // difference between cases.
  Outcome create(std::vector<std::string> extra) {
    std::vector<std::string> args{"pr", "create", "-R", "o/r", "--cwd", h.dir.Join("outside")};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.run(args);
  }
};

// Bad flag combinations and values must end with the usage code 2 before the forge hears anything.
// Each case pairs the extra flags with a piece of the expected message.
TEST_F(PullCreateFlags, RefusesBeforeAnyRequest) {
  h.dir.Write("outside/f.txt", "x");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fill", "--fill-first"}, "--fill cannot be combined with --fill-first"},
      {{"--fill-first", "--fill-verbose"}, "--fill-first cannot be combined with --fill-verbose"},
      {{"--agit", "--label", "x"}, "--label cannot be combined with --agit; AGit pushes carry only a title and body"},
      {{"--topic", "t"}, "--topic requires --agit"},
      {{"--agit", "--topic", "main", "--base", "main"},
       "the AGit topic main must differ from the base branch; pass another --topic"},
      {{"--milestone", "-3"}, "--milestone must be a milestone title or a positive ID"},
      {{"--reviewer", "@me"}, "--reviewer cannot include @me; Vorna does not let the author review their pull request"},
      {{"--reviewer", "bob,Bob"}, "reviewer \"Bob\" is duplicated"},
      {{"--label", " "}, "label"},
      {{"--web", "--title", "x"}, "--title cannot be combined with --web"},
      {{"--attachment", h.dir.Join("outside")}, "outside"},
  };
  for (const auto& [extra, text] : cases) {
    auto got = create(extra);
    EXPECT_EQ(got.code, 2) << text << ": " << got.err;
    EXPECT_NE(got.err.find(text), std::string::npos) << got.err;
  }
  // Looks at the whole log, reads included, so even a harmless lookup before the checks would fail
  // the test.
  EXPECT_TRUE(h.forge().Requests().empty());
}

TEST_F(PullCreateFlags, OutsideACloneSendsOneCreate) {
  auto got = create({"--head", "feat", "--base", "main", "--title", "Add login", "--body", "Closes #1"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "H\n");
  // Comparing the whole list proves that there was one write and no follow-up request.
  EXPECT_EQ(writes(h.forge()), std::vector<std::string>{"POST /api/v1/repos/o/r/pulls"});
  const std::string body = h.forge().Requests("POST", "/api/v1/repos/o/r/pulls").at(0).body;
  // The last five parts pin what is sent when no flag sets them: maintainer edits on, empty lists,
  // milestone 0 and a null due date.
  for (const std::string part : {R"("head":"feat")", R"("base":"main")", R"("title":"Add login")",
                                 R"("body":"Closes #1")", R"("allow_maintainer_edit":true)", R"("assignees":[])",
                                 R"("labels":[])", R"("milestone":0)", R"("due_date":null)"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  }

  // Without this, at(0) below would read the body of the first create again.
  h.forge().ClearRequests();
  ASSERT_EQ(
      create({"--head", "feat", "--base", "main", "--title", "Add login", "--draft", "--no-maintainer-edit"}).code, 0);
  const std::string draft = h.forge().Requests("POST", "/api/v1/repos/o/r/pulls").at(0).body;
  // --draft has no field of its own in the checks here; it shows as the "WIP: " prefix on the
  // title.
  EXPECT_NE(draft.find(R"("title":"WIP: Add login")"), std::string::npos) << draft;
  EXPECT_NE(draft.find(R"("allow_maintainer_edit":false)"), std::string::npos) << draft;
}

// The pull request already exists when the upload fails. The run must therefore print its URL on
// standard output, so the user can find it, and still exit with 1 and name the failed attachment.
TEST_F(PullCreateFlags, AFailedFollowUpStillReportsThePullRequest) {
  const std::string file = h.dir.Write("outside/f.txt", "notes");
  h.forge().Route("POST", "/api/v1/repos/o/r/issues/14/assets", Reply::Json(500, R"({"message":"disk full"})"));
  auto got = create({"--head", "feat", "--base", "main", "--title", "Add login", "--attachment", file});
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.out, "H\n");
  EXPECT_NE(got.err.find("pull request #14 was created, but follow-up steps failed: "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("attachment f.txt: "), std::string::npos) << got.err;
}

// Reviewers go out in a second request, because it needs the number from the create response. The
// create body itself carries an empty reviewers list.
TEST_F(PullCreateFlags, ReviewersAreRequestedAfterCreation) {
  h.forge().Route("GET", "/api/v1/users/bob", Reply::Json(200, R"({"login":"bob"})"));
  h.forge().Expect("POST", "/api/v1/repos/o/r/pulls/14/requested_reviewers", Reply::Json(201, "[]"));
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/14", Reply::Json(200, created));
  auto got = create({"--head", "feat", "--base", "main", "--title", "Add login", "-r", "bob"});
  ASSERT_EQ(got.code, 0) << got.err;
  // The order matters here: creation first, then the request for review on pull 14.
  EXPECT_EQ(writes(h.forge()), (std::vector<std::string>{"POST /api/v1/repos/o/r/pulls",
                                                         "POST /api/v1/repos/o/r/pulls/14/requested_reviewers"}));
  const std::string body = h.forge().Requests("POST", "/api/v1/repos/o/r/pulls").at(0).body;
  EXPECT_NE(body.find(R"("reviewers":[])"), std::string::npos) << body;

  // An unknown login is found out by a lookup before creation, so the run fails with no write at
  // all instead of leaving a pull request without its reviewer.
  h.forge().Route("GET", "/api/v1/users/ghost", Reply::Json(404, R"({"message":"not found"})"));
  h.forge().ClearRequests();
  auto missing = create({"--head", "feat", "--base", "main", "--title", "Add login", "-r", "ghost"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("user \"ghost\" not found"), std::string::npos) << missing.err;
  EXPECT_TRUE(writes(h.forge()).empty());
}

// o/r on the forge with main, and a clone on branch feat one commit ahead.
struct PullCreateClone : PullCloneTest {
  // The hash of the one commit on feat; tests compare it with what the served repository received.
  std::string feat;
  void SetUp() override {
    PullCloneTest::SetUp();
    seed.Commit("a", "1", "first");
    // main is published before feat is cut from it, which makes feat exactly one commit ahead, so
    // --fill finds a single message.
    publish({"main"});
    clone->Git({"switch", "-q", "-c", "feat"});
    feat = clone->Commit("b", "2", "Add login\n\nLets people sign in.");
    // Git refuses a push with options unless the receiving repository advertises them, and the
    // AGit road sends title and body that way.
    served.Git({"config", "receive.advertisePushOptions", "true"});
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","has_pull_requests":true,
                                     "permissions":{"push":true}})"));
    forge.Route("GET", "/api/v1/repos/o/r/branches/main", Reply::Json(200, R"({"name":"main"})"));
    forge.Route("POST", "/api/v1/repos/o/r/pulls", Reply::Json(201, created));
  }
  // Reads the first create request and throws when there is none. A test with several runs clears
  // the log in between.
  std::string posted() { return forge.Requests("POST", "/api/v1/repos/o/r/pulls").at(0).body; }
};

TEST_F(PullCreateClone, FillPushesTheBranchAndTakesTheCommitMessage) {
  auto got = pr({"create", "--fill", "--yes"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(got.out, "H\n");
  // The forge is faked but the push is real: the served repository must now hold the commit.
  EXPECT_EQ(served.RevParse("refs/heads/feat"), feat);
  // The push also records the upstream, which later runs read to learn where feat lives.
  EXPECT_EQ(clone->Git({"config", "branch.feat.remote"}), "origin\n");
  EXPECT_EQ(clone->Git({"config", "branch.feat.merge"}), "refs/heads/feat\n");
  for (const std::string part :
       {R"("head":"feat")", R"("base":"main")", R"("title":"Add login")", R"("body":"Lets people sign in.")"}) {
    EXPECT_NE(posted().find(part), std::string::npos) << part << " in " << posted();
  }
}

// It pushes and sets the branch's upstream, so it takes no --dry-run.
TEST_F(PullCreateClone, ADryRunIsRefusedBeforeAnyPush) {
  auto got = pr({"create", "--fill", "--dry-run"});
  EXPECT_EQ(got.code, 2);
  EXPECT_EQ(got.err, "Error: unknown flag: --dry-run\n");
  // for-each-ref succeeds with empty output for a missing ref, while config exits non-zero for an
  // unset key, which is why the next check uses Try.
  EXPECT_EQ(served.Git({"for-each-ref", "refs/heads/feat"}), "");
  EXPECT_NE(clone->Try({"config", "branch.feat.remote"}).exit_code, 0);
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

// With neither --yes nor a terminal nobody can agree to the push, so the run stops with a usage
// error that names the branch and the remote.
TEST_F(PullCreateClone, WithoutYesOrATerminalThePushIsRefused) {
  auto got = pr({"create", "--fill"});
  EXPECT_EQ(got.code, 2);
  EXPECT_NE(got.err.find("push branch \"feat\" to remote \"origin\" before creating the pull request"),
            std::string::npos)
      << got.err;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

// Walks through the states in which the clone alone shows that no pull request can be made. The
// clone moves from main to a branch without commits and then to a detached HEAD, so the order of
// the steps matters.
TEST_F(PullCreateClone, LocalRefusals) {
  clone->Git({"switch", "-q", "main"});
  auto same = pr({"create", "--fill"});
  EXPECT_EQ(same.code, 2);
  EXPECT_NE(same.err.find("must be on a branch named differently than \"main\"; create a branch or pass --head"),
            std::string::npos)
      << same.err;
  // The same clash as above, but the head came from a flag, which selects the other wording in
  // refuseSameBranch.
  auto head = pr({"create", "--head", "main", "--title", "x"});
  EXPECT_EQ(head.code, 2);
  EXPECT_NE(head.err.find("--head cannot be the base branch \"main\""), std::string::npos) << head.err;

  // empty is cut from main without a commit, so the count over origin/main is 0. This refusal is
  // an ordinary error with code 1, not a usage error with code 2.
  clone->Git({"switch", "-q", "-c", "empty"});
  auto empty = pr({"create", "--fill"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("no commits between main and empty; commit your changes to empty first"), std::string::npos)
      << empty.err;

  clone->Git({"switch", "-q", "--detach"});
  auto detached = pr({"create", "--fill"});
  EXPECT_EQ(detached.code, 2);
  EXPECT_NE(detached.err.find("pr create requires --head outside a branch checkout"), std::string::npos)
      << detached.err;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

TEST_F(PullCreateClone, TwoCommitsTitleFromTheBranchAndFillVerboseBodies) {
  // Cut from feat, not main, so the branch has two commits over the base and singleCommitMessage
  // gives nothing.
  clone->Git({"switch", "-q", "-c", "fix-sign_in"});
  clone->Commit("c", "3", "Second\n\nMore.");
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", Reply::Json(200, R"({"name":"main"})"));
  ASSERT_EQ(pr({"create", "--yes"}).code, 0) << requests();
  // The title comes from the branch name: dashes and underscores become spaces and each word gets
  // a capital, so fix-sign_in reads "Fix Sign In". The body stays empty.
  EXPECT_NE(posted().find(R"("title":"Fix Sign In")"), std::string::npos) << posted();
  EXPECT_NE(posted().find(R"("body":"")"), std::string::npos) << posted();

  forge.ClearRequests();
  ASSERT_EQ(pr({"create", "--fill-verbose", "--yes"}).code, 0) << requests();
  EXPECT_NE(posted().find(R"("body":"Add login\n\nLets people sign in.\n\n---\n\nSecond\n\nMore.")"), std::string::npos)
      << posted();

  forge.ClearRequests();
  // --fill-first takes the oldest commit, "Add login", and not the newest one, "Second".
  ASSERT_EQ(pr({"create", "--fill-first", "--yes"}).code, 0) << requests();
  EXPECT_NE(posted().find(R"("title":"Add login","body":"Lets people sign in.")"), std::string::npos) << posted();
}

TEST_F(PullCreateClone, UpstreamIsAskedBeforeOrigin) {
  // upstream/main already holds the commit: no single commit over it, so
  // the title comes from the branch name.
  clone->Git({"update-ref", "refs/remotes/upstream/main", feat});
  ASSERT_EQ(pr({"create", "--yes"}).code, 0) << requests();
  EXPECT_NE(posted().find(R"("title":"Feat","body":"")"), std::string::npos) << posted();
}

// The forge denies push on o/r and offers me/r, whose parent is o/r. The branch must land in the
// fork, the head must name its owner, and the clone must still remember origin as the remote of
// the base.
TEST_F(PullCreateClone, WithoutPushAccessTheBranchGoesToTheFork) {
  vn::testing::GitRepo fork{root + "/me/r.git", true};
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"me"})"));
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","has_pull_requests":true,
                                   "permissions":{"push":false}})"));
  forge.Route("GET", "/api/v1/repos/me/r",
              Reply::Json(200, R"({"full_name":"me/r","parent":{"full_name":"o/r"},"permissions":{"push":true}})"));
  clone->AddRemote("fork", forge.URL() + "/me/r.git");
  auto got = pr({"create", "--fill", "--yes"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(fork.RevParse("refs/heads/feat"), feat);
  EXPECT_NE(posted().find(R"("head":"me:feat")"), std::string::npos) << posted();
  EXPECT_EQ(clone->Git({"config", "branch.feat.vorna-cli-base-remote"}), "origin\n");
}

TEST_F(PullCreateClone, ABranchTrackingAnotherOwnersRepositoryNamesThatOwner) {
  vn::testing::GitRepo theirs{root + "/bob/r.git", true};
  clone->AddRemote("bob", forge.URL() + "/bob/r.git");
  // -u sets the remote to bob and the merge branch to feat. Since the names match, defaultPullHead
  // reads the owner from the remote's URL. The branch is already pushed, so the run below needs no
  // --yes.
  clone->Git({"push", "-q", "-u", "bob", "feat"});
  forge.ClearRequests();
  auto got = pr({"create", "--fill", "-R", "o/r"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_NE(posted().find(R"("head":"bob:feat")"), std::string::npos) << posted();
}

TEST_F(PullCreateClone, EditorStartsFromTheTemplateOverTheCommitBody) {
  const std::string seen = h.dir.Join("seen.txt");
  h.env["VORNA_CLI_EDITOR"] = h.dir.Write(
      "editor.sh", fmt::format("#!/bin/sh\ncp \"$1\" '{}'\nprintf ' edited' >> \"$1\"\n", seen), 0755);
  h.env["TMPDIR"] = h.dir.path();
  forge.Route("GET", "/api/v1/repos/o/r/raw/PULL_REQUEST_TEMPLATE.md", Reply::Text(200, "## Why"));
  auto got = pr({"create", "--editor", "--yes"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(readFile(seen), "## Why");
  // The template replaces only the body; the title still comes from the single commit.
  EXPECT_NE(posted().find(R"("title":"Add login","body":"## Why edited")"), std::string::npos) << posted();
  // The template must be read from the base branch, not from the head.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/raw/PULL_REQUEST_TEMPLATE.md").at(0).Param("ref"), "main");
}

TEST_F(PullCreateClone, WebPushesFirstThenOpensTheComparison) {
  // The slash in the new name checks that it survives both the push and the comparison URL.
  clone->Git({"branch", "-q", "-m", "fix/login"});
  auto browser = std::make_shared<recordingBrowser>();
  h.adjust = [browser](Dependencies& d) { d.Browser = browser; };
  auto got = pr({"create", "--web", "--yes"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(served.RevParse("refs/heads/fix/login"), feat);
  // The page compares branches on the server, so the push has to come before the browser opens.
  // Creation is left to the web page, hence no create request.
  EXPECT_EQ(browser->opened, std::vector<std::string>{forge.URL() + "/o/r/compare/main...fix/login"});
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

TEST_F(PullCreateClone, AgitPushesToRefsForWithPushOptionsAndRecordsThePull) {
  const std::string log = h.dir.Join("receive.log");
  // Git feeds pre-receive one line per ref with the old hash, the new hash and the name, and
  // passes push options in numbered variables. The hook appends both to the log. Doubled braces
  // are fmt's escape for single ones.
  h.dir.Write("served/o/r.git/hooks/pre-receive",
              fmt::format("#!/bin/sh\n{{ cat; i=0; while [ $i -lt \"${{GIT_PUSH_OPTION_COUNT:-0}}\" ]; do "
                          "eval \"echo option \\$GIT_PUSH_OPTION_$i\"; i=$((i+1)); done; }} >> '{}'\n",
                          log),
              0755);
  // The listing offers a pull request whose head sha is the pushed commit. Its number, 15, is what
  // the clone records below, and its URL is what gets printed.
  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              Reply::Json(200, fmt::format(R"([{{"number":15,"title":"Add login","state":"open","html_url":"A",
                  "user":{{"login":"alice"}},"base":{{"ref":"main"}},
                  "head":{{"ref":"refs/pull/15/head","label":"","sha":"{}"}}}}])",
                                           feat)));
  auto got = pr({"create", "--agit", "--title", "Add login", "--body", "\xc3\xa9"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(got.out, "A\n");
  const std::string received = readFile(log);
  EXPECT_NE(received.find(feat + " refs/for/main/feat"), std::string::npos) << received;
  EXPECT_NE(received.find("option title=Add login\n"), std::string::npos) << received;
  // The description is not plain ASCII, so it travels as base64: the bytes C3 A9 become "w6k=".
  // The ASCII title above goes as it is.
  EXPECT_NE(received.find("option description={base64}w6k=\n"), std::string::npos) << received;
  EXPECT_EQ(clone->Git({"config", "branch.feat.vorna-cli-pr"}), "15\n");
  EXPECT_EQ(clone->Git({"config", "branch.feat.vorna-cli-base-remote"}), "origin\n");
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

// The form answers with fixed values and records what it was offered.
class stubPullForm : public terminal::FormPrompter {
 public:
  using FormPrompter::FormPrompter;
  // Keeps a copy of the choices and counts the call, so a test can check both what was offered and
  // whether the form opened at all.
  Partial<terminal::PullFormValues> CreatePull(const Context&, const terminal::PullFormChoices& c) override {
    offered = c;
    ++calls;
    return {values, Error()};
  }
  terminal::PullFormValues values;
  terminal::PullFormChoices offered;
  int calls = 0;
};

TEST_F(PullCreateClone, TheFormOpensOnATerminalWithoutLocalFlags) {
  // Pushing beforehand leaves nothing to confirm, so the form is the only prompt this test has to
  // answer.
  clone->Git({"push", "-q", "-u", "origin", "feat"});
  forge.Route("GET", "/api/v1/repos/o/r/raw/.github/pull_request_template.md", Reply::Text(200, "Describe it"));
  for (const char* list : {"assignees", "milestones", "labels"})
    forge.Route("GET", std::string("/api/v1/repos/o/r/") + list, Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
  auto form = std::make_shared<stubPullForm>(terminal::Streams{});
  form->values.Title = "From the form";
  form->values.Body = "Typed";
  form->values.Base = "main";
  form->values.Head = "feat";
  form->values.AsDraft = true;
  form->values.AllowMaintainerEdits = true;
  // Both streams must count as terminals here; the earlier tests leave these unset and get no
  // form.
  h.inTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  auto got = pr({"create", "-R", "o/r"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  ASSERT_EQ(form->calls, 1);
  EXPECT_EQ(form->offered.Title, "Add login");
  // The commit has a body too, "Lets people sign in.", but the template wins, while the title
  // above still comes from the commit.
  EXPECT_EQ(form->offered.Body, "Describe it");
  EXPECT_EQ(form->offered.HeadBranch, "feat");
  EXPECT_TRUE(form->offered.CanPush);
  EXPECT_NE(posted().find(R"("title":"WIP: From the form","body":"Typed")"), std::string::npos) << posted();

  forge.ClearRequests();
  // --fill answers locally, so the form stays closed even on a terminal and the call count remains
  // 1.
  got = pr({"create", "--fill"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(form->calls, 1);
  EXPECT_NE(posted().find(R"("title":"Add login")"), std::string::npos) << posted();
}

TEST_F(PullCreateClone, TheFormCanChooseAgit) {
  // No listed pull request matches the push. The run still succeeds, because the push itself went
  // through.
  forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
  for (const char* list : {"assignees", "milestones", "labels"})
    forge.Route("GET", std::string("/api/v1/repos/o/r/") + list, Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
  auto form = std::make_shared<stubPullForm>(terminal::Streams{});
  form->values.Title = "Through AGit";
  form->values.Base = "main";
  form->values.Head = "feat";
  form->values.Agit = true;
  h.inTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  // The flags alone cannot show this clash, since AGit is chosen inside the form. createFromForm
  // refuses it after the answers and before any push.
  auto json = pr({"create", "--json", "number", "--interactive"});
  EXPECT_EQ(json.code, 2);
  EXPECT_NE(json.err.find("--json, --jq or --csv cannot be combined with AGit create"), std::string::npos) << json.err;
  auto got = pr({"create", "-R", "o/r"});
  ASSERT_EQ(got.code, 0) << got.err;
  // The form left the topic empty and the ref ends in feat, the head branch. A plain git server
  // simply stores refs/for/main/feat, so the test can read it back.
  EXPECT_EQ(served.RevParse("refs/for/main/feat"), feat);
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

TEST_F(PullCreateClone, AgitRefusesSomeoneElsesBranchUnlessGivenATopic) {
  // Marks feat as belonging to pull request 20, which the forge says was opened by bob, so pushing
  // under the same topic would aim at his pull request.
  clone->Git({"config", "branch.feat.vorna-cli-pr", "20"});
  forge.Route("GET", "/api/v1/repos/o/r/pulls/20",
              Reply::Json(200, R"({"number":20,"title":"Theirs","state":"open","user":{"login":"bob"},
                  "base":{"ref":"main"},"head":{"ref":"refs/pull/20/head","label":""}})"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
  auto refused = pr({"create", "--agit", "--title", "Mine"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("branch feat belongs to AGit pull request o/r#20 (Theirs) by bob, which only its "
                             "author can push to; pass --topic to open your own pull request"),
            std::string::npos)
      << refused.err;
  // The refusal has to come before the push, so the ref must not exist on the server.
  EXPECT_NE(served.Try({"rev-parse", "--verify", "refs/for/main/feat"}).exit_code, 0);

  // A topic of its own gives a separate ref, refs/for/main/mine, and the push is allowed.
  auto own = pr({"create", "--agit", "--title", "Mine", "--topic", "mine"});
  ASSERT_EQ(own.code, 0) << own.err;
  EXPECT_EQ(served.RevParse("refs/for/main/mine"), feat);
  EXPECT_NE(own.err.find("Pushed feat, but could not find its pull request among your open AGit pull requests into "
                         "main"),
            std::string::npos)
      << own.err;
  // The new pull request was not found in the empty listing, so there is no number to record and
  // the old mark stays.
  EXPECT_EQ(clone->Git({"config", "branch.feat.vorna-cli-pr"}), "20\n");
}

}  // namespace
}  // namespace vn::app
