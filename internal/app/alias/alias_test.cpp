/*
 * Drives the alias commands end to end through Harness, running whole command lines against a
 * config/config.yml and checking exit code, output and the file itself. Commands run on one
 * Harness share that file, so later steps in a test build on earlier ones and cannot be reordered
 * freely. Exit code 2 marks a usage error, and the refused changes must leave the file byte for
 * byte as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;

TEST(Alias, SetRunsAndReplaces) {
  Harness h;
  h.outTTY = true;
  auto o = h.run({"alias", "set", "v", " vn version "});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Added alias v for \"version\""));
  EXPECT_THAT(h.dir.Read("config/config.yml").value_or(""), HasSubstr("v: version"));
  o = h.run({"v"});
  EXPECT_EQ(o.code, 0) << o.err;
  // rfind with position 0 tests for a prefix, so the text after "vn version " is free to change.
  EXPECT_EQ(o.out.rfind("vn version ", 0), 0u) << o.out;

  o = h.run({"alias", "set", "v", "version"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("alias v already expands to \"version\"; replace it with --clobber"));
  // Even an identical expansion counts as a replacement: it needs --clobber and reports Changed.
  o = h.run({"alias", "set", "v", "version", "--clobber"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Changed alias v from \"version\" to \"version\""));
}

TEST(Alias, RefusedSets) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"il", "issue", "list", "--label", "bug"},
       "unknown flag: --label; quote an expansion with flags: vn alias set il \"issue list --state all\""},
      {{"il", "issue", "list"}, "the expansion must be one argument; quote it: vn alias set il \"issue list\""},
      {{"il"}, "missing expansion"},
      {{"version", "config list"}, "alias \"version\" collides with a built-in command or an extension"},
      {{"sh", "!ls"}, "shell aliases are not supported"},
      {{"me", "me"}, "alias cycle involving \"me\""},
      {{"foo", "nosuch"}, "alias \"foo\" targets unknown command \"nosuch\""},
      {{"1x", "version"}, "invalid alias name \"1x\""},
  };
  // A fresh Harness keeps the cases independent. The config is written first, without an aliases
  // key, so that a stray save would show as a difference.
  for (const auto& c : cases) {
    Harness h;
    h.dir.Write("config/config.yml", "editor: vi\n");
    std::vector<std::string> args{"alias", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << c.args[0];
    EXPECT_THAT(o.err, HasSubstr(c.err)) << c.args[0];
    EXPECT_EQ(h.dir.Read("config/config.yml").value_or(""), "editor: vi\n") << c.args[0];
  }
}

TEST(Alias, Delete) {
  Harness h;
  h.outTTY = true;
  const std::string two = "aliases:\n  a: version\n  b: config list\n";
  h.dir.Write("config/config.yml", two);
  // a exists and nope does not; the unchanged file proves that a was not deleted on its own.
  auto o = h.run({"alias", "delete", "a", "nope"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("no alias named \"nope\"; vn alias list shows them"));
  EXPECT_EQ(h.dir.Read("config/config.yml").value_or(""), two);

  o = h.run({"alias", "delete"});
  EXPECT_THAT(o.err, HasSubstr("alias delete requires alias names or --all"));
  o = h.run({"alias", "delete", "a", "--all"});
  EXPECT_THAT(o.err, HasSubstr("--all cannot be combined with alias names"));

  // Without a terminal to ask on, --all needs --yes.
  o = h.run({"alias", "delete", "--all"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(h.dir.Read("config/config.yml").value_or(""), two);

  // Leaves only a for --all --yes, which in turn leaves nothing, so the last --all needs no --yes.
  o = h.run({"alias", "rm", "b"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted alias b (config list)"));
  o = h.run({"alias", "delete", "--all", "--yes"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted alias a (version)"));
  o = h.run({"alias", "delete", "--all"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("No aliases to delete"));
}

TEST(Alias, List) {
  Harness h;
  auto o = h.run({"alias", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  o = h.run({"alias", "list", "--json", "il"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--json with field names requires aliases; none are defined"));
  // The empty object has no il, so the filter gives null where --json il was a usage error.
  o = h.run({"alias", "list", "--jq", ".il"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "null\n");

  h.dir.Write("config/config.yml", "aliases:\n  il: issue list --label bug\n  v: version\n");
  // outTTY is not set in this test, so the rows come as tab-separated text without a header.
  o = h.run({"alias", "ls"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "il\tissue list --label bug\nv\tversion\n");
  o = h.run({"alias", "list", "--json", "v"});
  EXPECT_EQ(o.out, "{\"v\":\"version\"}\n");
  o = h.run({"alias", "list", "--json", "nope"});
  EXPECT_EQ(o.code, 2);
}

// Escapes that name characters (\N is U+0085) read as those characters: the
// file stays one that config set and alias set can change.
TEST(Alias, SetBesideEscapedCharacters) {
  Harness h;
  h.dir.Write("config/config.yml", "editor: \"a\\Nb\"\naliases:\n  s: \"issue list --search \\\"a\\_b\\Lc\\Pd\\\"\"\n");
  auto o = h.run({"alias", "set", "il", "issue list"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = h.run({"config", "set", "pager", "less"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = h.run({"alias", "list", "--json", "s"});
  EXPECT_EQ(o.out, "{\"s\":\"issue list --search \\\"a\u00a0b\\u2028c\\u2029d\\\"\"}\n");
  // The value keeps the escape it was written with.
  EXPECT_THAT(h.dir.Read("config/config.yml").value_or(""), HasSubstr("editor: \"a\\Nb\"\n"));
}

TEST(Alias, ListRefusesAnOversizedConfig) {
  Harness h;
  // 2 << 20 gives 2097152 filler bytes; the alias lines add 22, the # and the last newline 2,
  // which makes the 2097176 in the message. The filler is a YAML comment, so only the size is at
  // issue.
  h.dir.Write("config/config.yml", "aliases:\n  v: version\n#" + std::string(2 << 20, 'x') + "\n");
  auto o = h.run({"alias", "list"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: " + h.dir.Join("config/config.yml") + " is 2097176 bytes, over the limit of 1048576 bytes\n");
}

}  // namespace
}  // namespace vn::app
