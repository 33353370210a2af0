// The programs vn starts, seen from outside: a git that vn started ends with
// vn and cleans up after an interrupt, and no program is ever taken from
// the current directory.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "cmd/vn/demo_forge_test.h"
#include "cmd/vn/paths_support_test.h"
#include "internal/platform/text/text.h"
#include "internal/testing/loopback.h"
#include "internal/testing/process.h"
#include "internal/testing/terminal_child.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using testing::Reply;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of /proc/PID/stat after the command name.
std::vector<std::string> statFields(pid_t pid) {
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;
  std::istringstream in(stat.substr(close + 2));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// Waits for the event with a generous bound; this is no measure of speed.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// vn cloning o/r over SSH from a forge on loopback, with an ssh that
// connects nowhere and hangs: git has made the clone's directory and waits.
struct HangingClone : ::testing::Test, paths::Session {
  std::string pidFile = dir.Join("ssh.pid");
  std::vector<pid_t> started;  // what the fake ssh ran as, ended at the end

  void SetUp() override {
    // Git asks ssh for its variant first (-G); that one answers. The one
    // that would carry the clone hangs, ignoring signals when asked to.
    dir.Write("bin/ssh",
              "#!/bin/sh\ncase \"$1\" in -G) exit 0;; esac\n"
              "[ -n \"$VN_TEST_STUBBORN_SSH\" ] && trap '' INT TERM HUP\n"
              "echo $$ > " +
                  pidFile + ".new && mv " + pidFile + ".new " + pidFile + "\nexec sleep 600\n",
              0755);
    env["GIT_SSH_COMMAND"] = dir.Join("bin/ssh");
    const std::string ssh = "ssh://git@127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/o/r.git";
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, fmt::format(R"({{"id":1,"name":"r","full_name":"o/r","default_branch":"main",)"
                                             R"("html_url":"{0}/o/r","clone_url":"{0}/o/r.git","ssh_url":"{1}",)"
                                             R"("permissions":{{"push":true}}}})",
                                             forge.URL(), ssh)));
    login();
    ASSERT_EQ(vn({"config", "set", "git_protocol", "ssh", "--host", forge.URL()}).exit_code, 0);
  }
  void TearDown() override {
    for (pid_t p : started)
      if (!testing::ProcessEnded(p)) ::kill(p, SIGKILL);
  }

  // The hanging ssh, once git has started it; 0 when it never did.
  pid_t waitForSSH() {
    pid_t ssh = 0;
    waitUntil([&] { return (ssh = std::atoi(readText(pidFile).c_str())) > 0; });
    if (ssh > 0) started.push_back(ssh);
    std::filesystem::remove(pidFile);
    return ssh;
  }
  // The git above `pid` (git may run ssh through a shell).
  pid_t gitAbove(pid_t pid) {
    for (int up = 0; up < 3 && pid > 1; ++up) {
      auto f = statFields(pid);
      if (f.size() < 2) return 0;
      pid = std::atoi(f[1].c_str());
      if (text::TrimSpace(readText("/proc/" + std::to_string(pid) + "/comm")) == "git") return pid;
    }
    return 0;
  }
};

// Killed with SIGKILL, vn can end nothing itself: the git it started, and
// the ssh that git started (which ignores the interrupt), end all the same,
// and git, interrupted, removes the directory it made.
TEST_F(HangingClone, AKilledVnTakesItsGitAndSSHAlong) {
  env["VN_TEST_STUBBORN_SSH"] = "1";
  testing::Child vn(paths::binary(), {"repo", "clone", "o/r", "n1"}, env, dir.path());
  ASSERT_TRUE(vn.started());
  pid_t ssh = waitForSSH();
  ASSERT_GT(ssh, 0) << "git never started ssh\n" << vn.Wait(1s).err;
  pid_t git = gitAbove(ssh);
  ASSERT_GT(git, 0);
  started.push_back(git);
  EXPECT_TRUE(std::filesystem::exists(dir.Join("n1")));
  vn.Kill(SIGKILL);
  vn.Wait();
  EXPECT_TRUE(waitUntil([&] { return testing::ProcessEnded(git); })) << "git outlived vn";
  EXPECT_TRUE(waitUntil([&] { return testing::ProcessEnded(ssh); })) << "ssh outlived vn";
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(dir.Join("n1")); })) << "the half-made clone stayed";
}

// An interrupt, a terminate or a hangup of vn during a clone, on a terminal
// (where git is in vn's group and the terminal interrupts both) and piped
// (where git runs in a session of its own): vn ends as interrupted and git
// has removed the directory it made, so that the same clone can be retried.
TEST_F(HangingClone, AnInterruptedCloneLeavesNoDirectory) {
  env["TERM"] = "xterm";
  for (bool terminal : {true, false}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string label = fmt::format("{} {}", terminal ? "terminal" : "piped", ::strsignal(sig));
      const std::string cwd = dir.Join(fmt::format("{}-{}", terminal ? "terminal" : "piped", sig));
      std::filesystem::create_directories(cwd);
      std::unique_ptr<testing::TerminalChild> tty;
      std::unique_ptr<testing::Child> piped;
      const std::vector<std::string> args{"repo", "clone", "o/r", "n1"};
      if (terminal) {
        tty = std::make_unique<testing::TerminalChild>(paths::binary(), args, env, cwd);
        ASSERT_TRUE(tty->started()) << label;
      } else {
        piped = std::make_unique<testing::Child>(paths::binary(), args, env, cwd);
        ASSERT_TRUE(piped->started()) << label;
      }
      pid_t ssh = waitForSSH();
      ASSERT_GT(ssh, 0) << label << ": git never started ssh\n" << (tty ? tty->Screen() : piped->Wait(1s).err);
      EXPECT_TRUE(std::filesystem::exists(cwd + "/n1")) << label;
      if (tty && sig == SIGINT) {
        tty->Send("\x03");
      } else {
        ::kill(tty ? tty->pid() : piped->pid(), sig);
      }
      auto r = tty ? tty->Wait() : piped->Wait();
      EXPECT_EQ(r.exit_code, 130) << label << " signal " << r.signal << "\n" << r.out << r.err;
      EXPECT_FALSE(std::filesystem::exists(cwd + "/n1")) << label;
    }
  }
}

// With PATH unset, inside a clone that carries executables named like every
// program vn starts: vn finds git, the pager, the editor and the browser on
// the system's default path and git finds ssh there; nothing of the
// clone's own runs.
TEST_F(DemoForge, WithoutPATHNoProgramComesFromTheCurrentDirectory) {
  auto run = [&](const testing::EnvMap& e, const std::vector<std::string>& args, const std::string& cwd) {
    testing::RunOptions o;
    o.args = args;
    o.env = e;
    o.cwd = cwd;
    o.timeout = 120s;
    return testing::RunCommand(testing::binaryDir() / "vn", o);
  };
  auto cloned = run(env, {"repo", "clone", "lighthouse/beacon", "trap"}, dir.path());
  ASSERT_EQ(cloned.exit_code, 0) << cloned.err;
  const std::string trap = dir.Join("trap");
  const std::string ran = dir.Join("ran");
  for (const char* name : {"git", "ssh", "vn-test-pager", "vn-test-editor", "vn-test-browser", "xdg-open"}) {
    dir.Write(std::string("trap/") + name, fmt::format("#!/bin/sh\necho {} >> {}\n", name, ran), 0755);
  }
  auto bare = env;
  bare.erase("PATH");
  bare["VORNA_CLI_PAGER"] = "vn-test-pager";
  bare["VORNA_CLI_EDITOR"] = "vn-test-editor";
  bare["BROWSER"] = "vn-test-browser";
  bare["TERM"] = "xterm";

  // Git from the default path reads the clone's remote.
  auto listed = run(bare, {"issue", "list"}, trap);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("Document the wiring"), std::string::npos) << listed.out;
  // The pager (on a terminal), the editor and the browser are not found.
  testing::TerminalChild paged(testing::binaryDir() / "vn", {"issue", "list"}, bare, trap);
  auto shown = paged.Wait();
  EXPECT_NE(shown.out.find("pager failed"), std::string::npos) << shown.out;
  EXPECT_NE(run(bare, {"issue", "create", "--title", "t", "--editor"}, trap).exit_code, 0);
  EXPECT_NE(run(bare, {"browse"}, trap).exit_code, 0);
  // Git, told to fetch over SSH, looks ssh up on its own path.
  const std::string base = env["VORNA_INSTANCE_URL"];
  auto overSSH = bare;
  overSSH["GIT_CONFIG_COUNT"] = "1";
  overSSH["GIT_CONFIG_KEY_0"] = "url.ssh://git@127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/.insteadOf";
  overSSH["GIT_CONFIG_VALUE_0"] = base + "/";
  EXPECT_NE(run(overSSH, {"repo", "clone", "lighthouse/beacon", "again"}, trap).exit_code, 0);

  EXPECT_FALSE(std::filesystem::exists(ran)) << readText(ran);
}

}  // namespace
}  // namespace vn
