// vn release edit, publish and delete: batches over tags, each release read
// right before it is changed.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/tables.h"
#include "internal/app/release/release.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Labels one tag in a batch and stands before its error, as in "release gone: not found in o/w".
// The wording of releaseError relies on this prefix.
std::string itemName(const std::string& tag) { return "release " + tag; }

// The server's target of a release, for the hint that names what to push:
// a branch, tag or object id through the name rule, else nothing to look
// up in the clone.
std::string hintedServerTarget(const std::string& target) {
  // CheckGitRef yields a true value when it refuses a name, hence the empty string in that branch.
  return platform::confined::CheckGitRef(target) ? std::string() : target;
}

// Tests whether a field is set, not what it holds, so --draft=false counts as a change. A field
// added to ReleaseOptions has to be listed here too, or an edit of that field alone is taken for
// no change.
bool anyField(const services::ReleaseOptions& o) {
  return o.Tag || o.Target || o.Title || o.Body || o.Draft || o.Prerelease;
}

// A published release moved to a tag the server lacks would get that tag at
// the default branch; this keeps it on the commit it stands on.
Error keepReleaseCommit(commandEnv& env, const services::Releases& releases, services::ReleaseOptions& opt,
                        const services::Release& release) {
  // Nothing to do when the tag stays the same, when a target was chosen already, or for a draft.
  // Past this line a published release is moving to a different tag with no target.
  if (!opt.Tag || *opt.Tag == release.Tag || opt.Target || release.Draft) return Error();
  auto exists = releases.TagExists(env.ctx(), *opt.Tag);
  if (!exists) return exists.error();
  // The first test was for a failed lookup, this one is for its answer. An existing tag already
  // has its commit, so no target is sent.
  if (*exists) return Error();
  // Asks for the commit of the old tag: moving v1 to v9 sends the commit of v1 as the target of
  // v9.
  auto commit = releases.TagCommit(env.ctx(), release.Tag);
  if (!commit) {
    const Error& err = commit.error();
    // Only a missing old tag gets the --target hint, because then there is no commit to carry
    // over. Other failures pass through unchanged.
    if (!services::IsNotFound(err)) return err;
    return Error::Make<explainedError>(
        fmt::format("{}; pass --target to choose the commit of tag {}", err.Message(), *opt.Tag), err);
  }
  // Writes into the caller's options, so a batch has to pass options that belong to one release.
  opt.Target = *commit;
  return Error();
}

// Shows one form per tag and sends what differs from the release just read. A failure in one
// release is collected while the batch goes on, except when the form itself fails.
Error editReleasesInteractively(commandEnv& env, terminal::ReleaseForm& form, bool inClone,
                                const std::vector<std::string>& tags, const target& t) {
  auto releases = releasesOf(t);
  const std::string editor = editorCommand(env);
  auto outcome = applyBatch(env, tags, itemName, [&](const std::string& tag) -> Result<services::Release> {
    auto r = releases.View(env.ctx(), tag);
    if (!r) return Fail(releaseError(r.error(), t.Repo));
    terminal::ReleaseFormValues before{r->Tag, r->Title, r->Body, r->Target, r->Draft, r->Prerelease, editor};
    auto after = form.EditRelease(env.ctx(), "Editing release " + tag + " in " + t.Repo, before);
    // Wrapped so that the batch ends here: after leaving the first form, the user is not asked
    // about the remaining releases.
    if (!after) return Fail(abortBatchError(after.error()));
    auto changed = changedReleaseFields(before, *after);
    if (!changed) return Fail(changed.error());
    if (!anyField(*changed)) {
      env.warn(fmt::format("No changes to release {} in {}", tag, t.Repo));
      // An unchanged release counts as a success and stays in the JSON output, but no request is
      // sent for it.
      return *r;
    }
    // Must come before keepReleaseCommit, which steps aside once a target is set. A target from
    // the form is resolved first; one carried over from the old tag is already a commit.
    if (Error err = resolveReleaseTarget(env, inClone, *changed, t)) return Fail(err);
    if (Error err = keepReleaseCommit(env, releases, *changed, *r)) return Fail(err);
    auto edited = releases.Edit(env.ctx(), *r, *changed);
    if (!edited) {
      // The explanation needs the name the user knows. A target left alone comes from the server
      // and goes through the name rule; a typed one is taken from the form, since resolving may
      // have replaced it in changed.
      const std::string typed = after->Target == r->Target ? hintedServerTarget(r->Target) : after->Target;
      return Fail(explainReleaseTarget(env, edited.error(), typed, t));
    }
    env.done(fmt::format("Edited release {} in {}", edited->Tag, t.Repo));
    return *edited;
  });
  // The JSON is written even if some releases failed, and holds those that succeeded. An error
  // from writing it joins the others.
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, tags.size(), outcome.results));
  return errors::Join(std::move(errs));
}

}  // namespace

// Fills only the fields that differ between the two forms; the editor command is not compared. The
// result may be empty, which the caller detects with anyField.
Result<services::ReleaseOptions> changedReleaseFields(const terminal::ReleaseFormValues& before,
                                                      const terminal::ReleaseFormValues& after) {
  services::ReleaseOptions out;
  if (after.Notes != before.Notes) {
    // Only changed notes are checked, so a release whose notes were blank from the start can still
    // get a new title. Notes changed to mere white space are refused.
    if (text::TrimSpace(after.Notes).empty()) return Fail(errReleaseNotes());
    out.Body = after.Notes;
  }
  if (after.Tag != before.Tag) out.Tag = after.Tag;
  // A cleared title falls back to the tag, and to the new one if both were edited: with tag v9 and
  // no title, the title becomes v9.
  if (after.Title != before.Title) out.Title = after.Title.empty() ? after.Tag : after.Title;
  if (after.Target != before.Target) out.Target = after.Target;
  if (after.Draft != before.Draft) out.Draft = after.Draft;
  if (after.Prerelease != before.Prerelease) out.Prerelease = after.Prerelease;
  return out;
}

// Shortens a missing release to "not found in o/w", since the batch label already names it. Other
// errors, including a missing tag or target, come back as they are; the original stays attached as
// the cause.
Error releaseError(const Error& err, const std::string& repository) {
  const auto* missing = errors::As<services::NotFoundError>(err);
  if (!missing || missing->Kind != "release") return err;
  return Error::Make<explainedError>("not found in " + repository, err);
}

// edit ------------------------------------------------------------------------

Error runReleaseEdit(commandEnv& env, releaseEditOptions& o) {
  releaseFields& f = o.fields;
  // A switch takes its value only after an equals sign, so in "v1 --draft false" the word false
  // arrives as a second tag. It is caught here before it can be looked up as a release.
  if (Error err = rejectSwitchValue(o.given, o.args, {"draft", "prerelease"})) return err;
  if (Error err = f.validateNotes(o.given)) return err;
  if (f.editor && o.args.size() > 1) return clierr::Usage("--editor requires one release");
  auto opt = f.options(env, o.given);
  if (!opt) return opt.error();
  // Stops exactly empty text; a single space passes and is sent as given, unlike in the form,
  // which trims first.
  if (opt->Body && opt->Body->empty()) return errReleaseNotes();
  if (o.given("tag")) {
    // One tag cannot belong to several releases, so --tag is tied to a single argument.
    if (o.args.size() != 1 || text::TrimSpace(f.tag).empty())
      return clierr::Usage("--tag requires one release and a nonempty new tag");
    opt->Tag = f.tag;
  }
  // The form is considered only when no edit flag was given. Output and mode flags such as --json
  // and --interactive do not stand in its way.
  auto* form = !o.given.ownBesides({}) ? releaseForm(env) : nullptr;
  if (!form && !f.editor && !anyField(*opt))
    return clierr::Usage("nothing to edit; pass a flag such as --title or --notes (see --help)");
  // Everything above works on the command line alone, so a wrong flag is reported without a
  // request to the server.
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const bool inClone = cloneRemote(cloneOf(env), env.ctx(), t).second;
  if (form) return editReleasesInteractively(env, *form, inClone, o.args, t);
  // Resolved once for the batch, because --target is the same for all tags. The form path has left
  // by now and resolves per release.
  if (Error rerr = resolveReleaseTarget(env, inClone, *opt, t)) return rerr;

  auto releases = releasesOf(t);
  if (f.editor) {
    // Reading the first argument alone is enough, as --editor with several tags was refused above.
    auto current = releases.View(env.ctx(), o.args[0]);
    if (!current) return current.error();
    auto [d, eerr] = env.editor().Edit(env.ctx(), editorCommand(env), current->Body);
    // Adopted before the error is examined, so the draft is handed over even if the editor failed
    // or the text is empty.
    env.drafts().adopt(d);
    if (!eerr && d.Body.empty()) eerr = errReleaseNotes();
    if (eerr) return eerr;
    opt->Body = d.Body;
  }
  return batchDone(
      env, o.args, itemName,
      [&](const std::string& tag) -> Result<services::Release> {
        auto r = releases.View(env.ctx(), tag);
        if (!r) return Fail(releaseError(r.error(), t.Repo));
        // keepReleaseCommit may write a target into its options; the copy keeps opt identical for
        // every tag of the batch.
        services::ReleaseOptions mine = *opt;
        if (Error kerr = keepReleaseCommit(env, releases, mine, *r)) return Fail(kerr);
        auto edited = releases.Edit(env.ctx(), *r, mine);
        // With --target the flag's own text is explained, not the commit it may have been resolved
        // to; otherwise the target stored in the release is used, if its name is acceptable.
        if (!edited)
          return Fail(explainReleaseTarget(env, edited.error(),
                                           o.given("target") ? f.target : hintedServerTarget(r->Target), t));
        return *edited;
      },
      [&](const services::Release& r) { return fmt::format("Edited release {} in {}", r.Tag, t.Repo); });
}

// The flags write through pointers into o, so the options must live as long as the command;
// bindRun receives the shared pointer for the run.
std::unique_ptr<cli::Command> releaseEditCommand(application& app, runFunc<releaseEditOptions> run) {
  auto o = std::make_shared<releaseEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <tag>...";
  cmd->Long =
      "Change the title, notes, tag, target, or the draft and prerelease state of releases.\n\n"
      "Without flags on a terminal, a form starts from the current values of each release and\n"
      "only what it changes is sent. In a clone, a --target that is no branch on Vorna, such as\n"
      "HEAD or a short commit ID, names the commit it resolves to in the clone.";
  cmd->Example =
      "$ vn release edit v1.2.0\n"
      "$ vn release edit v1.2.0 --title \"1.2.0\" --notes-file CHANGES.md\n"
      "$ vn release edit v1.3.0-rc.1 v1.3.0-rc.2 --prerelease=false";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = completeReleases(app);
  o->fields.registerFlags(app, *cmd);
  cmd->Flags().StringVar(&o->fields.tag, "tag", "", "", "Change the release's tag (one release only)");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// publish ---------------------------------------------------------------------

Error runReleasePublish(commandEnv& env, releasePublishOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  // Uses applyBatch and prints its own success line, so that an already published release gets the
  // warning alone.
  auto outcome = applyBatch(env, o.args, itemName, [&](const std::string& tag) -> Result<services::Release> {
    auto r = releases.View(env.ctx(), tag);
    if (!r) return Fail(releaseError(r.error(), t.Repo));
    if (!r->Draft) {
      env.warn(fmt::format("Release {} is already published", tag));
      // Counted as success without a request, so publishing the same tag again does no harm and
      // the release still shows in the JSON.
      return *r;
    }
    // Only Draft is set, which leaves title, notes, tag and target as they are on the server.
    services::ReleaseOptions publish;
    publish.Draft = false;
    auto edited = releases.Edit(env.ctx(), *r, publish);
    if (!edited) return Fail(edited.error());
    env.done(fmt::format("Published release {} in {}", edited->Tag, t.Repo));
    return *edited;
  });
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, o.args.size(), outcome.results));
  return errors::Join(std::move(errs));
}

std::unique_ptr<cli::Command> releasePublishCommand(application& app, runFunc<releasePublishOptions> run) {
  auto o = std::make_shared<releasePublishOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "publish <tag>...";
  cmd->Example = "$ vn release publish v1.1.0";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = completeReleases(app);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ----------------------------------------------------------------------

Error runReleaseDelete(commandEnv& env, releaseDeleteOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Builds the text shared by the prompt and the refusal: "release v1" for one tag, "2 releases
  // (v1, v2)" for two, followed by the tag clause with --delete-tag.
  std::string subject = o.args.size() == 1 ? "release " + o.args[0]
                                           : fmt::format("{} releases ({})", o.args.size(), text::Join(o.args, ", "));
  if (o.deleteTag) subject += o.args.size() == 1 ? " and its tag" : " with their tags";
  terminal::Confirmation c;
  c.Prompt = "Delete " + subject + " from " + t.Repo + "?";
  c.NonTTY = "delete " + subject + " from " + t.Repo;
  // Asked once for the batch and before any release is read, so declining leaves the server
  // untouched.
  if (Error cerr = env.confirm(c)) return cerr;
  auto releases = releasesOf(t);
  return batchDone(
      env, o.args, itemName,
      [&](const std::string& tag) -> Result<services::Release> {
        auto r = releases.View(env.ctx(), tag);
        if (!r) return Fail(releaseError(r.error(), t.Repo));
        // If the release goes but its tag cannot be removed, this is an error too, and the item
        // counts as failed although the release is deleted.
        if (Error derr = releases.Delete(env.ctx(), o.deleteTag, *r)) return Fail(derr);
        // Returns the copy read before the deletion, because the success line still needs its tag.
        return *r;
      },
      [&](const services::Release& r) {
        if (o.deleteTag) return "Deleted release " + r.Tag + " and its tag from " + t.Repo;
        return "Deleted release " + r.Tag + " from " + t.Repo + " (tag kept; use --delete-tag)";
      });
}

std::unique_ptr<cli::Command> releaseDeleteCommand(application& app, runFunc<releaseDeleteOptions> run) {
  auto o = std::make_shared<releaseDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <tag>...";
  cmd->Long = "Delete releases. Their tags stay unless --delete-tag removes them too.";
  cmd->Example = "$ vn release delete v1.0.0\n$ vn release delete v1.0.0-rc.1 v1.0.0-rc.2 --delete-tag --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = completeReleases(app);
  cmd->Flags().BoolVar(&o->deleteTag, "delete-tag", "", false, "Delete the release's Git tag too");
  // Declares text output, so --json is refused, with the reason as the message.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "release deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
