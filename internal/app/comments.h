// The comment group of issues and pull requests (`vn issue comment`,
// `vn pr comment`) and the small lookups other groups share: the item behind
// a reference, one comment by ID and how it is named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/command.h"
#include "internal/app/references.h"
#include "internal/app/target.h"
#include "internal/services/comments.h"
#include "internal/services/convert.h"
#include "internal/services/timeline.h"

namespace vn::app {

std::unique_ptr<cli::Command> commentCommand(application& app, refKind kind);

// Offers nothing, not even file names (comment and attachment IDs).
inline cli::Completions completeNothing(cli::Command&, const cli::Args&, std::string_view) {
  return cli::Completions{{}, cli::CompNoFileComp};
}

// `vn issue timeline` and `vn pr timeline`, and the text of one event.
std::unique_ptr<cli::Command> timelineCommand(application& app, refKind kind);
std::string timelineText(const std::string& repository, const services::TimelineEvent& e);

// The item of a number, read; for the pull request kind it must be one.
Result<services::Issue> discussion(commandEnv& env, std::int64_t number, refKind kind, const target& t);
// The item a command names: a pull request by number, URL or branch (or the
// current branch's), an issue by reference.
Partial<std::int64_t> discussionRef(commandEnv& env, const std::vector<std::string>& args, refKind kind, target& t);
cli::CompletionFunc completeDiscussions(application& app, refKind kind);

// One comment looked up by the ID text; with allowNotPlain an entry that is
// no plain comment comes back holding only its ID.
struct foundComment {
  target t;
  services::Comment comment;
};
Result<foundComment> comment(commandEnv& env, const std::string& idText, refKind kind, bool allowNotPlain);
// "comment 81 on OWNER/REPO#12", or without the item "comment 81 on OWNER/REPO".
std::string commentName(const target& t, const services::Comment& c);
// The path of the issue command beside a pull request command's path.
std::string issueCommandPath(std::string path);

}  // namespace vn::app
