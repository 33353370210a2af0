/*
 * Drives repo view, and once repo list, against a fake forge and compares the output for pipes,
 * terminals and JSON. The fixture signs in and prepares a working directory, and each test then
 * registers the repository and any README routes it needs before running a command. Request counts
 * show when the README must not be fetched at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Shared setup for the tests below: a signed-in harness, its forge, and a directory to run in.
struct RepoView : ::testing::Test {
  Harness h;
  // Bound to the forge inside h, so h has to stay declared above it; members are initialised in
  // the order of declaration.
  vn::testing::FakeForge& forge = h.forge();
  RepoView() {
    // run passes this directory as --cwd, so it has to exist before the first command.
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("al");
  }
  Outcome run(std::vector<std::string> args) {
    // The directory is added after the test's own arguments, which keeps the command words in
    // front.
    args.insert(args.end(), {"--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  // Calling it again within a test replaces the repository for the commands that follow.
  void repository(const std::string& json) { forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, json)); }
};

TEST_F(RepoView, PipedFieldsAndReadme) {
  repository(R"({"full_name":"o/r","private":true,"fork":true,"archived":true,"stars_count":1,"forks_count":1,
    "open_issues_count":0,"open_pr_counter":2,"default_branch":"main","html_url":"http://x/o/r",
    "clone_url":"http://x/o/r.git","parent":{"full_name":"up/r"},"topics":["a","b"],
    "mirror":true,"original_url":"https://user:pw@example.com/src.git"})");
  // Finding the README takes two requests: the listing of the root directory gives the file name,
  // and the raw route gives its text.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(200, R"([{"name":"README.md","type":"file"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/raw/README.md", Reply::Text(200, "# Hi\n"));
  auto o = run({"repo", "view", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Fields without a value keep their label. The mirror address above carries a user name and
  // password, and the expected "mirror of" value is blank.
  EXPECT_EQ(o.out,
            "title:\to/r\nvisibility:\tprivate\nstate:\tfork, mirror, archived\ndescription:\t\nforked from:\tup/r\n"
            "mirror of:\t\ndefault branch:\tmain\nwebsite:\t\ntopics:\ta, b\nstars:\t1\nforks:\t1\nopen issues:\t0\n"
            "open pull requests:\t2\nclone:\thttp://x/o/r.git\nssh:\t\nurl:\thttp://x/o/r\n--\n# Hi\n");

  // The same answers on a terminal: the counts move to one line, and a field without a value
  // disappears.
  h.outTTY = true;
  o = run({"repo", "view", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("★ 1 · 1 fork · 0 open issues · 2 open pull requests"));
  EXPECT_THAT(o.out, HasSubstr("archived (read-only)"));
  EXPECT_THAT(o.out, Not(HasSubstr("Mirror of")));

  // Machine output never reads the README.
  h.outTTY = false;
  forge.ClearRequests();
  // A README read would now fail with 500, so a successful command and a count of zero both show
  // that none took place.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(500, R"({"message":"boom"})"));
  o = run({"repo", "view", "o/r", "--json", "full_name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"full_name\":\"o/r\"}\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/contents/"), 0u);
}

TEST_F(RepoView, TopicsWithoutItemsAreAnEmptyList) {
  // The three forms are an empty list, an explicit null and no member at all; scripts must get an
  // empty list for each.
  for (const char* topics : {R"(,"topics":[])", R"(,"topics":null)", ""}) {
    repository(std::string(R"({"full_name":"o/r")") + topics + "}");
    auto o = run({"repo", "view", "o/r", "--json", "topics"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "{\"topics\":[]}\n") << topics;
  }
  // The list command keeps the same rule for every item, here with one empty and one absent list.
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, R"([{"full_name":"o/a","topics":[]},{"full_name":"o/b"}])"));
  auto o = run({"repo", "list", "--json", "topics"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"topics\":[]},{\"topics\":[]}]\n");
}

TEST_F(RepoView, PlaceholdersOnATerminal) {
  h.outTTY = true;
  // Turns off colour by the common NO_COLOR convention, so that styling does not get in the way of
  // the text matched below.
  h.env["NO_COLOR"] = "1";
  repository(R"({"full_name":"o/r","empty":true})");
  // No route exists for this branch; the command succeeds because an empty repository is never
  // asked for its README.
  auto o = run({"repo", "view", "o/r", "--branch", "whatever"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("This repository is empty."));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/contents/"), 0u);

  repository(R"({"full_name":"o/r"})");
  // An empty listing means that there is no README, which is no error, whereas the 404 in
  // WebAndErrors is one.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(200, "[]"));
  o = run({"repo", "view", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("This repository has no README."));
}

TEST_F(RepoView, WebAndErrors) {
  repository(R"({"full_name":"o/r","html_url":"http://x/o/r"})");
  forge.Route("GET", "/api/v1/repos/o/r/branches/gone", Reply::Json(404, R"({"message":"not found"})"));
  // Without --web the missing branch shows up only as a 404 on the contents, yet the message must
  // be the same as the one from the branch lookup.
  forge.Route("GET", "/api/v1/repos/o/r/contents/", Reply::Json(404, R"({"message":"not found"})"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"repo", "view", "o/r", "--web", "--branch", "gone"}, "branch \"gone\" not found in o/r"},
      {{"repo", "view", "o/r", "--branch", "gone"}, "branch \"gone\" not found in o/r"},
      {{"repo", "view", "o/r", "-R", "o/r"}, "a repository argument cannot be combined with --repo"},
      {{"repo", "view", "o/r", "--web", "--json", "name"}, "--web cannot be combined with --json"},
  };
  for (const auto& [args, want] : cases) {
    auto o = run(args);
    // The cases mix failed lookups with refused flag combinations, so any non-zero code will do
    // and the message tells them apart.
    EXPECT_NE(o.code, 0) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
  }
}

}  // namespace
}  // namespace vn::app
