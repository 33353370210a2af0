/*
 * Runs pr backport for a merged pull request against a fake forge and real Git repositories. The
 * fixture commits the history in seed, publishes it, and routes the API replies the command reads.
 * The tests then vary the flags or the commit ids the forge reports. Success is read back from the
 * pushed branch, the body of the POST and the clone's config, while a refusal is shown by its exit
 * code, its message and the POST or request that never came.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/pr/clone_fixture_test.h"

namespace vn::app {
namespace {

using vn::testing::GitRepo;
using vn::testing::Reply;

// o/r on the forge: main with pull request 42 squashed into it as M, and
// release/v1.2 from before it; the clone is on main.
struct PullBackport : PullCloneTest {
  // Commit ids from the seed: squash is the commit on main, base the one that main, fix and the
  // release branch share, head the tip of fix.
  std::string squash, base, head;
  // The cherry-picks commit as someone.
  vn::testing::ScopedEnv identity{{{"GIT_AUTHOR_NAME", "A"},
                                   {"GIT_AUTHOR_EMAIL", "a@example.com"},
                                   {"GIT_COMMITTER_NAME", "C"},
                                   {"GIT_COMMITTER_EMAIL", "c@example.com"}}};

  // The order of the commits matters: release/v1.2 is cut before b exists, so the backport has a
  // change to bring over, and fix and main each add the same b on top of base.
  void SetUp() override {
    PullCloneTest::SetUp();
    base = seed.Commit("a", "1", "first");
    seed.Git({"branch", "release/v1.2"});
    seed.Git({"switch", "-q", "-c", "fix"});
    head = seed.Commit("b", "2", "fix login");
    seed.Git({"switch", "-q", "main"});
    squash = seed.Commit("b", "2", "Fix login (#42)");
    publish({"main", "release/v1.2", head + ":refs/pull/42/head"});

    // merged() formats head into its reply, so it can run only after head is set.
    merged(squash, base);
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","has_pull_requests":true,
                  "permissions":{"push":true}})"));
    forge.Route("GET", "/api/v1/repos/o/r/branches/release/v1.2", Reply::Json(200, R"({"name":"release/v1.2"})"));
    forge.Route("POST", "/api/v1/repos/o/r/pulls",
                Reply::Json(201, R"J({"number":50,"title":"Fix login (#42)","state":"open",
                  "html_url":"https://forge.example/o/r/pulls/50"})J"));
  }
  // Serves pull request 42 as merged at `mergeCommit`, started at `mergeBase`.
  void merged(const std::string& mergeCommit, const std::string& mergeBase) {
    // A test may call this again to serve other ids for the same pull request. Of the two labels,
    // only the one that is not archived is expected on the backport.
    forge.Route("GET", "/api/v1/repos/o/r/pulls/42",
                Reply::Json(200, fmt::format(R"({{"number":42,"title":"Fix login","state":"closed","merged":true,
      "merge_commit_sha":"{}","merge_base":"{}","body":"  Details\n","user":{{"login":"bob"}},
      "labels":[{{"id":3,"name":"bug"}},{{"id":4,"name":"old","is_archived":true}}],
      "base":{{"ref":"main","repo":{{"full_name":"o/r"}}}},"head":{{"ref":"fix","label":"fix","sha":"{}"}}}})",
                                             mergeCommit, mergeBase, head)));
  }
  Outcome backport(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"backport", "42"});
    return pr(extra);
  }
};

TEST_F(PullBackport, PushesABranchAndOpensItsPullRequest) {
  // Without --yes the command would stop and ask for confirmation.
  auto got = backport({"--to", "release/v1.2", "--yes"});
  ASSERT_EQ(got.code, 0) << got.err << requests();
  EXPECT_EQ(got.out, "https://forge.example/o/r/pulls/50\n");
  // The slash of release/v1.2 becomes a dash in the branch name.
  const std::string branch = "backport-42-release-v1.2";
  EXPECT_NE(served.Git({"log", "-1", "--format=%B", branch}).find("(cherry picked from commit " + squash + ")"),
            std::string::npos);
  // The parent of the pushed tip is the release branch itself, so exactly one commit was added.
  EXPECT_EQ(served.RevParse(branch + "~1"), served.RevParse("release/v1.2"));
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/pulls");
  ASSERT_EQ(posts.size(), 1u);
  // These are the parts that are derived: the body loses the blanks around "Details", and labels
  // holds 3 but not the archived 4.
  for (const std::string part :
       {R"("base":"release/v1.2")", R"J("title":"Fix login (#42)")J", R"("body":"Backport #42 by @bob\n\nDetails")",
        R"("labels":[3])", R"("head":"backport-42-release-v1.2")", R"("allow_maintainer_edit":true)"}) {
    EXPECT_NE(posts[0].body.find(part), std::string::npos) << part << " in " << posts[0].body;
  }
  EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "main\n");
  // 50 is the number in the forge's reply to the POST, not the 42 that was backported.
  EXPECT_EQ(clone->Git({"config", "branch." + branch + ".vorna-cli-pr"}), "50\n");
}

// The merge commit and merge base reach git as revisions: anything but an
// object id is refused before git runs, naming the field, and the clone and
// the forge are left as they were.
TEST_F(PullBackport, RefusesRevisionsThatAreNotObjectIDs) {
  // Git would create this file if it took the value as its --output option; the directory scan
  // below looks for names starting with P.
  const std::string written = h.dir.Join("P");
  // One field is bad in each case and the other stays valid, so the message must name the right
  // one. A 12-digit prefix of a real id is refused as well.
  const struct {
    std::string mergeCommit, mergeBase, field;
  } cases[] = {
      {squash, "--output=" + written, "merge_base"},
      {squash, "-h", "merge_base"},
      {squash, "main", "merge_base"},
      {squash, base.substr(0, 12), "merge_base"},
      {"--output=" + written, base, "merge_commit_sha"},
      {"main", base, "merge_commit_sha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mergeCommit + " " + c.mergeBase);
    merged(c.mergeCommit, c.mergeBase);
    const std::string value = c.field == "merge_base" ? c.mergeBase : c.mergeCommit;
    auto got = backport({"--to", "release/v1.2", "--yes"});
    EXPECT_EQ(got.code, 1);
    EXPECT_NE(got.err.find(fmt::format("pull request #42 cannot be backported: {} is not a full commit ID: \"{}\"",
                                       c.field, value)),
              std::string::npos)
        << got.err;
    // Git answers -h with its usage text, so finding that text would mean the value had reached
    // it.
    EXPECT_EQ(got.err.find("usage:"), std::string::npos) << got.err;
    for (const auto& e : std::filesystem::directory_iterator(h.dir.path())) {
      EXPECT_FALSE(e.path().filename().string().starts_with("P")) << e.path();
    }
    EXPECT_NE(clone->Try({"rev-parse", "--verify", "refs/heads/backport-42-release-v1.2"}).exit_code, 0);
    EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "main\n");
  }
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 0u);
}

// All of these exit with 2, the code for usage errors, and the forge must have seen no request at
// all, not even a read.
TEST_F(PullBackport, RefusesBadFlagsBeforeAnything) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--to", "a", "--to", "b", "--keep"}, "--keep cannot be combined with more than one --to"},
      {{}, "pr backport requires --to"},
      {{"--to", " "}, "branch names cannot be empty"},
      {{"--to", "a"}, "confirmation required"},
  };
  for (const auto& [extra, text] : cases) {
    auto got = backport(extra);
    EXPECT_EQ(got.code, 2) << text;
    EXPECT_NE(got.err.find(text), std::string::npos) << got.err;
  }
  // Goes through pr() because backport() would put the number 42 in front of the flags.
  auto cont = pr({"backport", "--continue", "--to", "a"});
  EXPECT_EQ(cont.code, 2);
  EXPECT_NE(cont.err.find("--to cannot be combined with --continue"), std::string::npos) << cont.err;
  EXPECT_TRUE(forge.Requests().empty()) << requests();
}

}  // namespace
}  // namespace vn::app
