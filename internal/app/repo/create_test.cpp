/*
 * Runs the repo create command as a whole against a fake server and compares exit codes, output
 * and the requests the server received. RepoCreate sets up the server, an account and default
 * replies; RepoCreateSource adds real Git repositories, one local and one served over HTTP, for
 * publishing and cloning. Exit code 2 stands for refused usage, 1 for a failure found later and 3
 * for a declined question. Routes registered again within a test replace the earlier reply, and
 * recorded requests add up until they are cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Each test gets a new server and harness. The account is al, a site administrator, and creation
// succeeds for al/x and org/x unless a test registers another reply.
struct RepoCreate : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  RepoCreate() {
    h.env["VORNA_INSTANCE_URL"] = forge.URL();
    h.env["VORNA_TOKEN"] = kFixtureToken;
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"al","is_admin":true})"));
    created("al/x");
    forge.Route("POST", "/api/v1/orgs/org/repos", Reply::Json(201, record("org/x")));
    h.outTTY = true;  // for the success lines
  }
  // Builds the server's JSON for a new repository. Without cloneURL the address is on the fake
  // server itself, for example its URL plus /al/x.git, which the command accepts as a remote; a
  // test passes another address to have it refused. The record says empty is true and has no
  // default branch.
  std::string record(const std::string& name, const std::string& cloneURL = "") {
    return R"({"id":5,"name":"x","full_name":")" + name + R"(","empty":true,"html_url":")" + forge.URL() + "/" + name +
           R"(","clone_url":")" + (cloneURL.empty() ? forge.URL() + "/" + name + ".git" : cloneURL) + R"("})";
  }
  void created(const std::string& name, const std::string& cloneURL = "") {
    forge.Route("POST", "/api/v1/user/repos", Reply::Json(201, record(name, cloneURL)));
  }
  // Counts requests other than GET, adding each comparison as 0 or 1. Zero means that the command
  // changed nothing on the server, though it may have read from it.
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
  // Returns the first recorded body for the path, not the latest, so clear the requests before
  // looking at a later run. With no such request, at(0) throws and the test fails.
  std::string sent(const std::string& path) { return forge.Requests("POST", path).at(0).body; }
};

// Every case must end with exit code 2 and no write. Most are refused from the arguments alone;
// the last one needs the login from the server to see that al is the account and not an
// organization.
TEST_F(RepoCreate, RefusalsBeforeAnything) {
  // A directory that exists but holds no repository. Together with the path named missing, it
  // covers both ways the source check can fail.
  std::filesystem::create_directories(h.dir.Join("plain"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"x", "--license", "MIT"}, "--license requires --auto-init"},
      {{"x", "--license", "MIT", "--readme", "r"}, "--license requires --auto-init"},
      {{"x", "--gitignores", "Go", "--license", "MIT"}, "--gitignores requires --auto-init"},
      {{"x", "--default-branch", "trunk"}, "--default-branch requires --auto-init"},
      {{"x", "--public", "--private"}, "--public cannot be combined with --private"},
      {{"x", "--dry-run", "--clone"},
       "--dry-run cannot be combined with --source or --clone, which change the local clone"},
      {{"org/x", "--org", "other"}, "an OWNER/NAME argument cannot be combined with --org"},
      {{"a/b/c"}, "repository name must be nonempty, at most 100 bytes"},
      {{".."}, "repository name must be nonempty"},
      {{"a\tb"}, "repository name must be nonempty"},
      {{std::string(101, 'n')}, "repository name must be nonempty"},
      {{"x", "--team", "dev"}, "--team requires --org and a team name"},
      {{"org/x", "--team", " "}, "--team requires --org and a team name"},
      {{"x", "--template", ""}, "--template requires owner/repo or a repository URL"},
      {{"x", "--template", "o/t", "--label-template", "Default"},
       "repository initialization options cannot be combined with --template"},
      {{"x", "--copy-webhooks=false"}, "copy options require --template owner/repo"},
      {{"x", "--source", ".", "--clone"},
       "--source publishes a local repository; it cannot be combined with --clone, --template or --auto-init"},
      {{"x", "--push"}, "--push requires --source"},
      {{"x", "--remote-name", "r"}, "--remote-name requires --source"},
      {{"x", "--push", "--remote-name", "r"}, "--push and --remote-name require --source"},
      {{"x", "-d", std::string(2049, 'd')}, "description cannot exceed 2048 characters"},
      {{"x", "--source", h.dir.Join("plain")}, "--source " + h.dir.Join("plain") + " is not a Git repository; run git init first"},
      {{"x", "--source", h.dir.Join("missing")}, "is not a Git repository; run git init first"},
      {{"x", "-R", "o/r"}, "--repo is not used by repo create; did you mean: vn repo create o/x"},
      {{}, "repo create requires a repository name argument"},
      {{"al/x", "--team", "dev"}, "--team requires a repository owned by an organization"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> line{"repo", "create"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto o = h.run(line);
    EXPECT_EQ(o.code, 2) << c.err << "\n" << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Requests add up over the whole loop, so this one check covers all the cases.
  EXPECT_EQ(writes(), 0u);
}

TEST_F(RepoCreate, TemplatesTakeTheServersNames) {
  forge.Route("GET", "/api/v1/licenses", Reply::Json(200, R"([{"key":"MIT"}])"));
  forge.Route("GET", "/api/v1/gitignore/templates", Reply::Json(200, R"(["Go","C"])"));
  // Different case and stray spaces on purpose: the request must carry MIT and Go,C as the server
  // spells them.
  auto o = h.run({"repo", "create", "x", "--auto-init", "--license", "mit", "--gitignores", " go , c"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Standard output holds only the address, so scripts can read it; the success line goes to
  // standard error.
  EXPECT_EQ(o.out, forge.URL() + "/al/x\n");
  EXPECT_THAT(o.err, HasSubstr("Created repository al/x"));
  EXPECT_THAT(sent("/api/v1/user/repos"), HasSubstr(R"("license":"MIT")"));
  EXPECT_THAT(sent("/api/v1/user/repos"), HasSubstr(R"("gitignores":"Go,C")"));

  // Forgets the creation above, so that writes() counts only what follows. The routes stay in
  // place.
  forge.ClearRequests();
  o = h.run({"repo", "create", "x", "--auto-init", "--license", "foo"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(R"(unknown license "foo"; complete --license with Tab to see the server's licenses)"));
  EXPECT_EQ(writes(), 0u);

  // The dry run shows the request it would make, but no write arrives.
  o = h.run({"repo", "create", "x", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out + o.err, HasSubstr("/api/v1/user/repos"));
  EXPECT_EQ(writes(), 0u);

  // The account itself as --org, in another case, is the account.
  o = h.run({"repo", "create", "AL/x", "--private"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The body must be found under the user path. Had AL been taken for an organization, the request
  // would have gone elsewhere and sent() would throw.
  EXPECT_THAT(sent("/api/v1/user/repos"), HasSubstr(R"("private":true)"));
}

TEST_F(RepoCreate, FromATemplate) {
  forge.Route("POST", "/api/v1/repos/o/t/generate", Reply::Json(201, record("org/x")));
  // --copy-webhooks is the one copy flag that is off by default. Content is copied without being
  // asked for, as the checks on the body show.
  auto o = h.run({"repo", "create", "org/x", "--template", "o/t", "--default-branch", "trunk", "--copy-webhooks"});
  ASSERT_EQ(o.code, 0) << o.err;
  const auto body = sent("/api/v1/repos/o/t/generate");
  EXPECT_THAT(body, HasSubstr(R"("owner":"org","name":"x")"));
  EXPECT_THAT(body, HasSubstr(R"("git_content":true)"));
  EXPECT_THAT(body, HasSubstr(R"("webhooks":true)"));
  EXPECT_THAT(body, HasSubstr(R"("default_branch":"trunk")"));

  // The same path now answers that o/t is no template. This is learned from the server after the
  // flags passed, so the exit code is 1 and not 2.
  forge.Route("POST", "/api/v1/repos/o/t/generate", Reply::Json(422, R"({"message":"o/t is not a template"})"));
  o = h.run({"repo", "create", "x", "--template", "o/t"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err,
              HasSubstr("--template requires a template repository; mark it with vn repo edit o/t --as-template"));
}

TEST_F(RepoCreate, TeamAccess) {
  // The server calls the team Dev and the command line says dev, so the lookup has to ignore case.
  // The grant then uses the ID 9 in its path.
  forge.Route("GET", "/api/v1/orgs/org/teams",
              Reply::Json(200, R"([{"id":9,"name":"Dev"}])").Header("X-Total-Count", "1"));
  forge.Route("PUT", "/api/v1/teams/9/repos/org/x", Reply::Json(204, ""));
  auto o = h.run({"repo", "create", "org/x", "--team", "dev"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Granted team dev access to org/x"));

  // The unknown team is noticed before the creation, but only after asking the server, hence exit
  // code 1.
  o = h.run({"repo", "create", "org/x", "--team", "ops"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(team "ops" not found in organization org)"));

  // The grant fails when the repository already exists. Both the success line and the error must
  // appear, so the user knows that org/x was created.
  forge.Route("PUT", "/api/v1/teams/9/repos/org/x", Reply::Json(500, R"({"message":"broken"})"));
  o = h.run({"repo", "create", "org/x", "--team", "dev"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Created repository org/x"));
  EXPECT_THAT(o.err, HasSubstr(R"(created org/x, but could not grant team "dev" access)"));
}

TEST_F(RepoCreate, TheFormAsksAndTheQuestionConfirms) {
  // Answers the form with fixed values and records what it was shown and asked, so the test can
  // check both directions.
  auto prompter = std::make_shared<scriptedRepoPrompter>();
  prompter->values = {.Owner = "org",
                      .Name = "x",
                      .Description = "d",
                      .Private = true,
                      .AutoInit = true,
                      .License = "MIT",
                      .Gitignores = {"Go", "C"},
                      .Clone = false};
  // Marks the streams as terminals. Without this, a command with no name ends in a usage error, as
  // in RefusalsBeforeAnything.
  h.inTTY = h.errTTY = h.outTTY = true;
  h.adjust = [prompter](Dependencies& d) { d.Prompter = prompter; };
  forge.Route("GET", "/api/v1/user/orgs", Reply::Json(200, R"([{"id":3,"name":"org"}])").Header("X-Total-Count", "1"));
  forge.Route("GET", "/api/v1/licenses", Reply::Json(200, R"([{"key":"MIT"}])"));
  forge.Route("GET", "/api/v1/gitignore/templates", Reply::Json(200, R"(["Go","C"])"));
  auto o = h.run({"repo", "create"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The account is offered first, then its organizations.
  EXPECT_EQ(prompter->shown.Owners, (std::vector<std::string>{"al", "org"}));
  ASSERT_EQ(prompter->asked.size(), 2u);
  // The second entry is the confirmation. Its wording uses the form's answers: private, org and x.
  EXPECT_EQ(prompter->asked[1], "Create private repository org/x on " + forge.URL() + "?");
  // The chosen owner is not the account, so the request goes to the organization's path.
  const auto body = sent("/api/v1/orgs/org/repos");
  EXPECT_THAT(body, HasSubstr(R"("gitignores":"Go,C")"));
  EXPECT_THAT(body, HasSubstr(R"("auto_init":true)"));

  // The same answers, but the final question is declined.
  prompter->confirm = false;
  o = h.run({"repo", "create"});
  EXPECT_EQ(o.code, 3);
}

// Adds a local repository to publish and a bare one that the server offers at the address in the
// default reply. The bare one must exist beforehand, because the fake creation only returns JSON
// and makes no Git repository.
struct RepoCreateSource : RepoCreate {
  vn::testing::GitRepo local{h.dir.Join("local")};
  RepoCreateSource() {
    // Requests that match no route go to the Git backend, so pushes and clones use the same
    // address as the API.
    forge.Fallback(vn::testing::GitHTTPBackend(h.dir.Join("served")));
    vn::testing::GitRepo bare(h.dir.Join("served/al/x.git"), true);
  }
  // Returns git's output with its line break, so expected values end in one; an unset key gives an
  // empty string.
  std::string config(const std::string& key) { return local.Try({"config", "--get", key}).out; }
};

TEST_F(RepoCreateSource, PublishesAndPushes) {
  local.Commit("a", "a", "first");
  h.outTTY = false;
  auto o = h.run({"repo", "create", "x", "--source", local.dir(), "--push", "--json", "empty,default_branch"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  // The server's reply said empty and named no branch, so both values show that the record was
  // updated after the push.
  EXPECT_EQ(o.out, R"({"default_branch":"main","empty":false})"
                   "\n");
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/al/x.git\n");
  EXPECT_EQ(config("branch.main.remote"), "origin\n");
  vn::testing::GitRepo served(h.dir.Join("served/al/x.git"), true);
  // Comparing commit IDs shows that the commit itself arrived, not only that the command reported
  // success.
  EXPECT_EQ(served.RevParse("main"), local.RevParse("HEAD"));

  // The remote name is taken now.
  o = h.run({"repo", "create", "x", "--source", local.dir()});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("already has a remote origin; pass --remote-name"));
}

TEST_F(RepoCreateSource, ClonesAfterWritingTheAddress) {
  std::string parent = h.dir.Join("parent");
  std::filesystem::create_directories(parent);
  // The clone goes into a directory named after the repository under --cwd, here parent/x.
  auto o = h.run({"repo", "create", "x", "--clone", "--cwd", parent});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/al/x\n");
  EXPECT_EQ(vn::testing::GitRepo(parent + "/x").Try({"config", "--get", "remote.origin.url"}).out,
            forge.URL() + "/al/x.git\n");

  // With the served repository gone, the creation still succeeds and the clone fails. The address
  // on standard output shows that it was printed before the clone was tried.
  std::filesystem::remove_all(h.dir.Join("served/al/x.git"));
  std::filesystem::create_directories(h.dir.Join("parent2"));
  o = h.run({"repo", "create", "x", "--clone", "--cwd", h.dir.Join("parent2")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, forge.URL() + "/al/x\n");
  EXPECT_THAT(o.err, HasSubstr("created al/x, but could not clone it"));
}

TEST_F(RepoCreateSource, ChecksBeforeCreating) {
  // The local repository has no commit yet, so the commit check must answer before the branch
  // check.
  auto o = h.run({"repo", "create", "x", "--source", local.dir(), "--push"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--push requires a commit in --source " + local.dir() + "; commit first"));
  local.Commit("a", "a", "first");
  // Now there is a commit but no current branch, which leads to the other refusal.
  local.Git({"checkout", "-q", "--detach"});
  o = h.run({"repo", "create", "x", "--source", local.dir(), "--push"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--push requires a checked-out branch in --source"));

  vn::testing::GitRepo sha256(h.dir.Join("sha256"));
  // The object format is fixed when a repository is initialized, so the repository is made anew
  // with SHA-256.
  std::filesystem::remove_all(sha256.dir() + "/.git");
  sha256.Git({"init", "-q", "--object-format=sha256"});
  o = h.run({"repo", "create", "x", "--source", sha256.dir(), "--object-format", "sha1"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--object-format sha1 cannot be combined with --source " + sha256.dir() +
                               ", a sha256 repository"));
  EXPECT_EQ(writes(), 0u);
  // Without --object-format the local format is taken over and sent to the server.
  o = h.run({"repo", "create", "x", "--source", sha256.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(sent("/api/v1/user/repos"), HasSubstr(R"("object_format_name":"sha256")"));
  // The creation is the only write: adding a remote without --push sends nothing further.
  EXPECT_EQ(forge.Count("POST", "/api/v1/user/repos"), writes());
}

TEST_F(RepoCreateSource, OverSSHTheRemoteIsTheSSHAddress) {
  std::filesystem::create_directories(h.dir.Join("config"));
  // Sets the protocol to SSH for this server only through the configuration file. The command gets
  // no --push, so no SSH connection is needed.
  h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() + ":\n    git_protocol: ssh\n");
  const std::string ssh = "ssh://git@127.0.0.1:2222/al/x.git";
  forge.Route("POST", "/api/v1/user/repos",
              Reply::Json(201, R"({"id":5,"full_name":"al/x","html_url":"h","clone_url":")" + forge.URL() +
                                   R"(/al/x.git","ssh_url":")" + ssh + R"("})"));
  auto o = h.run({"repo", "create", "x", "--source", local.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  // The reply holds both addresses, and the configured protocol decides which becomes the remote.
  EXPECT_EQ(config("remote.origin.url"), ssh + "\n");
}

TEST_F(RepoCreateSource, AnAddressElsewhereIsNotAdded) {
  // Replaces the default reply with one whose clone address lies on another host.
  created("al/x", "http://elsewhere.example/al/x.git");
  local.Commit("a", "a", "first");
  auto o = h.run({"repo", "create", "x", "--source", local.dir(), "--push"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("created al/x, but could not add it as Git remote origin: Vorna clone URL does not "
                               "match the selected instance and repository"));
  // The address must not reach the local configuration, and the push must not start either,
  // although the repository was created.
  EXPECT_EQ(config("remote.origin.url"), "");
  EXPECT_THAT(o.err, Not(HasSubstr("Pushed")));
}

}  // namespace
}  // namespace vn::app
