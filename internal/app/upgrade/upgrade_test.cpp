// The trial run of a downloaded build, in process: its bound and its
// environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/auth/sha256.h"
#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

const std::string upgradeTrialFile = "vorna-cli-2.1.0-linux-amd64";

// A running vn in a directory of its own and a download location serving
// `build` as release 2.1.0.
struct upgradeTrial {
  Harness h;
  std::string exe = h.dir.Write("bin/vn", "the running vn", 0755);
  std::chrono::nanoseconds wait{};
  std::vector<std::string> environ;

  explicit upgradeTrial(const std::string& build) {
    auto sum = auth::Sha256(build);
    std::string digest;
    for (auto b : sum) digest += fmt::format("{:02x}", b);
    auto& dl = h.forge();
    dl.Route("GET", "/dl/2.1.0/" + upgradeTrialFile + ".sha256",
             Reply::Text(200, digest + "  " + upgradeTrialFile + "\n"));
    dl.Route("GET", "/dl/2.1.0/" + upgradeTrialFile, Reply::Text(200, build));
    h.env["VORNA_CLI_DOWNLOAD_URL"] = dl.URL() + "/dl";
    h.sendsNoCanaryBecause = "the forge stands for the release host, which no credential of an instance reaches";
    h.customize = [this](Dependencies& d) {
      d.Executable = [this]() -> Result<std::string> { return exe; };
      useProgramClients(d);
      d.UpgradeTrialWait = wait;
      if (!environ.empty()) d.Environ = [this] { return environ; };
    };
  }
  Outcome run() { return h.run({"upgrade", "--version", "2.1.0", "--yes"}); }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(h.dir.Join("bin")))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A build that never ends (`yes` prints its argument for ever) is stopped
// once the bound has passed, and nothing is installed.
TEST(UpgradeTrial, ABuildThatNeverAnswersIsStopped) {
  auto yes = platform::process::LookPath("yes");
  if (!yes) GTEST_SKIP() << "no yes program";
  upgradeTrial t(readFile(*yes));
  t.wait = std::chrono::milliseconds(200);
  auto o = t.run();
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: " + upgradeTrialFile + " did not answer vn version within 200ms; vn was not upgraded\n");
  EXPECT_EQ(readFile(t.exe), "the running vn");
  EXPECT_EQ(t.files(), std::vector<std::string>{"vn"});
}

// The build runs with the basics of the environment only: no token or other
// variable of the user's, and settings of its own. `env` as the build runs
// the `version` found on PATH, which records what it was given.
TEST(UpgradeTrial, TheBuildGetsNoSecrets) {
  auto env = platform::process::LookPath("env");
  if (!env) GTEST_SKIP() << "no env program";
  upgradeTrial t(readFile(*env));
  const std::string tools = t.h.dir.Join("tools");
  t.h.dir.Write("tools/version", "#!/bin/sh\nenv > \"$(dirname \"$0\")/seen\"\necho 'vn version 2.1.0 (2026-06-01)'\n",
                0755);
  t.environ = {"PATH=" + tools + ":/usr/bin:/bin",
               "HOME=/home/someone",
               "LANG=C.UTF-8",
               "LC_ALL=C",
               "VORNA_TOKEN=secret-token",
               "VORNA_CLI_CONFIG_DIR=/home/someone/.config/vorna-cli",
               "VORNA_CLI_HOST=https://forge.example",
               "AWS_SECRET_ACCESS_KEY=secret-key"};
  auto o = t.run();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(readFile(t.exe), readFile(*env));
  EXPECT_EQ(t.files(), std::vector<std::string>{"vn"});

  auto seen = text::Split(text::TrimSpace(readFile(tools + "/seen")), "\n");
  std::map<std::string, std::string> vars;
  for (const auto& line : seen) {
    auto eq = line.find('=');
    if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(vars["PATH"], tools + ":/usr/bin:/bin");
  EXPECT_EQ(vars["HOME"], "/home/someone");
  EXPECT_EQ(vars["LC_ALL"], "C");
  EXPECT_EQ(vars["VORNA_CLI_NO_UPDATE_NOTIFIER"], "1");
  for (const char* gone : {"VORNA_TOKEN", "VORNA_CLI_HOST", "AWS_SECRET_ACCESS_KEY"})
    EXPECT_EQ(vars.count(gone), 0u) << gone;
  // Its own settings: a directory that is gone once the trial is over.
  ASSERT_TRUE(vars.count("VORNA_CLI_CONFIG_DIR"));
  EXPECT_NE(vars["VORNA_CLI_CONFIG_DIR"], "/home/someone/.config/vorna-cli");
  EXPECT_FALSE(std::filesystem::exists(vars["VORNA_CLI_CONFIG_DIR"]));
}

// Whether the process runs: a zombie whose parent never reaps it is gone.
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

// The answer is the process's: a build that answers and leaves a process
// behind holding its output is not waited for, and what it left is ended
// with it. A trial directory that a killed upgrade left is removed.
TEST(UpgradeTrial, TheTrialEndsWithItsProcess) {
  auto env = platform::process::LookPath("env");
  if (!env) GTEST_SKIP() << "no env program";
  upgradeTrial t(readFile(*env));
  vn::testing::TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string left = tmp.Write(".vn-upgrade-trial-" + std::to_string(gone) + "-abcdefghij/config.yml", "");
  const std::string tools = t.h.dir.Join("tools");
  t.h.dir.Write("tools/version",
                "#!/bin/sh\nsleep 600 &\necho $! > \"$(dirname \"$0\")/left\"\necho 'vn version 2.1.0'\n", 0755);
  t.environ = {"PATH=" + tools + ":/usr/bin:/bin"};
  t.wait = std::chrono::seconds(20);
  auto o = t.run();
  unsetenv("TMPDIR");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(readFile(t.exe), readFile(*env));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(left).parent_path()));
  const pid_t background = std::atoi(readFile(tools + "/left").c_str());
  ASSERT_GT(background, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (running(background) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(running(background));
  if (running(background)) ::kill(background, SIGKILL);
}

}  // namespace
}  // namespace vn::app
