// `vn wiki` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/app/frame/command.h"
#include "internal/services/wiki.h"
#include "internal/terminal/prompt/drafts.h"

namespace vn::app {

// One argument for a POSIX shell: single quotes, or the $'...' form when the
// text holds a control character.
std::string argumentQuote(const std::string& text);

// The content flags of create and edit.
struct wikiContent {
  std::string title, body, file, message;
  bool editor = false;

  void registerFlags(cli::Command& cmd);
  Error validate(const givenFlags& given) const;
  // The --body or --body-file content (empty when neither was given).
  Result<std::string> read(commandEnv& env, const givenFlags& given) const;
  // The command line that edits the page instead, keeping the content: in
  // the line itself when short, else in a draft (made here when none exists
  // yet, among `drafts`) named after -F.
  std::string editCommand(terminal::DraftRecord& drafts, const givenFlags& given, terminal::Draft& draft,
                          const std::string& content, const std::string& repoFragment) const;
};

// The page content from the editor, or typed on a terminal; a usage error
// when neither is possible.
terminal::DraftResult wikiBody(commandEnv& env, bool editor, const std::string& initial);

// The wiki service of the resolved repository.
struct wikiTarget {
  target t;
  services::Wiki wiki;
};
Result<wikiTarget> wikiService(commandEnv& env);

// Page titles of the repository, for page arguments.
cli::CompletionFunc completeWikiPages(application& app);

struct wikiListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
Error runWikiList(commandEnv& env, wikiListOptions& o);
std::unique_ptr<cli::Command> wikiListCommand(application& app, runFunc<wikiListOptions> run = runWikiList);

struct wikiViewOptions : commandOptions {
  bool web = false;
};
Error runWikiView(commandEnv& env, wikiViewOptions& o);
std::unique_ptr<cli::Command> wikiViewCommand(application& app, runFunc<wikiViewOptions> run = runWikiView);

struct wikiRevisionsOptions : commandOptions {
  std::int64_t page = 1;
};
Error runWikiRevisions(commandEnv& env, wikiRevisionsOptions& o);
std::unique_ptr<cli::Command> wikiRevisionsCommand(application& app,
                                                   runFunc<wikiRevisionsOptions> run = runWikiRevisions);

struct wikiChangeOptions : commandOptions {
  wikiContent content;
};
Error runWikiCreate(commandEnv& env, wikiChangeOptions& o);
Error runWikiEdit(commandEnv& env, wikiChangeOptions& o);
std::unique_ptr<cli::Command> wikiCreateCommand(application& app, runFunc<wikiChangeOptions> run = runWikiCreate);
std::unique_ptr<cli::Command> wikiEditCommand(application& app, runFunc<wikiChangeOptions> run = runWikiEdit);

struct wikiDeleteOptions : commandOptions {};
Error runWikiDelete(commandEnv& env, wikiDeleteOptions& o);
std::unique_ptr<cli::Command> wikiDeleteCommand(application& app, runFunc<wikiDeleteOptions> run = runWikiDelete);

}  // namespace vn::app
