/*
 * Runs the download command against a fake forge that serves ZIP archives built in memory, and
 * checks what ends up on disk. The fixture lists two uploads of build and one of logs; tests swap
 * an archive with serve or the whole list with a new route, then look at the exit code, the
 * message and the directory dl. Several tests state what must be absent: files outside the target,
 * remains of a failed extraction, requests for archives that should not have been fetched. One
 * test skips the command and calls extractFile with an archive of its own, so that it can cancel
 * in the middle of an entry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>

#include "internal/app/run/download.h"
#include "internal/app/run/fixture_test.h"
#include "internal/testing/git_repo.h"
#include "internal/testing/process.h"
#include "internal/testing/zip_writer.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::MakeZip;
using vn::testing::Reply;
using vn::testing::ZipEntry;
namespace fs = std::filesystem;

const std::string artifactsPath = "/api/v1/repos/o/w/actions/runs/34/artifacts";
std::string archivePath(int id) { return "/api/v1/repos/o/w/actions/artifacts/" + std::to_string(id) + "/zip"; }

struct RunDownload : Actions {
  // Not created here, so a test can tell whether the command made it. `read` looks beneath the
  // same directory.
  std::string dir = h.dir.Join("dl");
  RunDownload() {
    // Two uploads named build (the later one, 9, wins) and one named logs.
    forge.Route("GET", artifactsPath, Reply::Json(200, R"({"total_count":3,"artifacts":[
      {"id":5,"name":"build","size_in_bytes":10},{"id":7,"name":"logs","size_in_bytes":10},
      {"id":9,"name":"build","size_in_bytes":10}]})"));
    serve(9,
          {ZipEntry::Directory("bin/"), ZipEntry::File("bin/tool", "#!/bin/sh\n", 0755), ZipEntry::File("a.txt", "A")});
    serve(7, {ZipEntry::File("x.log", "log")});
  }
  // Calling it again for the same id replaces the archive, which lets one test go through several.
  void serve(int id, const std::vector<ZipEntry>& entries) {
    forge.Route("GET", archivePath(id), Reply::Text(200, MakeZip(entries)));
  }
  Outcome download(std::vector<std::string> extra) {
    std::vector<std::string> args = {"run", "download", "34"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // A missing file yields a text no archive here contains, so a comparison fails with a readable
  // value instead of ending the test.
  std::string read(const std::string& rel) { return h.dir.Read("dl/" + rel).value_or("<missing>"); }
};

TEST_F(RunDownload, ExtractsEachArtifactIntoItsDirectory) {
  auto o = download({"--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("build/a.txt"), "A");
  EXPECT_EQ(read("logs/x.log"), "log");
  // Upload 5 is the older build and must not even be fetched.
  EXPECT_EQ(forge.Count("GET", archivePath(5)), 0u);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/build/bin/tool").c_str(), &st), 0);
  // Only the owner's execute bit is compared, because the umask may clear those of group and
  // others.
  EXPECT_EQ(st.st_mode & 0100, 0100u);

  auto again = download({"--dir", dir});
  EXPECT_EQ(again.code, 2);
  // The first file of the archive is the one named; the entry bin/ before it is a directory, and
  // an existing directory is no conflict.
  EXPECT_THAT(again.err, HasSubstr("artifact build: " + dir + "/build/bin/tool already exists; pass --clobber"));
  // Different content is what tells a kept file from one written again with the same bytes.
  h.dir.Write("dl/build/a.txt", "mine");
  EXPECT_EQ(download({"--dir", dir, "--skip-existing"}).code, 0);
  EXPECT_EQ(read("build/a.txt"), "mine");
  EXPECT_EQ(download({"--dir", dir, "--clobber"}).code, 0);
  EXPECT_EQ(read("build/a.txt"), "A");

  // One --name: into the directory itself.
  EXPECT_EQ(download({"--name", "logs", "--dir", dir + "/one"}).code, 0);
  EXPECT_EQ(read("one/x.log"), "log");
  // --zip: the archive as it is.
  EXPECT_EQ(download({"--zip", "--name", "logs", "--dir", dir + "/zips"}).code, 0);
  EXPECT_EQ(read("zips/logs.zip"), MakeZip({ZipEntry::File("x.log", "log")}));
}

TEST_F(RunDownload, RefusesHostileArchivesBeforeWriting) {
  const std::string outside = h.dir.Join("evil");
  struct Case {
    std::vector<ZipEntry> entries;
    std::string err;
  } cases[] = {
      {{ZipEntry::File("ok.txt", "x"), ZipEntry::File("../evil", "x")}, "refusing to extract \"../evil\" outside "},
      {{ZipEntry::File("a/../../evil", "x")}, "refusing to extract \"a/../../evil\" outside "},
      {{ZipEntry::File("/abs", "x")}, "refusing to extract \"/abs\" outside "},
      {{ZipEntry::File("ok.txt", "x"), ZipEntry::Symlink("link", "/etc")},
       "refusing to extract \"link\": not a regular file"},
  };
  // The first and last cases put a harmless ok.txt in front, so an extraction that checked entries
  // one at a time while writing would leave it behind.
  for (const auto& c : cases) {
    serve(9, c.entries);
    // Naming build twice still selects one artifact but no longer counts as a single --name, so it
    // goes into dl/build; a single --name would extract into dl itself.
    auto o = download({"--name", "build", "--name", "build", "--dir", dir});
    EXPECT_EQ(o.code, 1) << c.err;
    EXPECT_THAT(o.err, HasSubstr("artifact build: " + c.err)) << o.err;
    EXPECT_FALSE(fs::exists(dir + "/build")) << c.err;
    EXPECT_FALSE(fs::exists(outside));
  }
  // ".." that returns inside is fine.
  serve(9, {ZipEntry::File("a/../b.txt", "b")});
  // The name steps into a and back out, ending at b.txt inside the artifact's directory.
  EXPECT_EQ(download({"--name", "build", "--name", "build", "--dir", dir}).code, 0);
  EXPECT_EQ(read("build/b.txt"), "b");
}

TEST_F(RunDownload, ArchivesThatLieAboutTheirSize) {
  ZipEntry huge = ZipEntry::File("huge.bin", "small");
  // 2^60 bytes exceed the free space of any ordinary disk, although the data is five bytes long.
  // The space check works from the declared size, so it stops before first.txt is written.
  huge.declaredSize = std::uint64_t{1} << 60;
  serve(9, {ZipEntry::File("first.txt", "1"), huge});
  auto o = download({"--name", "build", "--dir", dir});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("free for"));
  EXPECT_FALSE(fs::exists(dir + "/first.txt"));

  ZipEntry longer = ZipEntry::File("long.txt", "0123456789");
  // Ten bytes declared as three pass the space check and fail when the entry is read, by which
  // time first.txt has been written and has to be taken away again.
  longer.declaredSize = 3;
  serve(9, {ZipEntry::File("first.txt", "1"), longer});
  auto damaged = download({"--name", "build", "--dir", dir});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_THAT(damaged.err, HasSubstr("artifact build: "));
  // A failed extraction takes away what it made, so a rerun needs no
  // --clobber.
  EXPECT_FALSE(fs::exists(dir)) << "first.txt: " << read("first.txt");
}

// Whatever ends an extraction part way, it leaves what it found and nothing
// it made: files, directories of the archive and the artifact's own.
TEST_F(RunDownload, AFailedExtractionRemovesWhatItMade) {
  // Files from before the download, one beside the artifact's directory and one inside it. With
  // them in place undo may not remove dl or dl/build.
  h.dir.Write("dl/kept.txt", "mine");
  h.dir.Write("dl/build/old.txt", "mine");
  ZipEntry longer = ZipEntry::File("deep/long.txt", "0123456789");
  longer.declaredSize = 3;
  // Two ways to fail part way: a file conflict/x that the next entry needs as a directory, and an
  // entry whose data is longer than declared, after a directory and a file were already made.
  for (const auto& entries : std::vector<std::vector<ZipEntry>>{
           {ZipEntry::File("conflict/x", "1"), ZipEntry::File("conflict/x/y", "2")},
           {ZipEntry::Directory("empty/"), ZipEntry::File("first.txt", "1"), longer},
       }) {
    serve(9, entries);
    serve(7, {ZipEntry::File("x.log", "log")});
    auto o = download({"--dir", dir});
    EXPECT_EQ(o.code, 1) << o.err;
    std::vector<std::string> left;
    // Cut to the part below dl, such as "/build/old.txt", and sorted below, since directory
    // iteration has no fixed order.
    for (const auto& e : fs::recursive_directory_iterator(dir)) left.push_back(e.path().string().substr(dir.size()));
    std::sort(left.begin(), left.end());
    // The artifact extracted before stays; the failed one took its own away.
    EXPECT_THAT(left, ::testing::AnyOf(
                          std::vector<std::string>{"/build", "/build/old.txt", "/kept.txt"},
                          std::vector<std::string>{"/build", "/build/old.txt", "/kept.txt", "/logs", "/logs/x.log"}))
        << o.err;
    // Otherwise the second round would find logs/x.log in place and could be refused for that
    // instead of for the damaged archive.
    fs::remove_all(dir + "/logs");
  }
}

TEST_F(RunDownload, ChecksBeforeAnyDownload) {
  // clang-format off
  for (const auto& [args, code, err] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"--output", "x.zip"}, 2, "--output saves one archive; combine it with --zip and a single --name, or use --dir"},
           {{"--json", "name"}, 2, "run download writes files; --json is not supported"},
           {{"--name", "nope"}, 1, "artifact \"nope\" not found in run 34 (artifacts: build, logs)"},
           {{"--clobber", "--skip-existing"}, 2, "--clobber cannot be combined with --skip-existing"},
       }) {
    // clang-format on
    forge.ClearRequests();
    auto o = download(args);
    EXPECT_EQ(o.code, code) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    // Upload 5 needs no count here, as the later build replaces it before anything is selected.
    EXPECT_EQ(forge.Count("GET", archivePath(9)) + forge.Count("GET", archivePath(7)), 0u) << err;
  }

  // The two names are distinct to the server, so they are not merged as uploads of one artifact
  // and reach the check for names that differ only in case.
  forge.Route("GET", artifactsPath, Reply::Json(200, R"({"total_count":2,"artifacts":[
    {"id":5,"name":"Build"},{"id":7,"name":"build"}]})"));
  auto cased = download({"--dir", dir});
  EXPECT_EQ(cased.code, 2);
  EXPECT_THAT(cased.err, HasSubstr("artifacts Build and build differ only in case"));

  forge.Route("GET", artifactsPath,
              Reply::Json(200, R"({"total_count":1,"artifacts":[{"id":5,"name":"build","expired":true}]})"));
  auto expired = download({"--dir", dir});
  EXPECT_EQ(expired.code, 1);
  EXPECT_THAT(expired.err, HasSubstr("the artifacts of run 34 have expired"));
}

// Artifacts and entries that would write git's control files: a hook that
// the next commit in the clone runs, a replaced configuration, a repository
// planted in a plain directory.
TEST_F(RunDownload, NothingReachesGitsControlFiles) {
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  clone.Commit("a", "a", "a");
  // Exists only if the planted hook has run, which the commit near the end would trigger.
  const std::string ran = h.dir.Join("ran");
  const std::string hook = "#!/bin/sh\ntouch " + ran + "\n";
  const std::string config = h.dir.Read("clone/.git/config").value();
  forge.Route("GET", artifactsPath, Reply::Json(200, R"({"total_count":3,"artifacts":[
    {"id":5,"name":".git"},{"id":7,"name":"logs"},{"id":9,"name":"build"}]})"));
  // Here the artifact's own name is the danger: extracted into a directory of its own, it would
  // write into the clone's .git.
  serve(5, {ZipEntry::File("hooks/pre-commit", hook, 0755)});
  auto whole = download({"--dir", clone.dir()});
  EXPECT_EQ(whole.code, 2);
  EXPECT_THAT(whole.err, HasSubstr("cannot use \".git\" as a directory name"));

  // Variants that some file systems treat as .git: other case, a trailing dot or space. The path
  // through a/.. and the one below a subdirectory must be recognised too.
  for (const char* name : {".git/hooks/pre-commit", ".GIT/hooks/pre-commit", ".git./config", ".git /config",
                           "a/../.git/config", "sub/.Git/config"}) {
    serve(9, {ZipEntry::File("ok.txt", "x"), ZipEntry::File(name, hook, 0755)});
    // With --clobber an existing file is no obstacle, so the refusal has to come from the name.
    auto o = download({"--name", "build", "--dir", clone.dir(), "--clobber"});
    EXPECT_EQ(o.code, 1) << name;
    EXPECT_THAT(o.err, HasSubstr("names git's control directory")) << o.err;
    EXPECT_FALSE(fs::exists(clone.dir() + "/ok.txt")) << name;
  }
  EXPECT_EQ(h.dir.Read("clone/.git/config"), config);
  // Git runs pre-commit hooks at this point, which makes it a check of the effect and not just of
  // the files.
  clone.Commit("b", "b", "b");
  EXPECT_FALSE(fs::exists(ran));

  // The target is a plain directory this time: the two entries would turn it into a repository
  // with a configuration from the archive.
  serve(9, {ZipEntry::File(".git/HEAD", "ref: refs/heads/main\n"), ZipEntry::File(".git/config", "[core]\n")});
  EXPECT_EQ(download({"--name", "build", "--dir", dir}).code, 1);
  EXPECT_FALSE(fs::exists(dir + "/.git"));
}

TEST_F(RunDownload, AnEntryThroughALinkOutIsRefusedPlainly) {
  fs::create_directories(dir);
  fs::create_directories(h.dir.Join("evil"));
  // The link is on disk, not in the archive, so "link/x" passes the check of names and must be
  // stopped by the confined root when it is written.
  fs::create_directory_symlink(h.dir.Join("evil"), dir + "/link");
  serve(9, {ZipEntry::File("link/x", "x")});
  auto o = download({"--name", "build", "--dir", dir});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("refusing to extract \"link/x\": the entry would leave " + dir));
  // The raw system error would mention a cross-device link, which tells the user nothing about the
  // cause.
  EXPECT_THAT(o.err, ::testing::Not(HasSubstr("cross-device")));
  EXPECT_TRUE(fs::is_empty(h.dir.Join("evil")));
}

// What downloads killed with SIGKILL left: temporaries named for a writer
// that is gone.
TEST_F(RunDownload, TemporariesOfKilledWritersAreRemoved) {
  // A child that exits at once supplies a process ID that was real and now belongs to nobody. It
  // has to be waited for: until then it remains as a zombie and its ID still exists.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead);
  fs::create_directories(h.dir.Join("tmp"));
  // temp_directory_path reads TMPDIR, so the archives go to a directory the test can inspect and
  // later find empty.
  vn::testing::ScopedEnv tmp({{"TMPDIR", h.dir.Join("tmp")}});
  // One leftover for each place that holds temporaries: the downloaded archive, extraction at the
  // top of the artifact and in its subdirectory, and a saved ZIP. The first download below covers
  // the first three, the --zip one the last.
  const std::string left[] = {"tmp/.vn-artifact-" + d + "-a.zip", "dl/build/.vn-extract-" + d + "-a",
                              "dl/build/bin/.vn-extract-" + d + "-b", "dl/zips/.vn-download-" + d + "-a"};
  for (const auto& f : left) h.dir.Write(f, "partial");
  ASSERT_EQ(download({"--dir", dir}).code, 0);
  ASSERT_EQ(download({"--zip", "--name", "logs", "--dir", dir + "/zips"}).code, 0);
  for (const auto& f : left) EXPECT_FALSE(fs::exists(h.dir.Join(f))) << f;
  // Shows as well that the two downloads removed their own temporary files.
  EXPECT_TRUE(fs::is_empty(h.dir.Join("tmp")));
}

// An entry far larger than any test would write, whose reading is
// interrupted: the copy stops at the next chunk and leaves nothing.
TEST(RunDownloadExtract, ACancelledEntryStopsAndLeavesNothing) {
  namespace zip = platform::ziparchive;
  // The count lives in the archive: extractFile destroys the reader.
  struct endless : zip::EntryReader {
    CancelFunc cancel;
    int* reads = nullptr;
    Result<std::size_t> Read(char* buf, std::size_t n) override {
      // Cancels during the second read and still delivers that chunk, so stopping is left to
      // extractFile's own check of the context.
      if (++*reads == 2) cancel();
      // Ends the entry if cancellation is ignored, so that the test fails instead of filling the
      // disk: 512 chunks of 32768 bytes are 16 MiB.
      if (*reads > 512) return std::size_t{0};
      std::memset(buf, 'x', n);
      return n;
    }
    Error Close() override { return {}; }
  };
  struct oneEntry : zip::Archive {
    std::vector<zip::Entry> entries;
    int opened = 0, reads = 0;
    CancelFunc cancel;
    const std::vector<zip::Entry>& Entries() const override { return entries; }
    Result<std::unique_ptr<zip::EntryReader>> OpenEntry(const zip::Entry&) override {
      auto r = std::make_unique<endless>();
      // The reader shares the test's cancel function and reports its count through a pointer into
      // the archive, which outlives it.
      r->cancel = cancel;
      r->reads = &reads;
      ++opened;
      return std::unique_ptr<zip::EntryReader>(std::move(r));
    }
  };
  vn::testing::TempDir dir;
  auto [ctx, cancel] = WithCancel(Context::Background());
  oneEntry archive;
  archive.cancel = cancel;
  zip::Entry e;
  e.name = "big.bin";
  e.size = std::uint64_t{1} << 40;
  auto root = platform::confined::Root::Open(dir.path());
  ASSERT_TRUE(root);
  // Called directly because extractZip would refuse an entry of 2^40 bytes at its space check on
  // most disks, before any reading.
  Error err = extractFile(ctx, *root, archive, e, "big.bin", false, false);
  EXPECT_TRUE(IsContextError(err)) << err.Message();
  ASSERT_EQ(archive.opened, 1);
  // Traced through extractFile: two reads, then the context check ends the loop before a third.
  // The bound leaves room for one more.
  EXPECT_LE(archive.reads, 3);
  // Neither big.bin nor the temporary it was being written to may remain.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(RunDownload, NamesAndJobsComplete) {
  // The value holds a finished name and the start of another, so completion must keep "logs," and
  // extend "b".
  auto names = h.run({"__complete", "-R", "o/w", "run", "download", "34", "--name", "logs,b"});
  EXPECT_THAT(names.out, HasSubstr("logs,build\t"));
  EXPECT_THAT(names.out, ::testing::Not(HasSubstr("logs,logs")));
  forge.Route(
      "GET", "/api/v1/repos/o/w/actions/runs/34/jobs",
      Reply::Json(200, R"({"total_count":1,"jobs":[{"id":812,"run_id":34,"name":"build","status":"queued"}]})"));
  auto jobs = h.run({"__complete", "-R", "o/w", "run", "logs", "34", "--job", ""});
  // The job's ID is the value inserted; the name and status after the tab are its description.
  EXPECT_THAT(jobs.out, HasSubstr("812\tbuild \u00b7 queued\n"));
  // Artifacts belong to a run, so without a run ID there is nothing to offer.
  auto none = h.run({"__complete", "-R", "o/w", "run", "download", "--name", ""});
  EXPECT_THAT(none.out, ::testing::Not(HasSubstr("build")));
}

}  // namespace
}  // namespace vn::app
