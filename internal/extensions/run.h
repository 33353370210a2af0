// Starting an extension's executable with an exact environment, the given
// streams and the termination signals relayed to it.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"

namespace vn::extensions {

struct Command {
  std::string Path{};
  std::vector<std::string> Args{};
  // Empty: the program's own.
  std::string Dir{};
  // The child's whole environment.
  std::vector<std::string> Env{};
  // When set, started with Path as its first argument.
  std::string Interpreter{};
  terminal::ReaderPtr Stdin{};
  // An absent writer discards.
  terminal::WriterPtr Stdout{};
  terminal::WriterPtr Stderr{};
};

// Variables an extension never inherits: credentials reach it only when lent.
extern const std::span<const std::string_view> withheldVariables;

// The inherited entries, less withheld names and names the map sets, in
// their order; then the map's entries by name.
std::vector<std::string> Environ(const std::vector<std::string>& inherited,
                                 const std::map<std::string, std::string>& set);

// Runs the child to its end: its exit status, or 128 plus the signal that
// ended it. A failure to start or to wait gives (0, the error).
Partial<int> Run(Command cmd);

}  // namespace vn::extensions
