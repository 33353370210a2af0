/*
 * Shows the checks of one pull request, either read once or polled until the watch ends, and turns
 * their state into the error the command returns. runPullChecks rejects bad flag combinations
 * first, resolves the pull request into a target and a number, then opens the browser, reads the
 * checks once or hands over to watchChecks. Both ways of reading give the same result type, so the
 * error check, the output and checksOutcome are shared. pullChecksCommand binds the flags to the
 * options object that the run function later receives.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/checks/checks.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace {

// The values are checked before the combinations, so a --timeout of 0 without --watch is reported
// as not positive, not as needing --watch.
Error checkChecksFlags(const pullChecksOptions& o) {
  if (Error err = pollInterval(o.interval)) return err;
  if (o.timeout <= std::chrono::nanoseconds::zero()) return clierr::Usage("--timeout must be positive");
  if (o.web && o.watch) return clierr::Usage("--watch cannot be combined with --web");
  if (o.web && o.required) return clierr::Usage("--required cannot be combined with --web");
  // Looks at whether the flag was typed, not at its value: both have defaults (5 seconds and 1
  // hour), which look the same as a typed value.
  if (!o.watch) {
    for (const char* flag : {"interval", "timeout"}) {
      if (o.given(flag)) return clierr::Usage("--{} requires --watch", flag);
    }
  }
  return Error();
}

// "2 pending checks", or "checks to be reported" before any check showed up.
std::string waitingFor(const std::vector<services::Check>& last) {
  if (last.empty()) return "checks to be reported";
  std::size_t pending = 0;
  for (const auto& c : last) pending += c.Pending() ? 1 : 0;
  // Only a count of exactly one is singular; a list with nothing pending reads "0 pending checks".
  return pending == 1 ? "1 pending check" : fmt::format("{} pending checks", pending);
}

// Polls until WatchChecks returns and passes its list on. An expired deadline is turned into a
// timeout error that names what was still awaited; other errors go back unchanged.
Result<std::vector<services::Check>> watchChecks(commandEnv& env, const target& t, std::int64_t number,
                                                 const pullChecksOptions& o) {
  auto [deadline, release] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(o.timeout));
  auto redraw = checksRedraw(env, o.interval);
  // Kept outside the callback because a timeout returns an error without a list; this copy of the
  // latest refresh is what the code below prints and counts.
  std::vector<services::Check> last;
  auto final = pullsOf(t).WatchChecks(deadline, number, std::chrono::duration_cast<Clock::duration>(o.interval),
                                      o.required, [&](const std::vector<services::Check>& checks) {
                                        last = checks;
                                        return redraw.draw(checks);
                                      });
  // Drawing stops before either outcome is handled, so later text does not mix with a redraw. The
  // returned flag matters only on a timeout, where it decides whether the last list is written
  // once more.
  const bool left = redraw.stop();
  release();
  if (final) return final;
  const Error& err = final.error();
  if (!expired(err)) return Fail(err);
  // A failed write is ignored here so that the timeout stays the error the caller sees.
  if (!last.empty() && left) (void)env.writeOut(checksText(last, env.display()));
  return Fail(timeoutError(err, o.timeout, "waiting for " + waitingFor(last)));
}

}  // namespace

Error runPullChecks(commandEnv& env, pullChecksOptions& o) {
  if (Error err = checkChecksFlags(o)) return err;
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  // The pull request is read only for its URL; no checks are requested on this path.
  if (o.web) {
    auto pull = pullsOf(t).View(env.ctx(), number);
    if (!pull) return pull.error();
    return env.openBrowser(pull->URL);
  }
  auto checks = o.watch ? watchChecks(env, t, number, o) : pullsOf(t).Checks(env.ctx(), number, o.required);
  if (!checks) return checks.error();
  // Tested before the empty case, so machine output gets an empty list as JSON instead of the
  // message on stderr.
  if (machineOutput(env.global())) {
    if (Error werr = env.writeJSON(*checks)) return werr;
  } else if (checks->empty()) {
    // Also when piped, so that a script's log says why nothing follows.
    (void)env.writeErr(fmt::format("no checks reported for pull request {}#{}\n", t.Repo, number));
    return Error();
  } else if (o.watch) {
    if (Error werr = env.writeOut(checksText(*checks, env.display()))) return werr;
  } else if (Error werr = env.writeHuman(checksText(*checks, env.display()))) {
    return werr;
  }
  // Judged after the output, so a failed check still has its list printed first. A write error
  // returns earlier and takes precedence.
  return checksOutcome(*checks);
}

std::unique_ptr<cli::Command> pullChecksCommand(application& app, runFunc<pullChecksOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // The flags below write through raw pointers into this object, so it has to stay alive until the
  // command has run; bindRun receives the shared pointer.
  auto o = std::make_shared<pullChecksOptions>();
  cmd->Use = "checks [<number> | <url> | <branch>]";
  cmd->Long =
      "Show the latest status of each check of the pull request's head commit.\n\n"
      "The command exits with 8 while checks are pending and with 1 when a check failed. With --watch it waits "
      "until every check has finished or one has failed, and polls on through an outage of the instance of up to "
      "5 minutes.\n\n"
      "With --required only the checks that the base branch's protection requires are shown and awaited, so that "
      "a flaky optional check does not hold a merge back. A required check that has not reported yet is pending "
      "under the name of its pattern, a rule without patterns requires every check, and the command fails when "
      "the base branch requires none.";
  cmd->Example =
      "# Show the checks of the current branch's pull request\n"
      "$ vn pr checks\n\n"
      "# Only the checks that must pass to merge\n"
      "$ vn pr checks 13 --required --watch\n\n"
      "# Wait until the checks of #13 finish, then merge it\n"
      "$ vn pr checks 13 --watch && vn pr merge 13";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  auto& f = cmd->Flags();
  f.BoolVar(&o->watch, "watch", "", false, "Wait for the checks to finish, stopping at the first failure");
  f.DurationVar(&o->interval, "interval", "", std::chrono::seconds(5),
                "Time between refreshes with --watch, at least 1s");
  f.DurationVar(&o->timeout, "timeout", "", std::chrono::hours(1), "Longest time to wait with --watch");
  f.BoolVar(&o->web, "web", "w", false, "Open the pull request in the browser");
  f.BoolVar(&o->required, "required", "", false, "Only the checks that the branch protection requires");
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Check>(),
                 .redraws = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
