/*
 * Runs archive, unarchive and delete in-process from a Git clone whose origin points at the fake
 * forge, and compares the exact list of writes the forge recorded. The clone matters because the
 * commands treat a repository inferred from it more strictly than one named on the command line.
 * The forge keeps no state: a repository's archived flag is whatever its GET route says, so tests
 * change the state by routing the GET again. Writes add up within a test until they are cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The harness must stay the first member, since the forge reference and the clone's directory are
// both initialised from it.
struct RepoArchive : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::GitRepo clone{h.dir.Join("clone")};
  RepoArchive() {
    h.signIn("al");
    clone.AddRemote("origin", forge.URL() + "/OWNER/NAME.git");
    // These three start out unarchived. Their PATCH answers archived as true whatever was sent, so
    // the tests look at the recorded body to tell archiving from unarchiving.
    for (const char* name : {"OWNER/NAME", "o/a", "o/c"}) {
      std::string path = std::string("/api/v1/repos/") + name;
      forge.Route("GET", path, Reply::Json(200, fmt(name, false)));
      forge.Route("PATCH", path, Reply::Json(200, fmt(name, true)));
      forge.Route("DELETE", path, Reply::Text(204, ""));
    }
    // Only a GET is routed, as no test expects a write to a repository that is already archived.
    forge.Route("GET", "/api/v1/repos/o/old", Reply::Json(200, fmt("o/old", true)));
  }
  static std::string fmt(const std::string& name, bool archived) {
    return R"({"id":1,"full_name":")" + name + R"(","archived":)" + (archived ? "true" : "false") + "}";
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", clone.dir()});
    return h.run(args);
  }
  // Gives one line for each write, such as PATCH /api/v1/repos/o/a {"archived":true}. A request
  // with no body, like a DELETE, ends after its path.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
};

// The clone makes OWNER/NAME the inferred repository. With --yes alone archiving is refused, and
// the same repository named through -R goes ahead.
TEST_F(RepoArchive, YesNeedsAnExplicitRepository) {
  auto o = run({"repo", "archive", "--yes"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "Error: --yes requires an explicit repository, not one inferred from git remote origin: "
            "vn repo archive OWNER/NAME --yes\n");
  EXPECT_TRUE(writes().empty());

  o = run({"repo", "archive", "-R", "OWNER/NAME", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{R"(PATCH /api/v1/repos/OWNER/NAME {"archived":true})"});

  // Unarchive is not guarded, and a dry run's implied yes does not count.
  forge.ClearRequests();
  // Without this the repository would count as already unarchived and no PATCH would be sent.
  forge.Route("GET", "/api/v1/repos/OWNER/NAME", Reply::Json(200, fmt("OWNER/NAME", true)));
  o = run({"repo", "unarchive", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{R"(PATCH /api/v1/repos/OWNER/NAME {"archived":false})"});
  // Put back to unarchived, so that the dry run and the last case have something to archive.
  forge.Route("GET", "/api/v1/repos/OWNER/NAME", Reply::Json(200, fmt("OWNER/NAME", false)));
  o = run({"repo", "archive", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("PATCH"));

  // Without a terminal the question cannot be asked.
  o = run({"repo", "archive"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err,
              HasSubstr("confirmation required to archive OWNER/NAME; rerun with vn repo archive OWNER/NAME --yes"));
}

// Neither run passes --yes or has a terminal, so exit code 0 also shows that the state is checked
// before any confirmation.
TEST_F(RepoArchive, AlreadyInTheStateSendsNothing) {
  auto o = run({"repo", "archive", "o/old", "--json", "full_name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("o/old is already archived"));
  EXPECT_EQ(o.out, "{\"full_name\":\"o/old\"}\n");
  o = run({"repo", "unarchive", "o/a"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("o/a is not archived"));
  EXPECT_TRUE(writes().empty());
}

// Four items cover the outcomes: o/a and o/c are changed, o/b is not found, and o/old needs
// nothing. One failure is enough for exit code 1.
TEST_F(RepoArchive, BatchGoesOnPastAFailedItem) {
  forge.Route("GET", "/api/v1/repos/o/b", Reply::Json(404, R"({"message":"not found"})"));
  h.outTTY = true;
  auto o = run({"repo", "archive", "o/a", "o/b", "o/c", "o/old", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Archived repository o/a"));
  EXPECT_THAT(o.err, HasSubstr("Archived repository o/c"));
  EXPECT_THAT(o.err, HasSubstr("o/old is already archived"));
  EXPECT_THAT(o.err, HasSubstr("o/b: repository o/b not found"));
  EXPECT_EQ(writes(), (std::vector<std::string>{R"(PATCH /api/v1/repos/o/a {"archived":true})",
                                                R"(PATCH /api/v1/repos/o/c {"archived":true})"}));

  forge.ClearRequests();
  h.outTTY = false;
  // Each of these is refused as a whole: the first has no way to ask, the second mixes arguments
  // with -R, and the third has an argument that is not a repository. The valid o/a in front must
  // not be archived.
  for (const auto& args : std::vector<std::vector<std::string>>{{"repo", "archive", "o/a", "o/c"},
                                                                {"repo", "archive", "o/a", "o/c", "-R", "o/a"},
                                                                {"repo", "archive", "o/a", "a/b/c/d"}}) {
    o = run(args);
    EXPECT_EQ(o.code, 2) << args.back();
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(RepoArchive, Delete) {
  auto o = run({"repo", "delete", "OWNER/NAME"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to delete OWNER/NAME; rerun with --yes"));
  // For a named repository the advice is just --yes; for an inferred one it is the full command,
  // since --yes alone is refused as the next run shows.
  o = run({"repo", "delete"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err,
              HasSubstr("confirmation required to delete OWNER/NAME; rerun with vn repo delete OWNER/NAME --yes"));
  o = run({"repo", "delete", "--yes"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("not one inferred from git remote origin: vn repo delete OWNER/NAME --yes"));
  o = run({"repo", "delete", "OWNER/NAME", "--dry-run", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("DELETE"));
  // Covers all the runs so far, including the dry run that was given --yes.
  EXPECT_TRUE(writes().empty());

  o = run({"repo", "delete", "OWNER/NAME", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{"DELETE /api/v1/repos/OWNER/NAME"});
  o = run({"repo", "delete", "OWNER/NAME", "--yes", "--json", "name"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("repository deletion does not return a resource"));
}

}  // namespace
}  // namespace vn::app
