/*
 * Tests the paging decision, the routing of text to a pager or to the output, and the real child
 * process. An in-memory Buffer marked as a terminal stands in for standard output, so the tests
 * run without one. Routing is checked with recordingPager, which keeps what it was given, while
 * the SystemPager tests run small shell scripts written to a temporary directory for each test.
 */
#include "internal/terminal/pager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

namespace vn::terminal {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vn-pager-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement. That matters because the system
    // may refuse to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string dir_;
};

Streams terminalStreams(std::shared_ptr<Buffer> out) {
  Streams s;
  s.Out = out;
  s.ErrOut = std::make_shared<Buffer>();
  s.OutTTY = true;
  return s;
}

// One trailing newline does not count as a further line, so "one line\n" is not paged, but "\n\n"
// still holds a newline after it is dropped. Only the exact command "cat" turns paging off: "cat
// -v" and "/bin/cat" are paged.
TEST(ShouldPage, Rules) {
  Streams tty = terminalStreams(std::make_shared<Buffer>());
  Streams piped = tty;
  piped.OutTTY = false;
  struct Case {
    const Streams* s;
    std::string pager, text;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {&tty, "less", "one line", false},
      {&tty, "less", "one line\n", false},
      {&tty, "less", "two\nlines", true},
      {&tty, "less", "two\nlines\n", true},
      {&tty, "less", "\n\n", true},
      {&tty, "", "two\nlines", false},
      {&tty, "cat", "two\nlines", false},
      {&tty, "cat -v", "two\nlines", true},
      {&tty, "/bin/cat", "two\nlines", true},
      {&piped, "less", "two\nlines", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(shouldPage(c.pager, c.text, *c.s), c.want) << c.pager << " " << c.text;
  }
}

// Reads the whole text, as a real pager may, and returns `result`, which is success until a test
// sets it.
struct recordingPager : Pager {
  vn::Error Page(const Context&, std::string_view pager, Reader& text, const Streams&) override {
    command = std::string(pager);
    paged = *ReadAll(text);
    return result;
  }
  std::string command, paged;
  vn::Error result;
};

TEST(WriteHuman, PagesOrWritesOnce) {
  auto out = std::make_shared<Buffer>();
  Streams s = terminalStreams(out);
  recordingPager pager;
  EXPECT_FALSE(WriteHuman(Context::Background(), "less", &pager, "one\n", s));
  EXPECT_EQ(out->Take(), "one\n");
  EXPECT_EQ(pager.paged, "");
  EXPECT_FALSE(WriteHuman(Context::Background(), "less -R", &pager, "a\nb\n", s));
  EXPECT_EQ(out->Take(), "");
  EXPECT_EQ(pager.paged, "a\nb\n");
  EXPECT_EQ(pager.command, "less -R");
  pager.result = errors::New("boom");
  // The pager's own error comes back as it is, without a PagerError around it.
  EXPECT_EQ(WriteHuman(Context::Background(), "less", &pager, "a\nb\n", s), pager.result);
}

using SystemPagerTest = TempDir;

TEST_F(SystemPagerTest, RunsTheProgramWithLess) {
  auto out = std::make_shared<Buffer>();
  Streams s = terminalStreams(out);
  // The script repeats its input and then prints LESS in brackets, so one comparison covers both
  // the text and the environment.
  std::string pager = script("p", "cat; printf '[%s]' \"$LESS\"");
  const char* saved = std::getenv("LESS");
  // The value is copied because the pointer from getenv may no longer be valid after setenv or
  // unsetenv.
  std::string savedValue = saved ? saved : "";

  unsetenv("LESS");
  StringReader text("a\nb\n");
  EXPECT_FALSE(SystemPager().Page(Context::Background(), pager, text, s));
  EXPECT_EQ(out->Take(), "a\nb\n[FRX]");

  // An empty LESS counts as unset, so the default is still supplied. The null pager makes
  // WriteHuman use a SystemPager.
  setenv("LESS", "", 1);
  EXPECT_FALSE(WriteHuman(Context::Background(), pager, nullptr, "x\ny\n", s));
  EXPECT_EQ(out->Take(), "x\ny\n[FRX]");

  // A LESS that the user has set is passed on unchanged. The extra argument shows that the command
  // is split into program and arguments.
  setenv("LESS", "-i", 1);
  EXPECT_FALSE(WriteHuman(Context::Background(), pager + " arg", nullptr, "x\ny\n", s));
  EXPECT_EQ(out->Take(), "x\ny\n[-i]");

  // The environment belongs to the whole process, so it is put back for the tests that follow.
  if (saved) {
    setenv("LESS", savedValue.c_str(), 1);
  } else {
    unsetenv("LESS");
  }
}

TEST_F(SystemPagerTest, Failures) {
  auto out = std::make_shared<Buffer>();
  Streams s = terminalStreams(out);
  // The default text is enough for the failure cases. The quitting pager gets 4 MiB instead, 64 of
  // Page's 64 KiB reads, so that there is still text to send after it has gone.
  auto page = [&](const std::string& pager, std::string text = "a\nb\n") {
    StringReader r(std::move(text));
    return SystemPager().Page(Context::Background(), pager, r, s);
  };

  auto err = page("less 'x");
  ASSERT_TRUE(errors::As<PagerError>(err));
  EXPECT_EQ(err.Message(), "pager failed: command contains malformed quoted arguments");
  // The malformed command is rejected before a process starts, so nothing is written.
  EXPECT_EQ(out->Len(), 0u);

  // The script reads all its input first, so the failure comes from its exit status alone.
  err = page(script("fails", "cat >/dev/null; exit 3"));
  ASSERT_TRUE(errors::As<PagerError>(err));
  EXPECT_EQ(err.Message(), "pager failed: exit status 3");

  err = page("/nonexistent/pager");
  auto* pe = errors::As<PagerError>(err);
  ASSERT_TRUE(pe);
  // Just the presence of a cause is checked, not its wording.
  EXPECT_FALSE(pe->Err.empty());

  // Quitting before reading everything is no failure.
  EXPECT_FALSE(page(script("quits", "head -c 1 >/dev/null"), std::string(4 << 20, 'x')));
}

// Gives its first line, then the rest only once the pager has shown that
// line (or a generous wait has passed).
class heldReader : public Reader {
 public:
  explicit heldReader(std::shared_ptr<Buffer> shown) : shown_(std::move(shown)) {}
  vn::Result<std::size_t> Read(std::span<char> buf) override {
    std::string_view piece = "first\n";
    if (reads_++ > 0) {
      // Waits at most 3000 times 10 ms, about 30 seconds. A Page that read all the text before
      // passing any on would use up this wait and leave shownFirst false, so the test fails and
      // does not hang.
      for (int i = 0; i < 3000 && !shownFirst; ++i) {
        shownFirst = shown_->String() == "first\n";
        if (!shownFirst) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // reads_ was already raised above, so it is 2 on the second call; the third returns nothing,
      // which ends the text.
      piece = reads_ == 2 ? "rest\n" : "";
    }
    std::copy(piece.begin(), piece.end(), buf.begin());
    return piece.size();
  }
  bool shownFirst = false;

 private:
  std::shared_ptr<Buffer> shown_;
  int reads_ = 0;
};

TEST_F(SystemPagerTest, ShowsTheStartBeforeTheRestIsRead) {
  auto out = std::make_shared<Buffer>();
  Streams s = terminalStreams(out);
  heldReader text(out);
  EXPECT_FALSE(SystemPager().Page(Context::Background(), script("p", "cat"), text, s));
  EXPECT_TRUE(text.shownFirst);
  EXPECT_EQ(out->Take(), "first\nrest\n");

  // A text read as it comes is paged by the same rules as a whole one.
  recordingPager pager;
  for (auto [text, paged] : {std::pair{"a\nb", true}, {"one\n", false}, {"", false}}) {
    StringReader r(text);
    // The pager sets this only when it is called, so the text of an earlier case would otherwise
    // pass for this one's.
    pager.paged.clear();
    EXPECT_FALSE(WriteHumanStream(Context::Background(), "less", &pager, r, s));
    EXPECT_EQ(pager.paged, paged ? text : "") << text;
    EXPECT_EQ(out->Take(), paged ? "" : text) << text;
  }
}

TEST_F(SystemPagerTest, EndedContextWins) {
  Streams s = terminalStreams(std::make_shared<Buffer>());
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(100));
  StringReader r("a\nb\n");
  // exec replaces the shell with sleep, so the signal sent at the deadline reaches the sleeping
  // process itself and no child of the shell is left running.
  auto err = SystemPager().Page(ctx, script("slow", "exec sleep 5"), r, s);
  cancel();
  EXPECT_TRUE(errors::Is(err, context::DeadlineExceeded)) << err.Message();
  // The killed pager also reports a failure, but the ended context is the real reason and must be
  // what the caller sees.
  EXPECT_FALSE(errors::As<PagerError>(err));
}

}  // namespace
}  // namespace vn::terminal
