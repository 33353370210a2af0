/*
 * Checks the secret and variable operations against a fake forge that serves canned replies and
 * records the requests it gets. The tests register routes, call the operation and compare the
 * result, the error text or the exact body sent. Several also check what was not sent, which is
 * why they clear the request log before the step they count.
 */
#include "internal/services/action_values.h"

#include <gtest/gtest.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Each test gets a fresh forge and a client pointed at it. The helpers copy that client into a
// service object for the scope under test.
struct ActionValues : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok", false);
  Ctx ctx;
  ActionSecrets secrets(ActionScope s) const { return {client, std::move(s)}; }
  ActionVariables variables(ActionScope s) const { return {client, std::move(s)}; }
  // Page sizes are kept outside the fixture, so they are reset to stop one test from affecting the
  // next.
  void SetUp() override { resetPageSizes(); }
};

TEST_F(ActionValues, ScopesChooseTheirEndpoints) {
  // All three owners are set at once, to show that the account comes first, then the organisation.
  ActionScope both{"o/w", "acme", true};
  EXPECT_EQ(both.String(), "your account");
  EXPECT_EQ((ActionScope{"o/w", "acme", false}).String(), "organization acme");
  EXPECT_EQ((ActionScope{"o/w", "", false}).String(), "o/w");

  forge.Route("PUT", "/api/v1/user/actions/secrets/tok", Reply::Text(201, ""));
  auto set = secrets(both).Set(ctx, "tok", "v", "");
  ASSERT_TRUE(set) << set.error().Message();
  // The path carries the name as given, "tok"; only the returned record has it in upper case.
  EXPECT_EQ(set->Name, "TOK");
  auto sent = forge.Requests("PUT", "/api/v1/user/actions/secrets/tok");
  ASSERT_EQ(sent.size(), 1u);
  // The empty description is sent explicitly and not left out of the body.
  EXPECT_EQ(sent[0].body, R"({"data":"v","description":""})");

  // The account's secrets cannot be listed: nothing is sent.
  forge.ClearRequests();
  auto listed = secrets(both).ListPage(ctx, 30, 1);
  ASSERT_FALSE(listed);
  EXPECT_NE(errors::As<CapabilityError>(listed.error()), nullptr);
  EXPECT_EQ(listed.error().Message(),
            "account secret listing is unsupported: Vorna exposes account secret set/delete operations only");
  // Shows that the refusal happens locally, before any request.
  EXPECT_TRUE(forge.Requests().empty());

  EXPECT_EQ(secrets({"bad", "", false}).Delete(ctx, "X").Message(), "invalid repository \"bad\"; use owner/name");
}

TEST_F(ActionValues, ListsSkipNullEntriesAndKeepMissingTimesNull) {
  // Three entries with a null in the middle give two items. 10:00:00.5 at +02:00 becomes
  // 08:00:00Z: shifted to UTC, with the fraction dropped.
  forge.Route("GET", "/api/v1/repos/o/w/actions/secrets",
              Reply::Json(200, R"([{"name":"A","description":"d","created_at":"2024-05-01T10:00:00.5+02:00"},null,)"
                               R"({"name":"B"}])"));
  auto page = secrets({"o/w", "", false}).ListPage(ctx, 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].CreatedAt, "2024-05-01T08:00:00Z");
  EXPECT_EQ(page->Items[1].CreatedAt, std::nullopt);

  forge.Route("GET", "/api/v1/orgs/acme/actions/variables",
              Reply::Json(200, R"([{"owner_id":3,"repo_id":0,"name":"REGION","data":"eu","description":"where"}])"));
  auto vars = variables({"", "acme", false}).ListPage(ctx, 30, 1);
  ASSERT_TRUE(vars) << vars.error().Message();
  ASSERT_EQ(vars->Items.size(), 1u);
  // The server's "data" field ends up in Value.
  EXPECT_EQ(vars->Items[0].Value, "eu");
  EXPECT_EQ(vars->Items[0].Description, "where");

  forge.Route("GET", "/api/v1/orgs/gone/actions/variables", Reply::Json(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(variables({"", "gone", false}).ListPage(ctx, 30, 1).error().Message(), "organization gone not found");
}

TEST_F(ActionValues, VariableSetCreatesOrUpdates) {
  ActionScope repo{"o/w", "", false};
  forge.Route("GET", "/api/v1/repos/o/w/actions/variables/region",
              Reply::Json(200, R"({"name":"REGION","data":"us","description":"kept"})"));
  forge.Route("PUT", "/api/v1/repos/o/w/actions/variables/region", Reply::Text(204, ""));
  forge.Route("GET", "/api/v1/repos/o/w/actions/variables/new",
              Reply::Json(404, R"({"message":"variable not found"})"));
  forge.Route("POST", "/api/v1/repos/o/w/actions/variables/new", Reply::Text(201, ""));

  struct Case {
    std::string name;
    std::optional<std::string> description;
    std::string method, body;
  };
  // The cases pair an existing and a new variable with a present or absent description. For
  // "region", nullopt keeps "kept" while "" clears it; for "new", nullopt sends an empty
  // description.
  for (const auto& c : std::vector<Case>{
           {"region", std::nullopt, "PUT", R"({"name":"region","value":"eu","description":"kept"})"},
           {"region", "", "PUT", R"({"name":"region","value":"eu","description":""})"},
           {"new", std::nullopt, "POST", R"({"value":"eu","description":""})"},
           {"new", "d", "POST", R"({"value":"eu","description":"d"})"},
       }) {
    // Cleared for each case, as "region" and "new" both appear twice and the count below expects
    // exactly one request.
    forge.ClearRequests();
    auto set = variables(repo).Set(ctx, c.name, "eu", c.description);
    ASSERT_TRUE(set) << set.error().Message();
    EXPECT_EQ(set->Name, text::ToUpper(c.name));
    auto sent = forge.Requests(c.method, "/api/v1/repos/o/w/actions/variables/" + c.name);
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].body, c.body);
  }

  // A 404 that does not name the variable is about the owner: nothing is written.
  forge.ClearRequests();
  forge.Route("GET", "/api/v1/repos/o/gone/actions/variables/x", Reply::Json(404, R"({"message":"Not Found"})"));
  forge.Route("GET", "/api/v1/repos/o/gone", Reply::Json(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(variables({"o/gone", "", false}).Set(ctx, "x", "v", std::nullopt).error().Message(),
            "repository o/gone not found");
  // An account has no owner to name, so the plain API error must come through and not a
  // NotFoundError.
  forge.Route("GET", "/api/v1/user/actions/variables/x", Reply::Json(404, R"({"message":"Not Found"})"));
  auto account = variables({"", "", true}).Set(ctx, "x", "v", std::nullopt);
  ASSERT_FALSE(account);
  EXPECT_EQ(errors::As<NotFoundError>(account.error()), nullptr);
  ASSERT_NE(apiError(account.error()), nullptr);
  // Covers both failed calls above: reading was tried, but no PUT or POST followed.
  for (const auto& r : forge.Requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(ActionValues, MissingValuesAreNamedUpperCasedInTheirScope) {
  // The message contains the word "secret", so the 404 is put down to the secret and not to the
  // repository.
  forge.Route("DELETE", "/api/v1/repos/o/w/actions/secrets/deploy",
              Reply::Json(404, R"({"message":"secret not found"})"));
  Error err = secrets({"o/w", "", false}).Delete(ctx, "deploy");
  const auto* missing = errors::As<NotFoundError>(err);
  ASSERT_NE(missing, nullptr) << err.Message();
  EXPECT_EQ(missing->Kind, "secret");
  EXPECT_EQ(err.Message(), "secret DEPLOY not found in o/w");

  // The same rule for a variable, this time with an organisation as the scope in the text.
  forge.Route("GET", "/api/v1/orgs/acme/actions/variables/x", Reply::Json(404, R"({"message":"variable not found"})"));
  EXPECT_EQ(variables({"", "acme", false}).View(ctx, "x").error().Message(),
            "variable X not found in organization acme");
}

}  // namespace
}  // namespace vn::services
