// vn milestone close and reopen: every argument resolved first, then one
// change after another, each failure reported and the rest still made.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/flags.h"
#include "internal/app/milestone/milestone.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Closes or reopens a list of milestones with one implementation, driven by a small record of
// words that is picked from the verb. The command builder copies that record into its run
// function. A run checks the arguments for blanks, resolves them together, refuses repeats and
// only then edits, so a mistyped argument changes nothing. Errors from the edits are gathered and
// joined with the error of writing the JSON.
struct milestoneVerb {
  std::string verb, state, word, completes;
};

// A verb other than "close" is taken as reopen. The last word is the state that completion offers,
// the opposite of the one being set: close suggests open milestones.
milestoneVerb milestoneVerbOf(const std::string& verb) {
  if (verb == "close") return {"close", "closed", "Closed", "open"};
  return {"reopen", "open", "Reopened", "closed"};
}

std::string upperFirst(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

Error runMilestoneState(commandEnv& env, milestoneStateOptions& o, const milestoneVerb& v) {
  for (const auto& a : o.args) {
    if (text::TrimSpace(a).empty()) return clierr::Usage("milestone title or ID cannot be empty");
  }
  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto found = mt->milestones.Find(env.ctx(), o.args, o.byName);
  if (!found) return found.error();
  // Repeats are found by ID, so "4" and "v1.1" clash when both name milestone 4.
  if (Error err = refuseRepeats("milestone", o.args, *found, [](const services::Milestone& m) { return m.ID; })) {
    return err;
  }
  const std::string& repo = mt->t.Repo;
  auto outcome = applyBatch(
      env, *found, [](const services::Milestone& m) { return "milestone " + m.Title; },
      [&](const services::Milestone& m) -> Result<services::Milestone> {
        // A milestone already in the wanted state is a warning, not an error. Returning m keeps it
        // among the JSON results without sending an edit.
        if (m.State == v.state) {
          env.warn(fmt::format("{} is already {}", upperFirst(milestoneSubject(m.Title, repo)), v.state));
          return m;
        }
        auto changed = mt->milestones.Edit(env.ctx(), m.ID, {.State = v.state});
        if (!changed) return changed;
        env.done(v.word + " " + milestoneSubject(changed->Title, repo));
        return changed;
      });
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, o.args.size(), outcome.results));
  return errors::Join(std::move(errs));
}

}  // namespace

std::unique_ptr<cli::Command> milestoneStateCommand(application& app, const std::string& verb,
                                                    runFunc<milestoneStateOptions> run) {
  const milestoneVerb v = milestoneVerbOf(verb);
  auto o = std::make_shared<milestoneStateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = v.verb + " <milestone>...";
  cmd->Example = fmt::format("$ vn milestone {0} v1.0\n$ vn milestone {0} v1.0 v1.1", v.verb);
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  cmd->ValidArgsFunction = completeMilestonesIn(app, v.completes, true);
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match numeric arguments as milestone titles rather than IDs");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = milestoneArguments});
  if (!run) run = [v](commandEnv& env, milestoneStateOptions& opts) { return runMilestoneState(env, opts, v); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
