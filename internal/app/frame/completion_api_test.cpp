// Completion that asks the forge, run as shells ask it (vn __complete ...)
// against the fake forge, with real git and real settings files.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/completion.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Reply;

// Every test gets its own fake forge and harness. The two paths are built from h.dir, so h must
// stay declared above them. The directory outside holds no clone, so a run there finds no git
// remote to take a repository from.
struct ForgeCompletion : ::testing::Test {
  testing::FakeForge forge;
  Harness h;
  std::string outside = h.dir.Join("outside");
  std::string debugLog = h.dir.Join("debug.log");

  // The variable is set in the environment of the test process itself, not in h.env, so it would
  // reach later tests if TearDown did not unset it.
  void SetUp() override {
    std::filesystem::create_directories(outside);
    ::setenv("BASH_COMP_DEBUG_FILE", debugLog.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("BASH_COMP_DEBUG_FILE"); }

  // Replaces the whole hosts file. The stream is a temporary that closes at the end of the
  // statement, so the text is on disk before the next run reads it.
  void hosts(const std::string& yaml) {
    std::filesystem::create_directories(h.dir.Join("config"));
    std::ofstream(h.dir.Join("config/hosts.yml")) << yaml;
  }
  // Names the instance and its token through the environment alone, so a test that only needs the
  // API can do without a hosts file.
  void envInstance() {
    h.env["VORNA_INSTANCE_URL"] = forge.URL();
    h.env["VORNA_TOKEN"] = kFixtureToken;
  }
  // Lists the requests in the order they arrived, as "GET /path?query", with no question mark when
  // the query is empty. Comparing the whole list shows that nothing else was asked, not only that
  // the expected request was made.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    // clang-format off
    for (const auto& r : forge.Requests()) out.push_back(r.method + " " + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query));
    // clang-format on
    return out;
  }
  // A log that was never written reads as an empty string, so it can be appended to any failure
  // message.
  std::string debugText() const {
    std::ifstream in(debugLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ForgeCompletion, RepositoriesOfTheAccountAndOfAnOwner) {
  envInstance();
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, R"([{"id":1,"full_name":"o/a","description":"first"},{"id":2,"full_name":"o/b"}])"));
  // The answer has one candidate on each line, a tab before its description if it has one, and
  // last a colon with the directive. Here 4 stands for cli::CompNoFileComp, and the 6 seen further
  // down adds cli::CompNoSpace.
  auto o = h.run({"__complete", "--cwd", outside, "--repo", ""});
  EXPECT_EQ(o.out, "o/a\tfirst\no/b\n:4\n") << o.err;
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/user/repos?limit=50&page=1"}));

  // Forgets the first run's request, so that the next list holds the second run's alone.
  forge.ClearRequests();
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":7,"name":"o"})"));
  forge.Route("GET", "/api/v1/orgs/o/repos",
              Reply::Json(200, R"([{"id":3,"full_name":"o/cli"},{"id":4,"full_name":"o/docs"}])"));
  // With a slash typed, the part before it is taken as an owner: o is looked up as an
  // organisation, then its repositories are listed. The server returns o/cli and o/docs, and the
  // prefix o/c leaves the first.
  o = h.run({"__complete", "--cwd", outside, "--repo", "o/c"});
  EXPECT_EQ(o.out, "o/cli\n:4\n") << o.err;
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/orgs/o", "GET /api/v1/orgs/o/repos?limit=50&page=1"}));
}

TEST_F(ForgeCompletion, CloneRemoteComesFirstWithoutDuplicate) {
  hosts("hosts:\n  " + forge.URL() +
        ":\n    user: ann\n    users:\n      ann: {auth_method: token, credential_store: file}\n");
  envInstance();
  testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", forge.URL() + "/o/r.git");
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, R"([{"id":1,"full_name":"o/a"},{"id":2,"full_name":"o/r","description":"server"}])"));
  auto o = h.run({"__complete", "--cwd", clone.dir(), "--repo", ""});
  // The account's list holds o/r too, second and described as "server". The entry from the clone's
  // remote wins: it stands first, keeps its own description, and the server's copy is dropped.
  EXPECT_EQ(o.out, "o/r\tremote origin\no/a\n:4\n") << o.err << debugText();
}

TEST_F(ForgeCompletion, FailuresGiveNothingAndOneDebugLine) {
  envInstance();
  // The forge takes the request but does not answer it, so the run ends only because completion
  // stops waiting by itself.
  forge.Route("GET", "/api/v1/user/repos", Reply::WithFault(testing::Fault::kHang));
  auto o = h.run({"__complete", "--cwd", outside, "--repo", ""});
  // A failure still prints the directive line, so the shell gets a well-formed answer without
  // candidates and does not fall back to file names.
  EXPECT_EQ(o.out, ":4\n");
  EXPECT_EQ(forge.Requests().size(), 1u) << "no second attempt";
  std::string log = debugText();
  EXPECT_THAT(log, ::testing::StartsWith("vn: "));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // Needing a repository outside a clone: nothing, and nothing is asked.
  h.env.erase("VORNA_INSTANCE_URL");
  forge.ClearRequests();
  // The log is removed so that the last check sees only what the second half writes.
  std::filesystem::remove(debugLog);
  // From here the completion function is called directly instead of through __complete, which lets
  // the test read candidates and directive apart. No instance, no --repo and no clone are left to
  // name a repository.
  auto [root, app] = newRoot(h.deps());
  app->opts.cwd = outside;
  cli::Command cmd;
  auto tags = completeTags(*app)(cmd, {}, "");
  EXPECT_TRUE(tags.candidates.empty());
  EXPECT_EQ(tags.directive, cli::CompNoFileComp);
  EXPECT_TRUE(forge.Requests().empty());
  EXPECT_THAT(debugText(), ::testing::StartsWith("vn: "));
}

TEST_F(ForgeCompletion, EveryMilestoneFlagReadsOnePageOfFifty) {
  envInstance();
  // 160 open milestones m1 ... m160, paged as the server pages them.
  forge.Route("GET", "/api/v1/repos/o/r/milestones", [](const testing::RecordedRequest& r) {
    // Answers with the page the query asks for. With a limit of 50, page 1 holds m1 to m50 and
    // page 4 holds m151 to m160, cut short by the total of 160.
    auto limit = std::stoi(r.Param("limit")), page = std::stoi(r.Param("page"));
    std::string body = "[";
    for (int i = (page - 1) * limit + 1; i <= std::min(page * limit, 160); ++i)
      body += (body.size() > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"title":"m)" +
              std::to_string(i) + R"("})";
    return Reply::Json(200, body + "]");
  });
  // Filters take a comma-separated list: no space after a candidate.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"issue", "create"}, ":4"}, {{"issue", "edit", "5"}, ":4"}, {{"issue", "list"}, ":6"},
      {{"pr", "create"}, ":4"},    {{"pr", "edit", "5"}, ":4"},    {{"pr", "list"}, ":4"},
      {{"search", "issue"}, ":6"},
  };
  // The prefix m15 also fits m150 to m159, but those lie on pages 3 and 4. Getting m15 alone
  // therefore shows that one page was read, which the list of requests confirms for each command.
  for (const auto& [line, directive] : cases) {
    forge.ClearRequests();
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), line.begin(), line.end());
    // The repository is given with -R, so no clone is needed, and the text to complete must come
    // last, right after its flag.
    for (auto a : {"-R", "o/r", "--milestone", "m15"}) args.push_back(a);
    auto o = h.run(args);
    // clang-format off
    EXPECT_EQ(o.out, std::string("m15\n") + directive + "\n") << line[0] << " " << line[1] << ": " << o.err << debugText();
    // clang-format on
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/repos/o/r/milestones?limit=50&page=1&state=open"}))
        << line[0] << " " << line[1];
  }
}

TEST_F(ForgeCompletion, HostsFromSettingsAlone) {
  hosts(
      "hosts:\n  https://a.example:\n    user: x\n    users:\n      y: {auth_method: token, credential_store: file}\n      x: {auth_method: token, credential_store: file}\n  https://b.example: {}\n");
  auto o = h.run({"__complete", "--host", ""});
  // The description lists the accounts of a host, x before y although the file has them the other
  // way round. A host without accounts has no description and so no tab.
  EXPECT_EQ(o.out, "https://a.example\tx, y\nhttps://b.example\n:4\n") << o.err;
  o = h.run({"__complete", "--host", "https://b"});
  EXPECT_EQ(o.out, "https://b.example\n:4\n");
  // Hosts are completed from the file, so the fake forge must not have been asked at all.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(ForgeCompletion, ConfigSetValuesOfHostsAndRemotes) {
  hosts(
      "hosts:\n  https://a.example:\n    user: x\n    users:\n      x: {auth_method: token, credential_store: file}\n");
  testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", "https://u:pw@h.example/o/r.git");
  // What is offered for the value depends on the key before it: default_host takes the hosts of
  // the settings, remote takes the git remotes of the clone.
  auto o = h.run({"__complete", "config", "set", "default_host", ""});
  EXPECT_EQ(o.out, "https://a.example\tx\n:4\n") << o.err;
  o = h.run({"__complete", "--cwd", clone.dir(), "config", "set", "remote", ""});
  EXPECT_EQ(o.out, "origin\thttps://h.example/o/r.git\n:4\n") << o.err;
}

TEST_F(ForgeCompletion, RemotesWithoutPasswords) {
  testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", "https://u:pw@h.example/o/r.git");
  clone.AddRemote("up", "ssh://git:pw@h.example/o/r.git");
  clone.AddRemote("scp", "git:pw@h.example:o/r.git");
  auto o = h.run({"__complete", "--cwd", clone.dir(), "--remote", ""});
  // The https form loses user and password, while the ssh and scp-like forms keep the user and
  // lose the password. The remotes come in the order they were added, not sorted by name.
  EXPECT_EQ(o.out,
            "origin\thttps://h.example/o/r.git\nup\tssh://git@h.example/o/r.git\nscp\tgit@h.example:o/r.git\n:4\n")
      << o.err;
  // Holds whatever the exact layout of the output is, so a change to the expected text above
  // cannot let the password through unnoticed.
  EXPECT_EQ(o.out.find("pw"), std::string::npos);
}

TEST_F(ForgeCompletion, OrganisationsTeamsUsersAndTags) {
  envInstance();
  forge.Route("GET", "/api/v1/user/orgs",
              Reply::Json(200, R"([{"id":1,"name":"acme","full_name":"Acme Inc"},{"id":2,"name":"beta"}])"));
  forge.Route("GET", "/api/v1/orgs/acme/teams",
              Reply::Json(200, R"([{"id":7,"name":"devs","description":"Developers"},{"id":8,"name":"ops"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, R"([{"id":1,"login":"ann","full_name":"Ann"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/tags", Reply::Json(200, R"([{"name":"v1.0"},{"name":"v2.0"}])"));
  auto [root, app] = newRoot(h.deps());
  app->opts.cwd = outside;
  cli::Command cmd;

  auto orgs = completeOrgs(*app)(cmd, {}, "");
  EXPECT_THAT(orgs.candidates, ElementsAre("acme\tAcme Inc", "beta"));
  // Teams are completed in two steps. Until a slash is typed the candidates are organisations,
  // each ending in a slash, and CompNoSpace keeps the cursor there so that the team can follow.
  auto teamOrgs = completeTeams(*app)(cmd, {}, "ac");
  EXPECT_THAT(teamOrgs.candidates, ElementsAre("acme/\tAcme Inc"));
  EXPECT_TRUE(teamOrgs.directive & cli::CompNoSpace);
  auto teams = completeTeams(*app)(cmd, {}, "acme/");
  // The description ends with the team's ID, and a team without a description shows the ID alone.
  EXPECT_THAT(teams.candidates, ElementsAre("acme/devs\tDevelopers (ID 7)", "acme/ops\t(ID 8)"));
  EXPECT_EQ(forge.Requests().back().raw_query, "limit=50&page=1");

  // Users and tags belong to a repository, which must be named here because the working directory
  // is not a clone.
  app->opts.repo = "o/r";
  EXPECT_THAT(completeUsers(*app)(cmd, {}, "").candidates, ElementsAre("ann\tAnn"));
  EXPECT_THAT(completeTags(*app)(cmd, {}, "v2").candidates, ElementsAre("v2.0"));
}

TEST_F(ForgeCompletion, BranchesIssuesRunsAndWorkflows) {
  envInstance();
  testing::GitRepo clone(h.dir.Join("clone"));
  clone.Commit("a", "1", "first");
  clone.Git({"branch", "topic"});
  forge.Route("GET", "/api/v1/repos/o/r/branches",
              Reply::Json(200, R"([{"name":"main","protected":true},{"name":"release"}])"));
  forge.Route("GET", "/api/v1/repos/o/other/branches", Reply::Json(200, R"([{"name":"gh-pages"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/issues",
              Reply::Json(200, R"([{"id":1,"number":12,"title":"Crash on start"}])"));
  forge.Route(
      "GET", "/api/v1/repos/o/r/actions/runs",
      Reply::Json(
          200,
          R"({"total_count":1,"workflow_runs":[{"id":90,"status":"completed","conclusion":"success","display_title":"Fix"}]})"));
  forge.Route("GET", "/api/v1/repos/o/r/actions/workflows",
              Reply::Json(200, R"({"workflows":[{"id":"ci.yml","name":"CI"}]})"));
  auto [root, app] = newRoot(h.deps());
  app->opts.cwd = clone.dir();
  app->opts.repo = "o/r";
  cli::Command cmd;

  // Local branches come first and the forge's are added after them. main exists on both sides and
  // appears once, as the local branch, so its "protected" mark from the forge is not shown.
  EXPECT_THAT(completeBranches(*app)(cmd, {}, "").candidates,
              ElementsAre("main\tlocal branch", "topic\tlocal branch", "release"));
  EXPECT_THAT(completeBranches(*app)(cmd, {}, "r").candidates, ElementsAre("release"));
  // A repository argument names the repository, unless --repo was typed.
  auto byArgument = completeArgumentBranches(*app, completeLocalBranches(*app));
  // opts.repo is still o/r, so the argument o/other is ignored and the fallback lists the clone's
  // branches. Once the option is cleared, the same call asks the forge for o/other.
  EXPECT_THAT(byArgument(cmd, {"o/other"}, "").candidates, ElementsAre("main\tlocal branch", "topic\tlocal branch"));
  app->opts.repo.clear();
  EXPECT_THAT(byArgument(cmd, {"o/other"}, "").candidates, ElementsAre("gh-pages"));
  // Put back because the issues, runs and workflows below are routed for o/r.
  app->opts.repo = "o/r";

  // The typed text is matched against the issue's number, 12, and not its ID, 1.
  EXPECT_THAT(completeIssues(*app, "closed")(cmd, {}, "1").candidates, ElementsAre("12\tCrash on start"));
  auto issues = forge.Requests("GET", "/api/v1/repos/o/r/issues").back();
  EXPECT_EQ(issues.Param("state"), "closed");
  EXPECT_EQ(issues.Param("type"), "issues");
  EXPECT_EQ(issues.Param("limit"), "50");
  EXPECT_THAT(completeRuns(*app)(cmd, {}, "").candidates, ElementsAre("90\tcompleted \u00b7 success \u00b7 Fix"));
  EXPECT_THAT(completeWorkflows(*app)(cmd, {}, "").candidates, ElementsAre("ci.yml\tCI"));
}

TEST(TitleCandidate, NumericTitlesBecomeIDs) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(titleCandidate(3, "2024", "the year"), (P{"3", "2024 the year"}));
  // Spaces around the number do not hide it, a minus sign still makes it a number, and an empty
  // description leaves no space at the end.
  EXPECT_EQ(titleCandidate(3, " -7 ", ""), (P{"3", "-7"}));
  EXPECT_EQ(titleCandidate(3, "v2024", "next"), (P{"v2024", "next"}));
  // Twenty digits do not fit into 64 bits, so the title cannot be read as an ID and stays the
  // candidate.
  EXPECT_EQ(titleCandidate(3, "99999999999999999999", "x"), (P{"99999999999999999999", "x"}));
}

TEST(RemoteDescription, NoPasswordInAnyForm) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://u:pw@h/o/r.git", "https://h/o/r.git"},
      {"ssh://git:pw@h/o/r.git", "ssh://git@h/o/r.git"},
      {"git+ssh://git:pw@h/o/r.git", "git+ssh://h/o/r.git"},
      {"git:pw@h:o/r.git", "git@h:o/r.git"},
      {"git@h:o/r.git", "git@h:o/r.git"},
      {"/srv/git/r.git", "/srv/git/r.git"},
  };
  // An ssh address keeps its user, but git+ssh loses user and password alike. Addresses without a
  // password, such as a local path, come back unchanged.
  for (const auto& [url, want] : cases) EXPECT_EQ(remoteDescription(url), want) << url;
}

}  // namespace
}  // namespace vn::app
