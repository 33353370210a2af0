/*
 * Checks the download path from flags to finished file against a real temporary directory. The
 * Harness supplies that directory, an application and a command whose output is captured, and
 * small fake streams fail, cancel or hand over pieces at chosen moments. Besides the returned
 * errors and exit codes, the tests look at what is left on disk: the old content, the mode, and
 * the absence of temporary files. Error converts to true when it holds a failure, so ASSERT_FALSE
 * around a call means that it succeeded.
 */
#include "internal/app/frame/download.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/context/context.h"

namespace vn::app {
namespace {

mode_t currentUmask() {
  // The umask can be read only by setting it, so it is zero for a moment and then put back. It
  // belongs to the whole process: a file made by another thread in between would get no mask.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type and the special bits, so the result compares directly with a value such as
  // 0600.
  return st.st_mode & 0777;
}

// Names in a directory that start with the temporary prefix.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  // A directory that cannot be opened gives an empty list, the same as a clean one, so callers
  // should pass a directory known to exist.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(".vn-download-")) out.emplace_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

// Runs the test body with the working directory inside the fixture's
// temporary directory, where relative download names land.
struct InDir {
  std::string old;
  // The working directory is shared by the whole process. Declare this after the Harness: locals
  // are destroyed in reverse order, so the old directory is restored while the harness still
  // exists.
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old = ::getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~InDir() { (void)::chdir(old.c_str()); }
};

// A case with a non-empty `error` expects a refusal, and its `path` and `skip` are not looked at.
TEST(DownloadFlags, Destination) {
  struct Case {
    std::string name;
    downloadFlags flags;
    std::string download;
    std::string path;
    bool skip;
    std::string error;
  } cases[] = {
      // clang-format off
      {"the download's name here", {}, "asset.tar.gz", "asset.tar.gz", false, ""},
      {"an existing file is refused", {}, "existing.txt", "", false,
       "existing.txt already exists; pass --clobber to replace it or --skip-existing to keep it"},
      {"--skip-existing keeps it", {.skipExisting = true}, "existing.txt", "existing.txt", true, ""},
      {"--clobber goes on", {.clobber = true}, "existing.txt", "existing.txt", false, ""},
      {"a dangling link counts as existing", {}, "dangling", "", false,
       "dangling already exists; pass --clobber to replace it or --skip-existing to keep it"},
      {"a directory named by -O with a slash", {.output = "new/dir/"}, "a.bin", "new/dir/a.bin", false, ""},
      {"an existing directory for -O", {.output = "sub"}, "a.bin", "sub/a.bin", false, ""},
      {"--dir", {.dir = "./sub//"}, "a.bin", "sub/a.bin", false, ""},
      {"-O file ignores the name", {.output = "out/file.bin"}, "../../x", "out/file.bin", false, ""},
      {"-O - is standard output", {.output = "-"}, "../x", "-", false, ""},
      {"a download named - is a file", {}, "-", "./-", false, ""},
      {"parent traversal refused", {}, "../x", "", false, "cannot use \"../x\" as a file name; pass --output"},
      {"dot-dot refused", {.dir = "sub"}, "..", "", false, "cannot use \"..\" as a file name; pass --output"},
      {"slash refused", {}, "a/b", "", false, "cannot use \"a/b\" as a file name; pass --output"},
      {"backslash refused", {}, "a\\b", "", false, "cannot use \"a\\\\b\" as a file name; pass --output"},
      {"empty refused", {}, "", "", false, "cannot use \"\" as a file name; pass --output"},
      {"format character refused", {}, "gpj.\u202Eexe", "", false,
       "cannot use \"gpj.\\u202eexe\" as a file name; pass --output"},
      {"control character refused", {}, "a\tb", "", false, "cannot use \"a\\tb\" as a file name; pass --output"},
      {"git's control directory refused", {}, ".git", "", false, "cannot use \".git\" as a file name; pass --output"},
      {"in any case, with trailing dots and spaces", {}, ".GiT. ", "", false,
       "cannot use \".GiT. \" as a file name; pass --output"},
      {"--output with --dir", {.output = "a", .dir = "b"}, "x", "", false, "--output cannot be combined with --dir"},
      {"--clobber with --skip-existing", {.clobber = true, .skipExisting = true}, "x", "", false,
       "--clobber cannot be combined with --skip-existing"},
      {"--clobber with -O -", {.output = "-", .clobber = true}, "x", "", false,
       "--clobber cannot be combined with --output -"},
      {"--skip-existing with -O -", {.output = "-", .skipExisting = true}, "x", "", false,
       "--skip-existing cannot be combined with --output -"},
      // clang-format on
  };
  Harness h;
  h.dir.Write("work/existing.txt", "old");
  h.dir.Write("work/sub/.keep", "");
  // The link's target does not exist, so stat would report nothing there while lstat finds the
  // link.
  ASSERT_EQ(::symlink("missing-target", h.dir.Join("work/dangling").c_str()), 0);
  // Entered after the files are made; the cases use relative paths, so "existing.txt" and "sub"
  // resolve inside work.
  InDir in(h.dir.Join("work"));
  for (const auto& c : cases) {
    auto got = c.flags.destination(c.download);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
      // Exit code 2 marks a usage error, which is what every refusal in the table must be.
      EXPECT_EQ(clierr::ExitCode(got.error()), 2) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->first, c.path) << c.name;
    EXPECT_EQ(got->second, c.skip) << c.name;
  }
}

TEST(DownloadFlags, Registered) {
  cli::Command cmd;
  downloadFlags flags;
  flags.registerFlags(cmd);
  // Parsing accepts pairs that validate() refuses, which lets one command line set all four flags
  // here.
  ASSERT_FALSE(cmd.ParseFlags({"-O", "x", "-D", "y", "--clobber", "--skip-existing"}));
  EXPECT_EQ(flags.output, "x");
  EXPECT_EQ(flags.dir, "y");
  EXPECT_TRUE(flags.clobber && flags.skipExisting);
}

TEST(Download, WritesPublishesAndRefuses) {
  Harness h;
  auto f = h.withCommand();
  InDir in(h.dir.path());
  downloadFlags flags;
  // Each call reads a fresh stream, but `flags` is captured by reference, so setting clobber
  // further down changes the later calls.
  auto get = [&](const std::string& path, const std::string& body) {
    terminal::StringReader r(body);
    return f.app->download(*f.cmd, flags, path, r);
  };

  // A new file: the whole stream, 0666 less the umask, parents made.
  ASSERT_FALSE(get("deep/er/a.bin", "payload"));
  EXPECT_EQ(h.dir.Read("deep/er/a.bin"), "payload");
  // With a umask of 022 this expects 0644.
  EXPECT_EQ(modeOf(h.dir.Join("deep/er/a.bin")), 0666 & ~currentUmask());

  // A file that appeared after the destination check is never replaced.
  auto err = get("deep/er/a.bin", "second");
  // download() is called without destination(), so this refusal comes from the commit and not from
  // an early check.
  EXPECT_EQ(err.Message(), "deep/er/a.bin already exists");
  EXPECT_EQ(clierr::ExitCode(err), 2);
  EXPECT_EQ(h.dir.Read("deep/er/a.bin"), "payload");

  // Nor is a dangling link followed to create its target.
  ASSERT_EQ(::symlink("elsewhere", h.dir.Join("link.bin").c_str()), 0);
  EXPECT_EQ(get("link.bin", "x").Message(), "link.bin already exists");
  // Reading a file that does not exist gives a false result: the write did not pass through the
  // link.
  EXPECT_FALSE(h.dir.Read("elsewhere"));

  // --clobber replaces in one step; a link is replaced, not written through.
  flags.clobber = true;
  ASSERT_FALSE(get("deep/er/a.bin", "second"));
  EXPECT_EQ(h.dir.Read("deep/er/a.bin"), "second");
  ASSERT_FALSE(get("link.bin", "mine"));
  EXPECT_FALSE(h.dir.Read("elsewhere"));
  struct stat st {};
  ASSERT_EQ(::lstat(h.dir.Join("link.bin").c_str(), &st), 0);
  // lstat examines the name itself, so a regular file here proves that the link is gone, and not
  // merely that it leads to a file.
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // Temporary files are made beside their target, so both directories that received one are
  // searched.
  EXPECT_TRUE(leftovers(h.dir.Join("deep/er")).empty());
  EXPECT_TRUE(leftovers(h.dir.path()).empty());

  // "-" goes to standard output unchanged when it is not a terminal.
  ASSERT_FALSE(get("-", std::string("bin\0ary", 7)));
  // The explicit length keeps the zero byte; built from the bare literal, the string would end
  // after "bin".
  EXPECT_EQ(f.out->String(), std::string("bin\0ary", 7));
}

// A stream that fails after some bytes; optionally it cancels the context
// first, as an interrupt would.
class failingReader : public terminal::Reader {
 public:
  // An empty function, as made from nullptr, means that the stream fails without cancelling
  // anything.
  explicit failingReader(CancelFunc cancel) : cancel_(std::move(cancel)) {}
  Result<std::size_t> Read(std::span<char> buf) override {
    // The first read delivers one byte, so the failure strikes when the temporary file already has
    // content. The buffer must have room for at least that byte.
    if (!sent_) {
      sent_ = true;
      buf[0] = 'x';
      return 1;
    }
    // Cancels before failing, so the context is already done when the caller sees "connection
    // reset".
    if (cancel_) cancel_();
    return Fail(errors::New("connection reset"));
  }

 private:
  CancelFunc cancel_;
  bool sent_ = false;
};

TEST(Download, FailedStreamLeavesTheTargetAlone) {
  Harness h;
  auto f = h.withCommand();
  h.dir.Write("keep.bin", "old");
  auto target = h.dir.Join("keep.bin");
  // With clobber set, a commit would succeed and replace "old", so the unchanged content shows
  // that none took place.
  downloadFlags flags{.clobber = true};

  failingReader broken(nullptr);
  EXPECT_EQ(f.app->download(*f.cmd, flags, target, broken).Message(), "connection reset");

  auto [ctx, cancel] = WithCancel(Context::Background());
  // The context must be set on the command, since download() and publish() both take it from
  // there.
  f.cmd->SetContext(ctx);
  failingReader interrupted(cancel);
  auto err = f.app->download(*f.cmd, flags, target, interrupted);
  // The stream itself reported "connection reset"; publish() must put the context's error in its
  // place.
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();

  EXPECT_EQ(h.dir.Read("keep.bin"), "old");
  EXPECT_TRUE(leftovers(h.dir.path()).empty());
}

// A body that hands its pieces over where they lie is written from there,
// piece by piece, and never read into a buffer first; an interrupt between
// two pieces ends the copy before the next one.
TEST(Download, PiecesHandedOverGoStraightToTheFile) {
  struct handedOver : services::Stream {
    std::vector<std::string> pieces;
    std::function<void()> between;
    // Fails on purpose: a copy that fell back to reading through a buffer would end in this error.
    Result<std::size_t> Read(char*, std::size_t) override { return Fail(errors::New("read into a buffer")); }
    Result<std::int64_t> WriteTo(const Sink& sink) override {
      std::int64_t n = 0;
      for (const auto& p : pieces) {
        // An error from the sink ends the transfer at once, which is how a cancelled context stops
        // the remaining pieces.
        if (Error err = sink(p)) return Fail(err);
        n += static_cast<std::int64_t>(p.size());
        // Runs after a piece has been accepted, so a cancel placed here takes effect at the next
        // one.
        if (between) between();
      }
      return n;
    }
  };
  Harness h;
  auto f = h.withCommand();
  downloadFlags flags{.clobber = true};
  handedOver body;
  body.pieces = {"first ", std::string("bin\0ary", 7), " last"};
  bodyReader whole(body);
  ASSERT_FALSE(f.app->download(*f.cmd, flags, h.dir.Join("a.bin"), whole));
  EXPECT_EQ(h.dir.Read("a.bin"), "first " + std::string("bin\0ary", 7) + " last");
  // The same body can be used again, because its WriteTo starts from the first piece on every
  // call.
  bodyReader piped(body);
  ASSERT_FALSE(f.app->download(*f.cmd, flags, "-", piped));
  EXPECT_EQ(f.out->String(), "first " + std::string("bin\0ary", 7) + " last");

  auto [ctx, cancel] = WithCancel(Context::Background());
  f.cmd->SetContext(ctx);
  // The first piece is written, then the context is cancelled, and the check before the second
  // piece ends the copy.
  body.between = cancel;
  bodyReader interrupted(body);
  auto err = f.app->download(*f.cmd, flags, h.dir.Join("a.bin"), interrupted);
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  // The pieces are the same as before, yet the comparison still tells: had the cut-off copy been
  // committed, the file would hold just "first ".
  EXPECT_EQ(h.dir.Read("a.bin"), "first " + std::string("bin\0ary", 7) + " last");
  EXPECT_TRUE(leftovers(h.dir.path()).empty());
}

TEST(Publish, PrivateOutputAndErrors) {
  Harness h;
  auto f = h.withCommand();
  // Builds a callback that writes a fixed text. The text is captured by value because the callback
  // outlives the parameter.
  auto write = [](std::string text) { return [text](terminal::Writer& w) { return w.Write(text); }; };
  auto path = h.dir.Join("labels.json");
  ASSERT_FALSE(writeOutput(*f.cmd, path, write("[]")));
  EXPECT_EQ(h.dir.Read("labels.json"), "[]");
  // Private output asks for 0600, so a umask of 022 takes nothing more away.
  EXPECT_EQ(modeOf(path), 0600 & ~currentUmask());
  // writeOutput() passes no clobber, so a second write to the same path is refused.
  EXPECT_EQ(writeOutput(*f.cmd, path, write("new")).Message(), path + " already exists");
  EXPECT_EQ(h.dir.Read("labels.json"), "[]");

  // Standard output gets the text unfiltered.
  ASSERT_FALSE(writeOutput(*f.cmd, "-", write("\x1b[1mraw\n")));
  ASSERT_FALSE(writeOutput(*f.cmd, "", write("more")));
  // Both spellings of standard output reach the same buffer, one after the other, with the escape
  // sequence intact.
  EXPECT_EQ(f.out->String(), "\x1b[1mraw\nmore");

  // A write failure is returned and nothing takes the name.
  auto err = publish(*f.cmd, h.dir.Join("half.bin"), false, false, [](terminal::Writer& w) -> Error {
    (void)w.Write("half");
    // Fails after "half" has been written, so there is partial content that must not appear under
    // the target's name.
    return errors::New("stream broke");
  });
  EXPECT_EQ(err.Message(), "stream broke");
  EXPECT_FALSE(h.dir.Read("half.bin"));
  EXPECT_TRUE(leftovers(h.dir.path()).empty());

  // A directory that cannot take files names the target and the reason only.
  if (::geteuid() != 0) {
    // Done for ordinary users only, as root is not held back by permission bits.
    h.dir.Write("locked/.keep", "");
    // Mode 0500 allows listing and entering the directory but not creating a file in it. The write
    // bit is given back at the end, as removing the entries needs it too.
    ASSERT_EQ(::chmod(h.dir.Join("locked").c_str(), 0500), 0);
    auto target = h.dir.Join("locked/x");
    auto denied = publish(*f.cmd, target, false, false, write("x"));
    EXPECT_EQ(denied.Message(), "cannot write " + target + ": permission denied");
    // The system refused, and the command line was not at fault, so the exit code is 1 and not 2.
    EXPECT_EQ(clierr::ExitCode(denied), 1);
    ::chmod(h.dir.Join("locked").c_str(), 0700);
  }
}

TEST(ValidateDownloadDestination, Rules) {
  Harness h;
  h.dir.Write("there.txt", "");
  h.dir.Write("d/.keep", "");
  struct Case {
    std::string path, error;
  } cases[] = {
      {"-", ""},
      {h.dir.Join("new.json"), ""},
      {h.dir.Join("d"), h.dir.Join("d") + " is a directory; pass a file path inside it"},
      {h.dir.Join("nowhere/"), h.dir.Join("nowhere/") + " is a directory; pass a file path inside it"},
      {h.dir.Join("nowhere/x.json"), h.dir.Join("nowhere") + " is not an existing directory"},
      {h.dir.Join("there.txt"), h.dir.Join("there.txt") + " already exists"},
  };
  for (const auto& c : cases) {
    auto err = validateDownloadDestination(c.path);
    // The message is empty when there is no error, so one comparison serves the accepted and the
    // refused cases.
    EXPECT_EQ(err.Message(), c.error) << c.path;
    if (err) {
      EXPECT_EQ(clierr::ExitCode(err), 2) << c.path;
    }
  }
}

TEST(Binary, Detection) {
  // One byte short of the 8192-byte sample, so adding one byte fills it exactly; the three-byte
  // case drops one letter and adds two bytes for the same total. A final 0xC3 can begin a two-byte
  // character and passes as cut-off text, while 0xC0 begins no valid character and is binary.
  std::string text(8191, 'a');
  struct Case {
    std::string name, bytes;
    bool want;
  } cases[] = {
      {"plain text", "hello\nworld\t\x1b[31m", false},
      {"zero byte", std::string("ab\0cd", 5), true},
      {"0xFF", "ab\xff", true},
      {"encoded U+FFFD is text", "a\xef\xbf\xbd", false},
      {"two-byte character cut by the limit", text + "\xc3", false},
      {"three-byte character cut by the limit", text.substr(1) + "\xe2\x82", false},
      {"a lone continuation byte", "a\x80", true},
      {"an invalid start cut off", text + "\xc0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(binary(c.bytes), c.want) << c.name;
}

TEST(WriteTerminalSafe, TerminalsAndPipes) {
  // The zero byte is at index 100, well inside the sample, so the terminal case must find it.
  std::string zero = std::string(100, 'a') + std::string(1, '\0');
  {
    terminal::Buffer out;
    terminal::StringReader r(zero);
    auto err = writeTerminalSafe(out, true, r);
    EXPECT_EQ(err.Message(),
              "refusing to write binary data to the terminal; pass --output FILE or redirect standard output");
    EXPECT_EQ(clierr::ExitCode(err), 2);
    // Not even the 100 harmless letters in front may have been written.
    EXPECT_EQ(out.String(), "");
  }
  {
    terminal::Buffer out;
    terminal::StringReader r(zero);
    EXPECT_FALSE(writeTerminalSafe(out, false, r));
    // Off a terminal the same bytes pass unchanged, the zero byte included.
    EXPECT_EQ(out.String(), zero);
  }
  {
    // Longer than the look-ahead, escapes and all removed on a terminal.
    std::string body = std::string(9000, 'x') + "\x1b]0;title\x07 end\n";
    // The first 8192 bytes go through the sample and the other 808 letters through the copy behind
    // it, so the escape at index 9000 tests the filter on that second part.
    terminal::Buffer out;
    terminal::StringReader r(body);
    EXPECT_FALSE(writeTerminalSafe(out, true, r));
    // The escape and bell bytes are gone, while the printable "]0;title" between them and the
    // final newline stay.
    EXPECT_EQ(out.String(), std::string(9000, 'x') + "]0;title end\n");
  }
}

}  // namespace
}  // namespace vn::app
