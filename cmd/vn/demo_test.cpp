// vn against the demo instance as scripts/demo starts it: the fake forge
// serving scripts/demo.json over a real repository, read back through vn.

// g++ 12 at -O1 under the sanitizers warns that std::regex's own automaton
// "may be used uninitialized" (a false positive inside the library), which
// -Werror would turn into a failed build.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cmd/vn/demo_forge_test.h"
#include "internal/testing/forge/model.h"
#include "internal/testing/process.h"
#include "internal/testing/tree.h"
#include "sdk/routes.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

struct DemoInstance : DemoForge {
  void SetUp() override {
    DemoForge::SetUp();
    for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
      env[std::string(who) + "_NAME"] = "Ada Lindqvist";
      env[std::string(who) + "_EMAIL"] = "ada@example.com";
    }
  }

  testing::RunResult vn(std::vector<std::string> args, const std::optional<std::string>& cwd = std::nullopt,
                        const std::string& input = "") {
    testing::RunOptions o;
    o.args = std::move(args);
    o.env = env;
    o.cwd = cwd;
    o.stdin_text = input;
    o.timeout = 2min;
    return testing::RunCommand(testing::binaryDir() / "vn", o);
  }
  // git in the clone that `clone` made; its output without the last newline.
  std::string git(std::vector<std::string> args) {
    testing::RunOptions o;
    o.args = std::move(args);
    o.env = env;
    o.cwd = dir.Join("beacon");
    auto r = testing::RunCommand("git", o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  void clone() { ASSERT_EQ(vn({"repo", "clone", "lighthouse/beacon", dir.Join("beacon")}).exit_code, 0); }
  // A commit on a new branch `branch` from `from` that appends `line` to
  // the README, pushed unless told not to.
  void commitOn(const std::string& branch, const std::string& from, const std::string& line, bool push = true) {
    git({"switch", "-q", "-c", branch, from});
    dir.Write("beacon/README.md", dir.Read("beacon/README.md").value_or("") + line + "\n");
    git({"commit", "-q", "-am", line});
    if (push) git({"push", "-q", "-u", "origin", branch});
  }
  // The JSON that `vn ARGS --json FIELDS` prints, or null when it fails.
  Json json(std::vector<std::string> args, const std::string& fields) {
    args.insert(args.end(), {"--json", fields, "-R", "lighthouse/beacon"});
    auto r = vn(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0 ? Json::parse(r.out, nullptr, false) : Json();
  }
};

// A record the demo does not hold is one vn names as missing, never a route
// the demo would not serve.
TEST_F(DemoInstance, MissingRecordsAreNotFound) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"issue", "list", "-R", "lighthouse/nope"}, "repository lighthouse/nope not found"},
      {{"issue", "view", "42", "-R", "lighthouse/beacon"}, "issue #42 not found in lighthouse/beacon"},
      {{"pr", "view", "42", "-R", "lighthouse/beacon"}, "pull request #42 not found in lighthouse/beacon"},
      {{"release", "view", "v9", "-R", "lighthouse/beacon"}, "release v9 not found"},
      {{"run", "view", "99", "-R", "lighthouse/beacon"}, "run 99 not found"},
      {{"repo", "view", "nobody/nothing"}, "repository nobody/nothing not found"},
      {{"pr", "review", "comments", "2", "--review", "99", "-R", "lighthouse/beacon"},
       "review 99 not found in pull request #2"},
      {{"pr", "review", "reply", "2", "99", "-b", "x", "-R", "lighthouse/beacon"},
       "review comment 99 not found in pull request #2 of lighthouse/beacon"},
      {{"pr", "review", "resolve", "99", "-R", "lighthouse/beacon"},
       "review comment 99 not found in lighthouse/beacon"},
      {{"issue", "lock", "42", "-R", "lighthouse/beacon"}, "issue 42: not found in lighthouse/beacon"},
      {{"issue", "delete", "42", "--yes", "-R", "lighthouse/beacon"}, "issue 42: not found in lighthouse/beacon"},
      {{"time", "delete", "1", "99", "--yes", "-R", "lighthouse/beacon"},
       "tracked time 99 not found in lighthouse/beacon#1"},
      {{"time", "start", "42", "-R", "lighthouse/beacon"}, "issue #42 not found in lighthouse/beacon"},
      {{"pr", "create", "--title", "x", "--body", "y", "--head", "nosuch-branch", "-R", "lighthouse/beacon"},
       "branch \"nosuch-branch\" not found in lighthouse/beacon"},
  };
  for (const auto& c : cases) {
    auto r = vn(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << "\n" << r.err;
    EXPECT_EQ(r.err.find("does not serve"), std::string::npos) << r.err;
  }
}

// Run 13 completes a few seconds after it is first read, whatever reads it
// first: `first` (which exits with `exit_code` and says `says`). A watch of
// the run then ends, and every later answer, its jobs and the checks tell
// that it completed.
void runThirteenCompletesAfter(DemoInstance& d, std::vector<std::string> first, int exit_code,
                               const std::string& says) {
  for (const char* arg : {"-R", "lighthouse/beacon"}) first.push_back(arg);
  auto read = d.vn(first);
  EXPECT_EQ(read.exit_code, exit_code) << read.out << read.err;
  EXPECT_NE((read.out + read.err).find(says), std::string::npos) << read.out << read.err;
  auto watched = d.vn({"run", "watch", "13", "--interval", "1s", "-R", "lighthouse/beacon"});
  EXPECT_EQ(watched.exit_code, 0) << watched.out << watched.err;
  EXPECT_EQ(d.json({"run", "view", "13"}, "status,conclusion"),
            (Json{{"status", "completed"}, {"conclusion", "success"}}));
  Json jobs = d.json({"run", "view", "13"}, "jobs")["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["conclusion"], "success");
  auto checks = d.vn({"pr", "checks", "2", "-R", "lighthouse/beacon"});
  EXPECT_EQ(checks.exit_code, 0) << checks.out << checks.err;
  // The check tells the run's own time.
  auto view = d.vn({"run", "view", "13", "-R", "lighthouse/beacon"});
  auto at = view.out.find("elapsed:\t");
  ASSERT_NE(at, std::string::npos) << view.out;
  const std::string elapsed = view.out.substr(at + 9, view.out.find('\n', at) - at - 9);
  EXPECT_NE(checks.out.find("\tSuccessful in " + elapsed + "\t"), std::string::npos) << checks.out << elapsed;
}

TEST_F(DemoInstance, RunThirteenCompletesAfterItsChecksAreRead) {
  runThirteenCompletesAfter(*this, {"pr", "checks", "2"}, 8, "\tHas been running for ");  // pending
}
TEST_F(DemoInstance, RunThirteenCompletesAfterItIsViewed) {
  runThirteenCompletesAfter(*this, {"run", "view", "13"}, 0, "in_progress");
}
TEST_F(DemoInstance, RunThirteenCompletesWhileItsLogsAreFollowed) {
  runThirteenCompletesAfter(*this, {"run", "logs", "13", "--follow", "--interval", "1s"}, 0, "Job succeeded");
}

// Watching the checks alone carries them to the run's end as well.
TEST_F(DemoInstance, WatchedChecksEndWithTheRun) {
  auto watched = vn({"pr", "checks", "2", "--watch", "--interval", "1s", "-R", "lighthouse/beacon"});
  ASSERT_EQ(watched.exit_code, 0) << watched.out << watched.err;
  EXPECT_EQ(json({"run", "view", "13"}, "status,conclusion"),
            (Json{{"status", "completed"}, {"conclusion", "success"}}));
}

// An AGit pull request: pushed from a clone with its title and description,
// then read back, and the pull request that a merge brought is the one its
// merge commit names.
TEST_F(DemoInstance, AnAGitPullRequestIsPushedAndMergedBack) {
  clone();
  commitOn("dim-at-dusk", "main", "The lamp dims at dusk.", false);
  auto made = vn({"pr", "create", "--agit", "--title", "Dim at dusk", "--body", "Halves the power at dusk.", "--yes"},
                 dir.Join("beacon"));
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  EXPECT_EQ(made.err.find("could not find"), std::string::npos) << made.err;
  const std::string url = made.out.substr(0, made.out.find('\n'));
  const std::string pr = url.substr(url.rfind('/') + 1);
  Json back = json({"pr", "view", pr}, "title,body,state,head,base");
  EXPECT_EQ(back, (Json{{"title", "Dim at dusk"},
                        {"body", "Halves the power at dusk."},
                        {"state", "open"},
                        {"head", ""},
                        {"base", "main"}}));
  // The branch records the pull request, so vn finds it from the branch.
  auto here = vn({"pr", "view", "--json", "number"}, dir.Join("beacon"));
  EXPECT_EQ(Json::parse(here.out, nullptr, false).value("number", 0), std::stoi(pr)) << here.out << here.err;

  ASSERT_EQ(vn({"pr", "merge", pr, "--merge", "--yes", "-R", "lighthouse/beacon"}).exit_code, 0);
  git({"fetch", "-q", "origin"});
  auto brought = vn({"commit", "pr", git({"rev-parse", "origin/main"}), "--json", "number", "-R", "lighthouse/beacon"});
  ASSERT_EQ(brought.exit_code, 0) << brought.err;
  EXPECT_EQ(Json::parse(brought.out, nullptr, false).value("number", 0), std::stoi(pr)) << brought.out;
  auto none = vn({"commit", "pr", git({"rev-parse", "origin/main^1"}), "-R", "lighthouse/beacon"});
  EXPECT_EQ(none.err.find("does not serve"), std::string::npos) << none.out << none.err;
}

// A requested reviewer is one vn shows, from the review entry the request
// makes; withdrawing the request takes the entry away.
TEST_F(DemoInstance, RequestedReviewersAreShown) {
  clone();
  git({"switch", "-q", "-c", "wiring", "main"});
  dir.Write("beacon/WIRING.md", "The lamp is on pin 4.\n");
  git({"add", "WIRING.md"});
  git({"commit", "-q", "-m", "Document the wiring"});
  git({"push", "-q", "-u", "origin", "wiring"});
  auto made = vn(
      {"pr", "create", "--title", "Document the wiring", "--body", "Which pin drives the lamp.", "--reviewer", "bo"},
      dir.Join("beacon"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string url = made.out.substr(0, made.out.find('\n'));
  const std::string pr = url.substr(url.rfind('/') + 1);
  EXPECT_EQ(json({"pr", "view", pr}, "reviewers")["reviewers"], Json::array({"bo"}));
  auto view = vn({"pr", "view", pr, "-R", "lighthouse/beacon"});
  EXPECT_NE(view.out.find("bo (Requested)"), std::string::npos) << view.out;

  ASSERT_EQ(vn({"pr", "edit", pr, "--remove-reviewer", "bo", "-R", "lighthouse/beacon"}).exit_code, 0);
  EXPECT_EQ(json({"pr", "view", pr}, "reviewers")["reviewers"], Json::array());
  auto entries = vn({"api", "repos/lighthouse/beacon/pulls/" + pr + "/reviews"});
  EXPECT_EQ(Json::parse(entries.out, nullptr, false), Json::array()) << entries.out;

  ASSERT_EQ(vn({"pr", "edit", "2", "--add-reviewer", "bo", "-R", "lighthouse/beacon"}).exit_code, 0);
  EXPECT_EQ(json({"pr", "view", "2"}, "reviewers")["reviewers"], Json::array({"bo"}));
  auto unknown = vn({"pr", "edit", "2", "--add-reviewer", "nobody", "-R", "lighthouse/beacon"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("nobody"), std::string::npos) << unknown.err;
}

// Merging closes the issues that the description fixes, in any case.
TEST_F(DemoInstance, MergingClosesTheIssuesItFixes) {
  ASSERT_EQ(vn({"pr", "edit", "2", "--body", "Clears the pin on stop. FIXES #1; closes #3, see #4.", "-R",
                "lighthouse/beacon"})
                .exit_code,
            0);
  auto merged = vn({"pr", "merge", "2", "--merge", "--yes", "-R", "lighthouse/beacon"});
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(json({"issue", "view", "1"}, "state")["state"], "closed");
  EXPECT_EQ(json({"issue", "view", "3"}, "state")["state"], "closed");
  EXPECT_EQ(json({"issue", "view", "4"}, "state")["state"], "open");
}

// --clobber uploads the new file before it deletes the asset it replaces, so
// the release holds two of one name for a moment, as the forge allows.
TEST_F(DemoInstance, UploadWithClobberReplacesTheAsset) {
  dir.Write("beacon-1.0.0.bin", "beacon firmware 1.0.0, rebuilt\n");
  auto refused = vn({"release", "upload", "v1.0.0", dir.Join("beacon-1.0.0.bin"), "-R", "lighthouse/beacon"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("pass --clobber to replace it"), std::string::npos) << refused.err;

  auto replaced = vn(
      {"release", "upload", "v1.0.0", dir.Join("beacon-1.0.0.bin"), "--clobber", "-R", "lighthouse/beacon"});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
  Json assets = json({"release", "view", "v1.0.0"}, "assets")["assets"];
  ASSERT_EQ(assets.size(), 1u) << assets;
  EXPECT_EQ(assets[0]["name"], "beacon-1.0.0.bin");
  EXPECT_EQ(assets[0]["size"], 31);
  auto got = vn({"release", "download", "v1.0.0", "--dir", dir.Join("got"), "-R", "lighthouse/beacon"});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(dir.Read("got/beacon-1.0.0.bin"), "beacon firmware 1.0.0, rebuilt\n");
}

// A second fork finds the first, so --add-remote still adds it.
TEST_F(DemoInstance, ForkingTwiceReportsTheFork) {
  clone();
  auto first = vn({"repo", "fork"}, dir.Join("beacon"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  auto second = vn({"repo", "fork", "--add-remote"}, dir.Join("beacon"));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("ada/beacon already exists"), std::string::npos) << second.err;
  EXPECT_TRUE(git({"remote", "get-url", "origin"}).ends_with("/ada/beacon.git"));
  EXPECT_TRUE(git({"remote", "get-url", "upstream"}).ends_with("/lighthouse/beacon.git"));
  auto forks = vn({"api", "repos/lighthouse/beacon/forks"});
  EXPECT_EQ(Json::parse(forks.out, nullptr, false).size(), 1u) << forks.out;
}

// A pull request that conflicts with its base is refused as the forge
// refuses it, and so is bringing the base into it; one that does not
// conflict takes the base in by a merge or a rebase.
TEST_F(DemoInstance, ConflictsAreRefusedAndBranchesUpdate) {
  clone();
  commitOn("stop-at-dawn", "main", "It stops at dawn.");
  commitOn("rainproof", "main", "It is rainproof.", false);
  git({"push", "-q", "origin", "rainproof:main"});
  auto made = vn({"pr", "create", "--title", "Stop at dawn", "--body", "At dawn.", "--head", "stop-at-dawn"},
                 dir.Join("beacon"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string pr = made.out.substr(made.out.rfind('/') + 1, made.out.find('\n') - made.out.rfind('/') - 1);

  auto merged = vn({"pr", "merge", pr, "--merge", "--yes", "-R", "lighthouse/beacon"});
  EXPECT_EQ(merged.exit_code, 1);
  EXPECT_NE(merged.err.find("has conflicting files or is otherwise not mergeable"), std::string::npos) << merged.err;
  EXPECT_EQ(merged.err.find("CONFLICT"), std::string::npos) << merged.err;
  auto updated = vn({"pr", "update-branch", pr, "-R", "lighthouse/beacon"});
  EXPECT_EQ(updated.exit_code, 1);
  EXPECT_NE(updated.err.find("its head branch stop-at-dawn conflicts with main"), std::string::npos) << updated.err;
  EXPECT_EQ(json({"pr", "view", pr}, "state")["state"], "open");

  // Pull request 2 changes the code, not the README: main merges into it.
  ASSERT_EQ(vn({"pr", "update-branch", "2", "-R", "lighthouse/beacon"}).exit_code, 0);
  git({"fetch", "-q", "origin"});
  EXPECT_EQ(git({"rev-parse", "origin/fog-mode^1"}), "ce3789389b197f6ed72c3ac8febdd65ccd2ff4cc");
  EXPECT_EQ(git({"rev-parse", "origin/fog-mode^2"}), git({"rev-parse", "origin/main"}));
  auto again = vn({"pr", "update-branch", "2", "-R", "lighthouse/beacon"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("already up to date with main"), std::string::npos) << again.err;

  commitOn("brighter", "origin/main", "It is brighter.", false);
  git({"push", "-q", "origin", "brighter:main"});
  ASSERT_EQ(vn({"pr", "update-branch", "2", "--rebase", "-R", "lighthouse/beacon"}).exit_code, 0);
  git({"fetch", "-q", "origin"});
  EXPECT_EQ(git({"rev-parse", "origin/fog-mode~2"}), git({"rev-parse", "origin/main"}));
  EXPECT_EQ(git({"log", "-1", "--format=%s", "origin/fog-mode"}), "Clear the lamp pin on stop");
  auto merged2 = vn({"pr", "merge", "2", "--merge", "--yes", "-R", "lighthouse/beacon"});
  EXPECT_EQ(merged2.exit_code, 0) << merged2.err;
}

// A new tag from a branch whose HEAD is not main's: vn says where the forge
// would tag it, from the forge's own answer about HEAD's commit.
TEST_F(DemoInstance, ReleaseFromAFeatureBranchNamesWhereTheTagWouldGo) {
  clone();
  commitOn("night-mode", "main", "It dims at night.", false);
  const std::string head = git({"rev-parse", "HEAD"}), main = git({"rev-parse", "origin/main"});
  const std::string where = "tag v1.2.0 not found in lighthouse/beacon, and Vorna would create it at main (" +
                            main.substr(0, 7) + "), not at HEAD (" + head.substr(0, 7) + "); ";
  struct Case {
    bool pushed;
    std::string remedy;
  } cases[] = {
      {false, "push HEAD first (git push -u origin night-mode), then pass --target HEAD to create it at HEAD"},
      {true, "pass --target HEAD to create it at HEAD"},
  };
  for (const auto& c : cases) {
    if (c.pushed) git({"push", "-q", "-u", "origin", "night-mode"});
    auto r = vn({"release", "create", "v1.2.0", "--notes", "Dims at night."}, dir.Join("beacon"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(where + c.remedy + ", or --target main"), std::string::npos) << r.err;
  }
  auto made = vn({"release", "create", "v1.2.0", "--notes", "Dims at night.", "--target", "HEAD"}, dir.Join("beacon"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  git({"fetch", "-q", "--tags", "origin"});
  EXPECT_EQ(git({"rev-parse", "v1.2.0^{commit}"}), head);
}

// A fork is brought up to its parent on the forge, by a fast-forward.
TEST_F(DemoInstance, SyncingAForkOnTheForge) {
  ASSERT_EQ(vn({"repo", "fork", "lighthouse/beacon"}).exit_code, 0);
  auto sync = [&] {
    auto r = vn({"repo", "sync", "ada/beacon", "--json", "commit,previous,remote"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Json::parse(r.out, nullptr, false);
  };
  Json same = sync();
  EXPECT_EQ(same["commit"], same["previous"]);
  EXPECT_EQ(same["remote"], "lighthouse/beacon");

  clone();
  commitOn("rainproof", "main", "It is rainproof.", false);
  git({"push", "-q", "origin", "rainproof:main"});
  Json moved = sync();
  EXPECT_EQ(moved["previous"], same["commit"]);
  EXPECT_EQ(moved["commit"], git({"rev-parse", "rainproof"}));
  auto branch = vn({"api", "repos/ada/beacon/branches/main"});
  EXPECT_EQ(Json::parse(branch.out, nullptr, false)["commit"]["id"], git({"rev-parse", "rainproof"}));

  // A fork that went its own way is not fast-forwarded.
  auto fork = vn({"repo", "clone", "ada/beacon", dir.Join("fork")});
  ASSERT_EQ(fork.exit_code, 0) << fork.err;
  dir.Write("fork/NOTES.md", "A note of the fork.\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"add", "NOTES.md"},
                                        {"commit", "-q", "-m", "Note"},
                                        {"push", "-q", "origin", "main"}}) {
    testing::RunOptions o;
    o.args = args;
    o.env = env;
    o.cwd = dir.Join("fork");
    ASSERT_EQ(testing::RunCommand("git", o).exit_code, 0);
  }
  commitOn("brighter", "origin/main", "It is brighter.", false);
  git({"push", "-q", "origin", "brighter:main"});
  auto diverged = vn({"repo", "sync", "ada/beacon"});
  EXPECT_EQ(diverged.exit_code, 1);
  EXPECT_NE(diverged.err.find("cannot be fast-forwarded"), std::string::npos) << diverged.err;
}

// The demo's token logs in; another is rejected as the forge rejects it.
TEST_F(DemoInstance, OnlyTheDemoTokenLogsIn) {
  const std::string host = env["VORNA_INSTANCE_URL"];
  env.erase("VORNA_TOKEN");
  env.erase("VORNA_INSTANCE_URL");
  auto login = [&](const std::string& token) {
    return vn({"auth", "login", "--host", host, "--with-token", "--credential-store", "file"}, std::nullopt,
              token + "\n");
  };
  auto wrong = login("wrong-token");
  EXPECT_EQ(wrong.exit_code, 4) << wrong.err;
  EXPECT_NE(wrong.err.find("the token was rejected by " + host), std::string::npos) << wrong.err;
  auto right = login("demo-token");
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(vn({"issue", "view", "1", "-R", "lighthouse/beacon"}).exit_code, 0);

  env["VORNA_INSTANCE_URL"] = host;
  env["VORNA_TOKEN"] = "wrong-token";
  auto refused = vn({"issue", "view", "1", "-R", "lighthouse/beacon"});
  EXPECT_EQ(refused.exit_code, 4) << refused.err;
}

// The timeline tells the changes the forge records beside the comments,
// oldest first.
TEST_F(DemoInstance, TheTimelineRecordsChanges) {
  ASSERT_EQ(vn({"issue", "edit", "1", "--remove-label", "bug", "--remove-milestone", "--remove-assignee", "ada",
                "--title", "Lamp stays lit after stop", "-R", "lighthouse/beacon"})
                .exit_code,
            0);
  ASSERT_EQ(vn({"issue", "close", "1", "-R", "lighthouse/beacon"}).exit_code, 0);
  ASSERT_EQ(vn({"issue", "reopen", "1", "-R", "lighthouse/beacon"}).exit_code, 0);
  ASSERT_EQ(vn({"issue", "edit", "1", "--add-label", "docs", "--milestone", "1.1", "--add-assignee", "bo", "-R",
                "lighthouse/beacon"})
                .exit_code,
            0);
  ASSERT_EQ(vn({"pr", "edit", "2", "--body", "Also documents the pin, see #3.", "-R", "lighthouse/beacon"}).exit_code,
            0);
  auto events = [&](const std::string& issue) {
    auto r = vn({"issue", "timeline", issue, "-R", "lighthouse/beacon"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < r.out.size();) {
      auto nl = r.out.find('\n', at);
      std::string line = r.out.substr(at, nl - at);
      out.push_back(line.substr(line.rfind('\t') + 1));
      at = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    return out;
  };
  auto one = events("1");
  ASSERT_GE(one.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + 2),
            (std::vector<std::string>{"commented: Confirmed on the bench unit: `stop` never clears the output pin.",
                                      "commented: Thanks! A fix is in #2."}));
  for (const char* want : {"removed label \"bug\"", "removed milestone \"1.1\"", "unassigned ada",
                           "renamed \"Lamp stays lit after shutdown\" to \"Lamp stays lit after stop\"", "closed",
                           "reopened", "added label \"docs\"", "set milestone \"1.1\"", "assigned bo"})
    EXPECT_EQ(std::count(one.begin(), one.end(), want), 1) << want;
  auto closed = std::find(one.begin(), one.end(), "closed"), reopened = std::find(one.begin(), one.end(), "reopened");
  EXPECT_LT(closed, reopened);
  EXPECT_EQ(events("3"), (std::vector<std::string>{"referenced this from elsewhere"}));
}

// The routes of the API client's own table, below "/api/v1" as the demo's
// are: "GET /repos/{}/{}/issues/{}".
std::vector<std::pair<std::string, std::string>> clientRoutes() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : sdk::Routes()) {
    std::string path(r.path);
    if (path.starts_with("/api/v1/")) path.erase(0, 7);
    out.emplace_back(std::string(r.method), path);
  }
  return out;
}

// A route of the client, or of the demo's own table, made into a request of
// the demo: each {} becomes a record of the sample the word before it names,
// a segment of pieces ("{}...{}", "{}.{}") the records the route joins, and a
// final "**" or "{*}" the rest of a path; nullopt for a path whose area is a
// piece itself ("/repos/{}/{}/{}").
std::optional<std::string> demoPath(const std::string& route) {
  static const std::vector<std::string> roots{
      "/repos/",        "/user",        "/users/",    "/orgs",          "/admin/",   "/teams/",
      "/notifications", "/packages/",   "/api/",      "/repositories/", "/markdown", "/markup",
      "/version",       "/licenses",    "/gitignore", "/label/",        "/topics/",  "/signing-key",
      "/nodeinfo",      "/activitypub", "/token",     "/settings/"};
  if (std::none_of(roots.begin(), roots.end(), [&](const std::string& r) { return route.starts_with(r); }))
    return std::nullopt;
  std::vector<std::string> seg;
  for (std::size_t at = 1; at <= route.size();) {
    const std::size_t slash = std::min(route.find('/', at), route.size());
    seg.push_back(route.substr(at, slash - at));
    at = slash + 1;
  }
  const bool inRepo = route.starts_with("/repos/{}/{}");
  static const std::map<std::string, std::string> records{
      {"users", "ada"},    {"orgs", "lighthouse"},  {"issues", "1"},           {"pulls", "2"},
      {"reviews", "31"},   {"labels", "1"},         {"milestones", "21"},      {"releases", "51"},
      {"assets", "61"},    {"tags", "v1.0.0"},      {"branches", "main"},      {"commits", "main"},
      {"runs", "13"},      {"jobs", "813"},         {"starred", "lighthouse"}, {"collaborators", "bo"},
      {"following", "bo"}, {"workflows", "ci.yml"}, {"artifacts", "71"}};
  // The rest of a path below the word before it.
  static const std::map<std::string, std::string> rests{
      {"branches", "main"},    {"tags", "v1.0.0"}, {"raw", "README.md"},      {"compare", "main...fog-mode"},
      {"archive", "main.zip"}, {"teams", "1"},     {"contents", "README.md"}, {"editorconfig", "README.md"},
      {"refs", "heads/main"}};
  // A segment of pieces, by the word before it.
  auto pieces = [&](const std::string& before, const std::string& segment) -> std::optional<std::string> {
    if (segment == "{}...{}") return "main...fog-mode";
    if (segment == "{}.{}" && (before == "commits" || before == "pulls"))
      return (before == "commits" ? "main" : "2") + std::string(".diff");
    return std::nullopt;
  };
  std::string path;
  for (std::size_t i = 0; i < seg.size(); ++i) {
    std::string s = seg[i];
    const std::string& word = i > 0 ? seg[i - 1] : s;
    if (s == "**" || s == "{*}") {
      if (word == "{}" && i >= 2 && seg[i - 2] == "pulls")  // the pull request from a head into a base
        path = path.substr(0, path.rfind('/')) + "/main/fog-mode";
      else if (rests.count(word)) path += "/" + rests.at(word);
      else return std::nullopt;
      break;
    }
    if (auto joined = pieces(word, s)) {
      path += "/" + *joined;
      continue;
    }
    const auto hole = s.find("{}");
    if (hole != std::string::npos) {
      static const std::regex plain(R"(\{\}(\.[a-z]+)?)");
      if (!std::regex_match(s, plain)) return std::nullopt;
      if (inRepo && i >= 3 && (seg[i - 1] == "{}" || i == 3)) return std::nullopt;
      const std::string& before = i > 0 ? seg[i - 1] : s;
      std::string value = records.count(before) ? records.at(before) : "1";
      if (inRepo && i == 1) value = "lighthouse";
      if (inRepo && i == 2) value = "beacon";
      if (before == "comments" && i >= 2 && seg[i - 2] == "issues") value = "11";
      if (before == "times" && i == 4) value = "ada";  // /repos/O/R/times/USER
      s.replace(hole, 2, value);
    }
    path += "/" + s;
  }
  return path.starts_with("/api/") ? path : "/api/v1" + path;
}

// The items of the README's list of what the demo does not serve.
std::vector<std::string> readmeUnserved() {
  std::ifstream in(testing::sourceDir() / "README.md");
  std::vector<std::string> items;
  bool inList = false, opened = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("What the demo does not serve at all")) opened = true;
    if (!opened) continue;
    if (line.starts_with("- ")) {
      inList = true;
      items.push_back(line.substr(2));
    } else if (inList && line.starts_with("  ")) {
      items.back() += " " + line.substr(2);
    } else if (inList) {
      break;
    }
  }
  return items;
}

// Every route of the client that the demo answers with 501 is one that the
// README's list names, and every route the list names the demo answers with
// 501: served routes and the list cannot drift apart.
TEST_F(DemoInstance, TheReadmeNamesExactlyWhatIsNotServed) {
  // What each item of the README's list stands for, as "METHOD ROUTE".
  const std::vector<std::pair<std::string, std::string>> items{
      {"wikis, packages and project boards", R"(/wiki/|^\S+ (/api)?/packages/|/projects(/|$))"},
      {"notifications, subscriptions and activity feeds",
       R"(/notifications|/subscri|^\S+ /(?!teams/)\S*/activities/feeds)"},
      {"reactions to issues and comments", R"(/reactions$)"},
      {"webhooks and git hooks", R"(/hooks(/|$))"},
      {"secrets, variables and runners", R"(/actions/(secrets|variables|runners))"},
      {"deploy keys, collaborators and teams of a repository",
       R"(^\S+ /repos/\{\}/\{\}/(keys|collaborators|teams)(/|$))"},
      {"branch and tag protection, and creating or renaming a branch",
       R"(_protections|^POST /repos/\{\}/\{\}/branches$|^(PATCH|PUT) /repos/\{\}/\{\}/branches/)"},
      {"files, their contents and editor settings, the commit listing, git blobs, trees, notes, refs and tags, "
       "languages and signing keys",
       R"(/(contents|file-contents|diffpatch|editorconfig)(/|$)|/git/(blobs|trees|notes|refs|tags)|^GET /repos/\{\}/\{\}/commits$|/languages$|/signing-key\.)"},
      {"topics, stars and avatars", R"(/topics|/stargazers|/starred|/avatar)"},
      {"mirrors and transfers", R"(/push_mirrors|/mirror-sync|/transfer)"},
      {"creating, editing, deleting, generating or migrating a repository, and finding one by its ID",
       R"(^POST /(user|orgs/\{\})/repos$|^(PATCH|DELETE) /repos/\{\}/\{\}$|/generate$|^POST /repos/migrate$|^GET /repositories/)"},
      {"checking an assignee and listing the candidates for a review", R"(/assignees/\{\}$|/reviewers$)"},
      {"the issue comments of a whole repository, and the attachments of issues and comments",
       R"(^GET /repos/\{\}/\{\}/issues/comments$|/issues/(comments/)?\{\}/assets(/\{\})?$)"},
      {"an issue's own deadline route (a due date is set by editing the issue), and moving a pin",
       R"(/issues/\{\}/deadline$|/pin/\{\}$)"},
      {"setting a commit status", R"(^POST /repos/\{\}/\{\}/statuses/)"},
      {"deleting, dismissing or restoring a review, and cancelling a scheduled merge",
       R"(/reviews/\{\}/(dismissals|undismissals)$|^DELETE /repos/\{\}/\{\}/pulls/\{\}/(reviews/\{\}|merge)$)"},
      {"merging when checks succeed", R"(when checks succeed$)"},
      {"dispatching a workflow, rerunning, approving or cancelling a run or its jobs, and a run's earlier attempts",
       R"(/dispatches$|/runs/\{\}/(rerun|cancel|approve|force-cancel|rerun-failed-jobs|jobs/\{\}/rerun|attempts/.*)$)"},
      {"the job and task queues of a repository, and the runs and jobs of an organisation or the account",
       R"(^GET /repos/\{\}/\{\}/actions/(jobs|tasks)$|^GET /(orgs/\{\}|user)/actions/(jobs|runs)$)"},
      {"creating, editing, renaming or deleting an organisation, its repositories as a whole, members, blocks, teams "
       "and labels",
       R"(^POST /orgs$|^(PATCH|DELETE) /orgs/\{\}$|^DELETE /orgs/\{\}/repos$|/orgs/\{\}/(blocks|members/|public_members|rename)|^POST /orgs/\{\}/(teams|labels)$|^(PATCH|DELETE) /orgs/\{\}/labels/\{\}$)"},
      {"the account's settings, e-mail addresses, SSH and GPG keys, follows, blocks, teams and permissions, and other "
       "accounts' heatmaps, follows and keys",
       R"(^\S+ /user/(settings|emails|keys|gpg_key|follow|blocks|teams)|/users/\{\}/(heatmap|follow|orgs/|keys|gpg_keys))"},
      {"OAuth applications and access tokens", R"(/user/applications|^\S+ /token$|/users/\{\}/tokens)"},
      {"the instance's settings of its interface, repositories and attachments (its paging is served)",
       R"(^GET /settings/(ui|repository|attachment)$)"},
      {"the administration of the instance, its templates (licences, .gitignore files, labels), markdown rendering, "
       "node information and federation",
       R"(^\S+ /(admin|licenses|gitignore|label/templates|markdown|markup|nodeinfo|activitypub)(/|$))"},
  };
  std::vector<std::string> listed;
  for (const auto& [item, routes] : items) listed.push_back(item);
  EXPECT_EQ(readmeUnserved(), listed) << "the README's list and this table name the same things, in the same order";

  struct Request {
    std::string method, route, body, key;  // `key` names the request when its body makes it what it is
  };
  std::vector<Request> walk;
  for (const auto& [method, route] : clientRoutes()) walk.push_back({method, route, "{}", ""});
  // And the demo's own table of what it serves.
  for (const auto& route : testing::ForgeModel::Routes()) walk.push_back({route.method, route.path, "{}", ""});
  walk.push_back({"POST", "/repos/{}/{}/pulls/{}/merge", R"({"Do": "merge", "merge_when_checks_succeed": true})",
                  "POST /repos/{}/{}/pulls/{}/merge when checks succeed"});
  // Reads first, then writes, removals last and the deepest first, so that
  // no record a later request needs is gone before it; a request its body
  // names goes before the plain one of its route.
  auto rank = [](const Request& r) {
    static const std::map<std::string, int> order{{"GET", 0}, {"POST", 1}, {"PUT", 2}, {"PATCH", 3}, {"DELETE", 4}};
    return std::make_tuple(order.at(r.method), -std::count(r.route.begin(), r.route.end(), '/'), r.route,
                           r.key.empty());
  };
  std::stable_sort(walk.begin(), walk.end(), [&](const Request& a, const Request& b) { return rank(a) < rank(b); });

  httplib::Client cli(env["VORNA_INSTANCE_URL"]);
  cli.set_default_headers({{"Authorization", "token demo-token"}});
  std::set<std::string> met;  // the items some route stood for
  std::set<std::string> walked;
  for (const auto& r : walk) {
    const auto path = demoPath(r.route);
    if (!path) continue;
    const std::string key = r.key.empty() ? r.method + " " + r.route : r.key;
    walked.insert(key);
    httplib::Result res = r.method == "GET"      ? cli.Get(*path)
                          : r.method == "DELETE" ? cli.Delete(*path)
                          : r.method == "POST"   ? cli.Post(*path, r.body, "application/json")
                          : r.method == "PUT"    ? cli.Put(*path, r.body, "application/json")
                                                 : cli.Patch(*path, r.body, "application/json");
    ASSERT_TRUE(res) << key;
    std::vector<std::string> names;
    for (const auto& [item, routes] : items)
      if (std::regex_search(key, std::regex(routes))) names.push_back(item);
    met.insert(names.begin(), names.end());
    if (res->status == 501) {
      EXPECT_FALSE(names.empty()) << key << " (" << *path
                                  << ") answers 501, but the README's list names nothing for it";
    } else {
      EXPECT_TRUE(names.empty()) << key << " (" << *path << ") is served (" << res->status
                                 << "), but the README's list names it: " << (names.empty() ? "" : names[0]);
    }
  }

  // And the pushes vn makes with git, as a clone of the demo sends them: a
  // branch published with --set-upstream, a branch deleted, a pull request
  // pushed by AGit with its push options. Each is taken, or the README names it.
  clone();
  git({"switch", "-q", "-c", "walked", "main"});
  dir.Write("beacon/WALK.md", "Walked.\n");
  git({"add", "WALK.md"});
  git({"commit", "-q", "-m", "Walk"});
  const std::vector<std::pair<std::string, std::vector<std::string>>> pushes{
      {"git push a branch", {"push", "--set-upstream", "--quiet", "--", "origin", "refs/heads/walked"}},
      {"git push refs/for/BASE/TOPIC with push options",
       {"push", "-o", "title=Walk", "-o", "description=Walked.", "--", "origin",
        "refs/heads/walked:refs/for/main/walk"}},
      {"git push --delete a branch", {"push", "--quiet", "--delete", "origin", "walked"}},
  };
  for (const auto& [key, args] : pushes) {
    testing::RunOptions o;
    o.args = args;
    o.env = env;
    o.cwd = dir.Join("beacon");
    auto pushed = testing::RunCommand("git", o);
    std::vector<std::string> names;
    for (const auto& [item, routes] : items)
      if (std::regex_search(key, std::regex(routes))) names.push_back(item);
    met.insert(names.begin(), names.end());
    if (pushed.exit_code != 0) {
      EXPECT_FALSE(names.empty()) << key << " is refused, but the README's list names nothing for it: " << pushed.err;
    } else {
      EXPECT_TRUE(names.empty()) << key
                                 << " is taken, but the README's list names it: " << (names.empty() ? "" : names[0]);
    }
  }
  for (const auto& item : listed)
    EXPECT_TRUE(met.count(item)) << "no route of the client or push stands for \"" << item << "\"";
  // The walk reads the client's own routes, those this program adds to most.
  for (const char* known :
       {"GET /repos/{}/{}/issues/{}", "PUT /repos/{}/{}/issues/{}/lock",
        "GET /repos/{}/{}/pulls/{}/reviews/{}/comments", "POST /repos/{}/{}/issues/{}/stopwatch/start",
        "DELETE /repos/{}/{}", "GET /repos/{}/{}/wiki/pages", "GET /repos/{}/{}/compare/{}...{}",
        "GET /repos/{}/{}/archive/{*}", "GET /repos/{}/{}/git/commits/{}.{}", "GET /repos/{}/{}/actions/runs/{}/logs",
        "GET /repos/{}/{}/actions/runs/{}/artifacts", "GET /repos/{}/{}/actions/artifacts/{}/zip",
        "GET /repos/{}/{}/actions/workflows/{}/runs", "PUT /repos/{}/{}/actions/workflows/{}/disable",
        "DELETE /repos/{}/{}/actions/runs/{}", "POST /repos/{}/{}/actions/runs/{}/approve", "GET /orgs"})
    EXPECT_TRUE(walked.count(known)) << known;
}

}  // namespace
}  // namespace vn
