/*
 * Checks how repositories are read, listed, filtered and searched by driving a Repositories
 * service against a FakeForge, which answers requests and records them. Most tests route a canned
 * JSON reply for a method and path, call the service, then compare both the result and the
 * recorded requests. A path without a route comes back as not found, and several tests rely on
 * that. Requests pile up on a forge until ClearRequests, so a check on the exact list needs a
 * fresh or cleared forge. The readme ranks and the listing filters are tested without a forge.
 */
#include "internal/services/repositories.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "internal/platform/data/encode.h"
#include "internal/services/records/repository.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Member order matters: the client is built from forge.URL() and the service from the client, and
// C++ initializes members in declaration order. Googletest builds a new fixture for each test, so
// routes and recorded requests do not carry over.
struct RepositoriesTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Repositories repos{client};
  Ctx ctx;

  // Renders each recorded request as one string, such as "GET /api/v1/user/repos?limit=50&page=1".
  // Comparing the whole list also proves that no extra request was made.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      out.push_back(r.method + " " + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query));
    }
    return out;
  }
};

// Builds a directory listing as the contents route returns it: {{"docs", "dir"}} gives
// [{"name":"docs","type":"dir"}] and an empty list gives []. Names are not JSON-escaped, so they
// must hold no quotes or backslashes.
std::string entries(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string out = "[";
  for (const auto& [name, type] : list) {
    // The opening bracket alone has size 1, so the comma precedes every entry but the first.
    if (out.size() > 1) out += ",";
    out += fmt::format(R"({{"name":"{}","type":"{}"}})", name, type);
  }
  return out + "]";
}

TEST_F(RepositoriesTest, View) {
  forge.Route("GET", "/api/v1/repos/o/r",
              testing::Reply::Json(
                  200, R"({"id":7,"full_name":"o/r","html_url":"https://h/o/r","url":"https://h/api/v1/repos/o/r",
                "original_url":"https://u:pw@src/x.git","updated_at":"2024-01-02T05:04:05.5+02:00",
                "parent":{"id":6,"full_name":"up/r","mirror_interval":"8h0m0s"}})"));
  auto r = repos.View(ctx, "o/r");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->URL, "https://h/o/r");
  EXPECT_EQ(r->OriginalURL, "https://u:pw@src/x.git");
  // Source is the original address with the user and password cut out, while OriginalURL above
  // keeps them as received.
  EXPECT_EQ(r->Source, "https://src/x.git");
  // The time is converted to UTC and loses its fraction: 05:04:05.5 at +02:00 becomes 03:04:05Z.
  EXPECT_EQ(r->UpdatedAt, "2024-01-02T03:04:05Z");
  ASSERT_NE(r->Parent, nullptr);
  EXPECT_EQ(r->Parent->MirrorInterval, "8h0m0s");
  EXPECT_EQ(r->Parent->Parent, nullptr);
  auto json = data::ToValue(*r);
  ASSERT_TRUE(json);
  std::string text;
  // AppendJSON returns an error value, so false means the encoding succeeded.
  ASSERT_FALSE(data::AppendJSON(text, *json, false));
  // The record still holds the password in OriginalURL; this keeps it from reaching the JSON
  // output.
  EXPECT_EQ(text.find("pw@"), std::string::npos) << text;
  // The reply had no topics, yet the output must carry an empty array rather than null or no key.
  EXPECT_NE(text.find("\"topics\":[]"), std::string::npos) << text;

  auto missing = repos.View(ctx, "o/gone");
  EXPECT_EQ(missing.error().Message(), "repository o/gone not found");
  // Cleared so that the empty list below proves a malformed name is refused before any request
  // goes out.
  forge.ClearRequests();
  EXPECT_EQ(repos.View(ctx, "noslash").error().Message(), "invalid repository \"noslash\"; use owner/name");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST(ReadmeRank, Table) {
  // A lower rank wins and -1 means the name is no readme. Case is ignored; a dot with an unknown
  // or empty ending still ranks 4, but "READMEX" has no dot after the stem and gets -1.
  const std::vector<std::pair<std::string, int>> cases{
      {"README.md", 0},  {"readme.MD", 0}, {"Readme.markdown", 1}, {"readme.txt", 2}, {"README", 3},
      {"README.rst", 4}, {"readme.", 4},   {"READMEX", -1},        {"notes.md", -1},  {"", -1}};
  for (const auto& [name, rank] : cases) EXPECT_EQ(readmeRank(name), rank) << name;
}

TEST_F(RepositoriesTest, ReadmeDirectoryOrderAndRanks) {
  // The root listing, the listings of its subdirectories by name, and the path that must be
  // chosen. An empty want means no readme is found, which is a success with an empty path and not
  // an error.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> root;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> dirs;
    std::string want;
  };
  // Together the cases fix the search order .vorna, .github, root, docs. The directory outranks
  // the file name: .vorna/readme beats .github/README.md although its own rank is worse. Within
  // one directory the rank decides, so readme.txt (2) beats README (3).
  const std::vector<Case> cases{
      {"a .github README beats the root's",
       {{".github", "dir"}, {"README.md", "file"}},
       {{".github", {{"README.md", "file"}}}},
       ".github/README.md"},
      {".vorna comes first",
       {{".github", "dir"}, {".vorna", "dir"}},
       {{".github", {{"README.md", "file"}}}, {".vorna", {{"readme", "file"}}}},
       ".vorna/readme"},
      {"rank decides within a directory", {{"README", "file"}, {"readme.txt", "file"}}, {}, "readme.txt"},
      {"any readme.* as a last resort", {{"README.rst", "file"}}, {}, "README.rst"},
      {"docs searched after the root",
       {{"docs", "dir"}, {"README", "file"}},
       {{"docs", {{"README.md", "file"}}}},
       "README"},
      {"docs when nothing else", {{"docs", "dir"}}, {{"docs", {{"README.md", "file"}}}}, "docs/README.md"},
      {"directory names are exact", {{"Docs", "dir"}}, {{"Docs", {{"README.md", "file"}}}}, ""},
      {"only files count", {{"README.md", "dir"}, {"README.txt", "symlink"}}, {}, ""},
  };
  for (const auto& c : cases) {
    // A forge for each case, since routes left from an earlier case could supply a directory or
    // file this one must not have.
    testing::FakeForge f;
    Repositories r{transport::New(f.URL(), "tok3n", false)};
    f.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(200, entries(c.root)));
    for (const auto& [dir, list] : c.dirs)
      f.Route("GET", "/api/v1/repos/o/r/contents/" + dir, Reply::Json(200, entries(list)));
    // Only the expected file gets a raw route, so fetching any other path would fail the case.
    if (!c.want.empty()) f.Route("GET", "/api/v1/repos/o/r/raw/" + c.want, Reply::Text(200, "hello\r\n"));
    auto got = r.Readme(ctx, "o/r", "");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->Path, c.want) << c.name;
    // The text comes back unchanged, with its CRLF line ending kept.
    EXPECT_EQ(got->Text, c.want.empty() ? "" : "hello\r\n") << c.name;
  }
}

TEST_F(RepositoriesTest, ReadmeFailures) {
  // The same 404 is read in two ways: without a ref it means there is nothing to show and gives an
  // empty readme, while with a ref it means that the branch does not exist.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(404, R"({"message":"not found"})"));
  auto empty = repos.Readme(ctx, "o/r", "");
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->Path, "");
  auto ref = repos.Readme(ctx, "o/r", "nope");
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().Message(), "branch \"nope\" not found in o/r");
  EXPECT_EQ(forge.Requests().back().Param("ref"), "nope");

  // A 403 on the root listing counts as no readme, even with a ref given.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(403, R"({"message":"no"})"));
  auto hidden = repos.Readme(ctx, "o/r", "main");
  ASSERT_TRUE(hidden) << hidden.error().Message();
  EXPECT_EQ(hidden->Path, "");

  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(200, entries({{"docs", "dir"}})));
  // The root lists docs, so its listing is fetched; a 500 there must fail the call and not pass
  // for an absent readme.
  forge.Route("GET", "/api/v1/repos/o/r/contents/docs", Reply::Json(500, R"({"message":"boom"})"));
  EXPECT_FALSE(repos.Readme(ctx, "o/r", ""));
}

TEST_F(RepositoriesTest, AssigneesTagsAndCommit) {
  // The null entry must be dropped, leaving two accounts from three elements.
  forge.Route("GET", "/api/v1/repos/o/r/assignees",
              Reply::Json(200, R"([{"id":1,"login":"ann","full_name":"Ann A"},null,{"id":2,"login":"bo"}])"));
  auto a = repos.Assignees(ctx, "o/r");
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ((*a)[0].FullName, "Ann A");
  // The lowercase overload-like helper returns only the logins, in the order the forge gave them.
  EXPECT_EQ(repos.assignees(ctx, "o/r").value(), (std::vector<std::string>{"ann", "bo"}));

  forge.Route("GET", "/api/v1/repos/o/r/tags", Reply::Json(200, R"([{"name":"v2"},null,{"name":"v1"}])"));
  EXPECT_EQ(repos.Tags(ctx, "o/r", 50, 1).value(), (std::vector<std::string>{"v2", "v1"}));
  EXPECT_EQ(forge.Requests().back().raw_query, "limit=50&page=1");

  forge.Route("GET", "/api/v1/repos/o/r/git/commits/main", Reply::Json(200, R"({"sha":"abc123"})"));
  EXPECT_EQ(repos.Commit(ctx, "o/r", "main").value(), "abc123");
  // A successful reply with an empty sha is treated as an invalid response, so callers never
  // receive an empty commit ID.
  forge.Route("GET", "/api/v1/repos/o/r/git/commits/blank", Reply::Json(200, R"({"sha":""})"));
  EXPECT_EQ(repos.Commit(ctx, "o/r", "blank").error().Message(), "Vorna returned an invalid JSON response");
  // Neither commit below has a route. Because o/r itself exists, the failure is blamed on the ref;
  // for o/missing it is blamed on the repository.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":1,"full_name":"o/r"})"));
  EXPECT_EQ(repos.Commit(ctx, "o/r", "gone").error().Message(), "ref \"gone\" not found in o/r");
  EXPECT_EQ(repos.Commit(ctx, "o/missing", "gone").error().Message(), "repository o/missing not found");

  forge.ClearRequests();
  EXPECT_EQ(repos.Tags(ctx, "bad", 50, 1).error().Message(), "invalid repository \"bad\"; use owner/name");
  EXPECT_TRUE(forge.Requests().empty());
}

TEST(RepositoryFilters, Keeps) {
  // Applies one change to a default Repository, so each record below differs from plain only in
  // the named flags.
  auto repo = [](auto change) {
    Repository r;
    change(r);
    return r;
  };
  const Repository plain = repo([](Repository&) {});
  const Repository fork = repo([](Repository& r) { r.Fork = true; });
  const Repository mirror = repo([](Repository& r) { r.Mirror = true; });
  const Repository forkMirror = repo([](Repository& r) { r.Fork = r.Mirror = true; });
  const Repository internal = repo([](Repository& r) { r.Internal = true; });
  const Repository both = repo([](Repository& r) { r.Private = r.Internal = true; });
  const Repository archived = repo([](Repository& r) { r.Archived = true; });
  const Repository tagged = repo([](Repository& r) {
    r.Topics = std::vector<std::string>{"CLI", "tools", "more"};
    r.Language = "Go";
  });
  const Repository cliOnly = repo([](Repository& r) { r.Topics = std::vector<std::string>{"cli"}; });

  auto with = [](auto set) {
    RepositoryListOptions o;
    set(o);
    return o;
  };
  // A source is neither a fork nor a mirror, so either flag rules a repository out.
  const auto source = with([](RepositoryListOptions& o) { o.Kind = "source"; });
  EXPECT_TRUE(source.keeps(plain));
  EXPECT_FALSE(source.keeps(fork));
  EXPECT_FALSE(source.keeps(mirror));
  const auto mirrors = with([](RepositoryListOptions& o) { o.Kind = "mirror"; });
  // The mirror flag alone decides here; being a fork as well does not exclude it.
  EXPECT_TRUE(mirrors.keeps(forkMirror));
  EXPECT_FALSE(mirrors.keeps(fork));
  const auto pub = with([](RepositoryListOptions& o) { o.Visibility = "public"; });
  // Internal is not public, even though the Private flag is unset.
  EXPECT_FALSE(pub.keeps(internal));
  EXPECT_TRUE(pub.keeps(plain));
  EXPECT_TRUE(with([](RepositoryListOptions& o) { o.Visibility = "private"; }).keeps(both));
  // Archived has three states: false keeps only live repositories, and unset, as in the default
  // options below, keeps archived ones too.
  const auto live = with([](RepositoryListOptions& o) { o.Archived = false; });
  EXPECT_FALSE(live.keeps(archived));
  EXPECT_TRUE(live.keeps(plain));
  EXPECT_TRUE(RepositoryListOptions{}.keeps(archived));
  // Every wanted topic must be present and case is ignored: "CLI" meets "cli" and the extra "more"
  // does no harm, while a repository with only "cli" lacks "tools".
  const auto topics = with([](RepositoryListOptions& o) { o.Topics = {"cli", "tools"}; });
  EXPECT_TRUE(topics.keeps(tagged));
  EXPECT_FALSE(topics.keeps(cliOnly));
  EXPECT_TRUE(with([](RepositoryListOptions& o) { o.Language = "go"; }).keeps(tagged));
  // An unknown kind filters nothing out.
  EXPECT_TRUE(with([](RepositoryListOptions& o) { o.Kind = "other"; }).keeps(fork));
}

// GET /api/v1/user/repos: `n` repositories; those with an even ID are forks.
void serveMine(testing::FakeForge& forge, int n) {
  forge.Route("GET", "/api/v1/user/repos", [n](const testing::RecordedRequest& r) {
    // Slices the IDs 1 to n by the requested page: with n = 200 and limit 50, page 2 holds 51 to
    // 100. A page past the end starts above n, so the loop does not run and the body is an empty
    // array.
    int page = std::stoi(r.Param("page")), limit = std::stoi(r.Param("limit"));
    std::string body = "[";
    for (int i = (page - 1) * limit + 1; i <= std::min(n, page * limit); ++i) {
      if (body.size() > 1) body += ",";
      body += fmt::format(R"({{"id":{},"full_name":"o/r{}","fork":{}}})", i, i, i % 2 == 0 ? "true" : "false");
    }
    // The header gives the total before filtering, which lets the service tell that a full page
    // was also the last one.
    return Reply::Json(200, body + "]").Header("X-Total-Count", std::to_string(n));
  });
}

std::vector<std::int64_t> idsOf(const Page<Repository>& p) {
  std::vector<std::int64_t> out;
  for (const auto& r : p.Items) out.push_back(r.ID);
  return out;
}

TEST_F(RepositoriesTest, FilteredPages) {
  // Page 3 of 10 skips the first 20 forks, IDs 2 to 40, and leaves 42 to 50. The whole listing was
  // read to get there, so the filtered total of 25 is known and counted.
  serveMine(forge, 50);  // 25 forks
  RepositoryListOptions o;
  o.Kind = "fork";
  o.Limit = 10;
  o.Page = 3;
  auto p3 = repos.ListPage(ctx, o);
  ASSERT_TRUE(p3) << p3.error().Message();
  EXPECT_EQ(idsOf(*p3), (std::vector<std::int64_t>{42, 44, 46, 48, 50}));
  EXPECT_FALSE(p3->More);
  EXPECT_TRUE(p3->Counted);
  EXPECT_EQ(p3->Total, 25);
  // The one full page holds the whole counted listing: no empty page after it.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/user/repos?limit=50&page=1"}));

  // A page past the end is an empty success that still reports the total.
  o.Page = 4;
  auto p4 = repos.ListPage(ctx, o);
  ASSERT_TRUE(p4);
  EXPECT_TRUE(p4->Items.empty());
  EXPECT_FALSE(p4->More);
  EXPECT_EQ(p4->Total, 25);

  testing::FakeForge big;
  // The first 50 of 200 repositories already hold 25 forks, enough for a page of 10 and for
  // knowing that more follow. Reading stops there, so the total stays uncounted.
  serveMine(big, 200);
  Repositories r{transport::New(big.URL(), "tok3n", false)};
  o.Page = 1;
  auto p1 = r.ListPage(ctx, o);
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->Items.size(), 10u);
  EXPECT_TRUE(p1->More);
  EXPECT_FALSE(p1->Counted);
  EXPECT_EQ(big.Requests().size(), 1u);

  o.Limit = 0;
  EXPECT_EQ(repos.ListPage(ctx, o).error().Message(), "limit and page must be positive");
}

TEST_F(RepositoriesTest, ListSources) {
  forge.Route("GET", "/api/v1/orgs/acme", Reply::Json(200, R"({"id":7,"name":"acme"})"));
  forge.Route("GET", "/api/v1/orgs/acme/repos", Reply::Json(200, R"([{"id":1,"full_name":"acme/a"},null])"));
  forge.Route("GET", "/api/v1/users/ann", Reply::Json(200, R"({"id":3,"login":"ann"})"));
  forge.Route("GET", "/api/v1/users/ann/repos", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/user/starred", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/user/subscriptions", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/user/repos", Reply::Json(200, "[]"));
  struct Case {
    RepositoryListOptions o;
    std::vector<std::string> want;
  };
  // The cases show the precedence: an owner beats starred, starred beats watched, and with none
  // set the account's own repositories are listed. An owner is tried as an organization first and
  // as a user only when that is not found.
  auto opts = [](std::string owner, bool starred, bool watched) {
    RepositoryListOptions o;
    o.Owner = std::move(owner);
    o.Starred = starred;
    o.Watched = watched;
    return o;
  };
  const std::vector<Case> cases{
      {opts("acme", false, false), {"GET /api/v1/orgs/acme", "GET /api/v1/orgs/acme/repos?limit=30&page=1"}},
      {opts("ann", true, false),
       {"GET /api/v1/orgs/ann", "GET /api/v1/users/ann", "GET /api/v1/users/ann/repos?limit=30&page=1"}},
      {opts("", true, true), {"GET /api/v1/user/starred?limit=30&page=1"}},
      {opts("", false, true), {"GET /api/v1/user/subscriptions?limit=30&page=1"}},
      {opts("", false, false), {"GET /api/v1/user/repos?limit=30&page=1"}},
  };
  for (const auto& c : cases) {
    forge.ClearRequests();
    auto p = repos.ListPage(ctx, c.o);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(sent(), c.want) << c.o.Owner;
  }
  auto org = repos.ListPage(ctx, opts("acme", false, false));
  // The null element in the organization's listing is dropped.
  EXPECT_EQ(idsOf(*org), (std::vector<std::int64_t>{1}));

  forge.ClearRequests();
  auto nobody = repos.ListPage(ctx, opts("ghost", false, false));
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().Message(), "user \"ghost\" not found");
  // No listing is requested once both owner lookups have failed.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/orgs/ghost", "GET /api/v1/users/ghost"}));
}

TEST_F(RepositoriesTest, SearchQuery) {
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":9,"login":"me"})"));
  forge.Route("GET", "/api/v1/orgs/acme", Reply::Json(200, R"({"id":7,"name":"acme"})"));
  forge.Route("GET", "/api/v1/repos/search",
              Reply::Json(200, R"({"ok":true,"data":[{"id":1,"full_name":"acme/a"},null]})"));
  // The owner name is resolved to its ID, 7, and sent with exclusive set. The signed-in account's
  // ID, 9, goes along as the priority owner.
  RepositorySearchOptions o;
  o.Query = "cli";
  o.Owner = "acme";
  o.Private = false;
  o.Kind = "fork";
  auto p = repos.Search(ctx, o);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(idsOf(*p), (std::vector<std::int64_t>{1}));
  auto last = forge.Requests().back();
  EXPECT_EQ(last.Param("uid"), "7");
  EXPECT_EQ(last.Param("exclusive"), "true");
  EXPECT_EQ(last.Param("priority_owner_id"), "9");
  EXPECT_EQ(last.Param("includeDesc"), "true");
  EXPECT_EQ(last.Param("is_private"), "false");
  EXPECT_EQ(last.Param("mode"), "fork");
  EXPECT_EQ(last.Param("q"), "cli");
  // Without a chosen sort no order is sent.
  EXPECT_FALSE(last.params.contains("order"));

  forge.ClearRequests();
  RepositorySearchOptions sorted;
  // An explicit sort leaves no use for the priority owner, so the account is not even looked up.
  sorted.Sort = "alpha";
  sorted.Order = "desc";
  ASSERT_TRUE(repos.Search(ctx, sorted));
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 0u);
  last = forge.Requests().back();
  EXPECT_FALSE(last.params.contains("priority_owner_id"));
  EXPECT_EQ(last.Param("sort"), "alpha");
  EXPECT_EQ(last.Param("order"), "desc");

  // The priority owner is optional: when the account lookup fails, the search still runs without
  // it.
  forge.Route("GET", "/api/v1/user", Reply::Json(500, R"({"message":"down"})"));
  ASSERT_TRUE(repos.Search(ctx, RepositorySearchOptions{}));
  EXPECT_FALSE(forge.Requests().back().params.contains("priority_owner_id"));
}

}  // namespace
}  // namespace vn::services
