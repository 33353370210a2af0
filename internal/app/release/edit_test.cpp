#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/release/release_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

TEST_F(ReleaseFixture, PublishWarnsForPublishedReleasesAndPublishesDrafts) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v1", Reply::Json(200, R"({"id":1,"tag_name":"v1"})"));
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2",
              Reply::Json(200, R"({"id":2,"tag_name":"v2","draft":true})"));
  forge.Route("PATCH", "/api/v1/repos/o/w/releases/2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  auto o = run({"release", "publish", "v1", "v2", "--json", "tag,draft"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Release v1 is already published"));
  EXPECT_EQ(o.out, R"([{"draft":false,"tag":"v1"},{"draft":false,"tag":"v2"}])"
                   "\n");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/w/releases/2");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json(sent[0].body).value("draft", true), false);
  EXPECT_TRUE(json(sent[0].body).value("prerelease", nlohmann::json()).is_null());
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/w/releases/1"), 0u);

  o = run({"release", "publish", "gone", "v2"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release gone: not found in o/w"));
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/w/releases/2"), 2u);
}

TEST_F(ReleaseFixture, DeleteConfirmsFirstThenDeletesEachRelease) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/2", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/w/tags/v2", Reply::Json(500, R"({"message":"tag is protected"})"));

  auto o = run({"release", "delete", "v1", "v2"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to delete 2 releases (v1, v2) from o/w; rerun with --yes"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/tags/v2"), 0u);

  o = run({"release", "delete", "v1", "v2", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v1: not found in o/w"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/releases/2"), 1u);
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/tags/v2"), 0u);

  o = run({"release", "delete", "v2", "--yes", "--delete-tag"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v2: release deleted, but tag deletion failed: "));
  EXPECT_THAT(o.err, HasSubstr("tag is protected"));

  o = run({"release", "delete", "v2", "--delete-tag", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("would send DELETE " + forge.URL() + "/api/v1/repos/o/w/releases/2"));
  EXPECT_THAT(o.out, HasSubstr("would send DELETE " + forge.URL() + "/api/v1/repos/o/w/tags/v2"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/releases/2"), 2u);

  o = run({"release", "delete", "v2", "--json", "id"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("release deletion does not return a resource"));
}

TEST_F(ReleaseFixture, DeleteSuccessLinesSayWhatHappenedToTheTag) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/2", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/w/tags/v2", Reply::Json(204, ""));
  h.outTTY = true;
  auto o = run({"release", "delete", "v2", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted release v2 from o/w (tag kept; use --delete-tag)"));
  o = run({"release", "delete", "v2", "--yes", "--delete-tag"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted release v2 and its tag from o/w"));
  EXPECT_THAT(o.err, Not(HasSubstr("tag kept")));
}

}  // namespace
}  // namespace vn::app
