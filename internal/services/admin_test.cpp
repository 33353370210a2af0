#include "internal/services/admin.h"

#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

struct AdminInstanceTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Ctx ctx;

  void SetUp() override {
    forge.Route("GET", "/api/v1/settings/api",
                Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
  }
};

TEST_F(AdminInstanceTest, OrganizationsListUnderTheirUsernameAndCreateForAnOwner) {
  forge.Route("GET", "/api/v1/admin/orgs",
              Reply::Json(200, R"([{"id":1,"name":"","username":"infra","visibility":"private"},null,
                                   {"id":2,"name":"web","username":"web"}])"));
  auto page = AdminOrganizations{client}.List(ctx, 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].Name, "infra");
  EXPECT_EQ(page->Items[0].Visibility, "private");

  OrganizationOptions opt;
  opt.Name = "tools";
  opt.FullName = "Tools";
  forge.Route("POST", "/api/v1/admin/users/ann/orgs",
              Reply::Json(201, R"({"id":3,"name":"tools","full_name":"Tools"})"));
  auto made = AdminOrganizations{client}.Create(ctx, "ann", opt);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->ID, 3);
  EXPECT_NE(forge.Requests("POST", "/api/v1/admin/users/ann/orgs").at(0).body.find(R"("username":"tools")"),
            std::string::npos);
  forge.Route("POST", "/api/v1/admin/users/ann/orgs", Reply::Json(422, R"({"message":"organization already exists"})"));
  EXPECT_EQ(AdminOrganizations{client}.Create(ctx, "ann", opt).error().Message(), "name \"tools\" already exists");
}

TEST_F(AdminInstanceTest, CronTasksKeepNullTimesAndRunByName) {
  forge.Route(
      "GET", "/api/v1/admin/cron",
      Reply::Json(200, R"([{"name":"update_mirrors","schedule":"@every 10m","next":"2024-01-02T03:04:05.5+01:00",
                                    "prev":"0001-01-01T00:00:00Z","exec_times":0}])"));
  auto page = AdminCron{client}.List(ctx, 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].Next, "2024-01-02T02:04:05Z");
  EXPECT_EQ(page->Items[0].Prev, std::nullopt);

  forge.Route("POST", "/api/v1/admin/cron/update_mirrors", Reply(204, {}, ""));
  EXPECT_FALSE(AdminCron{client}.Run(ctx, "update_mirrors"));
  forge.Route("POST", "/api/v1/admin/cron/nope", Reply::Json(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(AdminCron{client}.Run(ctx, "nope").Message(), "cron task \"nope\" not found");
}

TEST_F(AdminInstanceTest, AnyEmailQuerySearches) {
  forge.Route("GET", "/api/v1/admin/emails",
              Reply::Json(200, R"([{"email":"a@b.c","username":"ann","user_id":4,"primary":true,"verified":false}])"));
  forge.Route("GET", "/api/v1/admin/emails/search", Reply::Json(200, "[]"));
  auto all = AdminEmails{client}.List(ctx, "", 30, 1);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->Items.size(), 1u);
  EXPECT_EQ(all->Items[0].UserID, 4);
  EXPECT_TRUE(all->Items[0].Primary);
  EXPECT_EQ(forge.Count("GET", "/api/v1/admin/emails/search"), 0u);

  auto blank = AdminEmails{client}.List(ctx, " ", 30, 1);
  ASSERT_TRUE(blank) << blank.error().Message();
  auto searched = forge.Requests("GET", "/api/v1/admin/emails/search");
  ASSERT_EQ(searched.size(), 1u);
  EXPECT_EQ(searched[0].Param("q"), " ");
}

}  // namespace
}  // namespace vn::services
