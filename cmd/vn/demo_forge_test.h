// The demo instance as scripts/demo starts it, for tests of the executable:
// the fake forge serving scripts/demo.json over real repositories, and an
// environment of a home of its own that reaches it with the demo's token,
// in which git asks vn for the token of a push (vn auth setup-git).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/testing/process.h"
#include "internal/testing/tree.h"

namespace vn {

struct DemoForge : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<testing::Child> forge;
  testing::EnvMap env;

  void SetUp() override {
    using namespace std::chrono_literals;
    forge = std::make_unique<testing::Child>(
        testing::binaryDir() / "internal/testing/vn-fake-forge",
        std::vector<std::string>{testing::sourceDir() / "scripts/demo.json", "--repositories", dir.Join("git")});
    auto base = forge->ReadLine(60s);
    ASSERT_TRUE(base && base->starts_with("http://")) << base.value_or("no address");
    env = testing::IsolatedEnv(dir.Join("home"));
    env["VORNA_INSTANCE_URL"] = *base;
    env["VORNA_TOKEN"] = "demo-token";
    env["VORNA_CLI_NO_UPDATE_NOTIFIER"] = "1";
    env["VORNA_CLI_PAGER"] = "cat";
    // A push git has no credential for fails rather than asks.
    env["GIT_TERMINAL_PROMPT"] = "0";
    std::filesystem::create_directories(dir.Join("home"));
    testing::RunOptions setup;
    setup.args = {"auth", "setup-git"};
    setup.env = env;
    auto configured = testing::RunCommand(testing::binaryDir() / "vn", setup);
    ASSERT_EQ(configured.exit_code, 0) << configured.err;
  }
  void TearDown() override {
    using namespace std::chrono_literals;
    if (!forge) return;
    forge->CloseStdin();
    forge->Wait(30s);
  }
};

}  // namespace vn
