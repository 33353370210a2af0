// Organisation, member and organisation label endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

// Joins the user names with commas to give one comparable string. The comma depends on the text
// gathered so far, not on the position, so an empty leading name leaves no trace: "" and "b" give
// "b".
std::string names(const std::vector<Organization>& v) {
  std::string s;
  for (const auto& o : v) s += (s.empty() ? "" : ",") + o.UserName;
  return s;
}

using test::trueFalse;

// Each row holds a title, the call, the request line expected, the body expected, the canned
// reply, and the outcome as text, error message and status. Rows with an empty request line and
// status 0 are calls refused before anything is sent. A body of "-" marks rows that do not spell
// the body out. Query keys are expected in alphabetical order, limit before page.
TEST(Organizations, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, every page rule", [](Client& c, const Context& x) { auto a = c.ListOrgs(x, ListOrgsOptions{{-1, 30}});
         // The page of -1 overrides the requested size of 30, so both numbers go out as 0. The two
         // records in the reply then give "a,b".
         return out(a, names(a.Value)); },
       "GET /api/v1/orgs?limit=0&page=0", "", Reply::Json(200, R"([{"username":"a"},{"username":"b"}])"),
       {"a,b", "", 200}},
      {"mine", [](Client& c, const Context& x) { return out(c.ListMyOrgs(x, ListOrgsOptions{{0, 30}})); },
       "GET /api/v1/user/orgs?limit=30&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a user's, escaped", [](Client& c, const Context& x) { return out(c.ListUserOrgs(x, "a b", ListOrgsOptions{{2, 0}})); },
       "GET /api/v1/users/a%20b/orgs?limit=0&page=2", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a user's, no user", [](Client& c, const Context& x) { return out(c.ListUserOrgs(x, "", ListOrgsOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetOrg(x, "acme");
         // The visibility "Odd" must come through unchanged, because replies are not held to the
         // values that the create and edit options accept. The suffix appears only if the flag was
         // decoded as true.
         return out(a, a.Value.UserName + " " + a.Value.Visibility + (a.Value.RepoAdminChangeTeamAccess ? " admins" : "")); },
       "GET /api/v1/orgs/acme", "",
       Reply::Json(200, R"({"id":3,"username":"acme","visibility":"Odd","repo_admin_change_team_access":true})"),
       {"acme Odd admins", "", 200}},
      {"read, a dot-dot name goes nowhere", [](Client& c, const Context& x) { return out(c.GetOrg(x, "..")); },
       "", "", {}, {"", "path segment [0] is \"..\"", 0}},
      {"read, not found", [](Client& c, const Context& x) { return out(c.GetOrg(x, "acme")); },
       "GET /api/v1/orgs/acme", "", Reply::Json(404, R"({"message":"not found"})"), {"", "not found", 404}},
      {"create", [](Client& c, const Context& x) {
         CreateOrgOption o; o.Name = "a<b"; o.Visibility = "limited"; o.RepoAdminChangeTeamAccess = true;
         // The ID of 5 in the reply shows that the body of a 201 is decoded, not just its status
         // checked.
         auto a = c.CreateOrg(x, o); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/orgs",
       R"({"username":"a\u003cb","full_name":"","email":"","description":"","website":"","location":"","visibility":"limited","repo_admin_change_team_access":true})",
       Reply::Json(201, R"({"id":5})"), {"5", "", 201}},
      {"create, a blank name passes", [](Client& c, const Context& x) { CreateOrgOption o; o.Name = " ";
         // A single space is not empty, so the name check lets it through, and the visibility left
         // unset is accepted as well.
         return out(c.CreateOrg(x, o)); },
       "POST /api/v1/orgs", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"create, the name is tested first", [](Client& c, const Context& x) { CreateOrgOption o; o.Visibility = "secret";
         // The empty name is paired with a visibility that is set, so the expected message shows
         // which check runs first. Swapping the checks in Validate would change what callers see.
         return out(c.CreateOrg(x, o)); },
       "", "", {}, {"", "empty org name", 0}},
      {"create, visibility is exact", [](Client& c, const Context& x) { CreateOrgOption o; o.Name = "a"; o.Visibility = "Public";
         // The comparison is case-sensitive: "limited" was accepted above, but the capital in
         // "Public" makes this value invalid.
         return out(c.CreateOrg(x, o)); },
       "", "", {}, {"", "invalid visibility option", 0}},
      {"edit, every key", [](Client& c, const Context& x) { EditOrgOption o; o.FullName = "F";
         // Only FullName is set, yet all seven keys are expected, with "" for the other strings
         // and null for the unset flag. The empty visibility also shows that Validate lets ""
         // through on an edit.
         return out(c.EditOrg(x, "acme", o)); },
       "PATCH /api/v1/orgs/acme",
       R"({"full_name":"F","email":"","description":"","website":"","location":"","visibility":"","repo_admin_change_team_access":null})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, bad visibility", [](Client& c, const Context& x) { EditOrgOption o; o.Visibility = "Private";
         // A visibility that is not empty is checked, and the failure stops the call before the
         // PATCH.
         return out(c.EditOrg(x, "acme", o)); },
       "", "", {}, {"", "invalid visibility option", 0}},
      {"edit, the name before the option", [](Client& c, const Context& x) { EditOrgOption o; o.Visibility = "x";
         // Both the path and the option are bad here. The path error wins, so EditOrg has to check
         // its segments before it validates the option.
         return out(c.EditOrg(x, "", o)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"update, only what is present", [](Client& c, const Context& x) {
         // An empty string and a false are the values most easily mistaken for absent. Both must
         // reach the body because they were assigned, while the five untouched fields must not
         // appear.
         UpdateOrgOption o; o.Description = ""; o.RepoAdminChangeTeamAccess = false;
         // UpdateOrg is called on the Organizations service rather than on the client, and sends
         // the same PATCH to the same path as EditOrg.
         auto a = c.Organizations.UpdateOrg(x, "acme", o); return out(a, a.Value.UserName); },
       "PATCH /api/v1/orgs/acme", R"({"description":"","repo_admin_change_team_access":false})",
       Reply::Json(200, R"({"username":"acme"})"), {"acme", "", 200}},
      {"update, a present empty visibility", [](Client& c, const Context& x) { UpdateOrgOption o; o.Visibility = "";
         // Assigning "" makes the optional present, so it is validated and refused. The same value
         // passes in EditOrgOption, where it cannot be told from a field left alone.
         return out(c.Organizations.UpdateOrg(x, "acme", o)); },
       "", "", {}, {"", "invalid visibility option", 0}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteOrg(x, "acme")); },
       "DELETE /api/v1/orgs/acme", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, refused", [](Client& c, const Context& x) { return out(c.DeleteOrg(x, "acme")); },
       "DELETE /api/v1/orgs/acme", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"delete every repository", [](Client& c, const Context& x) { return out(c.Organizations.DeleteOrgRepos(x, "acme")); },
       "DELETE /api/v1/orgs/acme/repos", "", Reply::Json(204, ""), {"", "", 204}},
      {"avatar", [](Client& c, const Context& x) { return out(c.UpdateOrgAvatar(x, "acme", UpdateUserAvatarOption{"aGk="})); },
       "POST /api/v1/orgs/acme/avatar", R"({"image":"aGk="})", Reply::Json(204, ""), {"", "", 204}},
      {"avatar, 200 is no success", [](Client& c, const Context& x) { return out(c.UpdateOrgAvatar(x, "acme", UpdateUserAvatarOption{})); },
       "POST /api/v1/orgs/acme/avatar", "-", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"avatar removed", [](Client& c, const Context& x) { return out(c.DeleteOrgAvatar(x, "acme")); },
       "DELETE /api/v1/orgs/acme/avatar", "", Reply::Json(404, R"({"message":"x"})"), {"", "unexpected status: 404", 404}},
      {"rename", [](Client& c, const Context& x) { return out(c.RenameOrg(x, "acme", RenameOrgOption{"corp"})); },
       "POST /api/v1/orgs/acme/rename", R"({"new_name":"corp"})", Reply::Json(204, ""), {"", "", 204}},
      {"rename, conflict", [](Client& c, const Context& x) { return out(c.RenameOrg(x, "acme", RenameOrgOption{"corp"})); },
       "POST /api/v1/orgs/acme/rename", "-", Reply::Json(422, "{}"), {"", "unexpected status: 422", 422}},
      {"permissions, the user leads the path", [](Client& c, const Context& x) { auto a = c.GetOrgPermissions(x, "org1", "user1");
         // The arguments are organisation then user, but the URL puts the user first. The next row
         // shows that the index in a path error follows the arguments: an empty user is segment
         // [1], although it comes earlier in the URL.
         return out(a, std::string(a.Value.IsOwner ? "owner" : "-") + (a.Value.CanWrite ? " write" : "")); },
       "GET /api/v1/users/user1/orgs/org1/permissions", "", Reply::Json(200, R"({"is_owner":true,"can_write":true})"),
       {"owner write", "", 200}},
      {"permissions, no user", [](Client& c, const Context& x) { return out(c.GetOrgPermissions(x, "org1", "")); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
  });
  // clang-format on
}

// The block check answers true for 204 and false without an error for both 404 and 500, so only
// the status tells "not blocked" from a server failure. Blocking and unblocking are stricter: a
// 200 or a 404 there is an "unexpected status" error. A path error still gives false, with status
// 0.
TEST(Organizations, Blocks) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListOrgBlocks(x, "acme", ListOrgBlocksOptions{{1, 10}});
         // Calling front() on an empty vector is undefined, so the empty case is handled first and
         // a failed decode shows up as a text mismatch. The key "login" in the reply fills
         // UserName of a user record.
         return out(a, a.Value.empty() ? "" : a.Value.front().UserName); },
       "GET /api/v1/orgs/acme/blocks?limit=10&page=1", "", Reply::Json(200, R"([{"login":"spam"}])"), {"spam", "", 200}},
      {"check, blocked", [](Client& c, const Context& x) { auto a = c.CheckOrgBlock(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/blocks/u", "", Reply::Json(204, ""), {"true", "", 204}},
      {"check, 404 is no", [](Client& c, const Context& x) { auto a = c.CheckOrgBlock(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/blocks/u", "", Reply::Json(404, "{}"), {"false", "", 404}},
      {"check, 500 is no as well", [](Client& c, const Context& x) { auto a = c.CheckOrgBlock(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/blocks/u", "", Reply::Json(500, "{}"), {"false", "", 500}},
      {"check, no user", [](Client& c, const Context& x) { auto a = c.CheckOrgBlock(x, "acme", ""); return out(a, trueFalse(a)); },
       "", "", {}, {"false", "path segment [1] is empty", 0}},
      {"block", [](Client& c, const Context& x) { return out(c.BlockOrgUser(x, "acme", "u")); },
       "PUT /api/v1/orgs/acme/blocks/u", "", Reply::Json(204, ""), {"", "", 204}},
      {"block, 200 is no success", [](Client& c, const Context& x) { return out(c.BlockOrgUser(x, "acme", "u")); },
       "PUT /api/v1/orgs/acme/blocks/u", "", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"unblock", [](Client& c, const Context& x) { return out(c.UnblockOrgUser(x, "acme", "u")); },
       "DELETE /api/v1/orgs/acme/blocks/u", "", Reply::Json(404, "{}"), {"", "unexpected status: 404", 404}},
  });
  // clang-format on
}

// Unlike the block check, the membership probes accept just two answers, 204 for yes and 404 for
// no; other statuses give false plus an error. That message has a capital S in "Status", which the
// removal and block calls do not share, so the texts are not interchangeable.
// SetPublicOrgMembership picks PUT for true and DELETE for false, and reports a 404 as
// "forbidden".
TEST(Organizations, Members) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListOrgMembership(x, "acme", ListOrgMembershipOption{{0, 50}});
         // Page 0 is sent as page 1 while the size of 50 is kept. The two users in the reply give
         // the text "2".
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/orgs/acme/members?limit=50&page=1", "", Reply::Json(200, R"([{"login":"a"},{"login":"b"}])"),
       {"2", "", 200}},
      {"public list", [](Client& c, const Context& x) { return out(c.ListPublicOrgMembership(x, "acme", ListOrgMembershipOption{})); },
       "GET /api/v1/orgs/acme/public_members?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"probe, member", [](Client& c, const Context& x) { auto a = c.CheckOrgMembership(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/members/u", "", Reply::Json(204, ""), {"true", "", 204}},
      {"probe, 404 is no", [](Client& c, const Context& x) { auto a = c.CheckOrgMembership(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/members/u", "", Reply::Json(404, "{}"), {"false", "", 404}},
      {"probe, 200 is no answer", [](Client& c, const Context& x) { auto a = c.CheckOrgMembership(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/members/u", "", Reply::Json(200, "{}"), {"false", "unexpected Status: 200", 200}},
      {"public probe, failure", [](Client& c, const Context& x) { auto a = c.CheckPublicOrgMembership(x, "acme", "u"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/acme/public_members/u", "", Reply::Json(500, "{}"), {"false", "unexpected Status: 500", 500}},
      {"public probe, escaped", [](Client& c, const Context& x) { auto a = c.CheckPublicOrgMembership(x, "a/b", "u?"); return out(a, trueFalse(a)); },
       "GET /api/v1/orgs/a%2Fb/public_members/u%3F", "", Reply::Json(204, ""), {"true", "", 204}},
      {"publicise", [](Client& c, const Context& x) { return out(c.SetPublicOrgMembership(x, "acme", "u", true)); },
       "PUT /api/v1/orgs/acme/public_members/u", "", Reply::Json(204, ""), {"", "", 204}},
      {"conceal, 404 is forbidden", [](Client& c, const Context& x) { return out(c.SetPublicOrgMembership(x, "acme", "u", false)); },
       "DELETE /api/v1/orgs/acme/public_members/u", "", Reply::Json(404, "{}"), {"", "forbidden", 404}},
      {"conceal, other status", [](Client& c, const Context& x) { return out(c.SetPublicOrgMembership(x, "acme", "u", false)); },
       "DELETE /api/v1/orgs/acme/public_members/u", "", Reply::Json(200, "{}"), {"", "unexpected Status: 200", 200}},
      {"conceal, no user", [](Client& c, const Context& x) { return out(c.SetPublicOrgMembership(x, "acme", "", false)); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"remove", [](Client& c, const Context& x) { return out(c.DeleteOrgMembership(x, "acme", "u")); },
       "DELETE /api/v1/orgs/acme/members/u", "", Reply::Json(204, ""), {"", "", 204}},
      {"remove, refused", [](Client& c, const Context& x) { return out(c.DeleteOrgMembership(x, "acme", "u")); },
       "DELETE /api/v1/orgs/acme/members/u", "", Reply::Json(403, R"({"message":"owner"})"), {"", "owner", 403}},
  });
  // clang-format on
}

// Label calls take the organisation as a path segment and the label as a number, so only the
// organisation can fail the segment check. A refused delete passes on the server's message, here
// "gone".
TEST(Organizations, Labels) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListOrgLabels(x, "acme", ListOrgLabelsOptions{{3, 20}});
         // Name and colour are joined to check both in one string: "bug" and "ff0000" give
         // "bug/ff0000". The empty test again guards front().
         return out(a, a.Value.empty() ? "" : a.Value.front().Name + "/" + a.Value.front().Color); },
       "GET /api/v1/orgs/acme/labels?limit=20&page=3", "", Reply::Json(200, R"([{"id":1,"name":"bug","color":"ff0000"}])"),
       {"bug/ff0000", "", 200}},
      {"create, sent unchecked", [](Client& c, const Context& x) { CreateOrgLabelOption o; o.Name = "x"; o.Color = "zzzzzz";
         // The letter z is no hexadecimal digit, yet the colour is sent as given: CreateOrgLabel
         // does not run the option's Validate, so a caller who wants that check makes it
         // beforehand. Description and exclusive go out although they were not set.
         auto a = c.CreateOrgLabel(x, "acme", o); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/orgs/acme/labels", R"({"name":"x","color":"zzzzzz","description":"","exclusive":false})",
       Reply::Json(201, R"({"id":4})"), {"4", "", 201}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetOrgLabel(x, "acme", 4); return out(a, a.Value.Name); },
       "GET /api/v1/orgs/acme/labels/4", "", Reply::Json(200, R"({"name":"bug"})"), {"bug", "", 200}},
      {"edit, only the archive flag", [](Client& c, const Context& x) { EditOrgLabelOption o; o.IsArchived = false;
         // The flag is present with the value false and is sent as such, while the three unset
         // fields go out as null instead of being dropped.
         return out(c.EditOrgLabel(x, "acme", 4, o)); },
       "PATCH /api/v1/orgs/acme/labels/4", R"({"name":null,"color":null,"description":null,"is_archived":false})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteOrgLabel(x, "acme", 4)); },
       "DELETE /api/v1/orgs/acme/labels/4", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, not found", [](Client& c, const Context& x) { return out(c.DeleteOrgLabel(x, "acme", 4)); },
       "DELETE /api/v1/orgs/acme/labels/4", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
      {"delete, no organisation", [](Client& c, const Context& x) { return out(c.DeleteOrgLabel(x, "", 4)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// Covers the check that callers run themselves. A colour is six hexadecimal digits in either case
// with an optional "#", so eight or three digits fail. The comma rows have the right length but
// wrong characters, which a check of length alone would let through. The last two rows pin the
// order: with both name and colour bad, the colour is reported. A name of spaces is refused here,
// unlike an organisation's.
TEST(Organizations, LabelColourCheck) {
  struct {
    const char* name;
    const char* color;
    // An empty string means that Validate must return no error.
    const char* want;
  } cases[] = {
      {"bug", "#00aabb", ""},
      {"bug", "00AABB", ""},
      {"bug", "#00aabbcc", "invalid color format"},
      {"bug", "#0ab", "invalid color format"},
      {"bug", "", "invalid color format"},
      {"bug", ",,,,,,", "invalid color format"},
      {"bug", "0a,b0c", "invalid color format"},
      {"   ", "00aabb", "empty name not allowed"},
      {"   ", "nope", "invalid color format"},
  };
  for (const auto& tc : cases) {
    CreateOrgLabelOption o;
    o.Name = tc.name;
    o.Color = tc.color;
    auto err = o.Validate();
    // Message() is read only when there is an error. Name and colour are printed on failure
    // because many rows share the name "bug".
    EXPECT_EQ(err ? err.Message() : "", tc.want) << tc.name << " " << tc.color;
  }
}

// Bodyless requests the server wants named as JSON, and those it does not.
TEST(Organizations, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  // Answers by the shape of the request, so that each call below gets the status it counts as
  // success.
  forge.Fallback([](const testing::RecordedRequest& r) {
    // The trailing slash separates a list from a probe of one user: "/orgs/o/blocks" gets a 200,
    // "/orgs/o/blocks/u" falls through to the 204. The membership probe needs this, since it
    // treats a 200 as an error. Permissions decode into a record and so get "{}", the lists get
    // "[]".
    return r.method == "GET" && r.path.find("blocks/") == std::string::npos &&
                   r.path.find("members/") == std::string::npos
               ? Reply::Json(200, r.path.ends_with("permissions") ? "{}" : "[]")
               : Reply::Json(204, "");
  });
  auto c = test::newTestClient(forge);
  Context x;
  // The calls are split into two groups by their place in the recording: those up to the mark must
  // carry the JSON header, those after it must not. Checking Err shows that a call did not stop
  // before sending.
  EXPECT_FALSE(c->DeleteOrg(x, "o").Err);
  EXPECT_FALSE(c->Organizations.DeleteOrgRepos(x, "o").Err);
  EXPECT_FALSE(c->DeleteOrgAvatar(x, "o").Err);
  EXPECT_FALSE(c->ListOrgBlocks(x, "o", ListOrgBlocksOptions{}).Err);
  EXPECT_FALSE(c->CheckOrgBlock(x, "o", "u").Err);
  EXPECT_FALSE(c->BlockOrgUser(x, "o", "u").Err);
  EXPECT_FALSE(c->UnblockOrgUser(x, "o", "u").Err);
  EXPECT_FALSE(c->GetOrgPermissions(x, "o", "u").Err);
  EXPECT_FALSE(c->ListOrgMembership(x, "o", ListOrgMembershipOption{}).Err);
  EXPECT_FALSE(c->ListPublicOrgMembership(x, "o", ListOrgMembershipOption{}).Err);
  EXPECT_FALSE(c->ListOrgLabels(x, "o", ListOrgLabelsOptions{}).Err);
  EXPECT_FALSE(c->DeleteOrgLabel(x, "o", 1).Err);
  // The number of requests so far is the index at which the second group starts. A new call that
  // should carry the header belongs above this line.
  std::size_t marked = forge.Requests().size();
  EXPECT_FALSE(c->ListOrgs(x, ListOrgsOptions{}).Err);
  EXPECT_FALSE(c->CheckOrgMembership(x, "o", "u").Err);
  EXPECT_FALSE(c->SetPublicOrgMembership(x, "o", "u", true).Err);
  EXPECT_FALSE(c->DeleteOrgMembership(x, "o", "u").Err);
  auto reqs = forge.Requests();
  // Each of the four calls after the mark must have sent exactly one request. ASSERT ends the test
  // here otherwise, before the loop compares headers at shifted positions.
  ASSERT_EQ(reqs.size(), marked + 4);
  // The second group expects an empty value for the header. Method and path are printed because an
  // index alone would not identify the call.
  for (std::size_t i = 0; i < reqs.size(); ++i)
    EXPECT_EQ(reqs[i].Header("Content-Type"), i < marked ? "application/json" : "")
        << reqs[i].method << " " << reqs[i].path;
}

}  // namespace
}  // namespace vn::sdk
