/*
 * Exercises the package service for the owner "alice" against a fake forge, checking results,
 * error texts and the requests sent. Paths without a route come back as not found, and several
 * tests use that to play a missing owner, package or version. Where the server's reply alone is
 * ambiguous, the tests route the follow-up lookup as well.
 */
#include "internal/services/packages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/services/errors.h"
#include "internal/services/files.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

struct PackageService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Packages packages{client, "alice"};
  // Page sizes are remembered outside the fixture, so they are reset to keep one test from
  // affecting the next.
  void SetUp() override { resetPageSizes(); }
};

TEST_F(PackageService, ListSendsOnlyTheFiltersGivenAndNamesAnUnknownOwner) {
  // The null entry must be dropped without failing the page.
  forge.Route("GET", "/api/v1/packages/alice",
              Reply::Json(200, R"([{"id":1,"type":"container","name":"img","version":"1",
                "owner":{"login":"alice"},"repository":{"full_name":"alice/r"},"created_at":"2024-01-02T05:04:05+02:00"},null])"));
  auto page = packages.List(ctx, {.Type = "container"});
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].Repository, "alice/r");
  // Times are converted to UTC: 05:04:05 at +02:00 becomes 03:04:05Z.
  EXPECT_EQ(page->Items[0].CreatedAt, "2024-01-02T03:04:05Z");
  auto sent = forge.Requests("GET", "/api/v1/packages/alice");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Param("type"), "container");
  // Looks for the parameter itself, because an empty query must be left out rather than sent as an
  // empty value.
  EXPECT_EQ(sent[0].params.count("q"), 0u);

  Packages nobody{client, "ghost"};
  auto missing = nobody.List(ctx, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "owner ghost not found");
}

TEST_F(PackageService, ViewAndDeleteWithoutAVersionMeanTheLatestAndEveryVersion) {
  // With no route set, the call fails as wanted, and the request log shows that the path for the
  // latest version was asked.
  auto latest = packages.View(ctx, "generic", "tool", "");
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().Message(), "package alice/generic/tool not found");
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/alice/generic/tool/-/latest"), 1u);

  // Both deletions are expected up front; the last check fails if either path was not requested.
  forge.Expect("DELETE", "/api/v1/packages/alice/generic/tool", Reply::Text(204, ""));
  forge.Expect("DELETE", "/api/v1/packages/alice/generic/tool/1.0", Reply::Text(204, ""));
  // An Error tests false when nothing went wrong, so these lines expect success.
  EXPECT_FALSE(packages.Delete(ctx, "generic", "tool", ""));
  EXPECT_FALSE(packages.Delete(ctx, "generic", "tool", "1.0"));
  EXPECT_TRUE(forge.Unmet().empty());
}

TEST_F(PackageService, LinkTellsAnExistingLinkFromAnotherAndAMissingRepository) {
  // "R" and "other" get the same 400, so only the lookup of the latest version can tell them
  // apart.
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/link/R", Reply::Json(400, R"({"message":"bad"})"));
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/link/other", Reply::Json(400, R"({"message":"bad"})"));
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/link/gone",
              Reply::Json(404, R"({"message":"repository does not exist"})"));
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/unlink", Reply::Json(400, R"({"message":"bad"})"));
  forge.Route("GET", "/api/v1/packages/alice/generic/tool/-/latest",
              Reply::Json(200, R"({"id":1,"type":"generic","name":"tool","repository":{"full_name":"alice/r"}})"));

  auto same = packages.Link(ctx, "generic", "tool", "R");
  // The Result holds a value and the value is false: the call succeeded but changed nothing, as
  // "R" matches the linked "alice/r" ignoring case.
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_FALSE(*same);
  auto other = packages.Link(ctx, "generic", "tool", "other");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "package alice/generic/tool is already linked to alice/r; unlink it first");
  auto gone = packages.Link(ctx, "generic", "tool", "gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "repository alice/gone not found");
  // An empty repository asks to unlink, and the 400 then means that there was no link to remove.
  auto unlinked = packages.Link(ctx, "generic", "tool", "");
  ASSERT_TRUE(unlinked);
  EXPECT_FALSE(*unlinked);
}

TEST_F(PackageService, UploadsAreCheckedAgainstHeldNamesAndRefusalsExplained) {
  forge.Route("GET", "/api/v1/packages/alice/generic/tool/1.0/files",
              Reply::Json(200, R"([{"id":1,"name":"readme.md","size":3}])"));
  // The names differ only in case, and the message gives the held spelling.
  Error clash = packages.CheckGenericUpload(ctx, "tool", "1.0", {"a.bin", "README.md"});
  EXPECT_EQ(clash.Message(), "file readme.md already exists in tool@1.0");
  // Version 2.0 has no route, so it counts as not existing yet and holds nothing to clash with.
  EXPECT_FALSE(packages.CheckGenericUpload(ctx, "tool", "2.0", {"README.md"}));

  forge.Route("PUT", "/api/packages/alice/generic/tool/1.0/a.bin", Reply::Json(401, R"({"message":"no"})"));
  // The working account lookup is what turns the 401 into the explanation of rights and scope.
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  Error refused = packages.UploadGeneric(ctx, "tool", "1.0", "a.bin", transport::BytesBody("x"));
  EXPECT_EQ(refused.Message(),
            "uploading packages to alice requires write access to its packages and a token with the write:package "
            "scope");
  EXPECT_EQ(forge.Requests("PUT", "/api/packages/alice/generic/tool/1.0/a.bin")[0].body, "x");

  // Emptying the log lets the last line prove that both refusals came before any request.
  forge.ClearRequests();
  // The signer does nothing, because its mere presence on the client is enough for uploads to be
  // refused.
  struct noSigner : transport::RequestSigner {
    Error SignRequest(transport::Request&, const std::optional<std::string>&) override { return {}; }
  };
  // Works on a copy, so the fixture's own client stays without a signer.
  transport::Client signing = client;
  signing.Signer = std::make_shared<noSigner>();
  Packages ssh{signing, "alice"};
  for (const Error& err : {ssh.CheckGenericUpload(ctx, "tool", "1.0", {"a"}),
                           ssh.UploadGeneric(ctx, "tool", "1.0", "a", transport::BytesBody("x"))})
    EXPECT_NE(err.Message().find("does not accept SSH key accounts"), std::string::npos) << err.Message();
  EXPECT_TRUE(forge.Requests().empty());
}

}  // namespace
}  // namespace vn::services
