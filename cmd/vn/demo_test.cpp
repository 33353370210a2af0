// vn against the demo instance as scripts/demo starts it: the fake forge
// serving scripts/demo.json over a real repository, read back through vn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/testing/process.h"
#include "internal/testing/tree.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

struct DemoInstance : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<testing::Child> forge;
  testing::EnvMap env;

  void SetUp() override {
    forge = std::make_unique<testing::Child>(
        testing::binaryDir() / "internal/testing/vn-fake-forge",
        std::vector<std::string>{testing::sourceDir() / "scripts/demo.json", "--repositories", dir.Join("git")});
    auto base = forge->ReadLine(60s);
    ASSERT_TRUE(base && base->starts_with("http://")) << base.value_or("no address");
    env = testing::IsolatedEnv(dir.Join("home"));
    env["VORNA_INSTANCE_URL"] = *base;
    env["VORNA_TOKEN"] = "demo-token";
    env["VORNA_CLI_NO_UPDATE_NOTIFIER"] = "1";
    env["VORNA_CLI_PAGER"] = "cat";
    for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
      env[std::string(who) + "_NAME"] = "Ada Lindqvist";
      env[std::string(who) + "_EMAIL"] = "ada@example.com";
    }
  }
  void TearDown() override {
    if (!forge) return;
    forge->CloseStdin();
    forge->Wait(30s);
  }

  testing::RunResult vn(std::vector<std::string> args, const std::optional<std::string>& cwd = std::nullopt) {
    testing::RunOptions o;
    o.args = std::move(args);
    o.env = env;
    o.cwd = cwd;
    o.timeout = 2min;
    return testing::RunCommand(testing::binaryDir() / "vn", o);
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

  auto watched = vn({"run", "watch", "13", "--interval", "1s", "-R", "lighthouse/beacon"});
  ASSERT_EQ(watched.exit_code, 0) << watched.out << watched.err;
  EXPECT_EQ(state(), "completed success");
  Json jobs = json({"run", "view", "13"}, "jobs")["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["conclusion"], "success");
  checks = vn({"pr", "checks", "2", "-R", "lighthouse/beacon"});
  EXPECT_EQ(checks.exit_code, 0) << checks.out << checks.err;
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
  ASSERT_EQ(vn({"repo", "clone", "lighthouse/beacon", dir.Join("beacon")}).exit_code, 0);
  auto git = [&](std::vector<std::string> args) {
    testing::RunOptions o;
    o.args = std::move(args);
    o.env = env;
    o.cwd = dir.Join("beacon");
    auto r = testing::RunCommand("git", o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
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

}  // namespace
}  // namespace vn
