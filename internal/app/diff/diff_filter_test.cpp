/*
 * Pins down how a raw unified diff is turned into per-file records and then matched, summarised
 * and printed. Text goes through parseDiff, whose records feed diffOptions for selection and
 * diffStat for the change graph, while diffText works on the raw diff text alone. The cases are
 * table driven where one function has many edge inputs, and no test shares state with another.
 * Expected strings are compared whole wherever spacing or line ends matter.
 */
#include "internal/app/diff/diff_filter.h"

#include <gtest/gtest.h>

namespace vn::app {
namespace {

TEST(DiffParse, SectionsStatusesAndCounts) {
  const std::string diff =
      "From 1234 Mon Sep 17 00:00:00 2001\n"
      "diff --git a/old.go b/new.go\n"
      "similarity index 90%\n"
      "rename from old.go\n"
      "rename to new.go\n"
      "diff --git a/gone.txt b/gone.txt\n"
      "deleted file mode 100644\n"
      "--- a/gone.txt\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "--- not a header\n"
      "-x\n"
      "diff --git a/new.txt b/new.txt\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ b/new.txt\n"
      "@@ -0,0 +1 @@\n"
      "+++ y\r\n"
      "\\ No newline at end of file\n"
      "diff --git a/logo.png b/logo.png\n"
      "Binary files a/logo.png and b/logo.png differ";
  // The mail line before the first "diff --git" belongs to no file, so four sections come back.
  auto files = parseDiff(diff);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].status, "R");
  EXPECT_EQ(files[0].oldPath, "old.go");
  EXPECT_EQ(files[0].path, "new.go");
  EXPECT_EQ(files[0].text.substr(0, 11), "diff --git ");
  EXPECT_EQ(files[1].status, "D");
  EXPECT_EQ(files[1].path, "gone.txt");
  EXPECT_EQ(files[1].removed, 2);  // "--- not a header" inside the hunk counts
  EXPECT_EQ(files[2].status, "A");
  EXPECT_EQ(files[2].path, "new.txt");
  EXPECT_EQ(files[2].added, 1);
  EXPECT_TRUE(files[3].binary);
  EXPECT_EQ(files[3].text, "diff --git a/logo.png b/logo.png\nBinary files a/logo.png and b/logo.png differ");
  std::string joined;
  for (const auto& f : files) joined += f.text;
  // Joining the sections gives back the input byte for byte from the first header on, including
  // the "\r\n" and the missing final newline.
  EXPECT_EQ(joined, diff.substr(diff.find("diff --git")));
}

TEST(DiffParse, HeaderPaths) {
  struct Case {
    std::string header, oldPath, newPath;
  };
  // A quoted path is decoded from its C-style escapes, so \303\251 becomes the two bytes of é.
  // Spaces in an unquoted path do not split it, and a header without prefixes comes back whole as
  // the old path.
  const Case cases[] = {
      {"a/x.go b/x.go", "x.go", "x.go"},
      {"a/my file.txt b/my file.txt", "my file.txt", "my file.txt"},
      {"\"a/t\\303\\251st\" \"b/t\\303\\251st\"", "t\xc3\xa9st", "t\xc3\xa9st"},
      {"a/x \"b/y\\tz\"", "x", "y\tz"},
      {"a/p b/q", "p", "q"},
      {"weird", "weird", ""},
  };
  for (const auto& c : cases) {
    auto [o, n] = splitDiffHeader(c.header);
    EXPECT_EQ(o, c.oldPath) << c.header;
    EXPECT_EQ(n, c.newPath) << c.header;
  }
  EXPECT_EQ(diffHeaderPath("+++ b/dir/f.c\t\r\n", "b/"), "dir/f.c");
  EXPECT_EQ(diffHeaderPath("--- \"a/q\\\"uote\"", "a/"), "q\"uote");
  // An unknown escape leaves the text untouched, quotes included.
  EXPECT_EQ(unquoteDiffPath("\"bad\\q\""), "\"bad\\q\"");
}

TEST(DiffFilter, Globs) {
  struct Case {
    std::string pattern, path;
    bool match;
  };
  const Case cases[] = {
      {"*.go", "util.go", true},
      {"*.go", "a/b/c.go", true},
      {"internal/*.go", "internal/x.go", true},
      {"internal/*.go", "internal/y/x.go", false},
      {"internal/*.go", "cmd/internal/x.go", false},
      {"internal/**/*_test.go", "internal/a_test.go", true},
      {"internal/**/*_test.go", "internal/p/q/a_test.go", true},
      {"?.md", "docs/a.md", true},
      {"?.md", "ab.md", false},
      {"README.md", "docs/README.md", true},
      {"internal/app", "internal/app/x.go", true},
      {"internal/app", "cmd/internal/app", false},
      {"src/*/", "src/a/x", false},
      {"src/*/", "src/*/x", true},
      {"./docs/", "docs/a", true},
      {".", "anything", true},
      {"[ab].go", "x/[ab].go", true},
      {"[ab].go", "a.go", false},
      {"a\\*", "a\\bc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(diffMatcher(c.pattern)(c.path), c.match) << c.pattern << " " << c.path;
}

TEST(DiffFilter, SelectionSummariesAndFlags) {
  const std::string diff =
      "diff --git a/old.go b/new.go\nrename from old.go\nrename to new.go\n"
      "diff --git a/a_test.go b/a_test.go\n@@ -1 +1 @@\n-x\n+y\n";
  diffOptions o;
  // A rename is selected or excluded by its old path as well.
  o.paths = {"old.go"};
  EXPECT_EQ(o.selected(parseDiff(diff)).size(), 1u);
  o.paths.clear();
  o.excludes = {"old.go"};
  auto kept = o.selected(parseDiff(diff));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, "a_test.go");
  o.excludes.clear();
  o.nameStatus = true;
  EXPECT_EQ(o.summarize(parseDiff(diff), false), "R\told.go\tnew.go\nM\ta_test.go\n");

  diffOptions bad;
  bad.stat = bad.nameOnly = true;
  EXPECT_EQ(bad.validate().Message(), "--name-only, --name-status and --stat cannot be combined");
  bad = {};
  bad.excludes = {" "};
  EXPECT_EQ(bad.validate().Message(), "--path and --exclude require a pattern");
}

TEST(DiffFilter, StatScalesAndCounts) {
  auto identity = [](std::string_view p) { return std::string(p); };
  std::vector<diffFile> one{{.path = "a", .added = 1}};
  EXPECT_EQ(diffStat(one, identity), " a | 1 +\n 1 file changed, 1 insertion(+), 0 deletions(-)\n");
  std::vector<diffFile> big{{.path = "big", .added = 100, .removed = 20}, {.path = "s", .removed = 1}};
  // The bars match 40 columns shared over the largest total, rounded down: 100*40/120 gives 33 and
  // 20*40/120 gives 6. The single removal in "s" would round to 0 but still shows one sign.
  EXPECT_EQ(diffStat(big, identity), " big | 120 " + std::string(33, '+') + std::string(6, '-') +
                                         "\n s   |   1 -\n 2 files changed, 100 insertions(+), 21 deletions(-)\n");
  EXPECT_EQ(diffStat({{.path = "e"}}, identity), " e | 0\n 1 file changed, 0 insertions(+), 0 deletions(-)\n");
  EXPECT_EQ(diffStat({}, identity), "");
}

TEST(DiffFilter, TerminalText) {
  auto [plain, err] = diffText("+a\r\n\x1b[31m-b\n\n@@ x", false);
  EXPECT_FALSE(err);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain.substr(0, 3), "+a\n");
  // Blank lines survive, and a missing final newline is added.
  EXPECT_TRUE(plain.ends_with("\n\n@@ x\n"));
  auto [colored, cerr] = diffText("diff --git a/x b/x\n@@ -1 +1 @@\n+a\n-b\n c\n", true);
  EXPECT_FALSE(cerr);
  EXPECT_EQ(colored,
            "\x1b[1mdiff --git a/x b/x\x1b[0m\n\x1b[36m@@ -1 +1 @@\x1b[0m\n\x1b[32m+a\x1b[0m\n\x1b[31m-b\x1b[0m\n c\n");
}

}  // namespace
}  // namespace vn::app
