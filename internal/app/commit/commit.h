// vn commit: the commits of a repository, read on the server without a clone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/diff/diff_filter.h"
#include "internal/services/commits.h"

namespace vn::app {

std::unique_ptr<cli::Command> commitCommand(application& app);
// The ARGUMENTS help of every subcommand.
extern const char* const commitArguments;
void commitSubcommands(application& app, subcommandAdder& add);

// The message after its first line, trimmed; empty for a one-line message.
std::string commitBody(std::string_view message);
// The author's login, else the git author name.
std::string commitWho(const services::Commit& c);
// At most 20 names, then "and N more", joined with ", ".
std::string commitFileList(const std::vector<std::string>& files);
// Base and head of "BASE...HEAD" or of two arguments.
Result<std::pair<std::string, std::string>> compareRefs(const std::vector<std::string>& args);
listSpec<services::Commit> commitListSpec(bool terminal);

struct commitListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string path;
  std::string exclude;
};
Error runCommitList(commandEnv& env, commitListOptions& o);
std::unique_ptr<cli::Command> commitListCommand(application& app, runFunc<commitListOptions> run = runCommitList);

struct commitViewOptions : commandOptions {
  bool web = false;
};
Error runCommitView(commandEnv& env, commitViewOptions& o);
std::unique_ptr<cli::Command> commitViewCommand(application& app, runFunc<commitViewOptions> run = runCommitView);

struct commitDiffOptions : commandOptions {
  diffOptions diff;
  bool patch = false;
  bool web = false;
};
Error runCommitDiff(commandEnv& env, commitDiffOptions& o);
std::unique_ptr<cli::Command> commitDiffCommand(application& app, runFunc<commitDiffOptions> run = runCommitDiff);

struct commitCompareOptions : commandOptions {};
Error runCommitCompare(commandEnv& env, commitCompareOptions& o);
std::unique_ptr<cli::Command> commitCompareCommand(application& app,
                                                   runFunc<commitCompareOptions> run = runCommitCompare);

struct commitStatusOptions : commandOptions {};
Error runCommitStatus(commandEnv& env, commitStatusOptions& o);
std::unique_ptr<cli::Command> commitStatusCommand(application& app, runFunc<commitStatusOptions> run = runCommitStatus);

struct commitPullOptions : commandOptions {};
Error runCommitPull(commandEnv& env, commitPullOptions& o);
std::unique_ptr<cli::Command> commitPullCommand(application& app, runFunc<commitPullOptions> run = runCommitPull);

}  // namespace vn::app
