/*
 * Checks how Pulls::EditFrom spreads one edit over several requests and what it reports when one
 * of them fails, and how Pulls::Create turns refusals into errors. Each test routes canned answers
 * by method and path on a FakeForge, makes the call, then compares the result or the error, and in
 * some cases the requests the forge recorded. The edit tests share a fixture, while the create
 * test builds its own forge and client.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// A zero milestone leaves the key out altogether, so a record without a milestone differs from one
// whose milestone has an id. The fragment carries its own trailing comma, which keeps the JSON
// valid in both cases.
std::string pullJSON(const std::string& title, const std::string& state, std::int64_t milestone = 0) {
  const std::string m = milestone ? fmt::format(R"("milestone":{{"id":{}}},)", milestone) : "";
  return fmt::format(R"({{"number":13,"title":"{}","state":"{}",{}"base":{{"ref":"main"}},"labels":[{{"id":1}}]}})",
                     title, state, m);
}

// The order of the members matters, because they are initialised from top to bottom: client needs
// the URL of forge, and pulls is built from client.
struct PullEditService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Pulls pulls{client, "o/r"};
  const std::string pull = "/api/v1/repos/o/r/pulls/13";
  const std::string issue = "/api/v1/repos/o/r/issues/13";

  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // The order of the requests is kept, so comparing this list also fails on an extra, missing or
    // swapped request.
    for (const auto& r : forge.Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
};

TEST_F(PullEditService, PullFieldsGoInOneRequestWhoseAnswerIsTheResult) {
  forge.Route("GET", pull, Reply::Json(200, pullJSON("Old", "open")));
  forge.Route("PATCH", pull, Reply::Json(201, pullJSON("New", "closed")));
  PullEdit e;
  e.Title = "New";
  e.State = "closed";
  auto [p, err] = pulls.EditFrom(ctx, 13, std::nullopt, e);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(p.Title, "New");
  // The GET is there because no earlier record was passed in (std::nullopt). There is no second
  // GET after the PATCH, so the title must come from the answer to the PATCH.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + pull, "PATCH " + pull}));
  auto body = forge.Requests("PATCH", pull)[0].body;
  EXPECT_NE(body.find(R"("state":"closed")"), std::string::npos) << body;
}

// A milestone is sent to the issue endpoint and a state to the pull endpoint, so this edit needs
// two writes, with the issue first.
TEST_F(PullEditService, MilestoneGoesThroughTheIssueThenThePullPart) {
  forge.Route("GET", pull, Reply::Json(200, pullJSON("Old", "open")));
  forge.Route("PATCH", issue, Reply::Json(201, R"({"number":13,"title":"Old","state":"open","milestone":{"id":5}})"));
  forge.Route("PATCH", pull, Reply::Json(201, pullJSON("Old", "closed", 5)));
  PullEdit e;
  e.Milestone = 5;
  e.State = "closed";
  auto [p, err] = pulls.EditFrom(ctx, 13, std::nullopt, e);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(p.State, "closed");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + pull, "PATCH " + issue, "PATCH " + pull}));
}

// The issue part comes first, so when it fails nothing has been saved. The error is therefore a
// plain one, not a PartialEditError, the returned record is empty (number 0), and neither the pull
// part nor the labels are sent.
TEST_F(PullEditService, AFailedIssuePartStopsEverything) {
  forge.Route("GET", pull, Reply::Json(200, pullJSON("Old", "open")));
  forge.Route("PATCH", issue, Reply::Json(500, R"({"message":"boom"})"));
  PullEdit e;
  e.Title = "New";
  e.State = "closed";
  e.Labels = std::vector<std::int64_t>{2};
  e.Milestone = 5;
  auto [p, err] = pulls.EditFrom(ctx, 13, std::nullopt, e);
  ASSERT_TRUE(err);
  EXPECT_EQ(errors::As<PartialEditError>(err), nullptr) << err.Message();
  EXPECT_EQ(p.Number, 0);
  EXPECT_EQ(forge.Count("PATCH", pull), 0u);
  EXPECT_EQ(forge.Count("PUT", issue + "/labels"), 0u);
}

TEST_F(PullEditService, APartialEditNamesWhatWasSaved) {
  // The result is dereferenced unchecked because conversion can fail only while decoding a
  // branch's repository, and this record has none.
  const Pull before = *pullFrom([] {
    sdk::PullRequest r;
    r.Index = 13;
    r.Title = "Old";
    r.State = "open";
    r.Base = sdk::PRBranchInfo{};
    r.Base->Ref = "main";
    return r;
  }());
  forge.Route("PATCH", issue, Reply::Json(201, R"({"number":13,"title":"New","state":"open","milestone":{"id":5}})"));
  forge.Route("PATCH", pull, Reply::Json(500, R"({"message":"boom"})"));
  forge.Route("GET", pull, Reply::Json(200, pullJSON("New", "open", 5)));
  PullEdit e;
  e.Title = "New";
  e.Milestone = 5;
  e.State = "closed";
  e.Base = "dev";
  auto [p, err] = pulls.EditFrom(ctx, 13, before, e);
  const auto* partial = errors::As<PartialEditError>(err);
  ASSERT_NE(partial, nullptr) << err.Message();
  // The saved fields are those of the issue request (title, milestone), and the unchanged ones
  // those of the refused pull request (state, base).
  EXPECT_TRUE(
      err.Message().starts_with("the title and the milestone were saved, but the state and the base branch "
                                "were not changed; the edit failed: "))
      << err.Message();
  EXPECT_EQ(p.Title, "New");
}

// With labels as the only change, a 403 means nothing was saved, so the message can say so
// outright instead of listing saved parts.
TEST_F(PullEditService, RefusedLabelsAloneChangeNothing) {
  forge.Route("PUT", issue + "/labels", Reply::Json(403, R"({"message":"forbidden"})"));
  PullEdit e;
  e.Labels = std::vector<std::int64_t>{2};
  auto [p, err] = pulls.EditFrom(ctx, 13, std::nullopt, e);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "Vorna refuses label changes from people who cannot write to the pull requests of o/r; "
            "nothing was changed");
}

}  // namespace
}  // namespace vn::services

namespace vn::services {
namespace {

// The conflict message holds two numbers, and the pull request is found by issue_id (7), not by id
// (3): only /pulls/7 is routed, and its html_url must end up in the hint.
TEST(PullCreateService, AnExistingPullRequestIsNamed) {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  forge.Route(
      "POST", "/api/v1/repos/o/r/pulls",
      testing::Reply::Json(
          409,
          R"({"message":"pull request already exists for these targets [id: 3, issue_id: 7, head_repo_id: 1, base_repo_id: 1, head_branch: fix, base_branch: main]"})"));
  forge.Route(
      "GET", "/api/v1/repos/o/r/pulls/7",
      testing::Reply::Json(200, R"({"number":7,"state":"open","html_url":"https://forge.example/o/r/pulls/7"})"));
  PullOptions o;
  o.Head = "fix";
  o.Base = "main";
  auto r = Pulls{client, "o/r"}.Create(ctx, o);
  ASSERT_FALSE(r);
  const auto* conflict = errors::As<ConflictError>(r.error());
  ASSERT_NE(conflict, nullptr) << r.error().Message();
  EXPECT_EQ(conflict->Hint, "see https://forge.example/o/r/pulls/7");

  // A fork that the head owner does not have.
  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"full_name":"o/r","has_pull_requests":true})"));
  // The same method and path now answer 404, which the second Create has to report as a missing
  // fork of the owner named before the colon in "bob:fix".
  forge.Route("POST", "/api/v1/repos/o/r/pulls",
              testing::Reply::Json(404, R"({"message":"user does not have a fork of the base repository"})"));
  o.Head = "bob:fix";
  auto fork = Pulls{client, "o/r"}.Create(ctx, o);
  ASSERT_FALSE(fork);
  EXPECT_EQ(fork.error().Message(), "fork of o/r owned by bob not found");
}

}  // namespace
}  // namespace vn::services
