/*
 * Tests the notification list command against fake forges, first with one signed-in account and
 * then with two instances that have one account each. The single-account tests check query
 * parameters, row format and the wording of empty lists. The tests with two instances check the
 * merge order, the limit, and what is printed and returned when accounts fail. A separate test
 * makes sure that refused flag combinations send no request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/notification/notification_test_support.h"
#include "internal/auth/credentials.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using notificationtest::thread;
using vn::testing::Reply;

struct NotificationList : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  NotificationList() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  }
};

TEST_F(NotificationList, ListsTheInboxWithTheDefaultStatusesAndNumbersOnlyIssuesAndPulls) {
  forge.Route("GET", "/api/v1/notifications",
              Reply::Json(200, "[" + thread(3, "Bug") + "," + thread(4, "Fix", "", false, false, "Commit") + "]"));
  auto o = h.run({"notification", "list", "--json", "id,number,type"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Number 12 is kept for the issue, but the commit thread gets null.
  EXPECT_EQ(o.out, R"([{"id":3,"number":12,"type":"issue"},{"id":4,"number":null,"type":"commit"}])"
                   "\n");
  auto sent = forge.Requests("GET", "/api/v1/notifications");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "30");
  EXPECT_EQ(sent[0].Param("page"), "1");
  // The statuses are sent as a repeated query parameter, so equal_range collects its values;
  // reading one of them would miss the second.
  auto statuses = sent[0].params.equal_range("status-types");
  std::vector<std::string> got;
  for (auto it = statuses.first; it != statuses.second; ++it) got.push_back(it->second);
  EXPECT_EQ(got, (std::vector<std::string>{"unread", "pinned"}));

  forge.Route("GET", "/api/v1/repos/o/r/notifications", Reply::Json(200, "[]"));
  o = h.run({"notification", "list", "--type", "pull,issue", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  sent = forge.Requests("GET", "/api/v1/repos/o/r/notifications");
  ASSERT_EQ(sent.size(), 1u);
  auto types = sent[0].params.equal_range("subject-type");
  got.clear();
  for (auto it = types.first; it != types.second; ++it) got.push_back(it->second);
  // The types are sent in the order typed and in the server's spelling: "pull,issue" becomes Pull,
  // then Issue.
  EXPECT_EQ(got, (std::vector<std::string>{"Pull", "Issue"}));
}

TEST_F(NotificationList, PipedRowsCarryTheStatusAndAnEmptyFilteredListSaysSo) {
  forge.Route("GET", "/api/v1/notifications",
              Reply::Json(200, "[" + thread(3, "Bug", "2024-05-01T10:00:00Z", true, true) + "]"));
  auto o = h.run({"notification", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Output that is not a terminal gets tab-separated fields with the full timestamp.
  EXPECT_EQ(o.out, "3\tissue\to/r\t#12 Bug\topen\tpinned\t2024-05-01T10:00:00Z\n");

  forge.Route("GET", "/api/v1/notifications", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/notifications", Reply::Json(200, "[]"));
  // The empty-list messages below are expected on the error stream, with both streams set up as
  // terminals.
  h.outTTY = h.errTTY = true;
  o = h.run({"notification", "list", "--type", "pull"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no unread or pinned notifications match your filters in your inbox"));
  // A status given twice is named once, and since --status is no filter for this message, the text
  // does not speak of filters.
  o = h.run({"notification", "list", "--status", "unread,unread", "-R", "o/r"});
  EXPECT_THAT(o.err, HasSubstr("no unread notifications in o/r"));
}

TEST_F(NotificationList, AllAccountsRefusalsComeBeforeAnyRequest) {
  // The second case breaks two rules and expects the one tested first. The third shows that giving
  // --this-repo is enough, even with the value false.
  struct Case {
    std::vector<std::string> args;
    bool token;
    const char* named;
  } cases[] = {
      {{"--page", "2"}, false, "--page"},
      {{"-R", "o/r", "--page", "2"}, false, "--repo"},
      {{"--this-repo=false"}, false, "--this-repo"},
      {{}, true, "VORNA_TOKEN"},
  };
  for (const auto& c : cases) {
    // The environment is set or cleared for each case, so one case cannot leave its token to the
    // next.
    if (!c.token) h.env.erase("VORNA_TOKEN");
    if (c.token) h.env["VORNA_TOKEN"] = kFixtureToken;
    std::vector<std::string> args{"notification", "list", "--all-accounts"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << c.named;
    EXPECT_THAT(o.err, HasSubstr(std::string("--all-accounts cannot be combined with ") + c.named));
  }
  // Checked once after the loop, so it covers the four cases together.
  EXPECT_TRUE(forge.Requests().empty());
}

// Two instances with one account each.
struct AllAccounts : ::testing::Test {
  // The forges are declared before the harness because members are built in this order and
  // destroyed in reverse. They exist before the constructor writes their URLs into the hosts file,
  // and they outlast the harness.
  vn::testing::FakeForge a, b;
  Harness h;
  AllAccounts() {
    // clang-format off
    h.dir.Write("config/hosts.yml", "hosts:\n  " + a.URL() + ":\n    user: ann\n    users:\n      ann: {auth_method: token, "
                                    "credential_store: file}\n  " + b.URL() + ":\n    user: bob\n    users:\n      bob: "
                                    "{auth_method: token, credential_store: file}\n");
    // clang-format on
    save(a.URL(), "ann");
    save(b.URL(), "bob");
    // Gives the command a store on the same directory that save writes to, so it finds the
    // credentials saved above.
    h.adjust = [this](Dependencies& d) { d.Credentials = std::make_shared<auth::Store>(store()); };
    a.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"ann"})"));
    b.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":2,"login":"bob"})"));
  }
  // Builds a new store on each call. What the stores have in common is the directory on disk, not
  // an object.
  auth::Store store() {
    auth::Store s;
    s.Dir = h.dir.Join("config");
    return s;
  }
  void save(const std::string& instance, const std::string& account) {
    auth::Credential c;
    c.AccessToken = "tok-" + account;
    // Save returns an error that is empty on success, hence ASSERT_FALSE. A failed assertion
    // leaves only this helper; the constructor that called it carries on.
    ASSERT_FALSE(store().Save(instance, account, "file", c));
  }
};

TEST_F(AllAccounts, MergesTheLatestFirstAndCutsToTheLimit) {
  // By date the six threads run 4, 1, 5, 2, 6, and then 3, which has no time. A limit of 2 keeps 4
  // from bob and 1 from ann, so the expected result takes one item from each instance.
  a.Route("GET", "/api/v1/notifications",
          Reply::Json(200, "[" + thread(1, "a1", "2024-05-03T00:00:00Z") + "," +
                               thread(2, "a2", "2024-05-01T00:00:00Z") + "," + thread(3, "a3", "") + "]"));
  b.Route(
      "GET", "/api/v1/notifications",
      Reply::Json(200, "[" + thread(4, "b1", "2024-05-04T00:00:00Z") + "," + thread(5, "b2", "2024-05-02T00:00:00Z") +
                           "," + thread(6, "b3", "2024-04-01T00:00:00Z") + "]"));
  h.env.erase("VORNA_TOKEN");
  auto o = h.run({"notification", "list", "--all-accounts", "--limit", "2", "--json", "user,id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"id":4,"user":"bob"},{"id":1,"user":"ann"}])"
                   "\n");
  EXPECT_THAT(o.err, HasSubstr("More notifications exist; raise --limit to list them"));
  // Shows that the request to the first instance carried the credential saved for ann.
  EXPECT_EQ(a.Requests("GET", "/api/v1/notifications").at(0).Header("Authorization"), "token tok-ann");
}

TEST_F(AllAccounts, AFailingAccountHidesNotTheOthersButFailsTheCommand) {
  a.Route("GET", "/api/v1/notifications", Reply::Json(200, "[" + thread(1, "a1") + "]"));
  b.Route("GET", "/api/v1/notifications", Reply::Json(500, R"({"message":"boom"})"));
  auto o = h.run({"notification", "list", "--all-accounts", "--json", "id"});
  EXPECT_NE(o.code, 0);
  // The list that could be read is still printed as valid JSON, while the exit code and the error
  // text report the other account.
  EXPECT_EQ(o.out, R"([{"id":1}])"
                   "\n");
  EXPECT_THAT(o.err, HasSubstr("bob on " + b.URL() + ": "));

  a.Route("GET", "/api/v1/notifications", Reply::Json(500, R"({"message":"boom"})"));
  o = h.run({"notification", "list", "--all-accounts", "--json", "id"});
  EXPECT_NE(o.code, 0);
  // With both accounts failing the output is empty, not "[]", so a script cannot mistake the
  // failure for an empty inbox.
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("ann on " + a.URL() + ": "));

  o = h.run({"notification", "list", "--all-accounts", "--user", "nobody"});
  // A user that matches no stored account ends in the authentication exit code, 4.
  EXPECT_EQ(o.code, 4) << o.err;
}

}  // namespace
}  // namespace vn::app
