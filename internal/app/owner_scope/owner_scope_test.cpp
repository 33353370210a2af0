/*
 * Checks that conflicting levels are refused, that the instance level resolves without a
 * repository, and that each level gets its own settings address. Tests that resolve use the target
 * fixture, while the address test needs no more than a host.
 */
#include "internal/app/owner_scope/owner_scope.h"

#include <gtest/gtest.h>

#include "internal/app/frame/target_fixture_test.h"

namespace vn::app {
namespace {

class Scope : public TargetFixture {
 protected:
  cli::Command cmd;
};

TEST_F(Scope, AtMostOneLevel) {
  struct Case {
    ownerScope scope;
    std::string repo, message;
  };
  // The last case sets every level and must still report just the first two.
  std::vector<Case> cases = {
      {{"acme", false, false}, "o/r", "--org cannot be combined with --repo"},
      {{"", true, true}, "", "--account cannot be combined with --global"},
      {{"acme", true, true}, "o/r", "--org cannot be combined with --account"},
  };
  auto a = app();
  for (const auto& c : cases) {
    a->opts.repo = c.repo;
    commandEnv env(*a, cmd);
    auto [scope, t, err] = c.scope.resolve(env);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(clierr::ExitCode(err), 2);
    // The refusal comes before the target is resolved, so no host is filled in.
    EXPECT_TRUE(t.Host.empty());
  }
}

TEST_F(Scope, GlobalNeedsNoRepository) {
  hosts({"alice"}, "alice");
  token("alice", "t");
  auto a = app();
  ownerScope s{"", false, true};
  commandEnv env(*a, cmd);
  auto [scope, t, err] = s.resolve(env);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(scope.Global);
  EXPECT_EQ(t.Repo, "");
  EXPECT_EQ(ownerSettingsURL(scope, {"hooks", "7"}, t), instance() + "/-/admin/hooks/7");
}

TEST(OwnerSettingsURL, Levels) {
  target t;
  // The trailing slash must not be doubled in the addresses below.
  t.Host = "https://h.example/";
  EXPECT_EQ(ownerSettingsURL(ownerScope{"", true, false}.of(""), {"actions", "runners", "3"}, t),
            "https://h.example/user/settings/actions/runners/3");
  // The name is escaped as one segment: its blank becomes %20 and its slash %2F, so it cannot
  // split the path.
  EXPECT_EQ(ownerSettingsURL(ownerScope{"a b/c", false, false}.of(""), {"hooks", "7"}, t),
            "https://h.example/org/a%20b%2Fc/settings/hooks/7");
  EXPECT_EQ(ownerSettingsURL(ownerScope{}.of("o/r"), {"hooks", "7"}, t), "https://h.example/o/r/settings/hooks/7");
}

}  // namespace
}  // namespace vn::app
