// Accounts and organisations, the searches across repositories and the
// instance's paging.
#include <algorithm>

#include "internal/testing/forge/route.h"

namespace vn::testing::forge {
namespace {

// Answers read requests about accounts, organisations, searches and paging from the State that
// each call carries. A handler picks records out of the model, mostly into a Json array, and a
// list goes through page(), which cuts it to the page asked for. kRows ties each method and path
// to its handler, and accountRows() hands that table out. Names are folded with lower() for
// lookups, so organisation keys have to be lower case.
bool isMember(const std::vector<std::string>& members, const std::string& login) {
  return std::any_of(members.begin(), members.end(), [&](const std::string& x) { return lower(x) == lower(login); });
}

// The repositories of `owner`, or every one for "".
Json reposOf(const State& s, const std::string& owner) {
  Json list = Json::array();
  for (const auto& [name, repo] : s.repos)
    if (owner.empty() || lower(name.substr(0, name.find('/'))) == lower(owner)) list.push_back(s.repoRecord(repo));
  return list;
}

// The organisations `login` is a member of.
Json orgsOf(const State& s, const std::string& login) {
  Json list = Json::array();
  for (const auto& [name, members] : s.members)
    if (isMember(members, login)) list.push_back(s.orgs.at(name));
  return list;
}

// Without a current user there is no answer here, not an empty record. The explicit Answer gives
// both arms of the conditional one type.
Answer me(Call& c) {
  Json me = c.s.meUser();
  return me.is_null() ? std::nullopt : Answer(json(200, me));
}

Answer myRepos(Call& c) {
  State& s = c.s;
  Json list = Json::array();
  for (const auto& [name, repo] : s.repos) {
    std::string owner = name.substr(0, name.find('/'));
    auto m = s.members.find(owner);
    // Keeps the user's own repositories and those of organisations they belong to. The owner is
    // used as it stands in the key, so this relies on lower-case keys in `repos`.
    if (owner == lower(s.me) || (m != s.members.end() && isMember(m->second, s.me))) list.push_back(s.repoRecord(repo));
  }
  return page(s, c, list);
}

Answer myOrgs(Call& c) { return page(c.s, c, orgsOf(c.s, c.s.me)); }
Answer user(Call& c) { return json(200, c.s.user(c[0])); }
Answer userRepos(Call& c) { return page(c.s, c, reposOf(c.s, c[0])); }
Answer userOrgs(Call& c) { return page(c.s, c, orgsOf(c.s, c[0])); }

Answer orgs(Call& c) {
  Json list = Json::array();
  for (const auto& [name, org] : c.s.orgs) list.push_back(org);
  return page(c.s, c, list);
}

Answer org(Call& c) { return json(200, c.s.orgs.at(lower(c[0]))); }
Answer orgRepos(Call& c) { return page(c.s, c, reposOf(c.s, c[0])); }
Answer orgLabels(Call& c) { return page(c.s, c, c.s.org_labels[lower(c[0])]); }

Answer orgLabel(Call& c) {
  // Ids are compared as text, so a hole that is no number just matches nothing: label 7 answers to
  // "7", not to "07".
  for (const auto& l : c.s.org_labels[lower(c[0])])
    if (std::to_string(l.value("id", 0)) == c[1]) return json(200, l);
  return missing("label", "id: " + c[1]);
}

// An organisation of the model has no teams.
Answer orgTeams(Call& c) { return page(c.s, c, Json::array()); }
Answer searchOrgTeams(Call&) { return json(200, Json{{"ok", true}, {"data", Json::array()}}); }

Answer orgMembers(Call& c) {
  Json list = Json::array();
  // Members are kept as logins, and user() turns each into a record. An organisation without a
  // member list gets an empty one, which isMember() never matches.
  for (const auto& m : c.s.members[lower(c[0])]) list.push_back(c.s.user(m));
  return page(c.s, c, list);
}

// Each filter applies only when its parameter is given, and a repository must pass all of them.
Answer searchRepos(Call& c) {
  State& s = c.s;
  const std::string q = c.r.Param("q"), mode = c.r.Param("mode"), archived = c.r.Param("archived"),
                    hidden = c.r.Param("is_private"), sort = c.r.Param("sort"), order = c.r.Param("order");
  const auto uid = number(c.r.Param("uid"));
  Json list = Json::array();
  for (const auto& [name, repo] : s.repos) {
    const Json& m = repo.meta;
    if (!q.empty() && !containsFold(name, q) && !containsFold(str(m, "description"), q)) continue;
    if (uid && m.value("owner", Json::object()).value("id", std::int64_t{0}) != *uid) continue;
    // "source" drops forks but keeps mirrors, and a mode other than these three filters nothing.
    if ((mode == "fork" && !m.value("fork", false)) || (mode == "source" && m.value("fork", false)) ||
        (mode == "mirror" && !m.value("mirror", false)))
      continue;
    // Any text but "true" counts as false, so archived=0 and archived=no both keep only
    // repositories that are not archived.
    if (!archived.empty() && m.value("archived", false) != (archived == "true")) continue;
    if (!hidden.empty() && m.value("private", false) != (hidden == "true")) continue;
    list.push_back(s.repoRecord(repo));
  }
  // By name unless the search asks for another order.
  const char* key = sort == "created" ? "created_at" : sort == "updated" ? "updated_at" : "full_name";
  // Values are compared as text, so dates sort by time only while they share one format and zone.
  // Descending order swaps the comparison instead of reversing the list, so equal entries stay in
  // the order of `repos` either way.
  std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
    return order == "desc" ? lower(str(a, key)) > lower(str(b, key)) : lower(str(a, key)) < lower(str(b, key));
  });
  Reply reply = page(s, c, list);
  // The search wraps its records in an envelope, so the page is parsed back and nested. Doing this
  // after page() leaves the reply's headers as page() set them.
  reply.body = Json{{"ok", true}, {"data", Json::parse(reply.body)}}.dump();
  return reply;
}

Answer searchIssues(Call& c) {
  std::vector<const Repo*> all;
  // Pointers into the model, so no repository is copied; they are used only within this call.
  for (const auto& [name, repo] : c.s.repos) all.push_back(&repo);
  return page(c.s, c, filterIssues(c.s, c, all, true));
}

// The instance's paging, as page() pages.
Answer apiSettings(Call&) {
  return json(200, Json{{"max_response_items", kMaxPageSize},
                        {"default_paging_num", kPageSize},
                        {"default_git_trees_per_page", 1000},
                        {"default_max_blob_size", 10485760}});
}

// Holes are read by position: for "/orgs/acme/labels/7", c[0] is "acme" and c[1] is "7".
const Row kRows[] = {
    reader("GET", "/settings/api", apiSettings),
    reader("GET", "/user", me),
    reader("GET", "/user/repos", myRepos),
    reader("GET", "/user/orgs", myOrgs),
    reader("GET", "/users/{}", user),
    reader("GET", "/users/{}/repos", userRepos),
    reader("GET", "/users/{}/orgs", userOrgs),
    reader("GET", "/orgs", orgs),
    reader("GET", "/orgs/{}", org),
    reader("GET", "/orgs/{}/repos", orgRepos),
    reader("GET", "/orgs/{}/labels", orgLabels),
    reader("GET", "/orgs/{}/labels/{}", orgLabel),
    reader("GET", "/orgs/{}/teams", orgTeams),
    reader("GET", "/orgs/{}/teams/search", searchOrgTeams),
    reader("GET", "/orgs/{}/members", orgMembers),
    reader("GET", "/repos/search", searchRepos),
    reader("GET", "/repos/issues/search", searchIssues),
};

}  // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const Row> accountRows() { return kRows; }

}  // namespace vn::testing::forge
