/*
 * Tests repository sync end to end, with one fake forge answering both the API and Git over HTTP.
 * Commits are made in a work repository, pushed into the served one by path, and reach the clone
 * just through the command under test. That lets a test compare the clone's main before and after
 * a run. The server-side cases run in a plain directory and use canned API answers in place of Git
 * data.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// o/r served over HTTP by the forge, and a clone of it.
struct RepoSync : ::testing::Test {
  // The forge, the repositories and the clone's path are all taken from h, so it must be built
  // first.
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  // The folders below "served" match the URL path: the backend is rooted there, so /o/r.git finds
  // this repository.
  vn::testing::GitRepo served{h.dir.Join("served/o/r.git"), true};
  vn::testing::GitRepo work{h.dir.Join("work")};
  std::string clone = h.dir.Join("clone");
  RepoSync() {
    h.signIn("al");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":2,"full_name":"o/r","default_branch":"main"})"));
    // Requests without a route of their own go to the Git backend, which lets API and Git share
    // one address.
    forge.Fallback(vn::testing::GitHTTPBackend(h.dir.Join("served")));
    // Has to come before the clone, so that the clone starts with a main branch and a commit that
    // later ones can build on.
    publish("a");
    work.Git({"clone", "-q", forge.URL() + "/o/r.git", clone});
  }
  // A new commit on the served main.
  std::string publish(const std::string& file) {
    // The three arguments are the same text, so each call needs a new name to make a real change.
    // The returned id is what a synced clone should then have.
    auto id = work.Commit(file, file, file);
    work.Git({"push", "-q", served.dir(), "main"});
    return id;
  }
  Outcome run(std::vector<std::string> args, const std::string& dir) {
    args.insert(args.end(), {"--cwd", dir});
    return h.run(args);
  }
};

// Runs twice: the first sync moves main from the old commit to the fresh one, and the second finds
// nothing to do. The JSON's previous and commit hold those two ids in full.
TEST_F(RepoSync, FastForwardsTheDefaultBranchFromTheRemote) {
  const std::string old = work.RevParse("HEAD");
  const std::string fresh = publish("b");
  auto o = run({"repo", "sync", "--json", "branch,commit,previous,remote"}, clone);
  ASSERT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_EQ(o.out, R"({"branch":"main","commit":")" + fresh + R"(","previous":")" + old + R"(","remote":"origin"})" "\n");
  // clang-format on
  vn::testing::GitRepo local(clone);
  EXPECT_EQ(local.RevParse("main"), fresh);

  h.outTTY = true;
  o = run({"repo", "sync"}, clone);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("main is already up to date with origin/main"));
}

// A default branch name from the server that git could read as an option, or
// that git refuses, is refused before git sees it.
TEST_F(RepoSync, HostileDefaultBranchNamesNeverReachGit) {
  // The first two names carry a command that would create this file, so its existence would show
  // that Git took the name as an option.
  const std::string marker = h.dir.Join("ran");
  struct Case {
    std::string name;  // JSON string contents
    std::string reason;
  } cases[] = {
      {"--upload-pack=touch " + marker, "the name begins with \"-\""},
      {"-c core.fsmonitor=touch " + marker, "the name begins with \"-\""},
      {"main\\u001b]0;x\\u0007", "the name holds a control character"},
      {"main/../../x", "the name holds \"..\""},
  };
  vn::testing::GitRepo local(clone);
  const std::string before = local.RevParse("main");
  // Gives the remote a commit the clone lacks. Without it, main would stay put even if a sync went
  // through, and the check on it would prove nothing.
  publish("b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"id":2,"full_name":"o/r","default_branch":")" + c.name + R"("})"));
    auto o = run({"repo", "sync"}, clone);
    EXPECT_EQ(o.code, 1);
    EXPECT_THAT(o.err, HasSubstr("invalid branch name"));
    EXPECT_THAT(o.err, HasSubstr(c.reason));
    // The third name decodes to a real escape character, and the error text must not pass it on to
    // the terminal.
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(local.RevParse("main"), before);
  }
}

// Clone and server each add a commit to the same base, so neither contains the other and no
// fast-forward exists. The local commit must still be the tip afterwards.
TEST_F(RepoSync, DivergedBranchesStay) {
  vn::testing::GitRepo local(clone);
  auto mine = local.Commit("mine", "x", "mine");
  publish("theirs");
  auto o = run({"repo", "sync"}, clone);
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("main and origin/main have diverged; merge or rebase before syncing"));
  EXPECT_EQ(local.RevParse("main"), mine);
}

// Goes through the outcomes outside a clone: a refusal without an argument, a fork, a mirror, and
// a repository that is neither.
TEST_F(RepoSync, OnTheServer) {
  std::filesystem::create_directories(h.dir.Join("plain"));
  const std::string plain = h.dir.Join("plain");
  // -R names the repository but is no positional argument, so the command asks for a clone and
  // does not turn to the server.
  auto o = run({"repo", "sync", "-R", "o/r"}, plain);
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("repo sync requires a Git clone of o/r; run it inside one, or pass a fork to update "
                               "it on the server: vn repo sync OWNER/REPO"));

  forge.Route("GET", "/api/v1/repos/al/r",
              Reply::Json(200, R"({"id":3,"full_name":"al/r","fork":true,"parent":{"full_name":"o/r"},
                                   "default_branch":"main"})"));
  // The order matters: the first answer is the branch before the merge, the second the branch
  // after it.
  forge.RouteSequence("GET", "/api/v1/repos/al/r/branches/main",
                      {Reply::Json(200, R"({"name":"main","commit":{"id":"1111111aaa"}})"),
                       Reply::Json(200, R"({"name":"main","commit":{"id":"2222222bbb"}})")});
  forge.Route("POST", "/api/v1/repos/al/r/merge-upstream", Reply::Json(200, R"({"merge_type":"fast-forward"})"));
  h.outTTY = true;
  o = run({"repo", "sync", "al/r"}, plain);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Synced al/r main from o/r (fast-forward 1111111..2222222)"));
  // The request must ask for a fast-forward alone, so the server is not told to make a merge
  // commit on a diverged fork.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/al/r/merge-upstream")[0].body, R"({"branch":"main","ff_only":true})");

  forge.Route(
      "GET", "/api/v1/repos/al/m",
      Reply::Json(200, R"({"id":4,"full_name":"al/m","mirror":true,"original_url":"https://u:p@x.example/s.git"})"));
  forge.Route("POST", "/api/v1/repos/al/m/mirror-sync", Reply::Json(200, ""));
  h.outTTY = false;
  o = run({"repo", "sync", "al/m", "--branch", "main"}, plain);
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--branch cannot be used for the mirror al/m: Vorna updates a mirror as a whole"));
  // The refusal has to come before the update is requested, so the count stays at zero.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/al/m/mirror-sync"), 0u);
  // The mirror's source holds a user name and password, so even remote comes back empty. The other
  // three fields are empty because no commit is known yet.
  o = run({"repo", "sync", "al/m", "--json", "branch,commit,previous,remote"}, plain);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"({"branch":"","commit":"","previous":"","remote":""})"
                   "\n");

  forge.Route("GET", "/api/v1/repos/al/plain", Reply::Json(200, R"({"id":5,"full_name":"al/plain"})"));
  o = run({"repo", "sync", "al/plain"}, plain);
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("al/plain is neither a fork nor a mirror"));
  // A blank branch is refused before the missing clone is noticed, which is why this message
  // appears in a plain directory.
  o = run({"repo", "sync", "--branch", " "}, plain);
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--branch cannot be empty"));
}

}  // namespace
}  // namespace vn::app
