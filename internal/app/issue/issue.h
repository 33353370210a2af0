// `vn issue`: the group, its options records, builders and run functions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/discussion/issue_dependencies.h"
#include "internal/app/discussion/issue_metadata.h"
#include "internal/app/discussion/issue_list.h"
#include "internal/services/context.h"
#include "internal/services/records/issue.h"
#include "internal/terminal/prompt/form_types.h"

namespace vn::app {

std::unique_ptr<cli::Command> issueCommand(application& app);
void issueSubcommands(application& app, subcommandAdder& add);

// Filled by the flags that issueListCommand binds and read by runIssueList. An empty string or
// vector means that the filter was not asked for.
struct issueListOptions : commandOptions {
  std::string state = "open";
  std::string kind = "issues";
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string search;
  // May hold "@me", as may author and mentions. runIssueList replaces it in its own copy, so these
  // fields keep what was typed.
  std::string assignee;
  bool noAssignee = false;
  std::string author;
  std::string mentions;
  // Repeated flags and comma lists add up: `-l a,b -l c` gives a, b, c. A name must match a
  // repository label exactly, so "Bug" fails where only "bug" exists.
  std::vector<std::string> labels;
  std::vector<std::string> milestones;
  // The order matters: the flags are bound by index and checkListFlags hands the array on whole,
  // so swapping the two would turn the range round.
  std::array<std::string, 2> times;  // --since, --until
  bool web = false;
  bool select = false;
};
Error runIssueList(commandEnv& env, issueListOptions& o);
// run is a parameter so that a caller can put another function behind the parsed flags, as the
// parsing tests do; without it the command does the real listing.
std::unique_ptr<cli::Command> issueListCommand(application& app, runFunc<issueListOptions> run = runIssueList);

struct issueViewOptions : commandOptions {
  bool web = false;
  // Refused together with machine output such as --json or --template; the error points to the
  // comment list command instead.
  bool comments = false;
};
Error runIssueView(commandEnv& env, issueViewOptions& o);
std::unique_ptr<cli::Command> issueViewCommand(application& app, runFunc<issueViewOptions> run = runIssueView);

// close and reopen.
struct issueStateOptions : commandOptions {
  std::string verb;  // "close" or "reopen"
  // Posted before the state changes and deleted again if the forge refuses that change. An issue
  // already in the wanted state gets no comment.
  std::string comment;
};
// Handles several issues in one run, and a failing one does not undo the others: with 12 found and
// 13 missing, 12 is closed and reported while the command still ends with code 1.
Error runIssueState(commandEnv& env, issueStateOptions& o);
std::unique_ptr<cli::Command> issueStateCommand(application& app, const std::string& verb,
                                                runFunc<issueStateOptions> run = runIssueState);

// lock, unlock, pin and unpin.
struct issueActionOptions : commandOptions {
  std::string verb;  // "lock", "unlock", "pin", "unpin"
  // Sent as lock_reason when locking; an issue that is already locked keeps its lock and the
  // reason is not sent.
  std::string reason;
};
Error runIssueAction(commandEnv& env, issueActionOptions& o);
std::unique_ptr<cli::Command> issueActionCommand(application& app, const std::string& verb,
                                                 runFunc<issueActionOptions> run = runIssueAction);

// The names under which metadata the forge left out are reported.
struct leftOutNames {
  // issueEditFlags makes one from the flags that were given, and editLeftOut takes it for its
  // report.
  std::string labels, milestone, assignees, deadline;
};

struct issueCreateOptions : commandOptions {
  std::string title;
  std::string body;
  std::string bodyFile;
  bool editor = false;
  std::vector<std::string> labels;
  std::vector<std::string> assignees;
  std::string milestone;
  std::string templateName;
  std::string ref;
  std::string deadline;
  std::vector<std::string> attachments;
  std::vector<std::string> projects;
  dependencyFlags dependencies;
  bool web = false;
};
Error runIssueCreate(commandEnv& env, issueCreateOptions& o);
std::unique_ptr<cli::Command> issueCreateCommand(application& app, runFunc<issueCreateOptions> run = runIssueCreate);

struct issueEditOptions : commandOptions {
  std::string title;
  std::string body;
  std::string bodyFile;
  bool editor = false;
  metadataFlags metadata;
  std::string milestone;
  bool removeMilestone = false;
  std::string ref;
  std::string deadline;
  std::vector<std::string> addProjects;
  std::vector<std::string> removeProjects;
  dependencyFlags dependencies;
};
Error runIssueEdit(commandEnv& env, issueEditOptions& o);
std::unique_ptr<cli::Command> issueEditCommand(application& app, runFunc<issueEditOptions> run = runIssueEdit);

// What edit commands share with the pull request edit: the form's input and
// what it changed, the names of left-out fields and their report.
terminal::IssueEditFormChoices issueEditChoices(commandEnv& env, const std::vector<std::string>& assignable,
                                                const std::vector<terminal::IssueMilestoneChoice>& milestones,
                                                const target& t, const services::Issue& item,
                                                const std::vector<terminal::IssueLabelChoice>& labels);
// Gets neither a commandEnv nor a client, just the issue, the choices and the form's values; the
// edit it returns has still to be sent by the caller.
services::IssueEdit changedIssueFields(const services::Issue& item, const terminal::IssueEditFormChoices& choices,
                                       const terminal::IssueEditFormValues& values);
leftOutNames issueEditFlags(const givenFlags& given, const metadataFlags& metadata);
Error editLeftOut(commandEnv& env, const std::string& repository, const services::IssueEdit& edit,
                  const services::Issue& item, const leftOutNames& names);
// The record of issue view and edit; the dependency lists only when the
// machine output shows them.
Result<issueDetails> detailsOf(commandEnv& env, const services::Client& client, const std::string& repository,
                               bool pulls, const services::Issue& item);
// "Edited issue OWNER/REPO#12 (title)".
std::string editedIssue(const target& t, const services::Issue& item);

// Has no fields of its own, but gives the run function a distinct options type like those of its
// sibling commands.
struct issueDeleteOptions : commandOptions {};
// Reads the issues named before deleting the first, so a pull request among them stops the command
// with nothing deleted. Once deletion has begun, a refusal for one issue leaves the earlier
// deletions in place.
Error runIssueDelete(commandEnv& env, issueDeleteOptions& o);
std::unique_ptr<cli::Command> issueDeleteCommand(application& app, runFunc<issueDeleteOptions> run = runIssueDelete);

struct issueMoveOptions : commandOptions {
  std::string project;
};
Error runIssueMove(commandEnv& env, issueMoveOptions& o);
std::unique_ptr<cli::Command> issueMoveCommand(application& app, runFunc<issueMoveOptions> run = runIssueMove);

}  // namespace vn::app
