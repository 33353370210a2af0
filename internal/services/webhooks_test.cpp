/*
 * Checks the pure helpers for URLs and events with tables of cases, and the Webhooks methods
 * against a fake forge with canned replies. The service tests look at the returned hook and also
 * at what was sent: the exact body of an edit, the number of reads around it, and that refused
 * calls send nothing at all. One sample hook serves most replies, so the expected values in
 * several tests depend on its fields.
 */
#include "internal/services/webhooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using ::testing::HasSubstr;
using testing::Reply;

TEST(WebhookURL, RedactsCredentialsAndChatPaths) {
  // The type given decides about the path: chat.example is redacted because its type is "slack".
  // The escaped path of the ci.example case must come back still escaped, and a relative URL gives
  // the same empty result as text that is no URL.
  struct Case {
    std::string url, type, shown;
  } cases[] = {
      {"https://hooks.slack.example/services/T1/B2/XYZ", "slack", "https://hooks.slack.example/…"},
      {"https://chat.example/services/T1/B2/XYZ?k=v", "slack", "https://chat.example/…?…"},
      {"https://ci.example/hook/a%20b", "vorna", "https://ci.example/hook/a%20b"},
      {"https://user:pw@ci.example:8443/hook?token=1#frag", "vorna", "https://ci.example:8443/hook?…"},
      {"https://slack.example/", "slack", "https://slack.example/"},
      {"not a url", "vorna", ""},
      {"/relative/only", "vorna", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURL(c.url, c.type), c.shown) << c.url;
}

TEST(WebhookEvents, NarrowsToTheNamesCreationAccepts) {
  using V = std::vector<std::string>;
  // In the last case the approved outcome is folded into pull_request_review, but
  // pull_request_sync is missing, so the group still becomes pull_request_only. The third case
  // ends with "push" twice and must keep one.
  struct Case {
    V in, out;
  } cases[] = {
      {{"issues", "push"}, {"issues_only", "push"}},
      {{"issues", "issue_assign", "issue_comment", "issue_label", "issue_milestone"},
       {"issues", "issue_assign", "issue_comment", "issue_label", "issue_milestone"}},
      {{"pull_request_review_approved", "pull_request_review_rejected", "pull_request_review_comment", "push", "push"},
       {"pull_request_review", "push"}},
      {{"pull_request", "pull_request_assign", "pull_request_comment", "pull_request_label", "pull_request_milestone",
        "pull_request_review_approved", "pull_request_review_request"},
       {"pull_request_only", "pull_request_assign", "pull_request_comment", "pull_request_label",
        "pull_request_milestone", "pull_request_review", "pull_request_review_request"}},
  };
  // The failure text uses the first input event, so a case must not have an empty input.
  for (const auto& c : cases) EXPECT_EQ(narrowedEvents(c.in), c.out) << c.in.front();
}

// Chosen to exercise the conversion: a chat type with a path to hide, events out of alphabetical
// order, an extra config entry, and an update time in the year 1 that must count as not set.
constexpr const char* kHook =
    R"({"id":3,"type":"slack","active":true,"branch_filter":"main","events":["push","create"],)"
    R"("config":{"url":"https://chat.example/services/T/B/X","content_type":"json","channel":"#a"},)"
    R"("created_at":"2026-01-02T03:04:05Z","updated_at":"0001-01-01T00:00:00Z"})";

// With the defaults this is a repository scope. A non-empty org or a true global takes precedence
// over the repository.
OwnerScope scopeOf(std::string repository, std::string org = "", bool global = false) {
  OwnerScope s;
  s.Repository = std::move(repository);
  s.Organization = std::move(org);
  s.Global = global;
  return s;
}

struct WebhookService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  // RevealURL keeps its default of false, so URLs from this service are redacted.
  Webhooks repo{client, scopeOf("o/r")};
  void SetUp() override { resetPageSizes(); }
};

TEST_F(WebhookService, ListAndViewConvertAndRedact) {
  // The null after the hook must not become an item.
  forge.Route("GET", "/api/v1/repos/o/r/hooks", Reply::Json(200, std::string("[") + kHook + ",null]"));
  auto page = repo.List(ctx, 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  const auto& h = page->Items[0];
  EXPECT_EQ(h.URL, "https://chat.example/…");
  // The sample lists push before create; the converted hook has them sorted.
  EXPECT_EQ(h.Events, (std::vector<std::string>{"create", "push"}));
  EXPECT_EQ(h.ContentType, "json");
  EXPECT_EQ(h.CreatedAt.value_or(""), "2026-01-02T03:04:05Z");
  EXPECT_FALSE(h.UpdatedAt);

  forge.Route("GET", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kHook));
  // A copy is changed, so that repo itself goes on redacting in the rest of the test.
  Webhooks reveal = repo;
  reveal.RevealURL = true;
  auto v = reveal.View(ctx, 3);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->URL, "https://chat.example/services/T/B/X");

  forge.Route("GET", "/api/v1/repos/o/r/hooks/9", Reply::Json(404, R"({"message":"not found"})"));
  // The repository itself answers, and the 404 is then put down to the webhook.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":1})"));
  auto missing = repo.View(ctx, 9);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "webhook 9 not found in o/r");
}

TEST_F(WebhookService, EditKeepsWhatIsNotGivenAndReadsAround) {
  forge.Route("GET", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kHook));
  forge.Route("PATCH", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kHook));
  WebhookOptions opt;
  // Present but empty, which is a choice to send no header. Left unset, the edit would be refused.
  opt.AuthorizationHeader = "";
  opt.Config = std::map<std::string, std::string>{{"channel", "#b"}};
  auto r = repo.Edit(ctx, 3, opt);
  ASSERT_TRUE(r) << r.error().Message();
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/hooks/3");
  ASSERT_EQ(sent.size(), 1u);
  // Only "channel" was given, so the rest is what Edit took from its first read: the full URL and
  // not the redacted one, the events in the server's order and the branch filter. Active was not
  // given and goes out as null.
  EXPECT_EQ(sent[0].body,
            R"({"config":{"channel":"#b","content_type":"json","url":"https://chat.example/services/T/B/X"},)"
            R"("events":["push","create"],"branch_filter":"main","active":null,"authorization_header":""})");
  // One read before the edit to merge with, and one after it for the result.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/hooks/3").size(), 2u);

  // The instance answers with the edited hook: no second read.
  forge.Route("GET", "/api/v1/admin/hooks/3", Reply::Json(200, kHook));
  forge.Route("PATCH", "/api/v1/admin/hooks/3", Reply::Json(200, kHook));
  Webhooks global{client, scopeOf("", "", true)};
  ASSERT_TRUE(global.Edit(ctx, 3, opt));
  EXPECT_EQ(forge.Requests("GET", "/api/v1/admin/hooks/3").size(), 1u);
}

// No routes are registered, as each call has to fail before it reaches the forge.
TEST_F(WebhookService, RefusalsSendNothing) {
  WebhookOptions noAuth;
  auto r = repo.Edit(ctx, 3, noAuth);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("webhook editing without an authorization choice is unsupported"));
  WebhookOptions secret;
  // With the header choice made, the secret is the only thing left to refuse.
  secret.AuthorizationHeader = "";
  secret.Config = std::map<std::string, std::string>{{"secret", "x"}};
  r = repo.Edit(ctx, 3, secret);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("webhook secret editing is unsupported"));
  Webhooks org{client, scopeOf("", "acme")};
  EXPECT_EQ(org.Test(ctx, 3).Message(),
            "testing webhooks outside a repository is unsupported: Vorna tests only repository webhooks");
  // Holds for all three refusals above, since the forge records requests over the whole test.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(WebhookService, CreateOfASystemHookMarksItAndTestOfAnEmptyRepository) {
  forge.Route("POST", "/api/v1/admin/hooks", Reply::Json(201, kHook));
  Webhooks global{client, scopeOf("", "", true)};
  WebhookOptions opt;
  opt.Type = "vorna";
  ASSERT_TRUE(global.Create(ctx, opt));
  auto sent = forge.Requests("POST", "/api/v1/admin/hooks");
  ASSERT_EQ(sent.size(), 1u);
  // No config was given, so the marker must be its only entry.
  EXPECT_THAT(sent[0].body, HasSubstr(R"("config":{"is_system_webhook":"true"})"));
  // Events that were not given are sent as null and not as an empty list.
  EXPECT_THAT(sent[0].body, HasSubstr(R"("events":null)"));

  // A server error is turned into advice because its message says that the repository is empty.
  forge.Route("POST", "/api/v1/repos/o/r/hooks/3/tests", Reply::Json(500, R"({"message":"repository is empty"})"));
  EXPECT_EQ(repo.Test(ctx, 3).Message(), "o/r is empty; push a commit before testing its webhooks");
}

}  // namespace
}  // namespace vn::services
