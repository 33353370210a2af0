/*
 * Runs vn release download against a fake server and checks exit codes, messages, recorded
 * requests and the files left on disk. An asset is reached in three steps: the release by its tag,
 * the asset's detail by ID, which yields a uuid, and the attachment under that uuid. The fixture
 * sets up these routes, and tests add or replace some between runs. The order of runs inside a
 * test matters, because later ones build on files and request counts that earlier ones left
 * behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/release/release_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Sized by the array, so the embedded zero bytes are kept and nothing past
// the literal is read.
constexpr char kArchiveBytes[] = "\x1f\x8b\x08\0binary\0archive";
// The minus 1 drops the terminating zero: 19 bytes of array become an 18-byte string, the size the
// source archive test expects as (18 B).
const std::string kArchive(kArchiveBytes, sizeof kArchiveBytes - 1);

// Release v1 has ID 1 and v2 has ID 2, and assets 7 to 9 appear in both. Only v1 lists the two
// names that differ in case; only v2 lists asset 12.
struct ReleaseDownload : ReleaseFixture {
  // The path given to --dir. It is joined here but not created, so a test can see that a refused
  // run did not even make the directory.
  std::string dir;
  ReleaseDownload() : dir(h.dir.Join("out")) {
    // v1: a.zip, b.zip, one name with a slash, app.zip and APP.ZIP.
    forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v1", Reply::Json(200, R"({"id":1,"tag_name":"v1","assets":[
      {"id":7,"name":"a.zip","size":5},{"id":8,"name":"b.zip","size":6},{"id":9,"name":"x/evil","size":1},
      {"id":10,"name":"app.zip","size":1},{"id":11,"name":"APP.ZIP","size":1}]})"));
    forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, R"({"id":2,"tag_name":"v2","assets":[
      {"id":7,"name":"a.zip","size":5},{"id":8,"name":"b.zip","size":6},{"id":9,"name":"x/evil","size":1},
      {"id":12,"name":"bad","size":1}]})"));
    // The first element spells out std::pair so that the list's type can be deduced for the
    // others. Both releases answer for all six IDs, even those they do not list. Asset 12 gets the
    // uuid ../x, which would climb out of /attachments/ if pasted into a path.
    for (auto [id, uuid] : {std::pair{7, "u7"}, {8, "u8"}, {9, "u9"}, {10, "u10"}, {11, "u11"}, {12, "../x"}}) {
      forge.Route("GET", "/api/v1/repos/o/w/releases/1/assets/" + std::to_string(id),
                  Reply::Json(200, nlohmann::json({{"id", id}, {"uuid", uuid}}).dump()));
      forge.Route("GET", "/api/v1/repos/o/w/releases/2/assets/" + std::to_string(id),
                  Reply::Json(200, nlohmann::json({{"id", id}, {"uuid", uuid}}).dump()));
    }
    // The bodies are as long as the sizes listed above: 5, 6 and 1 bytes.
    forge.Route("GET", "/attachments/u7", Reply::Text(200, "AAAAA"));
    forge.Route("GET", "/attachments/u8", Reply::Text(200, "BBBBBB"));
    forge.Route("GET", "/attachments/u9", Reply::Text(200, "E"));
    forge.Route("GET", "/api/v1/repos/o/w/archive/v1.tar.gz", Reply::Text(200, kArchive));
  }
  // Takes a path relative to the temporary directory: out/a.zip here is dir + "/a.zip" on a
  // command line. An unreadable file gives a marker text instead of failing, so the comparison
  // shows it.
  std::string read(const std::string& path) { return h.dir.Read(path).value_or("<none>"); }
  // Counts requests for content only. Looking up a release or an asset's detail does not count, so
  // zero means that the command stopped after reading metadata at most.
  std::size_t fetches() const {
    std::size_t n = 0;
    for (const auto& r : forge.Requests())
      n += r.path.starts_with("/attachments/") || r.path.find("/archive/") != std::string::npos;
    return n;
  }
};

// A file named .git in a plain directory makes git take the directory it
// names for the repository.
TEST_F(ReleaseDownload, NoAssetBecomesGitsControlFile) {
  // The release reuses ID 1 and assets 7 and 8, whose details and bodies are served, so only the
  // names can cause the refusal.
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v3", Reply::Json(200, R"({"id":1,"tag_name":"v3","assets":[
    {"id":7,"name":".git","size":5},{"id":8,"name":".Git..","size":6}]})"));
  // The second spelling checks that neither case nor trailing dots get a name past the rule; some
  // file systems ignore both and would store it as .git. Passing --clobber does not lift the rule
  // either.
  for (const char* name : {".git", ".Git.."}) {
    auto o = run({"release", "download", "v3", name, "--dir", dir, "--clobber"});
    EXPECT_EQ(o.code, 2) << name;
    EXPECT_THAT(o.err, HasSubstr("as a file name; pass --output")) << o.err;
  }
  // With no usable name among the assets the run fails, whereas a release that also has good names
  // skips the bad one with a notice.
  auto all = run({"release", "download", "v3", "--dir", dir});
  EXPECT_EQ(all.code, 2);
  EXPECT_FALSE(std::filesystem::exists(dir)) << "nothing is written";
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(ReleaseDownload, TheSourceArchiveIsSavedAsSentAndNeverReplacedUnasked) {
  const std::string file = dir + "/w-v1.tar.gz";
  h.outTTY = true;
  auto o = run({"release", "download", "v1", "--archive", "tar.gz", "--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("out/w-v1.tar.gz"), kArchive);
  EXPECT_THAT(o.err, HasSubstr("Downloaded w-v1.tar.gz (18 B) to " + file));
  // The file from the first run is still there, so the same command without a flag must now
  // refuse.
  o = run({"release", "download", "v1", "--archive", "tar.gz", "--dir", dir});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(file + " already exists; pass --clobber to replace it or --skip-existing to keep it"));
  o = run({"release", "download", "v1", "--archive", "tar.gz", "--dir", dir, "--skip-existing"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Skipped w-v1.tar.gz: " + file + " exists"));
  // One request after three runs: neither the refusal nor the skip asked the server for the
  // archive.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/archive/v1.tar.gz"), 1u);
  // Different content makes the replacement visible; otherwise a run that kept the file would pass
  // too.
  h.dir.Write("out/w-v1.tar.gz", "old");
  o = run({"release", "download", "v1", "--archive", "tar.gz", "--dir", dir, "--clobber"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("out/w-v1.tar.gz"), kArchive);

  // A tag with a slash names one file; a draft's missing tag says why.
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/release%2F2.0",
              Reply::Json(200, R"({"id":3,"tag_name":"release/2.0","draft":true})"));
  // The slash is escaped as %2F when the release is looked up but stays a plain slash in the
  // archive path. In the file name it becomes a dash, giving w-release-2.0.zip.
  forge.Route("GET", "/api/v1/repos/o/w/archive/release/2.0.zip", Reply::Text(200, "zip"));
  o = run({"release", "download", "release/2.0", "--archive", "zip", "--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("out/w-release-2.0.zip"), "zip");
  // Replaces the route above. The 404 together with the release's draft flag leads to the hint,
  // and --clobber is needed because the previous run left the file in place.
  forge.Route("GET", "/api/v1/repos/o/w/archive/release/2.0.zip", Reply::Json(404, R"({"message":"Not Found"})"));
  o = run({"release", "download", "release/2.0", "--archive", "zip", "--dir", dir, "--clobber"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err,
              HasSubstr("release release/2.0 is a draft whose tag does not exist yet; publish it to create the tag"));
}

TEST_F(ReleaseDownload, RefusesBeforeWritingAnything) {
  // Makes a.zip a conflict for the case that selects b.zip and a.zip, and shows at the end that
  // the --clobber cases did not touch it.
  h.dir.Write("out/a.zip", "mine");
  struct Case {
    std::vector<std::string> args;
    // In this table 2 marks a command or file name that cannot be carried out as given, 1
    // something the release does not contain.
    int code;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"v1", "--pattern", "[a-"}, 2, R"(invalid --pattern "[a-")"},
      {{"v1", "a.zip", "--archive", "zip"}, 2, "--archive downloads the source code only"},
      {{"v1", "--output", "-", "--dir", dir}, 2, "--output cannot be combined with --dir"},
      {{"v1", "--pattern", "*.zip", "--pattern", "a*", "--clobber"}, 2, "asset a.zip is selected more than once"},
      {{"v1", "--pattern", "*.zip,*.tar"}, 1, R"(no asset of release v1 matches "*.tar")"},
      {{"v1", "b.zip", "a.zip"}, 2, dir + "/a.zip already exists; pass --clobber to replace it"},
      {{"v1", "b.zip", "a.zip", "--output", "-"}, 2,
       "--output - requires a single asset, but 2 assets match; name one or pass --dir"},
      {{"v1", "b.zip", "a.zip", "--output", dir + "/one"}, 2, "--output names one file, but 2 assets match; pass --dir"},
      {{"v1", "--pattern", "*.*", "--clobber"}, 2,
       "assets app.zip (ID 10) and APP.ZIP (ID 11) differ only in case and would overwrite each other"},
      {{"v1", "x/evil"}, 2, R"(cannot use "x/evil" as a file name; pass --output)"},
      {{"v1", "12"}, 1, "asset 12 not found in release v1"},
      {{"v1", "--json", "id"}, 2, "asset downloads are files"},
      // clang-format on
  };
  // Among the cases, *.zip and a* both select a.zip, which counts as a double selection. In
  // *.zip,*.tar the comma separates two patterns, and the message names just the one without a
  // match.
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "download"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Cases with --output go without --dir, since the two together are refused and would hide the
    // error under test.
    if (std::find(c.args.begin(), c.args.end(), "--output") == c.args.end()) args.insert(args.end(), {"--dir", dir});
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Holds for the whole table: b.zip is named before the conflicting a.zip and still is not
  // fetched, so the checks cover the full selection before the first download.
  EXPECT_EQ(fetches(), 0u);
  EXPECT_EQ(read("out/a.zip"), "mine");
}

TEST_F(ReleaseDownload, EveryAssetGoesIntoTheDirectoryExceptUnsafeNames) {
  h.outTTY = true;
  // Without a tag argument the command asks for the latest release. This list leaves out asset 12,
  // so x/evil is the one name to skip and the run can succeed.
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(200, R"({"id":2,"tag_name":"v2","assets":[
      {"id":7,"name":"a.zip","size":5},{"id":8,"name":"b.zip","size":6},{"id":9,"name":"x/evil","size":1}]})"));
  auto o = run({"release", "download", "--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Skipped asset "x/evil" (ID 9): its name cannot be a file name; download it alone )"
                               "with --output"));
  EXPECT_THAT(o.err, HasSubstr("Downloaded b.zip (6 B) to " + dir + "/b.zip"));
  EXPECT_EQ(read("out/a.zip"), "AAAAA");
  EXPECT_EQ(read("out/b.zip"), "BBBBBB");
  // The slash must not create a directory x, neither beside the output directory nor inside it.
  EXPECT_FALSE(std::filesystem::exists(h.dir.Join("x")));
  EXPECT_FALSE(std::filesystem::exists(dir + "/x"));

  // Named alone it goes where --output says; an existing file is skipped.
  o = run({"release", "download", "v1", "x/evil", "--output", dir + "/evil.bin"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read("out/evil.bin"), "E");
  o = run({"release", "download", "v1", "a.zip", "b.zip", "--dir", dir, "--skip-existing"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Skipped a.zip: " + dir + "/a.zip exists"));
  // The first run fetched u7 once; the skipped a.zip did not fetch it again, although it was
  // selected through another release.
  EXPECT_EQ(forge.Count("GET", "/attachments/u7"), 1u);
}

TEST_F(ReleaseDownload, OneAssetToStandardOutputAndAFailedFetch) {
  // The argument 8 selects b.zip by its ID. Standard output must hold the asset's bytes and
  // nothing else.
  auto o = run({"release", "download", "v1", "8", "--output", "-"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "BBBBBB");
  EXPECT_THAT(o.err, Not(HasSubstr("Downloaded")));

  // An identifier that could leave the attachment route is never fetched;
  // what was written before stays.
  o = run({"release", "download", "v2", "a.zip", "bad", "--dir", dir});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("download bad: invalid attachment identifier from Vorna"));
  EXPECT_EQ(read("out/a.zip"), "AAAAA");
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad"));
  // Looks at the full request log, so the uuid ../x must not show up in any path, whichever route
  // it was meant for.
  for (const auto& r : forge.Requests()) EXPECT_THAT(r.path, Not(HasSubstr(".."))) << r.path;

  auto cut = Reply::Text(200, "BBBBBB");
  // The connection breaks partway through the body. Neither b.zip nor a temporary file may remain;
  // the directory itself exists because the run above wrote a.zip, so it can be listed.
  cut.fault = vn::testing::Fault::kDropMidBody;
  forge.Route("GET", "/attachments/u8", cut);
  o = run({"release", "download", "v1", "b.zip", "--dir", dir});
  EXPECT_EQ(o.code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/b.zip"));  // no partial file
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".vn-download")));
}

TEST_F(ReleaseDownload, ALongDownloadIsFollowedOnTheTerminal) {
  auto slow = Reply::Text(200, "BBBBBB");
  // Six chunks of one byte, 250 ms apart, stretch the download beyond a second, long enough for
  // progress to be drawn.
  slow.chunk_size = 1;
  slow.chunk_delay = std::chrono::milliseconds(250);
  forge.Route("GET", "/attachments/u8", slow);
  h.errTTY = true;
  auto o = run({"release", "download", "v1", "b.zip", "--dir", dir});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("\r\x1b[KDownloading b.zip  "));
  EXPECT_THAT(o.err, HasSubstr(" / 6 B"));
  // Carriage return plus erase-to-end-of-line comes last, so the progress line is gone when the
  // command ends.
  EXPECT_TRUE(o.err.ends_with("\r\x1b[K")) << o.err;
  EXPECT_EQ(read("out/b.zip"), "BBBBBB");

  // Not on a pipe.
  h.errTTY = false;
  // The slow reply is still in place and only errTTY differs, so a fast download cannot explain
  // the missing progress.
  o = run({"release", "download", "v1", "b.zip", "--dir", dir, "--clobber"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, Not(HasSubstr("Downloading")));
}

TEST_F(ReleaseDownload, AReleaseWithoutAssets) {
  // The reply has no assets key at all, which must read as an empty list.
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v3", Reply::Json(200, R"({"id":3,"tag_name":"v3"})"));
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/d3",
              Reply::Json(200, R"({"id":4,"tag_name":"d3","draft":true})"));
  // The draft's tag is missing on the server, so the message asks for publishing first instead of
  // offering --archive.
  forge.Route("GET", "/api/v1/repos/o/w/tags/d3", Reply::Json(404, R"({"message":"Not Found"})"));
  auto o = run({"release", "download", "v3"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(
      o.err, HasSubstr("release v3 has no assets; pass --archive zip or --archive tar.gz to download its source code"));
  o = run({"release", "download", "d3"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release d3 has no assets and is a draft whose tag does not exist yet; publish it to "
                               "download its source code"));
}

}  // namespace
}  // namespace vn::app
