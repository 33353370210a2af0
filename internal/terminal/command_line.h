// Configured program command lines (the pager, the editor, the browser)
// turned into a program and its arguments, by one rule for all three.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::terminal {

// POSIX shell word splitting without any expansion: blanks separate words;
// single quotes, double quotes and backslashes group and escape as in the
// shell. Fails on an unterminated quote or a trailing backslash.
Result<std::vector<std::string>> SplitShellWords(std::string_view line);

// A configured command line as a program and its arguments. A value that
// names an executable as a whole (found as process::LookPath finds the
// program when it starts) is one word, blanks and all; otherwise it is split
// into shell words. Empty when the value is empty, splitting fails, or the
// first word is empty.
std::optional<std::vector<std::string>> commandArgs(std::string_view line);

}  // namespace vn::terminal
