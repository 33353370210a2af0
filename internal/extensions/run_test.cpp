/*
 * Checks the environment filter on plain lists, then runs real shell scripts to observe arguments,
 * environment, directory and exit status from the child's side.
 */
#include "internal/extensions/run.h"

#include <gtest/gtest.h>

#include "internal/testing/process.h"

namespace vn::extensions {
namespace {

TEST(ExtensionEnvironment, WithholdsCredentialsAndSetsTheMap) {
  // PATH is inherited and also set, so it appears once, with the set value, among the map's
  // entries at the end.
  auto env = Environ({"A=1", "VORNA_TOKEN=t", "GH_HOST=h", "GITHUB_TOKEN=g", "PATH=/bin", "NOVALUE", "B=2"},
                     {{"PATH", "/shim:/bin"}, {"VORNA_CLI_EXTENSION", "x"}});
  EXPECT_EQ(env, (std::vector<std::string>{"A=1", "NOVALUE", "B=2", "PATH=/shim:/bin", "VORNA_CLI_EXTENSION=x"}));
}

TEST(ExtensionRun, ExactEnvironmentAndExitStatus) {
  testing::TempDir dir;
  // The printed count of 1 shows that "a b" is not split at its space.
  auto script = dir.Write("vn-x", "#!/bin/sh\necho \"$# $1 ${SECRET-unset} $(pwd)\"\nexit 3\n", 0755);
  auto out = std::make_shared<terminal::Buffer>();
  auto [code, err] = extensions::Run(
      {.Path = script, .Args = {"a b"}, .Dir = dir.path(), .Env = {"PATH=/bin:/usr/bin"}, .Stdout = out});
  EXPECT_FALSE(err);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(out->String(), "1 a b unset " + dir.path() + "\n");

  auto killer = dir.Write("vn-k", "#!/bin/sh\nkill -9 $$\n", 0755);
  // SIGKILL is signal 9, hence 128 + 9 = 137.
  EXPECT_EQ(extensions::Run({.Path = killer, .Env = {"PATH=/bin:/usr/bin"}}).Value, 137);

  auto [_, startErr] = extensions::Run({.Path = dir.Join("missing")});
  EXPECT_TRUE(startErr);
}

}  // namespace
}  // namespace vn::extensions
