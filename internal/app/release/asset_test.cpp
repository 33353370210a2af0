#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/release/release_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// v1 holds five assets: two named app.zip, one named 12, and a.zip (ID 7)
// beside App.zip.
const char* kV1 = R"({"id":1,"tag_name":"v1","assets":[
  {"id":7,"name":"a.zip","size":1536,"download_count":3,"created_at":"2024-05-01T10:00:00Z",
   "browser_download_url":"http://x/a.zip"},
  {"id":8,"name":"app.zip","size":10},{"id":9,"name":"app.zip","size":20},
  {"id":10,"name":"12","size":1},{"id":12,"name":"App.zip","size":2}]})";

struct ReleaseAssets : ReleaseFixture {
  ReleaseAssets() {
    forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v1", Reply::Json(200, kV1));
    forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v0", Reply::Json(200, R"({"id":2,"tag_name":"v0"})"));
  }
};

TEST_F(ReleaseAssets, ListPagesTheAssetsOfTheRelease) {
  auto o = run({"release", "asset", "list", "v1", "--limit", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "7\ta.zip\t1536\t3\t2024-05-01T10:00:00Z\thttp://x/a.zip\n"
            "8\tapp.zip\t10\t0\t\t\n");
  EXPECT_THAT(o.err, HasSubstr("more results available; use --page 2"));
  o = run({"release", "asset", "list", "v1", "--limit", "2", "--page", "3", "--json", "id,name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"id":12,"name":"App.zip"}])"
                   "\n");
  o = run({"release", "asset", "list", "v0", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");

  h.outTTY = true;
  o = run({"release", "asset", "list", "v1", "--limit", "1"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("1.5 KiB"));
  EXPECT_THAT(o.out, HasSubstr("CREATED\x1B[0m\n"));  // no URL column
  // Past the last page: the release has assets, just not that many.
  o = run({"release", "asset", "list", "v1", "--limit", "2", "--page", "4"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("page 4 is past the end of 5 assets of release v1 in o/w"));
}

TEST_F(ReleaseAssets, RenameChecksTheNameAndItsNeighbours) {
  forge.Route("PATCH", "/api/v1/repos/o/w/releases/1/assets/7", Reply::Json(200, R"({"id":7,"name":"b.zip"})"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"a.zip"}, 2, "release asset edit requires --name"},
      {{"a.zip", "--name", "dir/b.zip"}, 2, R"(--name "dir/b.zip" cannot contain / or \)"},
      {{"a.zip", "--name", ".."}, 2, R"(--name ".." is not a valid file name)"},
      {{"a.zip", "--name", "App.zip"}, 1, R"(asset App.zip already exists in release v1; delete it first)"},
      {{"app.zip", "--name", "x"}, 1, R"(asset "app.zip" is ambiguous in release v1 (IDs 8, 9); pass an ID)"},
      {{"APP.ZIP", "--name", "x"}, 1, R"(asset "APP.ZIP" not found in release v1)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "asset", "edit", "v1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_EQ(writes().size(), 0u);

  auto o = run({"release", "asset", "edit", "v1", "7", "--name", "b.zip", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"({"name":"b.zip"})"
                   "\n");
  EXPECT_EQ(json(writes().at(0).body), nlohmann::json::parse(R"({"name":"b.zip"})"));
}

TEST_F(ReleaseAssets, DeleteFindsEveryAssetBeforeAsking) {
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/10", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/12", Reply::Json(500, R"({"message":"locked"})"));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/1/assets/7", Reply::Json(204, ""));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"a.zip", "7"}, 2, "asset a.zip is selected more than once"},
      {{"a.zip"}, 2, "confirmation required to delete asset a.zip; rerun with --yes"},
      {{"13", "--yes"}, 1, "asset 13 not found in release v1"},
      {{"13", "--by-name", "--yes"}, 1, R"(asset "13" not found in release v1)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "asset", "delete", "v1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_EQ(writes().size(), 0u);

  // 12 is an ID unless --by-name; a failed deletion does not stop the rest.
  auto o = run({"release", "asset", "delete", "v1", "12", "a.zip", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("delete asset App.zip: "));
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(writes()[1].path, "/api/v1/repos/o/w/releases/1/assets/7");
  h.outTTY = true;
  o = run({"release", "asset", "delete", "v1", "12", "--by-name", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted asset 12 (ID 10) from release v1"));
}

}  // namespace
}  // namespace vn::app
