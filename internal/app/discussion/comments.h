// The comment group of issues and pull requests (`vn issue comment`,
// `vn pr comment`) and the small lookups other groups share: the item behind
// a reference, one comment by ID and how it is named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/references.h"
#include "internal/app/frame/target.h"
#include "internal/services/comments.h"
#include "internal/services/records/issue.h"
#include "internal/services/timeline.h"

namespace vn::terminal {
struct TextSource;
}

namespace vn::app {

// The text options of one comment command.
struct commentFlags {
  std::string body;
  std::string file;
  bool useEditor = false;
  std::vector<std::string> attachments;

  void registerFlags(cli::Command& cmd);
  void registerAttachments(cli::Command& cmd);
  terminal::TextSource source(const givenFlags& given) const;
};

// vn issue comment and vn pr comment themselves.
struct commentGroupOptions : commandOptions {
  commentFlags text;
  bool editLast = false;
  bool deleteLast = false;
};
struct commentListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct commentCreateOptions : commandOptions {
  commentFlags text;
};
// edit.
struct commentIDOptions : commandOptions {
  commentFlags text;
};

// The runs of the group and its subcommands; an empty one is the real run.
struct commentRuns {
  runFunc<commentGroupOptions> group;
  runFunc<commentListOptions> list;
  runFunc<commandOptions> view;
  runFunc<commentCreateOptions> create;
  runFunc<commentIDOptions> edit;
  runFunc<commandOptions> del;
};
std::unique_ptr<cli::Command> commentCommand(application& app, refKind kind, commentRuns runs = {});

// Offers nothing, not even file names (comment and attachment IDs).
inline cli::Completions completeNothing(cli::Command&, const cli::Args&, std::string_view) {
  return cli::Completions{{}, cli::CompNoFileComp};
}

// `vn issue timeline` and `vn pr timeline`, and the text of one event.
struct timelineOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
std::unique_ptr<cli::Command> timelineCommand(application& app, refKind kind, runFunc<timelineOptions> run = {});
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

}  // namespace vn::app
