// vn wiki create, edit and delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/drafts/drafts.h"
#include "internal/app/wiki/wiki.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Whitespace alone counts as empty, so a title of three spaces is refused like a missing one.
bool blank(const std::string& s) { return text::TrimSpace(s).empty(); }

// An existing page's conflict, with the line that edits it instead.
Error withEditHint(const Error& err, const std::string& line) {
  // Errors other than an "exists" conflict, and conflicts that already carry a hint, go back
  // unchanged. The hint is set on a copy, so other holders of the shared error do not see it
  // change.
  auto c = errors::AsShared<services::ConflictError>(err);
  if (!c || c->Reason != "exists" || !c->Hint.empty()) return err;
  auto hinted = std::make_shared<services::ConflictError>(*c);
  hinted->Hint = "edit it with: " + line;
  return Error(std::shared_ptr<const ErrorNode>(std::move(hinted)));
}

void contentFlags(cli::Command& cmd, wikiContent& content) { content.registerFlags(cmd); }

}  // namespace

// create ------------------------------------------------------------------------

Error runWikiCreate(commandEnv& env, wikiChangeOptions& o) {
  wikiContent& c = o.content;
  // The checks below use the flag set returned here, not o.given.
  auto titled = titleArgument(o, c.title);
  if (!titled) return titled.error();
  const givenFlags& given = *titled;
  if (Error err = c.validate(given)) return err;
  // Standard input can be read once: with the body taking it, a title prompt would have nothing
  // left to read. This must come before the read below.
  if (given("body-file") && c.file == "-" && !given("title"))
    return clierr::Usage("--body-file - requires a title; stdin cannot also supply a prompt");
  auto content = c.read(env, given);
  if (!content) return content.error();
  auto asked = env.requireInput(&c.title, "title", "Page title");
  if (!asked) return asked.error();
  // Title problems are reported before the wiki service is resolved.
  if (blank(c.title)) return clierr::Usage("wiki title cannot be empty");
  auto w = wikiService(env);
  if (!w) return w.error();

  // Stays empty when the content came from a flag. The conflict path hands it to editCommand,
  // which then knows whether the text already sits in a draft.
  terminal::Draft kept;
  // With neither flag, the read above gave an empty string, and the text comes from the editor or
  // the terminal instead.
  if (!given("body") && !given("body-file")) {
    auto [draft, err] = wikiBody(env, c.editor, "");
    // Copied out of the inner scope because the conflict handling after Create still needs it.
    kept = draft;
    if (err) return err;
    *content = draft.Body;
  }
  // Covers both routes, so an empty file and an editor closed without text end the same way,
  // before any page is created.
  if (blank(*content)) return clierr::Usage("wiki content cannot be empty");
  auto page = w->wiki.Create(env.ctx(), c.title, *content, c.message);
  if (!page) {
    Error err = page.error();
    // The edit line is built just for this conflict, since editCommand may store the content as a
    // new draft. Other errors leave no such draft behind.
    if (auto* conflict = errors::As<services::ConflictError>(err); conflict && conflict->Reason == "exists") {
      err = withEditHint(err, c.editCommand(env.drafts(), given, kept, *content, env.suggestedRepo(w->t)));
    }
    return err;
  }
  env.done(fmt::format("Created wiki page {} in {}", text::Quote(page->Title), w->t.Repo));
  return env.created(*page, page->URL);
}

std::unique_ptr<cli::Command> wikiCreateCommand(application& app, runFunc<wikiChangeOptions> run) {
  auto o = std::make_shared<wikiChangeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<title>]";
  cmd->Long =
      "Create a wiki page. Without --body or --body-file, the content is written in an editor or typed on the "
      "terminal.";
  cmd->Example =
      "$ vn wiki create 'Getting Started' --body-file getting-started.md\n"
      "$ vn wiki create Home --editor";
  // The title argument is optional because --title or the prompt can supply it.
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"page title"});
  contentFlags(*cmd, o->content);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// edit --------------------------------------------------------------------------

Error runWikiEdit(commandEnv& env, wikiChangeOptions& o) {
  wikiContent& c = o.content;
  const givenFlags& given = o.given;
  if (Error err = c.validate(given)) return err;
  // --message alone does not count as an edit: it describes a change but makes none.
  if (!given("title") && !given("body") && !given("body-file") && !given("editor"))
    return clierr::Usage("nothing to edit; pass a flag such as --title or --body (see --help)");
  if (given("title") && blank(c.title)) return clierr::Usage("wiki title cannot be empty");
  auto content = c.read(env, given);
  if (!content) return content.error();
  // Tells an empty body passed on purpose, which is refused, from no body at all, which is kept
  // for the steps below.
  const bool fromFlags = given("body") || given("body-file");
  if (fromFlags && blank(*content)) return clierr::Usage("wiki content cannot be empty");
  auto w = wikiService(env);
  if (!w) return w.error();

  // Edit sends the whole content each time, so the current text is fetched unless a flag replaced
  // it. With --title alone, the fetched body goes back as it was; without this step the rename
  // would send an empty page. With --editor, it becomes the starting text.
  if (c.editor || !fromFlags) {
    auto current = w->wiki.Find(env.ctx(), o.args[0]);
    if (!current) return current.error();
    *content = current->Body.value_or("");
    if (c.editor) {
      auto [draft, err] = env.editDraft(*content);
      if (err) return err;
      // Applies to edited text alone: renaming a page whose body is already empty still works.
      if (blank(draft.Body)) return clierr::Usage("wiki content cannot be empty");
      *content = draft.Body;
    }
  }
  // An empty title means that --title was not given, as a blank one was refused above.
  auto edited = w->wiki.Edit(env.ctx(), o.args[0], given("title") ? c.title : std::string(), *content, c.message);
  if (!edited) return edited.error();
  // Whether this was a rename is taken from the service's result, not from the --title flag.
  if (edited->Renamed) {
    env.done(fmt::format("Renamed wiki page {} to {} in {}", text::Quote(text::TrimSpace(o.args[0])),
                         text::Quote(edited->Page.Title), w->t.Repo));
  } else {
    env.done(fmt::format("Edited wiki page {} in {}", text::Quote(edited->Page.Title), w->t.Repo));
  }
  return env.jsonResult(edited->Page);
}

std::unique_ptr<cli::Command> wikiEditCommand(application& app, runFunc<wikiChangeOptions> run) {
  auto o = std::make_shared<wikiChangeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <page>";
  cmd->Long = "Change the title or the content of a wiki page. Renaming with --title alone keeps the content.";
  cmd->Example =
      "$ vn wiki edit Home --body-file home.md --message 'Explain the setup'\n"
      "$ vn wiki edit 'Old Title' --title 'New Title'\n"
      "$ vn wiki edit Home --editor";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"page name"});
  cmd->ValidArgsFunction = completeWikiPages(app);
  contentFlags(*cmd, o->content);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ------------------------------------------------------------------------

Error runWikiDelete(commandEnv& env, wikiDeleteOptions& o) {
  auto w = wikiService(env);
  if (!w) return w.error();
  // Looking the page up first makes a wrong name fail before the confirmation. The prompt and the
  // deletion then use the title the service returned, not the text typed.
  auto page = w->wiki.Find(env.ctx(), o.args[0]);
  if (!page) return page.error();
  const std::string subject = "wiki page " + text::Quote(page->Title) + " from " + w->t.Repo;
  // The callback holds w and page by reference, so it must run before this function returns.
  return env.deleteConfirmed(subject, [&] { return w->wiki.Delete(env.ctx(), page->Title); });
}

std::unique_ptr<cli::Command> wikiDeleteCommand(application& app, runFunc<wikiDeleteOptions> run) {
  auto o = std::make_shared<wikiDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <page>";
  cmd->Example = "$ vn wiki delete 'Old Notes' --yes";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"page name"});
  cmd->ValidArgsFunction = completeWikiPages(app);
  // Deletion has no page to return, hence text output with a stated reason, where create and edit
  // declare fields.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "wiki page deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
