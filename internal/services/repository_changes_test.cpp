/*
 * Checks the calls that change repositories: which request bodies go out, and how the forge's
 * refusals become readable errors. Each test routes replies on a FakeForge, calls the service, and
 * inspects the result and the recorded requests. Routing the same method and path again replaces
 * the earlier reply, which lets one test walk through several answers. Methods that return a plain
 * Error succeed when it tests false, so EXPECT_FALSE marks success there, while for a Result it
 * marks failure.
 */
#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Members are initialized in declaration order, so the forge is up before the client takes its
// address, and the client exists before the service.
struct RepositoryChanges : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Repositories repos{client};
  Ctx ctx;

  // Takes no argument, so what it resets is not tied to this fixture's forge or client. Running it
  // for each test keeps an account from an earlier test out of this one.
  RepositoryChanges() { resetAccounts(); }
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(RepositoryChanges, EditSendsOnlyThePresentValues) {
  forge.Route("PATCH", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":1,"full_name":"o/r","has_wiki":false})"));
  RepositoryEdit e;
  // False is a value to send, not an absent one.
  e.Wiki = false;
  EXPECT_FALSE(e.empty());
  auto r = repos.Edit(ctx, "o/r", e);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->FullName, "o/r");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r");
  ASSERT_EQ(sent.size(), 1u);
  // Comparing the exact body proves that no unset field slips in, not even as null.
  EXPECT_EQ(sent[0].body, R"({"has_wiki":false})");

  RepositoryEdit more;
  // An empty description is present and must be sent, since that is how a description is cleared.
  more.Description = "";
  more.MergeStyle = "squash";
  more.DeleteBranch = true;
  ASSERT_TRUE(repos.Edit(ctx, "o/r", more));
  // Index 1 is the second PATCH; the first edit's request is still recorded.
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r")[1].body,
            R"({"description":"","default_merge_style":"squash","default_delete_branch_after_merge":true})");
  EXPECT_TRUE(RepositoryEdit{}.empty());
}

TEST_F(RepositoryChanges, EditFailures) {
  RepositoryEdit rename;
  rename.Name = "taken";
  forge.Route("PATCH", "/api/v1/repos/o/r",
              Reply::Json(422, R"({"message":"repository with the same name already exists"})"));
  auto r = repos.Edit(ctx, "o/r", rename);
  ASSERT_FALSE(r);
  // The conflict names the wanted repository o/taken, not o/r, which was the one addressed.
  EXPECT_EQ(r.error().Message(), "repository o/taken already exists");

  forge.Route("PATCH", "/api/v1/repos/o/r", Reply::Json(404, R"({"message":"not found"})"));
  r = repos.Edit(ctx, "o/r", rename);
  ASSERT_FALSE(r);
  // A rename that fails because the repository is absent keeps the old name: only conflicts are
  // rekeyed.
  EXPECT_EQ(r.error().Message(), "repository o/r not found");

  forge.ClearRequests();
  // Three parts are not owner/name, so the edit must fail without reaching the forge.
  r = repos.Edit(ctx, "h/o/r", rename);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid repository \"h/o/r\"; use owner/name");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(RepositoryChanges, TopicsReadsOnePageOfFifty) {
  forge.Route("GET", "/api/v1/repos/o/r/topics", Reply::Json(200, R"({"topics":["a","b"]})"));
  forge.Route("PUT", "/api/v1/repos/o/r/topics", Reply::Text(204, ""));
  auto t = repos.Topics(ctx, "o/r");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (std::vector<std::string>{"a", "b"}));
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/topics");
  ASSERT_EQ(sent.size(), 1u);
  // One request with these values shows that the topics come from the first page alone.
  EXPECT_EQ(sent[0].Param("limit"), "50");
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_FALSE(repos.SetTopics(ctx, "o/r", {"x", "y"}));
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/topics")[0].body, R"({"topics":["x","y"]})");
}

TEST_F(RepositoryChanges, DeleteClassifiesAMissingRepository) {
  forge.Route("DELETE", "/api/v1/repos/o/r", Reply::Text(204, ""));
  EXPECT_FALSE(repos.Delete(ctx, "o/r"));
  forge.Route("DELETE", "/api/v1/repos/o/r", Reply::Json(404, R"({"message":"not found"})"));
  // The bare "not found" from the forge gains the kind and name of what was looked for.
  EXPECT_EQ(repos.Delete(ctx, "o/r").Message(), "repository o/r not found");
}

TEST_F(RepositoryChanges, TransferPendingTeamsAndRefusals) {
  // One reply of the transfer route with the expected outcome. The body is compared only for
  // successes, so the failing cases leave it empty.
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::int64_t> teams;
    std::string body;
    std::string err;  // empty: success
    // True only for the 201 case; the 202 reply means that the transfer is complete.
    bool pending = false;
  };
  // clang-format off
  const Case cases[] = {
      {"pending", Reply::Json(201, R"({"full_name":"o/r"})"), {}, R"({"new_owner":"n","team_ids":null})", "", true},
      {"done with teams", Reply::Json(202, R"({"full_name":"n/r"})"), {3, 4}, R"({"new_owner":"n","team_ids":[3,4]})",
       "", false},
      {"no new owner", Reply::Json(404, R"({"message":"The new owner does not exist"})"), {}, "",
       "user or organization \"n\" not found"},
      {"missing repository", Reply::Json(404, R"({"message":"not found"})"), {}, "", "repository o/r not found"},
      {"already pending", Reply::Json(409, R"({"message":"conflict"})"), {}, "",
       "a transfer of o/r is already pending; its new owner must accept or reject it first"},
      {"taken name", Reply::Json(422, R"({"message":"repository already exists"})"), {}, "",
       "repository n/r already exists"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Clearing makes index 0 below this case's own request.
    forge.ClearRequests();
    forge.Route("POST", "/api/v1/repos/o/r/transfer", c.reply);
    auto r = repos.Transfer(ctx, "o/r", "n", c.teams);
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
      // A failed transfer has no record to look at, so the remaining checks are skipped.
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->Pending, c.pending) << c.name;
    EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/transfer")[0].body, c.body) << c.name;
  }
}

TEST_F(RepositoryChanges, ForkReturnsTheOwnersEarlierFork) {
  // The login is "Al" while the fork's owner is "al", so the match must ignore case.
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"Al"})"));
  forge.Route("POST", "/api/v1/repos/o/r/forks",
              Reply::Json(409, R"({"message":"repository is already forked by user"})"));
  // Answers the pages after the first with an empty list, which ends the paging; the route with
  // page=1 below supplies the forks.
  forge.Route("GET", "/api/v1/repos/o/r/forks", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/forks?page=1",
              Reply::Json(200, R"([{"full_name":"bob/r","owner":{"login":"bob"}},
                                   {"full_name":"al/r2","owner":{"login":"al"}}])"));
  // The fork found in the listing is read again by its full name, so it needs a route of its own.
  forge.Route("GET", "/api/v1/repos/al/r2", Reply::Json(200, R"({"id":9,"full_name":"al/r2"})"));
  auto f = repos.Fork(ctx, "o/r", {});
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->Existed);
  EXPECT_EQ(f->Fork.FullName, "al/r2");
  // No organization or name was given, and both go out as null rather than as empty strings.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/forks")[0].body, R"({"organization":null,"name":null})");

  // Only another owner's fork: the refusal itself.
  f = repos.Fork(ctx, "o/r", {"team", "x"});
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().Message().find("already forked"), std::string::npos);
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/forks")[1].body, R"({"organization":"team","name":"x"})");

  // The forge gives the same 404 for an unknown organization and an unknown source. While GET o/r
  // succeeds, the organization is blamed; once that route returns 404 too, the repository is.
  forge.Route("POST", "/api/v1/repos/o/r/forks", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":2,"full_name":"o/r"})"));
  f = repos.Fork(ctx, "o/r", {"team", ""});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "organization \"team\" not found");
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(404, R"({"message":"not found"})"));
  f = repos.Fork(ctx, "o/r", {"team", ""});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "repository o/r not found");
}

TEST_F(RepositoryChanges, CreateFallsBackToTheAdministrationRoute) {
  // This reply stays in place for the whole test, so each Create goes on to the administration
  // route.
  forge.Route("POST", "/api/v1/orgs/u/repos", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("POST", "/api/v1/admin/users/u/repos", Reply::Json(403, R"({"message":"forbidden"})"));
  // The user exists but the caller is no administrator, so the message explains the refusal
  // instead of denying that u exists.
  forge.Route("GET", "/api/v1/users/u", Reply::Json(200, R"({"id":5,"login":"u"})"));
  auto r = repos.Create(ctx, "u", {.Name = "x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "u is a user, not an organization; only site administrators can create repositories for other users");

  // With no such user either, the 403 must not leak out; the name is reported as an unknown
  // organization.
  forge.Route("GET", "/api/v1/users/u", Reply::Json(404, R"({"message":"not found"})"));
  r = repos.Create(ctx, "u", {.Name = "x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "organization \"u\" not found");
  // The error must also be recognizable by type, not only by its wording.
  EXPECT_TRUE(IsNotFound(r.error()));

  forge.Route("POST", "/api/v1/admin/users/u/repos", Reply::Json(201, R"({"id":3,"full_name":"u/x"})"));
  r = repos.Create(ctx, "u", {.Name = "x", .Private = true});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->FullName, "u/x");
  // All three calls reached this route, so the last request is the one that set Private.
  auto sent = forge.Requests("POST", "/api/v1/admin/users/u/repos");
  // The options given to Create must survive the move to the second route.
  EXPECT_NE(sent.back().body.find(R"("private":true)"), std::string::npos);
}

TEST_F(RepositoryChanges, MergeUpstreamAndMirrorSync) {
  forge.Route("POST", "/api/v1/repos/al/r/merge-upstream", Reply::Json(200, R"({"merge_type":"fast-forward"})"));
  forge.Route("POST", "/api/v1/repos/al/m/mirror-sync", Reply::Json(200, ""));
  auto m = repos.MergeUpstream(ctx, "al/r", "main");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(*m, "fast-forward");
  // The fast-forward restriction is always part of the request.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/al/r/merge-upstream")[0].body, R"({"branch":"main","ff_only":true})");
  EXPECT_FALSE(repos.MirrorSync(ctx, "al/m"));
  // Without a route for al/none the sync fails, and the error must come back to the caller.
  EXPECT_TRUE(repos.MirrorSync(ctx, "al/none"));
}

}  // namespace
}  // namespace vn::services
