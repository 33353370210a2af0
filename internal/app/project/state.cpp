// vn project close, reopen and delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/project/project.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::app {

namespace {

// state is the value sent to the server, word starts the success message, and completes is the
// state of the projects offered for completion, the opposite of state.
struct projectVerb {
  std::string state, word, completes;
};

// Only "close" is compared; any other string yields the reopen values, so a new verb needs its own
// case here.
projectVerb projectVerbOf(const std::string& verb) {
  if (verb == "close") return {"closed", "Closed", "open"};
  return {"open", "Reopened", "closed"};
}

Error runProjectState(commandEnv& env, projectSelectOptions& o, const projectScope& scope, const projectVerb& v) {
  auto boards = scope(env);
  if (!boards) return boards.error();
  // The full selection is settled before the first change, so an unknown or repeated name leaves
  // all projects as they were.
  auto selected = selectProjects(env, *boards, o.args, o.byName);
  if (!selected) return selected.error();
  // The lambda handles one project, and its error is collected in outcome.errors instead of ending
  // the run. projectLabel supplies the name put before such an error.
  auto outcome = applyBatch(env, *selected, projectLabel, [&](const services::Project& p) -> Result<services::Project> {
    // A project already in the target state is a success with a warning. Returning p keeps it in
    // the JSON results without a request being sent.
    if (p.State == v.state) {
      env.warn(fmt::format("{} is already {}", firstUpper(projectName(*boards, p)), v.state));
      return p;
    }
    // Only State is set, so the request body is {"state":"closed"} and title and description stay
    // untouched.
    services::ProjectOptions change;
    change.State = v.state;
    auto edited = boards->Edit(env.ctx(), p.ID, change);
    if (!edited) return Fail(edited.error());
    env.done(v.word + " " + projectName(*boards, *edited));
    return edited;
  });
  // The JSON is written even when some projects failed, and a write error joins the others. Moving
  // out errors leaves outcome.results intact for the next line.
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, selected->size(), outcome.results));
  return errors::Join(std::move(errs));
}

Error runProjectDelete(commandEnv& env, projectSelectOptions& o, const projectScope& scope) {
  auto boards = scope(env);
  if (!boards) return boards.error();
  auto selected = selectProjects(env, *boards, o.args, o.byName);
  if (!selected) return selected.error();
  const std::string place = boards->ScopeText();
  // One question covers the whole selection and is asked before the first deletion. If it is
  // declined or cannot be asked, the error returns here and nothing has been deleted.
  terminal::Confirmation q;
  q.Prompt = "Delete " +
             terminal::selectionSubject("project", *selected, [](const services::Project& p) { return p.Title; }) +
             " from " + place + "?";
  if (Error err = env.confirm(q)) return err;
  // As with a state change, one failed deletion does not stop the rest. Delete returns no project,
  // so the lambda hands back p for the success message to quote.
  return batchDone(
      env, *selected, projectLabel,
      [&](const services::Project& p) -> Result<services::Project> {
        if (Error err = boards->Delete(env.ctx(), p.ID)) return Fail(err);
        return p;
      },
      [&](const services::Project& p) {
        return fmt::format("Deleted project {} from {}", text::Quote(p.Title), place);
      });
}

}  // namespace

std::unique_ptr<cli::Command> projectStateCommand(application& app, projectScope scope, projectCompletion complete,
                                                  const std::string& verb, runFunc<projectSelectOptions> run) {
  // Looked up when the command is built and copied into the run closure, which must not hold on to
  // verb, a reference that may be gone by the time the command runs.
  const projectVerb v = projectVerbOf(verb);
  auto o = std::make_shared<projectSelectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = verb + " <project>...";
  cmd->Example = fmt::format("$ vn project {0} Roadmap\n$ vn project {0} 3 4 --org ORG", verb);
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"project title or ID"});
  // Close suggests open projects and reopen suggests closed ones. There is no firstArg wrapper, as
  // further arguments are completed too.
  cmd->ValidArgsFunction = complete(v.completes);
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match numeric arguments as project titles rather than IDs");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = projectArguments});
  if (!run)
    run = [scope = std::move(scope), v](commandEnv& env, projectSelectOptions& opts) {
      return runProjectState(env, opts, scope, v);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> projectDeleteCommand(application& app, projectScope scope, projectCompletion complete,
                                                   runFunc<projectSelectOptions> run) {
  auto o = std::make_shared<projectSelectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <project>...";
  cmd->Example = "$ vn project delete Roadmap\n$ vn project delete 3 4 --org ORG --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"project title or ID"});
  cmd->ValidArgsFunction = complete("all");
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match numeric arguments as project titles rather than IDs");
  // Declared as text because a deletion yields no record to select fields from. confirms matches
  // the env.confirm call in runProjectDelete, so the two should change together.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "project deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = projectArguments});
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, projectSelectOptions& opts) {
      return runProjectDelete(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
