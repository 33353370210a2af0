/*
 * Runs the upload command in-process against the fake forge and judges it by the exit code, the
 * printed text and the recorded requests other than GET. The fixture routes one release, v1, that
 * already holds two assets named app.zip, and writes small files into the work directory. The
 * tests go from refusals that send no write, through the order of upload and deletion, to a batch
 * with one failing file and a dry run. Requests pile up on the forge during a test, so a test that
 * counts writes twice clears them in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/release/release_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// Each file written below holds the three bytes abc, which is why the forge answers with size 3
// and the tests expect "3 B".
struct ReleaseUpload : ReleaseFixture {
  ReleaseUpload() {
    forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v1",
                Reply::Json(200, R"({"id":1,"tag_name":"v1","assets":[{"id":8,"name":"app.zip"},
                                    {"id":9,"name":"app.zip"},{"id":10,"name":"other.txt"}]})"));
    // The answer names the uploaded file; a file named bad.bin is refused.
    forge.Route("POST", "/api/v1/repos/o/w/releases/1/assets", [](const RecordedRequest& r) {
      // The name starts 10 characters after the match, the length of filename=" with its quote.
      // For filename="app.zip" matched at 0, the closing quote is at 17 and 17 - 0 - 10 leaves the
      // 7 characters of app.zip.
      auto at = r.body.find("filename=\"");
      std::string name = r.body.substr(at + 10, r.body.find('"', at + 10) - at - 10);
      if (name == "bad.bin") return Reply::Json(500, R"({"message":"storage full"})");
      return Reply::Json(201, nlohmann::json({{"id", 50}, {"name", name}, {"size", 3}}).dump());
    });
    forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/8", Reply::Json(204, ""));
    forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/9", Reply::Json(204, ""));
    for (const char* f : {"app.zip", "new.bin", "bad.bin", "last.bin"}) h.dir.Write(std::string("work/") + f, "abc");
  }
  std::string file(const std::string& name) const { return work + "/" + name; }
};

// Exit code 2 marks mistakes visible in the arguments or local files; code 1 marks clashes found
// only after the release was read.
TEST_F(ReleaseUpload, RefusesBeforeAnyWrite) {
  std::filesystem::create_directories(work + "/sub");
  // This second new.bin in another directory gives two different paths with one asset name.
  h.dir.Write("work/sub/new.bin", "x");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      // clang-format off
      {{file("new.bin"), file("last.bin"), "--name", "z.zip"}, 2, "--name requires exactly one file and a nonempty name"},
      {{file("new.bin"), "--name", " "}, 2, "--name requires exactly one file and a nonempty name"},
      {{file("new.bin"), "--name", "a\\b"}, 2, R"(--name "a\\b" cannot contain / or \)"},
      {{file("new.bin"), "--name", ".."}, 2, R"(--name ".." is not a valid file name)"},
      {{file("new.bin"), file("sub/new.bin")}, 2,
       file("new.bin") + " and " + file("sub/new.bin") + " would both be uploaded as new.bin; rename one of them"},
      {{file("sub")}, 2, file("sub") + " is not a regular file"},
      {{file("new.bin"), file("app.zip")}, 1,
       "asset app.zip already exists in release v1; pass --clobber to replace it"},
      {{file("new.bin"), "--name", "other.txt"}, 1, "asset other.txt already exists in release v1"},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "upload", "v1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Requests are not cleared between cases, so this one check covers them all. It also shows that
  // new.bin was not uploaded in the case where only app.zip clashed.
  EXPECT_EQ(writes().size(), 0u);
}

// Uses the longer spelling, release asset upload, and expects one POST followed by the deletions
// of assets 8 and 9 in the order the release lists them.
TEST_F(ReleaseUpload, ClobberUploadsFirstThenDeletesEveryOldAssetOfTheName) {
  auto o = run({"release", "asset", "upload", "v1", file("app.zip"), "--clobber", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"({"name":"app.zip"})"
                   "\n");
  auto w = writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].method, "POST");
  EXPECT_THAT(w[0].body, HasSubstr("Content-Disposition: form-data; name=\"attachment\"; filename=\"app.zip\""));
  EXPECT_THAT(w[0].body, HasSubstr("\r\n\r\nabc\r\n"));
  // A regular file goes with its length, not chunked.
  EXPECT_EQ(w[0].Header("Transfer-Encoding"), "");
  // The length must equal the whole multipart body, with its headers and boundaries, not just the
  // three bytes of the file.
  EXPECT_EQ(w[0].Header("Content-Length"), std::to_string(w[0].body.size()));
  EXPECT_EQ(w[1].path, "/api/v1/repos/o/w/releases/1/assets/8");
  EXPECT_EQ(w[2].path, "/api/v1/repos/o/w/releases/1/assets/9");

  forge.ClearRequests();
  // Routing the same method and path again replaces the 204 answer, so the second run uploads the
  // file and then fails on the first deletion.
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/8", Reply::Json(403, R"({"message":"forbidden"})"));
  o = run({"release", "upload", "v1", file("app.zip"), "--clobber", "--json", "name"});
  EXPECT_EQ(o.code, 1);
  // An item whose old asset could not be deleted counts as failed, so its uploaded asset is not in
  // the JSON output.
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("upload asset app.zip: uploaded app.zip, but could not delete the replaced asset 8: "));
  EXPECT_EQ(writes().size(), 2u);  // asset 9 stays too
}

TEST_F(ReleaseUpload, AFailedFileDoesNotStopTheOthers) {
  h.outTTY = true;
  auto o = run({"release", "upload", "v1", file("new.bin"), file("bad.bin"), file("last.bin")});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Uploaded new.bin (3 B) to release v1"));
  EXPECT_THAT(o.err, HasSubstr("upload asset bad.bin: "));
  EXPECT_THAT(o.err, HasSubstr("storage full"));
  EXPECT_THAT(o.err, HasSubstr("Uploaded last.bin (3 B) to release v1"));
  h.outTTY = false;
  // The same batch with JSON output: the failed bad.bin is missing from the array, the other two
  // keep their order, and the exit code is still 1.
  o = run({"release", "upload", "v1", file("new.bin"), file("bad.bin"), file("last.bin"), "--json", "name", "--jq",
           "[.[].name] | join(\" \")"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "new.bin last.bin\n");
}

// The release must still be read, because the deletions to report depend on the assets it lists.
// Seeing the DELETE of asset 9 shows that the item runs on to its end after the withheld POST.
TEST_F(ReleaseUpload, DryRunReadsTheReleaseAndWithholdsTheUpload) {
  auto o = run({"release", "upload", "v1", file("app.zip"), "--clobber", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes().size(), 0u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/tags/v1"), 1u);
  EXPECT_THAT(o.out, HasSubstr("would send POST " + forge.URL() + "/api/v1/repos/o/w/releases/1/assets"));
  EXPECT_THAT(o.out, HasSubstr("would send DELETE " + forge.URL() + "/api/v1/repos/o/w/releases/1/assets/9"));
}

}  // namespace
}  // namespace vn::app
