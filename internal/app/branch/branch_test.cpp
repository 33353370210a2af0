/*
 * Drives the branch commands against a fake forge and checks the exit code, the printed text and
 * the requests that reached the server. A test routes the replies it needs, runs a command line
 * through the fixture, which appends the repository and a working directory, and then reads the
 * outcome and the forge's log. Two tests call a run function directly instead, setting the options
 * by hand. The fixture is new for each test, but within one test requests pile up, so a check
 * after a second command either clears the log first or allows for the earlier entries.
 */
#include "internal/app/branch/branch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The digits run in order, so a shortened form shows its length: 0123456 is seven characters and
// 0123456789ab is twelve.
constexpr const char* kSHA = "0123456789abcdef0123456789abcdef01234567";

// Command lines against the fake forge through the environment's instance
// and token, outside any clone.
struct BranchCommands : ::testing::Test {
  // Must stand before forge: members are initialised in the order of declaration, and forge is
  // bound to what h returns.
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  BranchCommands() {
    // run passes this directory as --cwd. It stays a plain directory except in the test that makes
    // a repository in it.
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("alice");
    // Answers the repository lookup that list and view make, with main as the default branch and
    // the forge's own address as the base for web links.
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"id":7,"full_name":"o/r","default_branch":"main","html_url":")" + forge.URL() +
                                     R"(/o/r"})"));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  std::size_t writes() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so two GETs and one DELETE give 1.
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(BranchCommands, ListPipedAndAsJSON) {
  // main has every value and a message of two lines; dev lacks the protected flag and the
  // timestamp, to show how missing values are printed.
  forge.Route("GET", "/api/v1/repos/o/r/branches",
              Reply::Json(200, std::string(R"([{"name":"main","protected":true,"commit":{"id":")") + kSHA +
                                   R"(","message":"first line\nsecond","timestamp":"2024-01-02T03:04:05Z"}},
                                      {"name":"dev","commit":{"id":")" +
                                   kSHA + R"(","message":"x"}}])"));
  auto o = run({"branch", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped rows have no header and stop the message at its first line. dev keeps its two empty
  // cells, so a script finds the message in the fifth column of both rows.
  EXPECT_EQ(o.out,
            "main\t0123456789ab\tprotected\t2024-01-02T03:04:05Z\tfirst line\n"
            "dev\t0123456789ab\t\t\tx\n");

  // The piped run did look up the repository; without clearing the log, the count below would
  // include that request.
  forge.ClearRequests();
  o = run({"branch", "ls", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"name\":\"main\"},{\"name\":\"dev\"}]\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r"), 0u);  // machine output needs no default branch
}

TEST_F(BranchCommands, CreateSendsTheNameAndPrintsTheBranch) {
  forge.Route("POST", "/api/v1/repos/o/r/branches",
              Reply::Json(201, std::string(R"({"name":"x","commit":{"id":")") + kSHA + R"("}})"));
  auto o = run({"branch", "create", "x", "--json", "name,sha"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, std::string("{\"name\":\"x\",\"sha\":\"") + kSHA + "\"}\n");
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/branches");
  ASSERT_EQ(posts.size(), 1u);
  // Without --source the old branch name goes out empty, which leaves the default branch to the
  // server.
  EXPECT_EQ(posts[0].body, R"({"new_branch_name":"x","old_branch_name":""})");

  forge.ClearRequests();
  o = run({"branch", "create", "x", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The POST of the first run was cleared from the log, so zero means that the dry run sent no
  // write of its own.
  EXPECT_EQ(writes(), 0u);
  EXPECT_THAT(o.out + o.err, HasSubstr("/api/v1/repos/o/r/branches"));

  // The empty value checks that a given flag is told apart from an absent one, and the lone space
  // that the value is trimmed before the test.
  for (const auto& source : {"", " "}) {
    o = run({"branch", "create", "x", "--source", source});
    EXPECT_EQ(o.code, 2);
    EXPECT_THAT(o.err, HasSubstr("--source cannot be empty"));
  }
}

TEST_F(BranchCommands, CreateFromAnUnknownSourceOutsideAClone) {
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              Reply::Json(404, R"({"message":"object does not exist [id: HEAD, rel_path: ]"})"));
  auto o = run({"branch", "create", "x", "--source", "HEAD"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("branch, tag or commit \"HEAD\" not found in o/r"));
  // Outside a clone there is no local commit that could be pushed, so the message ends without the
  // hint.
  EXPECT_THAT(o.err, ::testing::Not(HasSubstr("push")));
  // With no clone to resolve it in, HEAD reaches the server as it was typed.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/commits").at(0).Param("sha"), "HEAD");
  EXPECT_EQ(writes(), 0u);
}

// In a clone, a source the server lacks is a commit to push first: the hint
// names the push of the current branch that holds it.
TEST_F(BranchCommands, CreateFromAnUnpushedCommitNamesThePush) {
  vn::testing::GitRepo repo(h.dir.Join("work"));
  repo.Commit("a.txt", "a\n", "first");
  repo.AddRemote("origin", forge.URL() + "/o/r.git");
  // The second commit goes on a branch of its own, which gives the hint the name topic for its
  // push command.
  repo.Git({"checkout", "-q", "-b", "topic"});
  const std::string head = repo.Commit("b.txt", "b\n", "second");
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              Reply::Json(404, R"({"message":"object does not exist [id: )" + head + R"(, rel_path: ]"})"));
  auto o = run({"branch", "create", "x", "--source", "HEAD"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("not found in o/r; push a branch that has this commit first: git push -u origin topic"));
  // Here the query holds the full commit that HEAD stands for in the clone, not the word HEAD.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/commits").at(0).Param("sha"), head);
  EXPECT_EQ(writes(), 0u);
}

TEST_F(BranchCommands, RenameRefusesTheSameName) {
  auto o = run({"branch", "rename", "a", "a"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("new branch name must differ from the current name"));
  // The names are compared before the repository is resolved, so not even a read may reach the
  // forge.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(BranchCommands, DeleteChecksEveryNameFirstAndAsks) {
  // Only a has a reply at this point, so the lookup of b fails.
  forge.Route("GET", "/api/v1/repos/o/r/branches/a", Reply::Json(200, R"({"name":"a"})"));
  auto o = run({"branch", "delete", "a", "b", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("branch \"b\" not found in o/r"));
  // a comes first and --yes was given, yet a is not deleted: all names are looked up before the
  // first deletion.
  EXPECT_EQ(writes(), 0u);

  // There is no --yes and the terminal flags are not raised yet, so the confirmation ends in exit
  // code 2 instead of a question.
  o = run({"branch", "delete", "a"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to delete branch a from o/r; rerun with --yes"));
  EXPECT_EQ(writes(), 0u);

  forge.Route("GET", "/api/v1/repos/o/r/branches/b", Reply::Json(200, R"({"name":"b"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/branches/a", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/branches/b", Reply::Json(204, ""));
  h.outTTY = h.errTTY = true;
  o = run({"branch", "rm", "a", "b", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted branch a from o/r"));
  EXPECT_THAT(o.err, HasSubstr("Deleted branch b from o/r"));

  // One name alone is tried, and its failure is the item's.
  o = run({"branch", "delete", "c", "--yes"});
  // A single name skips the lookup of all names, so the error comes from the deletion and carries
  // the batch's label, "delete branch c".
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("delete branch c: branch \"c\" not found in o/r"));
}

TEST_F(BranchCommands, ProtectReportsPushersTheServerLeftOut) {
  // A name given without --pattern must be an existing branch, so this lookup has to succeed
  // before the rule is posted.
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", Reply::Json(200, R"({"name":"main"})"));
  // The server answers 201 but returns empty push lists. The command has to compare them with what
  // it asked for, as the status alone looks like success.
  forge.Route("POST", "/api/v1/repos/o/r/branch_protections",
              Reply::Json(201, R"({"rule_name":"main","push_whitelist_usernames":[],"push_whitelist_teams":[]})"));
  auto o = run({"branch", "protect", "main", "--allow-push", "alice"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("protect main: the rule was created without alice among those who may push, as only "
                               "users and teams with write access to o/r can push; nobody can push to main now; to "
                               "retry, grant them write access and protect again with the same --allow-push"));
  auto body = forge.Requests("POST", "/api/v1/repos/o/r/branch_protections").at(0).body;
  // The request did name alice, and the default of one approval goes out with a new rule although
  // no flag set it.
  for (const char* want : {R"("rule_name":"main")", R"("enable_push":true)", R"("push_whitelist_usernames":["alice"])",
                           R"("required_approvals":1)"}) {
    EXPECT_THAT(body, HasSubstr(want));
  }
}

TEST_F(BranchCommands, ProtectAPatternForATeamOfTheOwner) {
  forge.Route("POST", "/api/v1/repos/o/r/branch_protections",
              Reply::Json(201, R"({"rule_name":"release/*","push_whitelist_teams":["ops"]})"));
  h.outTTY = h.errTTY = true;
  // The team is given under O while the repository's owner is o, so this passes only if the owners
  // are compared without regard to case. Only the part after the slash, ops, is sent.
  auto o = run({"branch", "protect", "--pattern", "release/*", "--allow-push", "O/ops", "--status-check", "ci"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Protected release/* in o/r (1 approval required, pushes by ops, checks ci)"));
  auto body = forge.Requests("POST", "/api/v1/repos/o/r/branch_protections").at(0).body;
  EXPECT_THAT(body, HasSubstr(R"("rule_name":"release/*")"));
  EXPECT_THAT(body, HasSubstr(R"("push_whitelist_teams":["ops"])"));
  EXPECT_THAT(body, HasSubstr(R"("status_check_contexts":["ci"])"));
  // A pattern stands for no single branch, so it must not be looked up as one.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branches/release/*"), 0u);
}

TEST_F(BranchCommands, ProtectOfAnExistingRule) {
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", Reply::Json(200, R"({"name":"main"})"));
  // This refusal is how the server says that a rule exists already; the command must go on from it
  // and not report a failure.
  forge.Route("POST", "/api/v1/repos/o/r/branch_protections",
              Reply::Json(403, R"({"message":"Branch protection already exist"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/branch_protections/main", Reply::Json(200, R"({"rule_name":"main"})"));
  h.outTTY = h.errTTY = true;
  auto o = run({"branch", "protect", "main"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("main is already protected in o/r; pass the settings to change"));
  // With no setting flag there is nothing to change, so the rule gets a warning and no PATCH, and
  // the exit code stays 0.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/branch_protections/main"), 0u);

  o = run({"branch", "protect", "main", "--required-approvals", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Updated the protection of main in o/r"));
  auto body = forge.Requests("PATCH", "/api/v1/repos/o/r/branch_protections/main").at(0).body;
  EXPECT_THAT(body, HasSubstr(R"("required_approvals":2)"));
  // null marks a setting that keeps its stored value: only the approvals flag was given, so who
  // may push is left alone.
  EXPECT_THAT(body, HasSubstr(R"("enable_push":null)"));

  // Empty values clear the pushers and the checks.
  o = run({"branch", "protect", "main", "--allow-push=", "--status-check="});
  ASSERT_EQ(o.code, 0) << o.err;
  // Index 1, as the PATCH of the approvals run is still in the log at index 0.
  body = forge.Requests("PATCH", "/api/v1/repos/o/r/branch_protections/main").at(1).body;
  // A flag that is given but empty turns its setting off and empties its lists, while the
  // approvals, not named this time, go out as null.
  for (const char* want :
       {R"("enable_push":false)", R"("push_whitelist_usernames":[])", R"("push_whitelist_teams":[])",
        R"("enable_status_check":false)", R"("status_check_contexts":[])", R"("required_approvals":null)"}) {
    EXPECT_THAT(body, HasSubstr(want));
  }
}

TEST_F(BranchCommands, ProtectRefusalsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The cases stop at different points. The argument check refuses a pattern beside a name; the
  // run refuses the negative count, the blank middle entry of "a, ,b" and the malformed branch
  // name before it resolves the repository. The foreign team falls only after that, since the
  // check needs the owner.
  for (const auto& c : std::vector<Case>{
           {{"main", "--allow-push", "other/ops"}, "team other/ops is not in o, the owner of o/r"},
           {{"main", "--pattern", "release/*"}, "--pattern cannot be combined with branch names"},
           {{"main", "--required-approvals", "-1"}, "--required-approvals cannot be negative"},
           {{"main", "--allow-push", "a, ,b"}, "pusher names cannot be empty"},
           {{"bad..name"}, "invalid branch name"},
       }) {
    std::vector<std::string> args{"branch", "protect"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    // The wanted text is printed on failure to tell which case it was, as all of them share this
    // line.
    EXPECT_EQ(o.code, 2) << c.want;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  // Only the path is compared, so even a GET of the rules would fail here, while requests
  // elsewhere are allowed.
  for (const auto& r : forge.Requests()) EXPECT_NE(r.path, "/api/v1/repos/o/r/branch_protections");
}

TEST_F(BranchCommands, UnprotectTriesTheEscapedNameAndExplainsPatternRules) {
  // Only the escaped rule exists.
  forge.Route("DELETE", "/api/v1/repos/o/r/branch_protections/a%5C%7Bb%5C%7D", Reply::Json(204, ""));
  h.outTTY = h.errTTY = true;
  auto o = run({"branch", "unprotect", "a{b}", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Unprotected a{b} in o/r"));
  // The name as typed went out first, once, and matched no rule. The escaped form followed, with a
  // backslash, sent as %5C, before each brace.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branch_protections/a%7Bb%7D"), 1u);

  // The server calls dev protected although no rule bears its name, which leaves a pattern rule as
  // the cause.
  forge.Route("GET", "/api/v1/repos/o/r/branches/dev", Reply::Json(200, R"({"name":"dev","protected":true})"));
  o = run({"branch", "unprotect", "dev", "--yes"});
  // Nothing was removed, but that is a warning and no error, so the exit code is 0.
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("dev has no protection rule of its own in o/r; a pattern rule still protects it"));
}

TEST_F(BranchCommands, ProtectionRunsReadEveryPageAndNameAMissingRule) {
  auto first = Reply::Json(200, R"([{"rule_name":"main","required_approvals":1,"enable_push":true}])");
  first.Header("Link", "<" + forge.URL() + "/api/v1/repos/o/r/branch_protections?page=2&limit=1>; rel=\"next\"");
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections", first);
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections?page=2",
              Reply::Json(200, R"([{"rule_name":"release/*","enable_status_check":true}])"));
  const struct {
    std::string json, out;
  } cases[] = {
      {"rule", "[{\"rule\":\"main\"},{\"rule\":\"release/*\"}]\n"},
      {"", "main\t1\teveryone with write access\t\t\nrelease/*\t0\tnobody\tall reported checks\t\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a run of its own, and the options are set on its app directly, with no flags
    // parsed.
    directRun list(h.deps(), {"branch", "protection", "list"});
    list.app->opts.repo = "o/r";
    list.app->opts.json = c.json;
    commandOptions none;
    Error err = callRun<commandOptions>(list, runBranchProtectionList, none);
    ASSERT_FALSE(err) << err.Message();
    // The match is exact, so output left over from the case before would fail here.
    EXPECT_EQ(h.out(), c.out) << c.json;
  }

  directRun view(h.deps(), {"branch", "protection", "view"});
  view.app->opts.repo = "o/r";
  commandOptions rule;
  // Filled by hand, as no command line was parsed; the run takes the rule's name from index 0.
  rule.args = {"release/*"};
  Error err = callRun<commandOptions>(view, runBranchProtectionView, rule);
  EXPECT_THAT(err.Message(), HasSubstr("protection rule \"release/*\" not found in o/r"));
  // The slash and the star are both escaped, so the rule's name stays one segment of the path.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branch_protections/release%2F%2A"), 1u);
}

TEST_F(BranchCommands, ListOnATerminalMarksTheDefaultBranch) {
  forge.Route("GET", "/api/v1/repos/o/r/branches",
              Reply::Json(200, std::string(R"([{"name":"main","commit":{"id":")") + kSHA + R"(","message":"m"}}])"));
  h.outTTY = true;
  auto o = run({"branch", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("main (default)"));
  EXPECT_THAT(o.out, HasSubstr("\x1b[1mmain (default)"));  // bold
  // The style reset right after the seventh digit shows that the SHA was cut there; the next check
  // rules out the twelve digits of piped output.
  EXPECT_THAT(o.out, HasSubstr("0123456\x1b[0m"));
  EXPECT_THAT(o.out, ::testing::Not(HasSubstr("0123456789ab")));
}

TEST_F(BranchCommands, ViewShowsProtectionOnlyForAProtectedBranch) {
  forge.Route(
      "GET", "/api/v1/repos/o/r/branches/main",
      Reply::Json(200, std::string(R"({"name":"main","protected":true,"required_approvals":2,"user_can_push":true,
                                               "commit":{"id":")") +
                           kSHA + R"(","message":"first\nsecond"}})"));
  // dev has an approval count but is not protected, so a view that went by the count alone would
  // show a requirement that does not hold.
  forge.Route("GET", "/api/v1/repos/o/r/branches/dev", Reply::Json(200, R"({"name":"dev","required_approvals":1})"));
  auto o = run({"branch", "view", "main"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(std::string("commit:\t") + kSHA + "\n"));
  EXPECT_THAT(o.out, HasSubstr("protection:\t2 required approvals\n"));
  EXPECT_THAT(o.out, HasSubstr("you can push:\tyes\n"));
  // The view keeps the whole message, where the list stops at its first line.
  EXPECT_THAT(o.out, HasSubstr("--\nfirst\nsecond"));
  o = run({"branch", "view", "dev"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("protection:\t\n"));
  EXPECT_THAT(o.out, HasSubstr("you can push:\tno\n"));
  o = run({"branch", "view", "gone"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("branch \"gone\" not found in o/r"));
}

TEST_F(BranchCommands, CreateFromHEADInACloneSendsItsCommit) {
  // This clone is not the fixture's work directory, so the test calls h.run with its own --cwd;
  // the fixture's run would append the other one.
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  const std::string head = clone.Commit("a.txt", "a\n", "first");
  clone.AddRemote("origin", forge.URL() + "/o/r.git");
  // The reply's sha is x, not the clone's head, so the commit in the POST below must have come
  // from the clone.
  forge.Route("GET", "/api/v1/repos/o/r/commits", Reply::Json(200, R"([{"sha":"x"}])"));
  forge.Route("POST", "/api/v1/repos/o/r/branches",
              Reply::Json(201, R"({"name":"x","commit":{"id":")" + head + R"("}})"));
  auto o = h.run({"branch", "create", "x", "--source", "HEAD", "-R", "o/r", "--cwd", clone.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(forge.Requests("POST", "/api/v1/repos/o/r/branches").at(0).body,
              HasSubstr("\"old_ref_name\":\"" + head + "\""));
}

TEST_F(BranchCommands, ViewOnTheWebOpensTheEscapedBranchPage) {
  // Only the percent sign is escaped, to %25; the slash of the branch name stays a slash in the
  // path.
  forge.Route("GET", "/api/v1/repos/o/r/branches/feature/a%25b", Reply::Json(200, R"({"name":"feature/a%b"})"));
  // d is a copy, changed before the direct run is built from it, so that the run gets the
  // recording browser and the buffer.
  auto d = h.deps();
  auto browser = std::make_shared<recordingBrowser>();
  d.Browser = browser;
  auto out = std::make_shared<terminal::Buffer>();
  d.Streams.Out = out;
  directRun direct(d, {"branch", "view"});
  direct.app->opts.repo = "o/r";
  // Needs a name because the run takes it by non-const reference, which cannot bind to a
  // temporary.
  auto env = direct.env();
  branchViewOptions o;
  o.args = {"feature/a%b"};
  o.web = true;
  Error err = runBranchView(env, o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(browser->opened, std::vector<std::string>{forge.URL() + "/o/r/src/branch/feature/a%25b"});
  // With web set the run returns once the page is open, so the view must not be printed as well.
  EXPECT_EQ(out->String(), "");
}

}  // namespace
}  // namespace vn::app
