/*
 * Runs rename and transfer commands against a fake forge and a real Git clone, then checks exit
 * code, stderr, the requests the forge received and the clone's Git config. The RepoMove fixture
 * signs in, scripts the forge's replies and gives the clone separate fetch and push URLs. A test
 * changes a reply by routing the same method and path again before it runs the command. The first
 * test needs none of this and checks the URL rewriting on plain strings.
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

TEST(MovedRemoteURL, KeepsEachForm) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://h:3000/o/r.git", "https://h:3000/n/x.git"},
      {"https://h/O/R/", "https://h/n/x"},
      {"git@h:o/r.git", "git@h:n/x.git"},
      {"ssh://git@h:2222/o/r", "ssh://git@h:2222/n/x"},
      {"https://h/xo/r.git", std::nullopt},
      {"o/r", std::nullopt},
      {"https://h/o/other.git", std::nullopt},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(movedRemoteURL(url, "o/r", "n/x"), want) << url;
}

struct RepoMove : ::testing::Test {
  Harness h;
  // Bound to a part of h, and the clone below takes its directory from h.dir, so h must stay
  // declared before both: members are initialised in declaration order.
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::GitRepo clone{h.dir.Join("clone")};
  RepoMove() {
    h.signIn("al");
    forge.Route("GET", "/api/v1/repos/OWNER/old", Reply::Json(200, R"({"id":2,"full_name":"OWNER/old"})"));
    forge.Route("PATCH", "/api/v1/repos/OWNER/old", Reply::Json(200, R"({"id":2,"full_name":"OWNER/new"})"));
    clone.AddRemote("origin", forge.URL() + "/OWNER/old.git");
    // The push URL takes the scp-like form so that the tests can see each URL rewritten in its own
    // form instead of one being copied over the other.
    clone.Git({"remote", "set-url", "--push", "origin", "git@127.0.0.1:OWNER/old.git"});
  }
  // Takes the arguments by value because it appends --cwd, which points the command at the
  // fixture's clone.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", clone.dir()});
    return h.run(args);
  }
  // Git ends the value with a newline and it is kept, hence the "\n" in the expected values.
  std::string config(const std::string& key) const { return clone.Try({"config", "--get", key}).out; }
};

TEST_F(RepoMove, RenameRewritesBothURLsInTheirForms) {
  // With --dry-run the command succeeds but must leave the remote alone, even though --yes is
  // given.
  auto o = run({"repo", "rename", "new", "--dry-run", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/OWNER/old.git\n");

  o = run({"repo", "rename", "new"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to rename OWNER/old; rerun with --yes"));

  // The success lines below are checked with stdout as a terminal; the "still points to" warnings
  // in a later test are expected without it.
  h.outTTY = true;
  o = run({"repo", "rename", "new", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/OWNER/old").back().body, R"({"name":"new"})");
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/OWNER/new.git\n");
  EXPECT_EQ(config("remote.origin.pushurl"), "git@127.0.0.1:OWNER/new.git\n");
  EXPECT_THAT(o.err, HasSubstr("Renamed repository OWNER/old to OWNER/new"));
  EXPECT_THAT(o.err, HasSubstr("Updated Git remote origin to OWNER/new"));
}

// No --yes is passed, yet the rename goes through: naming the repository with -R is enough. The
// saved default is written as owner/OLD and still follows, so it is matched without regard to
// case, while origin keeps its old URL because the repository was not taken from the clone.
TEST_F(RepoMove, NamedRepositoryLeavesRemotesButFollowsTheSavedDefault) {
  clone.Git({"config", "vn.repository", forge.URL() + "/owner/OLD"});
  forge.Route("GET", "/api/v1/repos/OWNER/other", Reply::Json(200, R"({"id":2,"full_name":"OWNER/other"})"));
  auto o = run({"repo", "rename", "new", "-R", "OWNER/old"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/OWNER/old.git\n");
  EXPECT_EQ(config("vn.repository"), forge.URL() + "/OWNER/new\n");
}

TEST_F(RepoMove, AnUnplainNameFromTheServerIsNotWritten) {
  // Splitting at the first slash leaves "../../x" as the name, which plainFullName refuses because
  // it contains slashes. The rename itself has succeeded by then, so the exit code stays 0 and
  // each of the two URLs gets its own warning.
  forge.Route("PATCH", "/api/v1/repos/OWNER/old", Reply::Json(200, R"({"id":2,"full_name":"OWNER/../../x"})"));
  auto o = run({"repo", "rename", "new", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/OWNER/old.git\n");
  EXPECT_EQ(config("remote.origin.pushurl"), "git@127.0.0.1:OWNER/old.git\n");
  EXPECT_THAT(o.err, HasSubstr("Git remote origin still points to OWNER/old"));
  EXPECT_THAT(o.err, HasSubstr("Git remote origin still pushes to OWNER/old"));
}

// The last two cases omit --yes and still report the argument error, so arguments are checked
// before confirmation is asked for. The count at the end shows that no refusal sent a PATCH.
TEST_F(RepoMove, RenameRefusals) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"repo", "rename", "old", "--yes"}, "OWNER/old is already named old"},
      {{"repo", "rename", "a/b"}, "repository name must be nonempty"},
      {{"repo", "rename"}, "missing"},
  };
  for (const auto& [args, want] : cases) {
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
  }
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/OWNER/old"), 0u);
}

TEST_F(RepoMove, TransferPendingAndCompleted) {
  // A reply that still carries the old full name stands for a transfer awaiting acceptance: the
  // output says transfer_pending and the remote must not move.
  forge.Route("POST", "/api/v1/repos/OWNER/old/transfer", Reply::Json(201, R"({"id":2,"full_name":"OWNER/old"})"));
  auto o = run({"repo", "transfer", "someone", "--yes", "--json", "full_name,transfer_pending"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"full_name\":\"OWNER/old\",\"transfer_pending\":true}\n");
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/OWNER/old.git\n");

  forge.Route("GET", "/api/v1/orgs/Team-Org/teams", Reply::Json(200, "[]"));
  // The path without a query answers an empty list, so the team ids can only come from this paged
  // reply.
  forge.Route("GET", "/api/v1/orgs/Team-Org/teams?page=1",
              Reply::Json(200, R"([{"id":5,"name":"Devs"},{"id":6,"name":"ops"}])"));
  forge.Route("POST", "/api/v1/repos/OWNER/old/transfer", Reply::Json(202, R"({"id":2,"full_name":"Team-Org/old"})"));
  o = run({"repo", "transfer", "Team-Org", "--team", "ops,devs", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The ids follow the order typed, not the server's: "ops,devs" gives [6,5]. "devs" finds "Devs",
  // so team names match without regard to case.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/OWNER/old/transfer").back().body,
            R"({"new_owner":"Team-Org","team_ids":[6,5]})");
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/Team-Org/old.git\n");
}

TEST_F(RepoMove, TransferRefusals) {
  forge.Route("GET", "/api/v1/orgs/org/teams", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/orgs/org/teams?page=1", Reply::Json(200, R"([{"id":5,"name":"devs"}])"));
  forge.Route("GET", "/api/v1/orgs/someone/teams", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/users/someone", Reply::Json(200, R"({"id":9,"login":"someone"})"));
  // Each row holds only what follows "repo transfer". "owner" is refused as the current OWNER
  // despite its case, and "devs," splits into "devs" and an empty name. "someone" is a user whose
  // team listing answers 404, which leads to the organization message.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"owner", "--yes"}, "OWNER/old is already owned by OWNER"},
      {{" ", "--yes"}, "new owner cannot be empty"},
      {{"org", "--team="}, "--team requires a team name"},
      {{"org", "--team", "devs,", "--yes"}, "team names cannot be empty"},
      {{"org", "--team", "qa", "--yes"}, "team \"qa\" not found in organization org"},
      {{"someone", "--team", "devs", "--yes"}, "--team requires an organization as the new owner: "},
      {{"org"}, "confirmation required to transfer OWNER/old; rerun with --yes"},
  };
  for (const auto& [args, want] : cases) {
    std::vector<std::string> line{"repo", "transfer"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    // Checks only for failure, not for code 2 as the rename refusals do.
    EXPECT_NE(o.code, 0) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
  }
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/OWNER/old/transfer"), 0u);
}

}  // namespace
}  // namespace vn::app
