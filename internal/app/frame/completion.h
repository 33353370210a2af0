// Completion candidates and the combinators completion functions are made of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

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

// Gives every command and flag of the finished tree its default completion;
// completeCommand does one command.
void completeDefaults(cli::Command& cmd);
void completeCommand(cli::Command& cmd);

// The completion of the global --json and --csv flags.
cli::CompletionFunc outputFieldCompletion();

// Completion that asks the forge ------------------------------------------

class application;
struct target;

// What a server-backed provider fetches: candidates made with describe.
using completionFetch =
    std::function<Result<std::vector<std::string>>(const Context&, std::string_view typed, const target&)>;

// The command's context with the 2-second deadline of a completion request.
std::pair<Context, std::function<void()>> completionContext(cli::Command& cmd);
// The target of a completion request: resolved without questions, without
// refreshing tokens or asking the server, and with a client that never
// retries.
Partial<target> completionTarget(application& app, const Context& ctx, const std::string& repository,
                                 bool needsRepository);
// The one gate of server-backed completion: on any failure no candidates
// and one "vn: " line in the completion debug log.
cli::CompletionFunc apiCompletion(application& app, bool needsRepository, completionFetch fetch);
// The same within a repository named by an earlier argument.
cli::CompletionFunc apiCompletionIn(application& app, std::string repository, bool needsRepository,
                                    completionFetch fetch);

// A remote's URL as a description: no password, whatever the form.
std::string remoteDescription(std::string_view url);

cli::CompletionFunc completeHosts(application& app);
// Configured alias names, described by their expansions.
cli::CompletionFunc completeAliases(application& app);
cli::CompletionFunc completeRemotes(application& app);
// OWNER/REPO from the clone's remotes, then from the forge.
cli::CompletionFunc completeRepos(application& app);
cli::CompletionFunc completeOrgs(application& app);
// ORG/ first, then ORG/TEAM.
cli::CompletionFunc completeTeams(application& app);
cli::CompletionFunc completeUsers(application& app);
cli::CompletionFunc completeTags(application& app);

// The value and description of a titled item (a milestone): its ID when the
// title reads as a number.
std::pair<std::string, std::string> titleCandidate(std::int64_t id, const std::string& title,
                                                   const std::string& description);

// Branches: the clone's, the target repository's, or both merged.
cli::CompletionFunc completeLocalBranches(application& app);
Result<std::vector<std::string>> listBranches(const Context& ctx, std::string_view typed, const target& t);
cli::CompletionFunc completeBranches(application& app);
// Branches of the repository named by the first argument, unless --repo was
// typed; `fallback` otherwise.
cli::CompletionFunc completeArgumentBranches(application& app, cli::CompletionFunc fallback);
// Issue numbers in a state: "open", "closed" or "all".
completionFetch listIssues(std::string state);
cli::CompletionFunc completeIssues(application& app, std::string state);
// Pull request numbers in a state: "open", "closed" or "all".
cli::CompletionFunc completePulls(application& app, std::string state);
// Label names of the repository (and its organisation).
cli::CompletionFunc completeLabels(application& app);
// Titles of the repository's open milestones.
cli::CompletionFunc completeMilestones(application& app);
// Titles of the repository's milestones in a state, for the first argument
// (every argument with `everyArgument`).
cli::CompletionFunc completeMilestonesIn(application& app, std::string state, bool everyArgument = false);
// The accounts of the instance a command would use, or of every instance.
cli::CompletionFunc completeAccounts(application& app);
cli::CompletionFunc completeRuns(application& app);
cli::CompletionFunc completeWorkflows(application& app);

}  // namespace vn::app
