// Repository, topic, star and watch endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// A repository answer full of awkward values: nested owner and parent objects, a null
// internal_tracker, a null entry inside teams, a creation time with a +02:00 offset and a key the
// record does not list. The "read" row expects no error from it, so decoding must accept null for
// an optional part and pass over unknown_key. Changing a value here may mean changing the summary
// string in that row, since the two are compared as text.
const char* kRepo = R"({"id":3,"owner":{"login":"o"},"name":"r","full_name":"o/r","parent":{"full_name":"up/r"},
  "open_pr_counter":2,"release_counter":5,"archived_at":"1970-01-01T00:00:00Z","mirror_updated":"0001-01-01T00:00:00Z",
  "created_at":"2024-05-06T07:08:09+02:00","permissions":{"admin":true},"internal_tracker":null,"projects_mode":"all",
  "topics":["a","b"],"repo_transfer":{"recipient":{"login":"n"},"teams":[null,{"name":"t","units_map":{"repo.code":"read"}}]},
  "unknown_key":{"x":1}})";

// Flattens the fields worth checking into one line, so that a row can compare a record as a
// string. With kRepo it gives owner=o, parent=up/r, pulls=2 and teams=2; the null team counts too,
// because the size of the list is printed and not the number of filled entries. The creation time
// comes out in UTC: 07:08:09 at +02:00 becomes 05:08:09Z.
std::string repoSummary(const Repository& r) {
  // Owner, Parent, Permissions and RepoTransfer may be missing, so they are tested before they are
  // read. A missing part prints "-", "n" or 0, and a sparse answer such as {} still gives a line
  // instead of an invalid access.
  return r.FullName + " owner=" + (r.Owner ? r.Owner->UserName : "-") +
         " parent=" + (r.Parent ? r.Parent->FullName : "-") + " pulls=" + std::to_string(r.OpenPulls) +
         " releases=" + std::to_string(r.Releases) + " admin=" + (r.Permissions && r.Permissions->Admin ? "y" : "n") +
         " mode=" + r.ProjectsMode.value_or("-") + " topics=" + std::to_string(r.Topics.size()) +
         " teams=" + std::to_string(r.RepoTransfer ? r.RepoTransfer->Teams.size() : 0) +
         " created=" + data::Timestamp(r.Created);
}

// Joins the full names in list order, which lets a row check both the contents and the order of a
// page: a/b and c/d give "a/b,c/d". An empty list gives an empty string.
std::string fullNames(const std::vector<Repository>& rs) {
  std::string s;
  for (const auto& r : rs) s += (s.empty() ? "" : ",") + r.FullName;
  return s;
}

// A row holds a name, the call, the expected request line and body, the canned reply, and the
// expected text, error and status. Rows with an empty request line and status 0 cover arguments
// refused before sending: an empty owner is segment [0], an empty name segment [1]. Paging has
// three outcomes: {0, 50} becomes page 1 with limit 50, {-1, 50} becomes page 0 with limit 0, and
// {2, 10} is sent unchanged. A slash stays a separator in an archive ref, while ".." in it is
// refused.
TEST(Repositories, Endpoints) {
  // clang-format off
  test::runCases({
      {"read", [](Client& c, const Context& x) { auto a = c.GetRepo(x, "o", "r"); return out(a, repoSummary(a.Value)); },
       "GET /api/v1/repos/o/r", "", Reply::Json(200, kRepo),
       {"o/r owner=o parent=up/r pulls=2 releases=5 admin=y mode=all topics=2 teams=2 created=2024-05-06T05:08:09Z", "", 200}},
      {"read, blank in the name", [](Client& c, const Context& x) { return out(c.GetRepo(x, "o", "a b")); },
       "GET /api/v1/repos/o/a%20b", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"read, no name", [](Client& c, const Context& x) { return out(c.GetRepo(x, "o", "")); }, "", "", {}, {"", "path segment [1] is empty", 0}},
      {"read, no owner", [](Client& c, const Context& x) { return out(c.GetRepo(x, "", "r")); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"read, dot-dot name", [](Client& c, const Context& x) { return out(c.GetRepo(x, "o", "..")); }, "", "", {}, {"", "path segment [1] is \"..\"", 0}},
      {"read, query in the name", [](Client& c, const Context& x) { return out(c.GetRepo(x, "o", "r?x=1#f")); },
       "GET /api/v1/repos/o/r%3Fx=1%23f", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"read, not found", [](Client& c, const Context& x) { return out(c.GetRepo(x, "o", "r")); },
       "GET /api/v1/repos/o/r", "", Reply::Json(404, R"({"message":"not found"})"), {"", "not found", 404}},
      {"read by negative id", [](Client& c, const Context& x) { return out(c.GetRepoByID(x, -1)); },
       "GET /api/v1/repositories/-1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"mine, negative page", [](Client& c, const Context& x) { return out(c.Repositories.ListMyRepos(x, {{-1, 50}})); },
       "GET /api/v1/user/repos?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"mine, page 0", [](Client& c, const Context& x) { auto a = c.Repositories.ListMyRepos(x, {{0, 50}}); return out(a, fullNames(a.Value)); },
       "GET /api/v1/user/repos?limit=50&page=1", "", Reply::Json(200, R"([{"full_name":"a/b"},{"full_name":"c/d"}])"), {"a/b,c/d", "", 200}},
      {"a user's", [](Client& c, const Context& x) { return out(c.Repositories.ListUserRepos(x, "u", {{2, 10}})); },
       "GET /api/v1/users/u/repos?limit=10&page=2", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"an organisation's, none named", [](Client& c, const Context& x) { return out(c.Repositories.ListOrgRepos(x, "", {})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"search, raw query", [](Client& c, const Context& x) {
         SearchRepoOptions o;
         // A raw query replaces the built one: the expected URL carries this text as it stands,
         // with neither the keyword below nor limit and page.
         o.RawQuery = "q=x&sort=y";
         o.Keyword = "ignored";
         return out(c.Repositories.SearchRepos(x, o));
       },
       "GET /api/v1/repos/search?q=x&sort=y", "", Reply::Json(200, R"({"data":[]})"), {"", "", 200}},
      {"search, owner", [](Client& c, const Context& x) {
         SearchRepoOptions o;
         // Page number first, then page size: {1, 10} is sent as page=1 and limit=10.
         o.List = {1, 10};
         // One option gives two parameters: an owner id of 7 is sent as uid=7 together with
         // exclusive=true.
         o.OwnerID = 7;
         auto a = c.Repositories.SearchRepos(x, o);
         // The reply's data list starts with null, which must add no name, so the expected text is
         // just o/r.
         return out(a, fullNames(a.Value));
       },
       "GET /api/v1/repos/search?exclusive=true&limit=10&page=1&uid=7", "", Reply::Json(200, R"({"data":[null,{"full_name":"o/r"}],"ok":true})"), {"o/r", "", 200}},
      {"search, flags", [](Client& c, const Context& x) {
         SearchRepoOptions o;
         // An explicit false has to reach the server as is_private=false; the owner search leaves
         // this option alone and its URL has no such key. List stays unset here, which gives
         // limit=0 and page=1.
         o.IsPrivate = false;
         // The sense is turned round on the way out: excluding templates is sent as
         // template=false.
         o.ExcludeTemplate = true;
         // In a query a blank is written as +, giving q=a+b, whereas the path rows expect %20.
         o.Keyword = "a b";
         o.KeywordIsTopic = true;
         // The reply body is a bare null, which has to pass as an empty result without an error.
         return out(c.Repositories.SearchRepos(x, o));
       },
       "GET /api/v1/repos/search?is_private=false&limit=0&page=1&q=a+b&template=false&topic=true", "", Reply::Json(200, "null"), {"", "", 200}},
      {"create, only a name", [](Client& c, const Context& x) {
         // Just the name is set, yet the expected body lists other fields at their defaults, such
         // as "private":false and "license":"". The edit rows differ: there unset fields such as
         // description are left out and three others are sent as null, so an edit of one setting
         // does not carry defaults for the rest.
         CreateRepoOption o;
         o.Name = "r";
         auto a = c.Repositories.CreateRepo(x, o);
         return out(a, a.Value.FullName);
       },
       "POST /api/v1/user/repos",
       R"({"name":"r","description":"","private":false,"issue_labels":"","auto_init":false,"template":false,"gitignores":"","license":"","readme":"","default_branch":"","trust_model":"","object_format_name":""})",
       Reply::Json(201, R"({"full_name":"me/r"})"), {"me/r", "", 201}},
      {"create, blank name", [](Client& c, const Context& x) { CreateRepoOption o; o.Name = "   "; return out(c.Repositories.CreateRepo(x, o)); }, "", "", {}, {"", "name is empty", 0}},
      {"create, 101-byte name", [](Client& c, const Context& x) { CreateRepoOption o; o.Name = std::string(101, 'n'); return out(c.Repositories.CreateRepo(x, o)); }, "", "", {}, {"", "name has more than 100 chars", 0}},
      {"create, 2049 characters", [](Client& c, const Context& x) {
         // The name is valid, so the description is the one thing left that can be refused.
         CreateRepoOption o;
         o.Name = "r";
         // The limit counts characters, not bytes: é takes two bytes in UTF-8, so this text is
         // 4098 bytes long but is refused for being one character over 2048.
         for (int i = 0; i < 2049; ++i) o.Description += "é";
         return out(c.Repositories.CreateRepo(x, o));
       }, "", "", {}, {"", "description has more than 2048 chars", 0}},
      {"create, 2048 characters", [](Client& c, const Context& x) {
         // Name and description sit exactly on their limits, 100 and 2048, and must be accepted;
         // together with the 101 and 2049 rows this pins both boundaries from either side.
         CreateRepoOption o;
         o.Name = std::string(100, 'n');
         // 2048 characters make 4096 bytes here, so a limit counted in bytes would refuse this
         // text and fail the row.
         for (int i = 0; i < 2048; ++i) o.Description += "é";
         return out(c.Repositories.CreateRepo(x, o));
       }, "POST /api/v1/user/repos", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"create, upper-case object format", [](Client& c, const Context& x) { CreateRepoOption o; o.Name = "r"; o.ObjectFormatName = "SHA256"; return out(c.Repositories.CreateRepo(x, o)); },
       "", "", {}, {"", "object format must be sha1 or sha256", 0}},
      {"create in an organisation, none named", [](Client& c, const Context& x) { return out(c.Repositories.CreateOrgRepo(x, "", CreateRepoOption{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"create in an organisation", [](Client& c, const Context& x) { CreateRepoOption o; o.Name = "beacon"; return out(c.Repositories.CreateOrgRepo(x, "lighthouse", o)); },
       "POST /api/v1/orgs/lighthouse/repos", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, only archived", [](Client& c, const Context& x) { EditRepoOption o; o.Archived = true; return out(c.EditRepo(x, "o", "r", o)); },
       "PATCH /api/v1/repos/o/r", R"({"allow_fast_forward_only_merge":null,"archived":true,"projects_mode":null,"default_delete_branch_after_merge":null})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, empty texts and false are sent", [](Client& c, const Context& x) { EditRepoOption o; o.Description = ""; o.Private = false; o.ExternalWiki = ExternalWiki{"<u>"}; return out(c.EditRepo(x, "o", "r", o)); },
       "PATCH /api/v1/repos/o/r", R"({"description":"","private":false,"external_wiki":{"external_wiki_url":"\u003cu\u003e"},"allow_fast_forward_only_merge":null,"projects_mode":null,"default_delete_branch_after_merge":null})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteRepo(x, "o", "r")); }, "DELETE /api/v1/repos/o/r", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete refused", [](Client& c, const Context& x) { return out(c.DeleteRepo(x, "o", "r")); }, "DELETE /api/v1/repos/o/r", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"mirror sync", [](Client& c, const Context& x) { return out(c.MirrorSync(x, "o", "r")); }, "POST /api/v1/repos/o/r/mirror-sync", "", Reply::Json(200, ""), {"", "", 200}},
      {"languages", [](Client& c, const Context& x) { auto a = c.GetRepoLanguages(x, "o", "r"); return out(a, std::to_string(a.Value["Go"])); },
       "GET /api/v1/repos/o/r/languages", "", Reply::Json(200, R"({"Go":1234,"C":5})"), {"1234", "", 200}},
      {"archive with a slash and a blank", [](Client& c, const Context& x) { auto a = c.GetArchive(x, "o", "r", "release/1.0 x", ".tar.gz"); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/archive/release/1.0%20x.tar.gz", "", Reply::Text(200, "TAR"), {"TAR", "", 200}},
      {"archive, dot-dot ref", [](Client& c, const Context& x) { return out(c.GetArchive(x, "o", "r", "../../x", ".zip")); }, "", "", {}, {"", "path segment \"..\" is not allowed", 0}},
      {"avatar 200", [](Client& c, const Context& x) { return out(c.UpdateRepoAvatar(x, "o", "r", UpdateRepoAvatarOption{"x"})); },
       "POST /api/v1/repos/o/r/avatar", R"({"image":"x"})", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"avatar delete", [](Client& c, const Context& x) { return out(c.DeleteRepoAvatar(x, "o", "r")); }, "DELETE /api/v1/repos/o/r/avatar", "", Reply::Text(204, ""), {"", "", 204}},
      {"from template", [](Client& c, const Context& x) {
         // The template's owner and name, t and tpl, go into the path; the owner and name of the
         // new repository go into the body.
         CreateRepoFromTemplateOption o;
         o.Owner = "me";
         o.Name = "new";
         // One switch set among several shows that it lands on its own key: topics is true in the
         // body while git_content, labels and the rest stay false.
         o.Topics = true;
         auto a = c.CreateRepoFromTemplate(x, "t", "tpl", o);
         // Value may be empty even after a 201: the reply here is null, so the test on Value has
         // to come before FullName is read.
         return out(a, a.Value ? a.Value->FullName : "none");
       },
       "POST /api/v1/repos/t/tpl/generate",
       R"({"owner":"me","name":"new","description":"","private":false,"git_content":false,"topics":true,"git_hooks":false,"webhooks":false,"avatar":false,"labels":false})",
       Reply::Json(201, "null"), {"none", "", 201}},
      {"from template, no owner", [](Client& c, const Context& x) { return out(c.CreateRepoFromTemplate(x, "t", "tpl", CreateRepoFromTemplateOption{})); }, "", "", {}, {"", "field Owner is required", 0}},
      {"from template, no template owner", [](Client& c, const Context& x) { return out(c.CreateRepoFromTemplate(x, "", "tpl", CreateRepoFromTemplateOption{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// These endpoints read the status in their own ways. IsRepoStarring takes 204 as yes and 404 as
// no, without an error for either, and reports 200 as unexpected. StarRepo answers a 403 with the
// status and not the server's message. WatchRepo treats 204 as an error, while UnWatchRepo accepts
// it. For topics, a missing list is an error, but null and [] both count as zero entries. A slash
// in a topic is escaped to a%2Fb so that it stays one segment, and an empty topic is refused as
// segment [2].
TEST(Repositories, TopicsStarsAndWatches) {
  // clang-format off
  test::runCases({
      {"topics", [](Client& c, const Context& x) { auto a = c.Repositories.ListRepoTopics(x, "o", "r", {}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/topics?limit=0&page=1", "", Reply::Json(200, R"({"topics":["a","b"]})"), {"2", "", 200}},
      {"topics, list missing", [](Client& c, const Context& x) { return out(c.Repositories.ListRepoTopics(x, "o", "r", {})); },
       "GET /api/v1/repos/o/r/topics?limit=0&page=1", "", Reply::Json(200, "{}"), {"", "the answer holds no topics list", 200}},
      {"topics, null list", [](Client& c, const Context& x) { auto a = c.Repositories.ListRepoTopics(x, "o", "r", {}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/topics?limit=0&page=1", "", Reply::Json(200, R"({"topics":null})"), {"0", "", 200}},
      {"topics, empty list", [](Client& c, const Context& x) { auto a = c.Repositories.ListRepoTopics(x, "o", "r", {}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/topics?limit=0&page=1", "", Reply::Json(200, R"({"topics":[]})"), {"0", "", 200}},
      {"set topics", [](Client& c, const Context& x) { return out(c.SetRepoTopics(x, "o", "r", std::vector<std::string>{"a", "b"})); },
       "PUT /api/v1/repos/o/r/topics", R"({"topics":["a","b"]})", Reply::Text(204, ""), {"", "", 204}},
      {"set no topics", [](Client& c, const Context& x) { return out(c.SetRepoTopics(x, "o", "r", std::vector<std::string>{})); },
       "PUT /api/v1/repos/o/r/topics", R"({"topics":[]})", Reply::Text(204, ""), {"", "", 204}},
      {"add a topic with a slash", [](Client& c, const Context& x) { return out(c.AddRepoTopic(x, "o", "r", "a/b")); },
       "PUT /api/v1/repos/o/r/topics/a%2Fb", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete a topic", [](Client& c, const Context& x) { return out(c.DeleteRepoTopic(x, "o", "r", "fog")); },
       "DELETE /api/v1/repos/o/r/topics/fog", "", Reply::Text(204, ""), {"", "", 204}},
      {"add an empty topic", [](Client& c, const Context& x) { return out(c.AddRepoTopic(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"search topics", [](Client& c, const Context& x) { auto a = c.Repositories.SearchTopics(x, {}); return out(a, a.Value ? a.Value->Topics.at(0)->Name : "none"); },
       "GET /api/v1/topics/search?limit=0&page=1", "", Reply::Json(200, R"({"topics":[{"topic_name":"go","repo_count":3}]})"), {"go", "", 200}},
      {"starred page", [](Client& c, const Context& x) { return out(c.Repositories.ListMyStarredRepos(x, {0, 30})); },
       "GET /api/v1/user/starred?limit=30&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"starring: yes", [](Client& c, const Context& x) { auto a = c.IsRepoStarring(x, "o", "r"); return out(a, a.Value ? "yes" : "no"); },
       "GET /api/v1/user/starred/o/r", "", Reply::Text(204, ""), {"yes", "", 204}},
      {"starring: no", [](Client& c, const Context& x) { auto a = c.IsRepoStarring(x, "o", "r"); return out(a, a.Value ? "yes" : "no"); },
       "GET /api/v1/user/starred/o/r", "", Reply::Json(404, R"({"message":"gone"})"), {"no", "", 404}},
      {"starring: 200", [](Client& c, const Context& x) { auto a = c.IsRepoStarring(x, "o", "r"); return out(a, a.Value ? "yes" : "no"); },
       "GET /api/v1/user/starred/o/r", "", Reply::Json(200, "{}"), {"no", "unexpected status code '200'", 200}},
      {"star refused", [](Client& c, const Context& x) { return out(c.StarRepo(x, "o", "r")); },
       "PUT /api/v1/user/starred/o/r", "", Reply::Json(403, R"({"message":"server says no"})"), {"", "unexpected status code '403'", 403}},
      {"unstar", [](Client& c, const Context& x) { return out(c.UnStarRepo(x, "o", "r")); }, "DELETE /api/v1/user/starred/o/r", "", Reply::Text(204, ""), {"", "", 204}},
      {"watching: yes", [](Client& c, const Context& x) { auto a = c.CheckRepoWatch(x, "o", "r"); return out(a, a.Value ? "yes" : "no"); },
       "GET /api/v1/repos/o/r/subscription", "", Reply::Json(200, R"({"subscribed":true})"), {"yes", "", 200}},
      {"watching: 204", [](Client& c, const Context& x) { auto a = c.CheckRepoWatch(x, "o", "r"); return out(a, a.Value ? "yes" : "no"); },
       "GET /api/v1/repos/o/r/subscription", "", Reply::Text(204, ""), {"no", "unexpected Status: 204", 204}},
      {"watch, 204", [](Client& c, const Context& x) { return out(c.WatchRepo(x, "o", "r")); }, "PUT /api/v1/repos/o/r/subscription", "", Reply::Text(204, ""), {"", "unexpected Status: 204", 204}},
      {"unwatch", [](Client& c, const Context& x) { return out(c.UnWatchRepo(x, "o", "r")); }, "DELETE /api/v1/repos/o/r/subscription", "", Reply::Text(204, ""), {"", "", 204}},
      {"stargazers", [](Client& c, const Context& x) { auto a = c.Repositories.ListRepoStargazers(x, "o", "r", {{3, 5}}); return out(a, a.Value.at(0).UserName); },
       "GET /api/v1/repos/o/r/stargazers?limit=5&page=3", "", Reply::Json(200, R"([{"login":"s"}])"), {"s", "", 200}},
      {"watched by a user", [](Client& c, const Context& x) { return out(c.GetWatchedRepos(x, "u")); }, "GET /api/v1/users/u/subscriptions", "", Reply::Json(200, "[]"), {"", "", 200}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk
