/*
 * Runs the repository search command against a fake forge whose search route returns an empty
 * list, then checks the messages and the query parameters sent. What matters is less the result
 * than which parameters appear and which stay absent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct SearchRepo : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  SearchRepo() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/search", Reply::Json(200, R"({"ok":true,"data":[]})"));
  }
};

TEST_F(SearchRepo, RefusesOrderWithoutSortAndTheRepoFlag) {
  auto o = h.run({"search", "repo", "--order", "desc"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--order requires --sort"));
  o = h.run({"search", "repo", "-R", "acme/tool"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("did you mean: vn search repo --owner acme"));
  // Both refusals must come before any search request is made.
  EXPECT_TRUE(forge.Requests("GET", "/api/v1/repos/search").empty());
}

TEST_F(SearchRepo, SendsTheQueryAndOnlyTheVisibilityGiven) {
  h.outTTY = h.errTTY = true;
  auto o = h.run({"search", "repo", "command", "line", "--sort", "size", "--private=false"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no repositories matching command line"));
  auto sent = forge.Requests("GET", "/api/v1/repos/search");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("q"), "command line");
  // The default order is sent although --order was not typed.
  EXPECT_EQ(sent[0].Param("order"), "asc");
  EXPECT_EQ(sent[0].Param("is_private"), "false");
  // Absence is checked, not "false", which would restrict the search to active repositories.
  EXPECT_EQ(sent[0].params.count("archived"), 0u);

  o = h.run({"search", "repo"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Two searches have been sent by now, so back() picks the one without flags.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/search").back().params.count("is_private"), 0u);
}

}  // namespace
}  // namespace vn::app
