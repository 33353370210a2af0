#include "internal/platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace vn::platform::process {
namespace {

using namespace std::chrono_literals;

Command sh(std::string script) {
  Command c;
  c.Path = "sh";
  c.Args = {"-c", std::move(script), "sh"};
  c.Stdout = Stream::Capture();
  c.Stderr = Stream::Capture();
  return c;
}

TEST(Process, ArgumentsEnvironmentAndDirectoryReachTheChildUnchanged) {
  auto dir = std::filesystem::temp_directory_path() / "vn-process-test";
  std::filesystem::create_directories(dir);
  Command c = sh("printf '%s|' \"$@\"; printf '%s|%s|' \"$ONLY\" \"${HOME-unset}\"; pwd; echo oops >&2; exit 7");
  c.Args.insert(c.Args.end(), {"two words", "$HOME", "'q'", ""});
  c.Env = std::vector<std::string>{"ONLY=1", "PATH=/usr/bin:/bin"};
  c.Dir = dir.string();
  auto r = process::Run(Context::Background(), c);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Out, "two words|$HOME|'q'||1|unset|" + std::filesystem::canonical(dir).string() + "\n");
  EXPECT_EQ(r->Err, "oops\n");
  EXPECT_EQ(r->Code, 7);
  EXPECT_FALSE(r->Success());
}

// A child tied to this process is started like any other: the same
// arguments, environment, directory, streams and group.
TEST(Process, ATiedChildIsStartedAlike) {
  auto dir = std::filesystem::temp_directory_path() / "vn-process-tied";
  std::filesystem::create_directories(dir);
  for (bool tied : {false, true}) {
    Command c = sh(
        "printf '%s|' \"$@\" \"$ONLY\"; pwd; cat; echo err >&2; set -- $(cat /proc/$$/stat); [ \"$5\" = $$ ] && echo leads");
    c.Args.push_back("two words");
    c.Env = std::vector<std::string>{"ONLY=1", "PATH=/usr/bin:/bin"};
    c.Dir = dir.string();
    c.Stdin = Stream::Text("in\n");
    std::string err;
    c.Stderr = Stream::Writer([&](std::string_view s) { err.append(s); });
    c.OwnGroup = true;
    c.DieWithParent = tied;
    auto r = process::Run(Context::Background(), c);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Out, "two words|1|" + std::filesystem::canonical(dir).string() + "\nin\nleads\n") << tied;
    EXPECT_EQ(err, "err\n") << tied;
    EXPECT_TRUE(r->Success()) << tied;
  }
  Command missing;
  missing.Path = "/nonexistent/vn";
  missing.DieWithParent = true;
  EXPECT_FALSE(process::Run(Context::Background(), missing));
}

// A child in a session of its own leads it and its group, started either
// way; a cancel ends the whole group, even a member that ignores the
// cancel signal (here the background sleep, which holds a pipe whose end of
// file shows that it is gone).
TEST(Process, ANewSessionLeadsItsGroupAndACancelEndsAllOfIt) {
  for (bool tied : {false, true}) {
    Command c = sh("set -- $(cat /proc/$$/stat); [ \"$5\" = $$ ] && [ \"$6\" = $$ ] && echo leads");
    c.NewSession = true;
    c.DieWithParent = tied;
    auto r = process::Run(Context::Background(), c);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Out, "leads\n") << tied;
  }

  int held[2];
  ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
  auto [ctx, cancel] = WithCancel(Context::Background());
  Command c = sh("sleep 1000 & echo ready >&2; wait");
  c.Stdout = Stream::Fd(held[1]);
  c.Stderr = Stream::Writer([&](std::string_view s) {
    if (s.find("ready") != std::string_view::npos) cancel();
  });
  c.NewSession = true;
  c.CancelSignal = SIGINT;
  auto r = process::Run(ctx, c);
  ::close(held[1]);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Signal, SIGINT);
  pollfd p{held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  char b;
  EXPECT_EQ(::read(held[0], &b, 1), 0);
  ::close(held[0]);
}

// What a test body below reads, written whole before it is read.
std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// The starter of the test below, run as a process of its own (this test
// program again, and nothing else then) so that it can be killed as vn is:
// it starts a tied group whose leader cleans up on the cancel signal and
// whose other member ignores it, and a tied child alone, and waits to be
// killed.
[[maybe_unused]] const bool tiedGroupStarter = [] {
  const char* dir = std::getenv("VN_TIED_GROUP_DIR");
  if (!dir) return false;
  const std::string d = dir;
  Command c = sh("trap 'echo cleaned > " + d + "/cleaned; exit 0' INT; (trap '' INT; exec sleep 1000) & echo $! > " +
                 d + "/member.new; mv " + d + "/member.new " + d + "/member; wait; wait");
  c.Stdout = Stream::Null();
  c.Stderr = Stream::Null();
  c.NewSession = true;
  c.DieWithParent = true;
  c.CancelSignal = SIGINT;
  c.WaitDelay = 300ms;
  Command lone = sh("exec sleep 1000");
  lone.DieWithParent = true;
  lone.CancelSignal = SIGINT;
  lone.WaitDelay = 300ms;
  auto p = Process::Start(Context::Background(), c);
  auto q = Process::Start(Context::Background(), lone);
  if (!p || !q) ::_exit(1);
  for (auto [name, pid] : {std::pair{"/lone", q->Pid()}, std::pair{"/leader", p->Pid()}}) {
    std::ofstream(d + name + ".new") << pid;
    std::filesystem::rename(d + name + ".new", d + name);
  }
  (void)p->Wait();
  ::_exit(0);
}();

// Tied children end when what started them is killed with SIGKILL: a
// group's leader gets the cancel signal and the time to clean up, a member
// that ignores it is killed after the wait delay, and so is a child alone.
TEST(Process, ATiedGroupEndsWhenItsStarterIsKilled) {
  char tmpl[] = "/tmp/vn-tied-group-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  pid_t starter = ::fork();
  if (starter == 0) {
    ::setenv("VN_TIED_GROUP_DIR", dir.c_str(), 1);
    ::execl("/proc/self/exe", "vn_process_test", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(starter, 0);
  pid_t member = 0, leader = 0, lone = 0;
  for (int i = 0; i < 3000 && (member <= 0 || leader <= 0 || lone <= 0); ++i) {
    member = std::atoi(readWhole(dir + "/member").c_str());
    leader = std::atoi(readWhole(dir + "/leader").c_str());
    lone = std::atoi(readWhole(dir + "/lone").c_str());
    std::this_thread::sleep_for(10ms);
  }
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_TRUE(member > 0 && leader > 0 && lone > 0) << "the children never started";
  // Generous bounds: the event is waited for, not timed.
  bool gone = false;
  for (int i = 0; i < 3000 && !(gone = ended(member) && ended(leader) && ended(lone)); ++i)
    std::this_thread::sleep_for(10ms);
  if (!gone) {
    ::kill(member, SIGKILL);
    if (lone > 0) ::kill(lone, SIGKILL);
  }
  EXPECT_TRUE(gone) << "the children outlived their starter";
  EXPECT_EQ(readWhole(dir + "/cleaned"), "cleaned\n");
  std::filesystem::remove_all(dir);
}

// The search path is PATH, or the system's default when PATH is unset; no
// entry stands for the current directory, and what is found is absolute.
TEST(Process, LookPathNeverFindsTheCurrentDirectory) {
  char tmpl[] = "/tmp/vn-lookpath-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/bin");
  for (const char* name : {"sh", "vn-here", "bin/vn-here"}) {
    std::ofstream(dir + "/" + name) << "#!/bin/sh\n";
    std::filesystem::permissions(dir + "/" + name, std::filesystem::perms::owner_all);
  }
  const std::string oldCwd = std::filesystem::current_path();
  const char* saved = std::getenv("PATH");
  const std::optional<std::string> oldPath = saved ? std::optional<std::string>(saved) : std::nullopt;
  std::filesystem::current_path(dir);
  struct Case {
    std::optional<std::string> path;
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, "vn-here", std::nullopt},
      {std::nullopt, "sh", "/bin/sh"},
      {"", "vn-here", std::nullopt},
      {":/usr/bin", "vn-here", std::nullopt},
      {"/usr/bin::/bin", "vn-here", std::nullopt},
      {".:bin", "vn-here", std::nullopt},
      {"bin:" + dir + "/bin", "vn-here", dir + "/bin/vn-here"},
      {std::nullopt, "./vn-here", dir + "/./vn-here"},
      {std::nullopt, "bin/vn-here", dir + "/bin/vn-here"},
  };
  for (const auto& c : cases) {
    if (c.path) {
      ::setenv("PATH", c.path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    auto got = LookPath(c.name);
    const std::string label = c.path.value_or("(unset)") + " " + c.name;
    ASSERT_EQ(got.has_value(), c.want.has_value()) << label << (got ? " found " + *got : "");
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << label;
    }
  }
  // Nor does a child start from it, whatever its name.
  ::unsetenv("PATH");
  Command c;
  c.Path = "vn-here";
  EXPECT_FALSE(process::Run(Context::Background(), c));
  if (oldPath) ::setenv("PATH", oldPath->c_str(), 1);
  std::filesystem::current_path(oldCwd);
  std::filesystem::remove_all(dir);
}

TEST(Process, InputAndOutputLargerThanAPipeDoNotDeadlock) {
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  Command c = sh("cat; cat >&2 </dev/null; echo done >&2");
  c.Stdin = Stream::Text(big);
  std::string viaWriter;
  c.Stderr = Stream::Writer([&](std::string_view s) { viaWriter.append(s); });
  auto r = process::Run(Context::Background(), c);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Out, big);
  EXPECT_EQ(viaWriter, "done\n");
  EXPECT_TRUE(r->Err.empty());
  EXPECT_TRUE(r->Success());

  // A child that never reads its input: the write fails quietly, no SIGPIPE.
  Command ignores = sh("exit 3");
  ignores.Stdin = Stream::Text(big);
  auto r2 = process::Run(Context::Background(), ignores);
  ASSERT_TRUE(r2) << r2.error().Message();
  EXPECT_EQ(r2->Code, 3);
}

TEST(Process, NullAndDescriptorStreams) {
  auto path = std::filesystem::temp_directory_path() / "vn-process-fd.txt";
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Command c = sh("read line || echo eof; echo to-fd");
  c.Stdin = Stream::Null();
  c.Stdout = Stream::Fd(fd);
  auto r = process::Run(Context::Background(), c);
  ::close(fd);
  ASSERT_TRUE(r);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "eof\nto-fd\n");
  EXPECT_TRUE(r->Out.empty());
}

TEST(Process, MissingProgramAndDirectoryFailToStart) {
  auto look = LookPath("vn-no-such-program");
  ASSERT_FALSE(look);
  EXPECT_EQ(look.error().Message(), "exec: \"vn-no-such-program\": executable file not found in $PATH");
  Command c;
  c.Path = "vn-no-such-program";
  EXPECT_FALSE(process::Run(Context::Background(), c));
  Command d = sh("true");
  d.Dir = "/nonexistent/vn";
  auto r = process::Run(Context::Background(), d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "chdir /nonexistent/vn: no such file or directory");

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto done = process::Run(ctx, sh("true"));
  ASSERT_FALSE(done);
  EXPECT_TRUE(errors::Is(done.error(), context::Canceled));
}

TEST(Process, CancellationKillsTheChildEvenWhenAGrandchildHoldsItsPipes) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = Clock::now();
  // The background sleep keeps stdout open after its parent is killed.
  auto r = process::Run(ctx, sh("sleep 2 & sleep 30"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(r->Code, -1);
  EXPECT_EQ(r->Signal, SIGKILL);
}

TEST(Process, CancelSignalEscalatesAfterWaitDelay) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Command c = sh("trap 'echo term' TERM; echo ready; while :; do sleep 0.05; done");
  c.CancelSignal = SIGTERM;
  c.WaitDelay = 1s;
  std::string out;
  c.Stdout = Stream::Writer([&](std::string_view s) {
    out.append(s);
    if (out == "ready\n") cancel();
  });
  auto start = Clock::now();
  auto r = process::Run(ctx, c);
  ASSERT_TRUE(r);
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_EQ(r->Signal, SIGKILL);
  EXPECT_EQ(out, "ready\nterm\n");
}

TEST(Process, SignalForwardingReachesARunningChild) {
  Command c = sh("exec sleep 30");
  c.Stdout = Stream::Null();
  auto p = Process::Start(Context::Background(), c);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->Signal(SIGTERM));
  auto r = p->Wait();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Signal, SIGTERM);
  EXPECT_TRUE(p->Signal(SIGTERM));  // reaped: nothing is signalled
}

}  // namespace
}  // namespace vn::platform::process
