// Which repository and owner vn wiki and vn package act on in real clones
// with several remotes.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/vn/paths_support_test.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"

namespace vn::paths {
namespace {

using testing::GitRepo;
using testing::Reply;

// Git and the API share one address here, with al/r as a fork of o/r. Session is a base, so `dir`
// and `forge` are constructed before `served` is initialised from `dir`.
struct CloneOwners : ::testing::Test, Session {
  std::string served = dir.Join("served");

  void SetUp() override {
    forge.Fallback(testing::GitHTTPBackend(served));
    GitRepo seed(dir.Join("seed"));
    seed.Commit("README", "hello\n", "first");
    // The directory layout follows the clone addresses in record(): o/r is stored as
    // served/o/r.git and cloned from URL/o/r.git. Both repositories get the same commit from the
    // seed.
    for (const std::string name : {"o/r", "al/r"}) {
      GitRepo bare(served + "/" + name + ".git", true);
      seed.Git({"push", "-q", bare.dir(), "main"});
    }
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record("o/r")));
    forge.Route("GET", "/api/v1/repos/al/r",
                Reply::Json(200, record("al/r", R"(,"fork":true,"parent":)" + record("o/r"))));
    for (const std::string owner : {"o", "al"}) {
      forge.Route("GET", "/api/v1/repos/" + owner + "/r/wiki/pages", Reply::Json(200, "[]"));
      forge.Route("GET", "/api/v1/packages/" + owner, Reply::Json(200, "[]"));
    }
    // The account is al, the fork's owner, so an answer of "o" cannot come from the account's
    // name.
    login();
  }
  std::string record(const std::string& name, const std::string& extra = "") {
    // Doubled braces are fmt's escape for one literal brace. `extra` lands just before the closing
    // brace, so it must begin with a comma, as the fork and parent fields do.
    return fmt::format(R"({{"id":1,"name":"r","full_name":"{0}","default_branch":"main","has_wiki":true,)"
                       R"("html_url":"{1}/{0}","clone_url":"{1}/{0}.git"{2}}})",
                       name, forge.URL(), extra);
  }
  // The owners whose wiki and packages one run of each command asked for.
  std::pair<std::string, std::string> asked(const std::string& cwd) {
    forge.ClearRequests();
    auto w = vn({"wiki", "list"}, cwd);
    EXPECT_EQ(w.exit_code, 0) << w.err;
    auto p = vn({"package", "list"}, cwd);
    EXPECT_EQ(p.exit_code, 0) << p.err;
    std::string wiki, package;
    for (const auto& r : forge.Requests()) {
      // "/api/v1/repos/" has 14 characters, so in /api/v1/repos/al/r/wiki/pages the owner runs
      // from 14 up to "/r/wiki" at 16: "al".
      if (r.path.ends_with("/wiki/pages")) wiki = r.path.substr(14, r.path.find("/r/wiki") - 14);
      // "/api/v1/packages/" has 17 characters; the rest of the path is the owner.
      if (r.path.starts_with("/api/v1/packages/")) package = r.path.substr(17);
    }
    return {wiki, package};
  }
};

TEST_F(CloneOwners, AForkCloneActsOnTheParentWhateverItsBranchTracks) {
  const std::string parent = dir.Join("clones");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "clone", "al/r"}, parent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  GitRepo clone(parent + "/r");
  ASSERT_EQ(clone.Try({"config", "--get", "remote.upstream.url"}).out, forge.URL() + "/o/r.git\n");
  EXPECT_EQ(asked(clone.dir()), (std::pair<std::string, std::string>{"o", "o"}));

  // A branch pushed to the fork still selects the parent.
  clone.Git({"switch", "-q", "-c", "topic"});
  clone.Commit("t", "t", "topic");
  clone.Git({"push", "-q", "-u", "origin", "topic"});
  EXPECT_EQ(asked(clone.dir()), (std::pair<std::string, std::string>{"o", "o"}));

  // --owner and -R name others.
  forge.ClearRequests();
  r = vn({"package", "list", "--owner", "al"}, clone.dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/al"), 1u);
  r = vn({"wiki", "list", "-R", "al/r"}, clone.dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/al/r/wiki/pages"), 1u);
}

TEST_F(CloneOwners, AnUpstreamOnAnInstanceWithoutAnAccountIsPassedOver) {
  const std::string parent = dir.Join("clones");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "clone", "al/r", "--no-upstream"}, parent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  GitRepo clone(parent + "/r");
  // The clone has origin on al/r and this foreign upstream. The forge still records o/r as the
  // parent, so the answer "al" shows that the record alone does not move the commands there.
  clone.AddRemote("upstream", "https://elsewhere.example/x/r.git");
  EXPECT_EQ(asked(clone.dir()), (std::pair<std::string, std::string>{"al", "al"}));
}

}  // namespace
}  // namespace vn::paths
