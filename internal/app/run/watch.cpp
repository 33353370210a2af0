// vn run watch: follows a run to its end, redrawn in place on a terminal,
// with exit codes 0, 5, 6 and 3 for scripts.
#include "internal/app/run/watch.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "internal/app/frame/args.h"
#include "internal/app/checks/checks.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/render.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// A run without a conclusion is described by its status, which covers unfinished runs and servers
// that put "success" into the status. SafeLine is applied because the text comes from the server
// and may reach a terminal.
std::string outcomeOf(const services::Run& run) {
  return terminal::SafeLine(run.Conclusion.empty() ? run.Status : run.Conclusion);
}

}  // namespace

Error runFailure(const services::Run& run) {
  // Success is accepted from either field, but the run has to be completed. Everything else is a
  // failure with exit code 5, so "skipped" and "cancelled" fail too, and so does a run that is
  // still in progress.
  if (run.Completed() && (run.Conclusion == "success" || run.Status == "success")) return {};
  return clierr::Wrap(clierr::Exit::Unsuccessful, errors::Format("run {} ({}) completed with {}", run.ID,
                                                                 terminal::SafeLine(run.Workflow), outcomeOf(run)));
}

// An empty commit prints as "(unknown)", so the message doesn't end up with a gap.
Error headMismatch(const std::string& expected, const services::Run& run) {
  const std::string commit = run.Commit.empty() ? "(unknown)" : terminal::SafeLine(run.Commit);
  return clierr::Wrap(clierr::Exit::HeadMismatch,
                      errors::Format("run {} is for commit {}, not {}", run.ID, commit, expected));
}

std::string runProgress(const services::Run& run) {
  std::string out = fmt::format("run {}: {}", run.ID, outcomeOf(run));
  if (run.Jobs && !run.Jobs->empty()) {
    std::vector<std::string> jobs;
    // Each job falls back from conclusion to status just as the run does. The names are sanitized
    // as well, as this line goes straight to stderr.
    for (const auto& j : *run.Jobs) {
      jobs.push_back(terminal::SafeLine(j.Name) + ": " +
                     terminal::SafeLine(j.Conclusion.empty() ? j.Status : j.Conclusion));
    }
    out += " (" + text::Join(jobs, ", ") + ")";
  }
  return out;
}

std::string stillRunning(const services::Run& run) {
  const std::string waiting = waitingForRunner(run);
  // waitingForRunner also answers for runs held for approval, so its text can't be taken as a sign
  // of a missing runner until this case is out of the way.
  if (run.Status == "waiting" && !waiting.empty()) return "still waiting for approval in the web interface";
  const std::string status = "still " + terminal::SafeLine(run.Status);
  // Without a queued job to point at, the status is all there is to say. Otherwise a run queued
  // for the label gpu gives: still queued; is a runner registered for "gpu"?
  if (waiting.empty()) return status;
  return status + "; is a runner registered" + runnerLabels(run) + "?";
}

Result<std::string> expectedHead(commandEnv& env, const std::string& text) {
  const std::string low = text::ToLower(text);
  // The order matters: a full SHA needs no clone, and the clone is asked before the abbreviated
  // form is accepted, so a short SHA or hex-looking name it knows becomes a full commit. What it
  // doesn't know is kept as a prefix.
  if (isFullSHA(low)) return low;
  // Takes the text as typed and not the lower-cased copy, since names of branches and tags depend
  // on case.
  if (std::string local = localCommit(cloneOf(env), env.ctx(), text); !local.empty()) return local;
  // Fewer than 7 digits are refused: "abc" ends in the usage error, while "abcdef0" passes as a
  // prefix.
  static const RE2 abbreviated("^[0-9a-f]{7,64}$");
  if (RE2::FullMatch(low, abbreviated)) return low;
  return Fail(clierr::Usage("--expect-head requires a commit SHA, or a revision of the local clone; {} is neither",
                            text::Quote(text)));
}

namespace {

// Polls through Actions::Watch, which hands each state to update; an error from update ends the
// watch. Progress goes to the live screen or to stderr, and stdout gets the final state once the
// screen has been left.
Error watchRun(commandEnv& env, std::int64_t id, const std::string& expected, std::chrono::nanoseconds interval,
               std::chrono::nanoseconds timeout, const target& t) {
  // release has to be called on each way out, including the early return when the screen can't be
  // entered.
  auto [deadline, release] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(timeout));
  liveScreen screen(env);
  const bool redraw = screen.redraws();
  const bool machine = machineOutput(env.global());
  if (Error err = screen.enter()) {
    release();
    return err;
  }
  std::string lastProgress;
  auto update = [&](const services::Run& run) -> Error {
    // Stands before any output, so a run for another commit stops at its first state with nothing
    // drawn or printed. expected is already lower-case, hence lowering just the run's side:
    // abcdef0 matches ABCDEF0123. An empty commit matches no expectation.
    if (!expected.empty() && !text::ToLower(run.Commit).starts_with(expected)) return headMismatch(expected, run);
    if (redraw) {
      const auto display = env.display();
      std::string header = fmt::format("Refreshing run status every {}. Press Ctrl+C to quit.",
                                       text::ShortDuration(interval));
      if (display.Color) header = terminal::Colorize("muted", header);
      return screen.draw(fmt::format("{}\n\n{}", header, renderRun(display, run, {})));
    }
    std::string line = runProgress(run);
    // Polls that bring no change print nothing, which keeps a piped log to one line per change.
    if (line == lastProgress) return {};
    lastProgress = line;
    return env.writeErr(line + "\n");
  };
  auto watched = services::Actions{*t.client, t.Repo}.Watch(deadline, id, interval, update);
  release();
  // Must come before the output below, which would otherwise land on the alternate screen and
  // vanish with it.
  screen.leave();
  // Read even when the watch failed: it then holds the last state seen, and an ID of 0 means there
  // was none.
  const services::Run& run = watched.Value;
  if (watched.Err) {
    if (expired(watched.Err) && run.ID != 0) {
      // On a time-out the last state is printed for people, while machine output stays empty, so a
      // script gets no unfinished run as a result.
      if (!machine) {
        if (Error err = env.writeOut(renderRun(env.display(), run, {}))) return err;
      }
      return timeoutError(watched.Err, timeout, fmt::format("waiting for run {} ({})", id, stillRunning(run)));
    }
    // Errors other than a time-out pass through here too, among them the head mismatch, which
    // keeps its exit code 6.
    return timeoutError(watched.Err, timeout, fmt::format("waiting for run {}", id));
  }
  // The result is written before the outcome is judged, so a failed run still delivers its JSON or
  // its rendering along with exit code 5.
  if (machine) {
    if (Error err = env.writeJSON(run)) return err;
  } else if (Error err = env.writeOut(renderRun(env.display(), run, {}))) {
    return err;
  }
  if (Error failed = runFailure(run)) return failed;
  std::string took;
  // The time is left out when the run's timestamps don't yield one.
  if (auto d = runElapsed(run.StartedAt, run.CompletedAt, env.now())) took = " in " + text::Duration(d->count());
  env.done(fmt::format("Run {} ({}) completed with {}{}", run.ID, run.Workflow, outcomeOf(run), took));
  return {};
}

}  // namespace

Error runRunWatch(commandEnv& env, runWatchOptions& o) {
  if (Error err = pollInterval(o.interval)) return err;
  if (o.timeout <= std::chrono::nanoseconds::zero()) return clierr::Usage("--timeout must be positive");
  std::string expected;
  // Asks whether the flag was given and not whether it has text: an empty value, perhaps from an
  // unset shell variable, must fail instead of turning the check off.
  if (o.given("expect-head")) {
    auto head = expectedHead(env, o.expectHead);
    if (!head) return head.error();
    expected = std::move(*head);
  }
  target t;
  // The true limits the pick to unfinished runs. A run named on the command line may have
  // completed; the watch then ends with its first state.
  auto [run, err] = runArg(env, o, true, t);
  if (err) return err;
  return watchRun(env, run, expected, o.interval, o.timeout, t);
}

std::unique_ptr<cli::Command> runWatchCommand(application& app, runFunc<runWatchOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<runWatchOptions>();
  cmd->Use = "watch [<run-id>]";
  cmd->Long =
      "Watch a run until it completes, refreshing its jobs and steps in a terminal.\n\n"
      "The command exits with 5 when the run completes without success, with 3 when\n"
      "--timeout expires and with 1 when vn itself fails (such as on a rejected request).\n"
      "It polls on through an outage of the instance of up to 5 minutes.\n\n"
      "With --expect-head it exits with 6 before waiting when the run is for another\n"
      "commit (such as one an earlier push triggered). A full or abbreviated SHA matches\n"
      "the start of the run's commit; another revision such as HEAD is resolved in the\n"
      "local clone.";
  cmd->Example =
      "$ vn run watch 34\n\n"
      "# pick one of the runs in progress\n"
      "$ vn run watch\n\n"
      "# in a script: wait at most 10 minutes, then deploy on success\n"
      "$ vn run watch 34 --timeout 10m && ./deploy\n\n"
      "# wait only if the run is for the commit checked out\n"
      "$ vn run watch 34 --expect-head HEAD";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  auto& fl = cmd->Flags();
  // 3s and 1h are also the initial values in runWatchOptions, so a change has to be made in both
  // places.
  fl.DurationVar(&o->interval, "interval", "i", std::chrono::seconds(3), "Refresh interval, at least 1s");
  fl.DurationVar(&o->timeout, "timeout", "", std::chrono::hours(1), "Maximum time to wait");
  fl.StringVar(&o->expectHead, "expect-head", "", "",
               "Fail unless the run is for this `commit`: a SHA, or a revision of the local clone");
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Run>(),
                 .redraws = true,
                 .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
