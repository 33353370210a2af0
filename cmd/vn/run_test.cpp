/*
 * Checks how a vn run ends: its exit code, what it prints and what it leaves behind. The first
 * tests call run() in this process with an entry that returns a prepared error, and compare the
 * code and the text caught in a memory buffer. The later ones start the built program against a
 * fake forge, through RunCommand where the result is enough, and through fork and exec with their
 * own pipes or terminal where the moment of a signal matters. In those, the command line is built
 * before the fork and the child just arranges its descriptors and executes it. The last tests run
 * the install script and the demo script as a user would.
 */
#include "cmd/vn/run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "cmd/vn/spawn_support_test.h"
#include "internal/app/gh_shim/gh_shim.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/transport/api_error.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/testing/tree.h"

namespace vn {
namespace {

// The directory, the letter case and one ".exe" are dropped before the comparison:
// "/usr/local/bin/GH.EXE" becomes "gh.exe", then "gh". Since a single suffix goes, "gh.exe.exe"
// ends as "gh.exe" and does not match.
TEST(IsCompatName, Names) {
  EXPECT_TRUE(isCompatName("gh"));
  EXPECT_TRUE(isCompatName("/usr/local/bin/GH.EXE"));
  EXPECT_FALSE(isCompatName("gh.exe.exe"));
  EXPECT_FALSE(isCompatName("xgh"));
  EXPECT_FALSE(isCompatName("vn"));
}

// The report of run() for errors a command returns.
TEST(Run, Report) {
  auto draft = Error::Make<terminal::draftError>(terminal::ErrCanceled, std::vector<std::string>{"/tmp/d.md"});
  // The outer wrap decides the exit code: the draft error by itself gives 3, and wrapped like this
  // 130. The draft inside must still be found through the wrap.
  auto interrupted = clierr::Wrap(130, draft);
  // One returned error with the code and the exact text it must give. `json` chooses the error
  // format through the environment lookup below.
  struct Case {
    const char* name;
    Error err;
    bool json;
    int code;
    std::string report;
  } cases[] = {
      {"none", Error(), false, 0, ""},
      {"failure", errors::New("boom \x1b[31mred"), false, 1, "Error: boom [31mred\n"},
      {"reported", clierr::Wrap(8, app::errReported), false, 8, ""},
      {"canceled with draft", draft, false, 3, "Canceled.\nDraft saved at /tmp/d.md\n"},
      {"canceled json", draft, true, 3,
       "{\"error\":{\"code\":3,\"draft\":\"/tmp/d.md\",\"drafts\":[\"/tmp/d.md\"],\"kind\":\"canceled\","
       "\"message\":\"canceled\"}}\n"},
      {"interrupt prints only the draft", interrupted, false, 130, "Draft saved at /tmp/d.md\n"},
      {"declined", errors::Wrap(terminal::ErrCanceled, "deleting"), false, 3, "Canceled.\n"},
      // The SSH key's passphrase question ends as every question does; only
      // a key that cannot sign is an authentication failure.
      {"passphrase left with Esc", app::signerFailure(errors::Wrap(terminal::ErrCanceled, "passphrase")), false, 3,
       "Canceled.\n"},
      {"passphrase left with Ctrl-C", app::signerFailure(errors::Wrap(terminal::ErrInterrupted, "passphrase")), false,
       130, ""},
      {"passphrase wrong", app::signerFailure(errors::New("incorrect passphrase")), false, 4,
       "Error: incorrect passphrase\n"},
      {"a wait that ran out keeps its text", clierr::Wrap(3, errors::New("not completed within 2m0s")), false, 3,
       "Error: not completed within 2m0s\n"},
      {"deadline is an ordinary error", errors::Wrap(context::DeadlineExceeded, "waiting"), false, 3,
       "Error: timed out before the operation finished\n"},
      {"extension code in json", clierr::Wrap(7, errors::New("x")), true, 7,
       "{\"error\":{\"code\":7,\"kind\":\"failure\",\"message\":\"x\"}}\n"},
  };
  for (const auto& c : cases) {
    app::Dependencies deps;
    // run() works on a copy of the dependencies and puts a secret-hiding writer in front of
    // ErrOut. The buffer is shared, so what passes through that writer can be read here
    // afterwards.
    auto err = std::make_shared<terminal::Buffer>();
    deps.Streams.ErrOut = err;
    bool json = c.json;
    // Any name other than the format variable reads as empty, so the test process's real
    // environment cannot change the report.
    deps.Getenv = [json](std::string_view n) {
      return n == "VORNA_CLI_ERROR_FORMAT" && json ? std::string("json") : std::string();
    };
    Error given = c.err;
    Entry entry = [given](const Context&, const std::vector<std::string>&, app::Dependencies) { return given; };
    EXPECT_EQ(run(Context::Background(), {}, entry, deps), c.code) << c.name;
    EXPECT_EQ(err->String(), c.report) << c.name;
  }
}

// A response that did not come within http_timeout.
class responseTimedOut : public ErrorNode, public RequestTimeoutMark {
 public:
  // This text appears in no expected report: the timeout mark selects the explanation that speaks
  // of http_timeout, in place of the message.
  std::string Message() const override { return "timeout awaiting response headers"; }
};

// Whatever the failure, the report names every draft kept after it, after
// whatever explanation the failure gets, and shows what no file could hold.
TEST(Run, ReportNamesEveryKeptDraft) {
  // A failure to reach a server, with its cause inside. The server is passed apart from the
  // request line because the explanations name the server and not the whole address.
  auto request = [](std::string server, Error cause) {
    return Error::Make<transport::RequestFailure>("POST " + server + "/api/v1/repos/o/r/issues/1/comments", server,
                                                  std::move(cause));
  };
  auto plain = std::make_shared<transport::NetError>("tls", "tls: first record does not look like a TLS handshake");
  plain->PlainHTTP = true;
  // An answer with an error status and no message from the server, so the report has to be made
  // from the status, the method and the endpoint.
  auto api = [](int status) {
    auto e = std::make_shared<transport::APIError>();
    e->Status = status;
    e->Method = "POST";
    e->Endpoint = "/repos/o/r/issues/1/comments";
    return Error(e);
  };
  // Two paths, so that a report which names just the first draft, or changes their order, fails.
  const std::vector<std::string> paths{"/tmp/vn-draft-a.md", "/tmp/pull-5-review-b.diff"};
  // An explained error carries the drafts at the end of its own line. Cancellation, interrupt and
  // an outcome already reported have no such line, and there each draft gets a line of its own, as
  // in `lines`.
  const std::string saved = "; draft saved at /tmp/vn-draft-a.md; draft saved at /tmp/pull-5-review-b.diff\n";
  const std::string lines = "Draft saved at /tmp/vn-draft-a.md\nDraft saved at /tmp/pull-5-review-b.diff\n";
  struct Case {
    const char* name;
    Error err;
    std::string report;
  } cases[] = {
      {"network",
       request("http://127.0.0.1:9",
               Error::Make<transport::NetError>("dial", "connection refused", false, ECONNREFUSED)),
       "Error: cannot reach http://127.0.0.1:9 (connection refused); check --host or your network" + saved},
      {"timeout", request("http://127.0.0.1:9", Error::Make<responseTimedOut>()),
       "Error: http://127.0.0.1:9 did not respond within http_timeout; raise it with: vn config set http_timeout "
       "DURATION" +
           saved},
      {"TLS", request("https://forge.example", Error(plain)),
       "Error: https://forge.example answered with plain HTTP; if the instance serves HTTP, use "
       "http://forge.example" +
           saved},
      {"HTTP 500", api(500), "Error: Vorna API returned HTTP 500 for POST /repos/o/r/issues/1/comments" + saved},
      {"HTTP 404", api(404), "Error: not found (HTTP 404 POST /repos/o/r/issues/1/comments)" + saved},
      {"cancel", terminal::ErrCanceled, "Canceled.\n" + lines},
      {"interrupt", terminal::ErrInterrupted, lines},
      {"reported", clierr::Wrap(8, app::errReported), lines},
  };
  for (const auto& c : cases) {
    app::Dependencies deps;
    auto err = std::make_shared<terminal::Buffer>();
    deps.Streams.ErrOut = err;
    // Keeping a draft must not change the outcome: the expected code is computed from the bare
    // cause, while run() is given the cause wrapped with the paths.
    Error given = Error::Make<terminal::draftError>(c.err, paths);
    Entry entry = [given](const Context&, const std::vector<std::string>&, app::Dependencies) { return given; };
    EXPECT_EQ(run(Context::Background(), {}, entry, deps), clierr::ExitCode(c.err)) << c.name;
    EXPECT_EQ(err->String(), c.report) << c.name;
  }

  // One line of JSON names the first draft as "draft" and all of them, in
  // the same order, as "drafts".
  for (const auto& c : cases) {
    app::Dependencies deps;
    auto err = std::make_shared<terminal::Buffer>();
    deps.Streams.ErrOut = err;
    deps.Getenv = [](std::string_view n) { return std::string(n == "VORNA_CLI_ERROR_FORMAT" ? "json" : ""); };
    Error given = Error::Make<terminal::draftError>(c.err, paths);
    Entry entry = [given](const Context&, const std::vector<std::string>&, app::Dependencies) { return given; };
    (void)run(Context::Background(), {}, entry, deps);
    // run() handles interrupts and reported outcomes before it looks at the error format, so they
    // print plain draft lines even when JSON is asked for.
    if (clierr::ExitCode(c.err) == clierr::Exit::Interrupted || errors::Is(c.err, app::errReported)) continue;
    // A part of the line is compared, since the code, kind and message differ from case to case.
    EXPECT_NE(err->String().find(
                  R"("draft":"/tmp/vn-draft-a.md","drafts":["/tmp/vn-draft-a.md","/tmp/pull-5-review-b.diff"])"),
              std::string::npos)
        << c.name << ": " << err->String();
  }

  // A text that no file could hold is shown whole, after the report.
  app::Dependencies deps;
  auto err = std::make_shared<terminal::Buffer>();
  deps.Streams.ErrOut = err;
  // The list of saved paths is empty and the typed text is passed separately. The text has no
  // newline at its end, and the report must add one.
  Error lost = Error::Make<terminal::draftError>(api(500), std::vector<std::string>{},
                                                 std::vector<std::string>{"first line\nsecond line"});
  Entry entry = [lost](const Context&, const std::vector<std::string>&, app::Dependencies) { return lost; };
  // The lost draft leaves the code at 1, that of the HTTP 500 inside.
  EXPECT_EQ(run(Context::Background(), {}, entry, deps), 1);
  EXPECT_EQ(err->String(),
            "Error: Vorna API returned HTTP 500 for POST /repos/o/r/issues/1/comments\n"
            "No draft could be saved; the text you wrote follows:\nfirst line\nsecond line\n");
}

// The context is cancelled before run() starts, which is how a signal looks to it. A returned
// error then counts as an interrupt, code 130, and with no draft to name nothing is printed.
TEST(Run, SignalTurnsErrorIntoInterrupt) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  app::Dependencies deps;
  auto err = std::make_shared<terminal::Buffer>();
  deps.Streams.ErrOut = err;
  Entry failing = [](const Context& c, const std::vector<std::string>&, app::Dependencies) { return c.Err(); };
  EXPECT_EQ(run(ctx, {}, failing, deps), 130);
  EXPECT_EQ(err->String(), "");
  // An outcome the command has already reported keeps its own code, 8 here, although the context
  // is cancelled.
  Entry reported = [](const Context&, const std::vector<std::string>&, app::Dependencies) {
    return clierr::Wrap(8, app::errReported);
  };
  EXPECT_EQ(run(ctx, {}, reported, deps), 8);
}

// The program from the build directory, which the tests below start as a child process.
std::string binary() { return testing::binaryDir() / "vn"; }

// A good call, a usage error and a bad setting, each with its code and output stream. The same
// options are used throughout, so the variable set for the last call must come after the other
// two.
TEST(Binary, VersionAndUsage) {
  testing::TempDir home;
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  opts.args = {"version"};
  auto r = testing::RunCommand(binary(), opts);
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
  // version itself open.
  EXPECT_EQ(r.out.rfind("vn version ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");

  opts.args = {"version", "x"};
  r = testing::RunCommand(binary(), opts);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "Error: unexpected argument \"x\"\nUsage: vn version [flags]\nRun 'vn version --help' for examples.\n");

  (*opts.env)["VORNA_CLI_ERROR_FORMAT"] = "JSON";
  // The value is compared with its case, so "JSON" is refused, even for a command as simple as
  // version. The refusal itself comes as text.
  opts.args = {"version"};
  r = testing::RunCommand(binary(), opts);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "Error: invalid VORNA_CLI_ERROR_FORMAT \"JSON\": the format must be text or json\n");
}

// A named pipe where a settings file belongs holds no command at its start:
// it is refused at once, without waiting for a writer.
TEST(Binary, NamedPipeAtASettingsPathIsRefused) {
  testing::TempDir home;
  std::filesystem::create_directories(home.Join(".config/vorna-cli"));
  // A plain open of a named pipe for reading waits until a writer comes, and none ever does here.
  // A vn that opened it that way would hang.
  ASSERT_EQ(::mkfifo(home.Join(".config/vorna-cli/config.yml").c_str(), 0600), 0);
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  // The limit turns such a hang into a failed check on timed_out.
  opts.timeout = std::chrono::seconds(20);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"version"}, std::vector<std::string>{"alias", "list"}}) {
    opts.args = args;
    auto r = testing::RunCommand(binary(), opts);
    EXPECT_FALSE(r.timed_out) << args.front();
    // For version it is enough that it returns. The alias list needs the settings, so there the
    // refusal must be reported, with code 1.
    if (args.front() == "alias") {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.err.find("config.yml is not a regular file"), std::string::npos) << r.err;
    }
  }
}

TEST(Binary, ClosedPipeEndsQuietly) {
  // The reader of standard output is gone before vn writes.
  int fds[2];
  // The read end is closed before the fork, so no process holds it and the child's first write to
  // standard output is bound to fail with EPIPE.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    // Mode 1 is write-only. Standard error is thrown away, because this test looks at how the
    // process ends and not at its words.
    int devnull = ::open("/dev/null", 1);
    ::dup2(devnull, 2);
    auto path = binary();
    ::execl(path.c_str(), path.c_str(), "version", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // SIGPIPE's default action would end vn by the signal and fail here. With vn's own handler in
  // place the write returns an error, which run() turns into code 0.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --jq runs in vn's own process: a helper that adopts orphans runs vn and
// finds no process of vn's left.
TEST(Binary, JqEngineEndsBeforeVn) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/items", Reply::Json(200, R"([1,2,3])"));
  testing::TempDir home;
  auto env = testing::IsolatedEnv(home.path());
  env["VORNA_INSTANCE_URL"] = forge.URL();
  env["VORNA_TOKEN"] = "tok";
  // Made before the fork, so that the helper has nothing left to prepare when it starts vn.
  execLine line({binary(), "api", "items", "--jq", "length"}, env);

  // Exit codes of the helper: 0 nothing left, 1 a process left, 2 vn failed.
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // As subreaper the helper becomes the parent of whatever vn orphans. After vn itself is
    // reaped, a waitpid for any child fails with ECHILD if nothing is left, and returns 0 or a
    // process id if something is. Code 3 means that this setup failed.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(3);
    pid_t vn = line.start();
    int status = 0;
    if (vn < 0 || ::waitpid(vn, &status, 0) != vn || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(2);
    ::_exit(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One request for the items shows that the filter was run on the forge's answer, and that vn did
  // not succeed without doing the work.
  EXPECT_EQ(forge.Count("GET", "/api/v1/items"), 1u);
}

// A draft kept after an interrupt is named, whatever the moment of the
// Ctrl-C: before the draft exists, as the editor starts, while it runs.
// vn runs on a terminal of its own, where Ctrl-C is the terminal's signal to
// vn and its editor at once.
TEST(Binary, CtrlCAtAnyMomentNamesTheDraft) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":1,"full_name":"o/r","has_issues":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12",
              Reply::Json(200, R"({"id":112,"number":12,"title":"T","state":"open","body":"old"})"));
  testing::TempDir home;
  auto env = testing::IsolatedEnv(home.path());
  env["VORNA_INSTANCE_URL"] = forge.URL();
  env["VORNA_TOKEN"] = "tok";
  env["VORNA_CLI_NO_UPDATE_NOTIFIER"] = "1";
  env["TERM"] = "xterm";
  // A temporary directory of its own: any file found there after an attempt counts as a draft.
  env["TMPDIR"] = home.Join("tmp");
  // The editor changes the text at once, so there is something to keep, and then stays for 0.3
  // seconds so that a Ctrl-C can reach it while it runs.
  env["VORNA_CLI_EDITOR"] = home.Write("editor.sh", "#!/bin/sh\nprintf ' and new' >> \"$1\"\nsleep 0.3\n", 0755);
  std::filesystem::create_directories(env["TMPDIR"]);
  execLine line({binary(), "issue", "edit", "12", "--editor", "-R", "o/r"}, env);

  // Failures are counted over the whole run and the first one is kept as an example, so one
  // unlucky moment does not hide how often it happens.
  int unnamed = 0, other = 0;
  std::string example;
  // The delay before the Ctrl-C grows by 800 microseconds per attempt, and the second hundred is
  // shifted by 300 to fall between the first. Attempt 50 waits 40,000 microseconds, attempt 150
  // waits 40,300, and the longest wait is 79,500.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int master = -1, slave = -1, started[2];
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Close-on-exec makes this pipe a start signal: the child's write end closes when exec
    // succeeds, and the parent's read then returns at the end of the file.
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    pid_t vn = ::fork();
    ASSERT_GE(vn, 0);
    // A new session has no controlling terminal, so the child can take the slave as its own.
    // Without that, the Ctrl-C byte would not be turned into SIGINT for vn and its editor.
    if (vn == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::execve(line.argv[0], line.argv.data(), line.envp.data());
      ::_exit(127);
    }
    ::close(slave);
    // The terminal is vn's once its exec closed the pipe.
    ::close(started[1]);
    char none;
    while (::read(started[0], &none, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    // From before the request to well into the editor's run.
    std::this_thread::sleep_for(std::chrono::microseconds(800 * (attempt % 100) + 300 * (attempt / 100)));
    // Byte 3 is Ctrl-C. It is typed into the master side, and the terminal makes the signal of it,
    // provided vn or the editor has left that handling on.
    [[maybe_unused]] auto sent = ::write(master, "\x03", 1);
    std::string screen;
    char buf[4096];
    // Reading goes on until the other side is closed everywhere, which Linux reports on the master
    // as an error and not as an end of file. It also keeps vn from blocking on a full terminal.
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(vn, &status, 0), vn);
    // Ended by the signal itself only when it came before vn took it over,
    // when no draft can exist yet.
    const bool interrupted = (WIFEXITED(status) && WEXITSTATUS(status) == 130) ||
                             (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    for (const auto& entry : std::filesystem::directory_iterator(env["TMPDIR"])) {
      const std::string file = entry.path().string();
      // The first letter is left out because the report writes "Draft saved at" on a line of its
      // own and "draft saved at" inside an error line.
      if (screen.find("raft saved at " + file) == std::string::npos) {
        ++unnamed;
        if (example.empty()) example = file + " after " + screen;
      }
      // Removed so that the next attempt does not count this file again.
      std::filesystem::remove(file);
    }
    // Any other ending, a normal exit included, means that the Ctrl-C was lost or reported as
    // something else.
    if (!interrupted) {
      ++other;
      if (example.empty()) example = "status " + std::to_string(status) + ": " + screen;
    }
  }
  EXPECT_EQ(unnamed, 0) << example;
  EXPECT_EQ(other, 0) << example;
}

// Whether process `pid` catches `sig` yet: its handler is in place.
bool catches(pid_t pid, int sig) {
  // The kernel lists the caught signals as a hexadecimal mask in which signal n is bit n-1.
  // SIGINT, 2, is bit 1 (mask 2) and SIGTERM, 15, is bit 14 (mask 4000).
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // "SigCgt:" has 7 characters, and stoull skips the tab after it.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  // Also the answer when the process is gone and its status file cannot be opened. A caller that
  // waits for true therefore needs a time limit.
  return false;
}

// A signal during --jq ends vn as an interrupt: exit 130, no error line,
// and little written after it, whether the result is being written (one
// large value, many small ones) or the program is still computing, at any
// early moment, the compile of a constant that takes long to build included
// (the string made by "x" * 1e9 is computed while compiling, in one step of
// the engine). The waits are bounds, not measurements.
TEST(Binary, SignalsEndJqAsInterrupts) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  testing::TempDir home;
  auto env = testing::IsolatedEnv(home.path());
  env["VORNA_INSTANCE_URL"] = forge.URL();
  env["VORNA_TOKEN"] = "tok";
  struct Case {
    std::string filter;
    bool writing;  // signalled once output arrives, else after a delay
  };
  // The first two results are large enough that vn is still writing when the signal comes. The
  // others compute for long or without end before any output.
  const std::vector<Case> cases = {
      {"[range(3e6)]", true},
      {"range(3e6)", true},
      {"[range(1e8)] | implode", false},
      {"def f: f; f", false},
      {"def f: 1+f; f", false},
      {R"("x" * 1e9 | length)", false},
      {"reduce range(1e10) as $i (0; . + 1)", false},
  };
  // Seeded with the process id, so that separate test runs try different delays.
  std::srand(static_cast<unsigned>(::getpid()));
  for (int sig : {SIGINT, SIGTERM}) {
    for (const auto& c : cases) {
      // A writing case is timed by its first output, so two rounds do. The others are signalled
      // after a random delay and get eight rounds to meet different moments. For both signals
      // together that makes 2 * (2 * 2 + 5 * 8) = 88 runs.
      for (int round = 0; round < (c.writing ? 2 : 8); ++round) {
        const std::string what = fmt::format("{} (signal {}, round {})", c.filter, sig, round);
        execLine line({binary(), "api", "user", "--jq", c.filter}, env);
        int out[2], err[2];
        // Close-on-exec drops the original pipe ends when vn starts, while the copies made by dup2
        // stay open. If vn kept a write end beyond those copies, or a read end, the end of its
        // output would be harder to tell.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        pid_t vn = ::fork();
        ASSERT_GE(vn, 0);
        if (vn == 0) {
          int devnull = ::open("/dev/null", O_RDONLY);
          ::dup2(devnull, 0);
          ::dup2(out[1], 1);
          ::dup2(err[1], 2);
          ::execve(line.argv[0], line.argv.data(), line.envp.data());
          ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        const auto began = std::chrono::steady_clock::now();
        // Before its handler is in place, a signal would simply kill vn, and the check for exit
        // code 130 would fail. The wait is bounded at ten seconds in case the handler never
        // appears.
        while (!catches(vn, sig) && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::size_t before = 0;
        char buf[65536];
        if (c.writing) {
          // Blocks until the first output arrives, which proves that writing has begun. vn is then
          // left with a pipe that soon fills, because nothing reads it until after the signal.
          ssize_t n;
          while ((n = ::read(out[0], buf, sizeof buf)) < 0 && errno == EINTR) {
          }
          ASSERT_GT(n, 0) << what;
          before = static_cast<std::size_t>(n);
        } else {
          // Between 0 and 149 milliseconds, so the signal can meet the start, the compile or the
          // evaluation.
          std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 150));
        }
        ::kill(vn, sig);
        std::size_t after = 0;
        // Reads to the end of the output and counts it. Without this reader vn could stay blocked
        // in a write to the full pipe.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) break;
          after += static_cast<std::size_t>(n);
        }
        ::close(out[0]);
        int status = 0;
        pid_t ended = 0;
        const auto sent = std::chrono::steady_clock::now();
        // With WNOHANG the call returns 0 while vn still runs, so `ended` stays 0 when the time is
        // up.
        while ((ended = ::waitpid(vn, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - sent < std::chrono::seconds(10))
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A vn that did not end is killed and reaped first, so that the failing assertion below
        // leaves no process computing on.
        if (ended == 0) {
          ::kill(vn, SIGKILL);
          ::waitpid(vn, &status, 0);
        }
        std::string said;
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
        ::close(err[0]);
        ASSERT_EQ(ended, vn) << what << ": still running 10 s after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << what << ": status " << status << ": " << said;
        EXPECT_EQ(said, "") << what;
        // One MiB leaves room for what was already in the pipe and in vn's buffers. The whole of
        // range(3e6) is 19,888,890 digits and 3,000,000 newlines, about 23 MB, so a vn that wrote
        // on to the end would be far over.
        EXPECT_LE(after, std::size_t{1} << 20) << what << " (" << before << " bytes before)";
      }
    }
  }
}

// The files vn left in `dir` that are its temporaries (".vn-KIND-...").
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  // With the error code a missing directory gives an empty list and no exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(".vn-")) out.push_back(e.path().string());
  return out;
}

// However vn ends while it writes a download, none of its files stay: a
// hangup mid-transfer ends it as Ctrl-C does, and a file-size limit is a
// failed write, for a release asset (written beside its name) and for a
// run's artifact (its archive in the temporary directory).
TEST(Binary, DownloadsLeaveNothingWhenAHangupOrAFileSizeLimitEndsThem) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w","has_releases":true})"));
  // 1 << 20 is 1,048,576 bytes, the size announced for the asset and the artifact below.
  const std::string big(1 << 20, 'x');
  Reply stall = Reply::Text(200, big);
  // The body stops partway, so the transfer stays open and the temporary file is still there when
  // the hangup is sent.
  stall.fault = testing::Fault::kStallMidBody;
  // Release v1 leads through its asset's uuid to the stalled attachment and v2 to the complete
  // one. The asset's id is 7 in both, so it is the release id in the path that keeps them apart.
  for (auto [tag, id, uuid] : {std::tuple{"v1", "1", "stall"}, {"v2", "2", "full"}}) {
    forge.Route("GET", std::string("/api/v1/repos/o/w/releases/tags/") + tag,
                Reply::Json(200, std::string(R"({"id":)") + id + R"(,"tag_name":")" + tag +
                                     R"(","assets":[{"id":7,"name":"big.bin","size":1048576}]})"));
    forge.Route("GET", std::string("/api/v1/repos/o/w/releases/") + id + "/assets/7",
                Reply::Json(200, std::string(R"({"id":7,"uuid":")") + uuid + "\"}"));
  }
  forge.Route("GET", "/attachments/stall", stall);
  forge.Route("GET", "/attachments/full", Reply::Text(200, big));
  // The same pair for artifacts: run 34 has artifact 9, which stalls, and run 35 has artifact 10,
  // which is sent whole.
  for (auto [run, artifact] : {std::pair{"34", "9"}, {"35", "10"}}) {
    forge.Route("GET", std::string("/api/v1/repos/o/w/actions/runs/") + run + "/artifacts",
                Reply::Json(200, std::string(R"({"total_count":1,"artifacts":[{"id":)") + artifact +
                                     R"(,"name":"build","size_in_bytes":1048576}]})"));
  }
  forge.Route("GET", "/api/v1/repos/o/w/actions/artifacts/9/zip", stall);
  forge.Route("GET", "/api/v1/repos/o/w/actions/artifacts/10/zip", Reply::Text(200, big));

  testing::TempDir home;
  auto env = testing::IsolatedEnv(home.path());
  env["VORNA_INSTANCE_URL"] = forge.URL();
  env["VORNA_TOKEN"] = "tok";
  env["VORNA_CLI_NO_UPDATE_NOTIFIER"] = "1";
  const std::string tmp = home.Join("tmp"), out = home.Join("out");
  env["TMPDIR"] = tmp;
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(out);

  // The two downloads keep their temporaries in different places, so each case says which
  // directory shows that writing has begun.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string watched;  // where its temporary appears before the hangup
  } hangups[] = {
      {"release asset", {"release", "download", "v1", "--dir", out, "-R", "o/w"}, out},
      {"artifact archive", {"run", "download", "34", "--dir", out, "-R", "o/w"}, tmp},
  };
  for (const auto& c : hangups) {
    std::vector<std::string> line{binary()};
    line.insert(line.end(), c.args.begin(), c.args.end());
    execLine vn(line, env);
    pid_t pid = vn.start();
    ASSERT_GT(pid, 0);
    bool writing = false;
    // Looks every 10 milliseconds, at most 3000 times, which is about 30 seconds.
    for (int i = 0; i < 3000 && !writing; ++i) {
      writing = !temporaries(c.watched).empty();
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not an assertion that returns: vn is still running here and has to be signalled and reaped
    // below in any case.
    EXPECT_TRUE(writing) << c.name;
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The hangup gives the same code as Ctrl-C, 130, and vn must exit by itself and not be ended
    // by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << c.name << ": status " << status;
    // Both directories are checked in both cases, and `out` must hold nothing at all, so a partial
    // file under its final name fails too.
    EXPECT_EQ(temporaries(out), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(temporaries(tmp), std::vector<std::string>{}) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(out)) << c.name;
  }

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"release", "download", "v2", "--dir", out, "-R", "o/w"},
           {"run", "download", "35", "--dir", out, "-R", "o/w"},
       }) {
    testing::RunOptions o;
    // The shell sets the limit and then becomes vn, which inherits it; "$0" is the program and
    // "$@" its arguments. Whether the shell counts 64 blocks of 512 or of 1024 bytes, the limit of
    // 32 or 64 KiB is far below the download's 1 MiB.
    o.args = {"-c", "ulimit -f 64; exec \"$0\" \"$@\"", binary()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = env;
    auto r = testing::RunCommand("/bin/sh", o);
    // Code 1 is an ordinary failure. The default action of SIGXFSZ would end vn by the signal
    // instead, which is why the message prints it.
    EXPECT_EQ(r.exit_code, 1) << args[0] << ": signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(temporaries(out), std::vector<std::string>{}) << args[0];
    EXPECT_EQ(temporaries(tmp), std::vector<std::string>{}) << args[0];
    EXPECT_TRUE(std::filesystem::is_empty(out)) << args[0];
  }
}

TEST(Binary, SecretValueIsNeverShown) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w"})"));
  // The forge repeats the secret in its refusal, so that vn's error message would show it if the
  // text were passed on as it came.
  forge.Route("PUT", "/api/v1/repos/o/w/actions/secrets/DEPLOY_TOKEN",
              Reply::Json(422, R"({"message":"value s3cr3t-XYZ is refused"})"));
  testing::TempDir home;
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  (*opts.env)["VORNA_INSTANCE_URL"] = forge.URL();
  (*opts.env)["VORNA_TOKEN"] = "tok";
  const std::vector<std::string> set{"secret", "set", "DEPLOY_TOKEN", "--body", "s3cr3t-XYZ", "-R", "o/w"};
  // Dry runs, debug output and JSON are separate ways for the value to get out, so each is tried,
  // and for --debug and --json also with a request that is really sent and refused.
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"--dry-run"}, {"--dry-run", "--debug"}, {"--dry-run", "--json", "name"}, {"--debug"}, {"--json", "name"}}) {
    opts.args = set;
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    auto r = testing::RunCommand(binary(), opts);
    const bool dry = extra[0] == "--dry-run";
    EXPECT_EQ(r.exit_code, dry ? 0 : 1) << extra.back() << r.err;
    // Both streams are searched together, whichever way the run ended.
    EXPECT_EQ((r.out + r.err).find("s3cr3t-XYZ"), std::string::npos) << extra.back() << r.out << r.err;
    // With --json the dry run prints another form, so this sentence is looked for in the two text
    // variants alone.
    if (dry && extra.back() != "name") {
      EXPECT_NE(r.out.find("Dry run: would send PUT " + forge.URL() + "/api/v1/repos/o/w/actions/secrets/DEPLOY_TOKEN"),
                std::string::npos)
          << r.out;
    }
  }
  // Of the five runs, the two without --dry-run send the request; a dry run that sent one would
  // raise the count.
  EXPECT_EQ(forge.Count("PUT", "/api/v1/repos/o/w/actions/secrets/DEPLOY_TOKEN"), 2u);
}

// The gh entry reads its environment through a lookup that fills vn's own names from gh's. The
// cases fix the order: VORNA_TOKEN first, then GH_TOKEN, with GH_ENTERPRISE_TOKEN used when
// neither is set.
TEST(GhEntry, Environment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string token, host;
  } cases[] = {
      {"gh variables fill in", {{"GH_TOKEN", "g"}, {"GH_HOST", "forge.example"}}, "g", "https://forge.example"},
      {"enterprise token second", {{"GH_ENTERPRISE_TOKEN", "e"}}, "e", ""},
      {"own token wins", {{"VORNA_TOKEN", "v"}, {"GH_TOKEN", "g"}}, "v", ""},
      {"instance URL hides GH_HOST", {{"VORNA_INSTANCE_URL", "http://x"}, {"GH_HOST", "h"}}, "", ""},
      {"GitHub's own names are never read", {{"GITHUB_TOKEN", "a"}, {"GITHUB_ENTERPRISE_TOKEN", "b"}}, "", ""},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    auto get = app::ghGetenv([env](std::string_view n) {
      // The map is keyed by std::string and has no lookup by view, so the name is copied for the
      // search. A missing variable reads as empty.
      auto it = env.find(std::string(n));
      return it == env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(get("VORNA_TOKEN"), c.token) << c.name;
    EXPECT_EQ(get("VORNA_CLI_HOST"), c.host) << c.name;
  }
}

TEST(Binary, GhEntry) {
  using testing::Reply;
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/users/alice", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  testing::TempDir home;
  auto gh = home.Join("GH");
  // The link's name is all that selects the gh entry, since vn looks at the name it was started
  // under. Upper case shows that the case does not matter.
  ASSERT_EQ(::symlink(binary().c_str(), gh.c_str()), 0);
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  (*opts.env)["VORNA_INSTANCE_URL"] = forge.URL();
  (*opts.env)["GH_TOKEN"] = "t";
  (*opts.env)["GH_HOST"] = "elsewhere.invalid";
  // The frame may first ask whose token it is; count only the call asked for.
  opts.args = {"api", "users/alice"};
  auto r = testing::RunCommand(gh, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"alice\""), std::string::npos) << r.out;
  auto sent = forge.Requests("GET", "/api/v1/users/alice");
  ASSERT_EQ(sent.size(), 1u);
  // GH_TOKEN arrived as the token. The request reached the fake forge although GH_HOST names
  // another host, because the instance URL goes before it.
  EXPECT_EQ(sent[0].Header("Authorization"), "token t");
  // Counts every request so far, so that the refused commands below can be shown to send none.
  const auto before = forge.Requests().size();

  // `named` is the part of the command line the refusal repeats: for "repo clone X" it is "gh repo
  // clone", without the argument. "Repo view" is refused because command words are compared with
  // their case.
  struct Refused {
    std::vector<std::string> args;
    std::string named;
  } refused[] = {{{"pr", "list"}, "gh pr list"},
                 {{}, "gh"},
                 {{"repo", "clone", "X"}, "gh repo clone"},
                 {{"Repo", "view"}, "gh Repo view"},
                 {{"auth"}, "gh auth"}};
  for (const auto& c : refused) {
    opts.args = c.args;
    r = testing::RunCommand(gh, opts);
    EXPECT_EQ(r.exit_code, 2) << c.named;
    EXPECT_EQ(r.err, "Error: " + c.named +
                         " is not supported by the gh shim of vn; it answers gh api, gh repo view and gh auth token\n");
  }
  EXPECT_EQ(forge.Requests().size(), before);
}

// What `cmake --install` adds beside the executable: the manual split into
// one page per command, and the completion scripts where each shell looks.
TEST(Install, ManualPagesAndCompletions) {
  const char* cmake = VN_TEST_CMAKE;
  testing::TempDir dir;
  std::string prefix = dir.Join("prefix");
  testing::RunOptions opts;
  // CMake's script mode sees just the variables defined before -P, so the script's path has to
  // come last.
  opts.args = {"-Dvn_binary=" + binary(),
               "-Dvn_work=" + dir.Join("work"),
               "-DCMAKE_INSTALL_PREFIX=" + prefix,
               "-Dvn_bindir=bin",
               "-Dvn_mandir=share/man",
               "-Dvn_datadir=share",
               "-P",
               testing::sourceDir() / "cmake/install_docs.cmake"};
  auto r = testing::RunCommand(cmake, opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  testing::TempDir home;
  testing::RunOptions man;
  man.env = testing::IsolatedEnv(home.path());
  man.args = {"man"};
  auto manual = testing::RunCommand(binary(), man);
  ASSERT_EQ(manual.exit_code, 0) << manual.err;
  // Read back in the manual's order, the pages are the manual again; each is
  // named after its title (VN\-ISSUE\-LIST is vn-issue-list.1).
  std::string joined;
  std::size_t pages = 0;
  // The first title may open the manual, with no newline before it; the later ones are looked for
  // at the start of a line. From a match on that newline, at + 1 is the title itself, so the
  // search moves on to the next page.
  for (auto at = manual.out.find(".TH \""); at != std::string::npos; at = manual.out.find("\n.TH \"", at + 1)) {
    auto start = manual.out.find('"', at) + 1;
    std::string name = manual.out.substr(start, manual.out.find('"', start) - start);
    // Erasing the backslash leaves `dash` on the hyphen, from where the search goes on:
    // VN\-ISSUE\-LIST becomes VN-ISSUE-LIST.
    for (auto dash = name.find("\\-"); dash != std::string::npos; dash = name.find("\\-", dash)) name.erase(dash, 1);
    // tolower is undefined for negative values, so the characters are taken as unsigned.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::ifstream f(prefix + "/share/man/man1/" + name + ".1", std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    joined.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    ++pages;
  }
  // Equal to the byte, so the split neither lost nor added text, nor put a page under another's
  // name.
  EXPECT_EQ(joined, manual.out);
  // Guards against an empty or cut manual, for which the comparison above would hold just as well.
  EXPECT_GT(pages, 100u);
  // As many files as titles: no stray file is installed, and no two titles share one name.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(prefix + "/share/man/man1"),
                                                   std::filesystem::directory_iterator())),
            pages);
  EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/vn-issue-list.1"));

  for (const auto& [file, opening] : std::vector<std::pair<std::string, std::string>>{
           {"share/bash-completion/completions/vn", "# bash completion for vn\n"},
           {"share/zsh/site-functions/_vn", "#compdef vn\n"},
           {"share/fish/vendor_completions.d/vn.fish", "# fish completion for vn\n"}}) {
    std::ifstream f(prefix + "/" + file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The first line is enough to tell that each shell got its own script at its own path.
    EXPECT_EQ(text.rfind(opening, 0), 0u) << file;
  }
}

// Processes whose command line names `needle`, other than this one.
std::vector<std::string> processesNaming(const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // The arguments in cmdline are separated by zero bytes, so `needle` has to lie within one
    // argument. Entries that are no process, and processes that end during the scan, give an empty
    // text and do not match.
    std::ifstream f(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (line.find(needle) != std::string::npos) found.push_back(entry.path().filename().string());
  }
  return found;
}

// The demo script against the sample instance, as a newcomer runs it: the
// tour and the shell both end with the instance stopped and nothing left in
// the temporary directory.
TEST(Demo, TourAndShellLeaveNothingBehind) {
  // `tmp` is apart from the home directory, so that the check for leftovers at the end sees what
  // the script put in TMPDIR and not the settings vn may keep at home.
  testing::TempDir home, tmp;
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  (*opts.env)["VN_BUILD_DIR"] = testing::binaryDir();
  (*opts.env)["TMPDIR"] = tmp.path();
  std::string script = testing::sourceDir() / "scripts/demo";

  auto tour = testing::RunCommand(script, opts);
  EXPECT_EQ(tour.exit_code, 0) << tour.out << tour.err;
  for (const char* shown : {"\n$ vn repo view\n", "\n$ vn issue list\n", "\n$ vn issue view 1 --comments\n",
                            "\n$ vn pr view 2\n", "\n$ vn run list\n", "Firmware for a small signal lamp\n",
                            "Thanks! A fix is in #2.\n", "reviewers:\tada (Approved)\n",
                            "First light\tLatest\tv1.0.0\t", "\tBlink faster in fog\tfog-mode\tpull_request\t"})
    EXPECT_NE(tour.out.find(shown), std::string::npos) << shown << "\n" << tour.out;
  EXPECT_EQ(tour.err.find("Error"), std::string::npos) << tour.err;

  (*opts.env)["SHELL"] = "/bin/sh";
  opts.args = {"--shell"};
  // git in the shell pushes as ada, and cy's push is refused.
  opts.stdin_text =
      "vn repo clone lighthouse/beacon && cd beacon && vn pr checkout 2 && git log -1 --format=%s\n"
      "git push -q origin HEAD:from-the-shell && git ls-remote origin from-the-shell\n"
      "VORNA_TOKEN=visitor-token git push -q origin HEAD:cy-was-here; git ls-remote origin cy-was-here\nexit 3\n";
  auto shell = testing::RunCommand(script, opts);
  // The typed input ends with "exit 3", so code 3 shows both that the shell got to its last line
  // and that the script passes the shell's code on.
  EXPECT_EQ(shell.exit_code, 3) << shell.out << shell.err;
  EXPECT_NE(shell.out.find("Clear the lamp pin on stop\n"), std::string::npos) << shell.out << shell.err;
  // git ls-remote prints a hash, a tab and the reference, so this finds the branch on the server
  // and not in the echo of a command.
  EXPECT_NE(shell.out.find("\trefs/heads/from-the-shell\n"), std::string::npos) << shell.out << shell.err;
  EXPECT_NE(shell.err.find("remote: only people with write access can push to lighthouse/beacon\n"), std::string::npos)
      << shell.err;
  // The last ls-remote follows the refused push after a semicolon, so it runs despite the failure,
  // and it must find no such branch.
  EXPECT_EQ(shell.out.find("refs/heads/cy-was-here"), std::string::npos) << shell.out;

  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  // The temporary directory's path belongs to this test alone, so a process that names it on its
  // command line would be one the demo left running.
  EXPECT_EQ(processesNaming(tmp.path()), std::vector<std::string>{});
}

// A day's work against the demo, each step reading back the one before it:
// an issue made and discussed, a pull request from a pushed branch with a
// reviewer asked for, reviewed and merged into the real repository, closing
// the issue, whose timeline tells it; a run watched to its end; a release
// with an asset, then the asset replaced; a release from a feature branch; a
// conflicting pull request refused; a fork made twice and synced; inline
// review comments answered and resolved; an issue locked and pinned; time
// logged and stopwatched; an issue deleted; what a reader is refused, a
// push too, in Vorna's words and vn's; a milestone closed and a label renamed, read back;
// listings by date; a commit, its diff and a compare; a run's artifact and
// logs fetched and the run deleted; the workflow disabled and enabled; every
// organisation; a release's source.
TEST(Demo, DayTourKeepsEachStep) {
  testing::TempDir home, tmp;
  testing::RunOptions opts;
  opts.env = testing::IsolatedEnv(home.path());
  (*opts.env)["VN_BUILD_DIR"] = testing::binaryDir();
  (*opts.env)["TMPDIR"] = tmp.path();
  opts.args = {"--day"};
  // The whole day runs as one command, so the limit covers all of its steps together.
  opts.timeout = std::chrono::minutes(5);
  auto day = testing::RunCommand(testing::sourceDir() / "scripts/demo", opts);
  EXPECT_EQ(day.exit_code, 0) << day.out << day.err;
  // Each text is searched for by itself, so the order of the steps is not checked here. Some carry
  // a worked result: "beacon firmware 1.1.0" and its newline are 22 bytes, the size shown for the
  // asset.
  for (const char* shown :
       {"state:\topen\n",
        "A loose wire at the lamp holder",
        "reviewers:\tbo (Requested)\n",
        "+The lamp holder is sealed against rain.\n",
        "reviewers:\tbo (Requested), ada (Commented)\n",
        "state:\tmerged\n",
        "state:\tclosed\n",
        "\tThe lamp flickers in the rain\t",
        "completed\tsuccess\t13\tCI\t",
        "CI / build (pull_request)\tsuccess\t",
        "beacon-1.1.0.bin (22 B)",
        "beacon firmware 1.1.0\n",
        "\tada\tadded label \"bug\"\n",
        "beacon firmware 1.1.0, rebuilt\n",
        "), not at HEAD (",
        "has conflicting files or is otherwise not mergeable",
        "ada/beacon already exists",
        "src/beacon.c:9 (old)\tada\t\tThe old stop left the lamp pin high.\n",
        "\tada\treviewed\n",
        "{\"locked\":true}\n",
        "the conversation is locked",
        "is already pinned",
        "pinned #1\n",
        "\tada\tunpin\n",
        " The lamp flickers in the rain\tada\t1h30m0s\t",
        "\nlighthouse/beacon#1 Lamp stays lit after shutdown\t",
        "\n[]\n",
        "{\"admin\":false,\"pull\":true,\"push\":false}\n",
        "only its poster and people with write access can edit an issue",
        "Vorna refuses label changes from people who cannot write to the issues of lighthouse/beacon",
        "Vorna leaves them out for people who cannot write to the issues of lighthouse/beacon",
        "only people with write access can merge a pull request",
        "a stopwatch on lighthouse/beacon#1 requires write access",
        "cy APPROVED false\n",
        "\nremote: only people with write access can push to lighthouse/beacon\n",
        "you cannot push to lighthouse/beacon; fork it with vn repo fork --add-remote",
        "The lamp flickers in the rain\tdefect\t",
        "changes:\t1 file, +3 -0\n",
        "beacon firmware built by run 12\n",
        "state:\tdisabled\n",
        "lighthouse\tLighthouse Keepers\t",
        "beacon/src/beacon.c\n",
        "The day is done"})
    EXPECT_NE(day.out.find(shown), std::string::npos) << shown << "\n" << day.out << day.err;
  // Steps that are meant to be refused show their messages in the standard output above, so an
  // "Error" on this stream is one the script did not expect.
  EXPECT_EQ(day.err.find("Error"), std::string::npos) << day.err;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace vn
