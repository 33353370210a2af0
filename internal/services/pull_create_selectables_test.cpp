/*
 * Checks front matter stripping, the choice of a template and the loading of the form's choices.
 * The front matter cases work on plain strings, while the others call the service against a fake
 * forge and compare both the results and the requests it recorded. The template tests rely on
 * paths without a registered reply counting as missing files.
 */
#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/services/pull_create_choices.h"
#include "internal/services/pulls.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

TEST(PullTemplate, FrontMatter) {
  // Pairs of input and expected output. The first two lose their front matter, and the second
  // keeps the blank line after it. The others come back unchanged: blank matter, no mapping, no
  // closing rule, rules of two dashes, a rule that is not on the first line, and a lone rule
  // without a newline.
  const std::pair<std::string, std::string> cases[] = {
      {"---\ntitle: x\n---\nBody\n", "Body\n"},
      {"----\ntitle: x\n----  \n\nBody", "\nBody"},
      {"---\n---\nBody\n", "---\n---\nBody\n"},
      {"---\n  \n---\nBody\n", "---\n  \n---\nBody\n"},
      {"---\njust words\n---\nBody\n", "---\njust words\n---\nBody\n"},
      {"---\ntitle: x\nBody\n", "---\ntitle: x\nBody\n"},
      {"--\ntitle: x\n--\nBody\n", "--\ntitle: x\n--\nBody\n"},
      {"\n---\ntitle: x\n---\nBody\n", "\n---\ntitle: x\n---\nBody\n"},
      {"---", "---"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(withoutFrontMatter(in), want) << in;
}

struct PullCreateChoicesService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Pulls pulls{client, "o/r"};

  std::string raw(const std::string& path) { return "/api/v1/repos/o/r/raw/" + path; }
};

TEST_F(PullCreateChoicesService, TemplateTakesTheFirstPathInTableOrder) {
  // This path ranks below the one registered next, so its text must not be returned.
  forge.Route("GET", raw(".github/PULL_REQUEST_TEMPLATE.md"), Reply::Text(200, "github"));
  forge.Route("GET", raw("pull_request_template.md"), Reply::Text(200, "---\na: 1\n---\nroot"));
  auto got = pulls.Template(ctx, "dev");
  ASSERT_TRUE(got) << got.error().Message();
  // The "a: 1" block is gone too, so the front matter is stripped from fetched templates.
  EXPECT_EQ(*got, "root");
  auto sent = forge.Requests("GET", raw("pull_request_template.md"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("ref"), "dev");
  // Every path in the table is asked for, even though the second one wins.
  EXPECT_EQ(forge.Requests().size(), 6u);

  // The path of highest rank now fails with something other than a 404. The call has to fail as
  // well, although the second path still has a template.
  forge.Route("GET", raw("PULL_REQUEST_TEMPLATE.md"), Reply::Json(500, R"({"message":"boom"})"));
  auto failed = pulls.Template(ctx, "dev");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("boom"), std::string::npos) << failed.error().Message();
}

TEST_F(PullCreateChoicesService, TemplateIsCutAtOneMebibyteAndMissingIsEmpty) {
  // No reply is registered yet, so all paths are missing, which gives an empty text and no error.
  auto none = pulls.Template(ctx, "main");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "");

  // Twice the limit; the surplus is dropped without an error.
  forge.Route("GET", raw(".vorna/pull_request_template.md"), Reply::Text(200, std::string(2 << 20, 'x')));
  auto big = pulls.Template(ctx, "main");
  ASSERT_TRUE(big) << big.error().Message();
  EXPECT_EQ(big->size(), 1u << 20);
}

TEST_F(PullCreateChoicesService, CreateChoicesLoadTemplateAndMetadata) {
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","default_branch":"trunk","has_pull_requests":true,
                                   "permissions":{"push":true}})"));
  forge.Route("GET", raw("PULL_REQUEST_TEMPLATE.md"), Reply::Text(200, "Describe"));
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, R"([{"login":"bob"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, "[]"));
  // The owner is a user and not an organisation, and loading the choices has to get past this 404.
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/users/o", Reply::Json(200, R"({"login":"o"})"));
  auto got = pulls.CreateChoices(ctx);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Base.DefaultBranch, "trunk");
  // Two separate flags: this one comes straight from the repository record, the next is set once
  // the metadata has been loaded.
  EXPECT_TRUE(got->Base.CanPush);
  EXPECT_TRUE(got->CanPush);
  EXPECT_EQ(got->Template, "Describe");
  EXPECT_EQ(got->Assignees, std::vector<std::string>{"bob"});
  // The template is read at the repository's default branch, not at a fixed name.
  EXPECT_EQ(forge.Requests("GET", raw("PULL_REQUEST_TEMPLATE.md"))[0].Param("ref"), "trunk");
}

TEST_F(PullCreateChoicesService, CreateChoicesStopWhenPullRequestsAreOffOrPushIsNot) {
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","has_pull_requests":false})"));
  auto off = pulls.CreateChoices(ctx);
  ASSERT_FALSE(off);
  EXPECT_NE(errors::As<UnitError>(off.error()), nullptr) << off.error().Message();
  // Only the repository itself was read; neither the template nor the metadata was asked for.
  EXPECT_EQ(forge.Requests().size(), 1u);

  // This reply carries no permissions. The base then counts as pushable while the form's own flag
  // stays false, and the assignees are never requested.
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","has_pull_requests":true})"));
  auto readOnly = pulls.CreateChoices(ctx);
  ASSERT_TRUE(readOnly) << readOnly.error().Message();
  EXPECT_TRUE(readOnly->Base.CanPush);
  EXPECT_FALSE(readOnly->CanPush);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/assignees"), 0u);
}

}  // namespace
}  // namespace vn::services
