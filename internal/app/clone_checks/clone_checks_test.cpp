/*
 * Tests the name rules, the web addresses and the comparison of a clone with its server. Tests
 * that need Git create a real repository in a temporary directory and point the app's cwd at it.
 * Its remotes just need the right addresses, because nothing is fetched or pushed, and the
 * server's answer about a branch is played by a lambda that returns a fixed status.
 */
#include "internal/app/clone_checks/clone_checks.h"

#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/target_fixture_test.h"
#include "internal/services/errors.h"
#include "internal/settings/snapshot.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

// Non-ASCII names pass, even the lone byte FF that is not valid UTF-8. An @ is allowed inside a
// name but not as the whole name, and the .lock and leading-dot rules apply to each part between
// slashes.
TEST(BranchNames, Rules) {
  for (std::string ok : {"main", "feature/login", "release/v1.2", "fix-\xc3\xbc", "a@b", "a\xff"}) {
    EXPECT_FALSE(validateBranch(ok)) << ok;
  }
  // The name with a NUL byte is built with an explicit length of 3; from a plain literal the
  // string would end at the NUL and be the valid name "a".
  for (const std::string& bad :
       std::vector<std::string>{"",      "@",       "-x",   "/a",     "a/",      "a.",   "a..b",
                                "a@{1}", "a//b",    "a b",  "a~1",    "a^",      "a:b",  "a?",
                                "a*",    "a[",      "a\\b", "a\tb",   "a\rb",    "a\nb", std::string("a\0b", 3),
                                "a\x7f", ".hidden", "a/.b", "x.lock", "x.lock/y"}) {
    auto err = validateBranch(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err.Message(), "invalid branch name");
    EXPECT_EQ(clierr::ExitCode(err), 2);
  }
  EXPECT_EQ(validateRemoteName("remote-name", "a b").Message(), "--remote-name requires a valid Git remote name");
}

TEST(WebAddresses, Escaping) {
  target t;
  t.Host = "https://h.example/";
  EXPECT_EQ(webURL(t, {}), "https://h.example/");
  // Each part is one segment, so the slash inside a/b is escaped here, while branchURL below keeps
  // it.
  EXPECT_EQ(webURL(t, {"org", "a/b", "teams", "x y"}), "https://h.example/org/a%2Fb/teams/x%20y");
  EXPECT_EQ(branchURL("a/b c", "https://h.example/o/r"), "https://h.example/o/r/src/branch/a/b%20c");
  EXPECT_EQ(branchURL("main", ""), "");
  EXPECT_EQ(compareRef("feature/x?y"), "feature/x%3Fy");
}

class CloneChecks : public TargetFixture {};

TEST_F(CloneChecks, SuggestedRepository) {
  writeFile("hosts.yml", "hosts:\n  " + instance() +
                             ":\n    user: a\n    users:\n      a: {auth_method: token, credential_store: file}\n");
  auto a = app();
  target t;
  t.Host = instance();
  t.Repo = "o/r";
  t.RepoSource = "remote origin";
  t.HostSource = "remote origin";
  // A repository found through the clone's remote needs no flag, as a command run in the same
  // place can find it again. One given with --repo has to be repeated in the suggestion.
  EXPECT_EQ(a->suggestedRepo(t), "");
  t.RepoSource = "--repo";
  t.HostSource = "only instance with an account";
  EXPECT_EQ(a->suggestedRepo(t), " -R o/r");
  t.HostSource = "--host";
  EXPECT_EQ(a->suggestedRepo(t), " -R o/r");  // the default instance needs no host
  t.Host = "https://other.example";
  // On an instance that is not the default the flag carries the full address, because o/r alone
  // would lead to the wrong host.
  EXPECT_EQ(a->suggestedRepo(t), " -R https://other.example/o/r");
}

TEST_F(CloneChecks, RemotesAndLocalRefs) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  auto sha = repo.Commit("f", "x", "first");
  repo.AddRemote("origin", instance() + "/o/r.git");
  repo.AddRemote("fork", instance() + "/me/r.git");
  repo.Git({"tag", "v1"});
  auto a = app();
  a->opts.cwd = repo.dir();
  auto ctx = Context::Background();
  auto remotes = gitRemotes(cloneOf(*a), ctx);
  ASSERT_EQ(remotes.size(), 2u);
  EXPECT_EQ(remotes[0].name, "origin");
  EXPECT_EQ(remotes[1].url, instance() + "/me/r.git");

  target t;
  t.Host = instance();
  // Written in capitals on purpose: the remote says o/r, and the lookup must still find it.
  t.Repo = "O/R";
  t.RepoSource = "--repo";
  EXPECT_EQ(cloneRemote(cloneOf(*a), ctx, t), (std::pair<std::string, bool>("origin", true)));
  t.Repo = "x/y";
  EXPECT_EQ(cloneRemote(cloneOf(*a), ctx, t), (std::pair<std::string, bool>("", false)));
  t.RepoSource = "git config vn.repository";
  // With the repository taken from git config the pair is ("", true): the clone belongs to the
  // target although no remote names it. Compare the line above it, where the same lookup for
  // --repo reports false.
  EXPECT_EQ(cloneRemote(cloneOf(*a), ctx, t), (std::pair<std::string, bool>("", true)));

  // Eight characters of the SHA come back as the full one.
  EXPECT_EQ(localCommit(cloneOf(*a), ctx, sha.substr(0, 8)), sha);
  EXPECT_EQ(localCommit(cloneOf(*a), ctx, "nothing"), "");
  EXPECT_TRUE(localRefExists(cloneOf(*a), ctx, "refs/tags/v1"));
  // v1 exists as a tag only, and the full ref path keeps it from being mistaken for a branch.
  EXPECT_FALSE(localRefExists(cloneOf(*a), ctx, "refs/heads/v1"));
  EXPECT_EQ(pushRefAdvice("origin", "v1", "o/r"), "push it first: git push origin v1");
  EXPECT_EQ(pushRefAdvice("", "v1", "o/r"), "push it to o/r first");
}

// The steps build on one another: each new remote or setting changes the answer for the same
// target, so their order cannot be changed freely.
TEST_F(CloneChecks, CheckoutRemoteChoice) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  repo.Commit("f", "x", "first");
  auto a = app();
  a->opts.cwd = repo.dir();
  auto ctx = Context::Background();
  target t;
  t.Host = instance();
  t.Repo = "o/r";
  settings::Snapshot snap;
  // Gives the chosen remote, or the message behind "error: ", so both outcomes compare as strings.
  // It captures by reference and therefore sees later changes to `snap` and the app's options.
  auto choose = [&] {
    auto r = checkoutRemote(cloneOf(*a), ctx, t, snap);
    return r ? *r : "error: " + r.error().Message();
  };
  EXPECT_EQ(choose(), "error: no Git remote matches the selected repository; add its base remote before checkout");
  repo.AddRemote("mirror", instance() + "/O/R.git");
  EXPECT_EQ(choose(), "mirror");
  // An address without .git names the same repository, so there are now two matches and neither
  // has a favoured name.
  repo.AddRemote("other", instance() + "/o/r");
  EXPECT_EQ(choose(), "error: multiple Git remotes match the selected repository; select --remote");
  repo.AddRemote("origin", instance() + "/o/r.git");
  repo.AddRemote("fork", instance() + "/o/r.git");
  // Four remotes match by now, and "origin" wins by its name.
  EXPECT_EQ(choose(), "origin");
  snap.Preferences.Remote = "fork";
  EXPECT_EQ(choose(), "fork");
  snap.Preferences.Remote.clear();
  repo.Git({"config", "branch.main.remote", "fork"});
  // An upstream consists of a remote and a merge ref, so both settings are written. It then beats
  // "origin", even with the preference cleared.
  repo.Git({"config", "branch.main.merge", "refs/heads/main"});
  EXPECT_EQ(choose(), "fork");

  // From here on a remote is selected explicitly. A name that does not exist is a usage error with
  // exit code 2, although other remotes would match.
  a->opts.remote = "nope";
  auto missing = checkoutRemote(cloneOf(*a), ctx, t, snap);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Git remote \"nope\" does not exist");
  EXPECT_EQ(clierr::ExitCode(missing.error()), 2);
  repo.AddRemote("elsewhere", instance() + "/x/y.git");
  a->opts.remote = "elsewhere";
  EXPECT_EQ(choose(), "error: selected remote does not match the resolved instance and repository");
}

TEST_F(CloneChecks, LocalRefsAgainstTheServer) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  auto head = repo.Commit("f", "x", "first");
  repo.AddRemote("origin", instance() + "/o/r.git");
  repo.Git({"branch", "local-only"});
  repo.Git({"tag", "v2"});
  auto a = app();
  a->opts.cwd = repo.dir();
  auto ctx = Context::Background();
  target t;
  t.Host = instance();
  t.Repo = "o/r";
  t.RepoSource = "--repo";
  auto answer = [](int status) {
    return [status](const Context&, const target&, const std::string&) -> Error {
      if (status == 200) return {};
      return errors::Wrap(answeredWith(status), "branch");
    };
  };
  // The lookup would fail with 500, so getting the SHA proves that HEAD is resolved without it.
  EXPECT_EQ(serverRef(cloneOf(*a), ctx, true, "HEAD", t, answer(500)).value(), head);
  EXPECT_EQ(serverRef(cloneOf(*a), ctx, true, "local-only", t, answer(404)).value(), head);
  EXPECT_EQ(serverRef(cloneOf(*a), ctx, true, "local-only", t, answer(200)).value(), "local-only");
  // A server failure must not be taken for a missing branch, so it is returned instead of the SHA.
  EXPECT_FALSE(serverRef(cloneOf(*a), ctx, true, "local-only", t, answer(500)));
  // Outside a clone there is nothing to resolve HEAD with, so it stays as typed.
  EXPECT_EQ(serverRef(cloneOf(*a), ctx, false, "HEAD", t, answer(500)).value(), "HEAD");
  std::string upper(40, 'A');
  // Forty hex digits in capitals are already a full SHA and come back unchanged, though the clone
  // has no such commit.
  EXPECT_EQ(serverRef(cloneOf(*a), ctx, true, upper, t, answer(200)).value(), upper);

  // A commit the server lacks is pushed as the current branch when it is
  // HEAD's, else to a branch the user names.
  const std::string pushHead = "push a branch that has this commit first: git push -u origin main";
  struct Case {
    std::string ref;
    std::string hint;
  } cases[] = {
      {"v2", "push it first: git push origin v2"},
      {"HEAD", pushHead},
      {head.substr(0, 10), pushHead},
      {"nothing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pushHint(cloneOf(*a), ctx, c.ref, t), c.hint) << c.ref;
  // Moves HEAD on, so the first commit is no longer what the current branch would publish, and the
  // hint changes to an explicit push to a branch of the user's choice.
  repo.Commit("g", "y", "second");
  EXPECT_EQ(pushHint(cloneOf(*a), ctx, head.substr(0, 10), t),
            "push a branch that has this commit first: git push origin " + head.substr(0, 10) + ":refs/heads/BRANCH");
  // The server's refusal of a start point it lacks gets the hint; a missing
  // branch does not.
  auto refused = Error::Make<services::NotFoundError>("target", "\"v2\"", "o/r");
  auto explained = explainTarget(cloneOf(*a), ctx, refused, "v2", t);
  EXPECT_EQ(explained.Message(), refused.Message() + "; push it first: git push origin v2");
  // The added hint must not hide the original error from code that tests for it.
  EXPECT_TRUE(errors::Is(explained, refused));
  auto branch = Error::Make<services::NotFoundError>("branch", "\"v2\"", "o/r");
  EXPECT_EQ(explainTarget(cloneOf(*a), ctx, branch, "v2", t), branch);
  // No remote points at x/y, so the tag exists locally but there is no place to suggest pushing it
  // to.
  t.Repo = "x/y";
  EXPECT_EQ(pushHint(cloneOf(*a), ctx, "v2", t), "");
}

}  // namespace
}  // namespace vn::app
