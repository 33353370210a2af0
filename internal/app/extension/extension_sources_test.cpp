/*
 * Checks how an extension argument becomes a forge or GitHub source, and what that source then
 * reports for a repository, a release or a file. Parsing is tested without a server; the rest
 * talks to the fixture's fake server `forge`, where a path with no route is read as absent. SetUp
 * registers the repository o/vn-hello, and tests add or replace routes before the call that needs
 * them. Settings such as env, hosts and h.customize go in before source(), which builds a new
 * application on each call.
 */
#include "internal/app/extension/extension_sources.h"

#include <gtest/gtest.h>

#include "internal/app/frame/target_fixture_test.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

TEST(ExtensionRepositoryArguments, GitHubAddressesAndNames) {
  struct gh {
    std::string arg, owner, repo;
    bool github;
  };
  for (const auto& c : std::vector<gh>{{"github.com/OWNER/REPO.git/", "OWNER", "REPO", true},
                                       {"https://github.com/o/gh-x", "o", "gh-x", true},
                                       {"http://github.com/o/gh-x", "", "", false},
                                       {"o/gh-x", "", "", false},
                                       {"https://forge.example/o/vn-x", "", "", false}}) {
    auto r = githubRepository(c.arg);
    ASSERT_TRUE(r) << c.arg << ": " << r.error().Message();
    EXPECT_EQ(r->github, c.github) << c.arg;
    EXPECT_EQ(r->owner, c.owner) << c.arg;
    EXPECT_EQ(r->repo, c.repo) << c.arg;
  }
  // Once the host is github.com, exactly two non-empty parts must follow. These have one part,
  // four parts and an empty owner, and each is a usage error (exit code 2) quoting the argument
  // unchanged.
  for (const char* bad : {"github.com/OWNER", "github.com/OWNER/REPO/tree/main", "https://github.com//r"}) {
    auto r = githubRepository(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(),
              fmt::format("invalid GitHub repository \"{}\": use https://github.com/OWNER/REPO", bad));
    EXPECT_EQ(clierr::ExitCode(r.error()), 2);
  }
  // The last two rows pin the degenerate results: an empty argument gives "." and one made of
  // slashes gives "/", so the name is not empty in either case.
  for (auto [arg, name] : std::vector<std::pair<std::string, std::string>>{
           {"o/vn-x", "vn-x"}, {"h.example/o/vn-x.git", "vn-x"}, {"https://h/o/vn-x/", "vn-x"}, {"", "."}, {"//", "/"}})
    EXPECT_EQ(extensionRepositoryName(arg), name) << arg;
}

class ExtensionSourceFixture : public TargetFixture {
 protected:
  Result<extensionSourcePtr> source(const std::string& argument) {
    a = app();
    cmdEnv = std::make_unique<commandEnv>(*a, cmd);
    return extensionSourceFor(*cmdEnv, argument);
  }
  // The reference points into the object that `s` owns, so callers keep `s` in a local variable
  // for as long as they use it.
  const vornaExtensionSource& forgeSource(const Result<extensionSourcePtr>& s) {
    EXPECT_TRUE(s) << s.error().Message();
    auto* v = dynamic_cast<const vornaExtensionSource*>(s->get());
    EXPECT_NE(v, nullptr);
    return *v;
  }
  // The Authorization header of one repository read through the source.
  std::string authorization(const extensionSource& s) {
    forge.ClearRequests();
    auto r = s.repository(Context::Background());
    EXPECT_TRUE(r) << r.error().Message();
    auto sent = forge.Requests("GET", "/api/v1/repos/o/vn-hello");
    return sent.empty() ? "<none>" : sent[0].Header("Authorization");
  }
  void SetUp() override {
    forge.Route("GET", "/api/v1/repos/o/vn-hello",
                Reply::Json(200, R"({"id":9,"name":"vn-hello","full_name":"o/vn-hello","default_branch":"main",)"
                                 R"("html_url":"http://h/o/vn-hello","clone_url":"http://h/o/vn-hello.git"})"));
  }
  std::unique_ptr<application> a;
  // The environment of a command run on `a`.
  cli::Command cmd;
  // Declared last so that it is destroyed first, while the command and the application it was
  // built on still exist.
  std::unique_ptr<commandEnv> cmdEnv;
};

TEST_F(ExtensionSourceFixture, ForgeSourceIsAnonymousWithoutAnAccountOrItsToken) {
  const std::string arg = instance() + "/o/vn-hello";
  hosts({}, "");
  // A token counts only when the environment also ties it to the instance in the argument. A token
  // for another host, or for no named host, must not be sent here.
  for (const auto& [name, tokenEnv] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
           {"no token", {}},
           {"token for another instance", {{"VORNA_TOKEN", "tok"}, {"VORNA_CLI_HOST", "https://other.example"}}},
           {"token naming no instance", {{"VORNA_TOKEN", "tok"}}}}) {
    SCOPED_TRACE(name);
    env = tokenEnv;
    env["VORNA_CLI_CONFIG_DIR"] = configDir();
    auto s = source(arg);
    const auto& v = forgeSource(s);
    EXPECT_TRUE(v.anonymous);
    EXPECT_EQ(v.kind(), "vorna");
    EXPECT_EQ(v.host(), instance());
    EXPECT_EQ(authorization(v), "");
    // An empty credential.helper makes Git forget the helpers configured so far, so an anonymous
    // clone does not pick up stored credentials.
    EXPECT_EQ(v.cloneArgs().value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"-c", "credential.helper="}));
  }

  // env still holds VORNA_TOKEN from the last row above, so naming the instance is what turns the
  // same token from ignored into sent.
  env["VORNA_INSTANCE_URL"] = instance();
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  auto s = source(arg);
  const auto& v = forgeSource(s);
  EXPECT_FALSE(v.anonymous);
  EXPECT_EQ(authorization(v), "token tok");

  // The JSON has no owner object; "o" appears only in full_name and in the addresses.
  auto repo = v.repository(Context::Background());
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->id, 9);
  EXPECT_EQ(repo->owner, "o");
  EXPECT_EQ(repo->name, "vn-hello");
  EXPECT_EQ(repo->defaultBranch, "main");
  EXPECT_EQ(repo->cloneURL, "http://h/o/vn-hello.git");
}

TEST_F(ExtensionSourceFixture, ForgeReleasesAndFiles) {
  hosts({}, "");
  auto s = source("o/vn-hello");
  ASSERT_TRUE(s) << s.error().Message();
  auto ctx = Context::Background();

  // No release at all is no error.
  EXPECT_EQ((*s)->release(ctx, "").value(), std::nullopt);
  EXPECT_EQ((*s)->release(ctx, "v9").value(), std::nullopt);

  // The ids run 2, 1 and the names b, a, so the checks below fail if the assets are sorted instead
  // of kept in the served order.
  forge.Route("GET", "/api/v1/repos/o/vn-hello/releases/latest",
              Reply::Json(200, R"({"id":4,"tag_name":"v1.0.0","assets":[)"
                               R"({"id":2,"name":"b","size":5,"browser_download_url":"http://x/b"},)"
                               R"({"id":1,"name":"a","size":6,"browser_download_url":"http://x/a"}]})"));
  // This answer has no assets key at all, which must read as an empty list.
  forge.Route("GET", "/api/v1/repos/o/vn-hello/releases/tags/bare", Reply::Json(200, R"({"id":5,"tag_name":"bare"})"));
  auto latest = (*s)->release(ctx, "");
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, 4);
  EXPECT_EQ((*latest)->tag, "v1.0.0");
  ASSERT_EQ((*latest)->assets.size(), 2u);
  EXPECT_EQ((*latest)->assets[0].name, "b");
  EXPECT_EQ((*latest)->assets[0].id, 2);
  EXPECT_EQ((*latest)->assets[1].size, 6);
  EXPECT_EQ((*latest)->assets[1].digest, "");
  auto bare = (*s)->release(ctx, "bare");
  ASSERT_TRUE(bare && *bare);
  EXPECT_TRUE((*bare)->assets.empty());

  forge.Route("GET", "/api/v1/repos/o/vn-hello/raw/vn-extension.yml?ref=abc", Reply::Text(200, "description: hi\n"));
  auto file = (*s)->file(ctx, "abc", "vn-extension.yml");
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_TRUE(file->found);
  EXPECT_EQ(file->bytes, "description: hi\n");
  // No route serves commit def, but the repository itself still answers, so the file is reported
  // as not found without an error.
  auto absent = (*s)->file(ctx, "def", "vn-extension.yml");
  ASSERT_TRUE(absent) << absent.error().Message();
  EXPECT_FALSE(absent->found);

  // Once the repository is gone, its own not-found error comes back.
  forge.Route("GET", "/api/v1/repos/o/vn-hello", Reply::Json(404, R"({"message":"Not Found"})"));
  auto gone = (*s)->file(ctx, "def", "vn-extension.yml");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Message().find("not found"), std::string::npos) << gone.error().Message();
}

TEST_F(ExtensionSourceFixture, GitHubSource) {
  h.customize = [this](Dependencies& d) {
    d.GitHub = [this] {
      // The client is a real one with its API base moved to the fake server, hence the /gh prefix
      // on the routes below.
      auto c = extensions::github::New();
      c.API = forge.URL() + "/gh";
      return c;
    };
  };
  forge.Route(
      "GET", "/gh/repos/o/gh-x",
      Reply::Json(200, R"({"id":3,"name":"gh-x","default_branch":"trunk","html_url":"https://github.com/o/gh-x",)"
                       R"("clone_url":"https://github.com/o/gh-x.git","owner":{"login":"O"}})"));
  forge.Route("GET", "/gh/repos/o/gh-x/releases/latest",
              Reply::Json(200, R"({"tag_name":"v2","assets":[{"name":"gh-x-linux-amd64","size":1,)"
                               R"("browser_download_url":"https://e/a","digest":"sha256:AB"}]})"));
  auto s = source("https://github.com/o/gh-x");
  ASSERT_TRUE(s) << s.error().Message();
  auto ctx = Context::Background();
  EXPECT_EQ((*s)->kind(), "github");
  EXPECT_EQ((*s)->host(), "https://github.com");
  auto repo = (*s)->repository(ctx);
  ASSERT_TRUE(repo) << repo.error().Message();
  // The request used "o" and the answer says "O": the owner is taken from the answer.
  EXPECT_EQ(repo->owner, "O");
  EXPECT_EQ(repo->url, "https://github.com/o/gh-x");
  auto release = (*s)->release(ctx, "");
  ASSERT_TRUE(release && *release);
  ASSERT_EQ((*release)->assets.size(), 1u);
  // "sha256:AB" loses its algorithm prefix and is lowered to "ab", the form extensionAsset::digest
  // promises.
  EXPECT_EQ((*release)->assets[0].digest, "ab");
  EXPECT_EQ((*release)->assets[0].url, "https://e/a");
  EXPECT_EQ((*s)->release(ctx, "v1").value(), std::nullopt);
  EXPECT_EQ((*s)->cloneArgs().value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"-c", "credential.helper="}));

  // Building the source succeeds for a repository that does not exist; the error first shows when
  // repository() asks for it.
  auto missing = source("github.com/o/gh-none");
  ASSERT_TRUE(missing);
  auto err = (*missing)->repository(ctx).error();
  EXPECT_EQ(err.Message(), "repository o/gh-none not found on GitHub");
  // Callers can test for the sentinel error without matching the message, which varies with the
  // repository name.
  EXPECT_TRUE(errors::Is(err, extensions::github::errNotFoundOnGitHub));
}

}  // namespace
}  // namespace vn::app
