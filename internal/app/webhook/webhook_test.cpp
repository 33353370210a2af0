/*
 * Runs the webhook commands through a harness whose fake forge answers their HTTP requests, then
 * checks the exit code, both output streams and the requests the forge received. The fixture signs
 * in and answers for repository o/r before each test body, so a test adds just the hook endpoints
 * it needs. One JSON webhook serves as the reply throughout, which lets the tests compare its full
 * URL with the redacted form. The event-collapsing test needs neither harness nor forge and calls
 * its function directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/webhook/webhook.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The events stand in unsorted order and the URL has both a path and a query, so sorting and both
// halves of the redaction show up in the output.
constexpr const char* kSlack =
    R"({"id":3,"type":"slack","active":true,"events":["push","create"],"branch_filter":"",)"
    R"("config":{"url":"https://chat.example/services/T1/B2/XYZ?k=v","content_type":"json"},)"
    R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-03T03:04:05Z"})";

struct Webhook : ::testing::Test {
  Harness h;
  Webhook() {
    h.signIn();
    h.forge().Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r"})"));
  }
};

TEST(WebhookEvents, CollapseWholeGroups) {
  using V = std::vector<std::string>;
  // Five issue event names shrink to one entry with their count, while create and push stay as
  // they are.
  EXPECT_EQ(
      collapsedEvents(V{"create", "issue_assign", "issue_comment", "issue_label", "issue_milestone", "issues", "push"}),
      "create, issues (5), push");
  // Two pull request events do not make up the whole group, so both keep their own names.
  EXPECT_EQ(collapsedEvents(V{"pull_request", "pull_request_assign", "push"}),
            "pull_request, pull_request_assign, push");
}

TEST_F(Webhook, ListRedactsAndSortsEvents) {
  // The query holds the default limit of 30 and page 1, as the command passes neither flag.
  h.forge().Expect("GET", "/api/v1/repos/o/r/hooks?limit=30&page=1", Reply::Json(200, std::string("[") + kSlack + "]"));
  auto o = h.run({"webhook", "list", "-R", "o/r", "--json", "url,events"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The keys come out as events, then url, although --json asked for them the other way round.
  EXPECT_EQ(o.out, "[{\"events\":[\"create\",\"push\"],\"url\":\"https://chat.example/…?…\"}]\n");
  o = h.run({"webhook", "ls", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped rows are tab-separated with no header line, and true reads as yes.
  EXPECT_EQ(o.out, "3\tslack\tyes\thttps://chat.example/…?…\tcreate,push\n");
}

TEST_F(Webhook, ScopesPickTheirEndpoints) {
  h.forge().Route("GET", "/api/v1/user/hooks", Reply::Json(200, "[]"));
  h.forge().Route("GET", "/api/v1/orgs/acme/hooks", Reply::Json(200, std::string("[") + kSlack + "]"));
  h.forge().Route("GET", "/api/v1/admin/hooks/3", Reply::Json(200, kSlack));
  auto o = h.run({"webhook", "list", "--account", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  // An empty list still prints a JSON array, so a script can parse it.
  EXPECT_EQ(o.out, "[]\n");
  o = h.run({"webhook", "list", "--org", "acme"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("3\tslack"));
  // The ID is accepted with a leading #, and --reveal-url prints the URL in full.
  o = h.run({"webhook", "view", "#3", "--global", "--reveal-url", "--json", "url"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"url\":\"https://chat.example/services/T1/B2/XYZ?k=v\"}\n");
  o = h.run({"webhook", "list", "--org", "acme", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--org cannot be combined with --repo"));
}

TEST_F(Webhook, ViewPiped) {
  h.forge().Route("GET", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kSlack));
  auto o = h.run({"webhook", "view", "3", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("https://chat.example/…?…"));
  EXPECT_THAT(o.out, HasSubstr("active:\ttrue\n"));
  EXPECT_THAT(o.out, HasSubstr("type:\tslack\n"));
  EXPECT_THAT(o.out, HasSubstr("scope:\to/r\n"));
  EXPECT_THAT(o.out, HasSubstr("events:\tcreate, push\n"));
  EXPECT_THAT(o.out, HasSubstr("updated:\t2026-01-03T03:04:05Z\n"));
  EXPECT_THAT(o.out, HasSubstr("/o/r/settings/hooks/3"));
  // XYZ occurs just in the URL's path, so finding it anywhere would mean the redaction had leaked.
  EXPECT_THAT(o.out, ::testing::Not(HasSubstr("XYZ")));
}

TEST_F(Webhook, DeleteAndTest) {
  h.forge().Route("GET", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kSlack));
  h.forge().Route("GET", "/api/v1/repos/o/r/hooks/4", Reply::Json(404, R"({"message":"not found"})"));
  h.forge().Route("DELETE", "/api/v1/repos/o/r/hooks/3", Reply::Text(204, ""));
  h.forge().Route("POST", "/api/v1/repos/o/r/hooks/3/tests", Reply::Text(204, ""));
  auto o = h.run({"webhook", "delete", "4", "-R", "o/r", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("webhook 4 not found in o/r"));
  o = h.run({"webhook", "rm", "3", "-R", "o/r", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.forge().Requests("DELETE", "/api/v1/repos/o/r/hooks/3").size(), 1u);

  // The second case passes --account and --org together and expects the message to name --org.
  for (auto [flags, named] : {std::pair{std::vector<std::string>{"--global"}, "--global"},
                              std::pair{std::vector<std::string>{"--account", "--org", "x"}, "--org"}}) {
    auto args = std::vector<std::string>{"webhook", "test", "3"};
    args.insert(args.end(), flags.begin(), flags.end());
    o = h.run(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_THAT(o.err, HasSubstr(std::string("webhook test cannot be combined with ") + named));
  }
  // The refused runs must not have posted a delivery here; the count of one further down relies on
  // this too.
  EXPECT_TRUE(h.forge().Requests("POST", "/api/v1/repos/o/r/hooks/3/tests").empty());
  h.outTTY = true;
  o = h.run({"webhook", "test", "3", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Sent a test delivery to webhook 3 (https://chat.example/…?…) in o/r"));
  EXPECT_EQ(h.forge().Requests("POST", "/api/v1/repos/o/r/hooks/3/tests").size(), 1u);
  h.outTTY = false;
  for (const char* bad : {"0", "-1", "word"}) {
    o = h.run({"webhook", "view", bad, "-R", "o/r"});
    EXPECT_EQ(o.code, 2) << bad;
  }
}

}  // namespace
}  // namespace vn::app
