/*
 * Exercises the colour decision, the layout width rule and the Streams record, then the sentinel
 * errors, colour names, escape patterns, descriptor readers and writers, and the in-memory buffer.
 * Decisions are checked from tables of cases with an injected environment, so the variables of the
 * test process play no part in them. Whatever depends on real descriptors gets its own pipe or
 * pseudo-terminal, and the terminal case runs in a forked child that reports back through a pipe.
 */
#include "internal/terminal/streams.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>
#include <thread>

#include "internal/clierr/clierr.h"
#include "internal/terminal/color.h"

namespace vn::terminal {
namespace {

// The returned lookup owns its map, so it stays valid after the temporary passed in is gone. An
// absent name gives an empty string, the same answer as a variable set to nothing.
Getenv envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(ColorEnabled, Decision) {
  struct Case {
    const char* name;
    std::string preference;
    bool terminal;
    std::map<std::string, std::string> env;
    bool noLookup;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"always beats NO_COLOR", "always", true, {{"NO_COLOR", "1"}}, false, true},
      {"always on a pipe", "always", false, {}, false, true},
      {"never beats CLICOLOR_FORCE", "never", true, {{"CLICOLOR_FORCE", "1"}}, false, false},
      {"no lookup, terminal", "auto", true, {}, true, true},
      {"no lookup, pipe", "auto", false, {}, true, false},
      {"auto terminal", "auto", true, {}, false, true},
      {"empty preference terminal", "", true, {}, false, true},
      {"NO_COLOR set", "auto", true, {{"NO_COLOR", "1"}}, false, false},
      {"NO_COLOR empty counts as unset", "auto", true, {{"NO_COLOR", ""}}, false, true},
      {"pipe under auto", "auto", false, {}, false, false},
      {"CLICOLOR_FORCE 1 on a pipe", "auto", false, {{"CLICOLOR_FORCE", "1"}}, false, true},
      {"CLICOLOR_FORCE false forces", "auto", false, {{"CLICOLOR_FORCE", "false"}}, false, true},
      {"CLICOLOR_FORCE 0 forces nothing", "auto", false, {{"CLICOLOR_FORCE", "0"}}, false, false},
      {"NO_COLOR beats CLICOLOR_FORCE", "auto", true,
       {{"NO_COLOR", "x"}, {"CLICOLOR_FORCE", "1"}}, false, false},
      {"TERM dumb", "auto", true, {{"TERM", "dumb"}}, false, false},
      {"TERM other", "auto", true, {{"TERM", "xterm"}}, false, true},
      {"CLICOLOR 0", "auto", true, {{"CLICOLOR", "0"}}, false, false},
      {"CLICOLOR 1", "auto", true, {{"CLICOLOR", "1"}}, false, true},
      {"CLICOLOR false", "auto", true, {{"CLICOLOR", "false"}}, false, true},
      {"Always in other case is auto", "Always", false, {}, false, false},
      {"NEVER in other case is auto", "NEVER", true, {}, false, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    // An empty std::function throws when called, so the noLookup cases also prove that
    // ColorEnabled tests the lookup before using it.
    Getenv getenv = c.noLookup ? Getenv() : envOf(c.env);
    EXPECT_EQ(ColorEnabled(c.preference, c.terminal, getenv), c.want) << c.name;
  }
}

TEST(Streams, EscapesAndColourPerStream) {
  Streams s;
  s.OutTTY = false;
  s.ErrTTY = false;
  EXPECT_FALSE(s.OutEscapes());
  EXPECT_FALSE(s.OutColor("auto", envOf({})));
  EXPECT_TRUE(s.OutColor("auto", envOf({{"CLICOLOR_FORCE", "1"}})));
  EXPECT_TRUE(s.ErrColor("auto", envOf({{"CLICOLOR_FORCE", "1"}})));

  s.OutTTY = true;
  EXPECT_TRUE(s.OutEscapes());
  EXPECT_TRUE(s.OutColor("auto", envOf({})));
  s.OutPlain = true;
  EXPECT_FALSE(s.OutEscapes());
  EXPECT_FALSE(s.OutColor("always", envOf({})));
}

TEST(Streams, RestoreRunsActionsInOrder) {
  Streams s;
  std::string order;
  s.restore.push_back([&] { order += "a"; });
  s.restore.push_back([&] { order += "b"; });
  // The lambdas hold `order` by reference, so running them from the copy still writes to the one
  // string.
  Streams copy = s;
  copy.Restore();
  EXPECT_EQ(order, "ab");
}

TEST(Streams, LayoutWidth) {
  struct Case {
    int terminal;
    const char* columns;
    int want;
  };
  // The accepted "+120" and the refused " 90" pin down the number syntax: a sign may lead, a blank
  // may not. The last case shows that a negative terminal width is treated like 0.
  const Case cases[] = {
      {100, "120", 100}, {0, "120", 120}, {0, "+120", 120}, {0, "0", 80},   {0, "-5", 80},
      {0, "abc", 80},    {0, "", 80},     {0, nullptr, 80}, {0, " 90", 80}, {-1, "70", 70},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::layoutWidth(c.terminal, c.columns), c.want)
        << c.terminal << " " << (c.columns ? c.columns : "(unset)");
  }
}

TEST(Streams, SystemSharesHandlesAcrossCopies) {
  Streams s = System();
  ASSERT_TRUE(s.In && s.Out && s.ErrOut);
  EXPECT_EQ(s.Out->Fd(), 1);
  EXPECT_EQ(s.ErrOut->Fd(), 2);
  EXPECT_GT(s.Width, 0);
  Streams copy = s;
  EXPECT_EQ(copy.Out.get(), s.Out.get());
  EXPECT_FALSE(s.OutPlain);
  EXPECT_FALSE(s.ErrPlain);
}

// System on a real terminal: standard output on a pseudo-terminal of 123
// columns, standard input and error on pipes.
TEST(Streams, SystemOnATerminal) {
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_col = 123;
  ws.ws_row = 40;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  int report[2], input[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(input), 0);
  // The descriptor and environment changes happen in a child, so the test process keeps its own
  // standard streams.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(slave, 1);
    dup2(report[1], 2);
    // Differs from the 123 columns of the pseudo-terminal, so the reported width tells which
    // source won.
    setenv("COLUMNS", "77", 1);
    Streams s = System();
    std::string line = std::to_string(s.InTTY) + std::to_string(s.OutTTY) + std::to_string(s.ErrTTY) + " " +
                       std::to_string(s.Width);
    (void)!write(report[1], line.data(), line.size());
    // Leaves without running exit handlers or flushing stdio buffers inherited from the parent,
    // and without going on into the remaining tests.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies without reporting makes the read below
  // return 0 instead of blocking for ever.
  close(report[1]);
  close(slave);
  int status = 0;
  // Waiting before reading cannot deadlock, as the short report fits in the pipe's buffer and the
  // child can finish without a reader.
  waitpid(pid, &status, 0);
  char buf[64] = {};
  ssize_t n = read(report[0], buf, sizeof buf - 1);
  close(report[0]);
  close(input[0]);
  close(input[1]);
  close(master);
  ASSERT_GT(n, 0);
  // The digits are InTTY, OutTTY and ErrTTY in that order: just standard output is on the
  // terminal.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "010 123");
}

TEST(Sentinels, CodesAndIdentity) {
  EXPECT_EQ(ErrCanceled.Message(), "canceled");
  EXPECT_EQ(ErrInterrupted.Message(), "canceled");
  EXPECT_EQ(clierr::ExitCode(ErrCanceled), 3);
  EXPECT_EQ(clierr::ExitCode(ErrInterrupted), 130);
  EXPECT_EQ(clierr::ExitCode(ErrTerminalSize), 2);
  // The relation runs one way: an interruption counts as a cancellation, a cancellation is no
  // interruption. Wrapping keeps both the identity and the more specific exit code.
  EXPECT_TRUE(errors::Is(ErrInterrupted, ErrCanceled));
  EXPECT_FALSE(errors::Is(ErrCanceled, ErrInterrupted));
  EXPECT_TRUE(errors::Is(errors::Wrap(ErrInterrupted, "form"), ErrCanceled));
  EXPECT_EQ(clierr::ExitCode(errors::Wrap(ErrInterrupted, "form")), 130);
}

TEST(Colors, CodesAndColorize) {
  EXPECT_EQ(ColorCode("green"), "32");
  EXPECT_EQ(ColorCode("muted"), "90");
  EXPECT_EQ(ColorCode("Green"), "");
  EXPECT_EQ(Colorize("red", "x"), "\x1b[31mx\x1b[0m");
  // An unknown name and an empty text both come back without sequences, so no stray reset is
  // written.
  EXPECT_EQ(Colorize("pink", "x"), "x");
  EXPECT_EQ(Colorize("red", ""), "");
  EXPECT_EQ(MergeMethodLabelOf("squash"), "Squash and merge");
  EXPECT_EQ(MergeMethodLabelOf("octopus"), "");
}

TEST(Patterns, MatchTheirSequences) {
  // The opening sequence ends with ESC "\" and the closing one with BEL, so the count of 2 covers
  // both terminators.
  const std::string link = "\x1b]8;;https://x.test/a\x1b\\text\x1b]8;;\x07";
  std::string s = link;
  EXPECT_EQ(re2::RE2::GlobalReplace(&s, HyperlinkPattern(), ""), 2);
  EXPECT_EQ(s, "text");

  std::string m;
  EXPECT_TRUE(re2::RE2::PartialMatch("a&#x1B;b", CharacterReferencePattern(), &m));
  EXPECT_EQ(m, "x1B");
  EXPECT_FALSE(re2::RE2::PartialMatch("&#;", CharacterReferencePattern()));

  EXPECT_TRUE(re2::RE2::PartialMatch("\x1b[1;31mred", LeadingSequencePattern()));
  EXPECT_TRUE(re2::RE2::PartialMatch("\x1b]8;;u\x07x", LeadingSequencePattern()));
  // The pattern holds at the very start of the text, and a sequence that clears the screen is not
  // one it takes.
  EXPECT_FALSE(re2::RE2::PartialMatch("x\x1b[1m", LeadingSequencePattern()));
  EXPECT_FALSE(re2::RE2::PartialMatch("\x1b[2J", LeadingSequencePattern()));

  // The byte \xff is not valid UTF-8 and must not stop the link from matching. The final
  // clear-screen sequence has to survive the replacement.
  std::string t = "\x1b[32mok\x1b[0m \x1b]8;;http://h/\xff\x1b\\l\x1b]8;;\x1b\\ \x1b[2J";
  re2::RE2::GlobalReplace(&t, TableEscapePattern(), "");
  EXPECT_EQ(t, "ok l \x1b[2J");
}

TEST(FdWriter, ClosedPipeIsItsOwnError) {
  struct sigaction old {};
  struct sigaction ignore {};
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. Ignored, the
  // signal gives way to an EPIPE error that the writer can return. The old handler is put back
  // before the expectations.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FdWriter w(fds[1]);
  auto err = w.Write("hello");
  close(fds[1]);
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(errors::Is(err, ErrClosedPipe));
  EXPECT_EQ(err.Message(), "write: broken pipe");
}

TEST(FdWriter, WritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdWriter w(fds[1]);
  EXPECT_FALSE(w.Write("abc"));
  // ReadAll sees the end of the input only when no write end is open, so this close must come
  // before it.
  close(fds[1]);
  FdReader r(fds[0]);
  auto all = ReadAll(r);
  close(fds[0]);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "abc");
  EXPECT_TRUE(FdWriter(-1).Write("x"));
}

TEST(FdWriter, WaitsOnANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The flag is set on the write end alone, so the reader thread still blocks normally.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // At 1 MiB this is far more than a Linux pipe holds by default, so the writer can find the pipe
  // full and has to wait for the reader.
  const std::string big(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    FdReader r(fds[0]);
    got = *ReadAll(r);
  });
  FdWriter w(fds[1]);
  EXPECT_FALSE(w.Write(big));
  // Must come before the join: the thread returns from ReadAll at the end of the input, which this
  // close produces.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got.size(), big.size());
}

TEST(Buffer, SharedWritesAndReads) {
  auto buf = std::make_shared<Buffer>();
  WriterPtr w = buf;
  EXPECT_FALSE(w->Write("one "));
  EXPECT_FALSE(w->Write("two"));
  EXPECT_EQ(buf->String(), "one two");
  char small[4];
  // Reading consumes: 4 of the 7 bytes leave, and the remaining 3 are what Copy moves next.
  auto n = buf->Read(small);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(small, *n), "one ");
  EXPECT_EQ(buf->Len(), 3u);
  Buffer dst;
  auto copied = Copy(dst, *buf);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, 3);
  EXPECT_EQ(dst.Take(), "two");
  EXPECT_EQ(dst.Len(), 0u);
}

}  // namespace
}  // namespace vn::terminal
