// Repository label and milestone endpoints.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// One creation case for a colour. An empty err means the colour is accepted: one POST is expected
// with the colour unchanged in its body, and status 201. Otherwise nothing may be sent, so request
// and body are empty and the status is 0.
Case createColor(std::string color, std::string err) {
  // The colour goes into the JSON text unescaped, so it must not hold quotes or backslashes.
  std::string body = R"({"name":"bug","color":")" + color +
                     R"(","description":"","exclusive":false,"is_archived":false})";
  // The lambda keeps its own copy of color, because the case runs after this function has
  // returned.
  return {"create, colour " + color,
          [color](Client& c, const Context& x) {
            return out(c.CreateLabel(x, "o", "r", CreateLabelOption{"bug", color, "", false, false}));
          },
          err.empty() ? "POST /api/v1/repos/o/r/labels" : "",
          err.empty() ? body : "",
          Reply::Json(201, "{}"),
          {"", err, err.empty() ? 201 : 0}};
}

// Each row gives the call, the request and body it should produce, the reply to serve, and the
// value, error and status expected back. Rows with an empty request stand for input refused before
// sending, with status 0. The colour rows cover a wrong length in both directions, as in "#00aab"
// and "#00aabbc", and a right length with a character that is no hex digit, as in "#12,4ab".
TEST(Labels, Endpoints) {
  // clang-format off
  std::vector<Case> cases = {
      {"list, page 0", [](Client& c, const Context& x) { auto a = c.ListRepoLabels(x, "o", "r", ListLabelsOptions{{0, 50}}); return out(a, a.Value.at(0).Name + " " + a.Value.at(0).Color); },
       "GET /api/v1/repos/o/r/labels?limit=50&page=1", "", Reply::Json(200, R"([{"id":1,"name":"bug","color":"ff0000","exclusive":true}])"), {"bug ff0000", "", 200}},
      {"list, negative page", [](Client& c, const Context& x) { return out(c.ListRepoLabels(x, "o", "r", ListLabelsOptions{{-2, 50}})); },
       "GET /api/v1/repos/o/r/labels?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetRepoLabel(x, "o", "r", 4); return out(a, a.Value.Name); },
       "GET /api/v1/repos/o/r/labels/4", "", Reply::Json(200, R"({"id":4,"name":"ui/x"})"), {"ui/x", "", 200}},
      {"read, server error", [](Client& c, const Context& x) { return out(c.GetRepoLabel(x, "o", "r", 4)); },
       "GET /api/v1/repos/o/r/labels/4", "", Reply::Json(500, R"({"message":"boom"})"), {"", "boom", 500}},
      createColor("#00aabb", ""),
      createColor("00AABB", ""),
      createColor("#00aab", "invalid color format"),
      createColor("#00aabbc", "invalid color format"),
      createColor("red", "invalid color format"),
      createColor(",,,,,,", "invalid color format"),
      createColor("#12,4ab", "invalid color format"),
      {"create, bad colour and blank name", [](Client& c, const Context& x) { return out(c.CreateLabel(x, "o", "r", CreateLabelOption{" ", "xyz", "", false, false})); },
       "", "", {}, {"", "invalid color format", 0}},
      {"create, blank name", [](Client& c, const Context& x) { return out(c.CreateLabel(x, "o", "r", CreateLabelOption{" \t", "#000000", "", false, false})); },
       "", "", {}, {"", "empty name not allowed", 0}},
      {"create, no owner wins over the colour", [](Client& c, const Context& x) { return out(c.CreateLabel(x, "", "r", CreateLabelOption{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"edit, only the description", [](Client& c, const Context& x) {
         // With one member set, the expected body shows the other four as null.
         EditLabelOption o;
         o.Description = "d";
         return out(c.EditLabel(x, "o", "r", 4, o));
       },
       "PATCH /api/v1/repos/o/r/labels/4", R"({"name":null,"color":null,"description":"d","exclusive":null,"is_archived":null})", Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, empty name", [](Client& c, const Context& x) { EditLabelOption o; o.Name = ""; return out(c.EditLabel(x, "o", "r", 4, o)); },
       "", "", {}, {"", "empty name not allowed", 0}},
      {"edit, bad colour", [](Client& c, const Context& x) { EditLabelOption o; o.Color = "#gggggg"; return out(c.EditLabel(x, "o", "r", 4, o)); },
       "", "", {}, {"", "invalid color format", 0}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteLabel(x, "o", "r", 4)); }, "DELETE /api/v1/repos/o/r/labels/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete, 404", [](Client& c, const Context& x) { return out(c.DeleteLabel(x, "o", "r", 4)); },
       "DELETE /api/v1/repos/o/r/labels/4", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
  };
  // clang-format on
  test::runCases(cases);
}

// Rows have the same form as for labels. Page 0 goes out as page=1, while a negative page goes out
// as limit=0&page=0. The replies to the closed creations either confirm the state or fail, so no
// follow-up PATCH is due; the creation that needs one has a test of its own, as it takes two
// requests.
TEST(Milestones, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, open", [](Client& c, const Context& x) {
         auto a = c.ListRepoMilestones(x, "o", "r", ListMilestoneOption{{0, 10}, "open", ""});
         // at() throws on an empty list, so a reply that gave no record fails the test instead of
         // reading past the end. m refers into a, which must stay alive while m is used.
         const auto& m = a.Value.at(0);
         // Optional times are reduced to text: the null closed_at gives "-", and due_on comes back
         // in the form it was sent, so the whole reads "v1 open 3 2025-01-01T00:00:00Z -".
         return out(a, m.Title + " " + m.State + " " + std::to_string(m.OpenIssues) + " " +
                           (m.Deadline ? data::Timestamp(*m.Deadline) : "-") + " " + (m.Closed ? "closed" : "-"));
       },
       "GET /api/v1/repos/o/r/milestones?limit=10&page=1&state=open", "",
       Reply::Json(200, R"([{"id":1,"title":"v1","state":"open","open_issues":3,"due_on":"2025-01-01T00:00:00Z","closed_at":null}])"),
       {"v1 open 3 2025-01-01T00:00:00Z -", "", 200}},
      {"list, negative page, by name", [](Client& c, const Context& x) { return out(c.ListRepoMilestones(x, "o", "r", ListMilestoneOption{{-3, 10}, "", "a b&c"})); },
       "GET /api/v1/repos/o/r/milestones?limit=0&name=a+b%26c&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetMilestone(x, "o", "r", 2); return out(a, std::to_string(a.Value.ID)); },
       "GET /api/v1/repos/o/r/milestones/2", "", Reply::Json(200, R"({"id":2})"), {"2", "", 200}},
      {"read by name, blank escaped", [](Client& c, const Context& x) { return out(c.GetMilestoneByName(x, "o", "r", "v 1/2")); },
       "GET /api/v1/repos/o/r/milestones/v%201%2F2", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"read by name, no name", [](Client& c, const Context& x) { return out(c.GetMilestoneByName(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"create, open: no follow-up", [](Client& c, const Context& x) { return out(c.CreateMilestone(x, "o", "r", CreateMilestoneOption{"v2", "", "open", std::nullopt})); },
       "POST /api/v1/repos/o/r/milestones", R"({"title":"v2","description":"","state":"open","due_on":null})", Reply::Json(201, R"({"id":3,"state":"open"})"), {"", "", 201}},
      {"create, closed and answered closed", [](Client& c, const Context& x) { return out(c.CreateMilestone(x, "o", "r", CreateMilestoneOption{"v2", "", "closed", std::nullopt})); },
       "POST /api/v1/repos/o/r/milestones", "-", Reply::Json(201, R"({"id":3,"state":"closed"})"), {"", "", 201}},
      {"create, closed but refused", [](Client& c, const Context& x) { return out(c.CreateMilestone(x, "o", "r", CreateMilestoneOption{"v2", "", "closed", std::nullopt})); },
       "POST /api/v1/repos/o/r/milestones", "-", Reply::Json(422, R"({"message":"bad"})"), {"", "bad", 422}},
      {"create, blank title", [](Client& c, const Context& x) { return out(c.CreateMilestone(x, "o", "r", CreateMilestoneOption{"  ", "", "", std::nullopt})); },
       "", "", {}, {"", "title is empty", 0}},
      {"edit, empty title and a due date", [](Client& c, const Context& x) {
         // Title stays empty and still passes validation, so the body carries "title":"" beside
         // the new date.
         EditMilestoneOption o;
         o.Deadline = Time(*data::ParseTimeLayout("2006-01-02T15:04:05Z07:00", "2025-02-03T04:05:06Z"));
         return out(c.EditMilestone(x, "o", "r", 2, o));
       },
       "PATCH /api/v1/repos/o/r/milestones/2", R"({"title":"","description":null,"state":null,"due_on":"2025-02-03T04:05:06Z"})", Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, blank title", [](Client& c, const Context& x) { EditMilestoneOption o; o.Title = " "; return out(c.EditMilestone(x, "o", "r", 2, o)); },
       "", "", {}, {"", "title is empty", 0}},
      {"edit by name", [](Client& c, const Context& x) { EditMilestoneOption o; o.State = StateType("open"); return out(c.EditMilestoneByName(x, "o", "r", "v1", o)); },
       "PATCH /api/v1/repos/o/r/milestones/v1", R"({"title":"","description":null,"state":"open","due_on":null})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteMilestone(x, "o", "r", 2)); }, "DELETE /api/v1/repos/o/r/milestones/2", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete by name, 404", [](Client& c, const Context& x) { return out(c.DeleteMilestoneByName(x, "o", "r", "v1")); },
       "DELETE /api/v1/repos/o/r/milestones/v1", "", Reply::Json(404, R"({"message":"nope"})"), {"", "nope", 404}},
  });
  // clang-format on
}

TEST(Milestones, CreatedOpenWhenAskedClosedIsClosedAfter) {
  for (bool editFails : {false, true}) {
    SCOPED_TRACE(editFails ? "edit fails" : "edit works");
    testing::FakeForge forge;
    // The ID 8 in this reply is what leads the follow-up to milestones/8; with another ID the
    // PATCH would miss the route below.
    forge.Route("POST", "/api/v1/repos/o/r/milestones", Reply::Json(201, R"({"id":8,"state":"open"})"));
    forge.Route(
        "PATCH", "/api/v1/repos/o/r/milestones/8",
        editFails ? Reply::Json(403, R"({"message":"denied"})") : Reply::Json(200, R"({"id":8,"state":"closed"})"));
    auto c = test::newTestClient(forge);
    auto a = c->CreateMilestone(Context(), "o", "r", CreateMilestoneOption{"v", "", "closed", std::nullopt});
    auto patches = forge.Requests("PATCH", "/api/v1/repos/o/r/milestones/8");
    // This has to stop the test on failure, because the next line reads patches[0], which is not
    // there if no PATCH was sent.
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].body, R"({"title":"","description":null,"state":"closed","due_on":null})");
    // The creation and the closing edit make two; nothing else, such as a version query, may be
    // sent.
    EXPECT_EQ(forge.Requests().size(), 2u);
    // Whichever way the edit ends, its answer is the one returned: the error "denied" with 403, or
    // the closed record with 200 rather than the creation's 201.
    if (editFails) {
      EXPECT_EQ(a.Err.Message(), "denied");
      EXPECT_EQ(a.Resp->StatusCode(), 403);
    } else {
      ASSERT_FALSE(a.Err) << a.Err.Message();
      EXPECT_EQ(a.Value.State, "closed");
      EXPECT_EQ(a.Resp->StatusCode(), 200);
    }
  }
}

// Servers before 1.13 have no by-name paths: the name is looked up in the
// list of all milestones, page by page, and the ID-addressed path is used.
TEST(Milestones, ByNameOnOldServers) {
  // A row has the call under test and the requests it must cause; the value it must return is kept
  // in wantValue under the same name.
  struct row {
    std::string name;
    std::function<std::string(Client&)> call;  // value and error
    std::vector<std::string> want;             // requests after the version query
  };
  // v is built by the caller before the error is looked at, so it must be an expression that also
  // works on an answer without a record.
  auto show = [](const auto& a, std::string v) { return a.Err ? "error: " + a.Err.Message() : v; };
  // The rows cover a match on the second page, two titles equal but for case, a name that is not
  // found, and a list request that is refused.
  for (const auto& r : std::vector<row>{
           {"read, blanks and case ignored",
            [&](Client& c) {
              // Both the blanks around the name and its case differ from the stored "Été 2024",
              // which stands on page 2 with ID 3.
              auto a = c.GetMilestoneByName(Context(), "o", "r", " ÉTÉ 2024 ");
              // The status tells which response the answer carries: 200 is that of the list page
              // with the match. Resp may be null, hence the test.
              return show(a, std::to_string(a.Value.ID) + " " + std::to_string(a.Resp ? a.Resp->StatusCode() : 0));
            },
            {"GET /api/v1/repos/o/r/milestones?limit=0&page=1&state=all",
             "GET /api/v1/repos/o/r/milestones?limit=0&page=2&state=all"}},
           {"read, first match in list order",
            [&](Client& c) {
              // Page 1 holds "v1" and "V1", which are equal when folded; the first gives ID 1 and
              // page 2 is not asked for.
              auto a = c.GetMilestoneByName(Context(), "o", "r", "v1");
              return show(a, std::to_string(a.Value.ID));
            },
            {"GET /api/v1/repos/o/r/milestones?limit=0&page=1&state=all"}},
           {"read, missing",
            [&](Client& c) {
              // Pages 1 and 2 have no match and page 3 is empty, which ends the search. The error
              // quotes the name with its leading blank.
              auto a = c.GetMilestoneByName(Context(), "o", "r", " nope");
              return show(a, "found");
            },
            {"GET /api/v1/repos/o/r/milestones?limit=0&page=1&state=all",
             "GET /api/v1/repos/o/r/milestones?limit=0&page=2&state=all",
             "GET /api/v1/repos/o/r/milestones?limit=0&page=3&state=all"}},
           {"edit by the found ID",
            [&](Client& c) {
              EditMilestoneOption o;
              o.Title = "v1.0";
              // "V1" is spelled like the title of ID 2, yet the edit goes to ID 1, as the first
              // equal title wins.
              auto a = c.EditMilestoneByName(Context(), "o", "r", "V1", o);
              return show(a, a.Value.Title);
            },
            {"GET /api/v1/repos/o/r/milestones?limit=0&page=1&state=all", "PATCH /api/v1/repos/o/r/milestones/1"}},
           {"delete by the found ID",
            [&](Client& c) { return show(c.DeleteMilestoneByName(Context(), "o", "r", "été 2024"), "deleted"); },
            {"GET /api/v1/repos/o/r/milestones?limit=0&page=1&state=all",
             "GET /api/v1/repos/o/r/milestones?limit=0&page=2&state=all", "DELETE /api/v1/repos/o/r/milestones/3"}},
           {"delete, list fails",
            [&](Client& c) { return show(c.DeleteMilestoneByName(Context(), "x", "r", "v1"), "deleted"); },
            {"GET /api/v1/repos/x/r/milestones?limit=0&page=1&state=all"}},
       }) {
    SCOPED_TRACE(r.name);
    testing::FakeForge forge;
    // 1.12.3 lies below 1.13.0, so the by-name calls take the lookup.
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.12.3"})"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=1",
                Reply::Json(200, R"([{"id":1,"title":"v1"},{"id":2,"title":"V1"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=2", Reply::Json(200, R"([{"id":3,"title":"Été 2024"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=3", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/repos/x/r/milestones", Reply::Json(403, R"({"message":"no access"})"));
    forge.Route("PATCH", "/api/v1/repos/o/r/milestones/1", Reply::Json(200, R"({"id":1,"title":"v1.0"})"));
    forge.Route("DELETE", "/api/v1/repos/o/r/milestones/3", Reply::Text(204, ""));
    // The second argument makes the client ask for the server version, which the test counts as
    // the first request.
    auto c = test::newTestClient(forge, true);
    std::string got = r.call(*c);
    // Keyed by row name; a new row needs an entry here, or at() throws.
    static const std::map<std::string, std::string> wantValue = {
        {"read, blanks and case ignored", "3 200"},
        {"read, first match in list order", "1"},
        {"read, missing", "error: milestone ' nope' do not exist"},
        {"edit by the found ID", "v1.0"},
        {"delete by the found ID", "deleted"},
        {"delete, list fails", "error: no access"},
    };
    EXPECT_EQ(got, wantValue.at(r.name));
    auto reqs = forge.Requests();
    // One more than the row lists, for the version query at index 0. Stopping here on a mismatch
    // keeps the loop below inside reqs.
    ASSERT_EQ(reqs.size(), r.want.size() + 1);
    // The left side has a "?" even when the query is empty, so one is added to wanted lines
    // without it, as for "DELETE /api/v1/repos/o/r/milestones/3".
    for (std::size_t i = 0; i < r.want.size(); ++i)
      EXPECT_EQ(reqs[i + 1].method + " " + reqs[i + 1].path + "?" + reqs[i + 1].raw_query,
                r.want[i] + (r.want[i].find('?') == std::string::npos ? "?" : ""));
  }
}

}  // namespace
}  // namespace vn::sdk
