/*
 * Runs the search command through the harness against a fake forge, and calls the index parser
 * directly for the shapes it accepts and refuses. The fixture registers the index repository at
 * once but its extensions.yml only on request, so a test can see the command both with and without
 * the file. Output is checked in its plain, JSON and terminal forms.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/extension/extension.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The customize callback captures this, so an Index must stay where it was built; the tests keep
// it as a local variable.
struct Index {
  Harness h;
  std::string index;

  Index() {
    h.signIn();
    // The policy path points into the test's own directory, so a policy installed on the machine
    // cannot change the results.
    h.customize = [this](Dependencies& d) { d.PolicyFile = h.dir.Join("policy.yml"); };
    index = h.forge().URL() + "/org/vn-index";
    // The default branch is trunk, and the file route answers for that ref, so a command that
    // assumed another branch name would not find the file.
    h.forge().Route(
        "GET", "/api/v1/repos/org/vn-index",
        Reply::Json(200, R"({"id":3,"name":"vn-index","full_name":"org/vn-index","default_branch":"trunk"})"));
  }
  void file(const std::string& yaml) {
    h.forge().Route("GET", "/api/v1/repos/org/vn-index/raw/extensions.yml?ref=trunk", Reply::Text(200, yaml));
  }
  Outcome search(std::vector<std::string> words) {
    std::vector<std::string> args{"extension", "search", "--index", index};
    args.insert(args.end(), words.begin(), words.end());
    return h.run(args);
  }
};

TEST(ExtensionSearch, MatchesNameAndDescriptionInAnyCase) {
  Index x;
  x.file(
      "extensions:\n"
      "  - name: hello\n    repository: o/vn-hello\n    description: Say hello\n    platforms: [linux]\n"
      "    maintainer: someone\n"
      "  - name: lint\n    repository: o/vn-lint\n    description: Code REVIEW helper\n"
      "  - name: reviewer\n    repository: o/vn-reviewer\n    description: Assign people\n");
  // The manifest in the data directory is what makes lint count as installed.
  x.h.dir.Write("data/extensions/lint/manifest.yml", "name: lint\nprefix: vn\nkind: binary\n");
  // "Review" matches lint by its description and reviewer by its name, while hello matches by
  // neither.
  auto o = x.search({"Review"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Plain output has no header and separates cells with tabs, so the empty Installed cell of
  // reviewer leaves a trailing tab.
  EXPECT_EQ(o.out, "lint\to/vn-lint\tCode REVIEW helper\tinstalled\nreviewer\to/vn-reviewer\tAssign people\t\n");
  // Without search words all three entries return. An entry that lists no platforms gives an empty
  // array, not null.
  o = x.search({"--json", "name,platforms,installed"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "[{\"installed\":false,\"name\":\"hello\",\"platforms\":[\"linux\"]},"
            "{\"installed\":true,\"name\":\"lint\",\"platforms\":[]},"
            "{\"installed\":false,\"name\":\"reviewer\",\"platforms\":[]}]\n");
  // The context line and the message for no matches are checked with both outputs set as
  // terminals. The substr calls drop the scheme, which the displayed address omits.
  x.h.outTTY = x.h.errTTY = true;
  o = x.search({"say", "hello"});
  EXPECT_THAT(o.out, HasSubstr("extensions in " + x.index.substr(x.index.find("://") + 3)));
  o = x.search({"nothing"});
  EXPECT_THAT(o.err, HasSubstr("no extensions in " + x.index.substr(x.index.find("://") + 3) + " match"));
}

TEST(ExtensionSearch, NamesAMissingIndexOrFile) {
  Index x;
  auto o = x.search({});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: " + x.index + " has no extensions.yml\n");
  // Valid YAML of the wrong shape: a mapping where the list belongs, so the parser's error arrives
  // with the index named in front.
  x.file("extensions: {name: x}\n");
  o = x.search({});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Error: parse extensions.yml of " + x.index + ": "));
  o = x.h.run({"extension", "search", "--index", x.h.forge().URL() + "/org/gone"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: extension index " + x.h.forge().URL() + "/org/gone not found; select another one with --index\n");
}

TEST(ExtensionIndex, ReadsEntriesAndRefusesOtherShapes) {
  auto listed = parseExtensionIndex("other: 1\nextensions:\n  - name: a\n    extra: [1]\n");
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Name, "a");
  EXPECT_TRUE(parseExtensionIndex("")->empty());
  // In turn: a root that is a list, a number for the list, a list for a name, and text that is not
  // valid YAML.
  for (const char* bad : {"- a\n", "extensions: 3\n", "extensions:\n  - name: [x]\n", "extensions: [\n"})
    EXPECT_FALSE(parseExtensionIndex(bad)) << bad;
}

}  // namespace
}  // namespace vn::app
