// Git started by the runner runs the ssh program git alone runs for the same
// command line, environment, home and directory, and whatever it runs has no
// terminal to ask on.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "internal/git/repo_fixture_test.h"
#include "internal/git/runner.h"

namespace vn::git {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
namespace fs = std::filesystem;

// One configuration of git's, with "{home}" standing for the home directory
// in file contents and environment values.
struct Setting {
  // Starts the label of each run made from the setting. The spot checks look runs up by that text,
  // so renaming a setting means changing them too.
  std::string name{};
  std::map<std::string, std::string> files{};  // below the home directory
  std::vector<std::string> env{};
  std::string local{};  // added to the configuration of the repository the commands run in
  Args before{};        // options of git's before the subcommand
  Args cloneAfter{};    // options of the clone after it
  // Below the home directory and by default under work/, where the gitdir:~/work/ condition holds
  // for commands run in the repository.
  std::string repo = "work/proj";
  std::string dest = "work/r";  // where a clone goes
};

// Git takes the relative path from the directory of the including file, here the home directory.
const std::string kInclude = "[include]\n\tpath = inc\n";
const std::string kGood = "[core]\n\tsshCommand = good\n";
const std::string kEvil = "[core]\n\tsshCommand = evil\n";
const std::string kWork = "[includeIf \"gitdir:~/work/\"]\n\tpath = work.inc\n";

std::vector<Setting> settings() {
  const std::map<std::string, std::string> work{{".gitconfig", kWork},
                                                {"work.inc", "[core]\n\tsshCommand = workkey\n"}};
  return {
      {.name = "default"},
      {.name = "include beside a repository's own",
       .files = {{".gitconfig", kInclude}, {"inc", kGood}},
       .local = kEvil},
      {.name = "includeIf for the clone's directory", .files = work, .repo = "other/proj", .dest = "work/r"},
      {.name = "includeIf for the current directory", .files = work, .repo = "work/proj", .dest = "other/r"},
      {.name = "GIT_CONFIG",
       .files = {{"cfg", "[core]\n\tsshCommand = cfgfile\n"}},
       .env = {"GIT_CONFIG={home}/cfg"},
       .local = kEvil},
      {.name = "GIT_CONFIG_COUNT",
       .files = {{".gitconfig", kGood}},
       .env = {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=core.sshCommand", "GIT_CONFIG_VALUE_0=countcmd -v"}},
      {.name = "XDG configuration",
       .files = {{"xdg/git/config", "[core]\n\tsshCommand = xdg\n"}},
       .env = {"XDG_CONFIG_HOME={home}/xdg"},
       .local = kEvil},
      {.name = "-c before the subcommand",
       .files = {{".gitconfig", kGood}},
       .local = kEvil,
       .before = {"-c", "core.sshCommand=cmdline"}},
      {.name = "-c include before the subcommand",
       .files = {{"inc", kGood}},
       .before = {"-c", "include.path={home}/inc"}},
      {.name = "-c after the clone", .files = {{".gitconfig", kGood}}, .cloneAfter = {"-c", "core.sshCommand=after"}},
      {.name = "GIT_SSH", .files = {{".gitconfig", kGood}}, .env = {"GIT_SSH=gitssh"}},
      {.name = "GIT_SSH_COMMAND",
       .files = {{".gitconfig", kGood}},
       .env = {"GIT_SSH_COMMAND=envcmd -4"},
       .local = kEvil},
      {.name = "ssh.variant=plink",
       .files = {{".gitconfig", "[core]\n\tsshCommand = plinkish\n[ssh]\n\tvariant = plink\n"}}},
      {.name = "GIT_SSH_VARIANT", .files = {{".gitconfig", kGood}}, .env = {"GIT_SSH_VARIANT=putty"}},
      {.name = "key with no value", .files = {{".gitconfig", "[core]\n\tsshCommand\n"}}},
      {.name = "white space around the value", .files = {{".gitconfig", "[core]\n\tsshCommand = \v good \f\n"}}},
      {.name = "empty sshCommand", .files = {{".gitconfig", "[core]\n\tsshCommand =\n"}}, .local = kGood},
      {.name = "quoted and continued value", .files = {{".gitconfig", "[core]\n\tsshCommand = \"good\" \\\n\t-p 2\n"}}},
  };
}

// Every program a setting can select needs its name here, or nothing would be logged for it. The
// variants plink and putty are not listed because they only choose the style of the arguments.
const char* const kPrograms[] = {"ssh", "good",    "evil",  "workkey", "cfgfile", "countcmd",
                                 "xdg", "cmdline", "after", "gitssh",  "envcmd",  "plinkish"};

std::string expand(std::string s, const std::string& home) {
  // Replaces until no placeholder is left, so home itself must not contain one. Six is the length
  // of "{home}".
  for (size_t at; (at = s.find("{home}")) != std::string::npos;) s.replace(at, 6, home);
  return s;
}

// prepare builds a home per setting and lists its runs, the scripts there write ssh.log, and take
// reads and removes that log after each run.
class RunnerSSH : public testing::GitFixture {
 protected:
  struct Run {
    std::string label, home, dir;
    std::vector<std::string> env;
    Args args;
    std::string dest;  // removed before each run
    bool interactive = false;
  };

  // Writes the stand-ins and files of `s` into a home of their own and
  // returns the runs of each network command there.
  std::vector<Run> prepare(size_t index, const Setting& s) {
    const std::string home = path("h" + std::to_string(index));
    const std::string bin = home + "/bin";
    fs::create_directories(bin);
    // Notes its name, its arguments, whether a terminal can be opened and
    // how ssh would use a helper; then fails as ssh does.
    {
      // The script finds the symlink it was called by in $0, so one file serves each program name.
      // The subshell tries to open /dev/tty, which works only with a controlling terminal. A line
      // has the form "good ARGS|notty never", with "unset" in the last place when
      // SSH_ASKPASS_REQUIRE is absent.
      std::ofstream w(bin + "/standin");
      w << "#!/bin/sh\nif (exec </dev/tty) 2>/dev/null; then t=tty; else t=notty; fi\n"
        << "printf '%s %s|%s %s\\n' \"${0##*/}\" \"$*\" \"$t\" \"${SSH_ASKPASS_REQUIRE-unset}\" >> '" << home
        << "/ssh.log'\nexit 255\n";
    }
    fs::permissions(bin + "/standin", fs::perms::owner_all);
    for (const char* p : kPrograms) fs::create_symlink("standin", bin + "/" + p);
    const std::string repoDir = home + "/" + s.repo;
    fs::create_directories(repoDir);
    // The set-up commands run under the fixture's home and before the setting's files exist, so
    // those files cannot affect them.
    sh(repoDir, {"init", "-q", "-b", "main"});
    sh(repoDir, {"commit", "-q", "--allow-empty", "-m", "first"});
    sh(repoDir, {"remote", "add", "origin", "ssh://git@forge.invalid/o/r.git"});
    // Appended after git has written the file, so that the remote stays and the setting's sections
    // follow it.
    std::ofstream(repoDir + "/.git/config", std::ios::app) << s.local;
    for (const auto& [rel, content] : s.files) {
      fs::create_directories(fs::path(home + "/" + rel).parent_path());
      std::ofstream(home + "/" + rel) << expand(content, home);
    }

    // This is the whole environment of a run before the setting's own entries. Only PATH comes
    // from the test process, and the scripts stand before any real ssh on it.
    std::vector<std::string> env{"HOME=" + home, "PATH=" + bin + ":" + std::getenv("PATH"), "GIT_CONFIG_NOSYSTEM=1",
                                 "LANG=C"};
    for (const auto& e : s.env) env.push_back(expand(e, home));
    Args before;
    for (const auto& a : s.before) before.push_back(expand(a, home));
    // Git's own options must stand before the subcommand: {"-c", "core.sshCommand=cmdline",
    // "fetch", "origin"}.
    auto with = [&](Args args) {
      args.insert(args.begin(), before.begin(), before.end());
      return args;
    };
    Args clone{"clone"};
    clone.insert(clone.end(), s.cloneAfter.begin(), s.cloneAfter.end());
    clone.insert(clone.end(), {"ssh://git@forge.invalid/o/r.git", home + "/" + s.dest});
    std::vector<Run> runs;
    // The order matters to the test: each setting gives four runs in a row, so runs[1] is the
    // fetch of the first setting, "default".
    for (auto [command, args] :
         std::vector<std::pair<std::string, Args>>{{"clone", clone},
                                                   {"fetch", {"fetch", "origin"}},
                                                   {"push", {"push", "origin", "HEAD:refs/heads/topic"}},
                                                   {"ls-remote", {"ls-remote", "origin"}}}) {
      runs.push_back({s.name + ", " + command, home, repoDir, env, with(args), home + "/" + s.dest});
    }
    return runs;
  }

  // What one run started: the stand-ins' lines, and whether git succeeded.
  struct Started {
    std::vector<std::string> lines;
    bool ok = false;
  };
  static Started take(const std::string& home, bool ok) {
    Started out{{}, ok};
    std::ifstream in(home + "/ssh.log");
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    // Removing the log keeps one run's lines out of the next. If no ssh was started there is no
    // file, and the result has no lines.
    fs::remove(home + "/ssh.log");
    return out;
  }
  // Cut at the last bar, which the script wrote, because the arguments may hold one too.
  static std::string program(const std::string& line) { return line.substr(0, line.rfind('|')); }
  static std::string asks(const std::string& line) { return line.substr(line.rfind('|') + 1); }
};

// The child makes each run twice, by git alone and through System, and saves the log lines to
// files. The parent does the comparing, since a failed expectation in a forked child would not
// reach the test's result.
TEST_F(RunnerSSH, GitRunsTheProgramGitAloneRunsAndNothingCanAsk) {
  std::vector<Run> runs;
  const auto all = settings();
  for (size_t i = 0; i < all.size(); ++i) {
    auto more = prepare(i, all[i]);
    runs.insert(runs.end(), more.begin(), more.end());
  }
  // An interactive call keeps the terminal.
  Run interactive = runs[1];
  // Added last, where the comparison loop stops short of it, because it has no counterpart from
  // git alone.
  interactive.label = "interactive fetch";
  interactive.interactive = true;
  runs.push_back(interactive);

  // Git alone and the runner, both in a session whose controlling terminal
  // is a pseudo-terminal, as a user's shell would start them; the child
  // notes what each run started.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string results = path("results");
  fs::create_directories(results);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    // Only a session leader without a controlling terminal can take one, so setsid comes before
    // TIOCSCTTY. Exit code 2 makes the parent's status check fail.
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
    ::close(slave);
    // Run 5 leaves the files "5git" and "5vn": the outcome on the first line, then the logged
    // lines. The parent's read relies on this layout.
    auto note = [&](size_t i, const char* side, const Started& s) {
      std::ofstream w(results + "/" + std::to_string(i) + side);
      w << (s.ok ? "ok\n" : "failed\n");
      for (const auto& l : s.lines) w << l << "\n";
    };
    for (size_t i = 0; i < runs.size(); ++i) {
      const Run& r = runs[i];
      if (!r.interactive) {
        std::error_code ec;
        // Both sides must find the clone's destination absent, so it is removed before each of
        // them.
        fs::remove_all(r.dest, ec);
        platform::process::Command c;
        c.Path = "git";
        c.Args = r.args;
        c.Env = r.env;
        c.Dir = r.dir;
        c.Stdout = platform::process::Stream::Null();
        c.Stderr = platform::process::Stream::Null();
        // No new session is asked for, so git alone keeps the child's terminal.
        auto alone = platform::process::Run(Context::Background(), c);
        note(i, "git", take(r.home, alone && alone->Success()));
        fs::remove_all(r.dest, ec);
      }
      // With ErrOut and In left empty, git runs silently and without input. A fresh cache means no
      // answer carries over between runs.
      System s;
      s.Env = r.env;
      s.Reads = std::make_shared<ReadCache>();
      // Output is evaluated as part of take's argument, so git has ended before the log is read.
      note(i, "vn", take(r.home, s.Output(Context::Background(), r.dir, r.interactive, r.args).has_value()));
    }
    ::_exit(0);
  }
  ::close(slave);
  int status = 0;
  // The master stays open until the child has ended; closing it earlier would hang up the child's
  // terminal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto read = [&](size_t i, const char* side) {
    Started s;
    std::ifstream in(results + "/" + std::to_string(i) + side);
    std::string line;
    std::getline(in, line);
    s.ok = line == "ok";
    while (std::getline(in, line)) s.lines.push_back(line);
    return s;
  };
  size_t ran = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const auto alone = read(i, "git"), vn = read(i, "vn");
    std::vector<std::string> want, got;
    for (const auto& l : alone.lines) want.push_back(program(l));
    for (const auto& l : vn.lines) got.push_back(program(l));
    EXPECT_EQ(got, want) << runs[i].label;
    EXPECT_EQ(vn.ok, alone.ok) << runs[i].label;
    // The terminal was there for git alone; none was for the runner's.
    for (const auto& l : alone.lines) EXPECT_EQ(asks(l).substr(0, 4), "tty ") << runs[i].label;
    // An empty list passes this check, so the lines are also counted for the expectation after the
    // loop.
    EXPECT_THAT(vn.lines, Each(EndsWith("|notty never"))) << runs[i].label;
    ran += alone.lines.size();
  }
  // 18 settings with four commands each and the interactive run make 73 runs, so more than 36
  // lines are needed.
  EXPECT_GT(ran, runs.size() / 2);  // most settings reach ssh at all
  const auto loud = read(runs.size() - 1, "vn");
  ASSERT_EQ(loud.lines.size(), 1u);
  // An interactive call keeps its session and its environment as given, so the "never" that
  // quietEnv sets does not appear.
  EXPECT_EQ(asks(loud.lines[0]), "tty unset");

  // Spot checks that the table tells settings apart as git does.
  auto first = [&](const std::string& label) {
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].label == label) {
        auto s = read(i, "vn");
        // No lines give an empty string and an unknown label gives "?", so a misspelt spot fails
        // even where "" is wanted.
        return s.lines.empty() ? std::string() : program(s.lines[0]).substr(0, program(s.lines[0]).find(' '));
      }
    }
    return std::string("?");
  };
  // Clone does not use the configuration of the repository it is started in, while fetch does and
  // lets it override the home's: hence "good" and "evil" for one setting. GIT_CONFIG affects only
  // "git config", so that clone falls back to plain ssh. A key with no value makes git stop before
  // it starts ssh.
  const std::pair<const char*, const char*> spots[] = {
      {"include beside a repository's own, clone", "good"},
      {"include beside a repository's own, fetch", "evil"},
      {"includeIf for the clone's directory, clone", "workkey"},
      {"includeIf for the current directory, clone", "ssh"},
      {"includeIf for the current directory, ls-remote", "workkey"},
      {"GIT_CONFIG, clone", "ssh"},
      {"-c after the clone, clone", "after"},
      {"-c before the subcommand, push", "cmdline"},
      {"key with no value, clone", ""},
  };
  for (const auto& [label, want] : spots) EXPECT_EQ(first(label), want) << label;
}

}  // namespace
}  // namespace vn::git
