// Completion candidates and the combinators completion functions are made of.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"

namespace vn::app {

namespace cli = vn::platform::cli;

inline constexpr std::size_t completionLimit = 50;

// The candidates whose value (the text before a tab) starts with `typed`,
// byte for byte, in order, at most 50.
std::vector<std::string> matching(const std::vector<std::string>& candidates, std::string_view typed);

// Candidates from records: pick gives (value, description). Values that are
// empty or not safe on a terminal line are dropped; descriptions become one
// line with single blanks.
std::vector<std::string> describeCandidates(const std::vector<std::pair<std::string, std::string>>& picked);
template <class T, class Pick>
std::vector<std::string> describe(const std::vector<T>& items, Pick pick) {
  std::vector<std::pair<std::string, std::string>> picked;
  picked.reserve(items.size());
  for (const auto& item : items) picked.push_back(pick(item));
  return describeCandidates(picked);
}

cli::CompletionFunc completeValues(std::vector<std::string> values);
cli::CompletionFunc commaSeparated(cli::CompletionFunc inner);
cli::CompletionFunc mergeCompletions(std::vector<cli::CompletionFunc> sources);
cli::CompletionFunc withoutGiven(cli::CompletionFunc inner);
cli::CompletionFunc firstArg(cli::CompletionFunc inner);
cli::CompletionFunc pathArgs(std::size_t position, cli::CompletionFunc before, bool repeat, cli::CompletionFunc path);
cli::Completions completeFiles(cli::Command& cmd, const cli::Args& args, std::string_view typed);
cli::Completions completeDirectories(cli::Command& cmd, const cli::Args& args, std::string_view typed);

// Gives every command and flag of the finished tree its default completion.
void completeDefaults(cli::Command& cmd);

// The completion of the global --json and --csv flags.
cli::CompletionFunc outputFieldCompletion();

}  // namespace vn::app
