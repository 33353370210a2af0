// vn tag: list, view, create and delete the tags of a repository on the
// server. No clone is changed.
#include "internal/app/tag/tag.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/tags.h"

namespace vn::app {

namespace {

// The fields that only the tag object holds.
const std::vector<std::string>& tagObjectFields() {
  // Built on the first call and shared from then on. The entries are matched against the fields
  // named in --json, so they must be spelled as users type them there.
  static const std::vector<std::string> names{"tagger", "tagger_email", "tagged_at", "verified", "verification_reason"};
  return names;
}

// False without --json, whatever the command prints. List and create need nothing more, while view
// adds its own test for the plain output.
bool needsTagObjects(commandEnv& env) { return !env.global().json.empty() && env.jsonSelects(tagObjectFields()); }

}  // namespace

// list ------------------------------------------------------------------------

Error runTagList(commandEnv& env, tagListOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  services::Tags tags{*t.client};
  auto page = tags.List(env.ctx(), t.Repo, o.limit, o.page);
  if (!page) return page.error();
  // The tag object takes a further request per annotated tag, so a page of 30 could cost 30 more.
  // They are read only when a selected field depends on them.
  if (needsTagObjects(env)) {
    auto read = tags.WithTagObjects(env.ctx(), t.Repo, page->Items);
    // The error is checked before the items are replaced, so a failed read ends the command
    // without a half-filled table.
    if (read.Err) return read.Err;
    page->Items = std::move(read.Tags);
  }
  const bool tty = env.display().TTY;
  listSpec<services::Tag> spec;
  spec.Columns = {{.Header = "Tag"}, {.Header = "Commit"}, {.Header = "Type"}, {.Header = "Message", .Flex = true}};
  // tty is captured by value and chooses the form of the commit: a short id on a terminal, a
  // twelve-digit one when piped.
  spec.Row = [tty](const services::Tag& tag) -> std::vector<terminal::Cell> {
    return {{.Text = tag.Name, .Bold = true},
            {.Text = tty ? shortSHA(tag.Commit) : pipedSHA(tag.Commit), .Muted = true},
            {.Text = tagKind(tag.Annotated), .Muted = true},
            {.Text = messageSubject(tag.Message)}};
  };
  spec.Empty = "no tags in " + t.Repo;
  spec.Context = "tags in " + t.Repo;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> tagListCommand(application& app, runFunc<tagListOptions> run) {
  auto o = std::make_shared<tagListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example = "$ vn tag list\n$ vn tag list --limit 100 --json name,commit,annotated";
  cmd->Args = usageArgs(cli::NoArgs);
  declare(*cmd, {.output = outputKind::fields});
  pageFlags(*cmd, &o->limit, &o->page);
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

Error runTagView(commandEnv& env, tagViewOptions& o) {
  // Checked before resolve, so a malformed name fails without a request.
  if (auto err = validateTagName(o.args.at(0))) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  services::Tags tags{*t.client};
  auto tag = tags.View(env.ctx(), t.Repo, o.args.at(0));
  if (!tag) return tag.error();
  // The address needs only the name, so the browser opens without reading the tag object.
  if (o.web) return env.openBrowser(tagURL(tag->Name, t));
  // The plain view shows the tagger and the signature, so it reads the object; with --json that
  // depends on the selected fields. --json commit,annotated makes no such request.
  if (env.global().json.empty() || needsTagObjects(env)) {
    auto full = tags.WithTagObject(env.ctx(), t.Repo, *tag);
    if (!full) return full.error();
    tag = std::move(full);
  }
  auto display = env.display();
  return env.writeView(*tag, [&](const services::Tag& tg) {
    terminal::View v;
    v.Title = tg.Name;
    v.Badges.push_back({.Text = tagKind(tg.Annotated), .Muted = true});
    if (tg.Verified) v.Badges.push_back({.Text = "commit verified", .Color = "green"});
    v.Fields.push_back({.Label = "Commit", .Value = tg.Commit});
    // These rows come from the tag object, which a lightweight tag does not have.
    if (tg.Annotated) {
      v.Fields.push_back({.Label = "Tag object", .Value = tg.ID});
      // Missing parts become empty text: "Ann" and "a@x" give "Ann <a@x>", and with both absent
      // the result is " <>", from which TrimSpace removes the leading space.
      std::string tagger = tg.Tagger.value_or("") + " <" + tg.TaggerEmail.value_or("") + ">";
      v.Fields.push_back({.Label = "Tagger", .Value = std::string(text::TrimSpace(tagger))});
      v.Fields.push_back({.Label = "Tagged", .Value = timeField(display, tg.TaggedAt)});
      // The row is kept for signatures that failed. A verified commit already has its badge, and a
      // commit that was not signed is no failure; a reason such as gpg.error.no_gpg_keys_found is
      // shown.
      if (!tg.VerificationReason.empty() && !tg.Verified && tg.VerificationReason != "gpg.error.not_signed_commit") {
        v.Fields.push_back({.Label = "Commit signature", .Value = tg.VerificationReason});
      }
    }
    v.Fields.push_back({.Label = "Archives", .Value = tg.TarballURL + " " + tg.ZipballURL});
    v.Body = tg.Message;
    v.Plain = true;
    v.Bodyless = tg.Message.empty();
    v.Kind = "tag";
    v.URL = tagURL(tg.Name, t);
    return v;
  });
}

std::unique_ptr<cli::Command> tagViewCommand(application& app, runFunc<tagViewOptions> run) {
  auto o = std::make_shared<tagViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <tag>";
  cmd->Long =
      "Show the commit a tag points to and, for an annotated tag, who made it and its message.\n\n"
      "The signature check describes the tagged commit, not the tag, because the server\n"
      "checks only the commit; in --json this is verified and verification_reason. These and\n"
      "tagger, tagger_email and tagged_at are read for annotated tags only.";
  cmd->Example = "$ vn tag view v1.2.0\n$ vn tag view v1.2.0 --json commit,annotated --jq .commit";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"tag"});
  // Completion is limited to the first argument, as the command takes exactly one tag.
  cmd->ValidArgsFunction = firstArg(completeTags(app));
  declare(*cmd, {.output = outputKind::fields});
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the tag in the browser");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// create ----------------------------------------------------------------------

Error runTagCreate(commandEnv& env, tagCreateOptions& o) {
  const std::string& name = o.args.at(0);
  if (auto err = validateTagName(name)) return err;
  // An empty target further down means the default branch, so without this test --target= would
  // tag that branch although a target was asked for.
  if (o.given("target") && text::TrimSpace(o.target).empty()) return clierr::Usage("--target cannot be empty");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Stays empty when there is no target, and Create then leaves the choice of the default branch
  // to the server.
  std::string ref;
  if (!o.target.empty()) {
    const bool inClone = cloneRemote(cloneOf(env), env.ctx(), t).second;
    // Drops the branch that was found and returns only whether the lookup worked; an empty Error
    // means that the server has it.
    auto viewer = [](const Context& ctx, const target& tt, const std::string& branch) -> Error {
      auto r = services::Branches{*tt.client}.View(ctx, tt.Repo, branch);
      return r ? Error() : r.error();
    };
    // Turns what the user typed into something the server can find. Inside a clone, HEAD becomes
    // the full id of the local commit; a commit id passes unchanged.
    auto sent = serverRef(cloneOf(env), env.ctx(), inClone, o.target, t, viewer);
    if (!sent) return sent.error();
    ref = *sent;
  }
  services::Tags tags{*t.client};
  auto tag = tags.Create(env.ctx(), t.Repo, name, ref, o.message);
  // Gets o.target, not ref, so that the message quotes the target as it was typed. In a clone it
  // can add which branch to push first.
  if (!tag) return explainTarget(cloneOf(env), env.ctx(), tag.error(), o.target, t);
  // Ids of eight or more digits are cut to seven, so 0123456789abcdef... prints as 0123456;
  // shorter ones are printed whole.
  env.done(fmt::format("Created {} tag {} at {}", tagKind(tag->Annotated), terminal::SafeLine(tag->Name),
                       tag->Commit.size() < 8 ? tag->Commit : tag->Commit.substr(0, 7)));
  // Runs after the success line, so if reading the tag object fails, the user has already been
  // told that the tag exists.
  if (needsTagObjects(env)) {
    auto full = tags.WithTagObject(env.ctx(), t.Repo, *tag);
    if (!full) return full.error();
    tag = std::move(full);
  }
  return env.jsonResult(*tag);
}

std::unique_ptr<cli::Command> tagCreateCommand(application& app, runFunc<tagCreateOptions> run) {
  auto o = std::make_shared<tagCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <tag>";
  cmd->Long =
      "Create a tag on the server. It points to the head of the default branch, or to\n"
      "--target, a branch or a commit.\n\n"
      "A message makes it an annotated tag, which records who made it and why; without one\n"
      "it is a lightweight tag. To announce the tag with notes and files, use vn release\n"
      "create, which makes the tag when it does not exist.";
  cmd->Example = "$ vn tag create v1.2.0\n$ vn tag create v1.2.0 --target release/1.2 --message \"Version 1.2.0\"";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"tag"});
  // The name is for a tag yet to be made, so there is nothing to suggest, and the directive keeps
  // the shell from offering file names.
  cmd->ValidArgsFunction = [](cli::Command&, const cli::Args&, std::string_view) {
    return cli::Completions{{}, cli::CompNoFileComp};
  };
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  cmd->Flags().StringVar(&o->target, "target", "", "", "Branch or commit to tag (default: the default branch)");
  cmd->Flags().StringVar(&o->message, "message", "m", "", "Message of an annotated tag");
  cmd->RegisterFlagCompletionFunc("target", completeBranches(app));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ----------------------------------------------------------------------

Error runTagDelete(commandEnv& env, commandOptions& o) {
  // All names are checked before the first deletion, so one malformed name in v1 "v 2" leaves v1
  // in place too.
  for (const auto& name : o.args) {
    if (auto err = validateTagName(name)) return err;
  }
  auto [t, err] = env.resolve(true);
  if (err) return err;
  terminal::Confirmation q;
  // A single tag reads "tag v1"; two read "2 tags (v1, v2)", so the user sees all that will go.
  const std::string what = o.args.size() == 1 ? "tag " + o.args[0]
                                              : fmt::format("{} tags ({})", o.args.size(), text::Join(o.args, ", "));
  q.Prompt = "Delete " + what + " from " + t.Repo + "?";
  // Any error here, before the batch starts, means that no tag is deleted.
  if (auto cerr = env.confirm(q)) return cerr;
  services::Tags tags{*t.client};
  return batchDone(
      env, o.args, [](const std::string& name) { return "delete tag " + name; },
      [&](const std::string& name) -> Result<std::string> {
        Error derr = tags.Delete(env.ctx(), t.Repo, name);
        if (!derr) return name;
        // The server answers 409 when a release still uses the tag. Its message stays in front,
        // followed by the command that deletes both, and the first error is kept as the cause.
        if (services::hasStatus(derr, 409)) {
          return Fail(errors::WithCause(
              fmt::format("{}; delete the release too with vn release delete {} --delete-tag", derr.Message(), name),
              derr));
        }
        return Fail(derr);
      },
      [&](const std::string& name) { return "Deleted tag " + name + " from " + t.Repo; });
}

std::unique_ptr<cli::Command> tagDeleteCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <tag>...";
  cmd->Long =
      "Delete tags on the server. To delete a release together with its tag, use vn release delete --delete-tag.";
  cmd->Example = "$ vn tag delete v1.2.0-rc1\n$ vn tag delete v1.2.0-rc1 v1.2.0-rc2 --yes";
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  cmd->ValidArgsFunction = completeTags(app);
  // confirms goes with the call of env.confirm in runTagDelete, just as writes goes with the
  // deletions; change them together.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "tag deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
