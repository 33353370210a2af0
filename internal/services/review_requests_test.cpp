/*
 * Checks the validation of reviewer changes on its own, then the sending of them against a fake
 * forge that records requests. The second part looks at the recorded order and counts, because
 * what was sent, and what was not, matters as much as the error returned.
 */
#include "internal/services/review_requests.h"

#include <gtest/gtest.h>

#include "internal/services/pulls.h"
#include "internal/services/reviews.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

TEST(ReviewRequestChanges, Validate) {
  // Returns only the message, which is empty for valid input, so each case is a plain string
  // comparison.
  auto changes = [](std::vector<std::string> add, std::vector<std::string> remove, std::vector<std::string> teams) {
    ReviewRequestChanges c;
    c.Add.Users = std::move(add);
    c.Remove.Users = std::move(remove);
    c.Add.Teams = std::move(teams);
    return c.Validate().Message();
  };
  EXPECT_EQ(changes({}, {}, {}), "supply at least one reviewer or team");
  EXPECT_EQ(changes({"bob", " "}, {}, {}), "reviewer names cannot be empty or have surrounding whitespace");
  EXPECT_EQ(changes({"bob"}, {"Bob"}, {}), "reviewer \"Bob\" is duplicated or present in both add and remove");
  EXPECT_EQ(changes({"bob"}, {}, {"devs", "Devs"}), "team \"Devs\" is duplicated or present in both add and remove");
  EXPECT_EQ(changes({"bob"}, {"carol"}, {"devs"}), "");
}

struct ReviewRequestService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Reviews reviews{client, "o/r"};
  const std::string path = "/api/v1/repos/o/r/pulls/13/requested_reviewers";

  // Users are looked up before a change is sent, so both names need a reply or each test would
  // stop at that check.
  void SetUp() override {
    for (const char* user : {"bob", "carol"}) {
      forge.Route("GET", std::string("/api/v1/users/") + user, testing::Reply::Json(200, "{}"));
    }
  }
  ReviewRequestChanges both() {
    ReviewRequestChanges c;
    c.Add.Users = {"bob"};
    // The address is there to show that e-mail names are not looked up.
    c.Remove.Users = {"carol", "x@example.com"};
    return c;
  }
};

TEST_F(ReviewRequestService, RemovalsGoFirstAndAPartialFailureSaysSo) {
  forge.Route("DELETE", path, testing::Reply::Json(204, ""));
  // The removal succeeds and the addition is refused, which leaves the change half applied.
  forge.Route("POST", path, testing::Reply::Json(422, R"({"message":"user doesn't exist: bob"})"));
  Error err = reviews.changeRequests(ctx, 13, both());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("reviewer removals succeeded, but adding reviewers failed: ")) << err.Message();
  std::vector<std::string> order;
  for (const auto& r : forge.Requests()) {
    // User lookups are recorded too, so only requests to the reviewer path are kept.
    if (r.path == path) order.push_back(r.method);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"DELETE", "POST"}));
  EXPECT_EQ(forge.Count("GET", "/api/v1/users/x@example.com"), 0u);

  // A user that does not exist stops everything before any request.
  forge.ClearRequests();
  ReviewRequestChanges missing;
  // Has no user route, so the lookup before the change is what fails.
  missing.Add.Users = {"nobody"};
  Error gone = reviews.changeRequests(ctx, 13, missing);
  EXPECT_EQ(gone.Message(), "user \"nobody\" not found");
  EXPECT_EQ(forge.Count("POST", path), 0u);
}

}  // namespace
}  // namespace vn::services
