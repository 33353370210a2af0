// vn workflow run: dispatches a workflow with checked inputs, asking for
// them on a terminal, and can follow the run it started to its end.
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/logs.h"
#include "internal/app/run/watch.h"
#include "internal/app/workflow/workflow.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/repositories.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// Spellings are matched exactly and turned into plain "true" or "false" by inputValue, so T is
// accepted while yes is refused.
constexpr std::string_view trueWords[] = {"1", "t", "T", "TRUE", "true", "True"};
constexpr std::string_view falseWords[] = {"0", "f", "F", "FALSE", "false", "False"};

// The first few names, so that one line of error stays readable.
constexpr std::size_t kListedInputs = 10;

// Stops after kListedInputs names and counts the rest: for 2000 inputs it gives ten names and "and
// 1990 more". With ten or fewer nothing is added.
std::string inputNames(const std::vector<services::WorkflowInput>& inputs) {
  std::vector<std::string> names;
  for (const auto& in : inputs) {
    if (names.size() == kListedInputs) break;
    names.push_back(in.Name);
  }
  std::string out = text::Join(names, ", ");
  if (inputs.size() > names.size()) out += fmt::format(" and {} more", inputs.size() - names.size());
  return out;
}

// A required input that has a default can be left out, so it neither forces a question nor causes
// a refusal.
bool mustAsk(const services::WorkflowInput& in) { return in.Required && in.Default.empty(); }

}  // namespace

// Splits each field at its first equals sign, so "expr=a=b" gives expr the value a=b and "empty="
// gives an empty value. Only the form is checked here; whether the workflow declares the name is
// left to dispatchValues, which needs the workflow file.
Result<std::map<std::string, std::string>> inputValues(const std::vector<std::string>& fields) {
  std::map<std::string, std::string> out;
  for (const auto& f : fields) {
    const auto eq = f.find('=');
    // Position 0 means an empty key, as in "=1", and is refused like a field with no equals sign.
    if (eq == std::string::npos || eq == 0) {
      return Fail(clierr::Usage("invalid input {}: use key=value", text::Quote(f)));
    }
    // emplace leaves the map alone when the key exists and reports false, so a repeated key is
    // refused instead of one value silently winning.
    if (!out.emplace(f.substr(0, eq), f.substr(eq + 1)).second) {
      return Fail(clierr::Usage("input {} is given more than once", f.substr(0, eq)));
    }
  }
  return out;
}

// Checks a value against the declared type and returns the form to send. Booleans are rewritten,
// so T becomes "true"; other accepted values pass unchanged. The error has no usage status of its
// own: dispatchValues adds it for values from the command line, while askInput shows the message
// and lets the user answer again.
Result<std::string> inputValue(const std::string& value, const services::WorkflowInput& in) {
  auto refuse = [&](const std::string& use) {
    return Fail(errors::Format("invalid value {} for input {}: use {}", text::Quote(value), in.Name, use));
  };
  if (in.Type == "choice") {
    // Options are compared exactly, so Prod is refused where prod is listed.
    if (std::find(in.Options.begin(), in.Options.end(), value) == in.Options.end()) {
      return refuse(text::Join(in.Options, ", "));
    }
  } else if (in.Type == "boolean") {
    if (std::ranges::find(trueWords, value) != std::end(trueWords)) return std::string("true");
    if (std::ranges::find(falseWords, value) != std::end(falseWords)) return std::string("false");
    return refuse("true or false");
  } else if (in.Type == "number") {
    // Digit separators are not part of a number literal here.
    if (value.find('_') != std::string::npos || !text::ParseFloat(value)) return refuse("a number");
  }
  // Matters mainly for free text: booleans have returned by now, and an empty number fails to
  // parse even when the input is optional.
  if (in.Required && value.empty()) return Fail(errors::Format("input {} requires a value", in.Name));
  return value;
}

// Picks the kind of question from the input's type: a list for a choice, yes or no for a boolean,
// a line of text for the rest. Name, description and default come from the workflow file, so they
// go through SafeLine before they are put into the question.
Result<std::string> askInput(commandEnv& env, const services::WorkflowInput& in) {
  std::string question = terminal::SafeLine(in.Name);
  if (!in.Description.empty()) question += " \u2014 " + terminal::SafeLine(in.Description);
  auto& prompter = env.prompter();
  if (in.Type == "choice" && !in.Options.empty()) {
    // Not every prompter can show a list. Without that ability the choice falls through to the
    // text question, where inputValue still holds it to the options.
    if (auto* chooser = dynamic_cast<terminal::Chooser*>(&prompter)) {
      std::vector<terminal::Choice> choices;
      for (const auto& o : in.Options) choices.push_back({o, o});
      return chooser->Choose(env.ctx(), question, choices, in.Default);
    }
  }
  if (in.Type == "boolean") {
    // Only the exact default "true" preselects yes; a missing default counts as no. The answer is
    // returned either way, so a boolean that was asked about is always sent.
    auto yes = prompter.ConfirmDefault(env.ctx(), question, in.Default == "true");
    if (!yes) return Fail(yes.error());
    return std::string(*yes ? "true" : "false");
  }
  if (!in.Default.empty()) {
    question += " (default " + terminal::SafeLine(in.Default) + ")";
  } else if (in.Required) {
    // Shown only when there is no default, the same condition under which the check below refuses
    // an empty answer.
    question += " (required)";
  }
  // The check can report an error but not hand back a value, so inputValue is called again on the
  // final answer. Its message may quote typed text or options and is therefore cleaned as well.
  auto answer = prompter.Ask(env.ctx(), question, [&in](const std::string& a) -> Error {
    if (a.empty()) return mustAsk(in) ? errors::New("a value is required") : Error();
    auto v = inputValue(a, in);
    return v ? Error() : errors::New(terminal::SafeLine(v.error().Message()));
  });
  if (!answer) return answer;
  // An empty answer stands for the default. An optional input without one yields an empty string,
  // which dispatchValues then sends.
  if (answer->empty()) return in.Default;
  return inputValue(*answer, in);
}

// Settles one value per input from three sources: the command line first, then a question, then
// nothing. Inputs that are neither given, asked for nor needed stay out of the result, so env=prod
// without a terminal sends env alone and leaves out an optional dry.
Result<std::map<std::string, std::string>> dispatchValues(commandEnv& env,
                                                          const std::vector<services::WorkflowInput>& inputs,
                                                          const std::map<std::string, std::string>& given,
                                                          bool askEvery, const services::Workflow& workflow) {
  // Unknown names are refused before the first question, so nobody answers prompts for a command
  // that is bound to fail.
  for (const auto& [name, value] : given) {
    const bool declared = std::any_of(inputs.begin(), inputs.end(),
                                      [&](const services::WorkflowInput& in) { return in.Name == name; });
    if (declared) continue;
    if (inputs.empty()) return Fail(clierr::Usage("{} takes no inputs", workflow.Label()));
    return Fail(
        clierr::Usage("unknown input {} for {}; inputs: {}", text::Quote(name), workflow.Label(), inputNames(inputs)));
  }
  const bool canAsk = env.canPrompt();
  std::map<std::string, std::string> out;
  for (const auto& in : inputs) {
    if (auto it = given.find(in.Name); it != given.end()) {
      auto v = inputValue(it->second, in);
      // A bad value on the command line is a usage error and exits with 2.
      if (!v) return Fail(clierr::Wrap(clierr::Exit::Usage, v.error()));
      out[in.Name] = std::move(*v);
    } else if (canAsk && (askEvery || mustAsk(in))) {
      // Reached for each input not given when askEvery is set, otherwise just for those that
      // mustAsk names.
      auto v = askInput(env, in);
      if (!v) return Fail(v.error());
      out[in.Name] = std::move(*v);
    } else if (!canAsk && mustAsk(in)) {
      // Nobody can be asked here, so the message spells out the flag that supplies the value.
      return Fail(clierr::Usage("{} requires input {}; pass -f {}=<value>", workflow.Label(), in.Name, in.Name));
    }
  }
  return out;
}

// Chooses the ref in order: the one given, the checked-out branch, the default branch. A given ref
// is returned unchecked, and the workflow lookup that follows is the first to use it.
Result<std::string> dispatchRef(commandEnv& env, const std::string& given, const target& t) {
  if (!given.empty()) return given;
  const Context& ctx = env.ctx();
  services::Repositories repos{*t.client};
  // The local branch counts only when no repository flag has to be suggested, because a branch of
  // the working directory says nothing about some other repository.
  if (env.suggestedRepo(t).empty()) {
    // When the current branch is unknown or empty, the default branch is used.
    if (auto branch = env.currentBranch(); branch && !branch->empty()) {
      auto found = services::Branches{*t.client}.View(ctx, t.Repo, *branch);
      if (found) return *branch;
      // Only a 404 means the branch is not on the server. Other failures are passed on, so a
      // broken connection is not reported as an unpushed branch.
      if (!services::hasStatus(found.error(), 404)) return Fail(found.error());
      auto defaultBranch = repos.DefaultBranch(ctx, t.Repo);
      if (!defaultBranch) return Fail(defaultBranch.error());
      // Stops instead of falling back to the default branch, which would run different code from
      // what is checked out; the default is offered as an explicit --ref.
      return Fail(errors::Format("branch {} is not on {}; push it or pass --ref {}", *branch, t.Repo, *defaultBranch));
    }
  }
  return repos.DefaultBranch(ctx, t.Repo);
}

// Prints an indented hint on standard error, and only when standard output is a terminal and no
// machine format was asked for, so scripts never see it. A failed write is ignored, as the hint
// does not affect the command's result.
void nextStep(commandEnv& env, const std::string& text) {
  if (!env.streams().OutTTY || machineOutput(env.global())) return;
  std::string line = terminal::SafeLine(text);
  // Colour is added after SafeLine, so the cleaning works on the text alone and not on the colour
  // codes.
  if (!line.empty() && env.errColorEnabled()) line = terminal::Colorize("muted", line);
  (void)env.writeErr("  " + line + "\n");
}

namespace {

// Checks the flags without any request. The interval's range is tested before its need for
// --follow, so without --follow 500ms is refused as too short and 5s as requiring --follow.
Error checkDispatchFlags(const workflowRunOptions& o, bool machine) {
  if (o.follow && machine) return clierr::Usage("--follow cannot be combined with --json, --jq or --csv");
  if (Error err = pollInterval(o.interval)) return err;
  if (o.timeout <= std::chrono::nanoseconds::zero()) return clierr::Usage("--timeout must be positive");
  if (!o.follow) {
    // Both flags have defaults, so only given can tell whether the user set them.
    for (const char* f : {"interval", "timeout"})
      if (o.given(f)) return clierr::Usage("--{} requires --follow", f);
  }
  return {};
}

// Follows the run a dispatch started: its jobs' logs, then its end.
Error followDispatched(commandEnv& env, const services::Actions& actions, std::int64_t run,
                       const workflowRunOptions& o) {
  // One deadline covers all the steps below together; it does not start afresh for each wait.
  auto [ctx, release] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(o.timeout));
  // Each return below goes through here, so the timeout context is released on every path.
  auto finish = [&](Error err) {
    release();
    return err;
  };
  // A run may have no jobs yet right after the dispatch, and without one there is no log to
  // follow.
  auto first = actions.WaitForFirstJob(ctx, run, o.interval);
  if (!first) return finish(timeoutError(first.error(), o.timeout, fmt::format("waiting for the jobs of run {}", run)));
  auto jobs = actions.Jobs(ctx, run);
  if (!jobs) return finish(jobs.error());
  // If the list comes back empty although a job was just seen, that job is used so there is
  // something to follow.
  if (jobs->empty()) jobs->push_back(*first);
  Error followed = followJobLogs(env, ctx, actions, run, o.interval, *jobs, false);
  // A run in which no job started is not an error yet; its outcome is read from the watch below.
  if (followed && !errors::Is(followed, errNoneStarted)) {
    return finish(timeoutError(followed, o.timeout, fmt::format("following the logs of run {}", run)));
  }
  // The end of the logs is not the end of the run, and the exit status depends on the run's final
  // conclusion.
  auto watched = actions.Watch(ctx, run, o.interval, nullptr);
  if (watched.Err) return finish(timeoutError(watched.Err, o.timeout, fmt::format("waiting for run {}", run)));
  return finish(runFailure(watched.Value));
}

}  // namespace

// Goes from cheap checks to the one lasting step: flags and field syntax before the repository is
// resolved, then the ref, the workflow on that ref, its declared inputs and their values, and last
// the dispatch. The ref has to come before the lookup because the workflow and its inputs can
// differ between branches.
Error runWorkflowRun(commandEnv& env, workflowRunOptions& o) {
  if (Error err = checkDispatchFlags(o, machineOutput(env.global()))) return err;
  auto given = inputValues(o.fields);
  if (!given) return given.error();
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto ref = dispatchRef(env, o.ref, t);
  if (!ref) return ref.error();
  services::Actions actions{*t.client, t.Repo};
  const Context& ctx = env.ctx();
  auto w = actions.FindWorkflowAt(ctx, o.args.front(), *ref);
  if (!w) return w.error();
  const std::string repoFlag = env.suggestedRepo(t);
  // A prefix test, so every state that begins with this word is refused, and before any question
  // is asked.
  if (w->State.starts_with("disabled")) {
    return errors::Format("workflow {} is disabled; enable it with: vn workflow enable {}{}", w->ID, w->ID, repoFlag);
  }
  // Read at the ref that will be dispatched, so the values are checked against the inputs that run
  // will see.
  auto file = actions.WorkflowFile(ctx, *ref, *w);
  if (!file) return file.error();
  auto inputs = services::DispatchInputs(*file);
  if (!inputs) {
    // A missing trigger gets its own message naming the ref, as the same workflow may have one on
    // another branch; other errors are returned as they are.
    if (errors::Is(inputs.error(), services::ErrNoDispatchTrigger)) {
      return errors::Format("{} cannot be dispatched: it has no workflow_dispatch trigger on {}", w->Label(), *ref);
    }
    return inputs.error();
  }
  // Passing no -f at all turns on questions for every input; a single -f limits them to missing
  // required ones.
  auto values = dispatchValues(env, *inputs, *given, o.fields.empty(), *w);
  if (!values) return values.error();
  // The run exists from here on, and a later error does not take it back.
  auto result = actions.Dispatch(ctx, w->ID, *ref, *values);
  if (!result) return result.error();

  // Returns before any message or hint. Following is not skipped by this, since checkDispatchFlags
  // has refused it together with machine output.
  if (machineOutput(env.global())) return env.writeJSON(*result);
  // An ID of 0 means the server named no run. The dispatch itself worked, so success is reported
  // first and only --follow ends in an error.
  if (result->ID == 0) {
    env.done(fmt::format("Dispatched {} on {}", w->Label(), *ref));
    if (o.follow) return errors::New("the server did not report the run it started; cannot follow its logs");
    return {};
  }
  env.done(fmt::format("Dispatched {} on {} \u2192 run {}", w->Label(), *ref, result->ID));
  // With --follow the command does the watching itself, so the hint would be pointless.
  if (!o.follow) nextStep(env, fmt::format("Watch it: vn run watch {}{}", result->ID, repoFlag));
  if (Error e = env.created(*result, result->URL.value_or(""))) return e;
  if (!o.follow) return {};
  return followDispatched(env, actions, result->ID, o);
}

// Completes an input in two stages: names with a trailing equals sign first, then the values of
// the one named before it. The returned function keeps a pointer to app, so app must outlive it.
cli::CompletionFunc completeWorkflowInputs(application& app) {
  application* a = &app;
  return [a](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    const cli::Completions none{{}, cli::CompNoFileComp};
    // Inputs belong to a workflow, so nothing can be offered until one has been typed.
    if (args.empty()) return none;
    const std::string workflow = args.front();
    auto fetch = [workflow](const Context& ctx, std::string_view word,
                            const target& t) -> Result<std::vector<std::string>> {
      services::Actions actions{*t.client, t.Repo};
      auto w = actions.FindWorkflow(ctx, workflow);
      if (!w) return Fail(w.error());
      auto file = actions.WorkflowFile(ctx, "", *w);
      if (!file) return Fail(file.error());
      auto inputs = services::DispatchInputs(*file);
      if (!inputs) return Fail(inputs.error());
      const auto eq = word.find('=');
      // No equals sign yet, so the word is still a name.
      if (eq == std::string_view::npos) {
        return describe(*inputs, [](const services::WorkflowInput& in) {
          return std::pair{in.Name + "=", in.Description};
        });
      }
      std::vector<std::string> out;
      const std::string name(word.substr(0, eq));
      for (const auto& in : *inputs) {
        if (in.Name != name) continue;
        // Booleans declare no options, so both words are supplied here; for other types the
        // declared options are used, and without any nothing is offered.
        const std::vector<std::string> values = in.Type == "boolean" ? std::vector<std::string>{"true", "false"}
                                                                     : in.Options;
        // Each suggestion repeats the name, as it stands for the whole word: env= offers env=dev
        // and env=prod.
        for (const auto& v : values) out.push_back(name + "=" + v);
      }
      return out;
    };
    auto got = apiCompletion(*a, true, fetch)(cmd, args, typed);
    // Keeps the shell from adding a blank after "env=", which would cut the name off from its
    // value.
    got.directive |= cli::CompNoSpace;
    return got;
  };
}

// Builds the command around one shared options object: the flags write into it through raw
// pointers and bindRun receives it for the run, so it must live as long as the command does.
std::unique_ptr<cli::Command> workflowRunCommand(application& app, runFunc<workflowRunOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<workflowRunOptions>();
  cmd->Use = "run <workflow>";
  cmd->Long =
      "Start a run of a workflow that has a workflow_dispatch trigger.\n\n"
      "Inputs given with -f are checked against the inputs the workflow declares:\n"
      "undeclared inputs, missing required inputs and values that a choice, boolean or\n"
      "number input does not accept are refused.\n\n"
      "In a terminal, vn asks for missing required inputs, or for every input when none\n"
      "is given.\n\n"
      "The workflow is looked up, the same way the forge does, among the workflow files in\n"
      "the first of .vorna/workflows and .github/workflows that exists on the branch or tag\n"
      "it runs on; so one that exists only on a branch runs with --ref, and vn workflow list\n"
      "shows those of the default branch.\n\n"
      "Without --ref the workflow runs on the checked-out branch, which must be on the\n"
      "server, or on the default branch when the repository does not come from the working\n"
      "directory.\n\n"
      "With --follow the command exits with 5, like vn run watch, when the run completes\n"
      "without success, and with 3 when --timeout expires first.";
  cmd->Example =
      "# on the current or default branch\n"
      "$ vn workflow run deploy.yml\n\n"
      "# on a branch, with two inputs\n"
      "$ vn workflow run deploy.yml --ref release/2.0 -f env=staging -f dry_run=true\n\n"
      "# and follow the logs of its jobs\n"
      "$ vn workflow run ci --follow";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"workflow"});
  cmd->ValidArgsFunction = firstArg(completeWorkflows(app));
  auto& fl = cmd->Flags();
  fl.StringVar(&o->ref, "ref", "r", "",
               "Branch or tag to run the workflow on (default: the current or default branch)");
  fl.StringArrayVar(&o->fields, "field", "f", {}, "Workflow input as `key=value` (repeatable)");
  fl.BoolVar(&o->follow, "follow", "", false, "Follow the logs of the run's jobs after dispatching it");
  // The default is overridden only by the flag, and both this and --timeout are refused by
  // checkDispatchFlags when set without --follow.
  fl.DurationVar(&o->interval, "interval", "i", std::chrono::seconds(2), "Polling interval with --follow, at least 1s");
  fl.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(30), "Maximum time to follow");
  cmd->RegisterFlagCompletionFunc("ref", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("field", completeWorkflowInputs(app));
  // Ties machine output to the fields of DispatchResult and marks the command as one that writes.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::DispatchResult>(),
                 .writes = true,
                 .arguments = workflowArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
