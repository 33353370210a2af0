/*
 * Runs the Issues service against a fake forge server and checks both sides: the queries and
 * bodies it sends, and the values or error texts it makes of the answers. A typical test registers
 * routes, calls the service and then reads the recorded requests. A path without a route is
 * answered 404, and several cases rely on this to play a missing repository, issue or endpoint.
 * Registering a path again replaces its answer, and requests pile up until they are cleared, so
 * the order of steps inside a test matters.
 */
#include "internal/services/issues.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// The order of the members matters: the client is built from the URL of the forge and the service
// from the client, and C++ initialises members in the order they are declared.
struct IssueService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Issues svc{client, "o/r", false};

  // googletest builds a new fixture for every test, so routes and recorded requests start empty by
  // themselves. The page sizes live outside the fixture and have to be reset here.
  void SetUp() override { resetPageSizes(); }
  void repo(const std::string& body) { forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, body)); }
};

// Number 12 gives id 112 and title "T12". The extra text goes in before the closing brace, so it
// must start with a comma. It may repeat a key: a second "state" overrides the "open" written
// here, which the closed and merged cases depend on.
std::string issueJSON(std::int64_t number, const std::string& extra = "") {
  return fmt::format(R"({{"id":{},"number":{},"title":"T{}","state":"open","user":{{"login":"alice"}}{}}})",
                     100 + number, number, number, extra);
}

TEST_F(IssueService, ListPageSendsFiltersAndConverts) {
  // The null between the two issues must be dropped without failing the page, which is why two
  // items are expected from three entries. The second entry is closed and also carries a merged
  // pull request, and it must come out as "merged", not "closed".
  forge.Route(
      "GET", "/api/v1/repos/o/r/issues",
      testing::Reply::Json(200, "[" + issueJSON(12) + ",null," +
                                    issueJSON(13, R"(,"state":"closed","pull_request":{"merged":true})") + "]"));
  ListOptions opt;
  opt.State = "closed";
  opt.Limit = 30;
  opt.Page = 1;
  opt.Labels = "bug,ui";
  opt.Author = "alice";
  auto page = svc.ListPage(ctx, opt);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].Kind, "issue");
  EXPECT_EQ(page->Items[1].Kind, "pull");
  EXPECT_EQ(page->Items[1].State, "merged");
  auto reqs = forge.Requests("GET", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(reqs.size(), 1u);
  // The whole raw query is compared, so a parameter sent needlessly fails the test too. The keys
  // are in alphabetical order, the comma between labels is escaped as %2C, and an unset Kind is
  // sent as type=issues.
  EXPECT_EQ(reqs[0].raw_query, "created_by=alice&labels=bug%2Cui&limit=30&page=1&state=closed&type=issues");

  forge.ClearRequests();
  // Starting again from empty options shows that unset filters are left out of the query
  // altogether, not sent with empty values.
  opt = ListOptions{};
  opt.Limit = 5;
  opt.Page = 1;
  opt.Kind = "all";
  ASSERT_TRUE(svc.ListPage(ctx, opt));
  EXPECT_EQ(forge.Requests()[0].raw_query, "limit=5&page=1&type=all");
}

TEST_F(IssueService, NoAssigneeFiltersAcrossServerPages) {
  // 200 issues; every third one is assigned.
  const std::int64_t total = 200;
  // Plays a paging server: page 2 with limit 50 gives issues 51 to 100, and a page past the end
  // gives an empty array. The total in the header counts all 200 issues, assigned ones included,
  // so it can't serve as the total of the filtered list.
  forge.Route("GET", "/api/v1/repos/o/r/issues", [&](const testing::RecordedRequest& r) {
    std::int64_t page = std::stoll(r.Param("page")), limit = std::stoll(r.Param("limit"));
    std::string body = "[";
    for (std::int64_t n = (page - 1) * limit + 1; n <= std::min(total, page * limit); ++n) {
      body += (body.size() > 1 ? "," : "") + issueJSON(n, n % 3 == 0 ? R"(,"assignees":[{"id":1,"login":"bob"}])" : "");
    }
    return testing::Reply::Json(200, body + "]").Header("X-Total-Count", std::to_string(total));
  });
  ListOptions opt;
  // Page 2 of 30 needs matches 31 to 60, and a 61st to know that more follow. The first 50 issues
  // hold 16 assigned ones and so 34 matches, which is too few; the first 100 hold 67, so reading
  // stops after two requests. The total stays uncounted because the rest was not read.
  opt.Limit = 30;
  opt.Page = 2;
  opt.NoAssignee = true;
  auto page = svc.ListPage(ctx, opt);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 30u);
  EXPECT_TRUE(page->More);
  EXPECT_FALSE(page->Counted);
  EXPECT_EQ(page->Items.front().Number, 46);                      // the 31st unassigned issue
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues"), 2u);  // 100 issues give 67 matches
  for (const auto& r : forge.Requests("GET", "/api/v1/repos/o/r/issues")) EXPECT_EQ(r.Param("limit"), "50");

  // Matches 101 to 200 are wanted now, but 200 issues less 66 assigned ones leave 134. The service
  // has to read to the end, so it knows the total and returns the last 34.
  opt.Limit = 100;
  opt.Page = 2;
  page = svc.ListPage(ctx, opt);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_FALSE(page->More);
  EXPECT_TRUE(page->Counted);
  EXPECT_EQ(page->Total, 134);
  EXPECT_EQ(page->Items.size(), 34u);

  // A page past the last match is an empty success, while a limit of zero is refused with an
  // error.
  opt.Page = 3;
  page = svc.ListPage(ctx, opt);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->Items.empty());
  opt.Limit = 0;
  EXPECT_EQ(svc.ListPage(ctx, opt).error().Message(), "limit and page must be positive");
}

TEST_F(IssueService, FailuresNameWhatIsMissing) {
  // The repository has issues off: listing and reading explain it.
  repo(R"({"id":1,"full_name":"o/r","has_issues":false,"has_pull_requests":true})");
  ListOptions opt;
  opt.Limit = 30;
  opt.Page = 1;
  auto listed = svc.ListPage(ctx, opt);
  ASSERT_FALSE(listed);
  EXPECT_NE(errors::As<UnitError>(listed.error()), nullptr) << listed.error().Message();
  opt.Kind = "pulls";
  // Pulls are on and the repository is there: the server's answer goes on.
  EXPECT_EQ(svc.ListPage(ctx, opt).error().Message(), "not found (HTTP 404 GET /api/v1/repos/o/r/issues)");

  // The 404 body names the issue, and the service turns it into a message with the number and
  // repository. The same answer must read "pull request" when the service is built with true as
  // its third argument.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12",
              testing::Reply::Json(404, R"({"message":"issue does not exist [id: 0, repo_id: 1, index: 12]"})"));
  EXPECT_EQ(svc.View(ctx, 12).error().Message(), "issue #12 not found in o/r");
  Issues pulls{client, "o/r", true};
  EXPECT_EQ(pulls.Delete(ctx, 12).Message(), "pull request #12 not found in o/r");

  Issues gone{client, "o/gone", false};
  EXPECT_EQ(gone.ListPage(ctx, opt).error().Message(), "repository o/gone not found");
  forge.ClearRequests();
  // A repository without a slash is refused before anything is sent, which the empty request list
  // confirms.
  EXPECT_EQ((Issues{client, "o", false}).View(ctx, 1).error().Message(), "invalid repository \"o\"; use owner/name");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(IssueService, KindAndFindOfAMissingNumber) {
  // An empty pull_request object is enough to make number 5 a pull. Number 6 has no route, and
  // Kind reports that 404 as an empty string, not as an error.
  forge.Route("GET", "/api/v1/repos/o/r/issues/5", testing::Reply::Json(200, issueJSON(5, R"(,"pull_request":{})")));
  EXPECT_EQ(svc.Kind(ctx, 5).value(), "pull");
  EXPECT_EQ(svc.Kind(ctx, 6).value(), "");

  // Find goes further than Kind for a missing number: it looks at the repository to explain the
  // 404. With an external tracker the number may belong elsewhere, so the kind is empty without an
  // error.
  struct Case {
    std::string name, repository, answer;
    std::string want;  // error text, "" for an empty kind
  } cases[] = {
      {"own tracker", "o/r", R"({"id":1})", "issue or pull request #6 not found in o/r"},
      {"external tracker", "o/r", R"({"id":1,"external_tracker":{"external_tracker_url":"https://t"}})", ""},
      {"missing repository", "o/gone", "", "repository o/gone not found"},
  };
  for (const auto& c : cases) {
    if (!c.answer.empty()) repo(c.answer);
    auto r = Issues{client, c.repository, false}.Find(ctx, 6);
    if (c.want.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(*r, "") << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.want) << c.name;
    }
  }
  EXPECT_EQ((Issues{client, "o/gone", false}).Kind(ctx, 6).value(), "");
}

TEST_F(IssueService, WritesAndTheirAnswers) {
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", testing::Reply::Json(201, issueJSON(12, R"(,"state":"closed")")));
  auto closed = svc.SetState(ctx, 12, "closed");
  ASSERT_TRUE(closed) << closed.error().Message();
  EXPECT_EQ(closed->State, "closed");
  // The body carries the untouched fields as well, with null or an empty title, and only the state
  // has a real value. The comparison is exact, so a change in field order or in how unset fields
  // are written shows up here.
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body,
            R"({"title":"","body":null,"ref":null,"assignees":null,"milestone":null,"state":"closed",)"
            R"("due_date":null,"unset_due_date":null})");

  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/lock", testing::Reply::Text(204, ""));
  EXPECT_FALSE(svc.SetLocked(ctx, 12, true, "Resolved"));
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/lock")[0].body, R"({"lock_reason":"Resolved"})");
  // Unlocking accepts 204 but not just any 2xx answer: a 200 is reported as an unexpected status.
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/lock", testing::Reply::Json(200, "{}"));
  EXPECT_EQ(svc.SetLocked(ctx, 12, false, "ignored").Message(), "unexpected status: 200");

  forge.Route("POST", "/api/v1/repos/o/r/issues/12/pin", testing::Reply::Json(500, R"({"message":"boom"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/pin", testing::Reply::Json(500, R"({"message":"boom"})"));
  // The hint is put in front of the server's error without hiding it, so apiError must still find
  // the API error inside. Unpinning gets no such hint, though its status must stay readable.
  Error pin = svc.SetPinned(ctx, 12, true);
  EXPECT_EQ(pin.Message().rfind("could not pin: it may be pinned already, or too many are: ", 0), 0u) << pin.Message();
  EXPECT_NE(apiError(pin), nullptr);
  Error unpin = svc.SetPinned(ctx, 12, false);
  EXPECT_EQ(unpin.Message().find("could not pin"), std::string::npos) << unpin.Message();
  EXPECT_TRUE(hasStatus(unpin, 500));

  forge.ClearRequests();
  IssueOptions blank;
  // A title of spaces counts as empty and is refused before a request goes out.
  blank.Title = "   ";
  EXPECT_EQ(svc.Create(ctx, blank).error().Message(), "title is empty");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(IssueService, DependenciesKeepTheListThatWasRead) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/dependencies", [](const testing::RecordedRequest& r) {
    // Pages after the first are empty, so a reader that asks for further pages comes to an end.
    if (r.Param("page") != "1") return testing::Reply::Json(200, "[]");
    return testing::Reply::Json(200, R"([{"number":4,"state":"open","repository":{"full_name":"o/r"}},
                                         {"number":9,"state":"closed","repository":{"full_name":"x/y"}}])");
  });
  // The blocks relation is answered 404 (an older server).
  auto deps = svc.Dependencies(ctx, 12);
  ASSERT_TRUE(deps) << deps.error().Message();
  EXPECT_EQ(deps->BlockedBy, (std::vector<IssueReference>{{"o/r", 4}, {"x/y", 9}}));
  EXPECT_TRUE(deps->Blocks.empty());
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/issues/12/blocks")[0].Param("limit"), "50");

  // Of the two blockers only o/r#4 is open, so x/y#9 is filtered out. Issue 13 has no route, and
  // its 404 gives an empty list instead of an error.
  auto open = svc.OpenBlockers(ctx, 12);
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, (std::vector<IssueReference>{{"o/r", 4}}));
  EXPECT_TRUE(svc.OpenBlockers(ctx, 13).value().empty());

  // Only a missing endpoint may be taken as an empty list. A 403 on one relation fails the whole
  // call, even though the other one was read.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/blocks", testing::Reply::Json(403, R"({"message":"forbidden"})"));
  EXPECT_TRUE(hasStatus(svc.Dependencies(ctx, 12).error(), 403));
}

// The two lists are asked for at once: each answer waits for the other
// request to arrive, so reading them one after the other fails.
TEST_F(IssueService, DependenciesAreReadSideBySide) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // The body is captured by value because the parameter is gone once meet returns; the mutex,
  // condition and counter are shared by both handlers and outlive the call under test.
  auto meet = [&](std::string body) {
    return [&, body](const testing::RecordedRequest& r) {
      // Later pages must neither wait nor count, or one list asking for its second page could pass
      // for the other list's arrival.
      if (r.Param("page") != "1") return testing::Reply::Json(200, "[]");
      std::unique_lock lock(mu);
      ++arrived;
      cv.notify_all();
      // Waiting releases the mutex, which lets the second handler in to raise the counter to 2.
      // The time limit turns a sequential reader into a failed answer instead of a test that
      // hangs.
      if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 2; }))
        return testing::Reply::Json(500, R"({"message":"asked one after the other"})");
      return testing::Reply::Json(200, body);
    };
  };
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/dependencies",
              meet(R"([{"number":4,"state":"open","repository":{"full_name":"o/r"}}])"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/blocks",
              meet(R"([{"number":5,"state":"open","repository":{"full_name":"o/r"}}])"));
  auto deps = svc.Dependencies(ctx, 12);
  ASSERT_TRUE(deps) << deps.error().Message();
  EXPECT_EQ(deps->BlockedBy, (std::vector<IssueReference>{{"o/r", 4}}));
  EXPECT_EQ(deps->Blocks, (std::vector<IssueReference>{{"o/r", 5}}));
}

TEST_F(IssueService, DependencyChangesExplainRefusals) {
  repo(R"({"id":1,"full_name":"o/r","internal_tracker":{"enable_issue_dependencies":false}})");
  // Issue 12 can be read here, so a bare "Not Found" must be explained by the repository's
  // dependency setting. The index in the more detailed messages tells the two issues apart: 4 is
  // the other one, 12 the edited one.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", testing::Reply::Json(200, issueJSON(12)));
  struct Case {
    std::string name;
    int status;
    std::string message;
    IssueReference other;
    std::string want;  // "" for success
  } cases[] = {
      // clang-format off
      {"exists already", 422, "issue dependency does already exist", {"o/r", 4}, ""},
      {"other repository gone", 404, "repository does not exist [...]", {"x/y", 4}, "repository x/y not found"},
      {"other issue gone", 404, "issue does not exist [id: 0, repo_id: 2, index: 4]", {"x/y", 4},
       "issue x/y#4 not found"},
      {"edited issue gone", 404, "issue does not exist [id: 0, repo_id: 1, index: 12]", {"x/y", 4},
       "issue #12 not found in o/r"},
      {"feature off", 404, "Not Found", {"o/r", 4}, "issue dependencies are disabled in o/r"},
      {"other failure", 409, "nope", {"x/y", 4},
       "Vorna API returned HTTP 409 for POST /api/v1/repos/o/r/issues/12/dependencies: nope"},
      // clang-format on
  };
  for (const auto& c : cases) {
    forge.Route("POST", "/api/v1/repos/o/r/issues/12/dependencies",
                testing::Reply::Json(c.status, fmt::format(R"({{"message":"{}"}})", c.message)));
    Error err = svc.SetBlockedBy(ctx, 12, true, c.other);
    // An empty wanted text means success: adding a dependency that exists already counts as done,
    // despite the 422.
    EXPECT_EQ(err ? err.Message() : "", c.want) << c.name;
  }
  // This is the request of the first case, where the reference o/r and 4 is split into owner, repo
  // and index.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/issues/12/dependencies")[0].body,
            R"({"index":4,"owner":"o","repo":"r"})");

  // The repository no longer says that dependencies are off, so the same bare 404 is now explained
  // as missing write access.
  repo(R"({"id":1,"full_name":"o/r"})");
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/blocks", testing::Reply::Json(404, R"({"message":"Not Found"})"));
  EXPECT_EQ(svc.SetBlocks(ctx, 12, false, {"o/r", 4}).Message(),
            "changing the dependencies of issue #12 requires write access to the issues of o/r");
  EXPECT_EQ(svc.SetBlocks(ctx, 12, false, {"bad", 4}).Message(), "invalid repository \"bad\"; use owner/name");
}

}  // namespace
}  // namespace vn::services
