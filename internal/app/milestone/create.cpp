// vn milestone create and edit: from flags, or from the milestone form on a
// terminal when no flag was given.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/drafts/drafts.h"
#include "internal/app/frame/flags.h"
#include "internal/app/label/label.h"
#include "internal/app/milestone/milestone.h"
#include "internal/app/release/release.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::app {

namespace {

// Gives nullptr when there is no form or when prompting is not possible; callers then take the
// flags path.
terminal::MilestoneForm* milestoneForm(commandEnv& env) {
  auto* form = env.form<terminal::MilestoneForm>();
  return form && env.canPrompt() ? form : nullptr;
}

// Serves as the check for the title prompt. An empty Error accepts the text; a title of spaces
// alone is refused.
Error blankTitle(const std::string& s) {
  return text::TrimSpace(s).empty() ? errors::New("milestone title cannot be empty") : Error();
}

// Collects the options from the form or from the flags, and contacts the milestone service only
// after that, so a form that returns an error ends the run with nothing created.
Error runMilestoneCreate(commandEnv& env, milestoneCreateOptions& o) {
  milestoneFields& f = o.fields;
  if (Error err = f.validate(o.given)) return err;
  auto titled = titleArgument(o, f.title);
  if (!titled) return titled.error();
  // The flags path reads the set that titleArgument returned, while the form and state decisions
  // look at o.given.
  const givenFlags& given = *titled;
  services::MilestoneOptions opts;
  // A title argument or any of the command's own flags rules the form out, so `create v1.0` takes
  // the flags path even on a terminal.
  auto* form = o.args.empty() && !o.given.ownBesides({}) ? milestoneForm(env) : nullptr;
  if (form) {
    terminal::MilestoneFormValues start;
    start.Editor = editorCommand(env);
    auto v = form->EditMilestone(env.ctx(), "", start);
    if (!v) return v.error();
    opts = formOptions(*v);
  } else {
    auto fromFlags = f.options(env, given);
    if (!fromFlags) return fromFlags.error();
    opts = std::move(*fromFlags);
    std::string title = opts.Title.value_or("");
    // The title goes in by pointer and is stored back into opts below, so an answer given at a
    // prompt reaches the service.
    auto asked = env.requireInput(&title, "title", "Milestone title", blankTitle);
    if (!asked) return asked.error();
    opts.Title = title;
    // Opened only once the title is settled. The draft starts empty and its body replaces any
    // description taken from the flags.
    if (f.useEditor) {
      auto [d, eerr] = env.editDraft("");
      if (eerr) return eerr;
      opts.Description = d.Body;
    }
  }
  // A forced update keeps the existing milestone's state unless asked.
  if (!(o.force && !o.given("state"))) opts.State = o.state;

  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto made = mt->milestones.CreateUnique(env.ctx(), opts, o.force);
  // The failure sits in the Err field of the result here, unlike the calls above that return a
  // value or an error.
  if (made.Err) return forceHint(made.Err);
  env.done(fmt::format("{} {}", made.Updated ? "Updated" : "Created", milestoneSubject(made.Record.Title, mt->t.Repo)));
  return env.created(made.Record, milestoneURL(mt->t, made.Record));
}

// Gives nullopt for a missing deadline, for the zero instant and for text that parses to a zero
// time, so callers have a single form of "no due date".
std::optional<data::Time> dueOf(const std::optional<std::string>& text) {
  if (!text || *text == services::zeroInstant) return std::nullopt;
  auto t = data::ParseTime(*text);
  if (t.IsZero()) return std::nullopt;
  return t;
}

// The form's answers less what it left as it was.
services::MilestoneOptions formChanges(const terminal::MilestoneFormValues& answers, const services::Milestone& m) {
  // Fields equal to the current record are reset. If only the description was edited, Title and
  // Deadline end up unset and Description alone is sent.
  services::MilestoneOptions opts = formOptions(answers);
  if (opts.Title == m.Title) opts.Title.reset();
  if (opts.Description == m.Description) opts.Description.reset();
  // Compared through dueOf, so a missing deadline and the zero instant both become nullopt first
  // and do not differ by spelling.
  if (sameDate(dueOf(opts.Deadline), dueOf(m.Deadline))) opts.Deadline.reset();
  return opts;
}

// Tests whether a field is set, not what it holds: an empty string that clears a field still
// counts as a change.
bool noChange(const services::MilestoneOptions& o) { return !o.Title && !o.Description && !o.State && !o.Deadline; }

Error runMilestoneEdit(commandEnv& env, milestoneEditOptions& o) {
  milestoneFields& f = o.fields;
  if (Error err = f.validate(o.given)) return err;
  // by-name only affects how the milestone is looked up, so giving it alone still opens the form.
  const bool flagsGiven = o.given.ownBesides({"by-name"});
  auto* form = !flagsGiven ? milestoneForm(env) : nullptr;
  const Error nothing = clierr::Usage("nothing to edit; pass a flag such as --title (see --help)");
  if (!form && !flagsGiven) return nothing;
  services::MilestoneOptions opts;
  if (!form) {
    auto fromFlags = f.options(env, o.given);
    if (!fromFlags) return fromFlags.error();
    opts = std::move(*fromFlags);
    // `edit 3 --editor` passes here with no options set, because its description is filled in
    // after the milestone has been found.
    if (noChange(opts) && !f.useEditor) return nothing;
  }

  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  if (text::TrimSpace(o.args[0]).empty()) return clierr::Usage("milestone title or ID cannot be empty");
  // Open and closed milestones are loaded once; the same list serves the lookup and the edit
  // below.
  auto all = mt->milestones.AllIn(env.ctx(), "all");
  if (!all) return all.error();
  auto m = mt->milestones.FindIn(*all, o.args[0], o.byName);
  if (!m) return m.error();

  if (form) {
    terminal::MilestoneFormValues start{m->Title, m->Description, std::nullopt, editorCommand(env)};
    // The form works in whole days, so a deadline of 2026-12-31 23:59 is shown as 2026-12-31.
    if (auto due = dueOf(m->Deadline)) start.Deadline = std::chrono::floor<std::chrono::days>(due->At());
    auto v = form->EditMilestone(env.ctx(), "Editing " + milestoneSubject(m->Title, mt->t.Repo), start);
    if (!v) return v.error();
    opts = formChanges(*v, *m);
    // An unchanged form sends no edit. With --json the current record is still written, so a
    // script gets output either way.
    if (noChange(opts)) {
      env.feedback("!", "yellow", "No changes to " + milestoneSubject(m->Title, mt->t.Repo));
      if (!env.global().json.empty()) return env.writeJSON(*m);
      return {};
    }
  } else if (f.useEditor) {
    // The draft starts from the stored description, which is why the editor has to wait for the
    // lookup. The body is sent even if it was left as it was.
    auto [d, eerr] = env.editDraft(m->Description);
    if (eerr) return eerr;
    opts.Description = d.Body;
  }
  auto edited = mt->milestones.EditUnique(env.ctx(), *all, *m, opts);
  if (!edited) return edited.error();
  env.done("Edited " + milestoneSubject(edited->Title, mt->t.Repo));
  if (!env.global().json.empty()) return env.writeJSON(*edited);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> milestoneCreateCommand(application& app, runFunc<milestoneCreateOptions> run) {
  // Shared because the flags registered below write through pointers into this object, and the run
  // handler reads the same one.
  auto o = std::make_shared<milestoneCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<title>]";
  cmd->Long =
      "Create a milestone. Without flags on a terminal, a form asks for the title, description\n"
      "and due date. Titles address milestones, so a milestone with the same title ignoring case\n"
      "is refused unless --force updates it.";
  cmd->Example =
      "$ vn milestone create v1.0 --deadline 2026-12-31 --description \"First stable release\"\n"
      "$ vn milestone create --title v2.0 --editor\n"
      "$ vn milestone create v1.0 --deadline 2027-01-31 --force";
  // The title may be left out, since --title, the form or a prompt can supply it.
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"milestone title"});
  o->fields.registerFlags(*cmd, "with --force, empty clears the deadline of an existing milestone");
  // runMilestoneCreate checks whether the flag was given, so the default "open" is not sent when
  // --force is used alone.
  enumFlag(*cmd, &o->state, "state", "", "open", "State of the new milestone", {"open", "closed"});
  cmd->Flags().BoolVar(&o->force, "force", "f", false, "Update the milestone if one with the same title exists");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  // A caller can pass its own handler to receive the parsed options; an empty one selects the real
  // command.
  if (!run) run = runMilestoneCreate;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> milestoneEditCommand(application& app, runFunc<milestoneEditOptions> run) {
  auto o = std::make_shared<milestoneEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <milestone>";
  cmd->Long =
      "Edit the title, description or due date of a milestone. Without flags on a terminal, a form\n"
      "starts from the current values.";
  cmd->Example =
      "$ vn milestone edit v1.0 --title v1.0.0 --deadline 2027-01-31\n"
      "$ vn milestone edit v1.0 --deadline=\n"
      "$ vn milestone edit 3 --editor";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"milestone title or ID"});
  // Closed milestones are offered too, matching the "all" lookup in runMilestoneEdit.
  cmd->ValidArgsFunction = completeMilestonesIn(app, "all");
  // An empty deadline clears the date here without any other flag, whereas create ties that to
  // --force.
  o->fields.registerFlags(*cmd, "empty clears it");
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, byNameHelp);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = milestoneArguments});
  if (!run) run = runMilestoneEdit;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
