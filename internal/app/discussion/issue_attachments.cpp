/*
 * Builds the "attachment" command group with its list, view, upload, edit, delete and download
 * subcommands, once for issues and pull requests and once for comments. The two entry points at
 * the end differ only in the attachmentParent they fill in: its texts, how an argument resolves to
 * a parent, and which service stores the attachments. attachmentCommand does the rest from that
 * description. A typical run parses the attachment ID, resolves the parent, makes a store for the
 * parent's target and calls one operation on it. The first error ends the run and is returned.
 */
#include "internal/app/discussion/issue_attachments.h"

#include <fmt/format.h>

#include <filesystem>

#include "internal/app/frame/args.h"
#include "internal/app/discussion/comments.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/comments.h"
#include "internal/services/files.h"
#include "internal/services/stream.h"
#include "internal/terminal/output/format.h"

namespace vn::app {
namespace {

// The store over a service value that has the six operations.
template <class S>
class serviceStore : public attachmentStore {
 public:
  // The service is held by value, so the store owns it and the run functions can use a store made
  // on the spot. The overrides below only forward, and errors pass through unchanged.
  explicit serviceStore(S svc) : svc_(std::move(svc)) {}
  Result<services::IssueAttachment> Attachment(const Context& ctx, std::int64_t number, std::int64_t id) override {
    return svc_.Attachment(ctx, number, id);
  }
  Result<services::Page<services::IssueAttachment>> Attachments(const Context& ctx, std::int64_t number,
                                                                std::int64_t limit, std::int64_t page) override {
    return svc_.Attachments(ctx, number, limit, page);
  }
  Error DeleteAttachment(const Context& ctx, std::int64_t number, std::int64_t id) override {
    return svc_.DeleteAttachment(ctx, number, id);
  }
  // Returns the record together with an opener, so a caller can look at the name and decide on a
  // destination before it opens the content.
  Result<std::pair<services::IssueAttachment, services::AttachmentOpener>> DownloadAttachment(
      const Context& ctx, std::int64_t number, std::int64_t id) override {
    return svc_.DownloadAttachment(ctx, number, id);
  }
  Result<services::IssueAttachment> RenameAttachment(const Context& ctx, std::int64_t number, std::int64_t id,
                                                     const std::string& name) override {
    return svc_.RenameAttachment(ctx, number, id, name);
  }
  Result<services::IssueAttachment> UploadAttachment(const Context& ctx, std::int64_t number, const std::string& name,
                                                     services::StreamPtr reader) override {
    return svc_.UploadAttachment(ctx, number, name, std::move(reader));
  }

 private:
  S svc_;
};

// A missing creation time goes through the parser as empty text and is treated like an unreadable
// one.
data::Time createdTime(const services::IssueAttachment& a) { return data::ParseTime(a.CreatedAt.value_or("")); }

// The cells in Row must stay in the order of Columns, as nothing but position ties them together.
// The tty flag chooses between a readable size for people and the exact byte count for scripts.
listSpec<services::IssueAttachment> attachmentSpec(bool tty, const std::string& parentName) {
  listSpec<services::IssueAttachment> spec;
  spec.Columns = {{.Header = "ID"},      {.Header = "Name", .Flex = true},
                  {.Header = "Size"},    {.Header = "Downloads"},
                  {.Header = "Created"}, {.Header = "URL", .PipedOnly = true}};
  // tty is captured by value because the function is called after this one has returned. The ID
  // cell links to the attachment, and the URL also has a column of its own for piped output.
  spec.Row = [tty](const services::IssueAttachment& a) {
    return std::vector<terminal::Cell>{
        {.Text = std::to_string(a.ID), .Link = a.URL},
        {.Text = a.Name},
        {.Text = tty ? terminal::Bytes(a.Size) : std::to_string(a.Size)},
        {.Text = std::to_string(a.DownloadCount)},
        {.Time = createdTime(a)},
        {.Text = a.URL},
    };
  };
  spec.Empty = "no attachments on " + parentName;
  spec.Context = "attachments on " + parentName;
  return spec;
}

// Created carries both the stored text and the parsed time. Bodyless marks that an attachment has
// no text to show below its fields.
terminal::View attachmentView(const services::IssueAttachment& a) {
  terminal::View v;
  v.Title = a.Name;
  v.ID = fmt::format("#{}", a.ID);
  v.Fields = {{.Label = "Size", .Value = terminal::Bytes(a.Size)},
              {.Label = "Downloads", .Value = std::to_string(a.DownloadCount)},
              {.Label = "Created", .Cells = {{.Text = a.CreatedAt.value_or(""), .Time = createdTime(a)}}}};
  v.Bodyless = true;
  v.Kind = "attachment";
  v.URL = a.URL;
  return v;
}

// Names an attachment in messages and in the delete confirmation, for example "attachment 9
// (crash.log) on o/r#12".
std::string attachmentName(const services::IssueAttachment& a, const std::string& parent) {
  return fmt::format("attachment {} ({}) on {}", a.ID, a.Name, parent);
}

// The attachment ID (checked first) and the parent of a two-argument command.
struct addressed {
  attachmentParent::resolved parent;
  std::int64_t id = 0;
};
// Parsing the ID first means a mistyped one fails before the parent is resolved. Both arguments
// must be present, which ExactArgs(2) ensures for the commands that call this.
Result<addressed> address(commandEnv& env, const attachmentParent& p, const cli::Args& args) {
  auto id = number(args.at(1));
  if (!id) return Fail(id.error());
  auto parent = p.resolve(env, args.at(0));
  if (!parent) return Fail(parent.error());
  return addressed{std::move(*parent), *id};
}

// The tail needs its own leading space: "view" with the operand "<comment-id>" and the tail "
// <attachment-id>" gives "view <comment-id> <attachment-id>". Completion is the parent's; a
// command whose later arguments need another kind replaces it afterwards.
std::unique_ptr<cli::Command> subcommand(const attachmentParent& p, const std::string& verb, const std::string& tail,
                                         const std::string& shortText) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = verb + " " + p.operand + tail;
  cmd->Short = shortText;
  cmd->ValidArgsFunction = p.complete;
  return cmd;
}

// With the group "issue attachment", the verb "view", the example "12" and the tail " 9" this
// gives "$ vn issue attachment view 12 9".
std::string exampleLine(const attachmentParent& p, const std::string& verb, const std::string& tail) {
  return fmt::format("$ vn {} {} {}{}", p.group, verb, p.example, tail);
}

}  // namespace

// A run function the caller supplies is kept, and each empty one gets the default below. The
// defaults capture p by value because they run long after the caller's p is gone. Each must be
// settled before its bindRun, which moves it out of runs.
std::unique_ptr<cli::Command> attachmentCommand(application& app, const attachmentParent& p, attachmentRuns runs) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "attachment";
  group->Short = p.shortText;
  group->Long = p.longText;
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::IssueAttachment>()});
  const std::string args = p.arguments;

  auto list = subcommand(p, "list", "", "List attachments");
  list->Example = exampleLine(p, "list", "");
  list->Args = usageArgs(cli::ExactArgs(1));
  // The page flags keep plain pointers into this object, so it is shared with bindRun rather than
  // left on the stack. The other options objects with flags follow the same pattern.
  auto lo = std::make_shared<attachmentListOptions>();
  pageFlags(*list, &lo->limit, &lo->page);
  declare(*list, {.output = outputKind::fields, .arguments = args});
  if (!runs.list)
    runs.list = [p](commandEnv& env, attachmentListOptions& o) -> Error {
      auto parent = p.resolve(env, o.args.at(0));
      if (!parent) return parent.error();
      // The store is a temporary that lives to the end of this statement; the page it returns is a
      // separate result, used afterwards.
      auto page = p.store(parent->t)->Attachments(env.ctx(), parent->number, o.limit, o.page);
      if (!page) return page.error();
      // The column layout depends on whether the output is a terminal, which is known only at run
      // time, so the spec is made here.
      return env.writeTable(page->Items, attachmentSpec(env.streams().OutTTY, parent->name), static_cast<int>(o.page),
                            page->More, page->Total, page->Counted);
    };
  bindRun(app, *list, lo, std::move(runs.list));
  group->AddCommand(std::move(list));

  auto view = subcommand(p, "view", " <attachment-id>", "View an attachment");
  view->Example = exampleLine(p, "view", " 9");
  view->Args = usageArgs(cli::ExactArgs(2));
  declare(*view, {.output = outputKind::fields, .arguments = args});
  if (!runs.view)
    runs.view = [p](commandEnv& env, commandOptions& o) -> Error {
      auto at = address(env, p, o.args);
      if (!at) return at.error();
      // The parent's number goes along with the attachment ID, so the lookup is made under that
      // parent and not by ID alone.
      auto a = p.store(at->parent.t)->Attachment(env.ctx(), at->parent.number, at->id);
      if (!a) return a.error();
      return env.writeView(*a, attachmentView);
    };
  bindRun(app, *view, std::make_shared<commandOptions>(), std::move(runs.view));
  group->AddCommand(std::move(view));

  auto upload = subcommand(p, "upload", " <file>", "Attach a file");
  upload->Example = fmt::format("$ vn {0} upload {1} crash.log\n$ vn {0} upload {1} screenshot.png --name before.png",
                                p.group, p.example);
  // The given names say which argument was blank, so they must match the order of the arguments:
  // parent first, then file.
  upload->Args = nonBlankArgs(cli::ExactArgs(2), {p.noun, "file"});
  auto uo = std::make_shared<attachmentNameOptions>();
  upload->Flags().StringVar(&uo->name, "name", "", "", "File `name` of the attachment (default: the local file name)");
  // Replaces the completion from subcommand, since the second argument is a local path and not
  // something on the server.
  upload->ValidArgsFunction = pathArgs(1, p.complete, false, completeFiles);
  declare(*upload, {.output = outputKind::fields, .writes = true, .arguments = args});
  if (!runs.upload)
    runs.upload = [p](commandEnv& env, attachmentNameOptions& o) -> Error {
      // Asking whether the flag was given tells an explicit empty --name, which is refused, from
      // an omitted one, which falls back to the file's own name.
      if (o.given("name") && text::TrimSpace(o.name).empty()) return clierr::Usage("--name cannot be empty");
      const std::string path = o.args.at(1);
      // Only the last part of the path is used: logs/crash.log is uploaded as crash.log.
      const std::string name = o.name.empty() ? std::filesystem::path(path).filename().string() : o.name;
      // The file is opened before the parent is resolved, so an unreadable path fails before
      // anything is looked up or sent.
      auto opened = openRegularFiles({path});
      // Closes the opened files on each return below, including the one for opened.err. It refers
      // to opened.files, so it must be declared after opened in order to be destroyed before it.
      struct closer {
        std::vector<std::FILE*>& files;
        ~closer() { closeFiles(files); }
      } close{opened.files};
      if (opened.err) return opened.err;
      auto parent = p.resolve(env, o.args.at(0));
      if (!parent) return parent.error();
      // The upload gets a descriptor of its own, as its reader closes what it is given while
      // closer closes the original. Sharing one would close the same descriptor twice. front() is
      // valid because one path was asked for and the error was checked.
      int fd = ::dup(::fileno(opened.files.front()));
      if (fd < 0) return errors::Format("read {}: cannot duplicate the file", path);
      auto a = p.store(parent->t)->UploadAttachment(env.ctx(), parent->number, name,
                                                    std::make_shared<services::File>(fd));
      if (!a) return a.error();
      // Name and size come from the returned record, so the message shows what was stored, not
      // what was asked for.
      env.done(fmt::format("Uploaded {} ({}) to {}", a->Name, terminal::Bytes(a->Size), parent->name));
      return env.created(*a, a->URL);
    };
  bindRun(app, *upload, uo, std::move(runs.upload));
  group->AddCommand(std::move(upload));

  auto edit = subcommand(p, "edit", " <attachment-id>", "Rename an attachment");
  edit->Example = exampleLine(p, "edit", " 9 --name crash-2026-10-11.log");
  edit->Args = usageArgs(cli::ExactArgs(2));
  auto eo = std::make_shared<attachmentNameOptions>();
  edit->Flags().StringVar(&eo->name, "name", "", "", "New file `name`");
  declare(*edit, {.output = outputKind::fields, .writes = true, .arguments = args});
  if (!runs.edit)
    runs.edit = [p](commandEnv& env, attachmentNameOptions& o) -> Error {
      // The name is required here, so an omitted flag and a blank one fail alike, before the
      // arguments are looked at. The trimmed text serves only this test; the name is sent as
      // typed.
      if (text::TrimSpace(o.name).empty()) return clierr::Usage("supply a nonempty --name");
      auto at = address(env, p, o.args);
      if (!at) return at.error();
      auto a = p.store(at->parent.t)->RenameAttachment(env.ctx(), at->parent.number, at->id, o.name);
      if (!a) return a.error();
      // The record is the one returned by the rename, so the message carries the new name.
      env.done("Renamed " + attachmentName(*a, at->parent.name));
      // The renamed record is printed only when JSON was asked for; otherwise the message above is
      // the whole result.
      return env.global().json.empty() ? Error() : env.writeJSON(*a);
    };
  bindRun(app, *edit, eo, std::move(runs.edit));
  group->AddCommand(std::move(edit));

  auto del = subcommand(p, "delete", " <attachment-id>", "Delete an attachment");
  del->Example = exampleLine(p, "delete", " 9 --yes");
  del->Args = usageArgs(cli::ExactArgs(2));
  declare(*del, {.output = outputKind::text,
                 .reason = "attachment deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = args});
  if (!runs.del)
    runs.del = [p](commandEnv& env, commandOptions& o) -> Error {
      auto at = address(env, p, o.args);
      if (!at) return at.error();
      // Kept in a variable because two calls need it: the lookup and, once confirmed, the
      // deletion.
      auto store = p.store(at->parent.t);
      // Read first so that the confirmation can name the file, and so that a wrong ID fails before
      // the user is asked.
      auto a = store->Attachment(env.ctx(), at->parent.number, at->id);
      if (!a) return a.error();
      // The callback refers to locals of this function, so it must run before deleteConfirmed
      // returns and must not be kept.
      return env.deleteConfirmed(attachmentName(*a, at->parent.name),
                                 [&] { return store->DeleteAttachment(env.ctx(), at->parent.number, at->id); });
    };
  bindRun(app, *del, std::make_shared<commandOptions>(), std::move(runs.del));
  group->AddCommand(std::move(del));

  auto download = subcommand(p, "download", " <attachment-id>", "Download an attachment");
  download->Long =
      "Download an attachment into the current directory under its own name, or where -O/--output\nor -D/--dir say. "
      "An existing file is kept unless --clobber replaces it or --skip-existing\nskips the download.";
  download->Example = fmt::format(
      "$ vn {0} download {1} 9\n$ vn {0} download {1} 9 --output crash.log --clobber\n# Write the file to standard "
      "output\n$ vn {0} download {1} 9 -O - | less",
      p.group, p.example);
  download->Args = usageArgs(cli::ExactArgs(2));
  auto dlo = std::make_shared<attachmentDownloadOptions>();
  dlo->files.registerFlags(*download);
  declare(*download, {.output = outputKind::text, .reason = "attachment downloads are binary", .arguments = args});
  if (!runs.download)
    runs.download = [p](commandEnv& env, attachmentDownloadOptions& o) -> Error {
      // Conflicting or invalid file flags are reported before any request is made.
      if (auto err = o.files.validate()) return err;
      auto at = address(env, p, o.args);
      if (!at) return at.error();
      auto got = p.store(at->parent.t)->DownloadAttachment(env.ctx(), at->parent.number, at->id);
      if (!got) return got.error();
      // These names refer into got, which therefore has to stay alive and unmoved until the end of
      // the run.
      const auto& [a, open] = *got;
      // The attachment's own name is the starting point; the flags decide the final path and
      // whether an existing file means the download is skipped.
      auto where = o.files.destination(a.Name);
      if (!where) return where.error();
      const auto& [path, skip] = *where;
      // A skip is a success with a warning. It returns before open is called, so no content is
      // requested.
      if (skip) {
        env.warn(fmt::format("Skipped {}: {} exists", attachmentName(a, at->parent.name), path));
        return {};
      }
      auto stream = open();
      if (!stream) return stream.error();
      services::StreamPtr body = *stream;
      bodyReader reader(*body);
      // The body is closed before either error is looked at, so it is closed after a failed
      // transfer too. The transfer's error is returned first, as it is the likelier cause, and a
      // close error only when the transfer went well.
      Error err = env.download(o.files, path, reader);
      Error closed = body->Close();
      if (err) return err;
      if (closed) return closed;
      // With "-" the content itself went to standard output, so there is no file to report.
      if (path != "-") env.done(fmt::format("Downloaded {} ({}) to {}", a.Name, terminal::Bytes(a.Size), path));
      return {};
    };
  bindRun(app, *download, dlo, std::move(runs.download));
  group->AddCommand(std::move(download));
  return group;
}

// Serves both issues and pull requests; kind picks the words, the completion and the extra check
// in resolve.
std::unique_ptr<cli::Command> issueAttachmentCommand(application& app, refKind kind, attachmentRuns runs) {
  const bool pull = kind == refKind::pullRef;
  const std::string what = pull ? "pull request" : "issue";
  attachmentParent p;
  p.longText = fmt::format(
      "List, view, upload, download, rename and delete the files attached to {}. Attachments\nare addressed by the {} "
      "number and the attachment ID that attachment list shows.",
      article(kind), what);
  p.operand = "{<number> | <url>}";
  p.noun = what;
  p.group = pull ? "pr attachment" : "issue attachment";
  p.example = pull ? "13" : "12";
  p.arguments = refArguments(kind);
  p.complete = completeDiscussions(app, kind);
  // Turns the argument, a number or a URL, into a target, a number and a display name. Only kind
  // is captured, so the function does not depend on this call's locals.
  p.resolve = [kind](commandEnv& env, const std::string& argument) -> Result<attachmentParent::resolved> {
    attachmentParent::resolved out;
    auto [number, err] = env.resolveRef(argument, kind, out.t);
    if (err) return Fail(err);
    // Attachments of both kinds go through the same issue service below, so a pull request is
    // looked up first. Only a failure matters here; the item itself is not used.
    if (kind == refKind::pullRef) {
      auto item = discussion(env, number, kind, out.t);
      if (!item) return Fail(item.error());
    }
    out.number = number;
    // Gives names such as "o/r#12", which end up in the messages and in the text for an empty
    // list.
    out.name = fmt::format("{}#{}", out.t.Repo, number);
    return out;
  };
  // Dereferences the client, so resolve must have left a target that has one.
  p.store = [](const target& t) -> std::unique_ptr<attachmentStore> {
    return std::make_unique<serviceStore<services::Issues>>(services::Issues{*t.client, t.Repo, false});
  };
  return attachmentCommand(app, p, std::move(runs));
}

// The same commands for a comment's attachments. The parent is addressed by comment ID, and the
// comment service is the store.
std::unique_ptr<cli::Command> commentAttachmentCommand(application& app, refKind kind, attachmentRuns runs) {
  const bool pull = kind == refKind::pullRef;
  attachmentParent p;
  p.shortText = "Manage the attachments of comments";
  p.longText =
      "List, view, upload, download, rename and delete the files attached to a comment. Attachments\nare addressed by "
      "the comment ID that comment list shows and the attachment ID that attachment\nlist shows.";
  p.operand = "<comment-id>";
  p.noun = "comment ID";
  p.group = pull ? "pr comment attachment" : "issue comment attachment";
  p.example = "81";
  // Comment IDs get no suggestions, so the first argument has to be typed in full.
  p.complete = completeNothing;
  p.resolve = [kind](commandEnv& env, const std::string& argument) -> Result<attachmentParent::resolved> {
    auto found = comment(env, argument, kind, true);
    if (!found) return Fail(found.error());
    // The comment's ID takes the place of the issue number, so the store's number parameter means
    // a comment ID in this group.
    return attachmentParent::resolved{found->t, found->comment.ID, commentName(found->t, found->comment)};
  };
  p.store = [](const target& t) -> std::unique_ptr<attachmentStore> {
    return std::make_unique<serviceStore<services::Comments>>(services::Comments{*t.client, t.Repo});
  };
  (void)app;
  return attachmentCommand(app, p, std::move(runs));
}

}  // namespace vn::app
