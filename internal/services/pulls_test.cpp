/*
 * Checks how a server's pull request JSON becomes a Pull, how a Pull is written out and filtered,
 * and how the Pulls calls behave against a fake forge. The record tests need no server: they go
 * through decoded() and json(). The fixture tests first route canned replies on the forge, then
 * call the service, then look at both the returned value and the requests the forge recorded. A
 * route set again for the same path takes the place of the earlier one, which several tests use to
 * change an answer midway.
 */
#include "internal/services/pulls.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// A record that can't be converted gives an empty string, so a test that looks for a key in it
// fails on the search. A test that a key is absent would pass on it, so pair such a test with one
// that expects some text.
std::string json(const Pull& p) {
  auto v = data::ToValue(p);
  std::string text;
  if (v) (void)data::AppendJSON(text, *v, false);
  return text;
}

// Takes the same two steps as a server answer, JSON into the sdk type and that into a Pull, and
// returns the error of whichever step fails first.
Result<Pull> decoded(const std::string& body) {
  sdk::PullRequest r;
  if (Error err = data::FromJSON(body, r)) return Fail(err);
  return pullFrom(r);
}

// A head ref counts as deleted only when it is exactly refs/pull/7/head for pull request 7 and the
// label isn't empty. The name is then the label after its colon, so alice:fix/login gives
// fix/login, and the clone URL is the base's. The rows with 8, 77, heads and no number each miss
// the exact form by a little and must keep their ref.
TEST(PullRecord, HeadRuleAndRepositories) {
  struct Case {
    const char* head;
    std::string wantHead;
    bool deleted;
    // The words fork and base are markers that show which repository's clone_url reached the
    // record.
    std::string cloneURL;
  };
  // clang-format off
  const Case cases[] = {
      {R"({"ref":"refs/pull/7/head","label":"alice:fix/login","repo":{"full_name":"alice/r","clone_url":"fork"}})",
       "fix/login", true, "base"},
      {R"({"ref":"refs/pull/7/head","label":"fix","repo":{"full_name":"alice/r","clone_url":"fork"}})", "fix", true,
       "base"},
      {R"({"ref":"refs/pull/7/head","label":"","repo":{"full_name":"alice/r","clone_url":"fork"}})", "", false,
       "fork"},
      {R"({"ref":"refs/pull/8/head","label":"x:y","repo":{"full_name":"alice/r","clone_url":"fork"}})",
       "refs/pull/8/head", false, "fork"},
      {R"({"ref":"refs/pull/77/head","label":"x:y","repo":{"full_name":"alice/r","clone_url":"fork"}})",
       "refs/pull/77/head", false, "fork"},
      {R"({"ref":"refs/pull/7/heads","label":"x:y","repo":{"full_name":"alice/r","clone_url":"fork"}})",
       "refs/pull/7/heads", false, "fork"},
      {R"({"ref":"refs/pull/head","label":"x:y","repo":{"full_name":"alice/r","clone_url":"fork"}})",
       "refs/pull/head", false, "fork"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Doubled braces are fmt's escape for literal ones, so the single pair after "head" is the
    // only placeholder. The row's head goes in as an argument and needs no doubling of its own.
    auto p = decoded(fmt::format(R"({{"id":1,"number":7,"head":{},"base":{{"ref":"main","repo":
      {{"full_name":"o/r","clone_url":"base","permissions":{{"push":true}}}}}}}})",
                                 c.head));
    // An assertion rather than an expectation, since the lines after it dereference p.
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(p->Head, c.wantHead) << c.head;
    EXPECT_EQ(p->HeadRemoteDeleted, c.deleted) << c.head;
    EXPECT_EQ(p->HeadCloneURL, c.cloneURL) << c.head;
    // The head repository's name stays the fork's even in the rows where the clone URL falls back
    // to the base.
    EXPECT_EQ(p->HeadRepo, "alice/r");
    EXPECT_TRUE(p->BaseCanPush);
    // Just the base repository grants push here; its permission must not leak to the head.
    EXPECT_FALSE(p->HeadCanPush);
  }
  // No head at all: the base repository stands in; a label without a
  // repository leaves it empty.
  auto noHead = decoded(R"({"id":1,"number":7,"base":{"ref":"main","repo":{"full_name":"o/r"}}})");
  EXPECT_EQ(noHead->HeadRepo, "o/r");
  auto labelOnly = decoded(
      R"({"id":1,"number":7,"head":{"label":"x:y","ref":"y"},"base":{"repo":{"full_name":"o/r"}}})");
  EXPECT_EQ(labelOnly->HeadRepo, "");
  // The head in the base repository, its record given again.
  auto same = decoded(R"({"id":1,"number":7,"head":{"ref":"fix","repo":{"full_name":"o/r","ssh_url":"git@o/r",
    "permissions":{"push":true}}},"base":{"ref":"main","repo":{"full_name":"o/r","ssh_url":"git@o/r",
    "permissions":{"push":true}}}})");
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->HeadRepo, "o/r");
  EXPECT_EQ(same->HeadSSHURL, "git@o/r");
  EXPECT_TRUE(same->HeadCanPush);
  EXPECT_TRUE(same->BaseCanPush);
  // A number where the clone URL should be text fails the whole record instead of leaving the URL
  // blank.
  auto wrong = decoded(R"({"id":1,"number":7,"head":{"ref":"fix","repo":{"clone_url":5}}})");
  EXPECT_FALSE(wrong);
}

// Keys stay in the output when the input lacks them: lists as [], single objects as null. The
// merged flag wins over the closed state, a pin_order of 2 gives pinned, a merged_by with an empty
// login counts as nobody, and a null assignee is dropped. The time 05:04:05.5+02:00 comes out as
// 03:04:05Z, moved to UTC with its fraction cut.
TEST(PullRecord, JSONShape) {
  auto p = decoded(R"({"id":1,"number":7,"state":"closed","merged":true,"pin_order":2,
    "merged_by":{"login":""},"assignees":[null],"created_at":"2024-01-02T05:04:05.5+02:00"})");
  ASSERT_TRUE(p);
  std::string text = json(*p);
  for (const char* want : {R"("state":"merged")", R"("pinned":true)", R"("merged_by":null)", R"("assignees":[])",
                           R"("labels":[])", R"("milestone":null)", R"("reviewers":[])", R"("reviewer_teams":[])",
                           R"("reviews":[])", R"("created_at":"2024-01-02T03:04:05Z")", R"("review_decision":"")"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
  }
  // These keys are left out altogether when there is nothing to say, unlike the ones above that
  // print an empty value.
  EXPECT_EQ(text.find("merge_base"), std::string::npos);
  EXPECT_EQ(text.find("allow_maintainer_edit"), std::string::npos);
}

// The rows fix how exact each filter is. The owner before the colon in Head matches without regard
// to case, but the branch after it must match exactly, so Fix doesn't find fix. Search ignores
// case and looks in both title and body. Labels must all be present: 1 and 3 fails because the
// pull request has 1 and 2.
TEST(PullListOptions, Matches) {
  Pull p;
  p.Head = "fix";
  p.HeadRepo = "Owner/r";
  p.Title = "Fix the LOGIN page";
  p.Body = "body";
  p.Assignees = {"Alice"};
  // These values follow the field order of Label, so a change of that order changes what they
  // mean.
  p.Labels = {{1, "a", "", "", false, false}, {2, "b", "", "", false, false}};
  struct Case {
    PullListOptions o;
    bool want;
  };
  // Starts from default options and lets the row change one field, so a wrong result points at
  // that one filter.
  auto opts = [](auto set) {
    PullListOptions o;
    set(o);
    return o;
  };
  // clang-format off
  const Case cases[] = {
      {opts([](auto& o) { o.Head = "owner:fix"; }), true},
      {opts([](auto& o) { o.Head = "other:fix"; }), false},
      {opts([](auto& o) { o.Head = "Fix"; }), false},
      {opts([](auto& o) { o.Search = "Login"; }), true},
      {opts([](auto& o) { o.Search = "BOD"; }), true},
      {opts([](auto& o) { o.Search = "nowhere"; }), false},
      {opts([](auto& o) { o.Assignee = "alice"; }), true},
      {opts([](auto& o) { o.NoAssignee = true; }), false},
      {opts([](auto& o) { o.Labels = {1, 2}; }), true},
      {opts([](auto& o) { o.Labels = {1, 3}; }), false},
      {opts([](auto& o) { o.State = "merged"; }), false},
      {opts([](auto& o) { o.Draft = true; }), false},
  };
  // clang-format on
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].o.matches(p), cases[i].want) << i;
}

// GoogleTest builds a new fixture for each test, so routes and recorded requests don't carry over
// from one test to the next.
struct PullService : ::testing::Test {
  testing::FakeForge forge;
  // The members are initialised in the order they are declared: the client needs the forge's URL,
  // and pulls needs the client, so keep them in this order.
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Pulls pulls{client, "o/r"};

  // The number serves as id too. The state is closed for merged ones as well, so the merged flag
  // alone tells them apart. Extra text lands inside the object after base and has to begin with a
  // comma.
  static std::string pullJSON(std::int64_t n, bool merged, const std::string& extra = "") {
    return fmt::format(R"({{"id":{0},"number":{0},"state":"closed","merged":{1},"base":{{"ref":"main"}}{2}}})", n,
                       merged ? "true" : "false", extra);
  }
};

// Filters the server understands take a single request. The options set neither page nor limit, so
// the values 1 and 30 checked below are the defaults.
TEST_F(PullService, ServerFiltersGoToTheServerAlone) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls", testing::Reply::Json(200, "[]"));
  PullListOptions o;
  o.State = "open";
  o.Labels = {4};
  o.Author = "me";
  auto page = pulls.ListPage(ctx, o);
  ASSERT_TRUE(page) << page.error().Message();
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/pulls");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("state"), "open");
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_EQ(sent[0].Param("limit"), "30");
  EXPECT_EQ(sent[0].Param("labels"), "4");
  EXPECT_EQ(sent[0].Param("poster"), "me");
}

TEST_F(PullService, MergedListingFiltersClosedPagesLocally) {
  // Page 1 of 50 holds one merged pull request, page 2 another, and #3 moves
  // from page 1 to page 2 while they are read.
  std::string first = "[", second = "[";
  // Numbers 100 to 149, of which only 100 is merged.
  for (int i = 0; i < 50; ++i) first += (i ? "," : "") + pullJSON(100 + i, i == 0);
  first += "]";
  // Number 149 was on the first page as unmerged and comes again here as merged. It is missing
  // from the expected list, because a number that was already read isn't taken a second time.
  second += pullJSON(3, true) + "," + pullJSON(149, true) + "," + pullJSON(150, false) + "]";
  forge.Route("GET", "/api/v1/repos/o/r/pulls?page=1", testing::Reply::Json(200, first));
  // Three entries are fewer than the 50 asked for, so reading ends here; the count of two requests
  // below depends on it.
  forge.Route("GET", "/api/v1/repos/o/r/pulls?page=2", testing::Reply::Json(200, second));
  PullListOptions o;
  o.State = "merged";
  o.Limit = 30;
  auto page = pulls.ListPage(ctx, o);
  ASSERT_TRUE(page) << page.error().Message();
  std::vector<std::int64_t> numbers;
  for (const auto& p : page->Items) numbers.push_back(p.Number);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{100, 3}));
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/pulls");
  ASSERT_EQ(sent.size(), 2u);
  // The server is asked for closed pull requests, 50 at a time whatever the caller's limit of 30,
  // because merged ones are picked out after the answer arrives.
  EXPECT_EQ(sent[0].Param("state"), "closed");
  EXPECT_EQ(sent[0].Param("limit"), "50");
}

// No route is set for the listing, so it fails and the repository's own record decides the
// outcome: an empty repository gives an empty page, one with pull requests turned off a UnitError,
// and one that can't be read a not found error.
TEST_F(PullService, MissingListingsAreExplained) {
  forge.Route("GET", "/api/v1/repos/o/r",
              testing::Reply::Json(200, R"({"id":1,"empty":true,"has_pull_requests":true})"));
  auto empty = pulls.ListPage(ctx, {});
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->Items.empty());
  EXPECT_TRUE(empty->Counted);

  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":1,"has_pull_requests":false})"));
  Error off = pulls.ListPage(ctx, {}).error();
  EXPECT_NE(errors::As<UnitError>(off), nullptr) << off.Message();
  Pulls gone{client, "o/gone"};
  EXPECT_EQ(gone.ListPage(ctx, {}).error().Message(), "repository o/gone not found");
}

// No pull request route exists, so View falls back to the issue of the same number to explain the
// failure. Issue 13 has no pull_request key and is named as an issue; 14 has the key, and 15
// doesn't exist, so both read as a pull request that wasn't found.
TEST_F(PullService, ReadErrors) {
  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":1,"has_pull_requests":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/13", testing::Reply::Json(200, R"({"id":3,"number":13})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/14",
              testing::Reply::Json(200, R"({"id":4,"number":14,"pull_request":{"merged":false}})"));
  Error issue = pulls.View(ctx, 13).error();
  EXPECT_EQ(issue.Message(), "#13 in o/r is an issue, not a pull request");
  EXPECT_NE(errors::As<NotFoundError>(issue), nullptr);
  EXPECT_EQ(pulls.View(ctx, 14).error().Message(), "pull request #14 not found in o/r");
  EXPECT_EQ(pulls.View(ctx, 15).error().Message(), "pull request #15 not found in o/r");
}

// Reviews of one pull request with `approvals` official approvals, one of
// them stale when `stale` is set.
std::string approvals(int n, bool stale) {
  // With n = 2 and stale set this gives review 1 by u0, stale, and review 2 by u1, not stale. With
  // n = 0 it gives an empty list.
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    out += fmt::format(R"({}{{"id":{},"state":"APPROVED","official":true,"stale":{},"user":{{"login":"u{}"}}}})",
                       i ? "," : "", i + 1, stale && i == 0 ? "true" : "false", i);
  }
  return out + "]";
}

// The branch record gives the number of approvals needed and names the protection rule, which says
// whether stale ones count. With two needed and one of two stale, the decision is approved or
// review_required by that rule alone. A 404 for the branch means no requirement, while any other
// failed read falls to review_required with a warning.
TEST_F(PullService, ReviewDecisionAgainstTheBaseBranchRule) {
  struct Case {
    const char* name;
    int approvals;
    bool stale;
    int branchStatus;
    std::string branch;
    int ruleStatus;
    std::string rule;
    std::string want;
    // Counted over the whole batch: both pull requests need the failed read, yet it warns once.
    std::size_t warnings;
  };
  const Case cases[] = {
      {"too few", 1, false, 200, R"({"required_approvals":2})", 200, "{}", "review_required", 0},
      {"stale counted", 2, true, 200, R"({"required_approvals":2,"effective_branch_protection_name":"main"})", 200,
       R"({"ignore_stale_approvals":false})", "approved", 0},
      {"stale ignored", 2, true, 200, R"({"required_approvals":2,"effective_branch_protection_name":"main"})", 200,
       R"({"ignore_stale_approvals":true})", "review_required", 0},
      {"no branch record", 1, false, 404, R"({"message":"not found"})", 200, "{}", "approved", 0},
      {"branch read fails", 1, false, 500, R"({"message":"boom"})", 200, "{}", "review_required", 1},
      {"rule read fails", 2, true, 200, R"({"required_approvals":2,"effective_branch_protection_name":"main"})", 500,
       R"({"message":"boom"})", "review_required", 1},
  };
  for (const auto& c : cases) {
    // The rows share one forge, and the counts at the end of the loop must cover this row only.
    forge.ClearRequests();
    forge.Route("GET", "/api/v1/repos/o/r/branches/main", testing::Reply::Json(c.branchStatus, c.branch));
    forge.Route("GET", "/api/v1/repos/o/r/branch_protections/main", testing::Reply::Json(c.ruleStatus, c.rule));
    std::vector<Pull> batch;
    for (std::int64_t n : {1, 2}) {
      // This route answers pages that have no route of their own, so the listing ends after the
      // page 1 set below.
      forge.Route("GET", fmt::format("/api/v1/repos/o/r/pulls/{}/reviews", n), testing::Reply::Json(200, "[]"));
      forge.Route("GET", fmt::format("/api/v1/repos/o/r/pulls/{}/reviews?page=1", n),
                  testing::Reply::Json(200, approvals(c.approvals, c.stale)));
      Pull p;
      p.Number = n;
      p.Base = "main";
      batch.push_back(p);
    }
    std::vector<std::string> warnings;
    auto got = pulls.Detail(ctx, batch, false, true, [&](const std::string& w) { warnings.push_back(w); });
    // A failed rule read goes to the callback and must not fail the call, even in the rows that
    // answer 500.
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    for (const auto& p : *got) EXPECT_EQ(p.ReviewDecision, c.want) << c.name;
    EXPECT_EQ(warnings.size(), c.warnings) << c.name;
    if (!warnings.empty()) {
      EXPECT_NE(warnings[0].find("boom"), std::string::npos) << warnings[0];
    }
    // Each rule is read once for the whole batch.
    EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branches/main"), 1u) << c.name;
    // At most once, since a branch record that names no rule gives nothing to read.
    EXPECT_LE(forge.Count("GET", "/api/v1/repos/o/r/branch_protections/main"), 1u) << c.name;
  }
}

TEST_F(PullService, HeadOperations) {
  Pull deleted;
  deleted.Number = 7;
  deleted.Head = "fix";
  deleted.HeadRemoteDeleted = true;
  // A head that is already gone is a success without a request; the DELETE count of 0 below
  // confirms it.
  EXPECT_FALSE(pulls.DeleteHead(ctx, deleted));
  forge.Route("GET", "/api/v1/repos/o/r/git/refs/pull/7/head",
              testing::Reply::Json(200, R"({"ref":"refs/pull/7/head","object":{"sha":"abc"}})"));
  auto moved = pulls.HeadMoved(ctx, deleted);  // no HeadSHA: nothing to compare
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_FALSE(*moved);
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branches/fix"), 0u);
  // The ref answers abc, so the recorded abd counts as moved.
  deleted.HeadSHA = "abd";
  EXPECT_TRUE(*pulls.HeadMoved(ctx, deleted));

  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              testing::Reply::Json(200, R"([{"id":7,"number":7,"head":{"ref":"fix","repo":{"full_name":"o/r"}}},
                {"id":8,"number":8,"head":{"ref":"fix","repo":{"full_name":"O/R"}}}])"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls?page=2", testing::Reply::Json(200, "[]"));
  Pull seven;
  seven.Number = 7;
  seven.Head = "fix";
  seven.HeadRepo = "o/r";
  // Number 7 must not find itself, and number 8 must match although its repository is written O/R.
  auto other = pulls.OtherOpenWithHead(ctx, seven);
  ASSERT_TRUE(other) << other.error().Message();
  // The outer result tells whether the listing could be read, the inner optional whether another
  // pull request was found.
  ASSERT_TRUE(other->has_value());
  EXPECT_EQ((*other)->Number, 8);
}

}  // namespace
}  // namespace vn::services
