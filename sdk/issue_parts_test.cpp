// Issue labels, assignees, pins, subscriptions, reactions and templates.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

using test::trueFalse;

// Each case gives a name, the call, the expected request line and body, the canned reply, and the
// expected value, error text and status. An empty request line together with status 0 means the
// call must fail before anything is sent, as the missing repository does here.
TEST(IssueParts, Labels) {
  // clang-format off
  test::runCases({
      {"list, page numbers as they stand", [](Client& c, const Context& x) { auto a = c.GetIssueLabels(x, "o", "r", 7, ListLabelsOptions{});
         // front() on an empty vector is undefined, so a failed or empty answer is shown as an
         // empty text instead, and the case fails by comparison and not by a crash.
         return out(a, a.Value.empty() ? "" : a.Value.front().Name); },
       "GET /api/v1/repos/o/r/issues/7/labels?limit=0&page=0", "", Reply::Json(200, R"([{"id":1,"name":"bug"}])"),
       {"bug", "", 200}},
      {"list, negative page sent too", [](Client& c, const Context& x) { return out(c.GetIssueLabels(x, "o", "r", 7, ListLabelsOptions{{-1, 5}})); },
       "GET /api/v1/repos/o/r/issues/7/labels?limit=5&page=-1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"add", [](Client& c, const Context& x) { IssueLabelsOption o; o.Labels = std::vector<std::int64_t>{1, 2};
         // The reply holds two labels, so the expected value is the count "2". The ids 1 and 2
         // must show up in the request body as numbers in the order given.
         auto a = c.AddIssueLabels(x, "o", "r", 7, o); return out(a, std::to_string(a.Value.size())); },
       "POST /api/v1/repos/o/r/issues/7/labels", R"({"labels":[1,2]})", Reply::Json(200, R"([{"id":1},{"id":2}])"),
       {"2", "", 200}},
      {"replace with nothing", [](Client& c, const Context& x) { return out(c.ReplaceIssueLabels(x, "o", "r", 7, IssueLabelsOption{})); },
       "PUT /api/v1/repos/o/r/issues/7/labels", R"({"labels":null})", Reply::Json(200, "[]"), {"", "", 200}},
      {"replace, no repository", [](Client& c, const Context& x) { return out(c.ReplaceIssueLabels(x, "o", "", 7, IssueLabelsOption{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"remove one", [](Client& c, const Context& x) { return out(c.DeleteIssueLabel(x, "o", "r", 7, 3)); },
       "DELETE /api/v1/repos/o/r/issues/7/labels/3", "", Reply::Json(204, ""), {"", "", 204}},
      {"clear", [](Client& c, const Context& x) { return out(c.ClearIssueLabels(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/labels", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
  });
  // clang-format on
}

// Most of these cases pin down how CheckIssueAssignee reads a status: 204 is yes, 404 is no
// without an error, and 200 and 500 are errors for different reasons. The last two fix the edge of
// its segment check, where an empty name is sent with a trailing slash but ".." never leaves the
// client.
TEST(IssueParts, Assignees) {
  // clang-format off
  test::runCases({
      {"add", [](Client& c, const Context& x) { IssueAssigneesOption o; o.Assignees = std::vector<std::string>{"a", "b"};
         // Index is read from the reply's "number", so the 7 expected here comes from the decoded
         // JSON and not from the argument of the call.
         auto a = c.Issues.AddIssueAssignees(x, "o", "r", 7, o); return out(a, std::to_string(a.Value.Index)); },
       "POST /api/v1/repos/o/r/issues/7/assignees", R"({"assignees":["a","b"]})", Reply::Json(201, R"({"number":7})"),
       {"7", "", 201}},
      {"remove, body on a delete", [](Client& c, const Context& x) { IssueAssigneesOption o; o.Assignees = std::vector<std::string>{"a"};
         // The point of the case is the recorded body: the DELETE has to carry the assignees, or
         // the server could not know whom to remove. The reply "{}" must still decode as an Issue.
         return out(c.Issues.DeleteIssueAssignees(x, "o", "r", 7, o)); },
       "DELETE /api/v1/repos/o/r/issues/7/assignees", R"({"assignees":["a"]})", Reply::Json(201, "{}"), {"", "", 201}},
      {"check, assigned", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "a b", 7); return out(a, trueFalse(a)); },
       "GET /api/v1/repos/o/r/issues/7/assignees/a%20b", "", Reply::Json(204, ""), {"true", "", 204}},
      {"check, 404 is no", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "a", 7); return out(a, trueFalse(a)); },
       "GET /api/v1/repos/o/r/issues/7/assignees/a", "", Reply::Json(404, R"({"message":"x"})"), {"false", "", 404}},
      {"check, 200 is no answer", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "a", 7); return out(a, trueFalse(a)); },
       "GET /api/v1/repos/o/r/issues/7/assignees/a", "", Reply::Json(200, "[]"),
       {"false", "unexpected status code 200, body: []", 200}},
      {"check, server error", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "a", 7); return out(a, trueFalse(a)); },
       "GET /api/v1/repos/o/r/issues/7/assignees/a", "", Reply::Json(500, R"({"message":"boom"})"), {"false", "boom", 500}},
      {"check, an empty assignee is sent", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "", 7); return out(a, trueFalse(a)); },
       "GET /api/v1/repos/o/r/issues/7/assignees/", "", Reply::Json(204, ""), {"true", "", 204}},
      {"check, a dot-dot assignee is not", [](Client& c, const Context& x) { auto a = c.Issues.CheckIssueAssignee(x, "o", "r", "..", 7); return out(a, trueFalse(a)); },
       "", "", {}, {"false", "path segment [2] is \"..\"", 0}},
  });
  // clang-format on
}

// Pinning, unpinning and moving count only 204 as success. The cases with 200 and 404 show that
// any message in the reply is ignored and the error names the bare status.
TEST(IssueParts, Pins) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListRepoPinnedIssues(x, "o", "r");
         // Shows the first issue's number, or nothing for an empty list, where front() must not be
         // called.
         return out(a, a.Value.empty() ? "" : std::to_string(a.Value.front().Index)); },
       "GET /api/v1/repos/o/r/issues/pinned", "", Reply::Json(200, R"([{"number":4}])"), {"4", "", 200}},
      {"pin", [](Client& c, const Context& x) { return out(c.PinIssue(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/pin", "", Reply::Json(204, ""), {"", "", 204}},
      {"pin, 200 is no success", [](Client& c, const Context& x) { return out(c.PinIssue(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/pin", "", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"pin, not found", [](Client& c, const Context& x) { return out(c.PinIssue(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/pin", "", Reply::Json(404, R"({"message":"x"})"), {"", "unexpected status: 404", 404}},
      {"unpin", [](Client& c, const Context& x) { return out(c.UnpinIssue(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/pin", "", Reply::Json(204, ""), {"", "", 204}},
      {"move", [](Client& c, const Context& x) { return out(c.MoveIssuePin(x, "o", "r", 7, 2)); },
       "PATCH /api/v1/repos/o/r/issues/7/pin/2", "", Reply::Json(204, ""), {"", "", 204}},
      {"move, no owner", [](Client& c, const Context& x) { return out(c.MoveIssuePin(x, "", "r", 7, 2)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// Adding and deleting share their codes: 201 is success, while 200 is an error whose text depends
// on the direction. The 404 case guards the fallback text, with its capital S in "Status", which
// differs from the wording the pin requests give.
TEST(IssueParts, Subscriptions) {
  // clang-format off
  test::runCases({
      {"subscribers", [](Client& c, const Context& x) { auto a = c.ListIssueSubscribers(x, "o", "r", 7, ListIssueSubscribersOptions{{0, 25}});
         // The page is given as 0 and expected as page=1, which shows that defaults are applied
         // before the query is built. The size of 25 is kept.
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/issues/7/subscriptions?limit=25&page=1", "", Reply::Json(200, R"([{"login":"a"}])"), {"1", "", 200}},
      {"add", [](Client& c, const Context& x) { return out(c.AddIssueSubscription(x, "o", "r", 7, "mona")); },
       "PUT /api/v1/repos/o/r/issues/7/subscriptions/mona", "", Reply::Json(201, ""), {"", "", 201}},
      {"add, already", [](Client& c, const Context& x) { return out(c.AddIssueSubscription(x, "o", "r", 7, "mona")); },
       "PUT /api/v1/repos/o/r/issues/7/subscriptions/mona", "", Reply::Json(200, ""), {"", "already subscribed", 200}},
      {"add, not found", [](Client& c, const Context& x) { return out(c.AddIssueSubscription(x, "o", "r", 7, "mona")); },
       "PUT /api/v1/repos/o/r/issues/7/subscriptions/mona", "", Reply::Json(404, "{}"), {"", "unexpected Status: 404", 404}},
      {"add, no user", [](Client& c, const Context& x) { return out(c.AddIssueSubscription(x, "o", "r", 7, "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteIssueSubscription(x, "o", "r", 7, "mona")); },
       "DELETE /api/v1/repos/o/r/issues/7/subscriptions/mona", "", Reply::Json(201, ""), {"", "", 201}},
      {"delete, already", [](Client& c, const Context& x) { return out(c.DeleteIssueSubscription(x, "o", "r", 7, "mona")); },
       "DELETE /api/v1/repos/o/r/issues/7/subscriptions/mona", "", Reply::Json(200, ""), {"", "already unsubscribed", 200}},
      {"check", [](Client& c, const Context& x) { auto a = c.CheckIssueSubscription(x, "o", "r", 7);
         // Joins two decoded fields into one text, so "subscribed u" fails if either is lost. The
         // null "reason" in the reply must not stop the decoding.
         return out(a, std::string(a.Value.Subscribed ? "subscribed" : "-") + " " + a.Value.URL); },
       "GET /api/v1/repos/o/r/issues/7/subscriptions/check", "",
       Reply::Json(200, R"({"subscribed":true,"ignored":false,"reason":null,"url":"u"})"), {"subscribed u", "", 200}},
  });
  // clang-format on
}

// Subscribing oneself reads the account first and names it in the path.
TEST(IssueParts, SubscribeOneself) {
  // Written without runCases because one call sends two requests here, and their order is what
  // matters.
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"mona"})"));
  // Catches the PUT and the DELETE, which have no route of their own. It has to be 201: with 200
  // both calls would return an "already" error.
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(201, ""); });
  auto c = test::newTestClient(forge);
  EXPECT_FALSE(c->IssueSubscribe(Context(), "o", "r", 7).Err);
  EXPECT_FALSE(c->IssueUnSubscribe(Context(), "o", "r", 7).Err);
  auto reqs = forge.Requests();
  // Each of the two calls reads the account and then changes the subscription, so the reads are
  // requests 0 and 2 and the changes 1 and 3. This must be an ASSERT, since the lines below index
  // up to 3.
  ASSERT_EQ(reqs.size(), 4u);
  // "mona" is not passed by the test; it can only have come from the account reply's "login".
  EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "PUT /api/v1/repos/o/r/issues/7/subscriptions/mona");
  EXPECT_EQ(reqs[3].method + " " + reqs[3].path, "DELETE /api/v1/repos/o/r/issues/7/subscriptions/mona");

  // A second forge whose account request is refused, to show that the failure ends the call.
  testing::FakeForge refusing;
  refusing.Route("GET", "/api/v1/user", Reply::Json(401, R"({"message":"token is required"})"));
  auto d = test::newTestClient(refusing);
  auto a = d->IssueSubscribe(Context(), "o", "r", 7);
  // Stops the test here if there is no error, as the message is read next.
  ASSERT_TRUE(a.Err);
  EXPECT_EQ(a.Err.Message(), "token is required");
  // The 401 did have a response, but it belonged to the account request. The caller asked for a
  // subscription, which was never sent, so Resp is null.
  EXPECT_EQ(a.Resp, nullptr);
  // Just the account was read; the subscription was not attempted with an empty name.
  EXPECT_EQ(refusing.Requests().size(), 1u);
}

// Covers both targets, the issue and the comment, which differ in path but share the request body.
// Names are passed through unchecked: an empty one reaches the server, whose 403 supplies the
// error, and "<3" is expected in its escaped JSON form.
TEST(IssueParts, Reactions) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListIssueReactions(x, "o", "r", 7, ListIssueReactionsOptions{{2, 10}});
         // User may be unset on a reaction, so it is tested before it is followed and shown as "-"
         // if missing.
         return out(a, a.Value.empty() ? "" : a.Value.front().Reaction + " by " + (a.Value.front().User ? a.Value.front().User->UserName : "-")); },
       "GET /api/v1/repos/o/r/issues/7/reactions?limit=10&page=2", "",
       Reply::Json(200, R"([{"user":{"login":"u"},"content":"heart","created_at":"2024-05-01T10:00:00Z"}])"), {"heart by u", "", 200}},
      {"comment's, no paging", [](Client& c, const Context& x) { return out(c.GetIssueCommentReactions(x, "o", "r", 12)); },
       "GET /api/v1/repos/o/r/issues/comments/12/reactions", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"post", [](Client& c, const Context& x) { auto a = c.PostIssueReaction(x, "o", "r", 7, "+1"); return out(a, a.Value.Reaction); },
       "POST /api/v1/repos/o/r/issues/7/reactions", R"({"content":"+1"})", Reply::Json(201, R"({"content":"+1"})"),
       {"+1", "", 201}},
      {"delete, the body goes along", [](Client& c, const Context& x) { return out(c.DeleteIssueReaction(x, "o", "r", 7, "laugh")); },
       "DELETE /api/v1/repos/o/r/issues/7/reactions", R"({"content":"laugh"})", Reply::Json(200, ""), {"", "", 200}},
      {"post on a comment, unchecked name", [](Client& c, const Context& x) { return out(c.PostIssueCommentReaction(x, "o", "r", 12, "")); },
       "POST /api/v1/repos/o/r/issues/comments/12/reactions", R"({"content":""})", Reply::Json(403, R"({"message":"no"})"),
       {"", "no", 403}},
      {"delete on a comment", [](Client& c, const Context& x) { return out(c.DeleteIssueCommentReaction(x, "o", "r", 12, "<3")); },
       "DELETE /api/v1/repos/o/r/issues/comments/12/reactions", R"({"content":"\u003c3"})", Reply::Json(200, ""), {"", "", 200}},
      {"delete on a comment, no repository", [](Client& c, const Context& x) { return out(c.DeleteIssueCommentReaction(x, "o", "", 12, "x")); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
  });
  // clang-format on
}

// Checks the whole decoding of a template by printing it as one line of text, then that malformed
// options are reported as an error.
TEST(IssueParts, Templates) {
  // Three kinds of template: one with a form whose options mix a string and an object, one with a
  // null body and plain content, and one whose body is an empty array. The last two look alike but
  // must be told apart.
  const char* two = R"([
    {"name":"Bug","about":"a","file_name":"bug.yaml","title":"[bug] ","labels":["bug"],"ref":"main",
     "body":[{"id":"os","type":"dropdown","attributes":{"label":"OS","options":["A",{"label":"B"}],"multiple":true},
              "validations":{"required":true}}]},
    {"name":"Plain","content":"Describe","body":null},
    {"name":"Empty form","body":[]}])";
  // clang-format off
  test::runCases({
      {"forms and markdown", [&](Client& c, const Context& x) { auto a = c.GetIssueTemplates(x, "o", "r");
         std::string s;
         for (const auto& t : a.Value) {
           // IsForm depends on the body being present, not on its having elements: null gives
           // "markdown", while [] gives "form".
           s += t.Name + (t.IsForm() ? " form" : " markdown");
           if (t.Form)
             for (const auto& e : *t.Form) {
               // Builds "os:dropdown[A;B;] required multiple" for the one element in the sample.
               // The ";" after each option makes an extra or empty option visible, and the object
               // {"label":"B"} has to appear as a plain B.
               s += " " + e.ID + ":" + e.Type + "[";
               for (const auto& o : e.Attributes.Options) s += o + ";";
               s += "]" + std::string(e.Validations.Required ? " required" : "") + (e.Attributes.Multiple ? " multiple" : "");
             }
           // Closes each template, so that an empty form still leaves a trace: "Empty form form|"
           // is its name, its kind and no elements.
           s += "|";
         }
         return out(a, s); },
       "GET /api/v1/repos/o/r/issue_templates", "", Reply::Json(200, two),
       {"Bug form os:dropdown[A;B;] required multiple|Plain markdown|Empty form form|", "", 200}},
  });
  // clang-format on

  testing::FakeForge forge;
  // The options are the number 5, neither an array nor null, so the option decoder must refuse
  // them. The error has to travel up through the element and the template to the caller.
  forge.Fallback([](const testing::RecordedRequest&) {
    return Reply::Json(200, R"([{"name":"x","body":[{"id":"a","attributes":{"options":5}}]}])");
  });
  auto a = test::newTestClient(forge)->GetIssueTemplates(Context(), "o", "r");
  EXPECT_TRUE(a.Err) << "options that are a number must not decode";
  // A decoding failure comes after a successful exchange, so unlike a call that was never sent it
  // keeps its response, and the 200 can still be read.
  ASSERT_TRUE(a.Resp);
  EXPECT_EQ(a.Resp->StatusCode(), 200);
}

// Only the pin requests name JSON without a body.
TEST(IssueParts, JSONHeaderWithoutBody) {
  // The calls below are ordered for the final loop: the four that send the header come first, the
  // four that do not come after. A new call has to go into the right half, and the limit in the
  // loop and the count must follow.
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest& r) {
    // Gives each call the status it takes for success: "[]" suits all the lists, 201 the
    // subscription, whose path ends in "mona", and 204 the pins and the clearing of labels.
    return r.method == "GET" ? Reply::Json(200, "[]") : Reply::Json(r.path.ends_with("mona") ? 201 : 204, "");
  });
  auto c = test::newTestClient(forge);
  Context x;
  EXPECT_FALSE(c->ListRepoPinnedIssues(x, "o", "r").Err);
  EXPECT_FALSE(c->PinIssue(x, "o", "r", 1).Err);
  EXPECT_FALSE(c->UnpinIssue(x, "o", "r", 1).Err);
  EXPECT_FALSE(c->MoveIssuePin(x, "o", "r", 1, 2).Err);
  EXPECT_FALSE(c->GetIssueLabels(x, "o", "r", 1, ListLabelsOptions{}).Err);
  EXPECT_FALSE(c->ClearIssueLabels(x, "o", "r", 1).Err);
  EXPECT_FALSE(c->AddIssueSubscription(x, "o", "r", 1, "mona").Err);
  EXPECT_FALSE(c->GetIssueTemplates(x, "o", "r").Err);
  auto reqs = forge.Requests();
  // One request for each of the eight calls; with one more or less, the positions tested below
  // would no longer match the calls.
  ASSERT_EQ(reqs.size(), 8u);
  // Requests 0 to 3, the pinned list and the three pin changes, must name JSON; 4 to 7 must leave
  // the header empty. The method and path are printed on failure, as the index alone does not tell
  // which call went wrong.
  for (std::size_t i = 0; i < reqs.size(); ++i)
    EXPECT_EQ(reqs[i].Header("Content-Type"), i < 4 ? "application/json" : "") << reqs[i].method << " " << reqs[i].path;
}

}  // namespace
}  // namespace vn::sdk
