// vn against the demo instance as scripts/demo starts it: the fake forge
// serving scripts/demo.json over a real repository, read back through vn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cmd/vn/demo_forge_test.h"
#include "internal/testing/process.h"
#include "internal/testing/tree.h"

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
  };
  for (const auto& c : cases) {
    auto r = vn(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << "\n" << r.err;
    EXPECT_EQ(r.err.find("does not serve"), std::string::npos) << r.err;
  }
}

// Watching run 13 to its end is what every later answer tells: the run
// listing, its jobs and the checks of pull request 2.
TEST_F(DemoInstance, AWatchedRunIsCompletedInEveryLaterAnswer) {
  auto state = [&] {
    for (const auto& run : json({"run", "list"}, "id,status,conclusion"))
      if (run.value("id", 0) == 13) return run.value("status", "") + " " + run.value("conclusion", "");
    return std::string("missing");
  };
  EXPECT_EQ(state(), "in_progress ");
  auto checks = vn({"pr", "checks", "2", "-R", "lighthouse/beacon"});
  EXPECT_EQ(checks.exit_code, 8) << checks.out << checks.err;  // pending
  EXPECT_NE(checks.out.find("\tHas been running for "), std::string::npos) << checks.out;

  auto watched = vn({"run", "watch", "13", "--interval", "1s", "-R", "lighthouse/beacon"});
  ASSERT_EQ(watched.exit_code, 0) << watched.out << watched.err;
  EXPECT_EQ(state(), "completed success");
  Json jobs = json({"run", "view", "13"}, "jobs")["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["conclusion"], "success");
  checks = vn({"pr", "checks", "2", "-R", "lighthouse/beacon"});
  EXPECT_EQ(checks.exit_code, 0) << checks.out << checks.err;
  // The check tells the run's own time.
  auto view = vn({"run", "view", "13", "-R", "lighthouse/beacon"});
  auto at = view.out.find("elapsed:\t");
  ASSERT_NE(at, std::string::npos) << view.out;
  const std::string elapsed = view.out.substr(at + 9, view.out.find('\n', at) - at - 9);
  EXPECT_NE(checks.out.find("\tSuccessful in " + elapsed + "\t"), std::string::npos) << checks.out << elapsed;
  auto watch_checks = vn({"pr", "checks", "2", "--watch", "--interval", "1s", "-R", "lighthouse/beacon"});
  EXPECT_EQ(watch_checks.exit_code, 0) << watch_checks.out << watch_checks.err;
}

// Watching the checks alone carries the run to its end as well.
TEST_F(DemoInstance, WatchedChecksEndWithTheRun) {
  auto watched = vn({"pr", "checks", "2", "--watch", "--interval", "1s", "-R", "lighthouse/beacon"});
  ASSERT_EQ(watched.exit_code, 0) << watched.out << watched.err;
  EXPECT_EQ(json({"run", "view", "13"}, "status,conclusion"),
            (Json{{"status", "completed"}, {"conclusion", "success"}}));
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

}  // namespace
}  // namespace vn
