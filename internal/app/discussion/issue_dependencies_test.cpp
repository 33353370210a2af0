/*
 * Follows the dependency flags from typed values to requests, then checks two shared helpers,
 * itemError and withComment. The table test runs values through changes() and, when they parse,
 * resolveDependencies, and compares either the resolved changes or the error text with one string.
 * The remaining tests give a FakeForge canned replies and look at the resulting errors, and where
 * it matters at the requests it recorded. Routing the same method and path again replaces the
 * earlier reply, which the comment test uses to change the outcome between runs.
 */
#include "internal/app/discussion/issue_dependencies.h"

#include <gtest/gtest.h>

#include "internal/app/discussion/issue_common.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// An empty `edited` plays issue create, where there is no number yet that a value could wrongly
// refer to.
struct depCase {
  std::string name;
  std::vector<std::string> addBlockedBy, removeBlockedBy, addBlocks, removeBlocks;
  std::vector<std::int64_t> edited;
  std::string want;  // the error text, or the resolved changes as "+/-R#N>" lines
};

// Each entry ends in a space, so the expected texts do too. Adding o/r#5 as a blocker of the
// edited item gives "+o/r#5< ", and ">" means the edited item blocks the other. An empty list
// gives "".
std::string describeChanges(const std::vector<dependencyChange>& changes) {
  std::string out;
  for (const auto& c : changes) {
    out += std::string(c.block ? "+" : "-") + c.Repository + "#" + std::to_string(c.Number) + (c.blocks ? ">" : "<") +
           " ";
  }
  return out;
}

TEST(IssueDependencyFlags, ParseAndResolve) {
  target t;
  // The host ends in a slash while the instance key below does not; the "web address" case
  // resolves only if the two still count as the same instance.
  t.Host = "https://h.example/";
  t.Repo = "o/r";
  settings::Instances instances{{"https://h.example", {}}, {"https://other.example", {}}};
  // clang-format off
  const depCase cases[] = {
      {"duplicate dropped", {"5", "#5"}, {}, {}, {}, {}, "+o/r#5< "},
      {"removals first", {}, {"5"}, {"5"}, {}, {}, "-o/r#5< +o/r#5> "},
      {"added and removed", {"5"}, {"5"}, {}, {}, {}, "o/r#5 is both added and removed as a blocker"},
      {"added and removed blocking", {}, {}, {"5"}, {"O/R#5"}, {}, "o/r#5 is both added and removed as a blocked issue"},
      {"both directions", {"5"}, {}, {"5"}, {}, {}, "--add-blocked-by 5 cannot be combined with --add-blocking 5"},
      {"itself", {}, {}, {"#12"}, {}, {12, 13}, "--add-blocking #12 names the edited issue; an issue cannot block itself"},
      {"other edited item", {}, {}, {"13"}, {}, {12, 13},
       "--add-blocking 13 names the edited issue; an issue cannot block itself"},
      {"same number elsewhere", {}, {}, {"x/y#12"}, {}, {12}, "+x/y#12> "},
      {"web address", {"https://h.example/x/y/pulls/7"}, {}, {}, {}, {}, "+x/y#7< "},
      {"other instance", {"https://other.example/x/y/issues/7"}, {}, {}, {}, {},
       "--add-blocked-by https://other.example/x/y/issues/7 is on https://other.example, not on https://h.example "
       "with o/r"},
      {"not a reference", {"abc"}, {}, {}, {}, {},
       "--add-blocked-by takes issues as N, #N, OWNER/REPO#N or an issue URL, not \"abc\""},
      {"zero", {}, {}, {}, {"0"}, {},
       "--remove-blocking takes issues as N, #N, OWNER/REPO#N or an issue URL, not \"0\""},
  };
  // clang-format on
  for (const auto& c : cases) {
    dependencyFlags f;
    f.addBlockedBy = c.addBlockedBy;
    f.removeBlockedBy = c.removeBlockedBy;
    f.addBlocks = c.addBlocks;
    f.removeBlocks = c.removeBlocks;
    auto parsed = f.changes();
    // A parse error stands in for the resolution, so both stages end in one Result and *parsed is
    // read only after a successful parse.
    Result<std::vector<dependencyChange>> resolved = parsed ? resolveDependencies(c.edited, *parsed, t, instances)
                                                            : Fail(parsed.error());
    std::string got = resolved ? describeChanges(*resolved) : resolved.error().Message();
    EXPECT_EQ(got, c.want) << c.name;
    if (!resolved) {
      // Refusals from either stage must exit with 2, whether the value could not be parsed or
      // clashed with another one.
      EXPECT_EQ(clierr::ExitCode(resolved.error()), 2) << c.name;
    }
  }

  // With `names` filled as for issue create, the message must show the mapped name: a value in
  // addBlockedBy is reported under --blocked-by instead of --add-blocked-by.
  dependencyFlags create;
  create.names = {{"add-blocked-by", "blocked-by"}, {"add-blocking", "blocking"}};
  create.addBlockedBy = {"abc"};
  EXPECT_EQ(create.changes().error().Message(),
            "--blocked-by takes issues as N, #N, OWNER/REPO#N or an issue URL, not \"abc\"");
}

TEST(IssueDependencyFlags, ApplyAndRequire) {
  testing::FakeForge forge;
  auto client = forgeClient(forge.URL(), "secret");
  // The removal of a blocker goes to "dependencies" of issue 12, and the addition of a blocked
  // issue to "blocks", so the path depends on the direction and the method on add or remove.
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/dependencies", testing::Reply::Json(200, "{}"));
  // This body identifies the other issue by repository ID and index; the error expected below
  // names it as x/y#7, taken from the change itself.
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/blocks",
              testing::Reply::Json(404, R"({"message":"issue does not exist [id: 0, repo_id: 2, index: 7]"})"));
  std::vector<dependencyChange> changes(2);
  changes[0].Repository = "o/r";
  changes[0].Number = 5;
  changes[1].Repository = "x/y";
  changes[1].Number = 7;
  // changes[0] keeps both defaults, false and false, which makes it the removal of blocker o/r#5.
  // This one becomes an addition where issue 12 blocks x/y#7.
  changes[1].block = changes[1].blocks = true;
  Error err = applyDependencies(Context::Background(), *client, "o/r", false, 12, changes);
  EXPECT_EQ(err.Message(), "issue x/y#7 not found");
  auto reqs = forge.Requests();
  // Stops the test before reqs[0] and reqs[1] are indexed. Exactly two requests also shows that
  // the successful removal is not undone when the addition after it fails.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[1].method, "POST");
  // The hint goes by direction and not by `block`: changes[0] is a removal and still comes out as
  // --add-blocked-by.
  EXPECT_EQ(dependencyHint(changes), "--add-blocked-by o/r#5 --add-blocking x/y#7");

  target t;
  t.Repo = "o/r";
  t.client = client;
  // Issue 5 and the repository x/y both answer, but no route exists for issue 7 there, so the
  // message has to blame the issue and not its repository.
  forge.Route("GET", "/api/v1/repos/o/r/issues/5", testing::Reply::Json(200, R"({"id":1,"number":5,"title":"x"})"));
  forge.Route("GET", "/api/v1/repos/x/y", testing::Reply::Json(200, R"({"id":2,"has_issues":true})"));
  // The message opens with the flag and the value as typed, "--blocking x/y#7", so both fields
  // must be set before requireDependencies runs.
  changes[1].flag = "blocking";
  changes[1].raw = "x/y#7";
  Error missing = requireDependencies(Context::Background(), changes, t);
  EXPECT_EQ(missing.Message(), "--blocking x/y#7: issue #7 not found in x/y");
  EXPECT_EQ(clierr::ExitCode(missing), 2);
}

// A bare 404 gains the repository's name and still counts as not found. An error that already says
// what is missing keeps its own text, any other error stays recognisable through errors::Is, and
// no error stays no error.
TEST(IssueCommon, ItemError) {
  const Error api404 = answeredWith(404);
  EXPECT_EQ(itemError(api404, "o/r").Message(), "not found in o/r");
  EXPECT_TRUE(services::IsNotFound(itemError(api404, "o/r")));
  Error gone = services::notFound("repository", "o/r", "", api404);
  EXPECT_EQ(itemError(gone, "o/r").Message(), "repository o/r not found");
  Error other = errors::New("boom");
  EXPECT_TRUE(errors::Is(itemError(other, "o/r"), other));
  EXPECT_FALSE(itemError({}, "o/r"));
}

// The comment is posted before the change runs, so a failed change has to delete it again; the 77
// in the DELETE path is the id from the POST reply.
TEST(IssueCommon, WithCommentWithdrawsTheCommentOfAFailedChange) {
  testing::FakeForge forge;
  auto client = forgeClient(forge.URL(), "secret");
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments",
              testing::Reply::Json(201, R"({"id":77,"body":"Done","html_url":"https://h/o/r/issues/12#c77"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/comments/77", testing::Reply::Text(204, ""));
  const Error refused = errors::New("refused");
  std::function<Result<int>()> failing = [&]() -> Result<int> { return Fail(refused); };
  auto r = withComment<int>(Context::Background(), *client, "o/r", 12, "Done", failing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), refused));
  EXPECT_EQ(r.error().Message(), "refused");
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/issues/comments/77"), 1u);

  // Now the withdrawal is refused as well. The message must then give the address of the comment
  // left behind, while errors::Is still finds the change's own error.
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/comments/77", testing::Reply::Json(403, R"({"message":"no"})"));
  r = withComment<int>(Context::Background(), *client, "o/r", 12, "Done", failing);
  EXPECT_EQ(r.error().Message(), "refused; the comment was posted anyway: https://h/o/r/issues/12#c77");
  EXPECT_TRUE(errors::Is(r.error(), refused));

  // Dropping the earlier requests lets the emptiness check below speak for the next run alone:
  // without comment text the change runs and nothing is posted.
  forge.ClearRequests();
  int ran = 0;
  std::function<Result<int>()> ok = [&]() -> Result<int> { return ++ran; };
  EXPECT_EQ(withComment<int>(Context::Background(), *client, "o/r", 12, "", ok).value(), 1);
  EXPECT_TRUE(forge.Requests().empty());
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", testing::Reply::Json(403, R"({"message":"locked"})"));
  EXPECT_FALSE(withComment<int>(Context::Background(), *client, "o/r", 12, "Done", ok));
  EXPECT_EQ(ran, 1);  // the change never ran
}

}  // namespace
}  // namespace vn::app
