/*
 * Runs the tag commands from argument list to exit code against a fake server, and checks their
 * output, their error texts and the requests they sent. The fixture signs in a user, routes the
 * repository o/r and gives run(), which adds that repository and a working directory to the
 * arguments. Tests then route the endpoints they need before the run that calls them, and some
 * leave a route out on purpose to get a missing resource. Refusals are checked twice, by the
 * message and by a count of zero write requests. The last test calls the small text helpers
 * directly, with no server.
 */
#include "internal/app/tag/tag.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// Two ids that differ from the first digit on, so that output showing the tag object in place of
// the commit would fail the comparison.
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kObject = "fedcba9876543210fedcba9876543210fedcba98";

// h has to be declared before forge, because members are initialized in order and forge refers to
// the server inside h.
struct TagCommands : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  TagCommands() {
    // The directory must exist, as run() passes it as --cwd.
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  }
  // With -R the repository does not depend on a clone, so the work directory can stay empty in
  // most tests.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  // Counts requests with any method but GET; the comparison adds 1 or 0. Zero proves that a
  // refused command changed nothing on the server.
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(TagCommands, ListReadsTagObjectsOnlyWhenTheirFieldsAreAsked) {
  // The doubled braces are literal ones for fmt. v2 has an id unlike its commit and carries a
  // message, which makes it annotated; v1 has the same id as its commit and is lightweight.
  forge.Route(
      "GET", "/api/v1/repos/o/r/tags",
      Reply::Json(200, fmt::format(R"([{{"name":"v2","id":"{1}","message":"Two\nmore","commit":{{"sha":"{0}"}}}},
                                              {{"name":"v1","id":"{0}","commit":{{"sha":"{0}"}}}}])",
                                   kCommit, kObject)));
  forge.Route("GET", "/api/v1/repos/o/r/git/tags/" + kObject,
              Reply::Json(200, R"({"tagger":{"name":"Ann","email":"a@x","date":"2024-01-02T03:04:05Z"}})"));
  auto o = run({"tag", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped output has tabs, twelve digits of the commit and only the first line of the message. v1
  // has no message, yet its tab remains, so the number of columns is constant.
  EXPECT_EQ(o.out, "v2\t0123456789ab\tannotated\tTwo\nv1\t0123456789ab\tlightweight\t\n");
  o = run({"tag", "list", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Covers both runs so far: neither the plain list nor --json name needs the tag object.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/git/tags/" + kObject), 0u);
  o = run({"tag", "list", "--json", "name,tagger"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"name\":\"v2\",\"tagger\":\"Ann\"},{\"name\":\"v1\",\"tagger\":null}]\n");
  // Only v2 was read, as a lightweight tag has no object; v1 shows a null tagger instead.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/git/tags/" + kObject), 1u);
}

// The tag object has no route here. The view must still succeed, with an empty name and address
// leaving "<>" as the tagger.
TEST_F(TagCommands, ViewOfAnAnnotatedTagWhoseObjectIsGone) {
  forge.Route("GET", "/api/v1/repos/o/r/tags/v2",
              Reply::Json(200, fmt::format(R"({{"name":"v2","id":"{1}","message":"Two","commit":{{"sha":"{0}"}},
                                              "tarball_url":"t","zipball_url":"z"}})",
                                           kCommit, kObject)));
  auto o = run({"tag", "view", "v2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("tagger:\t<>\n"));
  EXPECT_THAT(o.out, HasSubstr("archives:\tt z\n"));
  EXPECT_THAT(o.out, HasSubstr("--\nTwo"));
}

TEST_F(TagCommands, CreateRefusesABlankTargetAndNamesAMissingOne) {
  auto o = run({"tag", "create", "v1", "--target", " "});
  // Code 2 marks a usage error found before a request to create the tag; the 404 from the server
  // further down gives code 1.
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--target cannot be empty"));
  o = run({"tag", "create", "v 1"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("invalid tag name \"v 1\""));
  EXPECT_EQ(writes(), 0u);

  forge.Route("POST", "/api/v1/repos/o/r/tags", Reply::Json(404, R"({"message":"target not found"})"));
  o = run({"tag", "create", "v1", "--target", kCommit});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("target \"" + kCommit + "\" not found in o/r"));
  EXPECT_THAT(forge.Requests("POST", "/api/v1/repos/o/r/tags").at(0).body, HasSubstr("\"target\":\"" + kCommit + "\""));
}

// In a clone, a target the server lacks is a commit to push first: the hint
// names the push of the current branch that holds it.
TEST_F(TagCommands, CreateAtAnUnpushedCommitNamesThePush) {
  // The clone sits in the directory that run() passes as --cwd, and its origin points at the fake
  // server's o/r, so the command can relate it to the target repository. Only "first" exists
  // before topic is checked out; HEAD is then the commit "second".
  vn::testing::GitRepo repo(h.dir.Join("work"));
  repo.Commit("a.txt", "a\n", "first");
  repo.AddRemote("origin", forge.URL() + "/o/r.git");
  repo.Git({"checkout", "-q", "-b", "topic"});
  const std::string head = repo.Commit("b.txt", "b\n", "second");
  forge.Route("POST", "/api/v1/repos/o/r/tags", Reply::Json(404, R"({"message":"target not found"})"));
  auto o = run({"tag", "create", "v10", "--target", "HEAD"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("not found in o/r; push a branch that has this commit first: git push -u origin topic"));
  // HEAD means nothing to the server, so the full id of the local commit must be what is sent.
  EXPECT_THAT(forge.Requests("POST", "/api/v1/repos/o/r/tags").at(0).body, HasSubstr("\"target\":\"" + head + "\""));
}

TEST_F(TagCommands, DeleteOfAReleaseTagPointsToTheRelease) {
  forge.Route("DELETE", "/api/v1/repos/o/r/tags/v1", Reply::Json(409, R"({"message":"tag is used by a release"})"));
  auto o = run({"tag", "delete", "v1", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("delete tag v1: "));
  // The line break at the end of the expected text makes sure that the hint closes the message.
  EXPECT_THAT(o.err, HasSubstr("; delete the release too with vn release delete v1 --delete-tag\n"));
}

TEST_F(TagCommands, ProtectChangesTheNamedListAndWarnsOfLeftOutTeams) {
  // This route makes the owner an organization, without which --allow-team ops would be refused.
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":5})"));
  forge.Route("GET", "/api/v1/repos/o/r/tag_protections",
              Reply::Json(200, R"([{"id":4,"name_pattern":"v*","whitelist_usernames":["bob"]}])"));
  // The reply leaves out ops although the request asked for it, which is what sets off the
  // warning.
  forge.Route("PATCH", "/api/v1/repos/o/r/tag_protections/4",
              Reply::Json(200, R"({"id":4,"name_pattern":"v*","whitelist_usernames":["bob"]})"));
  auto o = run({"tag", "protect", "v*", "--allow-team", "ops"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/tag_protections/4").at(0).body,
            R"({"name_pattern":null,"whitelist_usernames":null,"whitelist_teams":["ops"]})");
  EXPECT_THAT(o.err, HasSubstr("! Vorna leaves team o/ops out of the rule for tags v*, as only those who can read o/r "
                               "are listed; creating tags takes write access"));
}

TEST_F(TagCommands, ProtectRefusals) {
  auto o = run({"tag", "protect", "v*"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("tag protect requires --allow-user or --allow-team"));

  // A user-owned repository has no teams; nothing is read.
  o = run({"tag", "protect", "v*", "--allow-team", "ops"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--allow-team requires a repository owned by an organization, and o/r is not"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/tag_protections"), 0u);

  // With an empty list of rules and an empty --allow-user=, there is neither a rule to change nor
  // a name to create one with.
  forge.Route("GET", "/api/v1/repos/o/r/tag_protections", Reply::Json(200, "[]"));
  o = run({"tag", "protect", "v*", "--allow-user="});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("protect tags v*: v* has no rule yet: a tag protection rule needs at least one user "
                               "or team that may create the tags; name them with --allow-user or --allow-team"));
  EXPECT_EQ(writes(), 0u);
}

TEST_F(TagCommands, UnprotectOfAPatternWithoutARule) {
  forge.Route("GET", "/api/v1/repos/o/r/tag_protections", Reply::Json(200, "[]"));
  auto o = run({"tag", "unprotect", "v*", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("unprotect tags v*: tag protection \"v*\" not found in o/r"));
  EXPECT_EQ(writes(), 0u);

  // The empty list still has to be valid JSON, not the sentence that the table view uses for no
  // rules.
  o = run({"tag", "protection", "list", "--json", "users"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");
}

TEST_F(TagCommands, ViewNamesACommitSignatureOnlyWhenItFailedForAReason) {
  forge.Route(
      "GET", "/api/v1/repos/o/r/tags/v2",
      Reply::Json(200, fmt::format(R"({{"name":"v2","id":"{1}","commit":{{"sha":"{0}"}}}})", kCommit, kObject)));
  // verification is raw JSON spliced into the reply; field tells whether the "commit signature:"
  // row must appear.
  struct Case {
    std::string verification;
    bool field;
  };
  // A verified commit and an unsigned one show no row, although both carry a reason. Only the
  // third, a signature that could not be checked, does.
  for (const auto& c : std::vector<Case>{{R"({"verified":true,"reason":"alice"})", false},
                                         {R"({"verified":false,"reason":"gpg.error.not_signed_commit"})", false},
                                         {R"({"verified":false,"reason":"gpg.error.no_gpg_keys_found"})", true}}) {
    forge.Route("GET", "/api/v1/repos/o/r/git/tags/" + kObject,
                Reply::Json(200, R"({"tagger":{"name":"Ann","email":"a@x","date":"x"},"verification":)" +
                                     c.verification + "}"));
    auto o = run({"tag", "view", "v2"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("tagger:\tAnn <a@x>\n"));
    EXPECT_EQ(o.out.find("commit signature:") != std::string::npos, c.field) << c.verification << "\n" << o.out;
  }
}

TEST(TagTexts, NamesSubjectsAndPages) {
  // An Error converts to true when it holds an error, so false means that the name is valid.
  EXPECT_FALSE(validateTagName("v1.2.0"));
  Error bad = validateTagName("v 1");
  EXPECT_EQ(bad.Message(), "invalid tag name \"v 1\"");
  EXPECT_EQ(clierr::ExitCode(bad), 2);

  // The subject ends at the first line feed and is not trimmed: a carriage return and outer spaces
  // stay, and a message that starts with a line feed has an empty subject.
  EXPECT_EQ(messageSubject("first\r\nsecond"), "first\r");
  EXPECT_EQ(messageSubject("\nbody"), "");
  EXPECT_EQ(messageSubject(" only "), " only ");

  target t;
  t.Host = "https://h.example/";
  t.Repo = "o/r";
  EXPECT_EQ(tagURL("release/v 1", t), "https://h.example/o/r/src/tag/release/v%201");
}

}  // namespace
}  // namespace vn::app
