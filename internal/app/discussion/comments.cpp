/*
 * Builds the comment command group for issues or pull requests and carries out its work against
 * the comment service. commentCommand creates the group and its subcommands, ties each one's flags
 * to an options object, and binds a run that reads those options. The runs that write text check
 * their flags first, then resolve the target and item or comment, then obtain the text, and only
 * then send it. validateComment has to come before readComment, because it loads the body file
 * into the options that readComment reads. The refKind passed through nearly every function
 * decides the wording, the operand rules and the extra check that an item really is a pull
 * request.
 */
#include "internal/app/discussion/comments.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/follow_up.h"
#include "internal/app/discussion/issue_attachments.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/stream.h"
#include "internal/terminal/markdown.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/table.h"
#include "internal/terminal/time_text.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// The flags write straight into this object's members, so it must stay at the same address until
// the command line has been parsed. commentCommand therefore keeps its options on the heap in
// shared pointers.
void commentFlags::registerFlags(cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&body, "body", "b", "", "Comment `text`");
  f.StringVar(&file, "body-file", "F", "", "Read the comment from `file`, or - for stdin");
  f.BoolVar(&useEditor, "editor", "e", false, "Write the comment in the configured editor");
}

// Kept apart from registerFlags because the edit subcommand takes text but no files.
void commentFlags::registerAttachments(cli::Command& cmd) {
  cmd.Flags().StringArrayVar(&attachments, "attachment", "", {}, "`File` to attach to the comment (repeatable)");
  cmd.RegisterFlagCompletionFunc("attachment", completeFiles);
}

// Passes on whether each flag was given as well as its value, since an explicit empty --body is
// not the same as no --body.
terminal::TextSource commentFlags::source(const givenFlags& given) const {
  return {"body", "body-file", given("body"), given("body-file"), body, file, true, useEditor};
}

namespace {

bool pullKind(refKind kind) { return kind == refKind::pullRef; }
std::string word(refKind kind) { return pullKind(kind) ? "pr" : "issue"; }
std::string example(refKind kind) { return pullKind(kind) ? "13" : "12"; }
// A pull request may be left out, as the current branch can name it, hence the square brackets; an
// issue must be named.
std::string itemOperand(refKind kind) {
  return pullKind(kind) ? "[<number> | <url> | <branch>]" : "{<number> | <url>}";
}
std::string itemArguments(refKind kind) { return pullKind(kind) ? pullArguments(true) : refArguments(kind); }

// Checks the text flags before any request is made. It also has a side effect the callers need:
// the content of --body-file replaces f.body, so standard input is consumed once and readComment
// later finds both kinds of text in the same field. bodyRequired is false only for --delete-last,
// which sends no text.
Error validateComment(commandEnv& env, commentFlags& f, const givenFlags& given, bool bodyRequired) {
  const auto src = f.source(given);
  if (auto err = terminal::validateTextSources(src)) return err;
  if (given("body-file")) {
    auto read = terminal::readTextSource(src, *env.streams().In);
    if (!read) return read.error();
    f.body = std::move(*read);
  }
  // Whitespace alone counts as empty, so --body "  " is refused here. Text from the editor or
  // prompt does not exist yet and gets the same test in readComment.
  if ((given("body") || given("body-file")) && text::TrimSpace(f.body).empty())
    return clierr::Usage("comment body cannot be empty");
  // With no text, no editor and no way to prompt, the command stops now and not after it has
  // looked up the item.
  if (bodyRequired && !given("body") && !given("body-file") && !f.useEditor && !env.canPrompt())
    return terminal::missingBody(env.name());
  return {};
}

// The comment's text from the flags, the editor or the prompt.
Result<std::string> readComment(commandEnv& env, const std::string& current, const commentFlags& f,
                                const givenFlags& given) {
  std::string body;
  if (given("body") || given("body-file")) {
    // Holds the file's content too, once validateComment has run.
    body = f.body;
  } else {
    terminal::DraftResult edited;
    if (f.useEditor) {
      edited = env.editDraft(current);
    } else {
      if (!env.canPrompt()) return Fail(terminal::missingBody(env.name()));
      // Like the editor above, the prompt starts from the current text: empty for a new comment,
      // the existing body for an edit.
      edited = env.bodyEditor("Comment (markdown):")(env.ctx(), current);
    }
    if (edited.Err) return Fail(edited.Err);
    body = edited.Value.Body;
  }
  // Trimming serves the test only; the body is returned with its own leading and trailing
  // whitespace.
  if (text::TrimSpace(body).empty()) return Fail(clierr::Usage("comment body cannot be empty"));
  return body;
}

// Adds a comment and then its attachments. The files are opened first, so a bad path fails before
// anything is created, and the item is read before the text, so nobody writes a comment for an
// item that cannot be found. Uploads come last because they need the new comment's ID. A failed
// upload does not undo the comment: it is still reported as created, and the failure is returned
// beside it.
Error commentOn(commandEnv& env, std::int64_t number, refKind kind, const target& t, const commentFlags& f,
                const givenFlags& given) {
  auto opened = openRegularFiles(f.attachments);
  std::vector<openedFile> files;
  // Closes the opened files on every way out. It is declared before opened.err is tested so that
  // files opened ahead of a failing one are closed as well.
  struct closer {
    std::vector<std::FILE*>& files;
    ~closer() { closeFiles(files); }
  } close{opened.files};
  // Pairs each handle with the path at the same index. The bound is the number of opened files,
  // which can be smaller than the number of paths when opening failed.
  for (std::size_t i = 0; i < opened.files.size(); ++i) files.push_back({f.attachments[i], opened.files[i]});
  if (opened.err) return opened.err;
  auto item = discussion(env, number, kind, t);
  if (!item) return item.error();
  auto body = readComment(env, "", f, given);
  if (!body) return body.error();
  const Context& rctx = env.ctx();
  const services::Comments svc{*t.client, t.Repo};
  auto made = svc.Create(rctx, number, *body);
  if (!made) return made.error();
  env.done("Commented on " + refLabel(t.Repo, number, item->Title));
  auto failures = uploadAttachments<services::IssueAttachment>(
      env.ctx(), files, made->ID,
      [&](const Context& ctx, std::int64_t id, const std::string& name, services::StreamPtr reader) {
        return svc.UploadAttachment(ctx, id, name, std::move(reader));
      });
  Error followUp = followUpError("the comment", "created", std::move(failures));
  // Written even when uploads failed, so the user still gets the comment's URL.
  Error out = env.created(*made, made->URL);
  // Either error alone makes the command fail, and neither hides the other.
  return errors::Join({followUp, out});
}

// Finds the signed-in account's newest comment by reading the whole list and walking it from the
// back, which relies on the service listing oldest first. Logins are compared without regard to
// case: for alice, with comments 80 by ALICE, 81 by Alice and 82 by bob, the result is 81. If none
// matches, the error names the account and the item.
Result<services::Comment> lastComment(commandEnv& env, std::int64_t number, const target& t) {
  auto login = t.login();
  if (!login) return Fail(login.error());
  auto all = services::Comments{*t.client, t.Repo}.List(env.ctx(), number);
  if (!all) return Fail(all.error());
  for (auto it = all->rbegin(); it != all->rend(); ++it)
    if (text::EqualFold(it->Author, *login)) return *it;
  return Fail(errors::Format("{} has no comments on {}#{}", *login, t.Repo, number));
}

Error editComment(commandEnv& env, const target& t, const services::Comment& c, const commentFlags& f,
                  const givenFlags& given) {
  // An empty author marks the ID-only record that comment() returns for an entry that is not a
  // plain comment. Its current text is unknown, so an editor or prompt would open blank over
  // existing text; the new text must come from a flag.
  if (c.Author.empty() && !given("body") && !given("body-file"))
    return clierr::Usage("editing an inline review comment requires --body or --body-file; it cannot be prefilled");
  auto body = readComment(env, c.Body, f, given);
  if (!body) return body.error();
  auto edited = services::Comments{*t.client, t.Repo}.Edit(env.ctx(), c.ID, *body);
  if (!edited) return edited.error();
  // Carries the item number over from the comment that was looked up, so the message and the JSON
  // name the same item.
  edited->IssueNumber = c.IssueNumber;
  env.done("Edited " + commentName(t, *edited));
  Error out = env.global().json.empty() ? Error() : env.writeJSON(*edited);
  return out;
}

// The name goes into the confirmation, and the request sits in a callback so that it is sent only
// once deletion is confirmed. The callback captures by reference and must not outlive this call.
Error deleteComment(commandEnv& env, const target& t, const services::Comment& c) {
  return env.deleteConfirmed(commentName(t, c), [&]() -> Error {
    return services::Comments{*t.client, t.Repo}.Delete(env.ctx(), c.ID);
  });
}

// Writes the list in one of three forms: JSON when asked for, tagged records when output is not a
// terminal, and styled blocks on a terminal. JSON is tested first, so it wins on a terminal too.
Error writeComments(commandEnv& env, std::int64_t number, const std::vector<services::Comment>& comments,
                    const target& t) {
  if (!env.global().json.empty()) return env.writeJSON(comments);
  auto d = env.display();
  std::string out;
  if (!d.TTY) {
    for (const auto& c : comments) {
      // Trailing line ends are stripped so the closing "--" follows directly on the line after the
      // text.
      std::string body = terminal::SafeText(c.Body);
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
      out += fmt::format("id:\t{}\nauthor:\t{}\ncreated_at:\t{}\nurl:\t{}\n--\n{}\n--\n", c.ID,
                         terminal::SafeLine(c.Author), terminal::pipedTime(c.CreatedAt.value_or("")),
                         terminal::SafeLine(c.URL), body);
    }
    // With no comments a pipe receives empty output, while a terminal gets the note below on the
    // error stream.
    return env.writeHuman(out);
  }
  if (comments.empty()) return env.writeErr(fmt::format("no comments on {}#{}\n", t.Repo, number));
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const auto& c = comments[i];
    // Lets a cancelled command stop between comments, before the next one is rendered.
    if (auto err = env.ctx().Err()) return err;
    if (i > 0) out += "\n";
    std::string byline = c.Author;
    auto created = data::ParseTime(c.CreatedAt.value_or(""));
    // A missing or unreadable creation time parses to zero, and the age is then left out of the
    // byline.
    if (!created.IsZero()) byline += " • " + terminal::RelativeTime(d.Now, created);
    // Equal timestamps mean the comment was never changed. An update time with no creation time
    // counts as edited, since it is compared with an empty string.
    if (c.UpdatedAt && *c.UpdatedAt != c.CreatedAt.value_or("")) byline += " (edited)";
    out += terminal::Table({},
                           {{terminal::Cell{.Text = fmt::format("#{}", c.ID), .Link = c.URL, .Bold = true},
                             terminal::Cell{.Text = byline, .Muted = true}}},
                           d);
    std::string body(text::TrimSpace(c.Body));
    if (d.Markdown) {
      // Blank lines around the rendered text are removed so that spacing between comments comes
      // from this loop alone.
      auto rendered = terminal::Markdown(body, d, env.ctx());
      while (!rendered.empty() && rendered.front() == '\n') rendered.erase(rendered.begin());
      while (!rendered.empty() && rendered.back() == '\n') rendered.pop_back();
      out += rendered;
    } else {
      for (const auto& line : text::Split(terminal::SafeText(body), "\n")) out += "  " + line + "\n";
      // Drops the last line's newline because one is added below for both branches.
      if (!out.empty() && out.back() == '\n') out.pop_back();
    }
    out += "\n";
  }
  return env.writeHuman(out);
}

// The piped-only fields repeat the author and time of the Meta line in a form scripts can read,
// with the time itself in place of a relative age. The caller supplies now, so the age does not
// depend on when this runs.
terminal::View commentView(const target& t, const data::Time& now, const services::Comment& c) {
  terminal::View v;
  v.Title = fmt::format("Comment on {}#{}", t.Repo, c.IssueNumber);
  v.ID = fmt::format("#{}", c.ID);
  v.Meta = c.Author + " commented " + terminal::RelativeTime(now, data::ParseTime(c.CreatedAt.value_or("")));
  v.Fields = {{.Label = "ID", .Value = std::to_string(c.ID), .PipedOnly = true},
              {.Label = "Author", .Value = c.Author, .PipedOnly = true},
              {.Label = "Created_at", .Value = terminal::pipedTime(c.CreatedAt.value_or("")), .PipedOnly = true}};
  v.Body = c.Body;
  v.Kind = "comment";
  v.URL = c.URL;
  return v;
}

// The group's argument rule: a mistyped subcommand name in place of the
// item is named as such.
cli::ArgsFunc commentArgs(refKind kind) {
  auto atMostOne = usageArgs(cli::MaximumNArgs(1));
  return [kind, atMostOne](cli::Command& cmd, const cli::Args& args) -> Error {
    if (!args.empty()) {
      auto r = parseRef(args[0], kind);
      // Only text that is no reference and resembles a subcommand is reported as a mistyped name:
      // "lsit" is, "12" is not. Other words pass on to the count check and are resolved later.
      if (!r && errors::Is(r.error(), errNotReference)) {
        if (!cmd.SuggestionsFor(args[0]).empty()) return unknownCommand(cmd, args[0]);
      }
    }
    return atMostOne(cmd, args);
  };
}

// Runs the bare group command: add by default, or edit or delete the account's last comment.
// Conflicting flags are refused before the text is read or any request made, so a wrong
// combination costs nothing and leaves standard input unread.
Error runCommentGroup(commandEnv& env, commentGroupOptions& o, refKind kind) {
  const auto& given = o.given;
  if (o.args.empty()) {
    // With neither arguments nor flags of its own the command shows help and succeeds. With a flag
    // but no argument an issue number is missing, whereas a pull request falls through to the
    // current branch.
    if (!o.given.ownBesides({})) {
      env.help();
      return {};
    }
    if (!pullKind(kind)) {
      return env.missingArgument("missing issue number");
    }
  }
  if (o.editLast && o.deleteLast) return clierr::Usage("--edit-last cannot be combined with --delete-last");
  if (o.deleteLast) {
    // The first given flag in this order is the one named, so --body together with --editor
    // reports --body.
    for (const char* flag : {"body", "body-file", "editor"})
      if (given(flag)) return clierr::Usage("--delete-last cannot be combined with --{}", flag);
  }
  if ((o.editLast || o.deleteLast) && !o.text.attachments.empty())
    return clierr::Usage("--attachment cannot be combined with {}", o.editLast ? "--edit-last" : "--delete-last");
  if (o.deleteLast && !env.global().json.empty())
    return clierr::Usage("--delete-last cannot be combined with --json, --jq or --csv");
  if (auto err = validateComment(env, o.text, given, !o.deleteLast)) return err;
  target t;
  auto [number, err] = discussionRef(env, o.args, kind, t);
  if (err) return err;
  if (!o.editLast && !o.deleteLast) return commentOn(env, number, kind, t, o.text, given);
  // Confirms that the item exists and is of the right kind before its comments are searched; its
  // content is not used here.
  auto item = discussion(env, number, kind, t);
  if (!item) return item.error();
  auto last = lastComment(env, number, t);
  if (!last) return last.error();
  if (o.deleteLast) return deleteComment(env, t, *last);
  return editComment(env, t, *last, o.text, given);
}

// Puts the command word in {0} and the sample number in {1}, so "vn {0} comment {1}" becomes "vn
// pr comment 13" for pull requests. The template is checked only at run time, and a literal brace
// in it would have to be doubled. A template may leave {1} out.
std::string fill(const std::string& format, refKind kind) {
  return fmt::format(fmt::runtime(format), word(kind), example(kind));
}

}  // namespace

Result<services::Issue> discussion(commandEnv& env, std::int64_t number, refKind kind, const target& t) {
  auto item = services::Issues{*t.client, t.Repo, pullKind(kind)}.View(env.ctx(), number);
  if (!item) return item;
  // An issue's number given to a pull request command ends here with its own error type.
  if (pullKind(kind) && item->Kind != "pull") return Fail(Error::Make<services::NotPullError>(number, t.Repo));
  return item;
}

// Fills t as well as returning the number. For issues args must not be empty, since at(0) throws;
// the group run and the subcommands' argument rules see to that before calling.
Partial<std::int64_t> discussionRef(commandEnv& env, const std::vector<std::string>& args, refKind kind, target& t) {
  if (pullKind(kind)) return env.pullNumber(args, true, t);
  return env.resolveRef(args.at(0), kind, t);
}

cli::CompletionFunc completeDiscussions(application& app, refKind kind) {
  return firstArg(pullKind(kind) ? completePulls(app, "open") : completeIssues(app, "open"));
}

std::string commentName(const target& t, const services::Comment& c) {
  // Zero means the item is unknown, as in an ID-only record.
  if (c.IssueNumber != 0) return fmt::format("comment {} on {}#{}", c.ID, t.Repo, c.IssueNumber);
  return fmt::format("comment {} on {}", c.ID, t.Repo);
}

// Parses the ID before resolving the repository, so "x9" fails without any request.
Result<foundComment> comment(commandEnv& env, const std::string& idText, refKind kind, bool allowNotPlain) {
  auto id = number(idText);
  if (!id) return Fail(id.error());
  auto [t, err] = env.resolve(true);
  if (err) return Fail(err);
  auto c = services::Comments{*t.client, t.Repo}.View(env.ctx(), *id);
  if (!c) {
    // The caller chose to go on without the content, so a record with just the ID is returned. It
    // also skips the pull request check below, which needs data this record lacks.
    if (allowNotPlain && errors::As<services::NotPlainCommentError>(c.error())) {
      services::Comment only;
      only.ID = *id;
      return foundComment{t, only};
    }
    return Fail(c.error());
  }
  // The check goes one way only: under the issue group a comment on a pull request is accepted.
  if (pullKind(kind) && !c->Pull) {
    return Fail(errors::Format("comment {} in {} is on an issue, not a pull request; use {} {}", *id, t.Repo,
                               issueCommandPath(env.path()), *id));
  }
  return foundComment{t, *c};
}

// Assembles the group and its subcommands. Each options object is shared between the flag
// registration and the bound run, and the default runs capture kind by value because they execute
// long after this function has returned. Each command is fully set up and bound before it is moved
// into the group, as its pointer is empty afterwards.
std::unique_ptr<cli::Command> commentCommand(application& app, refKind kind, commentRuns runs) {
  const std::string art = article(kind);
  const std::string operand = itemOperand(kind);
  auto group = std::make_unique<cli::Command>();
  auto go = std::make_shared<commentGroupOptions>();
  group->Use = "comment " + operand;
  group->Long = fmt::format(
      "Add a comment to {}, or edit or delete your last comment on it.\n\nWithout --body, --body-file or --editor, "
      "the configured editor opens, or a multi-line prompt\nasks for the comment. The subcommands list, view, edit "
      "and delete comments by their ID, and\nattachment manages the files attached to them.",
      art);
  group->Example = fill(
      "$ vn {0} comment {1} --body \"Fixed in #14\"\n$ vn {0} comment {1} --edit-last --body "
      "\"Fixed in #15\"\n$ vn {0} comment list {1}",
      kind);
  group->Args = commentArgs(kind);
  // Two edits are enough to reach both "list" and "edit" from "lsit", so commentArgs can suggest
  // them.
  group->SuggestionsMinimumDistance = 2;
  go->text.registerFlags(*group);
  go->text.registerAttachments(*group);
  group->Flags().BoolVar(&go->editLast, "edit-last", "", false, "Edit your last comment instead of adding one");
  group->Flags().BoolVar(&go->deleteLast, "delete-last", "", false, "Delete your last comment");
  group->ValidArgsFunction = completeDiscussions(app, kind);
  // Declared as both writing and confirming because --delete-last makes this same command a
  // deletion.
  declare(*group, {.output = outputKind::fields,
                   .record = outputRecord<services::Comment>(),
                   .writes = true,
                   .confirms = true,
                   .arguments = itemArguments(kind)});
  // A run supplied by the caller is kept; only an empty slot gets the real one. The subcommands
  // below follow the same rule.
  if (!runs.group)
    runs.group = [kind](commandEnv& env, commentGroupOptions& o) { return runCommentGroup(env, o, kind); };
  bindRun(app, *group, go, std::move(runs.group));

  auto list = std::make_unique<cli::Command>();
  auto lo = std::make_shared<commentListOptions>();
  list->Use = "list " + operand;
  list->Short = "List the comments on " + art;
  list->Example = fill("$ vn {0} comment list {1}\n$ vn {0} comment list {1} --json id,author,body", kind);
  list->Args = usageArgs(pullKind(kind) ? cli::MaximumNArgs(1) : cli::ExactArgs(1));
  pageFlags(*list, &lo->limit, &lo->page);
  list->ValidArgsFunction = completeDiscussions(app, kind);
  declare(*list, {.output = outputKind::fields, .arguments = itemArguments(kind)});
  if (!runs.list)
    runs.list = [kind](commandEnv& env, commentListOptions& o) -> Error {
      target t;
      auto [number, err] = discussionRef(env, o.args, kind, t);
      if (err) return err;
      // A pull request costs one extra read, so that an issue's number is refused here and its
      // comments are not listed as a pull request's. Issues skip that request.
      if (pullKind(kind)) {
        auto item = discussion(env, number, kind, t);
        if (!item) return item.error();
      }
      auto page = services::Comments{*t.client, t.Repo}.Page(env.ctx(), number, o.limit, o.page);
      if (!page) return page.error();
      // The hint about further pages follows only when the comments themselves were written.
      if (auto werr = writeComments(env, number, page->Items, t)) return werr;
      return env.morePagesHint(page->More, static_cast<int>(o.page));
    };
  bindRun(app, *list, lo, std::move(runs.list));
  group->AddCommand(std::move(list));

  auto view = std::make_unique<cli::Command>();
  auto vo = std::make_shared<commandOptions>();
  view->Use = "view <comment-id>";
  view->Short = "View a comment";
  view->Example = fmt::format("$ vn {} comment view 81", word(kind));
  view->Args = usageArgs(cli::ExactArgs(1));
  view->ValidArgsFunction = completeNothing;
  declare(*view, {.output = outputKind::fields});
  if (!runs.view)
    runs.view = [kind](commandEnv& env, commandOptions& o) -> Error {
      // Viewing needs the content, so an entry that is no plain comment is an error here, unlike
      // in edit and delete.
      auto found = comment(env, o.args.at(0), kind, false);
      if (!found) return found.error();
      auto now = data::Time::From(env.now());
      return env.writeView(found->comment, [&](const services::Comment& c) { return commentView(found->t, now, c); });
    };
  bindRun(app, *view, vo, std::move(runs.view));
  group->AddCommand(std::move(view));

  auto create = std::make_unique<cli::Command>();
  auto co = std::make_shared<commentCreateOptions>();
  create->Use = "create " + operand;
  create->Aliases = {"add"};
  create->Short = "Add a comment to " + art;
  create->Example = fill("$ vn {0} comment create {1} --body \"Looks good\"\n$ vn {0} comment add {1} --editor", kind);
  create->Args = usageArgs(pullKind(kind) ? cli::MaximumNArgs(1) : cli::ExactArgs(1));
  co->text.registerFlags(*create);
  co->text.registerAttachments(*create);
  create->ValidArgsFunction = completeDiscussions(app, kind);
  declare(*create, {.output = outputKind::fields, .writes = true, .arguments = itemArguments(kind)});
  if (!runs.create)
    runs.create = [kind](commandEnv& env, commentCreateOptions& o) -> Error {
      if (auto err = validateComment(env, o.text, o.given, true)) return err;
      target t;
      auto [number, err] = discussionRef(env, o.args, kind, t);
      if (err) return err;
      return commentOn(env, number, kind, t, o.text, o.given);
    };
  bindRun(app, *create, co, std::move(runs.create));
  group->AddCommand(std::move(create));

  auto edit = std::make_unique<cli::Command>();
  auto eo = std::make_shared<commentIDOptions>();
  edit->Use = "edit <comment-id>";
  edit->Short = "Edit a comment";
  edit->Long =
      "Replace the text of a comment. Without --body or --body-file, the editor or the prompt starts\nfrom the "
      "current text.";
  edit->Example = fill("$ vn {0} comment edit 81 --body \"Fixed in #15\"\n$ vn {0} comment edit 81", kind);
  edit->Args = usageArgs(cli::ExactArgs(1));
  eo->text.registerFlags(*edit);
  edit->ValidArgsFunction = completeNothing;
  declare(*edit, {.output = outputKind::fields, .writes = true});
  if (!runs.edit)
    runs.edit = [kind](commandEnv& env, commentIDOptions& o) -> Error {
      if (auto err = validateComment(env, o.text, o.given, true)) return err;
      // Entries that are not plain comments are let through, and editComment then insists on text
      // from a flag.
      auto found = comment(env, o.args.at(0), kind, true);
      if (!found) return found.error();
      return editComment(env, found->t, found->comment, o.text, o.given);
    };
  bindRun(app, *edit, eo, std::move(runs.edit));
  group->AddCommand(std::move(edit));

  auto del = std::make_unique<cli::Command>();
  auto dopt = std::make_shared<commandOptions>();
  del->Use = "delete <comment-id>";
  del->Short = "Delete a comment";
  del->Example = fmt::format("$ vn {} comment delete 81 --yes", word(kind));
  del->Args = usageArgs(cli::ExactArgs(1));
  del->ValidArgsFunction = completeNothing;
  declare(*del, {.output = outputKind::text,
                 .reason = "comment deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  if (!runs.del)
    runs.del = [kind](commandEnv& env, commandOptions& o) -> Error {
      // The ID alone is enough to delete, so no plain comment is required; the confirmation then
      // names the repository without an item.
      auto found = comment(env, o.args.at(0), kind, true);
      if (!found) return found.error();
      return deleteComment(env, found->t, found->comment);
    };
  bindRun(app, *del, dopt, std::move(runs.del));
  group->AddCommand(std::move(del));

  group->AddCommand(commentAttachmentCommand(app, kind));
  return group;
}

}  // namespace vn::app
