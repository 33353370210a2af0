// Pull request commands that work in a clone: a fake forge that serves o/r
// over smart HTTP beside its API, a seed repository to build history in,
// and a clone whose origin is the forge's o/r.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"

namespace vn::app {

struct PullCloneTest : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  std::string root = h.dir.Join("served");
  vn::testing::GitRepo served{root + "/o/r.git", true};
  vn::testing::GitRepo seed{h.dir.Join("seed")};
  std::unique_ptr<vn::testing::GitRepo> clone;

  void SetUp() override {
    forge.Fallback(vn::testing::GitHTTPBackend(root));
    forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"login":"alice"})"));
    h.env["VORNA_TOKEN"] = kFixtureToken;
    h.env["VORNA_CLI_HOST"] = forge.URL();
  }
  // Publishes the seed's refs and clones o/r, on main; the git requests of
  // the clone are not kept.
  void publish(const std::vector<std::string>& refs) {
    std::vector<std::string> push{"push", "-q", "--force", served.dir()};
    push.insert(push.end(), refs.begin(), refs.end());
    seed.Git(push);
    clone = std::make_unique<vn::testing::GitRepo>(h.dir.Join("clone"));
    clone->AddRemote("origin", forge.URL() + "/o/r.git");
    clone->Git({"fetch", "-q", "origin"});
    clone->Git({"reset", "-q", "--hard", "origin/main"});
    forge.ClearRequests();
  }
  // `vn pr ARGS... --cwd CLONE`.
  Outcome pr(std::vector<std::string> args) {
    args.insert(args.begin(), "pr");
    args.insert(args.end(), {"--cwd", clone->dir()});
    return h.run(args);
  }
  std::string requests() {
    std::string out;
    for (const auto& r : forge.Requests()) out += r.method + " " + r.path + "\n";
    return out;
  }
};

}  // namespace vn::app
