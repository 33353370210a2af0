// vn pr review: reviews of a pull request and what its subcommands share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/reviews.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::app {

// The review-type flags of one command.
struct reviewType {
  bool approve = false;
  bool requestChanges = false;
  bool comment = false;
  bool pending = false;
  bool pendingFlag = false;

  void registerFlags(cli::Command& cmd, bool withPending);
  // The chosen state, "" for none.
  Result<std::string> state() const;
};

// Nothing but white space.
bool blankText(std::string_view s);
// "approval", "change request", "comment", "pending review".
std::string reviewNoun(std::string_view state);
// The usage error of a missing review body.
Error errReviewBody(std::string_view state);

using pendingOrNone = std::optional<services::Review>;
bool clearsPendingBody(const pendingOrNone& pending, std::string_view body);
// Removes the file of a blank draft.
// The body flags as given, for the cleared-body refusal.
struct bodyGiven {
  bool body = false;
  bool bodyFile = false;
};
Error errClearedPendingBody(const bodyGiven& given, std::int64_t id, std::string_view text);
// Refuses approving or requesting changes on one's own pull request.
Error ownReview(std::string_view state, const services::Pull& pull, const target& t);
Error reportReview(commandEnv& env, const target& t, const services::Pull& pull, const services::Review& review);
void warnReplacedPendingBody(commandEnv& env, const pendingOrNone& pending, std::string_view body);
Error foldPendingReview(commandEnv& env, std::int64_t number, std::string_view state, const pendingOrNone& pending,
                        const target& t);
// The acting user's first pending review on the pull request, or none.
Result<pendingOrNone> pendingReview(const Context& ctx, const target& t, std::int64_t number);
Result<services::Review> submitReview(const Context& ctx, const target& t, std::int64_t number,
                                      const pendingOrNone& pending, const services::ReviewOptions& opts);
services::Reviews reviewsOf(const target& t);

// Inline comments of --comments-file, checked against the pull request's
// diff.
Result<std::vector<services::InlineComment>> readInlineComments(const std::string& file);
Error checkInlineComments(const Context& ctx, std::int64_t number, const std::vector<services::InlineComment>& comments,
                          const target& t);
Error checkDiffComments(std::string_view diff, std::int64_t number,
                        const std::vector<services::InlineComment>& comments);

// The pull request's diff read whole.
Result<std::string> pullDiffText(const Context& ctx, const target& t, std::int64_t number);

// The pull request, then the review or comment ID of the second argument,
// parsed first.
struct pullAndIDResult {
  std::int64_t number = 0;
  std::int64_t id = 0;
  target t;
};
Result<pullAndIDResult> pullAndID(commandEnv& env, const std::vector<std::string>& args);
terminal::Cell reviewStateCell(const services::Review& r);
// Completion of the pull request, then of its review or comment IDs.
cli::CompletionFunc completeReviewArgs(application& app, cli::CompletionFunc pulls, bool comments);

struct reviewCreateOptions : commandOptions {
  reviewType type;
  std::string body;
  std::string bodyFile;
  bool editor = false;
  std::string commentsFile;
  std::string commit;
};
Error runReviewCreate(commandEnv& env, reviewCreateOptions& o);
std::unique_ptr<cli::Command> reviewCreateCommand(application& app, std::string use,
                                                  runFunc<reviewCreateOptions> run = runReviewCreate);

// The interactive review, when no review type is given on a terminal.
Error reviewInteractively(commandEnv& env, const std::vector<std::string>& args);

// list and comments.
struct reviewPageOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::int64_t review = 0;
};
struct reviewReplyOptions : commandOptions {
  std::string body;
  std::string bodyFile;
  bool editor = false;
};
struct reviewSubmitOptions : commandOptions {
  reviewType type;
  std::string body;
  std::string bodyFile;
  bool editor = false;
};
struct reviewDismissOptions : commandOptions {
  std::string body;
  std::string bodyFile;
  bool editor = false;
};

std::unique_ptr<cli::Command> pullReviewListCommand(application& app, runFunc<reviewPageOptions> run = {});
std::unique_ptr<cli::Command> pullReviewViewCommand(application& app, runFunc<commandOptions> run = {});
std::unique_ptr<cli::Command> pullReviewCommentsCommand(application& app, runFunc<reviewPageOptions> run = {});
std::unique_ptr<cli::Command> pullReviewResolveCommand(application& app, bool resolve,
                                                       runFunc<commandOptions> run = {});
std::unique_ptr<cli::Command> pullReviewReplyCommand(application& app, runFunc<reviewReplyOptions> run = {});
std::unique_ptr<cli::Command> pullReviewSubmitCommand(application& app, runFunc<reviewSubmitOptions> run = {});
std::unique_ptr<cli::Command> pullReviewDeleteCommand(application& app, runFunc<commandOptions> run = {});
std::unique_ptr<cli::Command> pullReviewDismissCommand(application& app, runFunc<reviewDismissOptions> run = {});
std::unique_ptr<cli::Command> pullReviewUndismissCommand(application& app, runFunc<commandOptions> run = {});

}  // namespace vn::app
