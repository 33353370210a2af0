/*
 * Tests the rules for outside names and the file writer that works beneath a root directory. The
 * name tests run tables of input and expected verdict through the checks, and hand the accepted
 * branch names to the real git as well. The writer tests work in temporary directories, with real
 * links, modes and processes, and look at the disk afterwards as well as at the returned values.
 * An Error converts to true when something was refused or failed, while a Result converts to true
 * on success, so the sense of the assertions depends on which of the two a call returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal/platform/confined/names.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/text/text.h"
#include "internal/testing/process.h"

namespace vn::platform::confined {
namespace {

TEST(OutsideNames, TheRule) {
  // The three verdicts narrow from left to right: in this table a name that passes for git also
  // passes as a file, and one that passes as a file also passes as a path. One literal is written
  // in two pieces because a hex escape swallows every hex digit that follows, so "\x9b31" would be
  // read as one number.
  struct Case {
    std::string name;
    bool path;  // passes as a relative path
    bool file;  // passes as one file name
    bool git;   // passes as a git argument
  } cases[] = {
      // clang-format off
      {"build", true, true, true},
      {"a/b", true, false, false},
      {".gitignore", true, true, true},
      {".github/workflows/x", true, false, false},
      {"x.git", true, true, true},
      {"-x", true, true, false},
      {"", false, false, false},
      {".", false, false, false},
      {"./", false, false, false},
      {"..", false, false, false},
      {"a/../b", true, false, false},
      {"a/../../x", false, false, false},
      {"a/../.git/x", false, false, false},
      {"a\\..\\..\\x", true, false, false},  // one name on this system
      {"/etc/passwd", false, false, false},
      {".git", false, false, false},
      {".GIT", false, false, false},
      {".git.", false, false, false},
      {".git ", false, false, false},
      {".Git. .", false, false, false},
      {"a/.git/hooks/pre-commit", false, false, false},
      {".git/config", false, false, false},
      {"a\nb", false, false, false},
      {"\x1b]0;x\x07", false, false, false},
      {"a\x7f", false, false, false},
      {"a\xc2\x9b" "31m", false, false, false},
      {"caf\xc3\xa9", true, true, true},
      {"a\\b", true, false, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    // CheckPath returns a Result and the other two an Error, hence the negation on the next lines
    // only.
    EXPECT_EQ(bool(CheckPath(c.name)), c.path) << text::Quote(c.name);
    EXPECT_EQ(!CheckName(c.name), c.file) << c.name;
    EXPECT_EQ(!CheckGitArgument(c.name), c.git) << c.name;
  }
  // The components are ".", "a", "", "b" and ""; the dot and the empty ones are dropped, and the
  // rest joined again.
  EXPECT_EQ(*CheckPath("./a//b/"), "a/b");
  // The control directory is looked for after folding, and here ".." has already removed it.
  EXPECT_EQ(*CheckPath("a/.git/../b"), "a/b");
}

// Branch names from a server before they reach git: never an option, and
// never a name that git itself would refuse as a branch.
TEST(OutsideNames, BranchNames) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      // clang-format off
      {"main", true},
      {"feature/login", true},
      {"refs/heads/x", true},
      {"v1.2", true},
      {"caf\xc3\xa9", true},
      {"--upload-pack=touch /tmp/x", false},
      {"-c core.fsmonitor=touch x", false},
      {"-x", false},
      {"", false},
      {"@", false},
      {"a..b", false},
      {"a@{1}", false},
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {"a.", false},
      {".a", false},
      {"a/.b", false},
      {"a.lock", false},
      {"a.lock/b", false},
      {"a b", false},
      {"a~1", false},
      {"a^", false},
      {"a:b", false},
      {"a?", false},
      {"a*", false},
      {"a[b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a\x1b]8;;x\x07b", false},
      {"a\x7f", false},
      {"a\xc2\x9b" "31m", false},
      // clang-format on
  };
  vn::testing::TempDir dir;
  for (const auto& c : cases) {
    Error refused = CheckGitRef(c.name);
    EXPECT_EQ(!refused, c.ok) << text::Quote(c.name) << ": " << (refused ? refused.Message() : "");
    // What the rule takes, git takes as a branch name too.
    if (c.ok) {
      // Only this direction is tested. The rule is stricter than git in places: git itself accepts
      // a C1 control character, which the table above refuses.
      vn::testing::RunOptions o;
      o.args = {"check-ref-format", "--branch", c.name};
      o.cwd = dir.path();
      auto git = vn::testing::RunCommand("git", o);
      EXPECT_EQ(git.exit_code, 0) << text::Quote(c.name) << git.err;
    }
  }
  // The message is the reason of the first check that fails, without the name, so these lines also
  // pin the wording.
  EXPECT_EQ(CheckGitRef("-x").Message(), "the name begins with \"-\"");
  EXPECT_EQ(CheckGitRef("a\x1b").Message(), "the name holds a control character");
}

// A branch name that becomes a local branch: what the ref rule takes, less
// the names git reads as something other than a branch.
TEST(OutsideNames, LocalBranchNames) {
  // The second value is the expected reason, empty where the name is accepted. The near misses fix
  // the limits of the rule: "my-HEAD" lacks the underscore, and "x/refs/y" has "refs/" but not at
  // the start.
  const std::pair<std::string, std::string> cases[] = {
      {"main", ""},
      {"feature/HEAD", ""},
      {"HEADS", ""},
      {"my-HEAD", ""},
      {"a_HEAD_b", ""},
      {"x/refs/y", ""},
      {"HEAD", "the name is \"HEAD\""},
      {"FETCH_HEAD", "the name ends with \"_HEAD\""},
      {"ORIG_HEAD", "the name ends with \"_HEAD\""},
      {"x/MERGE_HEAD", "the name ends with \"_HEAD\""},
      {"refs/heads/main", "the name begins with \"refs/\""},
      {"refs/remotes/origin/main", "the name begins with \"refs/\""},
      {"-x", "the name begins with \"-\""},
  };
  for (const auto& [name, reason] : cases) {
    Error refused = CheckLocalBranch(name);
    EXPECT_EQ(refused ? refused.Message() : "", reason) << name;
  }
}

// Revisions from a server where git expects a commit: only a full object
// id, so that no option, range, reflog or branch name gets through.
TEST(OutsideNames, Revisions) {
  const std::string sha1(40, 'a');
  // 63 zeros and one "f" make 64 digits, the other accepted length.
  const std::string sha256 = std::string(63, '0') + "f";
  // Several refused values are exactly 40 characters long, so that the length test alone cannot
  // catch them. The range is 20 + 2 + 18 characters, and the last entry is 39 digits and a
  // newline.
  const std::pair<std::string, bool> cases[] = {
      {sha1, true},
      {sha256, true},
      {"0123456789abcdef0123456789abcdef01234567", true},
      {"", false},
      {"--output=x", false},
      {"-h", false},
      {"main", false},
      {"HEAD", false},
      {"4b825dc", false},                                       // abbreviated
      {std::string(39, 'a'), false},                            // one short
      {std::string(41, 'a'), false},                            // one long
      {std::string(40, 'A'), false},                            // git prints lower case
      {std::string(40, 'g'), false},                            // not hexadecimal
      {sha1 + "^1", false},                                     // an expression
      {sha1.substr(0, 20) + ".." + sha1.substr(0, 18), false},  // a range, 40 characters
      {"-" + sha1.substr(1), false},
      {sha1.substr(1) + "\n", false},
  };
  for (const auto& [value, ok] : cases) {
    EXPECT_EQ(IsObjectID(value), ok) << text::Quote(value);
    // Both functions have to agree on every value; the field name only affects the message.
    EXPECT_EQ(!CheckRevision(value, "merge_base"), ok) << text::Quote(value);
  }
  EXPECT_EQ(CheckRevision("--output=P", "merge_base").Message(), "merge_base is not a full commit ID: \"--output=P\"");
  // The escape character comes out as the four characters \x1b, so printing the message does not
  // send it to a terminal.
  EXPECT_EQ(CheckRevision("a\x1b[2Jb", "head.sha").Message(), "head.sha is not a full commit ID: \"a\\x1b[2Jb\"");
}

// Writes `content` to `rel` through the root.
Error put(Root& r, const std::string& rel, const std::string& content, bool replace) {
  // Nothing has the final name yet at this point; the content goes to the open descriptor and
  // Commit gives it the name.
  auto f = r.Begin(rel, "test", 0644);
  if (!f) return f.error();
  // The size is cast to the signed type so that a return of -1 compares as a failure. A partial
  // write counts as one too, and returning here drops the file without a commit.
  if (::write(f->Fd(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    return errors::New("short write");
  }
  // With replace false an existing file makes this fail with EEXIST; with true its content is
  // exchanged.
  return f->Commit(replace, Context::Background());
}

TEST(ConfinedRoot, NothingLeavesTheRoot) {
  vn::testing::TempDir dir;
  const std::string root = dir.Join("root");
  std::filesystem::create_directories(root + "/inside");
  std::filesystem::create_directories(dir.Join("outside"));
  // Two links set up the two cases: "out" leads to a sibling of the root, while "in" is relative
  // and ends at "inside", still beneath it.
  std::filesystem::create_directory_symlink(dir.Join("outside"), root + "/out");
  std::filesystem::create_directory_symlink("inside", root + "/in");
  auto r = Root::Open(root);
  ASSERT_TRUE(r) << r.error().Message();

  EXPECT_TRUE(r->MkdirAll("out/x", 0777));  // an error
  auto escaped = r->Begin("out/f", "test", 0644);
  ASSERT_FALSE(escaped);
  EXPECT_TRUE(IsErrno(escaped.error(), EXDEV));
  // The error code stays available to callers, but the system's text for it is kept out of the
  // message, since it speaks of devices and not of a path that leaves the root.
  EXPECT_EQ(escaped.error().Message().find("cross-device"), std::string::npos) << escaped.error().Message();
  EXPECT_FALSE(r->Begin("../f", "test", 0644));
  EXPECT_FALSE(r->Begin(".git/config", "test", 0644));
  // The trailing dot and the letter case do not hide the control directory. The path is refused as
  // a whole, so not even its first component "a" may be created, which is checked below.
  EXPECT_TRUE(r->MkdirAll("a/.GIT./hooks", 0777));
  // A refusal must also leave no trace: neither behind the link, nor beside the root, nor inside
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("outside/x")));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("outside/f")));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("f")));
  EXPECT_FALSE(std::filesystem::exists(root + "/a"));

  // A link that stays inside is followed.
  ASSERT_FALSE(r->MkdirAll("in/a/b", 0777));
  ASSERT_FALSE(put(*r, "in/a/b/f", "one", false));
  EXPECT_EQ(dir.Read("root/inside/a/b/f"), "one");
  // The second write must fail and leave the first content in place; only the third, which asks to
  // replace, may change it.
  Error again = put(*r, "in/a/b/f", "two", false);
  EXPECT_TRUE(IsErrno(again, EEXIST)) << again.Message();
  EXPECT_EQ(dir.Read("root/inside/a/b/f"), "one");
  ASSERT_FALSE(put(*r, "in/a/b/f", "three", true));
  EXPECT_EQ(dir.Read("root/inside/a/b/f"), "three");
  EXPECT_EQ(*r->Exists("in/a/b/f"), true);
  // Remove returns an Error, so false means that it succeeded.
  EXPECT_FALSE(r->Remove("in/a/b/f"));
  EXPECT_EQ(*r->Exists("in/a/b/f"), false);
  // Nothing but the final names is left.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".vn-")) << e.path();
  }
}

TEST(ConfinedRoot, UnfinishedFileKeepsNoName) {
  vn::testing::TempDir dir;
  auto r = Root::Open(dir.path());
  ASSERT_TRUE(r);
  {
    // The inner scope ends the file's life without a Commit, which stands for a writer that gives
    // up halfway. The four bytes already written must not remain under any name.
    auto f = r->Begin("f", "test", 0644);
    ASSERT_TRUE(f);
    ASSERT_EQ(::write(f->Fd(), "part", 4), 4);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The copy taken where no rename or link can give the final name: it keeps
// the bytes and mode, never replaces a file, and a copy the context ends
// leaves no file under the name.
TEST(ConfinedRoot, CopyOfTheTemporary) {
  vn::testing::TempDir dir;
  // 196625 bytes, which is more than one 64 KiB block and not a multiple of it, so a copy that
  // loses or pads its last short block would show.
  std::string bytes(3 * 65536 + 17, 'x');
  dir.Write("from", bytes);
  // The mode is set by chmod because one given at creation is reduced by the umask. 0751 is unlike
  // the usual defaults, so a copy that ignored the source's mode would be noticed.
  ASSERT_EQ(::chmod(dir.Join("from").c_str(), 0751), 0);
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  ASSERT_FALSE(detail::copyExclusive(fd, "from", "to", "to", Context::Background()));
  EXPECT_EQ(dir.Read("to"), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Join("to").c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  Error again = detail::copyExclusive(fd, "from", "to", "to", Context::Background());
  EXPECT_TRUE(IsErrno(again, EEXIST)) << again.Message();
  EXPECT_EQ(dir.Read("to"), bytes);

  auto [ctx, cancel] = WithCancel(Context::Background());
  // The context is ended before the copy starts, so the result does not depend on timing.
  cancel();
  Error ended = detail::copyExclusive(fd, "from", "other", "other", ctx);
  EXPECT_TRUE(IsContextError(ended)) << ended.Message();
  EXPECT_FALSE(std::filesystem::exists(dir.Join("other")));
  // The source stays whole: the copy does not remove it, even when it fails.
  EXPECT_EQ(dir.Read("from"), bytes);
  ::close(fd);
}

TEST(Temporaries, AbandonedOnesGoAndLiveOnesStay) {
  vn::testing::TempDir dir;
  const pid_t child = fork();
  // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
  // the buffers it inherited from the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Waiting reaps the child. Until then it would remain as a zombie whose process id still counts
  // as existing.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The name carries the kind and then the process id of its writer; that id is how an abandoned
  // file is told from a live one.
  const std::string dead = ".vn-test-" + std::to_string(child) + "-x";
  const std::string live = TempName("test");
  // This has the same dead process id but another kind, so a cleanup for "test" must leave it
  // alone.
  const std::string other = ".vn-other-" + std::to_string(child) + "-x";
  dir.Write(dead, "left by a killed writer");
  dir.Write(live, "being written");
  dir.Write(other, "another kind");
  dir.Write(".vn-test-garbage", "not named by a writer");
  // An abandoned temporary may also be a directory with content, which has to go as a whole.
  std::filesystem::create_directories(dir.Join(".vn-test-" + std::to_string(child) + "-dir/sub"));
  EXPECT_TRUE(Abandoned(dead, "test"));
  EXPECT_FALSE(Abandoned(live, "test"));
  EXPECT_FALSE(Abandoned(".vn-test-1-x", "test"));  // init never ends

  RemoveAbandoned(dir.path(), "test");
  EXPECT_FALSE(std::filesystem::exists(dir.Join(dead)));
  EXPECT_FALSE(std::filesystem::exists(dir.Join(".vn-test-" + std::to_string(child) + "-dir")));
  EXPECT_TRUE(std::filesystem::exists(dir.Join(live)));
  EXPECT_TRUE(std::filesystem::exists(dir.Join(other)));
  EXPECT_TRUE(std::filesystem::exists(dir.Join(".vn-test-garbage")));

  // The writer removes them too, in the directory it writes to.
  dir.Write("sub/" + dead, "left");
  auto r = Root::Open(dir.path());
  ASSERT_TRUE(r);
  // The file is written to "sub", so the leftover there must be gone afterwards without a separate
  // call for cleanup.
  ASSERT_FALSE(put(*r, "sub/f", "x", false));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("sub/" + dead)));
}

}  // namespace
}  // namespace vn::platform::confined
