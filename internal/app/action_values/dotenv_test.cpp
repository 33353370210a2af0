/*
 * Pins down how parseEnvFile reads a dotenv file: first the name and value taken from single
 * lines, then line breaks, comments, error messages and the length limit. Both tests call the
 * parser directly with bytes in memory, so no file or command line is involved.
 */
#include <gtest/gtest.h>

#include "internal/app/action_values/action_values.h"

namespace vn::app {
namespace {

TEST(DotenvFile, Values) {
  struct Case {
    std::string line, name, value;
  };
  // clang-format off
  for (const auto& c : std::vector<Case>{
           {"A=1 # note", "A", "1"},
           {"A=a#b", "A", "a#b"},
           {"A=#x", "A", "#x"},
           {"A=   #x", "A", "#x"},
           {"A=\"x # y\"", "A", "x # y"},
           {"A=\"x\\ny\"", "A", "x\ny"},
           {"A='x\\ny'", "A", "x\\ny"},
           {"A=\"x\\ty \\\" \\\\\"", "A", "x\\ty \" \\"},
           {"A=\"open", "A", "\"open"},
           {"A=\"x\" y", "A", "\"x\" y"},
           {"A=\"x\"#c", "A", "x"},
           {"A='it''s'", "A", "'it''s'"},
           {"A=b=c", "A", "b=c"},
           {"  A  =  v w  ", "A", "v w"},
           {"export   A=1", "A", "1"},
           {"exportA=1", "exportA", "1"},
           {"export\tA=1", "export\tA", "1"},
           {"A=\"\"", "A", ""},
           {"\xEF\xBB\xBF" "A=1", "\xEF\xBB\xBF" "A", "1"},
       }) {
    // clang-format on
    auto got = parseEnvFile(c.line);
    // Stops at the first failing case, because the checks below read the entry and need a result
    // that holds one.
    ASSERT_TRUE(got) << c.line << ": " << got.error().Message();
    ASSERT_EQ(got->size(), 1u) << c.line;
    EXPECT_EQ((*got)[0], (envEntry{c.name, c.value})) << c.line;
  }
}

TEST(DotenvFile, LinesAndFailures) {
  auto got = parseEnvFile("# head\r\n\r\nA=1\r\n  # indented\nexport B=2\r");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<envEntry>{{"A", "1"}, {"B", "2"}}));

  for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
           {"# c\n\nX\n", "line 3: use NAME=value"},
           {"export B", "line 1: use NAME=value"},
           {"export =v", "line 1: use NAME=value"},
           {" = v", "line 1: use NAME=value"},
           {"\xEF\xBB\xBF# c\nA=1", "line 1: use NAME=value"},
           {"# only\n\n  \n", "no NAME=value lines"},
           {"", "no NAME=value lines"},
       }) {
    auto bad = parseEnvFile(bytes);
    ASSERT_FALSE(bad) << bytes;
    EXPECT_EQ(bad.error().Message(), message);
  }
  // 1 MiB with the line break is the longest line.
  EXPECT_TRUE(parseEnvFile("A=" + std::string(1048576 - 3, 'x') + "\n"));
  auto tooLong = parseEnvFile("B=1\nA=" + std::string(1048576 - 2, 'x') + "\n");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Message().find("line 2"), std::string::npos);
}

}  // namespace
}  // namespace vn::app
