#include "internal/app/man/man.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"

namespace vn::app {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string section(const std::string& page, const std::string& heading) {
  auto from = page.find(heading + "\n");
  if (from == std::string::npos) return "";
  auto to = page.find("\n.SH ", from + heading.size());
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(ManualDate, SourceDateEpochOrTheFallback) {
  auto env = [](std::string value) { return [value](std::string_view) { return value; }; };
  EXPECT_EQ(ManualDate(env("")), 1767225600);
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
  EXPECT_EQ(again.code, 2);
  EXPECT_THAT(again.err, HasSubstr("already exists"));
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
  for (std::size_t at = 0; at != std::string::npos;) {
    auto next = o.out.find(".nh\n.TH ", at + 1);
    pages.push_back(o.out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_GT(pages.size(), 8u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto file = h.dir.Write("page" + std::to_string(i) + ".1", pages[i]);
    std::string out;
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
    EXPECT_EQ(out, "") << pages[i].substr(0, 80);
  }
}

}  // namespace
}  // namespace vn::app
