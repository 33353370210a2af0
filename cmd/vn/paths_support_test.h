// The built vn run as a child process against a fake forge on loopback, in
// an environment of its own: the road a user's command takes, end to end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/testing/tree.h"

namespace vn::paths {

inline std::string binary() { return testing::binaryDir() / "vn"; }

struct Session {
  testing::TempDir dir;
  testing::FakeForge forge;
  testing::EnvMap env;

  Session() {
    env = testing::IsolatedEnv(dir.Join("home"));
    env["VORNA_CLI_CONFIG_DIR"] = dir.Join("config");
    env["VORNA_CLI_NO_UPDATE_NOTIFIER"] = "1";
    env["GIT_CONFIG_NOSYSTEM"] = "1";
    env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "Al";
    env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "al@example.com";
  }

  // `vn ARGS` in `cwd` (the session's directory when empty).
  testing::RunResult vn(const std::vector<std::string>& args, const std::string& cwd = "",
                        const std::string& input = "") {
    testing::RunOptions opts;
    opts.args = args;
    opts.env = env;
    opts.cwd = cwd.empty() ? dir.path() : cwd;
    opts.stdin_text = input;
    opts.timeout = std::chrono::seconds(120);
    return testing::RunCommand(binary(), opts);
  }

  // Logs in as `login` with a token kept in a file; the forge answers who
  // the token belongs to.
  void login(const std::string& login = "al") {
    forge.Route("GET", "/api/v1/user", testing::Reply::Json(200, R"({"id":1,"login":")" + login + R"("})"));
    auto r = vn({"auth", "login", "--host", forge.URL(), "--with-token", "--credential-store", "file"}, "", "tok\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  std::string hosts() const { return dir.Read("config/hosts.yml").value_or(""); }

  std::string requests() const {
    std::string out;
    for (const auto& r : forge.Requests()) out += r.method + " " + r.path + "\n";
    return out;
  }
};

}  // namespace vn::paths
