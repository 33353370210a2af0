/*
 * Checks how failed requests are explained, how the current account is remembered, and how server
 * JSON becomes the program's own records. Each fixture test registers replies on a fake server,
 * calls a service and compares the message, the result or the requests that arrived. A path
 * without a route answers 404, which is how the tests obtain missing repositories and
 * organisations. Routing a path again replaces its reply, so one test can step through several
 * answers. The conversion tests need no server.
 */
#include "internal/services/lookups.h"

#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/convert.h"
#include "internal/services/identity.h"
#include "internal/services/issues.h"
#include "internal/services/labels.h"
#include "internal/services/pulls.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "internal/services/tags.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

struct Lookups : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
};

TEST_F(Lookups, ExplanationsAfterA404) {
  forge.Route("GET", "/api/v1/repos/o/r",
              testing::Reply::Json(200, R"({"id":7,"has_issues":false,"has_pull_requests":true})"));
  // Built by hand, so that the requests reaching the server are those of the explanation alone.
  auto e404 = [] {
    auto e = std::make_shared<transport::APIError>();
    e->Status = 404;
    e->Instance = "https://h/";
    return transport::AsError(std::move(e));
  }();
  Error off = unitError(ctx, client, "o/r", e404, "issues");
  ASSERT_NE(errors::As<UnitError>(off), nullptr) << off.Message();
  // Pull requests are still on in this record, so the combined unit is not off and no error comes
  // back.
  EXPECT_FALSE(unitError(ctx, client, "o/r", e404, "issues and pull requests"));
  // o/gone has no route, so the second read fails and the repository is blamed; o/r is readable,
  // so the webhook is.
  EXPECT_EQ(repositoryItemError(ctx, client, "o/gone", e404, "webhook", "3").Message(), "repository o/gone not found");
  EXPECT_EQ(repositoryItemError(ctx, client, "o/r", e404, "webhook", "3").Message(), "webhook 3 not found in o/r");

  // The text alone identifies the missing item. It names index 12, and issueError must word it as
  // a pull request without asking the server anything, which the empty request list confirms.
  auto said = std::make_shared<transport::APIError>();
  said->Status = 404;
  said->ServerMessage = said->RawMessage = "issue does not exist [id: 0, repo_id: 0, index: 12]";
  forge.ClearRequests();
  EXPECT_EQ(issueError(ctx, client, "o/r", true, transport::AsError(said), 12).Message(),
            "pull request #12 not found in o/r");
  EXPECT_TRUE(forge.Requests().empty());

  // acme has no route either, so the lookup after the 404 finds no organisation and the runner is
  // not mentioned.
  OwnerScope org;
  org.Organization = "acme";
  EXPECT_EQ(org.itemError(ctx, client, e404, "runner", 4).Message(), "organization \"acme\" not found");
}

// A 404 names the repository or organisation missing only when reading it
// again answers 404 too; otherwise the first answer goes on.
TEST_F(Lookups, AFoundOwnerIsNeverReportedMissing) {
  // Both units are on, which rules out a disabled unit as the explanation and leaves the first 404
  // to be passed on.
  forge.Route("GET", "/api/v1/repos/o/r",
              testing::Reply::Json(200, R"({"id":7,"has_issues":true,"has_pull_requests":true})"));
  forge.Route("GET", "/api/v1/orgs/o", testing::Reply::Json(200, R"({"id":9,"username":"o"})"));
  // The repository's labels must answer, or the catalog would stop there and not reach the
  // organisation's labels, whose 404 is the one under test.
  forge.Route("GET", "/api/v1/repos/o/r/labels", testing::Reply::Json(200, "[]"));
  IssueOptions titled;
  titled.Title = "x";
  ListOptions firstIssues;
  firstIssues.Limit = 5;
  firstIssues.Page = 1;
  PullListOptions firstPulls;
  firstPulls.Limit = 5;
  // Builds the message expected when nothing could be named: just the method and path of the
  // request that got the 404.
  const auto unanswered = [](std::string method, std::string path) {
    return "not found (HTTP 404 " + method + " /api/v1" + path + ")";
  };
  // The call receives the repository from its case, so the same operation can run against o/r,
  // which exists, and o/gone, which does not.
  struct Case {
    const char* name;
    std::string repository;
    std::function<Error(const std::string&)> call;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"issue create", "o/r",
       [&](const std::string& r) { return Issues{client, r, false}.Create(ctx, titled).error(); },
       unanswered("POST", "/repos/o/r/issues")},
      {"issue create, repository gone", "o/gone",
       [&](const std::string& r) { return Issues{client, r, false}.Create(ctx, titled).error(); },
       "repository o/gone not found"},
      {"issue list", "o/r",
       [&](const std::string& r) { return Issues{client, r, false}.ListPage(ctx, firstIssues).error(); },
       unanswered("GET", "/repos/o/r/issues")},
      {"pr list", "o/r", [&](const std::string& r) { return Pulls{client, r}.ListPage(ctx, firstPulls).error(); },
       unanswered("GET", "/repos/o/r/pulls")},
      {"tag list", "o/r", [&](const std::string& r) { return Tags{client}.List(ctx, r, 5, 1).error(); },
       unanswered("GET", "/repos/o/r/tags")},
      {"tag list, repository gone", "o/gone", [&](const std::string& r) { return Tags{client}.List(ctx, r, 5, 1).error(); },
       "repository o/gone not found"},
      {"organisation labels", "o/r", [&](const std::string& r) { return Labels{client, r, ""}.IssueCatalog(ctx).error(); },
       unanswered("GET", "/orgs/o/labels")},
  };
  // clang-format on
  for (const auto& c : cases) {
    Error err = c.call(c.repository);
    EXPECT_EQ(err.Message(), c.want) << c.name;
    // However the message is worded, callers must still be able to recognise a 404.
    EXPECT_TRUE(IsNotFound(err)) << c.name;
  }
}

TEST_F(Lookups, MissingSudoUser) {
  auto sudo = client;
  sudo.Sudo = "ghost";
  forge.Route("GET", "/api/v1/users/ghost", testing::Reply::Json(404, R"({"message":"user does not exist"})"));
  Error err = MissingSudoUser(ctx, &sudo);
  EXPECT_EQ(err.Message(), "--sudo user \"ghost\" not found");
  EXPECT_TRUE(IsNotFound(err));
  // The lookup must not carry the Sudo header, or it would run as the user whose existence is in
  // question.
  EXPECT_FALSE(forge.Requests("GET", "/api/v1/users/ghost").front().HasHeader("Sudo"));
  // A 403 means the user is hidden, not missing, so there is no error. The two checks after it
  // cover a client without a sudo user and no client at all.
  forge.Route("GET", "/api/v1/users/ghost", testing::Reply::Json(403, R"({"message":"hidden"})"));
  EXPECT_FALSE(MissingSudoUser(ctx, &sudo));
  EXPECT_FALSE(MissingSudoUser(ctx, &client));
  EXPECT_FALSE(MissingSudoUser(ctx, nullptr));
}

TEST_F(Lookups, RequireRef) {
  // The status is 404 although the repository exists; the message has to win for the ref to be
  // named.
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              testing::Reply::Json(404, R"({"message":"object does not exist [id: nope, rel_path: ]"})"));
  EXPECT_EQ(requireRef(ctx, client, "o/r", "nope", "target").Message(), "target \"nope\" not found in o/r");
  // An empty repository has no refs at all, so the advice is to push a commit and the ref goes
  // unmentioned.
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              testing::Reply::Json(409, R"({"message":"Git Repository is empty."})"));
  EXPECT_EQ(requireRef(ctx, client, "o/r", "main", "target").Message(), "o/r is empty; push a commit first");
  // Success counts even with no commits in the list.
  forge.Route("GET", "/api/v1/repos/o/r/commits", testing::Reply::Json(200, "[]"));
  EXPECT_FALSE(requireRef(ctx, client, "o/r", "main", "target"));
}

TEST_F(Lookups, CurrentAccountIsRememberedPerClientAndSudoUser) {
  // Remembered accounts outlive a single client, so earlier tests could otherwise change the
  // request counts below.
  resetAccounts();
  forge.Route("GET", "/api/v1/user", testing::Reply::Json(200, R"({"login":" me "})"));
  // The login comes back with its spaces; the second call is answered from memory, which keeps the
  // count at 1.
  EXPECT_EQ(*CurrentAccount(ctx, client), " me ");
  EXPECT_EQ(*CurrentAccount(ctx, client), " me ");
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 1u);
  auto sudo = client;
  sudo.Sudo = "other";
  (void)CurrentAccount(ctx, sudo);
  // Same address and token, yet a newly made client asks again: one request each for the first
  // client, the sudo copy and this one make 3.
  auto fresh = transport::New(forge.URL(), "secret", false);
  (void)CurrentAccount(ctx, fresh);
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 3u);

  // A login of blanks is refused and not remembered. The 401 call therefore asks again, and the
  // count goes from 3 to 5.
  resetAccounts();
  forge.Route("GET", "/api/v1/user", testing::Reply::Json(200, R"({"login":"  "})"));
  EXPECT_EQ(CurrentAccount(ctx, client).error().Message(), "Vorna did not return an authenticated account");
  forge.Route("GET", "/api/v1/user", testing::Reply::Json(401, R"({"message":"bad token"})"));
  EXPECT_FALSE(CurrentAccount(ctx, client));
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 5u);

  // An empty first name matches, and case is ignored, but spaces are not trimmed.
  EXPECT_TRUE(MatchAccount("", "x"));
  EXPECT_TRUE(MatchAccount("ME", "me"));
  EXPECT_FALSE(MatchAccount("me ", "me"));
}

TEST_F(Lookups, TokenScopesKeepTheServersOrder) {
  // The scopes are deliberately out of alphabetical order, so sorting them would fail the test. A
  // reply without scopes gives an empty list, not an error.
  forge.Route("GET", "/api/v1/token",
              testing::Reply::Json(200, R"({"name":"t","scopes":["write:repository","read:user"]})"));
  EXPECT_EQ(*TokenScopes(ctx, client), (std::vector<std::string>{"write:repository", "read:user"}));
  forge.Route("GET", "/api/v1/token", testing::Reply::Json(200, R"({"name":"t"})"));
  EXPECT_TRUE(TokenScopes(ctx, client)->empty());
  forge.Route("GET", "/api/v1/token", testing::Reply::Json(401, R"({"message":"bad"})"));
  EXPECT_TRUE(hasStatus(TokenScopes(ctx, client).error(), 401));
}

TEST(Convert, DraftPrefixAndPathNumbers) {
  // Either marker counts in any case and is not doubled. "WIP x" has neither brackets nor a colon,
  // so it is treated as plain title text and gets the prefix.
  EXPECT_EQ(AddDraftPrefix("[WIP] x"), "[WIP] x");
  EXPECT_EQ(AddDraftPrefix("Wip: x"), "Wip: x");
  EXPECT_EQ(AddDraftPrefix("WIP x"), "WIP: WIP x");
  // A trailing slash is ignored, and a last segment that is not a number gives 0.
  EXPECT_EQ(lastPathNumber("https://host/o/r/issues/12/"), 12);
  EXPECT_EQ(lastPathNumber("https://host/o/r/pulls"), 0);
}

TEST(Convert, IssuesAndPullRequests) {
  // Takes the whole path from server JSON through the SDK type and discussionFrom back to JSON. It
  // uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  auto convert = [](const std::string& json) {
    sdk::Issue api;
    EXPECT_FALSE(data::FromJSON(json, api)) << json;
    auto value = data::ToValue(discussionFrom(api));
    std::string text;
    EXPECT_FALSE(data::AppendJSON(text, *value, false));
    return text;
  };
  // Null entries in labels and assignees are dropped, and times are turned to UTC: 05:04:05+02:00
  // becomes 03:04:05Z. The output keys are in alphabetical order, so the texts can be compared
  // directly.
  EXPECT_EQ(convert(R"({"id":9,"number":3,"user":{"id":1,"login":"ann"},"title":"T","body":"B","ref":"main",
      "html_url":"https://h/o/r/issues/3","state":"open","labels":[{"id":4,"name":"bug","color":"ff0000",
      "exclusive":true,"is_archived":true},null],"assignees":[null,{"id":2,"login":"bob"}],
      "milestone":{"id":5,"title":"v1"},"comments":2,"is_locked":true,"created_at":"2024-01-02T05:04:05+02:00",
      "updated_at":"2024-01-03T00:00:00Z","due_date":"2024-02-01T00:00:00Z"})"),
            R"({"assignees":["bob"],"author":"ann","body":"B","comments":2,"created_at":"2024-01-02T03:04:05Z",)"
            R"("due_date":"2024-02-01T00:00:00Z","id":9,"kind":"issue","labels":[{"color":"ff0000",)"
            R"("description":"","exclusive":true,"id":4,"is_archived":true,"name":"bug"}],"locked":true,)"
            R"("milestone":{"id":5,"title":"v1"},"number":3,"ref":"main","state":"open","title":"T",)"
            R"("updated_at":"2024-01-03T00:00:00Z","url":"https://h/o/r/issues/3"})");
  // No poster, labels or assignees: empty lists, never null; a merged pull
  // request reads "merged".
  EXPECT_EQ(convert(R"({"id":1,"number":4,"state":"closed","labels":null,"pull_request":{"merged":true}})"),
            R"({"assignees":[],"author":"","body":"","comments":0,"created_at":null,"due_date":null,"id":1,)"
            R"("kind":"pull","labels":[],"locked":false,"milestone":null,"number":4,"ref":"","state":"merged",)"
            R"("title":"","updated_at":null,"url":""})");
  // Pull request data without the merged flag must leave the state as it is; "merged" replaces it
  // just when the flag is set.
  sdk::Issue open;
  open.State = "open";
  open.PullRequest = sdk::PullRequestMeta{};
  EXPECT_EQ(discussionFrom(open).State, "open");
  // issueFrom leaves Kind empty, whereas discussionFrom fills it with "issue" or "pull".
  EXPECT_EQ(issueFrom(open).Kind, "");
}

}  // namespace
}  // namespace vn::services
