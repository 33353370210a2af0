/*
 * Drives a ForgeModel over HTTP and checks both its answers and what it holds afterwards. A test
 * gets a fake forge, loads a seed, attaches the model and sends requests, most of them through
 * call(), which hands back status, raw text and parsed body. ModelFixture works on seeded records
 * alone; GitModel adds a bare repository and a work tree, so merges, tags and pushes can be read
 * back with git. Expected numbers follow from the seed and from the order of requests within a
 * test, so an added issue or request shifts them. Two tests walk ForgeModel::Routes(), so a
 * changed route table changes what they check.
 */
#include "internal/testing/forge/model.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "internal/testing/git_repo.h"
#include "internal/testing/process.h"

namespace vn::testing {
namespace {

using Json = ForgeModel::Json;

// The tests lean on the details of this seed. Issues 1 and 3 exist, so the next issue or pull
// request is number 4 and number 2 stays a gap. The seed's account ada may write to o/r; cy
// neither owns it nor belongs to an organisation, so cy is its reader; bo has no token. Run 13 is
// the one still running. Status 42 links to run 130, whose link begins with the text of run 13's,
// so a match on the bare prefix would complete it by mistake.
const char* kSeed = R"({
  "user": "ada",
  "tokens": ["t-ada"],
  "visitor_tokens": {"t-cy": "cy"},
  "users": [{"id": 1, "login": "ada"}, {"id": 2, "login": "bo"}, {"id": 5, "login": "cy"}],
  "repos": [{
    "repo": {"id": 7, "full_name": "o/r", "owner": {"id": 9, "login": "o"}},
    "labels": [{"id": 1, "name": "bug", "color": "d73a4a"}, {"id": 2, "name": "docs", "color": "0075ca"}],
    "milestones": [{"id": 21, "title": "1.1", "state": "open"}],
    "issues": [
      {"id": 101, "number": 1, "title": "Lamp stays lit", "body": "after stop", "user": {"id": 2, "login": "bo"},
       "labels": [{"id": 1, "name": "bug", "color": "d73a4a"}], "state": "open",
       "assignees": [{"id": 1, "login": "ada"}], "created_at": "2026-03-03T10:15:00Z",
       "comments": [{"id": 11, "user": {"id": 1, "login": "ada"}, "body": "Confirmed",
                     "created_at": "2026-03-03T11:00:00Z"}]},
      {"id": 103, "number": 3, "title": "Document the wiring", "body": "which pin", "user": {"id": 1, "login": "ada"},
       "state": "closed", "created_at": "2026-03-05T08:00:00Z"}
    ],
    "runs": [
      {"id": 12, "head_branch": "main", "head_sha": "feed", "status": "completed", "conclusion": "failure",
       "path": "ci.yml@refs/heads/main", "completed_at": "2026-03-04T11:01:40Z",
       "jobs": [{"id": 812, "name": "build", "status": "completed", "log": "cc\n"}],
       "artifacts": [{"id": 71, "name": "firmware", "files": {"beacon.bin": "built by run 12\n"}}]},
      {"id": 13, "head_branch": "fog", "head_sha": "c0ffee", "status": "in_progress",
       "completes": {"after_seconds": 60, "conclusion": "success", "log": "done\n"},
       "jobs": [{"id": 813, "name": "build", "status": "in_progress", "log": "make\n",
                 "steps": [{"number": 1, "name": "checkout", "status": "completed", "conclusion": "success"},
                           {"number": 2, "name": "make", "status": "in_progress"}]}]}
    ],
    "workflows": [{"id": "ci.yml", "name": "CI", "path": ".vorna/workflows/ci.yml", "state": "active"}],
    "statuses": {"c0ffee": [
      {"id": 41, "status": "pending", "context": "CI / build", "target_url": "http://x/o/r/actions/runs/13/jobs/0"},
      {"id": 42, "status": "pending", "context": "CI / lint", "target_url": "http://x/o/r/actions/runs/130"}
    ]}
  }]
})";

// What call() brings back. Status 0 means that no response came. The body is a discarded JSON
// value when the text does not parse, as for an archive, a diff or an empty 204, and such answers
// are read from `text`.
struct Answer {
  int status = 0;
  Json body;
  std::string text;
  httplib::Headers headers;
};

// Holds the forge and a model attached to it. `model` is null until start() runs, so a test calls
// start() before anything else; GitModel does that in its SetUp.
struct ModelFixture : ::testing::Test {
  FakeForge forge;
  std::unique_ptr<ForgeModel> model;

  // Kept apart from SetUp so that a derived fixture can prepare its repositories first and pass
  // their root. With the default "" the model works without git. The seed is loaded before Attach,
  // so no request meets an empty model.
  void start(const std::string& git_root = "") {
    model = std::make_unique<ForgeModel>(forge.URL(), git_root);
    // The std::string picks the overload that parses a text. A bare const char* converts just as
    // well to Json, as a string value, and the call would be ambiguous.
    model->Load(std::string(kSeed));
    model->Attach(forge);
  }
  // A request as the seed's account, or with `token` as another's.
  Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
              const std::string& token = "") {
    // A new client for each request, so that no header set for one account is carried over to the
    // next call. Without a token no Authorization header is sent, and the model takes the request
    // as the seed's account.
    httplib::Client cli(forge.URL());
    if (!token.empty()) cli.set_default_headers({{"Authorization", "token " + token}});
    // A null body is sent as an empty text, not as the word "null"; an empty object is sent as
    // "{}". Tests use the first for requests without a body and the second where a route reads
    // one.
    std::string text = body.is_null() ? "" : body.dump();
    // GET and DELETE drop `body`, and a method not named here is sent as DELETE, so a new verb
    // needs its own branch.
    httplib::Result res = method == "GET"     ? cli.Get(path)
                          : method == "POST"  ? cli.Post(path, text, "application/json")
                          : method == "PUT"   ? cli.Put(path, text, "application/json")
                          : method == "PATCH" ? cli.Patch(path, text, "application/json")
                                              : cli.Delete(path);
    Answer a;
    // Without a response the default Answer goes back, and the caller's check of the status fails
    // on 0 instead of the code reading from an empty result.
    if (!res) return a;
    a.status = res->status;
    a.text = res->body;
    a.headers = res->headers;
    // The last argument turns exceptions off: a text that is no JSON gives a discarded value, for
    // which is_array() and is_object() are false.
    a.body = Json::parse(res->body, nullptr, false);
    return a;
  }
  // The numbers of a listing of issues or pull requests, in the order of the answer, so that
  // comparisons check the sorting as well. An answer that is no array, such as an error object,
  // gives an empty list; an element without a number counts as 0.
  std::vector<std::int64_t> numbers(const std::string& path) {
    auto a = call("GET", path);
    std::vector<std::int64_t> out;
    if (!a.body.is_array()) return out;
    for (const auto& i : a.body) out.push_back(i.value("number", 0));
    return out;
  }
};

// Follows one issue from its creation through listing, commenting and closing. It is number 4,
// made by ada with label 2 (docs) and milestone 21 (1.1), and the filters below are chosen to tell
// it from the seeded 1 and 3.
TEST_F(ModelFixture, IssuesKeepWhatIsDoneToThem) {
  start();
  // Labels and the milestone are given by id. The JSON library reads a braced list of pairs that
  // begin with a string as an object, and {2} as an array of one number.
  auto made = call("POST", "/api/v1/repos/o/r/issues",
                   {{"title", "Flicker at night"}, {"body", "seen by @bo"}, {"labels", {2}}, {"milestone", 21}});
  ASSERT_EQ(made.status, 201) << made.text;
  EXPECT_EQ(made.body["number"], 4);  // after the highest seeded number
  EXPECT_EQ(made.body["user"]["login"], "ada");

  // Listings run from the newest down and hold open issues unless `state` says otherwise, which is
  // why 3 shows up only with closed or all. Several labels must all be present: 1 has bug and 4
  // has docs, so "bug,docs" finds none. The text search ignores case, as LAMP finds "Lamp stays
  // lit", and milestones are matched by title.
  struct Case {
    std::string query;
    std::vector<std::int64_t> numbers;
  } cases[] = {
      {"", {4, 1}},
      {"?state=closed", {3}},
      {"?state=all", {4, 3, 1}},
      {"?state=all&labels=bug", {1}},
      {"?labels=bug,docs", {}},
      {"?assigned_by=ada", {1}},
      {"?created_by=ada&state=all", {4, 3}},
      {"?mentioned_by=bo", {4}},
      {"?milestones=1.1", {4}},
      {"?q=LAMP", {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers("/api/v1/repos/o/r/issues" + c.query), c.numbers) << c.query;

  auto comment = call("POST", "/api/v1/repos/o/r/issues/4/comments", {{"body", "On it"}});
  ASSERT_EQ(comment.status, 201) << comment.text;
  // Nulls leave fields as they are, as the client sends them.
  auto closed = call(
      "PATCH", "/api/v1/repos/o/r/issues/4",
      {{"title", ""}, {"body", nullptr}, {"assignees", nullptr}, {"state", "closed"}, {"unset_due_date", nullptr}});
  ASSERT_EQ(closed.status, 201) << closed.text;
  // Read from the model itself and not from the answer, so this shows what was stored. The empty
  // title and the null body kept their old values while the state changed.
  Json back = model->Issue("o/r", 4);
  EXPECT_EQ(back["state"], "closed");
  EXPECT_EQ(back["title"], "Flicker at night");
  EXPECT_EQ(back["body"], "seen by @bo");
  EXPECT_FALSE(back["closed_at"].is_null());
  EXPECT_EQ(back["comments"], 1);
  EXPECT_EQ(model->Comments("o/r", 4)[0]["body"], "On it");
  // Issue 4 is the only one on milestone 21, so closing it has to bring the milestone's count of
  // closed issues to 1.
  EXPECT_EQ(model->Milestones("o/r")[0]["closed_issues"], 1);

  // The edit joins a label id that does not exist with a valid change of state. The whole edit has
  // to be checked before a part of it is applied, or the issue would be open again after the 422.
  auto refused = call("PATCH", "/api/v1/repos/o/r/issues/4", {{"labels", {99}}, {"state", "open"}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(model->Issue("o/r", 4)["state"], "closed");  // nothing of a refused edit is kept
}

TEST_F(ModelFixture, PagesCarryTheTotalAndTheNextLink) {
  start();
  // Four issues on top of the two seeded ones make six, which at two a page fill exactly three
  // pages. Closed issue 3 counts because the requests ask for state=all.
  for (int i = 0; i < 4; ++i) call("POST", "/api/v1/repos/o/r/issues", {{"title", "t" + std::to_string(i)}});
  auto first = call("GET", "/api/v1/repos/o/r/issues?limit=2&page=1&state=all");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body.size(), 2u);
  EXPECT_EQ(first.headers.find("X-Total-Count")->second, "6");
  // The link keeps the filter and puts page and limit at its end, whatever their place in the
  // request. It is compared as a whole text, so a change in the order of the parameters fails
  // here.
  EXPECT_EQ(first.headers.find("Link")->second,
            "<" + forge.URL() + "/api/v1/repos/o/r/issues?state=all&page=2&limit=2>; rel=\"next\"");
  auto last = call("GET", "/api/v1/repos/o/r/issues?limit=2&page=3&state=all");
  EXPECT_EQ(last.body.size(), 2u);
  // The third page is full but is the last one, so the lack of a next link must come from the
  // total and not from a short page.
  EXPECT_EQ(last.headers.count("Link"), 0u);
}

// The rows also fix the order of the checks: a missing record is reported before an unserved
// route. POST to the lock of issue 42 is 404 while the same request for issue 1 is 501. An issue's
// number is no pull request either, so pulls/1 is 404 although issue 1 exists.
TEST_F(ModelFixture, MissingRecordsAre404AndUnservedRoutes501) {
  start();
  // Whatever is asked of a record that is missing, the answer says so as the
  // forge does; only what the model does not serve at all is 501.
  struct Case {
    std::string method, path;
    int status;
    std::string message;  // of a 404, when it matters to the client
  } cases[] = {
      // clang-format off
      {"GET", "/api/v1/repos/o/r/issues/42", 404, "issue does not exist [id: 0, repo_id: 7, index: 42]"},
      {"POST", "/api/v1/repos/o/r/issues/42/lock", 404, "issue does not exist [id: 0, repo_id: 7, index: 42]"},
      {"GET", "/api/v1/repos/o/nothing", 404, "repository does not exist [id: 0, uid: 0, owner_name: o, name: nothing]"},
      {"GET", "/api/v1/repos/o/nothing/issues", 404, "repository does not exist [id: 0, uid: 0, owner_name: o, name: nothing]"},
      {"POST", "/api/v1/repos/o/nothing/wiki/new", 404, ""},
      {"GET", "/api/v1/repos/o/r/pulls/1", 404, "pull request does not exist [base_repo_id: 7, index: 1]"},
      {"GET", "/api/v1/repos/o/r/pulls/42/requested_reviewers", 404, ""},
      {"GET", "/api/v1/users/nobody", 404, "user does not exist [uid: 0, name: nobody]"},
      {"GET", "/api/v1/users/nobody/starred", 404, "user does not exist [uid: 0, name: nobody]"},
      {"GET", "/api/v1/orgs/nobody/teams", 404, ""},
      {"GET", "/api/v1/teams/5/members", 404, "team does not exist [id: 5]"},
      {"GET", "/api/v1/repos/o/r/releases/tags/v9", 404, ""},
      {"PATCH", "/api/v1/repos/o/r/releases/99", 404, ""},
      {"DELETE", "/api/v1/repos/o/r/labels/99", 404, "label does not exist [id: 99]"},
      {"PATCH", "/api/v1/repos/o/r/milestones/99", 404, ""},
      {"GET", "/api/v1/repos/o/r/actions/runs/99", 404, ""},
      {"GET", "/api/v1/repos/o/r/wiki/pages", 501, ""},
      {"POST", "/api/v1/repos/o/r/issues/1/lock", 501, ""},
      {"GET", "/api/v1/repos/o/r/issues/1/stopwatch/start", 501, ""},
      {"DELETE", "/api/v1/repos/o/r/issues/42/times/5", 404, "issue does not exist [id: 0, repo_id: 7, index: 42]"},
      {"POST", "/api/v1/repos/o/r/pulls/comments/99/resolve", 404, "review comment does not exist [id: 99]"},
      {"GET", "/api/v1/admin/users", 501, ""},
      {"GET", "/somewhere/else", 501, ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    // GET and DELETE go without a body; the others send an empty object, so that what is tested is
    // the missing record or route and not a body that cannot be parsed.
    auto a = call(c.method, c.path, c.method == "GET" || c.method == "DELETE" ? Json() : Json::object());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    if (c.status == 501) {
      EXPECT_EQ(a.body["message"], ForgeModel::NotServed(c.method, c.path));
    }
    if (c.status == 404) {
      // Any 404 here must carry the words "does not exist [", also in the rows that leave the
      // message empty. The exact text is compared only where a row gives one.
      EXPECT_NE(a.body.value("message", "").find(" does not exist ["), std::string::npos) << a.text;
    }
    if (!c.message.empty()) {
      EXPECT_EQ(a.body["message"], c.message) << c.method << " " << c.path;
    }
  }
  // The loop compares 501 answers with this same function, so the wording itself is pinned once
  // here.
  EXPECT_EQ(ForgeModel::NotServed("GET", "/x"), "the demo instance does not serve GET /x");
}

// A bare o/r.git below `root` with main and a branch, pushed from a work tree.
struct GitModel : ModelFixture {
  // Declared before `work`, whose directory lies inside it, so the temporary directory is
  // destroyed after the work tree.
  TempDir root;
  std::unique_ptr<GitRepo> work;

  // The bare repository has its main branch before the model starts, and the model is given the
  // root above it. Tests of this fixture therefore do not call start() themselves.
  void SetUp() override {
    // The model looks for ROOT/OWNER/NAME.git, so this path has to agree with the seed's full name
    // o/r.
    GitRepo bare(root.Join("o/r.git"), true);
    work = std::make_unique<GitRepo>(root.Join("work"));
    work->Commit("README.md", "# r\n", "Start");
    work->AddRemote("origin", bare.dir());
    work->Git({"push", "-q", "origin", "main"});
    start(root.path());
  }
  // A branch `name` from the forge's main with one commit changing `file`.
  void branch(const std::string& name, const std::string& file, const std::string& content) {
    // Merges done by the model move main in the bare repository and not in the work tree. Without
    // this fetch a branch made after a merge would start from an old main, and a test that counts
    // on a clean or fast-forward merge would fail.
    work->Git({"fetch", "-q", "origin"});
    work->Git({"switch", "-q", "-c", name, "origin/main"});
    work->Commit(file, content, "Change " + file + " on " + name);
    // `origin` is the directory of the bare repository, so this push goes past the forge's HTTP
    // side and needs no token. The model learns of the branch from the repository.
    work->Git({"push", "-q", "origin", name});
    work->Git({"switch", "-q", "main"});
  }
  // The commit a ref names in the bare repository. ls-remote prints the hash, a tab and the ref,
  // so the text up to the tab is the hash. For a ref that does not exist it prints nothing and the
  // result is "", which tests use to show that a ref is gone. Pass a full name such as
  // refs/heads/main.
  std::string remote(const std::string& ref) {
    auto r = work->Try({"ls-remote", "origin", ref});
    return r.out.substr(0, r.out.find('\t'));
  }
};

// A commit is read with the files it changed and their counts, or as a diff
// or patch; two refs compare by the commits between them; a ref is served as
// a source archive.
TEST_F(GitModel, CommitsCompareAndArchive) {
  branch("fog", "fog.md", "dense\nfog\n");
  const std::string fog = remote("refs/heads/fog"), main = remote("refs/heads/main");
  const std::string commits = "/api/v1/repos/o/r/git/commits/";
  auto commit = call("GET", commits + fog);
  ASSERT_EQ(commit.status, 200) << commit.text;
  // The extra parentheses around the JSON keep the preprocessor from taking the commas inside the
  // braces as further macro arguments.
  EXPECT_EQ(commit.body["files"], (Json::array({{{"filename", "fog.md"}, {"status", "added"}}})));
  EXPECT_EQ(commit.body["stats"], (Json{{"total", 2}, {"additions", 2}, {"deletions", 0}}));
  EXPECT_EQ(call("GET", commits + main).body["stats"]["additions"], 1);  // the first commit, against nothing
  // The same commit with a suffix is answered as plain text, so it is read from `text`. fog.md is
  // new with two lines, which gives the hunk "-0,0 +1,2".
  auto diff = call("GET", commits + fog + ".diff");
  EXPECT_NE(diff.text.find("+++ b/fog.md\n@@ -0,0 +1,2 @@\n+dense\n+fog\n"), std::string::npos) << diff.text;
  auto patch = call("GET", commits + fog + ".patch");
  EXPECT_TRUE(patch.text.starts_with("From " + fog)) << patch.text;
  EXPECT_EQ(call("GET", commits + "0000000.diff").status, 404);

  auto compared = call("GET", "/api/v1/repos/o/r/compare/main...fog");
  ASSERT_EQ(compared.status, 200) << compared.text;
  // A comparison counts the commits that the right side has and the left side lacks. fog is one
  // commit ahead of main, so main...fog gives 1 and fog...main gives 0.
  EXPECT_EQ(compared.body["total_commits"], 1);
  EXPECT_EQ(compared.body["commits"][0]["sha"], fog);
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/compare/fog...main").body["total_commits"], 0);

  auto zip = call("GET", "/api/v1/repos/o/r/archive/fog.zip");
  ASSERT_EQ(zip.status, 200) << zip.text;
  // ZIP files begin with "PK". The format keeps file names uncompressed in its headers, so the
  // path can be searched for in the raw bytes; files lie below a directory named after the
  // repository.
  EXPECT_TRUE(zip.text.starts_with("PK")) << zip.text.substr(0, 20);
  EXPECT_NE(zip.text.find("r/fog.md"), std::string::npos);
  auto tar = call("GET", "/api/v1/repos/o/r/archive/main.tar.gz");
  ASSERT_EQ(tar.status, 200);
  // These two bytes open every gzip stream, so this tells a real archive from an error text sent
  // with status 200.
  EXPECT_TRUE(tar.text.starts_with("\x1f\x8b"));
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/archive/main.rar").status, 400);
}

// Five pull requests, numbered 4 to 8, are merged in turn into the same main. The merge and
// rebase-merge styles leave a tip with two parents, the others one with a single parent. The tip's
// subject comes from the title for merge, squash and rebase-merge, and is the commit's own for
// rebase and fast-forward-only.
TEST_F(GitModel, PullRequestsMergeByEachStyle) {
  struct Case {
    std::string style;
    std::size_t parents;  // of the new tip of main
    std::string subject;  // of that tip
  } cases[] = {
      {"merge", 2, "Merge pull request 'p-merge' (#4) from b-merge into main"},
      {"squash", 1, "p-squash (#5)"},
      {"rebase", 1, "Change f-rebase on b-rebase"},
      {"rebase-merge", 2, "Merge pull request 'p-rebase-merge' (#7) from b-rebase-merge into main"},
      {"fast-forward-only", 1, "Change f-fast-forward-only on b-fast-forward-only"},
  };
  std::int64_t n = 3;  // after the seeded issues
  for (const auto& c : cases) {
    ++n;
    // Each branch is cut from main as the round before left it. That is what lets the
    // fast-forward-only case go through, since its branch has to contain the current tip of main.
    branch("b-" + c.style, "f-" + c.style, c.style + "\n");
    auto made = call("POST", "/api/v1/repos/o/r/pulls",
                     {{"head", "b-" + c.style}, {"base", "main"}, {"title", "p-" + c.style}});
    ASSERT_EQ(made.status, 201) << c.style << made.text;
    ASSERT_EQ(made.body["number"], n);
    EXPECT_EQ(made.body["head"]["sha"], remote("refs/heads/b-" + c.style));
    auto merged = call("POST", "/api/v1/repos/o/r/pulls/" + std::to_string(n) + "/merge",
                       {{"Do", c.style}, {"delete_branch_after_merge", true}});
    ASSERT_EQ(merged.status, 200) << c.style << merged.text;
    work->Git({"fetch", "-q", "origin"});
    // %P prints the parents' hashes with one space between two of them, so the number of spaces
    // plus one is the number of parents.
    std::string parents = work->Git({"log", "-1", "--format=%P", "origin/main"});
    EXPECT_EQ(static_cast<std::size_t>(std::count(parents.begin(), parents.end(), ' ') + 1), c.parents) << c.style;
    EXPECT_EQ(work->Git({"log", "-1", "--format=%s", "origin/main"}), c.subject + "\n") << c.style;
    EXPECT_EQ(work->Git({"show", "origin/main:f-" + c.style}), c.style + "\n") << c.style;
    Json pull = model->Pull("o/r", n);
    EXPECT_TRUE(pull["merged"].get<bool>()) << c.style;
    EXPECT_EQ(pull["state"], "closed");
    // For every style the recorded merge commit is the new tip of main, also where no merge commit
    // was made.
    EXPECT_EQ(pull["merge_commit_sha"], remote("refs/heads/main"));
    // The branch is gone; the pull request's own ref names the head.
    EXPECT_EQ(remote("refs/heads/b-" + c.style), "");
    // With its branch deleted, the pull request names its head by its own ref, refs/pull/N/head,
    // which goes on naming the commit.
    EXPECT_EQ(pull["head"]["ref"], "refs/pull/" + std::to_string(n) + "/head");
    EXPECT_EQ(model->Issue("o/r", n)["pull_request"]["merged"], true);
  }
  // Number 4 was merged in the first round, and a second merge of it is refused.
  auto again = call("POST", "/api/v1/repos/o/r/pulls/4/merge", {{"Do", "merge"}});
  EXPECT_EQ(again.status, 405);
  branch("later", "f-later", "later\n");
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "later"}, {"title", "Later"}}).status, 201);
  // A merge that is to wait for its checks is not served, and must not be carried out at once
  // instead. The pull request is number 9, after the five of the loop, and has to stay unmerged.
  EXPECT_EQ(
      call("POST", "/api/v1/repos/o/r/pulls/9/merge", {{"Do", "merge"}, {"merge_when_checks_succeed", true}}).status,
      501);
  EXPECT_FALSE(model->Pull("o/r", 9)["merged"].get<bool>());
}

TEST_F(GitModel, ConflictsAndMovedHeadsAreRefusedAndKeepMain) {
  // Both branches start from the same main and rewrite the same line of README.md, so whichever is
  // merged first makes the other one conflict.
  branch("one", "README.md", "one\n");
  branch("two", "README.md", "two\n");
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "one"}, {"title", "One"}}).status, 201);
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "two"}, {"title", "Two"}}).status, 201);
  // A second pull request from the same head into the same base is a conflict with the open one,
  // while a head that names no branch is missing. Neither uses up a number that the steps below
  // count on.
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "two"}, {"title", "Again"}}).status, 409);
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "gone"}, {"title", "Gone"}}).status, 404);
  // head_commit_id is the head the client believes it is merging. When it is not the current one
  // the merge is refused, so a branch that moved in the meantime is not merged unseen. The next
  // line leaves it out and succeeds.
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/pulls/4/merge", {{"Do", "merge"}, {"head_commit_id", "0000"}}).status, 409);
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls/4/merge", {{"Do", "merge"}}).status, 200);
  // Taken after the first merge, so the comparison below shows that the refused merge did not move
  // main.
  std::string main = remote("refs/heads/main");
  // Whether a pull request can be merged is told against main as it stands now: number 5 was
  // opened before number 4 was merged and conflicts since then.
  EXPECT_FALSE(model->Pull("o/r", 5)["mergeable"].get<bool>());
  // What does not merge cleanly is refused without a reason, not with git's words.
  auto conflict = call("POST", "/api/v1/repos/o/r/pulls/5/merge", {{"Do", "rebase"}});
  EXPECT_EQ(conflict.status, 405) << conflict.text;
  EXPECT_EQ(conflict.body, (Json{{"message", ""}}));
  EXPECT_EQ(remote("refs/heads/main"), main);
  EXPECT_FALSE(model->Pull("o/r", 5)["merged"].get<bool>());
  EXPECT_EQ(model->Pull("o/r", 5)["state"], "open");
  // No work tree of a merge stays behind.
  EXPECT_EQ(work->Try({"--git-dir=" + root.Join("o/r.git"), "worktree", "list"}).out.find(".work-"), std::string::npos);
}

// Follows a release and its git tag together: creation tags the target, an edit and an upload
// change the release, and deletion takes release and tag away one after the other.
TEST_F(GitModel, ReleasesTagTheTargetAndServeTheirAssets) {
  auto made = call("POST", "/api/v1/repos/o/r/releases",
                   {{"tag_name", "v1"}, {"name", "One"}, {"target_commitish", "main"}});
  ASSERT_EQ(made.status, 201) << made.text;
  // The tag did not exist before, so the release created it at the commit of target_commitish.
  EXPECT_EQ(remote("refs/tags/v1"), remote("refs/heads/main"));
  // A tag holds one release, hence 409 for a second one on v1. A target that names nothing in the
  // repository is refused with 422, as there is no commit to tag.
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/releases", {{"tag_name", "v1"}}).status, 409);
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/releases", {{"tag_name", "v2"}, {"target_commitish", "nowhere"}}).status,
            422);

  std::string id = std::to_string(made.body["id"].get<std::int64_t>());
  // Empty texts in an edit leave those fields as they are.
  auto edited = call("PATCH", "/api/v1/repos/o/r/releases/" + id,
                     {{"tag_name", ""}, {"target_commitish", ""}, {"name", "Uno"}, {"body", ""}, {"draft", nullptr}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_EQ(edited.body["tag_name"], "v1");
  EXPECT_EQ(edited.body["name"], "Uno");
  httplib::Client cli(forge.URL());
  // The length is given because the content holds a zero byte. Without it the string would end
  // after "bytes", with 5 bytes instead of 14, and the test would not show that binary data
  // survives the upload and the download.
  httplib::MultipartFormDataItems form{
      {"attachment", std::string("bytes\0and more", 14), "fw.bin", "application/octet-stream"}};
  auto up = cli.Post("/api/v1/repos/o/r/releases/" + id + "/assets", form);
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 201) << up->body;
  Json asset = Json::parse(up->body);
  EXPECT_EQ(asset["name"], "fw.bin");
  EXPECT_EQ(asset["size"], 14);
  std::string url = asset["browser_download_url"];
  // The link in the record is absolute while the client takes a path below its own address, so the
  // forge's URL is cut off the front.
  auto down = cli.Get(url.substr(forge.URL().size()));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->body, std::string("bytes\0and more", 14));
  // The download just made is counted on the asset.
  EXPECT_EQ(model->Release("o/r", "v1")["assets"][0]["download_count"], 1);

  auto tags = call("GET", "/api/v1/repos/o/r/tags");
  ASSERT_EQ(tags.body.size(), 1u);
  EXPECT_EQ(tags.body[0]["name"], "v1");
  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/tags/v1").status, 409);  // its release stands on it
  // Deleting the release leaves its git tag in place: the tag can still be deleted afterwards with
  // 204, which was refused with 409 while the release stood on it.
  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/releases/tags/v1").status, 204);
  EXPECT_TRUE(model->Release("o/r", "v1").is_null());
  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/tags/v1").status, 204);
  EXPECT_EQ(remote("refs/tags/v1"), "");
}

TEST_F(GitModel, ForksCopyTheRepositoryUnderAPlainName) {
  auto fork = call("POST", "/api/v1/repos/o/r/forks", Json::object());
  ASSERT_EQ(fork.status, 202) << fork.text;
  // The fork goes to the account that asks, here ada, and keeps the repository's name when the
  // request gives none.
  EXPECT_EQ(fork.body["full_name"], "ada/r");
  EXPECT_EQ(fork.body["parent"]["full_name"], "o/r");
  // remote() asks only `origin`, so the fork's repository is addressed by its path. It lies at
  // ROOT/ada/r.git and has to hold the same main.
  auto heads = work->Try({"ls-remote", root.Join("ada/r.git"), "refs/heads/main"});
  EXPECT_EQ(heads.out.substr(0, heads.out.find('\t')), remote("refs/heads/main"));
  // One fork per owner, whatever name the second would take.
  for (const Json& again : {Json::object(), Json{{"name", "other"}}}) {
    auto refused = call("POST", "/api/v1/repos/o/r/forks", again);
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.body.value("message", "").find("already forked"), std::string::npos) << refused.text;
  }
  // Names with a path separator, a leading dot or a ".git" ending are refused. ada already has a
  // fork, which would be a 409, so the 422 also shows that the name is checked first.
  for (const char* bad : {"../../escape", "x/y", ".hidden", "r.git"})
    EXPECT_EQ(call("POST", "/api/v1/repos/o/r/forks", {{"name", bad}}).status, 422) << bad;
  // "../../escape" would turn ROOT/ada/../../escape.git into ROOT/../escape.git, a directory
  // outside the root. Nothing may have been created there.
  EXPECT_FALSE(std::filesystem::exists(root.Join("../escape.git")));
}

// Over git's smart HTTP anyone clones and fetches without a token; a push
// is asked for one, and the token decides it as an API write is decided,
// whether git's credential helper or a header sends it: a reader's and an
// unknown token's are refused in the forge's words with the repository
// unchanged, the writer's lands. A push sent without the advertisement
// before it is held to the same rule.
TEST_F(GitModel, PushesNeedWriteAccessAndClonesNone) {
  const std::string url = forge.URL() + "/o/r.git";
  ASSERT_EQ(work->Try({"clone", "-q", url, root.Join("copy")}).exit_code, 0);
  // A second remote for the same repository: `forge` goes through the model's HTTP side and its
  // access check, while `origin` stays the plain directory. remote() reads from the latter, so
  // what it finds is what the repository really holds.
  work->AddRemote("forge", url);
  ASSERT_EQ(work->Try({"fetch", "-q", "forge"}).exit_code, 0);
  const std::string head = work->Commit("fog.md", "dense\n", "Fog");
  // A configuration value that puts credentials into git without a prompt. Git runs a helper that
  // begins with "!" as a shell command and adds the operation's name as an argument; the function
  // f takes that argument and ignores it.
  auto helper = [](const std::string& user, const std::string& token) {
    return "credential.helper=!f() { echo username=" + user + "; echo password=" + token + "; }; f";
  };
  struct Case {
    const char* branch;
    std::string config;  // how git is given the token
    // Searched for in git's error output. The prefix "remote: " marks words the forge sent; the
    // first row has git's own complaint, made when it is asked for credentials and has none to
    // give.
    const char* said;    // in git's words when refused, "" when it lands
  } cases[] = {
      {"none", "", "could not read Username"},
      {"reader", helper("cy", "t-cy"), "remote: only people with write access can push to o/r"},
      {"reader-header", "http.extraHeader=Authorization: token t-cy",
       "remote: only people with write access can push to o/r"},
      {"unknown", helper("ada", "t-wrong"), "remote: user does not exist or the token is not valid"},
      {"writer", helper("ada", "t-ada"), ""},
      {"writer-header", "http.extraHeader=Authorization: Bearer t-ada", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    // Git takes -c only before the subcommand, so the setting goes in ahead of "push".
    if (!c.config.empty()) args = {"-c", c.config};
    args.insert(args.end(), {"push", "-q", "forge", std::string("HEAD:refs/heads/") + c.branch});
    auto pushed = work->Try(args);
    const std::string landed = remote(std::string("refs/heads/") + c.branch);
    if (*c.said) {
      EXPECT_NE(pushed.exit_code, 0) << c.branch;
      EXPECT_NE(pushed.err.find(c.said), std::string::npos) << c.branch << ": " << pushed.err;
      // The ref is looked up in the repository itself: a refused push must not only fail for the
      // client but leave no branch behind.
      EXPECT_EQ(landed, "") << c.branch;
    } else {
      EXPECT_EQ(pushed.exit_code, 0) << c.branch << ": " << pushed.err;
      EXPECT_EQ(landed, head) << c.branch;
    }
  }

  httplib::Client cli(forge.URL());
  auto bare = cli.Post("/o/r.git/git-receive-pack", "0000", "application/x-git-receive-pack-request");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  // This header is what makes git turn to its credential helper after a 401; without it git would
  // not know how to authenticate. The reader's request below does carry a token, so it gets 403
  // and is not asked again.
  EXPECT_EQ(bare->get_header_value("WWW-Authenticate"), "Basic realm=\"Vorna\"");
  cli.set_basic_auth("cy", "t-cy");
  auto reader = cli.Post("/o/r.git/git-receive-pack", "0000", "application/x-git-receive-pack-request");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->status, 403);
}

// A push to refs/for/BASE/TOPIC opens a pull request from the pushed
// commit with the push's title and description, a push to the same topic
// moves its head, and the ref it came in by is not kept.
TEST_F(GitModel, APushForAPullRequestOpensIt) {
  const std::string url = forge.URL() + "/o/r.git";
  work->AddRemote("forge", url);
  ASSERT_EQ(work->Try({"fetch", "-q", "forge"}).exit_code, 0);
  work->Git({"switch", "-q", "-c", "dusk", "forge/main"});
  const std::string first = work->Commit("dusk.md", "dim\n", "Dim at dusk");
  const std::vector<std::string> as_ada{"-c", "credential.helper=!f() { echo username=ada; echo password=t-ada; }; f"};
  // Pushes HEAD to `ref` as ada, with each option as a separate -o. Git refuses to push with
  // options to a server that does not announce support for them, so a successful push here depends
  // on that announcement too.
  auto push = [&](std::vector<std::string> options, const std::string& ref) {
    std::vector<std::string> args = as_ada;
    args.insert(args.end(), {"push", "-q"});
    for (const auto& o : options) args.insert(args.end(), {"-o", o});
    args.insert(args.end(), {"forge", "HEAD:" + ref});
    return work->Try(args);
  };
  // "{base64}" carries a description of more than one line.
  auto pushed = push({"title=Dim at dusk", "description={base64}VHdvCmxpbmVzLg=="}, "refs/for/main/dusk");
  ASSERT_EQ(pushed.exit_code, 0) << pushed.err;
  Json pull = model->Pull("o/r", 4);
  ASSERT_TRUE(pull.is_object()) << "no pull request 4";
  EXPECT_EQ(pull["title"], "Dim at dusk");
  EXPECT_EQ(pull["body"], "Two\nlines.");
  EXPECT_EQ(pull["user"]["login"], "ada");
  EXPECT_EQ(pull["base"]["ref"], "main");
  // No branch was pushed, so the pull request is its own source: the head names refs/pull/4/head
  // and the label is empty.
  EXPECT_EQ(pull["head"]["ref"], "refs/pull/4/head");
  EXPECT_EQ(pull["head"]["label"], "");
  EXPECT_EQ(pull["head"]["sha"], first);
  // refs/for/... is only the address of the request. The commit is kept under the pull request's
  // own ref and the ref it was pushed to does not exist.
  EXPECT_EQ(remote("refs/for/main/dusk"), "");
  EXPECT_EQ(remote("refs/pull/4/head"), first);

  const std::string second = work->Commit("dusk.md", "dimmer\n", "Dimmer at dusk");
  // The same base and topic find the pull request that is already open, so its head moves and no
  // number 5 appears. The push has no options, and the title given with the first one stays.
  ASSERT_EQ(push({}, "refs/for/main/dusk").exit_code, 0);
  EXPECT_EQ(model->Pull("o/r", 4)["head"]["sha"], second);
  EXPECT_EQ(model->Pull("o/r", 4)["title"], "Dim at dusk");
  EXPECT_TRUE(model->Pull("o/r", 5).is_null());
  // Without a title the commit's subject is the pull request's.
  ASSERT_EQ(push({}, "refs/for/main/dusk-2").exit_code, 0);
  // Another topic opens another pull request, even from a commit that is already the head of
  // number 4.
  EXPECT_EQ(model->Pull("o/r", 5)["title"], "Dimmer at dusk");
}

TEST_F(GitModel, IssueFormsReadTemplatesAndAssigneesFromTheRepository) {
  // The block between the two "---" lines gives the fields of the template and the text after it
  // becomes the content. Quotes around a value are dropped but spaces inside them stay, so the
  // title ends in a space.
  work->Commit(
      ".vorna/ISSUE_TEMPLATE/bug.md",
      "---\nname: Bug\nabout: \"Something is broken\"\ntitle: \"[bug] \"\nlabels: [bug, docs]\n---\nWhat happened?\n",
      "Add a bug template");
  // Templates are read from the repository and not from the seed, so the file has to reach the
  // forge's main before the request.
  work->Git({"push", "-q", "origin", "main"});
  auto templates = call("GET", "/api/v1/repos/o/r/issue_templates");
  ASSERT_EQ(templates.status, 200) << templates.text;
  ASSERT_EQ(templates.body.size(), 1u);
  EXPECT_EQ(templates.body[0]["file_name"], "bug.md");
  EXPECT_EQ(templates.body[0]["name"], "Bug");
  EXPECT_EQ(templates.body[0]["about"], "Something is broken");
  EXPECT_EQ(templates.body[0]["title"], "[bug] ");
  EXPECT_EQ(templates.body[0]["labels"], Json::array({"bug", "docs"}));
  EXPECT_EQ(templates.body[0]["content"], "What happened?\n");
  // o is no organisation of the seed, so only it can be assigned; it is no
  // account either, so nobody is.
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/assignees").body, Json::array());
}

// With tokens in the seed, one the account lacks is refused; a request
// without one is served.
TEST(ForgeModelTokens, AnUnknownTokenIsRefused) {
  // Sets up its own forge and a seed with an account, a token and no repository, as only the check
  // of the token matters here.
  FakeForge forge;
  ForgeModel model(forge.URL());
  model.Load(std::string(R"({"user": "ada", "users": [{"id": 1, "login": "ada"}], "tokens": ["right"]})"));
  model.Attach(forge);
  httplib::Client cli(forge.URL());
  struct Case {
    const char* authorization;
    int status;
  } cases[] = {{"token right", 200},
               {"Bearer right", 200},
               {"Basic YWRhOnJpZ2h0", 200},  // ada:right
               {"token wrong", 401},
               {"Basic YWRhOndyb25n", 401},  // ada:wrong
               {"", 200}};
  for (const auto& c : cases) {
    httplib::Headers headers;
    // The empty case sends no Authorization header at all, which is different from sending one
    // with an empty value.
    if (*c.authorization) headers.emplace("Authorization", c.authorization);
    auto res = cli.Get("/api/v1/user", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.authorization;
  }
}

// A merge closes the open issues of the same repository that the pull
// request's description names after a closing keyword, and no others.
TEST_F(GitModel, MergingClosesTheIssuesItsDescriptionFixes) {
  // Makes issues 4 to 10, so the pull request opened afterwards is number 11 and the numbers in
  // its description refer to real issues.
  for (int i = 4; i <= 10; ++i) ASSERT_EQ(call("POST", "/api/v1/repos/o/r/issues", {{"title", "t"}}).status, 201);
  branch("fix", "README.md", "fixed\n");
  // The first four references count: the keyword may be in any case, the repository may be named
  // when it is this one, and #1 is seeded. The others do not: "prefixes" only ends in a keyword,
  // x/y is another repository, "see" is no keyword, and "#10a" runs on after the number.
  const std::string body =
      "Fixes #4.\nThis CLOSES #5, and resolved o/r#6; closed #1\n"
      "prefixes #7, closes x/y#8, see #9, fix #10a";
  auto made = call("POST", "/api/v1/repos/o/r/pulls", {{"head", "fix"}, {"title", "Fix"}, {"body", body}});
  ASSERT_EQ(made.status, 201) << made.text;
  const std::int64_t pr = made.body["number"];
  EXPECT_EQ(model->Issue("o/r", 4)["state"], "open");  // opening the pull request closes nothing
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls/" + std::to_string(pr) + "/merge", {{"Do", "merge"}}).status, 200);
  for (std::int64_t n : {1, 4, 5, 6}) EXPECT_EQ(model->Issue("o/r", n)["state"], "closed") << n;
  for (std::int64_t n : {7, 8, 9, 10}) EXPECT_EQ(model->Issue("o/r", n)["state"], "open") << n;
}

// A running run moves on at each look at it and completes at the one its
// seed names; the listing, its jobs, their logs and the statuses that link to
// it then all tell that state.
TEST_F(GitModel, ARunHasOneStateInEveryAnswer) {
  auto states = [&](const std::string& query) {
    std::vector<std::string> out;
    // Kept in a variable for the loop below. A reference got by indexing the body of a temporary
    // answer would dangle, as the temporary ends before the loop begins.
    auto listed = call("GET", "/api/v1/repos/o/r/actions/runs" + query);
    for (const auto& r : listed.body["workflow_runs"])
      out.push_back(std::to_string(r.value("id", 0)) + ":" + r.value("status", ""));
    return out;
  };
  // The statuses of commit c0ffee by id: 41 links to run 13 and 42 to run 130. Reading them counts
  // as a look at run 13.
  auto statuses = [&] {
    std::map<std::int64_t, std::string> out;
    auto listed = call("GET", "/api/v1/repos/o/r/statuses/c0ffee");
    for (const auto& st : listed.body) out[st.value("id", 0)] = st.value("status", "");
    return out;
  };
  // The run completes a minute after it is first looked at, whatever looks
  // at it: until then every answer says it runs, from then on every one
  // says it completed.
  auto now = std::chrono::steady_clock::now();
  // The lambda refers to `now`, so moving that variable moves the model's time and the test does
  // not have to wait. The clock is replaced before the first look, since that look starts the
  // count.
  model->SetClock([&] { return now; });
  EXPECT_EQ(states(""), (std::vector<std::string>{"13:in_progress", "12:completed"}));  // the first look
  // The filter "failure" finds run 12 by its conclusion, although the status in its record is
  // "completed".
  EXPECT_EQ(states("?status=failure"), std::vector<std::string>{"12:completed"});
  EXPECT_EQ(states("?status=in_progress&branch=fog"), std::vector<std::string>{"13:in_progress"});
  // One second short of the 60 in the seed. The reads below touch the run, its jobs, a log and the
  // statuses, and none of them may complete it or start its minute anew.
  now += std::chrono::seconds(59);
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/actions/runs/13").body["status"], "in_progress");
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/actions/runs/13/jobs").body["jobs"][0]["status"], "in_progress");
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/actions/jobs/813").body["status"], "in_progress");
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/actions/jobs/813/logs").text, "make\n");
  EXPECT_EQ(statuses(), (std::map<std::int64_t, std::string>{{41, "pending"}, {42, "pending"}}));

  // A minute on, the next look completes it, a read of the commit's statuses here.
  now += std::chrono::seconds(1);
  // 59 and 1 seconds reach the 60 counted from the first look, so this read completes the run.
  // Status 41 takes the run's conclusion and 42 stays pending because its link names another run.
  EXPECT_EQ(statuses(), (std::map<std::int64_t, std::string>{{41, "success"}, {42, "pending"}}));
  EXPECT_EQ(states(""), (std::vector<std::string>{"13:completed", "12:completed"}));
  auto run = call("GET", "/api/v1/repos/o/r/actions/runs/13").body;
  EXPECT_EQ(run["conclusion"], "success");
  // The seed gives run 13 no completion time, so the model has to fill it in when the run
  // completes.
  EXPECT_FALSE(run["completed_at"].is_null());
  Json job = call("GET", "/api/v1/repos/o/r/actions/runs/13/jobs").body["jobs"][0];
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["conclusion"], "success");
  EXPECT_EQ(job["steps"][1]["status"], "completed");
  // The seed's closing text is added to the log once, although several requests have looked at the
  // run since it completed.
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/actions/jobs/813/logs").text, "make\ndone\n");
  EXPECT_EQ(statuses(), (std::map<std::int64_t, std::string>{{41, "success"}, {42, "pending"}}));
}

// A run keeps its artifacts, listed for it and for the repository and
// downloaded as ZIP archives, and its jobs' logs as one archive; a workflow
// lists its runs and is disabled and enabled; a finished run can be deleted.
TEST_F(ModelFixture, RunsKeepArtifactsAndLogsAndWorkflowsTheirState) {
  start();
  const std::string actions = "/api/v1/repos/o/r/actions";
  auto listed = call("GET", actions + "/runs/12/artifacts");
  ASSERT_EQ(listed.status, 200) << listed.text;
  EXPECT_EQ(listed.body["total_count"], 1);
  // The seed gives the artifact no link and no run. The model makes the link from the forge's URL
  // and the artifact's id, and names the run that holds the artifact.
  EXPECT_EQ(listed.body["artifacts"][0]["archive_download_url"], forge.URL() + actions + "/artifacts/71/zip");
  EXPECT_EQ(listed.body["artifacts"][0]["workflow_run"]["id"], 12);
  EXPECT_EQ(call("GET", actions + "/artifacts?name=firmware").body["total_count"], 1);
  EXPECT_EQ(call("GET", actions + "/artifacts?name=other").body["total_count"], 0);
  // Each path is paired with texts looked for in the raw bytes of its archive. Finding file
  // contents that way works only while the entries are stored uncompressed, so a switch to
  // compression has to change this check.
  for (const auto& [path, holds] : std::map<std::string, std::vector<std::string>>{
           {"/artifacts/71/zip", {"beacon.bin", "built by run 12\n"}}, {"/runs/12/logs", {"812-build.log", "cc\n"}}}) {
    auto zip = call("GET", actions + path);
    ASSERT_EQ(zip.status, 200) << path;
    EXPECT_TRUE(zip.text.starts_with("PK\x03\x04")) << path;
    for (const auto& h : holds) EXPECT_NE(zip.text.find(h), std::string::npos) << path << " " << h;
  }

  EXPECT_EQ(call("GET", actions + "/workflows").body["workflows"][0]["id"], "ci.yml");
  EXPECT_EQ(call("GET", actions + "/workflows/ci.yml/runs").body["total_count"], 1);  // 13 names no workflow
  EXPECT_EQ(call("GET", actions + "/workflows/nope.yml").status, 404);
  ASSERT_EQ(call("PUT", actions + "/workflows/ci.yml/disable").status, 204);
  // The state changes with the workflow's own word for a manual stop, and enabling it brings back
  // the state of the seed.
  EXPECT_EQ(call("GET", actions + "/workflows/ci.yml").body["state"], "disabled_manually");
  ASSERT_EQ(call("PUT", actions + "/workflows/ci.yml/enable").status, 204);
  EXPECT_EQ(call("GET", actions + "/workflows/ci.yml").body["state"], "active");

  EXPECT_EQ(call("DELETE", actions + "/runs/13").status, 400);  // still running
  ASSERT_EQ(call("DELETE", actions + "/runs/12").status, 204);
  EXPECT_EQ(call("GET", actions + "/runs/12").status, 404);
  // Artifact 71 belonged to run 12 and goes with it.
  EXPECT_EQ(call("GET", actions + "/artifacts/71").status, 404);
  EXPECT_EQ(call("GET", "/api/v1/orgs").status, 200);
}

// The types of issue `n`'s timeline, oldest first, each with its body when
// it has one.
std::vector<std::string> timelineOf(ModelFixture& f, int n) {
  std::vector<std::string> out;
  // Ranging over a member of the returned Answer keeps the whole Answer alive for the loop.
  // Indexing into the body here would not, and would need a named variable first.
  for (const auto& e : f.call("GET", "/api/v1/repos/o/r/issues/" + std::to_string(n) + "/timeline").body) {
    const std::string body = e.value("body", "");
    // An event without a body is given as its type alone, one with a body as "type: body", so
    // "pin" and "lock: Too heated" can both be compared as texts.
    out.push_back(e.value("type", "") + (body.empty() ? "" : ": " + body));
  }
  return out;
}

// Line comments come with the review that makes them, are listed by their
// review, answered, resolved and reopened, and show on the timeline when the
// review is submitted.
TEST_F(ModelFixture, ReviewsKeepTheirLineComments) {
  start();
  // This fixture has no git root, so the pull request is opened from the branch's name alone
  // although no such branch exists anywhere. It gets number 4.
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "fog"}, {"title", "Fog"}}).status, 201);
  const std::string pull = "/api/v1/repos/o/r/pulls/4";
  // A line comment needs a path, a body that is not blank and exactly one position, on the new or
  // on the old side. The four rows break this in turn: both sides given, a blank body, no path and
  // no position.
  for (const Json& bad : {Json{{"path", "a.c"}, {"body", "x"}, {"new_position", 2}, {"old_position", 3}},
                          Json{{"path", "a.c"}, {"body", " "}, {"new_position", 2}},
                          Json{{"path", ""}, {"body", "x"}, {"old_position", 2}}, Json{{"path", "a.c"}, {"body", "x"}}})
    EXPECT_EQ(call("POST", pull + "/reviews", {{"event", "COMMENT"}, {"comments", {bad}}}).status, 422) << bad;
  EXPECT_EQ(model->Reviews("o/r", 4), Json::array());  // nothing of a refused review is kept

  // A pending review with one comment, then a review that takes it in.
  auto pending = call(
      "POST", pull + "/reviews",
      {{"event", "PENDING"}, {"comments", {{{"path", "a.c"}, {"body", "Why 3?"}, {"new_position", 3}}}}});
  ASSERT_EQ(pending.status, 200) << pending.text;
  EXPECT_EQ(timelineOf(*this, 4), std::vector<std::string>{});  // a pending review shows nowhere yet
  auto review = call("POST", pull + "/reviews",
                     {{"event", "COMMENT"},
                      {"body", "Two questions"},
                      {"comments", {{{"path", "b.c"}, {"body", "Gone?"}, {"old_position", 7}}}}});
  ASSERT_EQ(review.status, 200) << review.text;
  // The submitted review is the pending one under the same id and not a second review. It holds
  // the comment kept since then and the new one, which makes two.
  EXPECT_EQ(review.body["id"], pending.body["id"]);
  EXPECT_EQ(review.body["comments_count"], 2);
  EXPECT_EQ(review.body["state"], "COMMENT");
  const std::string id = std::to_string(review.body["id"].get<std::int64_t>());
  auto comments = call("GET", pull + "/reviews/" + id + "/comments");
  ASSERT_EQ(comments.status, 200);
  ASSERT_EQ(comments.body.size(), 2u) << comments.text;
  // Comments come in the order they were made. A position given as new_position is answered as
  // `position`, and one given as old_position as `original_position`.
  EXPECT_EQ(comments.body[0]["path"], "a.c");
  EXPECT_EQ(comments.body[0]["position"], 3);
  EXPECT_EQ(comments.body[1]["original_position"], 7);
  EXPECT_EQ(comments.body[1]["pull_request_review_id"], review.body["id"]);
  EXPECT_EQ(comments.body[1]["user"]["login"], "ada");
  EXPECT_EQ(timelineOf(*this, 4), (std::vector<std::string>{"review: Two questions", "code: Why 3?", "code: Gone?"}));

  const std::string first = std::to_string(comments.body[0]["id"].get<std::int64_t>());
  auto reply = call("POST", pull + "/comments/" + first + "/replies", {{"body", "The harbour's rule."}});
  ASSERT_EQ(reply.status, 201) << reply.text;
  // A reply is sent with a body only. Its path and position come from the comment it answers, and
  // it joins that comment's review, which then counts three.
  EXPECT_EQ(reply.body["path"], "a.c");
  EXPECT_EQ(reply.body["position"], 3);
  EXPECT_EQ(call("GET", pull + "/reviews/" + id + "/comments").body.size(), 3u);
  EXPECT_EQ(model->Reviews("o/r", 4)[0]["comments_count"], 3);
  EXPECT_EQ(timelineOf(*this, 4).back(), "code: The harbour's rule.");

  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls/comments/" + first + "/resolve").status, 204);
  EXPECT_EQ(call("GET", pull + "/reviews/" + id + "/comments").body[0]["resolver"]["login"], "ada");
  // The access check comes before the state of the conversation: the reader is refused although
  // the comment is resolved already.
  EXPECT_EQ(call("POST", "/api/v1/repos/o/r/pulls/comments/" + first + "/resolve", Json(), "t-cy").status, 403);
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls/comments/" + first + "/unresolve").status, 204);
  EXPECT_TRUE(call("GET", pull + "/reviews/" + id + "/comments").body[0]["resolver"].is_null());

  // The third row names an existing comment through a pull request that does not exist, and the
  // pull request is what gets reported. A reply of spaces counts as empty.
  struct Case {
    std::string method, path;
    Json body;
    int status;
    std::string message;
  } cases[] = {
      {"GET", pull + "/reviews/99/comments", nullptr, 404, "review does not exist [id: 99]"},
      {"POST", pull + "/comments/99/replies", {{"body", "x"}}, 404, "review comment does not exist [id: 99]"},
      {"POST",
       "/api/v1/repos/o/r/pulls/5/comments/" + first + "/replies",
       {{"body", "x"}},
       404,
       "pull request does not exist [base_repo_id: 7, index: 5]"},
      {"POST", pull + "/comments/" + first + "/replies", {{"body", "  "}}, 422, "body is empty"},
  };
  for (const auto& c : cases) {
    auto a = call(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.body.value("message", ""), c.message) << c.method << " " << c.path;
  }
}

// A route of the model's table as a request of o/r: each record the word
// before it names in `records`, or 1, and "main" for the rest of a path.
std::string pathOf(const std::string& route, const std::map<std::string, std::string>& records) {
  std::string path = "/api/v1" + route;
  // The first two placeholders are the owner and the repository. A route with fewer than two makes
  // replace() throw, so callers pass only routes below /repos/{}/{}.
  for (const char* name : {"o", "r"}) path.replace(path.find("{}"), 2, name);
  for (auto at = path.find("{}"); at != std::string::npos; at = path.find("{}")) {
    // The word wanted is the segment before the placeholder. In "/api/v1/repos/o/r/issues/{}" the
    // placeholder is at 25 and the slash before it at 24; searching back from 23 finds the slash
    // at 17, so the word starts at 18 and has 25 - 1 - 18 = 6 letters, "issues".
    const auto word_at = path.rfind('/', at - 2) + 1;
    const std::string word = path.substr(word_at, at - 1 - word_at);
    path.replace(at, 2, records.count(word) ? records.at(word) : "1");
  }
  if (path.ends_with("/**")) path.replace(path.size() - 2, 2, "main");
  return path;
}

// Every route that writes, met by a reader (cy may read o/r but not write
// to it), gets the forge's answer to a reader: its refusal, worded as the
// forge words it, before anything runs and whether or not the record it
// names exists; or, where the forge lets a reader do it, no refusal. The
// writes come from the model's table, what a reader gets is the forge's and
// written here: a row that gave a reader more, or less, fails.
TEST_F(ModelFixture, AReaderMeetsTheForgesAnswerOnEveryWrite) {
  start();
  // A mark for routes that a reader may use, not a message of the forge. An empty text in the
  // table is something else: a refusal with 403 and an empty message, as for the stopwatches.
  const std::string allowed = "(a reader may)";
  const std::string writers = "only people with write access can ";
  const std::map<std::string, std::string> forge{
      // clang-format off
      {"POST /repos/{}/{}/issues", allowed},
      {"PATCH /repos/{}/{}/issues/comments/{}", "only its poster and people with write access can edit a comment"},
      {"DELETE /repos/{}/{}/issues/comments/{}", "only its poster and people with write access can delete a comment"},
      {"PATCH /repos/{}/{}/issues/{}", "only its poster and people with write access can edit an issue"},
      {"DELETE /repos/{}/{}/issues/{}", writers + "delete an issue"},
      {"POST /repos/{}/{}/issues/{}/comments", allowed},
      {"PUT /repos/{}/{}/issues/{}/lock", writers + "lock an issue"},
      {"DELETE /repos/{}/{}/issues/{}/lock", writers + "lock an issue"},
      {"POST /repos/{}/{}/issues/{}/pin", writers + "pin an issue"},
      {"DELETE /repos/{}/{}/issues/{}/pin", writers + "pin an issue"},
      {"POST /repos/{}/{}/issues/{}/times", writers + "track time on an issue"},
      {"DELETE /repos/{}/{}/issues/{}/times", writers + "track time on an issue"},
      {"DELETE /repos/{}/{}/issues/{}/times/{}", writers + "track time on an issue"},
      {"POST /repos/{}/{}/issues/{}/stopwatch/start", ""},
      {"POST /repos/{}/{}/issues/{}/stopwatch/stop", ""},
      {"DELETE /repos/{}/{}/issues/{}/stopwatch/delete", ""},
      {"POST /repos/{}/{}/issues/{}/dependencies", writers + "change the dependencies of an issue"},
      {"DELETE /repos/{}/{}/issues/{}/dependencies", writers + "change the dependencies of an issue"},
      {"POST /repos/{}/{}/issues/{}/blocks", writers + "change the dependencies of an issue"},
      {"DELETE /repos/{}/{}/issues/{}/blocks", writers + "change the dependencies of an issue"},
      {"POST /repos/{}/{}/issues/{}/labels", writers + "change the labels of an issue"},
      {"PUT /repos/{}/{}/issues/{}/labels", writers + "change the labels of an issue"},
      {"DELETE /repos/{}/{}/issues/{}/labels", writers + "change the labels of an issue"},
      {"DELETE /repos/{}/{}/issues/{}/labels/{}", writers + "change the labels of an issue"},
      {"POST /repos/{}/{}/issues/{}/assignees", writers + "assign an issue"},
      {"DELETE /repos/{}/{}/issues/{}/assignees", writers + "assign an issue"},
      {"POST /repos/{}/{}/labels", writers + "create or change labels"},
      {"PATCH /repos/{}/{}/labels/{}", writers + "create or change labels"},
      {"DELETE /repos/{}/{}/labels/{}", writers + "create or change labels"},
      {"POST /repos/{}/{}/milestones", writers + "create or change milestones"},
      {"PATCH /repos/{}/{}/milestones/{}", writers + "create or change milestones"},
      {"DELETE /repos/{}/{}/milestones/{}", writers + "create or change milestones"},
      {"POST /repos/{}/{}/pulls", allowed},
      {"POST /repos/{}/{}/pulls/comments/{}/resolve", writers + "resolve a conversation"},
      {"POST /repos/{}/{}/pulls/comments/{}/unresolve", writers + "resolve a conversation"},
      {"PATCH /repos/{}/{}/pulls/{}", "only its poster and people with write access can edit a pull request"},
      {"POST /repos/{}/{}/pulls/{}/merge", writers + "merge a pull request"},
      {"POST /repos/{}/{}/pulls/{}/update", writers + "update the branch of a pull request"},
      {"POST /repos/{}/{}/pulls/{}/requested_reviewers", writers + "ask for reviews"},
      {"DELETE /repos/{}/{}/pulls/{}/requested_reviewers", writers + "ask for reviews"},
      {"POST /repos/{}/{}/pulls/{}/reviews", allowed},
      {"POST /repos/{}/{}/pulls/{}/reviews/{}", allowed},
      {"POST /repos/{}/{}/pulls/{}/comments/{}/replies", allowed},
      {"POST /repos/{}/{}/releases", writers + "publish or change releases"},
      {"DELETE /repos/{}/{}/releases/tags/{}", writers + "publish or change releases"},
      {"PATCH /repos/{}/{}/releases/{}", writers + "publish or change releases"},
      {"DELETE /repos/{}/{}/releases/{}", writers + "publish or change releases"},
      {"POST /repos/{}/{}/releases/{}/assets", writers + "publish or change releases"},
      {"PATCH /repos/{}/{}/releases/{}/assets/{}", writers + "publish or change releases"},
      {"DELETE /repos/{}/{}/releases/{}/assets/{}", writers + "publish or change releases"},
      {"POST /repos/{}/{}/forks", allowed},
      {"POST /repos/{}/{}/merge-upstream", writers + "sync a branch"},
      {"DELETE /repos/{}/{}/actions/runs/{}", writers + "delete a run"},
      {"DELETE /repos/{}/{}/actions/artifacts/{}", writers + "delete an artifact"},
      {"PUT /repos/{}/{}/actions/workflows/{}/disable", writers + "disable or enable a workflow"},
      {"PUT /repos/{}/{}/actions/workflows/{}/enable", writers + "disable or enable a workflow"},
      {"DELETE /repos/{}/{}/branches/**", writers + "delete a branch"},
      {"POST /repos/{}/{}/tags", writers + "create or delete tags"},
      {"DELETE /repos/{}/{}/tags/**", writers + "create or delete tags"},
      // clang-format on
  };
  // Collects the writing routes the model names, so that the table can be checked the other way
  // round after the loop: an entry that is no longer a route fails as well.
  std::set<std::string> met;
  for (const auto& route : ForgeModel::Routes()) {
    if (route.method == "GET") continue;
    const std::string key = route.method + " " + route.path;
    met.insert(key);
    auto want = forge.find(key);
    if (want == forge.end()) {
      ADD_FAILURE() << key << " writes: say here what the forge answers a reader";
      continue;
    }
    // The poster's routes name records that others posted: issue 1 is bo's,
    // comment 11 ada's.
    const std::string path = pathOf(route.path, {{"comments", "11"}});
    // Many of the writes aim at issue 1, so its record is compared before and after each refused
    // one.
    const auto before = model->Issue("o/r", 1);
    auto a = call(route.method, path, route.method == "DELETE" ? Json() : Json::object(), "t-cy");
    if (want->second == allowed) {
      // The empty object is often not a valid request, and some records do not exist, so an
      // allowed route may well answer 404 or 422. Only a refusal for lack of access counts as a
      // failure.
      EXPECT_NE(a.status, 403) << key << ": " << a.text;
      continue;
    }
    EXPECT_EQ(a.status, 403) << key << ": " << a.text;
    EXPECT_EQ(a.body, (Json{{"message", want->second}})) << key;
    EXPECT_EQ(model->Issue("o/r", 1), before) << key;
  }
  for (const auto& [key, answer] : forge) EXPECT_TRUE(met.count(key)) << key << " is no route of the model";
  // One the table does not name is a write all the same.
  auto unnamed = call("POST", "/api/v1/repos/o/r/issues/1/lock", Json::object(), "t-cy");
  // Access is decided before the route is looked up: the same request from the seed's account gets
  // 501, while a reader gets 403 with the general wording that names the repository.
  EXPECT_EQ(unnamed.status, 403);
  EXPECT_EQ(unnamed.body["message"], "only people with write access can change o/r");
}

// A reader sees that it cannot push; what it may do (open an issue, comment,
// edit what it posted, review) the forge does, leaving out what it sets
// only for those who may write, and its verdict on a pull request is not
// official.
TEST_F(ModelFixture, AReaderDoesWhatTheForgeLetsItDo) {
  start();
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r", Json(), "t-cy").body["permissions"],
            (Json{{"admin", false}, {"push", false}, {"pull", true}}));
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r").body["permissions"]["push"], true);

  auto made = call("POST", "/api/v1/repos/o/r/issues",
                   {{"title", "Dim"}, {"labels", {1}}, {"milestone", 21}, {"assignees", {"ada"}}}, "t-cy");
  ASSERT_EQ(made.status, 201) << made.text;
  EXPECT_EQ(made.body["user"]["login"], "cy");
  // The request asked for a label, a milestone and an assignee. They are left out without an
  // error, and the issue is made all the same.
  EXPECT_EQ(made.body["labels"], Json::array());
  EXPECT_TRUE(made.body["milestone"].is_null());
  EXPECT_EQ(made.body["assignees"], Json::array());

  const std::string mine = "/api/v1/repos/o/r/issues/4";
  // Issue 4 was posted by cy, who may therefore change its title and state. The milestone in the
  // same edit is passed over and does not make the edit fail.
  auto edited = call("PATCH", mine, {{"title", "Dimmer"}, {"milestone", 21}, {"state", "closed"}}, "t-cy");
  ASSERT_EQ(edited.status, 201) << edited.text;
  EXPECT_EQ(edited.body["title"], "Dimmer");
  EXPECT_EQ(edited.body["state"], "closed");
  EXPECT_TRUE(edited.body["milestone"].is_null());

  auto theirs = call("PATCH", "/api/v1/repos/o/r/issues/1", {{"state", "closed"}}, "t-cy");
  EXPECT_EQ(theirs.status, 403);
  EXPECT_EQ(theirs.body["message"], "only its poster and people with write access can edit an issue");
  EXPECT_EQ(model->Issue("o/r", 1)["state"], "open");
  EXPECT_EQ(call("PATCH", "/api/v1/repos/o/r/issues/comments/11", {{"body", "mine now"}}, "t-cy").status, 403);
  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/issues/comments/11", Json(), "t-cy").status, 403);
  auto said = call("POST", "/api/v1/repos/o/r/issues/1/comments", {{"body", "Me too"}}, "t-cy");
  ASSERT_EQ(said.status, 201);
  // The id comes from the answer because the model numbers new comments itself.
  const std::string own = "/api/v1/repos/o/r/issues/comments/" + std::to_string(said.body.value("id", 0));
  EXPECT_EQ(call("PATCH", own, {{"body", "Me too, at night"}}, "t-cy").status, 200);
  EXPECT_EQ(call("DELETE", own, Json(), "t-cy").status, 204);
  // A record that is missing is missing, to a reader as well.
  EXPECT_EQ(call("PATCH", "/api/v1/repos/o/r/issues/42", {{"title", "x"}}, "t-cy").status, 404);
}

// An edit changes what it names and nothing else: an empty title is an
// unchanged one; a renamed label or milestone shows its new name on every
// issue that carries it, in listings and filters too; and listings keep to
// the times they are given.
TEST_F(ModelFixture, EditsChangeOnlyWhatTheyName) {
  start();
  // The empty title and the null description mean "leave it", so only the state may change.
  ASSERT_EQ(
      call("PATCH", "/api/v1/repos/o/r/milestones/21", {{"title", ""}, {"description", nullptr}, {"state", "closed"}})
          .status,
      200);
  EXPECT_EQ(model->Milestones("o/r")[0]["title"], "1.1");
  EXPECT_EQ(model->Milestones("o/r")[0]["state"], "closed");
  // The milestone is put on issue 3 before it is renamed, so the new title in the issue's record
  // shows that the rename reaches issues that already carry it.
  ASSERT_EQ(call("PATCH", "/api/v1/repos/o/r/issues/3", {{"milestone", 21}}).status, 201);
  ASSERT_EQ(call("PATCH", "/api/v1/repos/o/r/milestones/21", {{"title", "1.2"}}).status, 200);
  EXPECT_EQ(model->Issue("o/r", 3)["milestone"]["title"], "1.2");
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues?state=all&milestones=1.2"), std::vector<std::int64_t>{3});

  ASSERT_EQ(call("PATCH", "/api/v1/repos/o/r/labels/1", {{"name", "defect"}, {"color", "#00FF00"}}).status, 200);
  EXPECT_EQ(model->Issue("o/r", 1)["labels"][0]["name"], "defect");
  // The color was sent as "#00FF00" and is stored without the leading sign and in lower case, in
  // the form the seed uses.
  EXPECT_EQ(model->Issue("o/r", 1)["labels"][0]["color"], "00ff00");
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues?labels=defect"), std::vector<std::int64_t>{1});
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues?labels=bug"), std::vector<std::int64_t>{});
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/issues/1/labels").body[0]["name"], "defect");
  // Label 2 is already called docs, and a label cannot take the name of another.
  EXPECT_EQ(call("PATCH", "/api/v1/repos/o/r/labels/1", {{"name", "docs"}}).status, 409);

  // A comment is listed within the times asked for too.
  auto comments = [&](const std::string& query) {
    return call("GET", "/api/v1/repos/o/r/issues/1/comments?" + query).body.size();
  };
  EXPECT_EQ(comments(""), 1u);
  EXPECT_EQ(comments("since=2999-01-01T00:00:00Z"), 0u);
  EXPECT_EQ(comments("before=2026-03-04T00:00:00Z"), 1u);
  // A search keeps to the kind of repository it asks for.
  auto found = [&](const std::string& query) {
    return call("GET", "/api/v1/repos/search?" + query).body["data"].size();
  };
  EXPECT_EQ(found("q=r"), 1u);
  EXPECT_EQ(found("q=r&mode=fork"), 0u);
  EXPECT_EQ(found("uid=9&exclusive=true"), 1u);
  EXPECT_EQ(found("uid=1&exclusive=true"), 0u);

  // Issue 1 was last changed when it was made, issue 3 just now.
  struct Case {
    // Filters go by the time of the last change. The plus of the last query is written %2B, as a
    // bare one in a query stands for a space; midnight at +01:00 is 23:00 UTC on 3 March, still
    // after issue 1's 10:15.
    std::string query;
    std::vector<std::int64_t> numbers;
  } cases[] = {
      {"before=2026-03-04T00:00:00Z", {1}},
      {"since=2026-03-04T00:00:00Z", {3}},
      {"since=2026-03-01T00:00:00Z&before=2026-03-04T00:00:00%2B01:00", {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers("/api/v1/repos/o/r/issues?state=all&" + c.query), c.numbers) << c.query;
}

// A PATCH that names nothing to change, in the form the client sends it
// (nulls, and "" for a title or tag left as it is), leaves the record as it
// was, on every PATCH route of the model's table.
TEST_F(ModelFixture, AnEditOfNothingChangesNothing) {
  start();
  // One body for every PATCH route, so a route is also sent fields that belong to others and has
  // to pass over them.
  const Json unchanged{{"title", ""},          {"tag_name", ""},    {"target_commitish", ""}, {"name", nullptr},
                       {"body", nullptr},      {"state", nullptr},  {"description", nullptr}, {"milestone", nullptr},
                       {"assignees", nullptr}, {"labels", nullptr}, {"due_date", nullptr},    {"color", nullptr},
                       {"due_on", nullptr},    {"draft", nullptr},  {"prerelease", nullptr},  {"ref", nullptr}};
  const std::map<std::string, std::string> records{
      {"issues", "1"}, {"comments", "11"}, {"labels", "1"}, {"milestones", "21"}};
  int edited = 0;
  for (const auto& route : ForgeModel::Routes()) {
    if (route.method != "PATCH") continue;
    const std::string path = pathOf(route.path, records);
    // The record is read at the same path before and after the edit. Where that GET does not give
    // 200, because the seed has no such record or the path has no GET, the route is skipped.
    auto before = call("GET", path);
    if (before.status != 200) continue;  // no such record in the seed
    ++edited;
    auto answer = call("PATCH", path, unchanged);
    EXPECT_LT(answer.status, 500) << path << ": " << answer.text;
    auto after = call("GET", path);
    // Left out of the comparison, so an edit that only stamps the time of change still counts as
    // changing nothing.
    for (auto* record : {&before.body, &after.body}) record->erase("updated_at");
    EXPECT_EQ(after.body, before.body) << path;
  }
  // Keeps the test from passing with every route skipped. The four expected at least are an issue,
  // a comment, a label and a milestone, the records the map above names.
  EXPECT_GE(edited, 4);

  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "fog"}, {"title", "Fog"}}).status, 201);
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/pulls", {{"head", "haze"}, {"title", "Haze"}}).status, 201);
  // Without a sort the newest pull request, 5, comes first; with "oldest" it is 4.
  for (const auto& [sort, first] : std::map<std::string, std::int64_t>{{"", 5}, {"oldest", 4}})
    EXPECT_EQ(call("GET", "/api/v1/repos/o/r/pulls?sort=" + sort).body[0]["number"], first) << sort;
}

// Locks, pins and deletions answer 204 and leave their marks on the issue,
// its lists and its timeline; a locked conversation takes comments only from
// those who may write to the repository.
TEST_F(ModelFixture, IssuesLockPinAndGo) {
  start();
  const std::string one = "/api/v1/repos/o/r/issues/1";
  // Tries a comment on issue 1 with the given token and returns the status. It is used before,
  // during and after the lock to show that only the lock shuts the reader out.
  auto comment = [&](const std::string& token) {
    return call("POST", one + "/comments", {{"body", "Me too"}}, token).status;
  };
  EXPECT_EQ(comment("t-cy"), 201);
  EXPECT_EQ(call("PUT", one + "/lock", {{"lock_reason", "Too heated"}}, "t-cy").status, 403);
  ASSERT_EQ(call("PUT", one + "/lock", {{"lock_reason", "Too heated"}}).status, 204);
  EXPECT_EQ(model->Issue("o/r", 1)["is_locked"], true);
  auto refused = call("POST", one + "/comments", {{"body", "Me too"}}, "t-cy");
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.value("message", "").find("locked"), std::string::npos) << refused.text;
  EXPECT_EQ(comment("t-ada"), 201);
  ASSERT_EQ(call("DELETE", one + "/lock").status, 204);
  EXPECT_EQ(comment("t-cy"), 201);

  ASSERT_EQ(call("POST", one + "/pin").status, 204);
  EXPECT_EQ(call("GET", one).body["pin_order"], 1);
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues/pinned"), std::vector<std::int64_t>{1});
  EXPECT_EQ(call("POST", one + "/pin").status, 500);  // the forge's answer to a second pin
  // Issue 3 is pinned second, behind issue 1. Once issue 1 is unpinned it moves up, so its order
  // is 1 below, while 0 means not pinned.
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/issues/3/pin").status, 204);
  ASSERT_EQ(call("DELETE", one + "/pin").status, 204);
  EXPECT_EQ(call("GET", one).body["pin_order"], 0);
  EXPECT_EQ(call("GET", "/api/v1/repos/o/r/issues/3").body["pin_order"], 1);
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues/pinned"), std::vector<std::int64_t>{3});
  // Each event must be there exactly once, so the reader's refused lock and the refused second pin
  // may not have left a mark.
  auto events = timelineOf(*this, 1);
  for (const char* want : {"lock: Too heated", "unlock", "pin", "unpin"})
    EXPECT_EQ(std::count(events.begin(), events.end(), want), 1) << want;

  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/issues/3", Json(), "t-cy").status, 403);
  ASSERT_EQ(call("DELETE", "/api/v1/repos/o/r/issues/3").status, 204);
  EXPECT_TRUE(model->Issue("o/r", 3).is_null());
  // Issue 3 was pinned when it was deleted, so it has to leave the list of pins as well as the
  // listing of issues.
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues?state=all"), std::vector<std::int64_t>{1});
  EXPECT_EQ(numbers("/api/v1/repos/o/r/issues/pinned"), std::vector<std::int64_t>{});
  for (const char* method : {"GET", "DELETE"})
    EXPECT_EQ(call(method, "/api/v1/repos/o/r/issues/3").status, 404) << method;
}

// Tracked time is logged, listed for an issue, a repository and the account,
// and taken off again; the stopwatch runs on one issue at a time and logs
// what it ran when it stops.
TEST_F(ModelFixture, TimeIsTrackedAndStopwatchesRun) {
  start();
  const std::string times = "/api/v1/repos/o/r/issues/1/times";
  // Time is a whole number of seconds other than zero. Zero, a text, a fraction and a missing
  // value are each refused.
  for (const Json& bad : {Json{{"time", 0}}, Json{{"time", "1h"}}, Json{{"time", 1.5}}, Json::object()})
    EXPECT_EQ(call("POST", times, bad).status, 422) << bad;
  // An empty user_name stands for the account that asks. The date of year 1 is taken as not given:
  // a listing below with only a `before` in 2026 does not contain this entry.
  auto logged = call("POST", times, {{"time", 5400}, {"created", "0001-01-01T00:00:00Z"}, {"user_name", ""}});
  ASSERT_EQ(logged.status, 200) << logged.text;
  EXPECT_EQ(logged.body["time"], 5400);
  EXPECT_EQ(logged.body["user_name"], "ada");
  EXPECT_EQ(logged.body["issue"]["number"], 1);
  EXPECT_EQ(logged.body["issue"]["repository"]["full_name"], "o/r");
  // A writer can log time for someone else, here bo. 09:00 at +01:00 is 08:00 UTC, which puts the
  // entry just before the 08:30 used in the filters below.
  ASSERT_EQ(call("POST", "/api/v1/repos/o/r/issues/3/times",
                 {{"time", 60}, {"created", "2026-03-05T09:00:00+01:00"}, {"user_name", "bo"}})
                .status,
            200);
  EXPECT_EQ(call("POST", times, {{"time", 60}}, "t-cy").status, 403);

  auto seconds = [&](const std::string& path) {
    std::vector<std::int64_t> out;
    for (const auto& t : call("GET", path).body) out.push_back(t.value("time", 0));
    return out;
  };
  struct Case {
    // The repository's list holds the time of everyone on all its issues, the account's list only
    // its own. bo's entry is from 08:00 UTC, so `before` 08:30 keeps it and `since` 08:30 drops
    // it.
    std::string path;
    std::vector<std::int64_t> seconds;
  } cases[] = {
      {times, {5400}},
      {"/api/v1/repos/o/r/times", {5400, 60}},
      {"/api/v1/repos/o/r/times?user=bo", {60}},
      {"/api/v1/repos/o/r/times/bo", {60}},
      {"/api/v1/repos/o/r/times?before=2026-03-05T08:30:00Z", {60}},
      {"/api/v1/repos/o/r/times?since=2026-03-05T08:30:00Z&user=bo", {}},
      {"/api/v1/user/times", {5400}},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds(c.path), c.seconds) << c.path;

  const std::string sw = "/api/v1/repos/o/r/issues/";
  // The account's running stopwatches as "owner/repository#issue title". There is at most one, so
  // starting another replaces the entry.
  auto running = [&] {
    std::vector<std::string> out;
    for (const auto& w : call("GET", "/api/v1/user/stopwatches").body)
      out.push_back(w.value("repo_owner_name", "") + "/" + w.value("repo_name", "") + "#" +
                    std::to_string(w.value("issue_index", 0)) + " " + w.value("issue_title", ""));
    return out;
  };
  EXPECT_EQ(running(), std::vector<std::string>{});
  ASSERT_EQ(call("POST", sw + "3/stopwatch/start").status, 201);
  EXPECT_EQ(running(), std::vector<std::string>{"o/r#3 Document the wiring"});
  auto again = call("POST", sw + "3/stopwatch/start");
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body.value("message", "").find("again if it already exists"), std::string::npos) << again.text;
  // Starting another stops this one and logs its time.
  ASSERT_EQ(call("POST", sw + "1/stopwatch/start").status, 201);
  EXPECT_EQ(running(), std::vector<std::string>{"o/r#1 Lamp stays lit"});
  // The filter leaves out the 60 seconds logged for bo on the same issue, so the one entry left is
  // what the stopwatch logged when it was replaced.
  EXPECT_EQ(seconds(sw + "3/times?user=ada").size(), 1u);
  // The stopwatch now runs on issue 1, so stopping or cancelling one on issue 3 is refused in the
  // same words.
  for (const char* verb : {"stop", "delete"}) {
    auto none = call(std::string(verb) == "stop" ? "POST" : "DELETE", sw + "3/stopwatch/" + verb);
    EXPECT_EQ(none.status, 409) << verb;
    EXPECT_NE(none.body.value("message", "").find("non-existent stopwatch"), std::string::npos) << none.text;
  }
  auto visitor = call("POST", sw + "1/stopwatch/stop", Json(), "t-cy");
  EXPECT_EQ(visitor.status, 403);
  EXPECT_EQ(visitor.body, (Json{{"message", ""}}));
  ASSERT_EQ(call("POST", sw + "1/stopwatch/stop").status, 201);
  EXPECT_EQ(running(), std::vector<std::string>{});
  // The 5400 seconds logged by hand and the entry of the stopwatch, which is there however short
  // the run was.
  EXPECT_EQ(seconds(times).size(), 2u);
  ASSERT_EQ(call("POST", sw + "1/stopwatch/start").status, 201);
  ASSERT_EQ(call("DELETE", sw + "1/stopwatch/delete").status, 204);
  EXPECT_EQ(running(), std::vector<std::string>{});
  EXPECT_EQ(seconds(times).size(), 2u);  // a cancelled stopwatch logs nothing
  auto events = timelineOf(*this, 1);
  // The seeded comment, the time logged by hand, a start and a stop, and a start and a cancel.
  // What the stopwatch on issue 3 did belongs to that issue's timeline.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], "comment: Confirmed");
  events.erase(events.begin());
  // With the comment erased, index 2 is the stop event. Its body is cut off at the colon, leaving
  // the type alone.
  events[2] = events[2].substr(0, events[2].find(':'));  // how long it ran depends on the clock
  EXPECT_EQ(events, (std::vector<std::string>{"add_time_manual: 1h 30m", "start_tracking", "stop_tracking",
                                              "start_tracking", "cancel_tracking"}));

  const std::string id = std::to_string(logged.body["id"].get<std::int64_t>());
  // The entry exists but belongs to issue 1, so through issue 3 it is missing and stays where it
  // is.
  EXPECT_EQ(call("DELETE", "/api/v1/repos/o/r/issues/3/times/" + id).body.value("message", ""),
            "tracked_time does not exist [id: " + id + "]");  // another issue's
  ASSERT_EQ(call("DELETE", times + "/" + id).status, 204);
  EXPECT_EQ(call("DELETE", times + "/" + id).status, 404);
  ASSERT_EQ(call("DELETE", times).status, 204);  // the account's own time on the issue
  EXPECT_EQ(seconds(times), std::vector<std::int64_t>{});
  auto none = call("DELETE", times);
  // After the entry logged by hand was removed by its id and the stopwatch's with the rest of the
  // account's time, nothing is left to delete, which is an error and not an empty success.
  EXPECT_EQ(none.status, 404);
  EXPECT_NE(none.body.value("message", "").find("tracked_time does not exist"), std::string::npos) << none.text;
  // The six events from before and one for each of the two deletions that succeeded; the refused
  // ones add none.
  EXPECT_EQ(timelineOf(*this, 1).size(), 8u);
  EXPECT_TRUE(timelineOf(*this, 1).back().starts_with("delete_time_manual: ")) << timelineOf(*this, 1).back();
  // Time can be taken off, too.
  ASSERT_EQ(call("POST", times, {{"time", -300}}).status, 200);
  EXPECT_EQ(seconds(times), std::vector<std::int64_t>{-300});
  // 300 seconds are 5m 0s, and the sign is put once in front of the whole text.
  EXPECT_EQ(timelineOf(*this, 1).back(), "add_time_manual: -5m 0s");
}

}  // namespace
}  // namespace vn::testing
