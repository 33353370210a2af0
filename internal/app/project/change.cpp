// vn project create and vn project edit.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/label/label.h"
#include "internal/app/project/project.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Input is checked before the scope is resolved, so a usage mistake ends the run before any
// project list is read. The order also matters for the title: argument or prompt first, then
// options(), which trims and validates whatever ended up in o.fields.
Error runProjectCreate(commandEnv& env, projectCreateOptions& o, const projectScope& scope) {
  if (!o.args.empty()) {
    if (o.given("title")) return clierr::Usage("a title argument cannot be combined with --title");
    o.fields.title = o.args[0];
  }
  // Receives the address of the title, so an answer typed at the prompt lands in the same field as
  // the argument or --title. options() must therefore run after it.
  auto asked = env.requireInput(&o.fields.title, "title", "Project title");
  if (!asked) return asked.error();
  auto opts = o.fields.options(o.given);
  if (!opts) return opts.error();
  auto boards = scope(env);
  if (!boards) return boards.error();
  // The whole list is read, closed projects included, because CreateUnique compares the new title
  // with it and a closed project still holds its title.
  auto all = boards->All(env.ctx());
  if (!all) return all.error();
  // With o.force a title match becomes an update of the existing project, and made.Updated picks
  // the wording below. The failure travels in made.Err rather than in a Result, so it needs its
  // own test.
  auto made = boards->CreateUnique(env.ctx(), o.force, *all, *opts);
  if (made.Err) return forceHint(made.Err);
  env.done(fmt::format("{} {}", made.Updated ? "Updated" : "Created", projectName(*boards, made.Record)));
  return env.created(made.Record, made.Record.URL);
}

Error runProjectEdit(commandEnv& env, projectEditOptions& o, const projectScope& scope) {
  auto opts = o.fields.options(o.given);
  if (!opts) return opts.error();
  // Tests whether a field was set, not whether it has text: --description "" still counts as an
  // edit. The template is left out because edit does not register --template.
  if (!opts->Title && !opts->Description && !opts->CardType)
    return clierr::Usage("nothing to edit; pass a flag such as --title or --description (see --help)");
  auto boards = scope(env);
  if (!boards) return boards.error();
  auto all = boards->All(env.ctx());
  if (!all) return all.error();
  // Lookup and duplicate check share the one list read above. EditUnique needs both it and the
  // current project: renaming "Roadmap" to "ROADMAP" passes, while renaming it to "backlog" is
  // refused when "Backlog" exists.
  auto current = boards->FindIn(*all, o.args[0], o.byName);
  if (!current) return current.error();
  auto edited = boards->EditUnique(env.ctx(), *all, *current, *opts);
  if (!edited) return edited.error();
  env.done("Edited " + projectName(*boards, *edited));
  return env.jsonResult(*edited);
}

}  // namespace

std::unique_ptr<cli::Command> projectCreateCommand(application& app, projectScope scope,
                                                   runFunc<projectCreateOptions> run) {
  // Shared ownership because the flags write into this object when the command line is parsed,
  // after this function has returned; bindRun receives the pointer too.
  auto o = std::make_shared<projectCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<title>]";
  cmd->Long =
      "Create a project and print its URL. Without a title on a terminal, a prompt asks for it. A\n"
      "project with the same title, ignoring case, is refused unless --force updates it, since titles\n"
      "address projects.";
  cmd->Example =
      "$ vn project create Roadmap --template basic_kanban\n"
      "$ vn project create --title \"Bug triage\" --org ORG --template bug_triage --description \"Incoming bugs\"\n"
      "# Update the project if it exists\n"
      "$ vn project create Roadmap --description \"Planned work\" --force";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"project title"});
  o->fields.registerFlags(*cmd, true);
  cmd->Flags().BoolVar(&o->force, "force", "f", false, "Update the project if one with the same title exists");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  // A run supplied by the caller replaces the real one. Only in the default case is scope moved
  // into the closure, which then owns it for as long as the command exists.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, projectCreateOptions& opts) {
      return runProjectCreate(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> projectEditCommand(application& app, projectScope scope, projectCompletion complete,
                                                 runFunc<projectEditOptions> run) {
  auto o = std::make_shared<projectEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <project>";
  cmd->Example =
      "$ vn project edit Roadmap --title \"Roadmap 2026\"\n"
      "$ vn project edit 3 --description \"Planned work\" --card-type images_and_text";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"project title or ID"});
  // Offers closed projects as well as open ones, since either can be edited, and only for the
  // first argument because edit takes exactly one.
  cmd->ValidArgsFunction = firstArg(complete("all"));
  o->fields.registerFlags(*cmd, false);
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false,
                       "Match a numeric argument as a project title rather than an ID");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = projectArguments});
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, projectEditOptions& opts) {
      return runProjectEdit(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
