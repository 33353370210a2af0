/*
 * Tests the System runner, which starts git as a child process, and the ReadCache that can answer
 * some of its reads without one. Fixture tests build real repositories, run commands through
 * Output, Input or Warm, and then compare the fixture's log of git commands with what was
 * expected, so a cache hit shows as a missing entry. Setup goes through sh, behind the runner's
 * back, and takeLog is called just before the part that counts so that setup commands are dropped.
 * The tests without the fixture call the parsing and cache functions directly, with lambdas in
 * place of git.
 */
#include "internal/git/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class RunnerTest : public testing::GitFixture {
 protected:
  // The real runner with a cache, git's complaints discarded.
  std::shared_ptr<System> quiet() {
    // ErrOut stays unset, which is what makes the runner quiet and lets it use the cache.
    auto s = std::make_shared<System>();
    // The cache belongs to the fixture, so all runners made by quiet() in one test share their
    // answers.
    s->Reads = cache;
    return s;
  }
  std::shared_ptr<ReadCache> cache = std::make_shared<ReadCache>();
  Context bg = Context::Background();
};

// The environment git's children see, one entry a line.
std::vector<std::string> childEnv(const System& s, const std::string& dir, bool interactive, Args extra = {}) {
  // An alias starting with "!" is run by a shell below git, so env prints what git was given plus
  // whatever git and the shell add. Callers therefore look for single entries and do not compare
  // the whole list.
  Args args{"-c", "alias.showenv=!env"};
  // Git takes -c options only before the command name, so the extras go in ahead of the alias.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("showenv");
  auto r = s.Output(Context::Background(), dir, interactive, args);
  EXPECT_TRUE(r) << r.error().Message();
  // A failed run gives an empty list, on which the callers' Not(Contains) checks would pass; the
  // expectation above is what reports the failure.
  return r ? text::Split(*r, "\n") : std::vector<std::string>{};
}

TEST_F(RunnerTest, OutputIsTrimmedAndFailuresKeepOnlyTheExitStatus) {
  auto dir = repo("r");
  // The padding is stored with the value and printed back by git, so the trimming seen below is
  // done by Output.
  sh(dir, {"config", "vn.repository", "  owner/name  "});
  System s;
  auto out = s.Output(bg, dir, false, {"config", "--get", "vn.repository"});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "owner/name");

  // Git exits with 1 for a key that is not set. The message is the general one, and the status is
  // all that tells this case from other failures.
  auto missing = s.Output(bg, dir, false, {"config", "--get", "vn.nothing"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Git operation failed; check repository, remote, and credentials");
  EXPECT_EQ(ExitCodeOf(missing.error()), 1);

  auto bad = s.Output(bg, path("r"), false, {"no-such-command"});
  ASSERT_FALSE(bad);
  EXPECT_NE(ExitCodeOf(bad.error()), 0);

  // No git on the search path: a plain error with the same text, no status.
  ::setenv("PATH", path("home").c_str(), 1);
  // This step comes last in the test because the changed PATH hides git from whatever would run
  // after it.
  auto none = s.Output(bg, dir, false, {"--version"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), std::string(kFailedText));
  // A missing status tells "git never ran" apart from "git ran and refused", which gave 1 above.
  EXPECT_EQ(ExitCodeOf(none.error()), std::nullopt);
}

TEST_F(RunnerTest, TheEndOfTheContextBeatsWhatGitDid) {
  auto dir = repo("r");
  System s;
  // The limit of 150 ms is far below the 20 s sleep, and the 10 s bound below leaves room for a
  // slow machine while still proving that the sleep was not waited out.
  auto [ctx, cancel] = WithTimeout(bg, 150ms);
  auto start = Clock::now();
  auto r = s.Output(ctx, dir, false, {"-c", "alias.hang=!sleep 20", "hang"});
  ASSERT_FALSE(r);
  // The stopped git is a failure as well, but callers must see the deadline and not the general
  // git message.
  EXPECT_TRUE(errors::Is(r.error(), context::DeadlineExceeded));
  EXPECT_LT(Clock::now() - start, 10s);
  cancel();
}

TEST_F(RunnerTest, NonInteractiveCallsCannotAskInteractiveOnesAreLeftAlone) {
  auto dir = repo("r");
  System s;
  // A fixed environment keeps the variables of whoever runs the tests out of the result. PATH and
  // HOME are still needed for git to start and find its configuration, and GIT_ASKPASS is there to
  // be either overridden or passed on.
  s.Env = std::vector<std::string>{"PATH=" + std::string(std::getenv("PATH")), "HOME=" + path("home"),
                                   "GIT_ASKPASS=/bin/askpass", "GIT_CONFIG_NOSYSTEM=1"};
  auto quietEnv = childEnv(s, dir, false);
  EXPECT_THAT(quietEnv, ::testing::IsSupersetOf(
                            {"GIT_TERMINAL_PROMPT=0", "GIT_ASKPASS=", "SSH_ASKPASS=", "SSH_ASKPASS_REQUIRE=never"}));
  // The given askpass entry has to be replaced, not merely followed by an empty one.
  EXPECT_THAT(quietEnv, Not(::testing::Contains("GIT_ASKPASS=/bin/askpass")));
  // Git's own choice of ssh program is left to git.
  EXPECT_THAT(quietEnv, Not(::testing::Contains(HasSubstr("GIT_SSH_COMMAND"))));
  // A configured ssh command must not make the runner set the variable either, since
  // GIT_SSH_COMMAND would override core.sshCommand.
  EXPECT_THAT(childEnv(s, dir, false, {"-c", "core.sshCommand=x"}),
              Not(::testing::Contains(HasSubstr("GIT_SSH_COMMAND"))));

  auto loudEnv = childEnv(s, dir, true);
  EXPECT_THAT(loudEnv, ::testing::Contains("GIT_ASKPASS=/bin/askpass"));
  // None of these names is in the Env given above, so finding one would mean that the runner had
  // added it.
  for (const char* v : {"GIT_TERMINAL_PROMPT=", "SSH_ASKPASS=", "SSH_ASKPASS_REQUIRE=", "GIT_SSH_COMMAND="}) {
    EXPECT_THAT(loudEnv, Not(::testing::Contains(HasSubstr(v)))) << v;
  }

  // Input: no prompt from git on the terminal, but askpass stays.
  auto in = s.Input(bg, dir, "", {"-c", "alias.showenv=!env", "showenv"});
  ASSERT_TRUE(in);
  auto inEnv = text::Split(*in, "\n");
  EXPECT_THAT(inEnv, ::testing::Contains("GIT_TERMINAL_PROMPT=0"));
  EXPECT_THAT(inEnv, ::testing::Contains("GIT_ASKPASS=/bin/askpass"));
}

// The shapes are matched exactly: "symbolic-ref --quiet HEAD" may be cached, but the same command
// without --quiet may not, nor may "remote -v" or an empty argument list.
TEST(RunnerRules, ArgumentShapes) {
  struct {
    Args args;
    bool cacheable;
  } cases[] = {
      {{"fetch"}, false},
      {{"config", "--get", "remote.origin.url"}, true},
      {{"remote"}, true},
      {{"remote", "get-url", "origin"}, true},
      {{"remote", "-v"}, false},
      {{"symbolic-ref", "--quiet", "HEAD"}, true},
      {{"symbolic-ref", "HEAD"}, false},
      {{"config", "--get-regexp", "x"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cacheableRead(c.args), c.cacheable) << text::Join(c.args, " ");

  // Git ignores case in the section and the variable name but not in the subsection between them,
  // so "Topic/X" keeps its capitals while "Branch" and "Remote" are lowered. A key without a dot
  // has no such parts and gives no result.
  EXPECT_EQ(configKey("Branch.Topic/X.Remote"), "branch.Topic/X.remote");
  EXPECT_EQ(configKey("Core.SSHCommand"), "core.sshcommand");
  EXPECT_EQ(configKey("core"), std::nullopt);

  // All entries named A go and one new entry is added at the end; AB stays because the whole name
  // is compared.
  EXPECT_EQ(setEnv({"A=1", "AB=2", "A=3"}, "A", "x"), (std::vector<std::string>{"AB=2", "A=x"}));

  // Records end in NUL and the first newline parts key from value. The later a.b wins and is
  // trimmed to "v2", "flag" without a newline gets an empty value, "multi\nline" keeps its inner
  // newline, and the empty record at the end is skipped. The s suffix is needed to keep the NULs
  // in the literal.
  auto cfg = parseConfigList("a.b\nv1\0a.b\n v2 \0flag\0x.y\nmulti\nline\0\0"s);
  EXPECT_EQ(cfg, (ReadCache::ConfigMap{{"a.b", "v2"}, {"flag", ""}, {"x.y", "multi\nline"}}));
}

TEST_F(RunnerTest, EachDistinctQuietReadStartsGitOnce) {
  auto dir = repo("r");
  sh(dir, {"remote", "add", "origin", "https://example.com/o/r.git"});
  sh(dir, {"config", "Branch.Topic/X.Remote", "origin"});
  takeLog();
  auto s = quiet();
  // Eighteen reads end in five git starts. Both dotted config keys are answered from one "config
  // --list -z", while "core" has no dot and goes to git as asked; its failure is cached too, so it
  // appears once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s->Output(bg, dir, false, {"remote"}).value_or("?"), "origin");
    EXPECT_EQ(s->Output(bg, dir, false, {"remote", "get-url", "origin"}).value_or("?"), "https://example.com/o/r.git");
    EXPECT_EQ(s->Output(bg, dir, false, {"symbolic-ref", "--quiet", "HEAD"}).value_or("?"), "refs/heads/main");
    // The key is spelled with another case than when it was set, and must still be found in the
    // listing.
    EXPECT_EQ(s->Output(bg, dir, false, {"config", "--get", "branch.Topic/X.REMOTE"}).value_or("?"), "origin");
    auto unset = s->Output(bg, dir, false, {"config", "--get", "vn.repository"});
    ASSERT_FALSE(unset);
    EXPECT_EQ(ExitCodeOf(unset.error()), 1);  // as git itself answers
    EXPECT_FALSE(s->Output(bg, dir, false, {"config", "--get", "core"}));
  }
  EXPECT_THAT(takeLog(), UnorderedElementsAre("remote", "remote get-url origin", "symbolic-ref --quiet HEAD",
                                              "config --list -z", "config --get core"));
}

TEST_F(RunnerTest, AnyOtherCommandEmptiesTheCacheEverywhere) {
  auto a = repo("a");
  auto b = repo("b");
  auto s = quiet();
  (void)s->Output(bg, a, false, {"remote"});
  (void)s->Output(bg, b, false, {"remote"});
  takeLog();
  (void)s->Output(bg, a, false, {"rev-parse", "HEAD"});
  (void)s->Output(bg, b, false, {"remote"});
  // The rev-parse ran in a, yet the remote read of b starts git again: clearing is not limited to
  // the directory of the command.
  EXPECT_THAT(takeLog(), ElementsAre("rev-parse HEAD", "remote"));

  // A config write through Input clears it as well.
  ASSERT_TRUE(s->Input(bg, a, "", {"config", "vn.repository", "o/r"}));
  EXPECT_EQ(s->Output(bg, a, false, {"config", "--get", "vn.repository"}).value_or("?"), "o/r");
}

TEST_F(RunnerTest, ShownOrInteractiveReadsNeitherUseNorClearTheCache) {
  auto dir = repo("r");
  // With a detached HEAD symbolic-ref fails, which puts a failure in the cache. The later checkout
  // of main goes through sh, so the runner does not notice it and cached and real answers differ
  // from then on.
  sh(dir, {"checkout", "-q", "--detach"});
  auto s = quiet();
  auto detached = s->Output(bg, dir, false, {"symbolic-ref", "--quiet", "HEAD"});
  EXPECT_FALSE(detached);
  sh(dir, {"checkout", "-q", "main"});
  takeLog();
  // The failure is answered from the cache until a command that is no read.
  EXPECT_FALSE(s->Output(bg, dir, false, {"symbolic-ref", "--quiet", "HEAD"}));

  // The copy shares the same cache pointer, so what it skips is decided by its error stream and
  // not by having no cache.
  System shown = *s;
  auto buf = std::make_shared<terminal::Buffer>();
  shown.ErrOut = buf;
  EXPECT_EQ(shown.Output(bg, dir, false, {"symbolic-ref", "--quiet", "HEAD"}).value_or("?"), "refs/heads/main");
  EXPECT_EQ(s->Output(bg, dir, true, {"symbolic-ref", "--quiet", "HEAD"}).value_or("?"), "refs/heads/main");
  // Had either read above stored its answer, this would now succeed; had either cleared the cache,
  // git would be asked again and succeed too.
  EXPECT_FALSE(s->Output(bg, dir, false, {"symbolic-ref", "--quiet", "HEAD"}));  // still cached
  // Two starts, one for the shown read and one for the interactive read.
  EXPECT_THAT(takeLog(), ElementsAre("symbolic-ref --quiet HEAD", "symbolic-ref --quiet HEAD"));

  // Git's complaints reach a shown error stream.
  EXPECT_FALSE(shown.Output(bg, dir, false, {"no-such-command"}));
  EXPECT_THAT(buf->String(), HasSubstr("no-such-command"));
}

TEST_F(RunnerTest, WarmPreReadsOnlyForAQuietCachingRunner) {
  auto dir = repo("r");
  takeLog();
  System noCache;
  noCache.Warm(bg, dir);
  // This runner does have a cache, so its error stream alone must keep Warm from starting git.
  System shown = *quiet();
  shown.ErrOut = std::make_shared<terminal::Buffer>();
  shown.Warm(bg, dir);
  EXPECT_THAT(takeLog(), IsEmpty());

  auto s = quiet();
  s->Warm(bg, dir);
  EXPECT_THAT(takeLog(), UnorderedElementsAre("config --list -z", "remote", "symbolic-ref --quiet HEAD"));
  (void)s->Output(bg, dir, false, {"config", "--get", "vn.repository"});
  (void)s->Output(bg, dir, false, {"remote"});
  // Both reads are answered from what Warm fetched, including the unset vn.repository, whose
  // absence is known from the listing.
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST(ReadCache, AnswersReadAcrossAClearOrAfterCancellationAreNotKept) {
  ReadCache cache;
  int runs = 0;
  Context bg = Context::Background();
  // A write runs (and clears) while the read is in flight.
  auto racing = [&](const Args&) -> Result<std::string> {
    ++runs;
    // Clearing from inside the reader imitates a write that lands between the start of a read and
    // the storing of its answer.
    cache.clear();
    return std::string("stale");
  };
  // The caller still gets the answer it waited for; it is just not stored.
  EXPECT_EQ(cache.read(bg, "d", {"remote"}, racing).value_or("?"), "stale");
  auto fresh = [&](const Args&) -> Result<std::string> {
    ++runs;
    return std::string("fresh");
  };
  EXPECT_EQ(cache.read(bg, "d", {"remote"}, fresh).value_or("?"), "fresh");
  EXPECT_EQ(cache.read(bg, "d", {"remote"}, fresh).value_or("?"), "fresh");
  // One run for the racing reader and one for the first fresh read; the second fresh read came
  // from the cache.
  EXPECT_EQ(runs, 2);

  // The same for a configuration listing.
  auto racingList = [&](const Args&) -> Result<std::string> {
    cache.clear();
    return std::string("a.b\nold");
  };
  EXPECT_EQ(cache.read(bg, "d", {"config", "--get", "a.b"}, racingList).value_or("?"), "old");
  auto list = [&](const Args& a) -> Result<std::string> {
    ++runs;
    // For a config lookup the reader is handed the listing command, not the --get that was asked
    // for.
    EXPECT_EQ(a, (Args{"config", "--list", "-z"}));
    return std::string("a.b\nnew");
  };
  EXPECT_EQ(cache.read(bg, "d", {"config", "--get", "a.b"}, list).value_or("?"), "new");
  EXPECT_EQ(runs, 3);

  auto [ctx, cancel] = WithCancel(bg);
  auto cancelled = [&](const Args&) -> Result<std::string> {
    // The failure comes from the caller's context and says nothing about the repository. Unlike a
    // failure of git itself it must not be kept, or the next caller, whose context is still live,
    // would get it.
    cancel();
    return Fail(ctx.Err());
  };
  EXPECT_FALSE(cache.read(ctx, "d", {"remote", "get-url", "o"}, cancelled));
  EXPECT_EQ(cache.read(bg, "d", {"remote", "get-url", "o"}, fresh).value_or("?"), "fresh");
}

TEST_F(RunnerTest, ProbeHoldAndInsideClone) {
  auto dir = repo("r");
  auto shownBuf = std::make_shared<terminal::Buffer>();
  auto sys = std::make_shared<System>();
  sys->ErrOut = shownBuf;
  sys->Reads = cache;

  // The probe works on the same System but must not write to its error stream.
  auto probe = Probe(sys);
  EXPECT_FALSE(probe->Output(bg, dir, false, {"no-such-command"}));
  EXPECT_TRUE(shownBuf->String().empty());
  EXPECT_TRUE(InsideClone(bg, *probe, dir));
  // The .git directory belongs to the repository but is not its work tree, so it does not count as
  // inside.
  EXPECT_FALSE(InsideClone(bg, *probe, dir + "/.git"));
  EXPECT_FALSE(InsideClone(bg, *probe, path("home")));

  auto held = HoldErrors(sys, true);
  // The alias writes to the error stream and then fails, so there is text to hold back until
  // flush.
  EXPECT_FALSE(held.runner->Output(bg, dir, false, {"-c", "alias.bad=!printf 'bad\\033[31m\\n' >&2; exit 3", "bad"}));
  EXPECT_TRUE(shownBuf->String().empty());
  held.flush();
  // Take also empties the buffer, so the check after the second flush proves that held text is
  // written once.
  EXPECT_EQ(shownBuf->Take(), "bad[31m\n");  // the escape byte is filtered out
  held.flush();
  EXPECT_TRUE(shownBuf->String().empty());

  // Another runner is handed back unchanged.
  struct Fake : git::Runner {
    Result<std::string> Output(const Context&, const std::string&, bool, const Args&) const override {
      return std::string("fake");
    }
  };
  // Both helpers must return the very same pointer for a runner that is not a System.
  auto fake = std::make_shared<Fake>();
  EXPECT_EQ(Probe(fake), fake);
  EXPECT_EQ(HoldErrors(fake, true).runner, fake);
}

TEST(SSHArguments, OneKeyFileOnlyAndSafePaths) {
  // The space and the quote in the path are what the quoting has to survive.
  auto args = SSHArguments("/home/me/my key's/id", false);
  ASSERT_TRUE(args);
  ASSERT_EQ(args->size(), 2u);
  EXPECT_EQ((*args)[0], "-c");
  std::string value = (*args)[1];
  ASSERT_TRUE(value.starts_with("core.sshCommand="));
  // A POSIX shell reads back the same five words.
  platform::process::Command c;
  c.Path = "sh";
  // "core.sshCommand=" is 16 characters long, so substr(16) leaves the command. It arrives as $1,
  // eval splits it as a shell would, and printf ends each word with a bar so that the word borders
  // can be compared.
  c.Args = {"-c", "eval \"set -- $1\"; printf '%s|' \"$@\"", "sh", value.substr(16)};
  c.Stdout = platform::process::Stream::Capture();
  auto r = platform::process::Run(Context::Background(), c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Out, "ssh|-i|/home/me/my key's/id|-oIdentitiesOnly=yes|-oIdentityAgent=none|");

  // The fallback "x" keeps an error from looking like the empty list that is expected here.
  EXPECT_EQ(SSHArguments("/k", true).value_or(std::vector<std::string>{"x"}), std::vector<std::string>{});
  EXPECT_EQ(SSHArguments("", false).value_or(std::vector<std::string>{"x"}), std::vector<std::string>{});
  // The last string needs its length, as the literal would otherwise end at the NUL. The second
  // argument is true, which gave an empty list above, so the path is checked before that shortcut.
  for (std::string bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    auto e = SSHArguments(bad, true);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().Message(), "SSH key path cannot contain NUL or line breaks");
  }
}

}  // namespace
}  // namespace vn::git
