#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/app/run/download.h"
#include "internal/app/run/fixture_test.h"
#include "internal/testing/zip_writer.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::MakeZip;
using vn::testing::Reply;
using vn::testing::ZipEntry;
namespace fs = std::filesystem;

const std::string listPath = "/api/v1/repos/o/w/actions/runs/34/artifacts";
std::string archivePath(int id) { return "/api/v1/repos/o/w/actions/artifacts/" + std::to_string(id) + "/zip"; }

struct RunDownload : Actions {
  std::string dir = h.dir.Join("dl");
  RunDownload() {
    // Two uploads named build (the later one, 9, wins) and one named logs.
    forge.Route("GET", listPath, Reply::Json(200, R"({"total_count":3,"artifacts":[
      {"id":5,"name":"build","size_in_bytes":10},{"id":7,"name":"logs","size_in_bytes":10},
      {"id":9,"name":"build","size_in_bytes":10}]})"));
    serve(9, {ZipEntry::Directory("bin/"), ZipEntry::File("bin/tool", "#!/bin/sh\n", 0755), ZipEntry::File("a.txt", "A")});
    serve(7, {ZipEntry::File("x.log", "log")});
  }
  void serve(int id, const std::vector<ZipEntry>& entries) {
    forge.Route("GET", archivePath(id), Reply::Text(200, MakeZip(entries)));
  }
  Outcome download(std::vector<std::string> extra) {
    std::vector<std::string> args = {"run", "download", "34"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  std::string read(const std::string& rel) { return h.dir.Read("dl/" + rel).value_or("<missing>"); }
};

TEST_F(RunDownload, ExtractsEachArtifactIntoItsDirectory) {
  auto o = download({"--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("build/a.txt"), "A");
  EXPECT_EQ(read("logs/x.log"), "log");
  EXPECT_EQ(forge.Count("GET", archivePath(5)), 0u);
  struct stat st{};
  ASSERT_EQ(stat((dir + "/build/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u);

  auto again = download({"--dir", dir});
  EXPECT_EQ(again.code, 2);
  EXPECT_THAT(again.err, HasSubstr("artifact build: " + dir + "/build/bin/tool already exists; pass --clobber"));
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
      {{ZipEntry::File("ok.txt", "x"), ZipEntry::Symlink("link", "/etc")}, "refusing to extract \"link\": not a regular file"},
  };
  for (const auto& c : cases) {
    serve(9, c.entries);
    auto o = download({"--name", "build", "--name", "build", "--dir", dir});
    EXPECT_EQ(o.code, 1) << c.err;
    EXPECT_THAT(o.err, HasSubstr("artifact build: " + c.err)) << o.err;
    EXPECT_FALSE(fs::exists(dir + "/build")) << c.err;
    EXPECT_FALSE(fs::exists(outside));
  }
  // ".." that returns inside is fine.
  serve(9, {ZipEntry::File("a/../b.txt", "b")});
  EXPECT_EQ(download({"--name", "build", "--name", "build", "--dir", dir}).code, 0);
  EXPECT_EQ(read("build/b.txt"), "b");
}

TEST_F(RunDownload, ArchivesThatLieAboutTheirSize) {
  ZipEntry huge = ZipEntry::File("huge.bin", "small");
  huge.declaredSize = std::uint64_t{1} << 60;
  serve(9, {ZipEntry::File("first.txt", "1"), huge});
  auto o = download({"--name", "build", "--dir", dir});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("free for"));
  EXPECT_FALSE(fs::exists(dir + "/first.txt"));

  ZipEntry longer = ZipEntry::File("long.txt", "0123456789");
  longer.declaredSize = 3;
  serve(9, {ZipEntry::File("first.txt", "1"), longer});
  auto damaged = download({"--name", "build", "--dir", dir});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_THAT(damaged.err, HasSubstr("artifact build: "));
  EXPECT_EQ(read("first.txt"), "1");
  EXPECT_FALSE(fs::exists(dir + "/long.txt"));
}

TEST_F(RunDownload, ChecksBeforeAnyDownload) {
  for (const auto& [args, code, err] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"--output", "x.zip"}, 2, "--output saves one archive; combine it with --zip and a single --name, or use --dir"},
           {{"--json", "name"}, 2, "run download writes files; --json is not supported"},
           {{"--name", "nope"}, 1, "artifact \"nope\" not found in run 34 (artifacts: build, logs)"},
           {{"--clobber", "--skip-existing"}, 2, "--clobber cannot be combined with --skip-existing"},
       }) {
    forge.ClearRequests();
    auto o = download(args);
    EXPECT_EQ(o.code, code) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    EXPECT_EQ(forge.Count("GET", archivePath(9)) + forge.Count("GET", archivePath(7)), 0u) << err;
  }

  forge.Route("GET", listPath, Reply::Json(200, R"({"total_count":2,"artifacts":[
    {"id":5,"name":"Build"},{"id":7,"name":"build"}]})"));
  auto cased = download({"--dir", dir});
  EXPECT_EQ(cased.code, 2);
  EXPECT_THAT(cased.err, HasSubstr("artifacts Build and build differ only in case"));

  forge.Route("GET", listPath, Reply::Json(200, R"({"total_count":1,"artifacts":[{"id":5,"name":"build","expired":true}]})"));
  auto expired = download({"--dir", dir});
  EXPECT_EQ(expired.code, 1);
  EXPECT_THAT(expired.err, HasSubstr("the artifacts of run 34 have expired"));
}

TEST(RunDownloadNames, LocalEntryNames) {
  struct Case {
    std::string name;
    std::optional<std::string> local;
  } cases[] = {{"a/b", "a/b"},   {"./a//b/", "a/b"}, {"a/../b", "b"},     {"..", std::nullopt},
               {"../x", std::nullopt}, {"", std::nullopt},  {"/x", std::nullopt}, {"a\\..\\..\\x", "a\\..\\..\\x"}};
  for (const auto& c : cases) {
    auto got = localEntryName(c.name);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.local) << c.name;
  }
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(RunDownload, NamesAndJobsComplete) {
  auto names = h.run({"__complete", "-R", "o/w", "run", "download", "34", "--name", "logs,b"});
  EXPECT_THAT(names.out, HasSubstr("logs,build\t"));
  EXPECT_THAT(names.out, ::testing::Not(HasSubstr("logs,logs")));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34/jobs",
              Reply::Json(200, R"({"total_count":1,"jobs":[{"id":812,"run_id":34,"name":"build","status":"queued"}]})"));
  auto jobs = h.run({"__complete", "-R", "o/w", "run", "logs", "34", "--job", ""});
  EXPECT_THAT(jobs.out, HasSubstr("812\tbuild \u00b7 queued\n"));
  auto none = h.run({"__complete", "-R", "o/w", "run", "download", "--name", ""});
  EXPECT_THAT(none.out, ::testing::Not(HasSubstr("build")));
}

}  // namespace
}  // namespace vn::app
