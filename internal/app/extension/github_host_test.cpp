// Extensions from the GitHub host, the whole way: its REST API faked on
// loopback (releases with a build per platform, a repository holding only a
// script), its git address rewritten to the loopback git server, and install,
// list, run, upgrade and remove in turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/auth/sha256.h"
#include "internal/extensions/github/github.h"
#include "internal/extensions/verify.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"
#include "internal/version/platform.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// Hex text of the SHA-256 of the given bytes. release() hashes the same body that its download
// route serves, so the digest in the asset record and the download agree.
std::string bodyDigest(std::string_view s) { return extensions::HexDigest(auth::Sha256(s)); }

// One loopback server plays every part of the host, told apart by path: /gh is the API, /dl holds
// the downloads and /git the repositories. Members initialise in declaration order, so h has to
// stay first: forge, api, work and rewrite are all built from it.
struct GitHubHost : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  std::string api = forge.URL() + "/gh";
  vn::testing::GitRepo work{h.dir.Join("work")};
  // git asks the loopback server whenever vn clones from the GitHub host.
  vn::testing::ScopedEnv rewrite{{{"GIT_CONFIG_COUNT", "1"},
                                  {"GIT_CONFIG_KEY_0", "url." + forge.URL() + "/git/.insteadOf"},
                                  {"GIT_CONFIG_VALUE_0", "https://github.com/"}}};

  GitHubHost() {
    h.env["PATH"] = "/usr/bin:/bin";
    h.sendsNoCanaryBecause = "the forge stands for the extension host, which no credential of an instance reaches";
    // The policy path lies in the harness directory and no test here writes it. The client differs
    // from the one New() returns in its API address alone.
    h.customize = [this](Dependencies& d) {
      d.PolicyFile = h.dir.Join("policy.yml");
      d.GitHub = [this] {
        auto c = extensions::github::New();
        c.API = api;
        return c;
      };
    };
    forge.Fallback([git = vn::testing::GitHTTPBackend(h.dir.Join("served"))](const vn::testing::RecordedRequest& r) {
      if (r.path.rfind("/git/", 0) != 0) return Reply::Json(404, R"({"message":"Not Found"})");
      auto inner = r;
      // Dropping four characters keeps the slash: /git/o/gh-greet.git/info/refs becomes
      // /o/gh-greet.git/info/refs, a path below the served directory.
      inner.path = r.path.substr(4);
      return git(inner);
    });
  }
  // Answers for o/NAME with main as the default branch. The clone address stays on github.com, so
  // a clone gets to the loopback server through the git rewrite above.
  void repository(const std::string& name, int id) {
    forge.Route("GET", "/gh/repos/o/" + name,
                Reply::Json(200, fmt::format(R"({{"id":{0},"name":"{1}","default_branch":"main",)"
                                             R"("html_url":"https://github.com/o/{1}",)"
                                             R"("clone_url":"https://github.com/o/{1}.git","owner":{{"login":"o"}}}})",
                                             id, name)));
    // Without a metadata file the extension declares no aliases and asks for no token.
    forge.Route("GET", "/gh/repos/o/" + name + "/contents/vn-extension.yml",
                Reply::Json(404, R"({"message":"Not Found"})"));
  }
  // Release TAG of gh-hello: a build for this platform and for others, each
  // printing which one it is, with the digests GitHub records.
  void release(const std::string& tag, char commit) {
    const std::string mine = fmt::format("{}-{}", version::OS(), version::Arch());
    std::string assets;
    // The two foreign builds are there to be passed over; installing one of them would show in the
    // platform the script prints.
    for (const std::string& platform : {mine, std::string("freebsd-386"), std::string("windows-arm64")}) {
      const std::string name = "gh-hello-" + platform + (platform.starts_with("windows") ? ".exe" : "");
      const std::string body = "#!/bin/sh\necho \"hello " + tag + " " + platform + " $*\"\n";
      const std::string path = "/dl/" + tag + "/" + name;
      forge.Route("GET", path, Reply::Text(200, body));
      if (!assets.empty()) assets += ",";
      assets += fmt::format(R"({{"name":"{}","size":{},"browser_download_url":"{}{}","digest":"sha256:{}"}})", name,
                            body.size(), forge.URL(), path, bodyDigest(body));
    }
    // A second call answers the same path with a newer tag, which is how the host gains a release
    // between install and upgrade.
    forge.Route("GET", "/gh/repos/o/gh-hello/releases/latest",
                Reply::Json(200, R"({"tag_name":")" + tag + R"(","assets":[)" + assets + "]}"));
    // The commit lookup answers in plain text, not JSON. Forty copies make the length of a SHA-1,
    // so commit has to be a hex digit.
    forge.Route("GET", "/gh/repos/o/gh-hello/commits/" + tag, Reply::Text(200, std::string(40, commit)));
  }
};

TEST_F(GitHubHost, InstallRunUpgradeAndRemove) {
  const std::string mine = fmt::format("{}-{}", version::OS(), version::Arch());
  repository("gh-hello", 7);
  release("v1", 'a');
  auto o = h.run({"extension", "install", "https://github.com/o/gh-hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = h.run({"hello", "there"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "hello v1 " + mine + " there\n");

  // A repository without releases installs its script, cloned from the host.
  repository("gh-greet", 8);
  // The 404 for the latest release is what sends the install to cloning.
  forge.Route("GET", "/gh/repos/o/gh-greet/releases/latest", Reply::Json(404, R"({"message":"Not Found"})"));
  h.dir.Write("work/gh-greet", "#!/bin/sh\necho \"greetings $*\"\n", 0755);
  work.Git({"add", "gh-greet"});
  work.Git({"commit", "-q", "-m", "script"});
  // The path below served repeats the one in the clone address, o/gh-greet.git, which the
  // rewritten request asks for.
  vn::testing::GitRepo served(h.dir.Join("served/o/gh-greet.git"), true);
  work.Git({"push", "-q", served.dir(), "main"});
  // Registered after the commit, since the answer must be the hash that was pushed.
  forge.Route("GET", "/gh/repos/o/gh-greet/commits/main", Reply::Text(200, work.RevParse("HEAD")));
  o = h.run({"extension", "install", "https://github.com/o/gh-greet", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = h.run({"greet", "you"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "greetings you\n");

  o = h.run({"extension", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("hello\thttps://github.com/o/gh-hello\tv1"));
  // With no tag to show, the version is the first 12 characters of the commit.
  EXPECT_THAT(o.out, HasSubstr("greet\thttps://github.com/o/gh-greet\t" + work.RevParse("HEAD").substr(0, 12)));

  release("v2", 'b');
  o = h.run({"extension", "upgrade", "hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = h.run({"hello"});
  // Without arguments $* is empty, so echo leaves the space that follows the platform.
  EXPECT_EQ(o.out, "hello v2 " + mine + " \n");
  // Nothing is newer by now, and upgrading everything still has to succeed.
  o = h.run({"extension", "upgrade", "--all", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;

  o = h.run({"extension", "remove", "hello", "greet", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.run({"extension", "list", "--json", "name"}).out, "[]\n");
  // Nothing from the host ever carried a credential.
  for (const auto& r : forge.Requests()) EXPECT_FALSE(r.HasHeader("Authorization")) << r.path;
}

}  // namespace
}  // namespace vn::app
