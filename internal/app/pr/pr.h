// vn pr: pull requests on the forge.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/diff/diff_filter.h"
#include "internal/app/discussion/issue_dependencies.h"
#include "internal/app/discussion/issue_metadata.h"
#include "internal/app/frame/references.h"
#include "internal/git/branches.h"
#include "internal/git/backport.h"
#include "internal/git/clean.h"
#include "internal/services/issues.h"
#include "internal/services/pulls.h"

namespace vn::app {

std::unique_ptr<cli::Command> prCommand(application& app);
void prSubcommands(application& app, subcommandAdder& add);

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

// "OWNER/REPO" of a remote URL on the target's instance; empty for a URL
// elsewhere.
std::string repositoryOnInstance(const target& t, const std::string& url);

// The base repository's facts for creating pull requests, read once.
struct pullBase {
  std::string branch;  // the base branch; empty until known
  std::optional<services::PullRepository> loaded;

  Result<services::PullRepository> repository(const Context& ctx, const target& t);
  // Pull requests off, or the repository missing; other read failures pass.
  Error checkEnabled(const Context& ctx, const target& t);
  // checkEnabled, then the base branch must exist.
  Error require(const Context& ctx, const target& t);
};
// "OWNER/REPO" a Git remote points to on the target's instance, or "".
std::string pullRemoteRepository(commandEnv& env, const std::string& remote, const target& t);
// Pushes the local head branch where the pull request can name it, after
// asking; gives the head the pull request must name ("OWNER:BRANCH" for a
// fork).
Result<std::string> ensureHeadPublished(commandEnv& env, const std::string& head, pullBase& base, const target& t,
                                        const settings::Snapshot& snap);

// One local branch and the pull request it belongs to.
struct localBranchPull {
  std::string Branch;
  bool Current = false;
  std::string Commit;
  std::optional<std::int64_t> Number;
  std::string State;
  std::string Title;
  std::string URL;
  std::string HeadSHA;
  bool draft = false;
};
VN_RECORD(localBranchPull, VN_FIELD(Branch, "branch"), VN_FIELD(Current, "current"), VN_FIELD(Commit, "commit"),
          VN_FIELD(Number, "number"), VN_FIELD(State, "state"), VN_FIELD(Title, "title"), VN_FIELD(URL, "url"),
          VN_FIELD(HeadSHA, "head_sha"));
// The table of `vn pr list` in `repo`: its columns, its rows and the keys
// they read.
listSpec<services::Pull> pullListSpec(const std::string& repo, const std::string& state, bool filtered);
// vn pr list --local.
Error pullListLocal(commandEnv& env, const givenFlags& given);
Result<std::vector<localBranchPull>> localPulls(commandEnv& env, const std::vector<git::LocalBranch>& branches,
                                                const target& t);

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

// Which local branches of the pull request go with its head branch: none,
// the checked-out one, or also those that are not checked out.
enum class localHeads { none, checkedOut, all };
// Deletes the head branch of a closed or merged pull request on the forge
// when that is safe, and the local branches `local` names; reports every
// outcome as a line, never an error. `forgeAsked`: the merge asked the
// forge to delete it.
services::Pull pullDeleteHead(commandEnv& env, const target& t, services::Pull pull, bool forgeAsked, localHeads local);
// Deletes local branches of the pull request that hold nothing else,
// switching to the base branch from a checked-out one.
void pullDeleteLocalHead(commandEnv& env, const target& t, const services::Pull& pull, localHeads which);
// Makes sure the head commit is in the clone; never fails.
void pullFetchHead(commandEnv& env, const target& t, const services::Pull& pull);
// Names a removed remote and fast-forwards the branch a clean switched to.
void pullReportCleaned(commandEnv& env, bool switched, const target& t, const git::CleanResult& result);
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
  bool editor = false;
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
std::unique_ptr<cli::Command> pullStateCommand(application& app, bool close,
                                               runFunc<pullStateOptions> run = runPullState);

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

struct pullEditOptions : commandOptions {
  std::string title;
  std::string deadline;
  std::string body;
  std::string bodyFile;
  bool editor = false;
  std::string base;
  bool draft = false;
  bool ready = false;
  bool allowMaintainerEdit = false;
  std::vector<std::string> addProjects;
  std::vector<std::string> removeProjects;
  std::string milestone;
  bool removeMilestone = false;
  dependencyFlags dependencies;
  metadataFlags metadata;
  std::vector<std::string> addReviewers;
  std::vector<std::string> removeReviewers;
};
Error runPullEdit(commandEnv& env, pullEditOptions& o);
std::unique_ptr<cli::Command> pullEditCommand(application& app, runFunc<pullEditOptions> run = runPullEdit);

struct pullDeleteOptions : commandOptions {};
Error runPullDelete(commandEnv& env, pullDeleteOptions& o);
std::unique_ptr<cli::Command> pullDeleteCommand(application& app, runFunc<pullDeleteOptions> run = runPullDelete);

struct pullDiffOptions : commandOptions {
  diffOptions diff;
  bool web = false;
};
Error runPullDiff(commandEnv& env, pullDiffOptions& o);
std::unique_ptr<cli::Command> pullDiffCommand(application& app, runFunc<pullDiffOptions> run = runPullDiff);

struct pullReadyOptions : commandOptions {
  bool undo = false;
};
Error runPullReady(commandEnv& env, pullReadyOptions& o);
std::unique_ptr<cli::Command> pullReadyCommand(application& app, runFunc<pullReadyOptions> run = runPullReady);

struct pullCleanOptions : commandOptions {
  bool ignoreSha = false;
};
Error runPullClean(commandEnv& env, pullCleanOptions& o);
std::unique_ptr<cli::Command> pullCleanCommand(application& app, runFunc<pullCleanOptions> run = runPullClean);

struct pullCheckoutOptions : commandOptions {
  bool update = false;
  bool detach = false;
  std::string branch;
};
Error runPullCheckout(commandEnv& env, pullCheckoutOptions& o);
std::unique_ptr<cli::Command> pullCheckoutCommand(application& app, runFunc<pullCheckoutOptions> run = runPullCheckout);

// One backport: the engine's result with the pull request it opened.
struct backportOutput {
  git::BackportResult Result;
  services::Pull Pull;
};
VN_RECORD(backportOutput, VN_EMBED(Result), VN_FIELD(Pull, "pull"));

struct pullBackportOptions : commandOptions {
  std::vector<std::string> to;
  std::string branch;
  std::string milestone;
  bool keep = false;
  bool cont = false;
};
Error runPullBackport(commandEnv& env, pullBackportOptions& o);
std::unique_ptr<cli::Command> pullBackportCommand(application& app, runFunc<pullBackportOptions> run = runPullBackport);

struct pullUpdateBranchOptions : commandOptions {
  bool rebase = false;
};
Error runPullUpdateBranch(commandEnv& env, pullUpdateBranchOptions& o);
std::unique_ptr<cli::Command> pullUpdateBranchCommand(application& app,
                                                      runFunc<pullUpdateBranchOptions> run = runPullUpdateBranch);

// vn pr review and its subcommands.
std::unique_ptr<cli::Command> pullReviewCommand(application& app);

struct pullReviewRequestOptions : commandOptions {
  bool request = true;  // false: cancel-request
  std::vector<std::string> reviewers;
};
Error runPullReviewRequest(commandEnv& env, pullReviewRequestOptions& o);
std::unique_ptr<cli::Command> pullReviewRequestCommand(application& app, bool request,
                                                       runFunc<pullReviewRequestOptions> run = runPullReviewRequest);

// vn pr create.
struct pullCreateOptions : commandOptions {
  services::PullOptions options;  // Assignees, Title, Body, Head and Base from the flags
  std::string bodyFile;
  std::string deadline;
  std::string milestone;
  std::string topic;
  std::vector<std::string> labelNames;
  std::vector<std::string> reviewers;      // after the split, the user names only
  std::vector<std::string> reviewerTeams;  // after the owner check, bare team names
  std::vector<std::string> attachments;
  std::vector<std::string> projects;
  bool useEditor = false;
  bool draft = false;
  bool agit = false;
  bool noMaintainerEdit = false;
  bool fill = false;
  bool web = false;
  bool fillFirst = false;
  bool fillVerbose = false;
};
Error runPullCreate(commandEnv& env, pullCreateOptions& o);
std::unique_ptr<cli::Command> pullCreateCommand(application& app, runFunc<pullCreateOptions> run = runPullCreate);
Error createPullInteractively(commandEnv& env, terminal::PullForm& form, const settings::Snapshot& snap);
// The success line, then the pull request as JSON or its address.
Error reportCreatedPull(commandEnv& env, const target& t, const services::Pull& pull);

// Pushes the head to refs/for/BASE/TOPIC of the base repository's remote,
// then records and reports the pull request the server opened for it.
Error pushAgit(commandEnv& env, pullBase& base, const target& t, const settings::Snapshot& snap,
               const std::string& remote, std::string head, const std::string& baseBranch, std::string topic,
               const std::string& title, const std::string& body);
// "the AGit topic %s must differ from the base branch; pass another --topic"
Error agitTopicError(const std::string& topic);

// What the clone says for a new pull request; every git command only reads.
struct pullHeadOwner {
  std::string owner;   // the owner of the repository the branch tracks; "" when unknown
  std::string branch;  // "" off a branch
};
struct commitMessage {
  std::string Subject;
  std::string Body;
};
pullHeadOwner defaultPullHead(commandEnv& env);
// The output of git ARGS over REMOTE/BASE..HEAD for the first remote that
// works (--remote, else upstream and origin), then BASE..HEAD.
std::optional<std::string> gitAheadOfBase(commandEnv& env, const std::string& base, const std::string& head,
                                          const git::Args& args);
// The message of the only commit of head over base.
std::optional<commitMessage> singleCommitMessage(commandEnv& env, const std::string& base, const std::string& head);
// Oldest first.
std::vector<commitMessage> commitMessages(commandEnv& env, const std::string& base, const std::string& head);
std::string verboseCommitBody(const std::vector<commitMessage>& commits);
// The local branch that holds a head "BRANCH" or "OWNER:BRANCH", or "".
std::string localHead(commandEnv& env, const std::string& head, const target& t);
Error refuseSameBranch(const std::string& head, const std::string& base, bool headGiven);
Error refuseEmptyPull(commandEnv& env, const std::string& base, const std::string& head, const target& t);
// The owner part of "OWNER/NAME".
std::string ownerOfRepo(const std::string& repo);

}  // namespace vn::app
