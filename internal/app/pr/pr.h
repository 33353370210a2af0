// vn pr: pull requests on the forge.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/command.h"
#include "internal/app/references.h"
#include "internal/services/issues.h"
#include "internal/services/pulls.h"

namespace vn::app {

std::unique_ptr<cli::Command> prCommand(application& app);
void prSubcommands(application& app, cli::Command& group);

// The ARGUMENTS text of commands that act on one pull request; `optional`
// adds the line on the current branch.
std::string pullArguments(bool optional);

// The pull request service of a target, and the lookup selectPull uses.
services::Pulls pullsOf(const target& t);
pullService pullLookupService();

// A pull request with its dependency lists (null unless read).
struct pullDependenciesJSON {
  services::Pull Pull;
  std::optional<std::vector<services::IssueReference>> BlockedBy;
  std::optional<std::vector<services::IssueReference>> Blocks;
};
VN_RECORD(pullDependenciesJSON, VN_EMBED(Pull), VN_FIELD(BlockedBy, "blocked_by"), VN_FIELD(Blocks, "blocks"));

// Machine output of a pull request a command has changed or read; nothing
// without machine output.
Error pullResult(commandEnv& env, const target& t, const services::Pull& pull);
Error writePullJSON(commandEnv& env, const target& t, const services::Pull& pull);
Result<services::Pull> pullWithReviews(commandEnv& env, const target& t, const services::Pull& pull);

// Opens a page of the forge in the browser, saying so on a terminal.
Error openPullPage(commandEnv& env, const std::string& url);

// A warning sink for reads of approval rules.
std::function<void(const std::string&)> pullWarnings(commandEnv& env);

struct pullListOptions : commandOptions {
  std::string state = "open";
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string author;
  std::string assignee;
  bool noAssignee = false;
  std::string base;
  std::string head;
  bool draft = false;
  std::string search;
  std::vector<std::string> labels;
  std::string milestone;
  std::string sort;
  bool web = false;
  bool local = false;
  bool select = false;
};
Error runPullList(commandEnv& env, pullListOptions& o);
std::unique_ptr<cli::Command> pullListCommand(application& app, runFunc<pullListOptions> run = runPullList);

struct pullViewOptions : commandOptions {
  bool web = false;
  bool comments = false;
};
Error runPullView(commandEnv& env, pullViewOptions& o);
std::unique_ptr<cli::Command> pullViewCommand(application& app, runFunc<pullViewOptions> run = runPullView);

struct pullChecksOptions : commandOptions {
  bool watch = false;
  std::chrono::nanoseconds interval = std::chrono::seconds(5);
  std::chrono::nanoseconds timeout = std::chrono::hours(1);
  bool web = false;
  bool required = false;
};
Error runPullChecks(commandEnv& env, pullChecksOptions& o);
std::unique_ptr<cli::Command> pullChecksCommand(application& app, runFunc<pullChecksOptions> run = runPullChecks);

}  // namespace vn::app

namespace vn::app {

// Deletes the head branch of a closed or merged pull request on the forge
// when that is safe, and reports every outcome as a line, never an error.
// `forgeAsked`: the merge asked the forge to delete it.
services::Pull pullDeleteHead(commandEnv& env, const target& t, services::Pull pull, bool forgeAsked);
// Why the head branch on the forge must stay; empty when it may go.
std::string pullHeadKeptFor(const Context& ctx, const target& t, const services::Pull& pull);
// The exit-6 error of a head that is not the commit the user saw.
Error pullHeadMismatch(const std::string& label, const std::string& actual, const std::string& expected);

struct pullMergeOptions : commandOptions {
  std::string method;
  bool merge = false;
  bool squash = false;
  bool rebase = false;
  bool deleteBranch = false;
  bool autoMerge = false;
  std::string subject;
  std::string body;
  std::string bodyFile;
  std::string commit;
  bool admin = false;
  std::string matchHead;
  bool disableAuto = false;
};
Error runPullMerge(commandEnv& env, pullMergeOptions& o);
std::unique_ptr<cli::Command> pullMergeCommand(application& app, runFunc<pullMergeOptions> run = runPullMerge);

struct pullStateOptions : commandOptions {
  bool close = true;
  std::string comment;
  bool deleteBranch = false;
};
Error runPullState(commandEnv& env, pullStateOptions& o);
std::unique_ptr<cli::Command> pullStateCommand(application& app, bool close, runFunc<pullStateOptions> run = runPullState);

}  // namespace vn::app

namespace vn::app {

// The title with the draft marker added (draft) or one leading marker removed.
std::string pullDraftTitle(const std::string& title, bool draft);

struct pullActionOptions : commandOptions {
  std::string verb;
  std::string reason;
};
Error runPullAction(commandEnv& env, pullActionOptions& o);
// lock, unlock, pin or unpin.
std::unique_ptr<cli::Command> pullActionCommand(application& app, const std::string& verb,
                                                runFunc<pullActionOptions> run = runPullAction);

struct pullDeleteOptions : commandOptions {};
Error runPullDelete(commandEnv& env, pullDeleteOptions& o);
std::unique_ptr<cli::Command> pullDeleteCommand(application& app, runFunc<pullDeleteOptions> run = runPullDelete);

struct pullReadyOptions : commandOptions {
  bool undo = false;
};
Error runPullReady(commandEnv& env, pullReadyOptions& o);
std::unique_ptr<cli::Command> pullReadyCommand(application& app, runFunc<pullReadyOptions> run = runPullReady);

struct pullUpdateBranchOptions : commandOptions {
  bool rebase = false;
};
Error runPullUpdateBranch(commandEnv& env, pullUpdateBranchOptions& o);
std::unique_ptr<cli::Command> pullUpdateBranchCommand(application& app,
                                                      runFunc<pullUpdateBranchOptions> run = runPullUpdateBranch);

}  // namespace vn::app
