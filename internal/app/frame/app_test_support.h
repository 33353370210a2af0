// The command-test fixture: one command line's world for a test. The
// environment, a terminal or a pipe on each stream, standard input, a private
// configuration directory and, on first use, a fake forge with an account on
// it. run() goes the whole way of the process entry; deps() and app() stop at
// the frame, for tests of its parts.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/target.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/forms/pty_test_util.h"
#include "internal/terminal/io.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"

namespace vn::app {

struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

class Harness;

// The account token of the fixtures: long enough to be a secret, so that the
// harness catches every output that shows it.
inline constexpr const char* kFixtureToken = "tok-canary-5f0c2e81";
// The same for the header the fixtures configure for their forge.
inline constexpr const char* kFixtureHeader = "hdr-canary-9b7d4a60";

// Points the harness at a fake forge as the account alice with a token, and
// answers the account and the repository o/r.
void serveRepository(vn::testing::FakeForge& forge, Harness& h);
// A listing's records on its first page, nothing after.
vn::testing::Handler firstPage(std::string body);
// What the runs sent besides the account and repository lookups that
// serveRepository answers: "METHOD PATH" with "?QUERY" when there is one.
std::vector<std::string> sentAfterLookups(const vn::testing::FakeForge& forge);
// A whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);
// The paths a report names after "Draft saved at" or "draft saved at", in
// order.
std::vector<std::string> draftsNamedIn(const std::string& report);
// A client of a fake forge with a token, as the frame makes one.
ClientRef forgeClient(const std::string& url, const std::string& token);
// An error holding an answer of the forge with `status` and no message.
Error answeredWith(int status);
// The program's own instance clients in place of the harness's.
void useProgramClients(Dependencies& d);

// A browser that keeps the addresses it was asked to open.
struct recordingBrowser : terminal::Browser {
  std::vector<std::string> opened;
  Error Open(const Context&, const std::string& url, const std::string&) override {
    opened.push_back(url);
    return {};
  }
};

class Harness {
 public:
  Harness();
  // Fails the running test for each request expected of the forge that never
  // came, and for each output of its runs that shows a secret.
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The environment the runs see, read when they look a variable up.
  std::map<std::string, std::string> env;
  // Secrets no output of the runs may show in any form, besides the ones
  // the harness knows itself: VORNA_TOKEN and the configured header values
  // of hosts.yml, when 8 bytes or longer.
  std::vector<std::string> secrets;
  // Set by a test whose runs show a secret on purpose (vn auth token, or an
  // answer of vn api that holds one): its outputs are not checked.
  bool showsSecrets = false;
  // The token of the runs is the canary or another of 8 bytes or more, so
  // that every output is checked for it. A test of what a short token
  // itself does says here why it needs one.
  std::string shortTokenBecause;
  // Every run that reaches the forge sends a canary (the token or the
  // configured header). A test whose requests carry neither by design (a
  // login, a probe without an account) says here why.
  std::string sendsNoCanaryBecause;
  bool outTTY = false, errTTY = false, inTTY = false;
  // Whether runs may check for and announce a new release of vn.
  bool updateNotices = false;
  // Standard input of the next runs.
  std::string input;
  // The clock; the system's when unset.
  std::optional<SystemTime> now;
  vn::testing::TempDir dir;
  // Changes the test makes to the dependencies of every run (a prompter, an
  // editor, a browser, a pager).
  std::function<void(Dependencies&)> adjust;
  // The same, for a second kind of change (a stand-in prompter or form); made
  // before `adjust`.
  std::function<void(Dependencies&)> customize;

  // The fake forge, started on first use.
  vn::testing::FakeForge& forge();
  // A fake forge of the fixture's own whose requests the harness checks for
  // the canary, as it does for forge()'s.
  void watch(const vn::testing::FakeForge& other);
  // An account of `login` on the forge through VORNA_INSTANCE_URL and
  // VORNA_TOKEN; the forge answers who the token belongs to.
  void signIn(const std::string& login = "alice", const std::string& token = kFixtureToken);

  // The dependencies of one run, on fresh captured streams.
  Dependencies deps();
  // The whole road of the process entry: Execute, then the report and the
  // exit code.
  Outcome run(std::vector<std::string> args);
  // An application over deps(), for tests of the frame's methods.
  std::unique_ptr<application> app();
  // The same with one bare command ("list") on the captured streams, for the
  // frame's output helpers that take the command.
  struct frame {
    std::unique_ptr<application> app;
    std::unique_ptr<cli::Command> cmd;
    std::shared_ptr<terminal::Buffer> out, err;
  };
  frame withCommand();
  // Writes config.yml in the configuration directory.
  void config(const std::string& yaml);
  // What the last deps() streams received.
  std::string out() const;
  std::string err() const;
  // Configures a secret header for the instance at `url` when no test wrote
  // hosts.yml, so that every output of the runs is checked for it too.
  void headerCanary(const std::string& url);
  // Fails the running test when `output` shows one of the secrets, as is or
  // in any spelling a reader may come to see.
  void checkSecrets(const std::string& output, const char* stream) const;
  // Fails the running test when the run's token is short without a reason.
  void checkToken() const;
  // Fails the running test when requests from `first` on reached the forge
  // and none of them carried a canary.
  void checkCanarySent(std::size_t first) const;

 private:
  std::shared_ptr<terminal::Buffer> out_, err_;
  // Every stream deps() made, checked for secrets at the end.
  std::vector<std::shared_ptr<terminal::Buffer>> streams_;
  std::unique_ptr<vn::testing::FakeForge> forge_;
  const vn::testing::FakeForge* watched_ = nullptr;
  // The forge whose requests are checked: watched_, else forge_, else the
  // live one the runs address.
  const vn::testing::FakeForge* checkedForge() const;
};

// A pseudo terminal as the standard input and error output of a harness's
// runs, with the real forms drawn on it; drafts go to a directory of its own.
struct formTerminal {
  explicit formTerminal(Harness& h);
  // Checks what the terminal showed for secrets, as the harness does for
  // its captured streams.
  ~formTerminal();
  // Runs the command on its own thread while the test types; the outcome
  // once it has ended.
  std::future<Outcome> start(std::vector<std::string> args);
  // The path of the "Draft saved at" line shown, or "" when none was.
  std::string draftShown();

  Harness& h;
  testpty::Pty pty;
  vn::testing::TempDir drafts;
};

}  // namespace vn::app
