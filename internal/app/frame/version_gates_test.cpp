/*
 * Builds a small command tree, marks commands and flags with minimum versions, and checks the help
 * text, the requirements collected and the verdict for a connected instance. The fixture replaces
 * the version lookup with one that counts its calls, which shows when an answer is reused or never
 * sought. The last test leaves that replacement out and serves the version from the fake forge.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "internal/app/frame/target_fixture_test.h"

namespace vn::app {
namespace {

// vn > project > workflow > list, with a --limit flag on list.
struct Tree {
  // root owns the commands; the pointers below it are valid only as long as it lives. The flag
  // writes into limit, so a Tree must not be copied or moved.
  cli::Command root;
  cli::Command *project, *workflow, *list, *bare;
  std::int64_t limit = 0;
  static std::unique_ptr<cli::Command> named(const char* use) {
    auto c = std::make_unique<cli::Command>();
    c->Use = use;
    return c;
  }
  Tree() {
    root.Use = "vn";
    project = root.AddCommand(named("project"));
    bare = root.AddCommand(named("bare"));
    workflow = project->AddCommand(named("workflow"));
    workflow->Short = "Manage project workflows";
    list = workflow->AddCommand(named("list"));
    // The trailing newlines check that the requirement is set off by one blank line and no more.
    list->Long = "List workflows.\n\n";
    list->Flags().Int64Var(&limit, "limit", "L", 30, "Maximum number of results");
  }
};

TEST(VersionGates, MarksAndHelp) {
  Tree t;
  requireVorna(t.workflow, "29");
  requireVornaFlag(t.list, "limit", "1.23");
  // workflow has no Long, so its Short with a full stop takes that place.
  EXPECT_EQ(t.workflow->Long, "Manage project workflows.\n\nRequires Vorna 29 or newer.");
  EXPECT_EQ(t.list->Flags().Lookup("limit")->Usage, "Maximum number of results (requires Vorna 1.23 or newer)");
  requireVorna(t.list, "30");
  EXPECT_EQ(t.list->Long, "List workflows.\n\nRequires Vorna 30 or newer.");

  // A group's requirement names the subcommand that runs; a flag counts only
  // when it was set.
  auto reqs = vornaRequirements(*t.list);
  ASSERT_EQ(reqs.size(), 2u);
  // list's own 30 comes first, then the 29 of workflow, also under list's path.
  EXPECT_EQ(reqs[0].what, "vn project workflow list");
  EXPECT_EQ(reqs[0].minimum, "30");
  EXPECT_EQ(reqs[1].minimum, "29");
  // Set returns an Error, so false means the value was taken; from here on the flag counts as set.
  ASSERT_FALSE(t.list->Flags().Set("limit", "5"));
  reqs = vornaRequirements(*t.list);
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].what, "--limit");
  EXPECT_TRUE(vornaRequirements(*t.bare).empty());
}

TEST(VersionGates, UnknownFlagStops) {
  Tree t;
  try {
    requireVornaFlag(t.workflow, "nosuch", "1");
    ADD_FAILURE() << "no stop";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "requireVornaFlag: vn project workflow has no flag --nosuch");
  }
}

TEST(VersionGates, ComparableVersion) {
  EXPECT_EQ(comparableVersion("1.24.0-rc1"), "1.24.0");
  EXPECT_EQ(comparableVersion("9.0.0+vorna-1.22.1"), "1.22.1");
  EXPECT_EQ(comparableVersion("dev"), "dev");
}

class VersionCheck : public TargetFixture {
 protected:
  Tree tree;
  // Counts calls of the replaced lookup, not calls of checkVornaVersion.
  std::atomic<int> lookups{0};
  // Read when the lookup runs, through this, so a test may change it or fail between checks.
  std::string reported = "1.22.0";
  bool fail = false;

  // The running command is list, while the minimum sits on its group workflow, so these checks go
  // through the inherited case. Repeated calls only lengthen workflow's help, which is not looked
  // at here.
  std::unique_ptr<application> gated() {
    requireVorna(tree.workflow, "29");
    auto a = app();
    a->command = tree.list;
    a->deps.ServerVersion = [this](const Context&, const transport::Client&) -> Result<std::string> {
      ++lookups;
      if (fail) return Fail(errors::New("unreachable"));
      return reported;
    };
    return a;
  }
  // Each call makes a new client for the same Host, so a reused answer must come from the
  // application's store and not from the client.
  target connected() {
    target t;
    t.Host = instance();
    t.client = std::make_shared<transport::Client>(transport::New(instance(), "", false));
    return t;
  }
};

TEST_F(VersionCheck, TooOldInstanceIsAUsageError) {
  auto a = gated();
  auto err = a->checkVornaVersion(Context::Background(), connected());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "vn project workflow list requires Vorna 29 or newer; " + instance() + " runs Vorna 1.22.0");
  EXPECT_EQ(exitCode(err), 2);
  // The second target on the same instance reuses the answer.
  EXPECT_TRUE(a->checkVornaVersion(Context::Background(), connected()));
  // Two checks and one lookup: the second was answered from the stored version.
  EXPECT_EQ(lookups, 1);
}

TEST_F(VersionCheck, WhatPasses) {
  // Against a minimum of 29, the release candidate counts as 29.0.0 and the third as 29.1. The
  // word dev does not compare as older, and an empty version ends the check before any comparison.
  for (std::string v : {"29.0.1", "29.0.0-rc1", "1.2.3+vorna-29.1", "dev", ""}) {
    reported = v;
    // A new application for each version, since the previous one would answer from its stored
    // version.
    auto a = gated();
    EXPECT_FALSE(a->checkVornaVersion(Context::Background(), connected())) << v;
  }
  fail = true;
  // A failed lookup lets the command through.
  EXPECT_FALSE(gated()->checkVornaVersion(Context::Background(), connected()));

  // No requirement, no client, or no running command: the server is not asked.
  lookups = 0;
  // This application has no stored answer yet, so a count of zero means that nothing was asked.
  auto a = gated();
  a->command = tree.bare;
  EXPECT_FALSE(a->checkVornaVersion(Context::Background(), connected()));
  a->command = tree.list;
  target offline;
  offline.Host = instance();
  EXPECT_FALSE(a->checkVornaVersion(Context::Background(), offline));
  a->command = nullptr;
  EXPECT_FALSE(a->checkVornaVersion(Context::Background(), connected()));
  EXPECT_EQ(lookups, 0);
}

TEST_F(VersionCheck, DefaultLookupAsksTheVersionEndpoint) {
  forge.Route("GET", "/api/v1/version", vn::testing::Reply::Json(200, R"({"version":"1.21.0"})"));
  requireVorna(tree.workflow, "29");
  auto a = app();
  a->command = tree.list;
  auto err = a->checkVornaVersion(Context::Background(), connected());
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("runs Vorna 1.21.0"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace vn::app
