/*
 * Runs the label list command against a fake server and checks both what it prints and which
 * requests it sends. The fixture signs in and serves the repository, and each test adds the label
 * routes it needs. The request counts carry much of the meaning: they tell a plain listing of one
 * server page from a search or sort that reads all pages, and show that wrong flag combinations
 * stop before labels are requested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// The texts are placed in the JSON as they are, so they must not contain quotes or backslashes.
std::string labelJSON(int id, const std::string& name, const std::string& description = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","color":"ee0701","description":")" +
         description + R"("})";
}

struct LabelList : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  // No label route is set here; a test that expects labels has to add one before it runs the
  // command.
  LabelList() {
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  // 101 labels over two server pages of 100: Beta first, alpha2 and alpha last.
  void twoPages() {
    // Page 1 holds Beta, the 98 labels x102 to x199, and alpha2, which makes 100; page 2 holds the
    // last one. Further pages are an empty list, and the total is 101 on each.
    forge.Route("GET", "/api/v1/repos/o/r/labels", [](const RecordedRequest& r) {
      std::string items;
      if (r.Param("page") == "1") {
        items = labelJSON(1, "Beta");
        for (int i = 2; i <= 99; ++i) items += "," + labelJSON(i, "x" + std::to_string(i + 100));
        items += "," + labelJSON(100, "alpha2", "second");
      } else if (r.Param("page") == "2") {
        items = labelJSON(101, "alpha", "Fix URGENT things");
      }
      return Reply::Json(200, "[" + items + "]").Header("X-Total-Count", "101");
    });
  }
};

TEST_F(LabelList, ServerOrderReadsOnePageAndShowsFlags) {
  forge.Route("GET", "/api/v1/repos/o/r/labels",
              Reply::Json(200, R"([{"id":3,"name":"bug","color":"ee0701","description":"Broken","exclusive":true,)"
                               R"("is_archived":true},{"id":4,"name":"docs","color":"0e8a16"}])"));
  // Ascending order is the default, so naming it must not switch to reading all labels: one
  // request with the default limit of 30 is expected.
  auto o = run({"label", "list", "-R", "o/r", "--order", "asc"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The missing description and flags of "docs" still take up their columns, hence the two tabs at
  // the end.
  EXPECT_EQ(o.out, "3\tbug\tee0701\tBroken\texclusive, archived\n4\tdocs\t0e8a16\t\t\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/labels");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "30");
  EXPECT_EQ(sent[0].Param("page"), "1");
}

TEST_F(LabelList, SearchSortAndDescendingReadEveryPageAndWorkLocally) {
  twoPages();
  // The limit of 3 must apply after sorting. "Beta" stands between "alpha2" and the x labels only
  // if case is ignored, and "alpha" comes from the second server page.
  auto o = run({"label", "list", "-R", "o/r", "--sort", "name", "--json", "name", "--limit", "3"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"name":"alpha"},{"name":"alpha2"},{"name":"Beta"}])"
                   "\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/labels");
  // 101 labels at 100 a page need two requests, whatever --limit says.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param("limit"), "100");

  // The search matches names and descriptions ignoring case, in server order
  // unless sorted; desc reverses whatever order results.
  o = run({"label", "list", "-R", "o/r", "--search", " ALPHA ", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"name":"alpha2"},{"name":"alpha"}])"
                   "\n");
  // "urgent" occurs only in the description of label 101, in capitals.
  o = run({"label", "list", "-R", "o/r", "--search", "urgent", "--json", "name"});
  EXPECT_EQ(o.out, R"([{"name":"alpha"}])"
                   "\n");
  // The served labels carry no creation time, so their rising IDs are all that can give this
  // order.
  o = run({"label", "list", "-R", "o/r", "--sort", "created", "--order", "desc", "--json", "id", "--limit", "2"});
  EXPECT_EQ(o.out, R"([{"id":101},{"id":100}])"
                   "\n");
  // A page past the end is empty rather than an error.
  o = run({"label", "list", "-R", "o/r", "--order", "desc", "--json", "id", "--page", "9"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");
}

TEST_F(LabelList, OrganisationLabelsAndTheirErrors) {
  forge.Route("GET", "/api/v1/orgs/acme/labels", Reply::Json(200, "[" + labelJSON(5, "team") + "]"));
  auto o = run({"label", "list", "--org", "acme", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"name":"team"}])"
                   "\n");

  o = run({"label", "list", "--org", "acme", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--org cannot be combined with --repo"));
  // The count is still 1 from the first run, so the conflict was found before a second request
  // went out.
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/acme/labels"), 1u);

  forge.Route("GET", "/api/v1/orgs/nope/labels", Reply::Json(404, R"({"message":"not found"})"));
  o = run({"label", "list", "--org", "nope"});
  EXPECT_NE(o.code, 0);
  EXPECT_THAT(o.err, HasSubstr("organization \"nope\" not found"));
}

TEST_F(LabelList, WebOpensTheLabelPageAndTakesNoListingFlag) {
  // Exit code 2 and no label request: the flags are refused before either the browser or the
  // listing is reached.
  auto o = run({"label", "list", "-R", "o/r", "--web", "--sort", "name"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--sort cannot be combined with --web"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u);
}

}  // namespace
}  // namespace vn::app
