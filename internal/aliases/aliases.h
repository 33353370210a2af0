// Command aliases: short names that expand to longer command lines. An
// expansion is split into words like a POSIX shell would, but no shell ever
// runs, and built-in commands and extensions always win over an alias.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::aliases {

using Map = std::map<std::string, std::string>;
// The built-in top-level commands and installed extensions.
using Reserved = std::set<std::string, std::less<>>;

// The longest chain of aliases (each naming the next in its first word).
inline constexpr int MaxNesting = 16;
// Stands for the word being completed; it cannot occur in a real argument.
inline constexpr std::string_view CompletionMarker{"\0vn-completion\0", 15};

// Whether the alias and the chain it starts are usable.
Error Check(std::string_view name, const Map& aliases, const Reserved& reserved);
// Expands an alias at the start of the command line; other lines come back
// unchanged.
Result<std::vector<std::string>> Expand(const std::vector<std::string>& args, const Map& aliases,
                                        const Reserved& reserved);
// Expands a completion request whose last word is the one being completed,
// keeping that word last.
Result<std::vector<std::string>> ExpandCompletion(const std::vector<std::string>& args, const Map& aliases,
                                                  const Reserved& reserved);

// POSIX shell word splitting and quoting, without any expansion.
Result<std::vector<std::string>> SplitWords(std::string_view text);

}  // namespace vn::aliases
