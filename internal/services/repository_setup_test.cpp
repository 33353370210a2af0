/*
 * Runs the repository service against a fake forge, which serves canned replies per method and
 * path and records the requests it gets. Tests set routes, call the service, then check both the
 * result and what was sent. Setting a route again replaces its earlier reply, and several tests
 * rely on this to walk through a series of failures. Request counts add up within a test until
 * ClearRequests is called. The last test exercises the template lookups by name rather than the
 * repository service.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/services/templates.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using namespace std::chrono_literals;
using testing::Reply;

// Members are built in the order they are declared: client needs the URL of forge, and repos needs
// client. Moving them around would use an object before it exists.
struct RepositorySetup : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Repositories repos{client};
  Ctx ctx;

  RepositorySetup() {
    // Takes no argument, so it acts on account state outside the fixture that would otherwise
    // carry over from one test to the next.
    resetAccounts();
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":7,"login":"al"})"));
  }
};

// Covers both sources of the owner: the account's login when the option is empty, and the given
// name when it is set.
TEST_F(RepositorySetup, GenerateNamesTheAccountAsOwner) {
  forge.Route("POST", "/api/v1/repos/o/t/generate", Reply::Json(201, R"({"id":2,"full_name":"al/n"})"));
  RepositoryTemplateOptions o{.Name = "n", .Content = true};
  auto r = repos.Generate(ctx, "o/t", o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->FullName, "al/n");
  // Compares the whole body, so key order counts too. Switches left unset are sent as false, while
  // an empty default branch is left out altogether.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/t/generate").at(0).body,
            R"({"owner":"al","name":"n","description":"","private":false,"git_content":true,"topics":false,)"
            R"("git_hooks":false,"webhooks":false,"avatar":false,"labels":false})");

  o.Owner = "org";
  o.DefaultBranch = "trunk";
  // Without this, at(0) below would return the first request, whose owner is "al", and the account
  // read made for it would still be counted.
  forge.ClearRequests();
  ASSERT_TRUE(repos.Generate(ctx, "o/t", o));
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 0u);
  EXPECT_NE(forge.Requests("POST", "/api/v1/repos/o/t/generate").at(0).body.find(R"("owner":"org")"),
            std::string::npos);
}

// Walks through the causes in the order Generate tells them apart, changing one route at a time.
TEST_F(RepositorySetup, GenerateFailures) {
  RepositoryTemplateOptions o{.Name = "n", .Owner = "ghost"};
  forge.Route("POST", "/api/v1/repos/o/t/generate", Reply::Json(404, R"({"message":"not found"})"));
  // The template is readable, so the 404 of the create request must come from the owner.
  forge.Route("GET", "/api/v1/repos/o/t", Reply::Json(200, R"({"id":1,"full_name":"o/t"})"));
  auto r = repos.Generate(ctx, "o/t", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), R"(organization "ghost" not found)");
  EXPECT_TRUE(hasStatus(r.error(), 404));

  // Now the template's own read fails as well, and the same 404 is blamed on the template,
  // although the owner is still "ghost".
  forge.Route("GET", "/api/v1/repos/o/t", Reply::Json(404, R"({"message":"not found"})"));
  r = repos.Generate(ctx, "o/t", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "template repository o/t not found");

  forge.Route("POST", "/api/v1/repos/o/t/generate", Reply::Json(422, R"({"message":"o/t is not a template repo"})"));
  r = repos.Generate(ctx, "o/t", o);
  ASSERT_FALSE(r);
  const auto* nt = errors::As<NotTemplateError>(r.error());
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(nt->Repository, "o/t");
  EXPECT_EQ(r.error().Message(), "o/t is not a template repository");

  // With no owner given the account must be read first, and that read fails.
  forge.Route("GET", "/api/v1/user", Reply::Json(500, R"({"message":"down"})"));
  r = repos.Generate(ctx, "o/t", RepositoryTemplateOptions{.Name = "n"});
  ASSERT_FALSE(r);
  // Three posts come from the three calls above; a fourth would mean that the failed account read
  // did not stop the request.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/t/generate"), 3u);
}

TEST_F(RepositorySetup, CreateChoicesKeepsWhatLoaded) {
  forge.Route("GET", "/api/v1/user/orgs",
              Reply::Json(200, R"([{"id":1,"name":"b"},{"id":2,"name":"a"}])").Header("X-Total-Count", "2"));
  forge.Route("GET", "/api/v1/licenses", Reply::Json(500, R"({"message":"licences down"})"));
  forge.Route("GET", "/api/v1/gitignore/templates", Reply::Json(200, R"(["Go","C"])"));
  auto [choices, err] = repos.CreateChoices(ctx);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("licences down"), std::string::npos) << err.Message();
  // The server's order is kept: "b" stays before "a".
  EXPECT_EQ(choices.Organizations, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(choices.Licenses.empty());
  EXPECT_EQ(choices.Gitignores, (std::vector<std::string>{"Go", "C"}));

  forge.Route("GET", "/api/v1/user/orgs", Reply::Json(500, R"({"message":"orgs down"})"));
  forge.Route("GET", "/api/v1/gitignore/templates", Reply::Json(500, R"({"message":"ignores down"})"));
  // Licenses still answer 500 from the route set above, so now all three loaders fail.
  err = repos.CreateChoices(ctx).Err;
  const std::string text = err.Message();
  // The joined text follows the order of the loaders, not of arrival. Checking only g against npos
  // is enough: the two comparisons then force o and l to be found as well.
  auto o = text.find("orgs down"), l = text.find("licences down"), g = text.find("ignores down");
  ASSERT_NE(g, std::string::npos) << text;
  EXPECT_LT(o, l);
  EXPECT_LT(l, g);
}

TEST_F(RepositorySetup, MigrateSendsEveryKeyAndHidesTheCredentials) {
  // The reply repeats the password inside a URL, to prove that server text is masked before it
  // reaches the error message.
  forge.Route("POST", "/api/v1/repos/migrate", Reply::Json(500, R"({"message":"cannot reach https://u:s3cr3t@h/x"})"));
  RepositoryMigrationOptions o{.Name = "x", .CloneURL = "https://h/x.git", .AuthUser = "u", .AuthPassword = "s3cr3t"};
  auto r = repos.Migrate(ctx, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().find("s3cr3t"), std::string::npos) << r.error().Message();
  // Masking must not touch the request itself, so the real password is expected here. Fields left
  // unset are sent too, with the service as "git".
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/migrate").at(0).body,
            R"({"repo_name":"x","repo_owner":"","uid":0,"clone_addr":"https://h/x.git","service":"git",)"
            R"("auth_username":"u","auth_password":"s3cr3t","auth_token":"","mirror":false,"private":false,)"
            R"("description":"","wiki":false,"milestones":false,"labels":false,"issues":false,)"
            R"("pull_requests":false,"releases":false,"mirror_interval":"","lfs":false,"lfs_endpoint":""})");
}

TEST_F(RepositorySetup, MigrateHasItsOwnBound) {
  Reply slow = Reply::Json(201, R"({"id":3,"full_name":"al/x"})");
  // Ten times the client's response limit of 100 ms, so the call can only succeed if Migrate lifts
  // that limit.
  slow.delay = 1000ms;
  forge.Route("POST", "/api/v1/repos/migrate", slow);
  Repositories impatient{client.WithResponseTimeout(100ms)};
  RepositoryMigrationOptions o{.Name = "x", .CloneURL = "https://h/x.git"};
  auto r = impatient.Migrate(ctx, o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->FullName, "al/x");

  // A bound of its own ends the wait long before the answer.
  slow.delay = 60s;
  forge.Route("POST", "/api/v1/repos/migrate", slow);
  o.Timeout = 150ms;
  // A steady clock is not moved by changes of the system time. The limit of 30 s lies far above
  // the 150 ms deadline, to allow for a slow machine, yet well below the 60 s reply.
  auto started = std::chrono::steady_clock::now();
  r = impatient.Migrate(ctx, o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), context::DeadlineExceeded)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// A lookup first asks for the name as typed and, on a 404, searches the list ignoring case, then
// fetches the entry under its listed key. Only the route for "MIT" carries the body "text", so
// finding it proves that the last step was made.
TEST_F(RepositorySetup, TemplatesMatchNamesIgnoringCase) {
  Templates templates{client};
  forge.Route("GET", "/api/v1/licenses/mit", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/licenses", Reply::Json(200, R"([{"key":"MIT","name":"MIT License","url":"u"}])"));
  forge.Route("GET", "/api/v1/licenses/MIT", Reply::Json(200, R"({"key":"MIT","name":"MIT License","body":"text"})"));
  auto l = templates.License(ctx, "mit");
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(l->Key, "MIT");
  EXPECT_EQ(l->Body, "text");

  // The list has no such key in any spelling, so the lookup ends as not found.
  forge.Route("GET", "/api/v1/licenses/bsd", Reply::Json(404, R"({"message":"not found"})"));
  l = templates.License(ctx, "bsd");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message(), R"(license "bsd" not found)");
  EXPECT_NE(errors::As<NotFoundError>(l.error()), nullptr);

  forge.Route("GET", "/api/v1/gitignore/templates/go", Reply::Json(404, R"({"message":"not found"})"));
  // When the list cannot be read either, the first 404 decides the message and the 500 is not
  // reported.
  forge.Route("GET", "/api/v1/gitignore/templates", Reply::Json(500, R"({"message":"down"})"));
  auto g = templates.Gitignore(ctx, "go");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().Message(), R"(.gitignore template "go" not found)");
}

}  // namespace
}  // namespace vn::services
