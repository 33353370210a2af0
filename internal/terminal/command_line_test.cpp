/*
 * Checks the splitter against a table of inputs, then commandArgs against real executable scripts
 * in a temporary directory. The second test changes the working directory and PATH of the whole
 * process, so it saves both first and puts them back before it deletes the directory.
 */
#include "internal/terminal/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vn::terminal {
namespace {

TEST(ShellWords, Split) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
    bool ok;
  };
  const Case cases[] = {
      {"less -R", {"less", "-R"}, true},
      {"  code   --wait  ", {"code", "--wait"}, true},
      {"a 'b c' \"d e\" f\\ g", {"a", "b c", "d e", "f g"}, true},
      {"'it''s' \"x\\\"y\\$z\\q\"", {"its", "x\"y$z\\q"}, true},
      {"pre'mid'post \"\"", {"premidpost", ""}, true},
      {"a\\\nb", {"ab"}, true},
      {"$HOME `x` *", {"$HOME", "`x`", "*"}, true},
      {"", {}, true},
      {"less 'x", {}, false},
      {"less \"x", {}, false},
      {"less x\\", {}, false},
  };
  for (const auto& c : cases) {
    auto got = SplitShellWords(c.in);
    // Stops the test on a mismatch, because the comparison below dereferences the result.
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

// A value naming an executable is one word, found as the program will be
// when it starts: never in the current directory, with PATH unset too.
TEST(CommandArgs, WholeValueOrWords) {
  // A writable array, since mkdtemp replaces the trailing X characters in place.
  char tmpl[] = "/tmp/vn-cmdline-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto script = [&](const std::string& name) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
    return path;
  };
  const std::string spaced = script("my pager");
  script("here pager");
  const std::string oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const char* oldPath = std::getenv("PATH");
  // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
  // from getenv.
  const std::optional<std::string> path = oldPath ? std::optional<std::string>(oldPath) : std::nullopt;

  EXPECT_EQ(commandArgs(spaced), std::vector<std::string>{spaced});
  EXPECT_EQ(commandArgs("less -R"), (std::vector<std::string>{"less", "-R"}));
  EXPECT_EQ(commandArgs("ed \"a b\" 'c d' e\\ f"), (std::vector<std::string>{"ed", "a b", "c d", "e f"}));
  // In turn: an open quote, an empty value, blanks alone, and an empty first word.
  for (const char* bad : {"less 'x", "", "   ", "'' -x"}) EXPECT_EQ(commandArgs(bad), std::nullopt) << bad;
  // "here pager" is a file in the current directory, which no search path
  // entry may stand for.
  for (const char* search : {"", ":/usr/bin", "/usr/bin::/bin", ".", "unset"}) {
    // A marker for removing the variable, which is a different case from the empty PATH tried
    // first.
    if (std::string_view(search) == "unset") {
      ::unsetenv("PATH");
    } else {
      ::setenv("PATH", search, 1);
    }
    EXPECT_EQ(commandArgs("here pager"), (std::vector<std::string>{"here", "pager"})) << search;
  }
  // The slash makes this a path of its own, so it is found although the last round left PATH
  // unset.
  EXPECT_EQ(commandArgs("./here pager"), std::vector<std::string>{"./here pager"});

  // If PATH was unset at the start, the last round has already restored that state.
  if (path) ::setenv("PATH", path->c_str(), 1);
  std::filesystem::current_path(oldCwd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vn::terminal
