// An application over real settings files, a file credential store and the
// fake forge, for the target resolution tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/terminal/io.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"

namespace vn::app {

class TargetFixture : public ::testing::Test {
 protected:
  // The command-test fixture underneath: its directory, environment and forge.
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::TempDir& dir = h.dir;
  std::map<std::string, std::string>& env = h.env;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // Terminal streams and the prompter, for the questions.
  bool tty = false;
  std::shared_ptr<terminal::Prompter> prompter;

  std::string instance() const { return forge.URL(); }
  std::string configDir() const { return dir.Join("config"); }

  void writeFile(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(configDir());
    std::ofstream(configDir() + "/" + name) << content;
  }
  // hosts.yml with the fake forge and the given accounts (token accounts in
  // the file store); `active` may be empty.
  void hosts(const std::vector<std::string>& accounts, const std::string& active, const std::string& extra = "") {
    std::string y = "hosts:\n  " + instance() + ":\n";
    if (!active.empty()) y += "    user: " + active + "\n";
    y += extra;
    if (!accounts.empty()) {
      y += "    users:\n";
      for (const auto& a : accounts) y += "      " + a + ": {auth_method: token, credential_store: file}\n";
    }
    writeFile("hosts.yml", y);
  }
  void token(const std::string& account, const std::string& value,
             std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> expires = std::nullopt) {
    auth::Store store;
    store.Dir = configDir();
    ASSERT_FALSE(store.Save(instance(), account, "file", {value, "", expires, {}}));
  }

  std::unique_ptr<application> app() {
    h.inTTY = h.errTTY = tty;
    h.now = now;
    h.adjust = [this](Dependencies& d) {
      d.Credentials = std::make_shared<auth::Store>();
      d.Credentials->Dir = configDir();
      d.Client = transport::New;
      d.Prompter = prompter;
    };
    return h.app();
  }

  // The Authorization and Sudo headers the forge saw for one GET through t's client.
  std::pair<std::string, std::string> sentAs(const target& t) {
    forge.ClearRequests();
    auto r = t.client->Do(transport::RequestContext(Context::Background()), "GET", "/repos/o/r");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
    auto reqs = forge.Requests("GET", "/api/v1/repos/o/r");
    if (reqs.size() != 1) return {"<none>", "<none>"};
    return {reqs[0].Header("Authorization"), reqs[0].Header("Sudo")};
  }

  void SetUp() override {
    forge.Route("GET", "/api/v1/repos/o/r", vn::testing::Reply::Json(200, R"({"full_name":"o/r"})"));
  }
};

inline int exitCode(const Error& err) { return clierr::ExitCode(err); }

}  // namespace vn::app
