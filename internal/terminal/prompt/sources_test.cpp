/*
 * Tests the text sources with real files and pipes in place of flags' targets, and with small
 * fakes for the prompter and the browser. The fakes record what they were asked, so the tests can
 * check both the result and the call. Temporary directories are made per test and removed at its
 * end.
 */
#include "internal/terminal/prompt/sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "internal/clierr/clierr.h"
#include "internal/terminal/prompt/drafts.h"

namespace vn::terminal {
namespace {

// Runs the flag combinations through validateTextSources and expects the exact message, or an
// empty one where the combination is allowed.
TEST(TextSources, Validation) {
  // The "body" flag names and the presence of --editor are fixed; only what was given varies.
  auto src = [](bool inl, bool file, std::string fileValue, bool editor) {
    TextSource s;
    s.InlineFlag = "body";
    s.FileFlag = "body-file";
    s.InlineGiven = inl;
    s.FileGiven = file;
    s.File = std::move(fileValue);
    s.HasEditorFlag = true;
    s.Editor = editor;
    return s;
  };
  struct Case {
    TextSource s;
    std::string want;
  } cases[] = {
      {src(true, false, "", true), "--editor cannot be combined with --body"},
      {src(false, true, "f", true), "--editor cannot be combined with --body-file"},
      {src(true, true, "f", false), "--body cannot be combined with --body-file"},
      {src(false, true, "", false), "--body-file must name a file or -"},
      {src(true, false, "", false), ""},
      {src(false, false, "", true), ""},
  };
  for (const auto& c : cases) {
    vn::Error e = validateTextSources(c.s);
    EXPECT_EQ(e.Message(), c.want);
    // Usage errors must exit with 2; the two allowed cases carry no error to check.
    if (e) {
      EXPECT_EQ(clierr::ExitCode(e), 2);
    }
  }
  EXPECT_EQ(missingBody("issue comment").Message(), "issue comment requires --body, --body-file or --editor");
  EXPECT_EQ(clierr::ExitCode(missingBody("x")), 2);
}

// Walks one TextSource through inline, file, standard input and absent file by changing its
// fields, so each step relies on what the previous one left set.
TEST(TextSources, Reading) {
  char dir[] = "/tmp/vn-sources-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/pw";
  std::ofstream(file) << "s3cret\r\n";
  TextSource s;
  s.InlineFlag = "password";
  s.FileFlag = "password-file";

  // An empty standard input: a read from it by mistake would yield an empty text and fail the
  // comparisons below.
  StringReader none("");
  s.InlineGiven = true;
  s.Inline = "typed\n";
  EXPECT_EQ(*readSecret(s, none), "typed\n");  // inline values are never changed

  // Both flags given at once would be a usage error, so the inline one is cleared first.
  s.InlineGiven = false;
  s.FileGiven = true;
  s.File = file;
  EXPECT_EQ(*readSecret(s, none), "s3cret");
  // The same file read as plain text keeps its line ending, which shows that only readSecret
  // trims.
  EXPECT_EQ(*readTextSource(s, none), "s3cret\r\n");

  StringReader in("from stdin\n");
  s.File = "-";
  EXPECT_EQ(*readTextSource(s, in), "from stdin\n");

  s.File = std::string(dir) + "/absent";
  auto r = readTextSource(s, none);
  ASSERT_FALSE(r);
  // The prefix names the inline flag, "password", although the path came from the file flag. A
  // read failure exits with 1, unlike the usage errors.
  EXPECT_EQ(r.error().Message(), "read password: open " + s.File + ": no such file or directory");
  EXPECT_EQ(clierr::ExitCode(r.error()), 1);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// Answers AskText with a fixed text and remembers the label; the other questions get empty or
// negative answers.
class FakePrompter : public Prompter {
 public:
  explicit FakePrompter(std::string answer) : answer_(std::move(answer)) {}
  vn::Result<std::string> Ask(const Context&, const std::string&, const Validator&) override { return ""; }
  vn::Result<std::string> AskText(const Context&, const std::string& label, const std::string&) override {
    asked = label;
    return answer_;
  }
  vn::Result<bool> ConfirmDefault(const Context&, const std::string&, bool) override { return false; }
  vn::Result<std::string> SecretInput(const Context&, const std::string&) override { return ""; }
  std::string asked;

 private:
  std::string answer_;
};

// A pipe whose writer never finishes, read as a file and as standard input:
// the end of the context ends the wait.
TEST(TextSources, ReadingEndsWithTheContext) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // On Linux this path opens the pipe by name, which sends it through the file branch of
  // readFileOrStdin instead of the "-" branch.
  const std::string fifo = "/proc/self/fd/" + std::to_string(fds[0]);
  for (const std::string& name : {fifo, std::string("-")}) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    // Cancels from a second thread after 100 ms, since the read below blocks until then.
    std::thread stopper([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel();
    });
    FdReader in(fds[0]);
    auto got = readFileOrStdin(in, name, bounded::Text, ctx);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the process.
    stopper.join();
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(errors::Is(got.error(), context::Canceled)) << name << ": " << got.error().Message();
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TextSources, PromptBodyEditor) {
  char dir[] = "/tmp/vn-body-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Points temporary files at this test's directory, where the path check below expects the
  // adopted draft.
  setenv("TMPDIR", dir, 1);
  // A blank answer comes back untouched; the editor function neither trims nor rejects it.
  FakePrompter blank("  \n");
  auto [d, e] = promptBodyEditor(blank, "Body (markdown):")(Context::Background(), "");
  EXPECT_FALSE(e);
  EXPECT_EQ(d.Path, "");
  EXPECT_EQ(d.Body, "  \n");
  EXPECT_EQ(blank.asked, "Body (markdown):");
  // The answer comes back as a draft without a file: the run's record,
  // which its caller holds, keeps it.
  FakePrompter typed("text");
  auto [d2, e2] = promptBodyEditor(typed, "Comment:")(Context::Background(), "");
  EXPECT_FALSE(e2);
  EXPECT_EQ(d2.Body, "text");
  EXPECT_EQ(d2.Path, "");
  DraftRecord drafts;
  // Adopting the draft is what gives it a file: d2 has no path, the kept one starts with
  // "vn-draft-" in the test's directory.
  Draft kept = drafts.adopt(d2);
  EXPECT_EQ(kept.Path.rfind(std::string(dir) + "/vn-draft-", 0), 0u);
  EXPECT_FALSE(drafts.settle(Error()));
  unsetenv("TMPDIR");
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// Joins the address and preference into one string, so a single comparison covers both arguments.
class RecordingBrowser : public Browser {
 public:
  vn::Error Open(const Context&, const std::string& url, const std::string& pref) override {
    opened = url + " " + pref;
    return vn::Error();
  }
  std::string opened;
};

// The browser opens in both rounds; only the printed line depends on OutTTY. That line carries the
// shortened address, while the browser gets the full one.
TEST(Browser, OpeningLineOnlyOnATerminal) {
  for (bool tty : {true, false}) {
    Streams s;
    auto err = std::make_shared<Buffer>();
    s.ErrOut = err;
    s.OutTTY = tty;
    RecordingBrowser b;
    ASSERT_FALSE(openBrowserShowing(Context::Background(), b, s, "https://h/x", displayURL("https://h/x"), "auto"));
    EXPECT_EQ(b.opened, "https://h/x auto");
    EXPECT_EQ(err->String(), tty ? "Opening h/x in your browser.\n" : "");
  }
}

}  // namespace
}  // namespace vn::terminal
