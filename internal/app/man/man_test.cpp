/*
 * Checks the generated manual pages by running `man` through a Harness and matching the troff
 * text, and by calling ManualDate, ManualRoot, ManualCommands and GenMan directly where a test
 * needs more than the output. One helper cuts a single heading's block out of a page; two others
 * reduce flag listings to sets of names, so that escaped troff and plain help text can be
 * compared. The last test hands the pages to mandoc and groff, and is skipped where neither is
 * installed.
 */
#include "internal/app/man/man.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The newline added to the heading makes the match exact at its end: ".SH OPTIONS" does not stop
// at ".SH OPTIONS INHERITED FROM PARENT COMMANDS". The result starts with the heading, and a
// missing section gives "".
std::string section(const std::string& page, const std::string& heading) {
  auto from = page.find(heading + "\n");
  if (from == std::string::npos) return "";
  // Starting on the newline that ends the heading lets an empty section stop at the heading right
  // after it.
  auto to = page.find("\n.SH ", from + heading.size());
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The flag names after each `dashes` in the text, "\\-" read as "-".
std::set<std::string> dashedNames(std::string_view text, std::string_view dashes) {
  std::set<std::string> out;
  for (auto at = text.find(dashes); at != std::string_view::npos; at = text.find(dashes, at + 1)) {
    std::string name;
    for (auto i = at + dashes.size(); i < text.size(); ++i) {
      // With dashes "\\fB\\-\\-", the text "\\fB\\-\\-no\\-descriptions\\fP" yields
      // "no-descriptions": each "\\-" adds one dash and skips two characters, and the backslash of
      // "\\fP" ends the name.
      if (text.substr(i, 2) == "\\-") {
        name += '-';
        ++i;
      } else if (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-') {
        name += text[i];
      } else {
        break;
      }
    }
    // The help flag is left out of the sets on both sides of the comparison. Dashes with no name
    // behind them would insert an empty string.
    if (name != "help") out.insert(name);
  }
  return out;
}

// The global flags a help page names: the lines of INHERITED FLAGS and the
// note below them, up to its reference.
std::set<std::string> helpGlobals(const std::string& page) {
  auto from = page.find("INHERITED FLAGS\n");
  if (from == std::string::npos) return {};
  std::set<std::string> out;
  // The slice ends at the first blank line after the "Global flags:" note. Without such a line the
  // count becomes huge and substr simply runs to the end of the page.
  for (const auto& line :
       text::Split(page.substr(from, page.find("\n\n", page.find("Global flags:", from)) - from), "\n")) {
    auto body = text::TrimSpace(line);
    if (text::HasPrefix(body, "Global flags:")) {
      // Names after the first ";" or "(" belong to the reference, not to the list; with neither
      // present the whole line stays.
      body = body.substr(0, body.find_first_of(";("));
    } else if (text::HasPrefix(body, "-") && body.find("--") != std::string_view::npos) {
      // Cuts after the long name, so "-R, --repo name  text" leaves "-R, --repo" and a flag
      // mentioned in the description is not counted.
      body = body.substr(0, body.find(' ', body.find("--")));
    } else {
      continue;
    }
    out.merge(dashedNames(body, "--"));
  }
  return out;
}

TEST(ManualDate, SourceDateEpochOrTheFallback) {
  // The inner lambda returns the same value whatever variable is asked for.
  auto env = [](std::string value) { return [value](std::string_view) { return value; }; };
  EXPECT_EQ(ManualDate(env("")), 1767225600);
  // Zero is a valid date and must not be taken for an unset variable; empty and non-numeric values
  // get the fallback.
  EXPECT_EQ(ManualDate(env("0")), 0);
  EXPECT_EQ(ManualDate(env("86400")), 86400);
  EXPECT_EQ(ManualDate(env("soon")), 1767225600);
}

TEST(ManCommand, WholeManualStartsAtTheRootAndIsReproducible) {
  Harness h;
  h.env["SOURCE_DATE_EPOCH"] = "0";
  auto first = h.run({"man"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_THAT(first.out, StartsWith(".nh\n.TH \"VN\" \"1\" \"Jan 1970\" \"vorna-cli\" \"vorna-cli Manual\"\n"));
  // The search starts at 5 to pass the root page's own ".nh\n.TH" at offset 0, so the cut falls at
  // the start of the second page.
  auto rootSeeAlso = section(first.out.substr(0, first.out.find(".nh\n.TH", 5)), ".SH SEE ALSO");
  EXPECT_THAT(rootSeeAlso, EndsWith(", \\fBvn-environment(1)\\fP, \\fBvn-exit-codes(1)\\fP, "
                                    "\\fBvn-extensions(1)\\fP, \\fBvn-formatting(1)\\fP\n"));
  EXPECT_THAT(first.out, HasSubstr(".TH \"VN\\-COMPLETION\\-BASH\" \"1\" \"Jan 1970\""));
  // Hidden commands get no page.
  EXPECT_THAT(first.out, Not(HasSubstr(".TH \"VN\\-MAN\"")));
  EXPECT_THAT(first.out, Not(HasSubstr(".TH \"VN\\-HELP\"")));
  EXPECT_EQ(h.run({"man"}).out, first.out);

  h.env.erase("SOURCE_DATE_EPOCH");
  EXPECT_THAT(h.run({"man", "version"}).out, HasSubstr("\"Jan 2026\""));
}

TEST(ManCommand, TopicPageHasNoOptionsAndShowsLiteralBlocks) {
  Harness h;
  auto o = h.run({"man", "environment"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Matched without a newline, so this rules out the inherited options heading as well.
  EXPECT_THAT(o.out, Not(HasSubstr(".SH OPTIONS")));
  EXPECT_THAT(o.out, HasSubstr(".SH SYNOPSIS\n\\fBvn environment\\fP\n"));
  EXPECT_THAT(o.out, HasSubstr("\n  \\-q, \\-\\-jq expression"));
  EXPECT_THAT(o.out, HasSubstr("VORNA_CLI_CONFIG_DIR                configuration directory"));
  EXPECT_THAT(o.out, HasSubstr(".SH SEE ALSO\n\\fBvn(1)\\fP\n"));
}

TEST(ManCommand, CommandPageNarrowsTheGlobalFlags) {
  Harness h;
  auto o = h.run({"man", "completion", "bash"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto inherited = section(o.out, ".SH OPTIONS INHERITED FROM PARENT COMMANDS");
  EXPECT_THAT(inherited, HasSubstr("\\fB\\-\\-host\\fP"));
  EXPECT_THAT(inherited, HasSubstr("\\fB\\-\\-debug\\fP"));
  EXPECT_THAT(inherited, Not(HasSubstr("\\-\\-repo")));
  EXPECT_THAT(inherited, Not(HasSubstr("\\-\\-json")));
  EXPECT_THAT(section(o.out, ".SH OPTIONS"), HasSubstr("\\fB\\-\\-no\\-descriptions\\fP[=false]"));
  EXPECT_THAT(o.out, HasSubstr(".SH EXAMPLE\n"));
  EXPECT_THAT(o.out, HasSubstr(".SH SEE ALSO\n\\fBvn\\-completion(1)\\fP\n"));
  // <letter and _ in texts come through literally.
  EXPECT_THAT(o.out, HasSubstr("\n<(vn completion bash)."));
}

// Every command's help page names the global flags its manual page lists.
TEST(ManCommand, HelpAndManualPagesNameTheSameGlobalFlags) {
  Harness h;
  // The commands vector holds raw pointers into this tree, so the tree has to outlive the loop
  // below.
  auto manual = ManualRoot();
  std::vector<cli::Command*> commands;
  // A std::function because the lambda calls itself by name. Topics are skipped before the
  // recursion, since they have no flags to compare.
  std::function<void(cli::Command&)> collect = [&](cli::Command& c) {
    for (auto* sub : ManualCommands(c)) {
      if (isTopic(*sub)) continue;
      commands.push_back(sub);
      collect(*sub);
    }
  };
  collect(*manual);
  ASSERT_FALSE(commands.empty());
  std::map<std::string, std::set<std::string>> shown;
  for (auto* cmd : commands) {
    const std::string path = cmd->CommandPath();
    std::string page;
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means the page was
    // written.
    ASSERT_FALSE(GenMan(*cmd, {}, [&](std::string_view p) {
      page = std::string(p);
      return Error();
    }));
    // A group's own persistent flags stand among the inherited ones too.
    auto inManual = dashedNames(section(page, ".SH OPTIONS INHERITED FROM PARENT COMMANDS"), "\\fB\\-\\-");
    // Keeps only names that the root itself declares as persistent flags.
    std::erase_if(inManual, [&](const std::string& name) { return !manual->PersistentFlags().Lookup(name); });
    auto words = text::Split(path, " ");
    // Find starts below the root, so "vn extension exec" is looked up as {"extension", "exec"}.
    words.erase(words.begin());
    auto [root, app] = newRoot(h.deps());
    auto found = root->Find(words);
    ASSERT_TRUE(found) << path;
    found->first->Help();
    shown[path] = helpGlobals(h.out());
    EXPECT_EQ(shown[path], inManual) << path;
  }
  // Extensions work in a repository: --cwd on every page, --repo where the
  // extension runs.
  const std::set<std::string> extensionGlobals = {"cwd", "host", "no-input", "repo", "user", "yes"};
  EXPECT_EQ(shown["vn extension exec"], extensionGlobals);
  for (const char* path : {"vn extension", "vn extension list", "vn extension install", "vn repo clone"}) {
    // This also proves that the path was visited: indexing an unknown path would add an empty set,
    // and the repo check alone would pass on it.
    EXPECT_TRUE(shown[path].contains("cwd")) << path;
    EXPECT_FALSE(shown[path].contains("repo")) << path;
  }
  EXPECT_FALSE(shown["vn repo list"].contains("cwd"));
  EXPECT_TRUE(shown["vn issue list"].contains("remote"));
}

TEST(ManCommand, UnknownCommandsAndOutputFiles) {
  Harness h;
  for (std::vector<std::string> args : {std::vector<std::string>{"man", "nosuch"}, {"man", "completion", "nosuch"}}) {
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr("unknown manual command; use vn help to list commands"));
  }
  auto path = h.dir.Join("version.1");
  auto written = h.run({"man", "-o", path, "version"});
  ASSERT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  std::ifstream in(path);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), h.run({"man", "version"}).out);
  auto again = h.run({"man", "-o", path, "version"});
  // The file from the first run is still there, and the command refuses to overwrite it.
  EXPECT_EQ(again.code, 2);
  EXPECT_THAT(again.err, HasSubstr("already exists"));
  // "-" names standard output, so the page comes back in out and no file is made.
  EXPECT_THAT(h.run({"man", "-o", "-", "version"}).out, StartsWith(".nh\n"));
  auto json = h.run({"man", "--json", "x"});
  EXPECT_EQ(json.code, 2);
  EXPECT_THAT(json.err, HasSubstr("man pages are troff"));
}

// The whole manual passes the troff checkers without warnings.
TEST(ManCommand, PagesRenderWithoutWarnings) {
  bool mandoc = std::system("command -v mandoc >/dev/null 2>&1") == 0;
  bool groff = std::system("command -v groff >/dev/null 2>&1") == 0;
  if (!mandoc && !groff) GTEST_SKIP() << "neither mandoc nor groff";
  Harness h;
  auto o = h.run({"man"});
  ASSERT_EQ(o.code, 0) << o.err;
  // One file per page, as a man directory holds them.
  std::vector<std::string> pages;
  // Searching from at + 1 avoids finding the current page again. The last page finds no successor,
  // takes the rest of the text and ends the loop.
  for (std::size_t at = 0; at != std::string::npos;) {
    auto next = o.out.find(".nh\n.TH ", at + 1);
    pages.push_back(o.out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  // Guards the split: if the page marker changed, everything would land in one entry.
  ASSERT_GT(pages.size(), 8u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto file = h.dir.Write("page" + std::to_string(i) + ".1", pages[i]);
    std::string out;
    // Only the printed text counts, not the exit status, because the grep below exits with 1 when
    // it has filtered out every line.
    auto run = [&out](const std::string& cmd) {
      FILE* p = popen(cmd.c_str(), "r");
      char buf[4096];
      std::size_t n;
      while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (p) pclose(p);
    };
    // The title line's date is month and year, which mandoc cannot parse
    // and shows as written.
    if (mandoc) run("mandoc -T lint -W warning " + file + " 2>&1 | grep -v 'cannot parse date'");
    if (groff) run("groff -ww -z -man " + file + " 2>&1");
    // Both checkers append to the same string, so any text left is a complaint. The start of the
    // page tells which command it belongs to.
    EXPECT_EQ(out, "") << pages[i].substr(0, 80);
  }
}

}  // namespace
}  // namespace vn::app
