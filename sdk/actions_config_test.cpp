// CI runners, secrets and variables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/transport/dryrun.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::FakeForge;
using testing::Reply;

// Runs the client's runner, secret and variable calls against a fake server and compares the
// request sent and the answer returned with literal text. Tables handed to `test::runCases` cover
// the repository, organisation, instance and account paths, including calls that fail before a
// request goes out. The later tests drive the client directly, to read the content type of
// bodiless requests and to follow a secret's value through the request body, debug log, dry-run
// record, captured error and JSON output. Their loops start a new server and client for each case,
// since they count the requests received.
EditActionsRunnerOption disabled(bool d) {
  EditActionsRunnerOption o;
  o.Disabled = d;
  return o;
}

// Leaving out the second argument keeps `Disabled` unset, which is a third state beside true and
// false: unset sends no `disabled` parameter at all, while false sends `disabled=false`. The
// organisation rows below check both with the same page settings.
ListActionsRunnersOptions runnerList(ListOptions l, std::optional<bool> d = std::nullopt) {
  ListActionsRunnersOptions o;
  o.List = l;
  o.Disabled = d;
  return o;
}

// A row holds a name, the call, the expected request line, the expected body, the server's reply,
// and the expected text, error message and status. Rows with no request line and status 0 are
// calls the client refuses itself, so their error texts come from the client and not from a reply.
// Query parameters appear in alphabetical order of their keys, whatever order the option fields
// have.
TEST(ActionsRunners, Endpoints) {
  const char* kRunner =
      R"({"id":4,"name":"r1","status":"online","busy":true,"disabled":false,"ephemeral":true,
          "labels":[{"id":1,"name":"linux","type":"custom"}]})";
  // Flags are printed when true and left out when false, so a flag that failed to decode shows up
  // as a missing word. Only the first label is read, and an empty list adds nothing, which lets
  // the same helper serve replies without labels.
  auto summary = [](const ActionsRunner& r) {
    return r.Name + " " + r.Status + (r.Busy ? " busy" : "") + (r.Disabled ? " disabled" : "") +
           (r.Ephemeral ? " ephemeral" : "") +
           (r.Labels.empty() ? "" : " " + r.Labels[0].Name + "/" + r.Labels[0].Type);
  };
  // clang-format off
  test::runCases({
      // Repository scope.
      {"repository token", [](Client& c, const Context& x) {
         auto a = c.CreateRepoActionRunnerRegistrationToken(x, "o", "r");
         return out(a, a.Value.Token);
       },
       "POST /api/v1/repos/o/r/actions/runners/registration-token", "", Reply::Json(200, R"({"token":"REG1"})"),
       {"REG1", "", 200}},
      {"repository runners", [=](Client& c, const Context& x) {
         // Page 0 goes out as `page=1` with the size kept, so `{0, 10}` gives `limit=10&page=1`.
         // The total is the server's figure and not the length of the list: the reply says 7 and
         // carries one runner.
         auto a = c.ListRepoActionRunners(x, "o", "r", runnerList({0, 10}, true));
         return out(a, std::to_string(a.Value.TotalCount) + " " + summary(a.Value.Runners.at(0)));
       },
       "GET /api/v1/repos/o/r/actions/runners?disabled=true&limit=10&page=1", "",
       Reply::Json(200, std::string(R"({"total_count":7,"runners":[)") + kRunner + "]}"),
       {"7 r1 online busy ephemeral linux/custom", "", 200}},
      {"repository runner", [=](Client& c, const Context& x) {
         auto a = c.GetRepoActionRunner(x, "o", "r", 4);
         return out(a, summary(a.Value));
       },
       "GET /api/v1/repos/o/r/actions/runners/4", "", Reply::Json(200, kRunner),
       {"r1 online busy ephemeral linux/custom", "", 200}},
      {"repository runner deleted", [](Client& c, const Context& x) { return out(c.DeleteRepoActionRunner(x, "o", "r", 4)); },
       "DELETE /api/v1/repos/o/r/actions/runners/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"repository runner disabled", [=](Client& c, const Context& x) {
         // The reply has no `busy`, `ephemeral` or `labels`, and the expected text `r1 offline
         // disabled` shows that absent fields decode to false and to an empty list.
         auto a = c.UpdateRepoActionRunner(x, "o", "r", 4, disabled(true));
         return out(a, summary(a.Value));
       },
       "PATCH /api/v1/repos/o/r/actions/runners/4", R"({"disabled":true})",
       Reply::Json(200, R"({"id":4,"name":"r1","status":"offline","disabled":true})"), {"r1 offline disabled", "", 200}},
      {"repository update, no owner before no Disabled", [](Client& c, const Context& x) {
         // Two things are wrong here, the empty owner and the unset `Disabled`. The path error
         // must win, which fixes the order of the checks: path segments first, then the option.
         return out(c.UpdateRepoActionRunner(x, "", "r", 4, EditActionsRunnerOption{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"repository token, no repository", [](Client& c, const Context& x) {
         // The number in the message counts the caller's path arguments from zero, not the literal
         // parts of the URL: owner is [0] and repository is [1].
         return out(c.CreateRepoActionRunnerRegistrationToken(x, "o", ""));
       },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      // Organisation scope.
      {"organisation token", [](Client& c, const Context& x) {
         auto a = c.CreateOrgActionRunnerRegistrationToken(x, "org");
         return out(a, a.Value.Token);
       },
       "POST /api/v1/orgs/org/actions/runners/registration-token", "", Reply::Json(201, R"({"token":"REG2"})"),
       {"REG2", "", 201}},
      {"organisation runners, Disabled absent", [](Client& c, const Context& x) {
         return out(c.ListOrgActionRunners(x, "org", runnerList({1, 20})));
       },
       "GET /api/v1/orgs/org/actions/runners?limit=20&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"organisation runners, Disabled false", [](Client& c, const Context& x) {
         // An explicit false must not be mistaken for an unset filter: here it has to appear in
         // the query.
         return out(c.ListOrgActionRunners(x, "org", runnerList({1, 20}, false)));
       },
       "GET /api/v1/orgs/org/actions/runners?disabled=false&limit=20&page=1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"organisation runner", [](Client& c, const Context& x) { return out(c.GetOrgActionRunner(x, "org", 4)); },
       "GET /api/v1/orgs/org/actions/runners/4", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"organisation runner deleted", [](Client& c, const Context& x) { return out(c.DeleteOrgActionRunner(x, "org", 4)); },
       "DELETE /api/v1/orgs/org/actions/runners/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"organisation runner enabled", [](Client& c, const Context& x) {
         return out(c.UpdateOrgActionRunner(x, "org", 4, disabled(false)));
       },
       "PATCH /api/v1/orgs/org/actions/runners/4", R"({"disabled":false})", Reply::Json(200, "{}"), {"", "", 200}},
      {"organisation runners, no organisation", [](Client& c, const Context& x) {
         return out(c.ListOrgActionRunners(x, "", runnerList({})));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      // Instance scope.
      {"instance token", [](Client& c, const Context& x) {
         auto a = c.CreateAdminActionRunnerRegistrationToken(x);
         return out(a, a.Value.Token);
       },
       "POST /api/v1/admin/actions/runners/registration-token", "", Reply::Json(200, R"({"token":"REG3"})"),
       {"REG3", "", 200}},
      {"instance runners, negative page", [](Client& c, const Context& x) {
         // A negative page sets page and limit both to 0, and the size of 20 is dropped. Compare
         // page 0, which becomes page 1 and keeps its size.
         return out(c.ListAdminActionRunners(x, runnerList({-1, 20})));
       },
       "GET /api/v1/admin/actions/runners?limit=0&page=0", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"instance runner", [](Client& c, const Context& x) { return out(c.GetAdminActionRunner(x, 4)); },
       "GET /api/v1/admin/actions/runners/4", "", Reply::Json(403, R"({"message":"forbidden"})"), {"", "forbidden", 403}},
      {"instance runner deleted", [](Client& c, const Context& x) { return out(c.DeleteAdminActionRunner(x, 4)); },
       "DELETE /api/v1/admin/actions/runners/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"instance runner updated", [](Client& c, const Context& x) { return out(c.UpdateAdminActionRunner(x, 0, disabled(true))); },
       "PATCH /api/v1/admin/actions/runners/0", R"({"disabled":true})", Reply::Json(200, "{}"), {"", "", 200}},
      // Account scope.
      {"account token", [](Client& c, const Context& x) {
         auto a = c.CreateUserActionRunnerRegistrationToken(x);
         return out(a, a.Value.Token);
       },
       "POST /api/v1/user/actions/runners/registration-token", "", Reply::Json(200, R"({"token":"REG4"})"),
       {"REG4", "", 200}},
      {"account runners", [](Client& c, const Context& x) { return out(c.ListUserActionRunners(x, runnerList({2, 5}))); },
       "GET /api/v1/user/actions/runners?limit=5&page=2", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"account runner", [](Client& c, const Context& x) { return out(c.GetUserActionRunner(x, 4)); },
       "GET /api/v1/user/actions/runners/4", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"account runner deleted", [](Client& c, const Context& x) { return out(c.DeleteUserActionRunner(x, 4)); },
       "DELETE /api/v1/user/actions/runners/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"account runner enabled", [](Client& c, const Context& x) { return out(c.UpdateUserActionRunner(x, 4, disabled(false))); },
       "PATCH /api/v1/user/actions/runners/4", R"({"disabled":false})", Reply::Json(200, "{}"), {"", "", 200}},
      {"account update, no Disabled", [](Client& c, const Context& x) {
         // The path is complete, so the check reaches the option and stops on the unset `Disabled`
         // before any request is made.
         return out(c.UpdateUserActionRunner(x, 4, EditActionsRunnerOption{}));
       },
       "", "", {}, {"", "nil Disabled field", 0}},
  });
  // clang-format on
}

TEST(ActionsSecrets, Endpoints) {
  // clang-format off
  test::runCases({
      {"repository secrets", [](Client& c, const Context& x) {
         // The reply is a bare JSON array with no total, unlike the runner listing, so the count
         // comes from the list itself: two records give `TOKEN deploy 2`. The second has no
         // description or creation time and still decodes.
         auto a = c.ListRepoActionSecret(x, "o", "r", ListRepoActionsSecretOption{{0, 10}});
         return out(a, a.Value.at(0).Name + " " + a.Value.at(0).Description + " " + std::to_string(a.Value.size()));
       },
       "GET /api/v1/repos/o/r/actions/secrets?limit=10&page=1", "",
       Reply::Json(200, R"([{"name":"TOKEN","description":"deploy","created_at":"2024-05-01T10:00:00Z"},{"name":"B"}])"),
       {"TOKEN deploy 2", "", 200}},
      {"repository secret set", [](Client& c, const Context& x) {
         // The value is sent as given, under the key `data`. The empty description is sent too and
         // not left out.
         return out(c.CreateRepoActionSecret(x, "o", "r", "TOKEN", CreateOrUpdateSecretOption{"s3cr3t", ""}));
       },
       "PUT /api/v1/repos/o/r/actions/secrets/TOKEN", R"({"data":"s3cr3t","description":""})", Reply::Text(201, ""),
       {"", "", 201}},
      {"repository secret, empty value", [](Client& c, const Context& x) {
         return out(c.CreateRepoActionSecret(x, "o", "r", "TOKEN", CreateOrUpdateSecretOption{}));
       },
       "", "", {}, {"", "empty Data field", 0}},
      {"repository secret, name checked first", [](Client& c, const Context& x) {
         // With name and value both empty, the name is reported. Segment [2] is the secret's name,
         // after owner [0] and repository [1].
         return out(c.CreateRepoActionSecret(x, "o", "r", "", CreateOrUpdateSecretOption{}));
       },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"repository secret deleted", [](Client& c, const Context& x) { return out(c.DeleteRepoActionSecret(x, "o", "r", "A B")); },
       "DELETE /api/v1/repos/o/r/actions/secrets/A%20B", "", Reply::Text(204, ""), {"", "", 204}},
      {"organisation secrets", [](Client& c, const Context& x) {
         return out(c.ListOrgActionSecret(x, "org", ListOrgActionsSecretOption{{-1, 10}}));
       },
       "GET /api/v1/orgs/org/actions/secrets?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"organisation secret set", [](Client& c, const Context& x) {
         return out(c.CreateOrgActionSecret(x, "org", "TOKEN", CreateOrUpdateSecretOption{"v", "d <1>"}));
       },
       "PUT /api/v1/orgs/org/actions/secrets/TOKEN", R"({"data":"v","description":"d \u003c1\u003e"})",
       Reply::Text(204, ""), {"", "", 204}},
      {"organisation secret deleted", [](Client& c, const Context& x) { return out(c.DeleteOrgActionSecret(x, "org", "TOKEN")); },
       "DELETE /api/v1/orgs/org/actions/secrets/TOKEN", "", Reply::Text(204, ""), {"", "", 204}},
      {"organisation secret deleted, missing", [](Client& c, const Context& x) { return out(c.DeleteOrgActionSecret(x, "org", "X")); },
       "DELETE /api/v1/orgs/org/actions/secrets/X", "", Reply::Json(404, R"({"message":"secret not found"})"),
       {"", "secret not found", 404}},
      {"account secret set", [](Client& c, const Context& x) {
         return out(c.CreateUserActionSecret(x, "TOKEN", CreateOrUpdateSecretOption{"v", ""}));
       },
       "PUT /api/v1/user/actions/secrets/TOKEN", R"({"data":"v","description":""})", Reply::Text(201, ""), {"", "", 201}},
      {"account secret, no name before no value", [](Client& c, const Context& x) {
         // The account path holds no owner, so the secret's name is segment [0] here, not [2] as
         // for a repository.
         return out(c.CreateUserActionSecret(x, "", CreateOrUpdateSecretOption{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"account secret deleted", [](Client& c, const Context& x) { return out(c.DeleteUserActionSecret(x, "TOKEN")); },
       "DELETE /api/v1/user/actions/secrets/TOKEN", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

TEST(ActionsVariables, Endpoints) {
  // Shared by the single reads at repository, organisation and account scope. The value arrives
  // under `data`, although requests send it under `value`; the repository type exposes it as
  // `Value` and the other two as `Data`.
  const char* kVar = R"({"owner_id":1,"repo_id":2,"name":"DEPLOY_ENV","data":"42","description":"d"})";
  // clang-format off
  test::runCases({
      {"repository variables", [](Client& c, const Context& x) {
         auto a = c.ListRepoActionVariable(x, "o", "r", ListRepoActionsVariableOption{{0, 10}});
         return out(a, a.Value.at(0).Name + "=" + a.Value.at(0).Value);
       },
       "GET /api/v1/repos/o/r/actions/variables?limit=10&page=1", "", Reply::Json(200, R"([{"name":"A","data":"1"}])"),
       {"A=1", "", 200}},
      {"repository variable: value from data", [=](Client& c, const Context& x) {
         auto a = c.GetRepoActionVariable(x, "o", "r", "DEPLOY_ENV");
         return out(a, a.Value.Name + "=" + a.Value.Value + " " + std::to_string(a.Value.OwnerID) + "/" +
                           std::to_string(a.Value.RepoID));
       },
       "GET /api/v1/repos/o/r/actions/variables/DEPLOY_ENV", "", Reply::Json(200, kVar), {"DEPLOY_ENV=42 1/2", "", 200}},
      {"repository variable created (value only)", [](Client& c, const Context& x) {
         // The short form has no argument for a description and sends an empty one. The variable's
         // name travels in the path alone; the body has no `name`.
         return out(c.CreateRepoActionVariable(x, "o", "r", "DEPLOY_ENV", "staging"));
       },
       "POST /api/v1/repos/o/r/actions/variables/DEPLOY_ENV", R"({"value":"staging","description":""})",
       Reply::Text(201, ""), {"", "", 201}},
      {"repository variable created with a description", [](Client& c, const Context& x) {
         return out(c.Actions.CreateRepoVariableWithOption(x, "o", "r", "V", CreateActionsVariableOption{"1", "one"}));
       },
       "POST /api/v1/repos/o/r/actions/variables/V", R"({"value":"1","description":"one"})", Reply::Text(201, ""),
       {"", "", 201}},
      {"repository variable, empty value", [](Client& c, const Context& x) {
         return out(c.CreateRepoActionVariable(x, "o", "r", "V", ""));
       },
       "", "", {}, {"", "empty Value field", 0}},
      {"repository variable changed (value only)", [](Client& c, const Context& x) {
         // An update body has a `name` field, and the short form fills it with the name from the
         // path. `DEPLOY_ENV` therefore appears twice, and the variable keeps its name.
         return out(c.UpdateRepoActionVariable(x, "o", "r", "DEPLOY_ENV", "prod"));
       },
       "PUT /api/v1/repos/o/r/actions/variables/DEPLOY_ENV", R"({"name":"DEPLOY_ENV","value":"prod","description":""})",
       Reply::Text(204, ""), {"", "", 204}},
      {"repository variable renamed", [](Client& c, const Context& x) {
         // The path names the existing variable and the body gives the new name, so `OLD` and
         // `NEW` must not be swapped when this call is changed.
         return out(c.Actions.UpdateRepoVariableWithOption(x, "o", "r", "OLD", UpdateActionsVariableOption{"NEW", "v", ""}));
       },
       "PUT /api/v1/repos/o/r/actions/variables/OLD", R"({"name":"NEW","value":"v","description":""})",
       Reply::Text(204, ""), {"", "", 204}},
      {"repository variable change, no name in the path", [](Client& c, const Context& x) {
         return out(c.UpdateRepoActionVariable(x, "o", "r", "", ""));
       },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"repository variable deleted", [](Client& c, const Context& x) { return out(c.DeleteRepoActionVariable(x, "o", "r", "V")); },
       "DELETE /api/v1/repos/o/r/actions/variables/V", "", Reply::Text(204, ""), {"", "", 204}},
      {"organisation variables", [](Client& c, const Context& x) {
         return out(c.ListOrgActionVariable(x, "org", ListOrgActionsVariableOption{{3, 1}}));
       },
       "GET /api/v1/orgs/org/actions/variables?limit=1&page=3", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"organisation variable: same object, Data", [=](Client& c, const Context& x) {
         auto a = c.GetOrgActionVariable(x, "org", "DEPLOY_ENV");
         return out(a, a.Value.Name + "=" + a.Value.Data);
       },
       "GET /api/v1/orgs/org/actions/variables/DEPLOY_ENV", "", Reply::Json(200, kVar), {"DEPLOY_ENV=42", "", 200}},
      {"organisation variable created", [](Client& c, const Context& x) {
         return out(c.CreateOrgActionVariable(x, "org", "V", CreateActionsVariableOption{"1", ""}));
       },
       "POST /api/v1/orgs/org/actions/variables/V", R"({"value":"1","description":""})", Reply::Text(201, ""),
       {"", "", 201}},
      {"organisation variable changed, empty name sent", [](Client& c, const Context& x) {
         // Unlike the short repository form, nothing fills in the name from the path: the empty
         // `Name` is sent as it stands, and it is not treated as an error.
         return out(c.UpdateOrgActionVariable(x, "org", "V", UpdateActionsVariableOption{"", "2", ""}));
       },
       "PUT /api/v1/orgs/org/actions/variables/V", R"({"name":"","value":"2","description":""})", Reply::Text(204, ""),
       {"", "", 204}},
      {"organisation variable change, empty value", [](Client& c, const Context& x) {
         // A name alone is not enough for a change. The empty value is refused before sending, so
         // a caller who wants to change another field has to supply the value again.
         return out(c.UpdateOrgActionVariable(x, "org", "V", UpdateActionsVariableOption{"V", "", ""}));
       },
       "", "", {}, {"", "empty Value field", 0}},
      {"organisation variable, no organisation", [](Client& c, const Context& x) {
         return out(c.GetOrgActionVariable(x, "", "V"));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"organisation variable deleted", [](Client& c, const Context& x) { return out(c.DeleteOrgActionVariable(x, "org", "V")); },
       "DELETE /api/v1/orgs/org/actions/variables/V", "", Reply::Text(204, ""), {"", "", 204}},
      {"account variables, page 0", [](Client& c, const Context& x) {
         return out(c.ListUserActionVariable(x, ListOptions{0, 10}));
       },
       "GET /api/v1/user/actions/variables?limit=10&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"account variable", [=](Client& c, const Context& x) {
         auto a = c.GetUserActionVariable(x, "DEPLOY_ENV");
         return out(a, a.Value.Data);
       },
       "GET /api/v1/user/actions/variables/DEPLOY_ENV", "", Reply::Json(200, kVar), {"42", "", 200}},
      {"account variable created", [](Client& c, const Context& x) {
         return out(c.CreateUserActionVariable(x, "V", CreateActionsVariableOption{"1", ""}));
       },
       "POST /api/v1/user/actions/variables/V", R"({"value":"1","description":""})", Reply::Json(409, R"({"message":"exists"})"),
       {"", "exists", 409}},
      {"account variable changed", [](Client& c, const Context& x) {
         return out(c.UpdateUserActionVariable(x, "V", UpdateActionsVariableOption{"V", "2", "x"}));
       },
       "PUT /api/v1/user/actions/variables/V", R"({"name":"V","value":"2","description":"x"})", Reply::Text(204, ""),
       {"", "", 204}},
      {"account variable, no name", [](Client& c, const Context& x) {
         return out(c.CreateUserActionVariable(x, "", CreateActionsVariableOption{}));
       },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"account variable deleted", [](Client& c, const Context& x) { return out(c.DeleteUserActionVariable(x, "V")); },
       "DELETE /api/v1/user/actions/variables/V", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

// Registration tokens, deletions and the repository variable read carry no
// content type; the other bodiless requests carry the JSON one.
TEST(ActionsConfig, JSONHeaderOnlyWhereMarked) {
  // `json` is an expectation about the endpoint and cannot be worked out from the HTTP method: the
  // repository variable read is false while the organisation and account reads, also GET, are
  // true.
  struct C {
    std::string name;
    std::function<void(Client&)> call;
    bool json;
  };
  Context x;
  // Results are thrown away. The fallback answers `{}` to all calls, and whether that fits the
  // type a call decodes does not matter here, since the request has already been recorded.
  std::vector<C> cases = {
      {"repository token", [&](Client& c) { (void)c.CreateRepoActionRunnerRegistrationToken(x, "o", "r"); }, false},
      {"instance token", [&](Client& c) { (void)c.CreateAdminActionRunnerRegistrationToken(x); }, false},
      {"runner listing", [&](Client& c) { (void)c.ListOrgActionRunners(x, "org", ListActionsRunnersOptions{}); }, true},
      {"runner", [&](Client& c) { (void)c.GetUserActionRunner(x, 1); }, true},
      {"runner deletion", [&](Client& c) { (void)c.DeleteOrgActionRunner(x, "org", 1); }, false},
      {"secret listing", [&](Client& c) { (void)c.ListRepoActionSecret(x, "o", "r", ListRepoActionsSecretOption{}); },
       true},
      {"secret deletion", [&](Client& c) { (void)c.DeleteUserActionSecret(x, "S"); }, false},
      {"repository variable", [&](Client& c) { (void)c.GetRepoActionVariable(x, "o", "r", "V"); }, false},
      {"organisation variable", [&](Client& c) { (void)c.GetOrgActionVariable(x, "org", "V"); }, true},
      {"account variable", [&](Client& c) { (void)c.GetUserActionVariable(x, "V"); }, true},
      {"variable listing", [&](Client& c) { (void)c.ListUserActionVariable(x, ListOptions{}); }, true},
      {"variable deletion", [&](Client& c) { (void)c.DeleteRepoActionVariable(x, "o", "r", "V"); }, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeForge forge;
    forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "{}"); });
    auto c = test::newTestClient(forge);
    tc.call(*c);
    auto reqs = forge.Requests();
    // Stops the whole test and not just this case, because reading `reqs[0]` from an empty list
    // would be undefined. A count above one would mean the client sent something besides the call
    // under test.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), tc.json ? "application/json" : "");
    EXPECT_EQ(reqs[0].body, "");
  }
}

}  // namespace
}  // namespace vn::sdk

namespace vn::sdk {
namespace {

// A secret's value reaches the server and nothing else: not the debug log,
// not a dry-run record, not an error made from the server's answer.
TEST(ActionsSecrets, ValueStaysOutOfLogsRecordsAndErrors) {
  // The value contains `<`, `&` and `>`, which the JSON encoding rewrites, so its raw and encoded
  // forms differ and both must be masked. `hunter2` has no such character, so the searches below
  // for that part would match either form.
  const std::string value = "hunter2 <&> xyz";
  CreateOrUpdateSecretOption opt{value, "deploy key"};
  struct Scope {
    std::string name, path;
    std::function<Answer<>(Client&, const Context&)> call;
  };
  std::vector<Scope> scopes = {
      {"repository", "/api/v1/repos/o/r/actions/secrets/S",
       [&](Client& c, const Context& x) { return c.CreateRepoActionSecret(x, "o", "r", "S", opt); }},
      {"organisation", "/api/v1/orgs/org/actions/secrets/S",
       [&](Client& c, const Context& x) { return c.CreateOrgActionSecret(x, "org", "S", opt); }},
      {"account", "/api/v1/user/actions/secrets/S",
       [&](Client& c, const Context& x) { return c.CreateUserActionSecret(x, "S", opt); }},
  };
  for (const auto& s : scopes) {
    SCOPED_TRACE(s.name);
    FakeForge forge;
    // A server that quotes the refused value back.
    forge.Route("PUT", s.path, Reply::Json(422, R"({"message":"value \"hunter2 <&> xyz\" is too weak"})"));
    // Declared ahead of the transport, whose debug callback writes into it by reference. The
    // callback receives a view, and `emplace_back` makes an owned copy that can be read after the
    // call.
    std::vector<std::string> lines;
    auto tc = transport::New(forge.URL(), "tok", false).Debug([&](std::string_view l) { lines.emplace_back(l); });
    auto c = *NewClient(forge.URL(), {SetHTTPClient(tc.API()), SetVornaVersion("")});
    // Errors are captured through the context, so `cctx` has to be the one passed to the call;
    // `captured()` is read once the call has returned.
    auto [cctx, captured] = transport::CaptureErrors(Context());

    auto a = s.call(*c, cctx);
    ASSERT_EQ(forge.Requests().size(), 1u);
    EXPECT_EQ(forge.Requests()[0].body, R"({"data":"hunter2 \u003c\u0026\u003e xyz","description":"deploy key"})");
    ASSERT_TRUE(a.Err);
    // The server's message quotes the raw value. Just the value is replaced; the quotation marks
    // and the words around it survive, so the reason for the refusal stays readable.
    EXPECT_EQ(a.Err.Message(), "value \"[REDACTED]\" is too weak");
    ASSERT_TRUE(captured());
    // The captured error is a separate text with status, method and path in front of the server's
    // message, so its masking needs a check of its own.
    EXPECT_EQ(captured()->Message(),
              "Vorna API returned HTTP 422 for PUT " + s.path + ": value \"[REDACTED]\" is too weak");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos) << lines[0];
    // The absence of the value alone would also hold if the body were not logged at all. Finding
    // the marker shows that something was logged in masked form.
    EXPECT_NE(lines[0].find("[REDACTED]"), std::string::npos) << lines[0];

    // Under a dry run the recorded body shows the description, not the value.
    auto rec = std::make_shared<transport::DryRunRecorder>();
    auto dry = transport::New(forge.URL(), "tok", false).DryRun(rec);
    auto d = *NewClient(forge.URL(), {SetHTTPClient(dry.API()), SetVornaVersion("")});
    // The route still answers PUT with 422, so a call without an error shows that the dry run did
    // not ask the server.
    EXPECT_FALSE(s.call(*d, Context()).Err);
    ASSERT_EQ(rec->Requests().size(), 1u);
    EXPECT_EQ(rec->Requests()[0].Body, R"({"data":"[REDACTED]","description":"deploy key"})");
    EXPECT_EQ(transport::EncodeDryRunRequest(rec->Requests()[0]).find("hunter2"), std::string::npos);
    // Still one request, the one from the first half; a second would mean the dry run reached the
    // server.
    EXPECT_EQ(forge.Requests().size(), 1u);
  }
}

// A listed secret may carry its value; code can read it, but the record's
// JSON never shows it.
TEST(ActionsSecrets, AnsweredValueIsNeverWrittenOut) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/orgs/org/actions/secrets",
              Reply::Json(200, R"([{"name":"A","data":"leaked-value","description":"d"},{"name":"B","data":""}])"));
  auto c = test::newTestClient(forge);
  auto a = c->ListOrgActionSecret(Context(), "org", ListOrgActionsSecretOption{{1, 10}});
  ASSERT_FALSE(a.Err) << a.Err.Message();
  ASSERT_EQ(a.Value.size(), 2u);
  // Masking belongs to the encoding and not to the decoding: `Data.text` holds what the server
  // sent, so code that prints it directly gets the real value.
  EXPECT_EQ(a.Value[0].Data.text, "leaked-value");
  // The two adjacent literals form one expected string. All four fields are written for each
  // record, including those the reply lacked: a missing `created_at` comes out as the zero time
  // `0001-01-01T00:00:00Z`.
  EXPECT_EQ(*encodeJSON(a.Value),
            R"([{"name":"A","data":"[REDACTED]","description":"d","created_at":"0001-01-01T00:00:00Z"},)"
            R"({"name":"B","data":"","description":"","created_at":"0001-01-01T00:00:00Z"}])");
}

}  // namespace
}  // namespace vn::sdk
