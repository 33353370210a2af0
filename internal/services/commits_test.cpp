/*
 * Checks how API commits become output records and which requests the commit calls send. The
 * conversion test needs no server: it parses a JSON answer, converts it and looks at the fields
 * and the JSON written back. The other tests share a fixture that points a real client at a fake
 * forge, register the routes a call may use, and then read the result, the error text or the
 * recorded requests.
 */
#include "internal/services/commits.h"

#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

TEST(Commits, Conversion) {
  sdk::Commit api;
  // FromJSON returns an error, so false means the text was read. The sample has an empty html_url,
  // a null author account and a committer date that is no time, one for each fallback checked
  // below.
  ASSERT_FALSE(data::FromJSON(R"({"sha":"abc","url":"https://h/api/v1/repos/o/r/git/commits/abc","html_url":"",
    "commit":{"message":"m","author":{"name":"A","email":"a@x","date":"2024-01-02T05:04:05+02:00"},
      "committer":{"name":"C","email":"c@x","date":"yesterday"}},
    "author":null,"committer":{"login":"c"},"parents":[]})",
                              api));
  Commit c = commitFrom(api);
  EXPECT_EQ(c.URL, "https://h/api/v1/repos/o/r/git/commits/abc");
  EXPECT_EQ(c.AuthorLogin, std::nullopt);
  EXPECT_EQ(c.CommitterLogin, "c");
  EXPECT_EQ(c.AuthoredAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(c.CommittedAt, "yesterday");
  auto v = data::ToValue(c);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *v, false));
  // Neither list has entries in the sample, yet both must be written as [] and not as null.
  EXPECT_NE(text.find(R"("parents":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("files":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("author_login":null)"), std::string::npos) << text;
}

// The order of the members matters: they are built from top to bottom, the client needs the
// forge's URL, and the service needs the client.
struct CommitService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Commits commits{client};
};

TEST_F(CommitService, RefsResolveToTheirCommitFirst) {
  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":1})"));
  // The slash of feature/x is escaped, so the ref stays one path segment. The answer's SHA,
  // "full", is what the diff route below is keyed by: asking for feature/x.diff would find no
  // route.
  forge.Route("GET", "/api/v1/repos/o/r/git/commits/feature%2Fx", testing::Reply::Json(200, R"({"sha":"full"})"));
  forge.Route("GET", "/api/v1/repos/o/r/git/commits/full.diff", testing::Reply::Text(200, "diff --git a b\n"));
  forge.Route("GET", "/api/v1/version", testing::Reply::Json(200, R"({"version":"1.23.0"})"));
  auto diff = commits.Diff(ctx, "o/r", "feature/x", false);
  ASSERT_TRUE(diff) << diff.error().Message();
  EXPECT_EQ(*transport::ReadAll(**diff), "diff --git a b\n");
  (void)(*diff)->Close();

  // Forgets the requests of the first diff, so that the count below covers the failed one alone.
  forge.ClearRequests();
  EXPECT_EQ(commits.Diff(ctx, "o/r", "nope", false).error().Message(), "commit \"nope\" not found in o/r");
  // A ref that does not resolve ends the call before a diff is asked for.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/git/commits/nope.diff"), 0u);

  EXPECT_EQ(commits.PullRequestOf(ctx, "o/r", "feature/x").error().Message(),
            "pull request of commit \"feature/x\" not found in o/r");
  EXPECT_EQ(commits.View(ctx, "bad", "x").error().Message(), "invalid repository \"bad\"; use owner/name");
}

TEST_F(CommitService, ListQuery) {
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              testing::Reply::Json(200, R"([{"sha":"a","parents":[{"sha":"p"}]}])"));
  auto page = commits.List(ctx, "o/r", 10, 1, {});
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].Parents, (std::vector<std::string>{"p"}));
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/commits");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Param("stat"), "false");
  EXPECT_EQ(sent[0].Param("files"), "false");
  EXPECT_EQ(sent[0].Param("verification"), "false");
  // The default query has no Ref, and the parameter must be absent, not present and empty.
  EXPECT_FALSE(sent[0].params.contains("sha"));
}

}  // namespace
}  // namespace vn::services
