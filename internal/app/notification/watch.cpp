// vn notification watch: notifications as they arrive or change.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/notification/notification.h"
#include "internal/app/frame/output.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

// An issue with number 12 gives a line such as "10:00  o/r#12  Bug  issue · open", with the time
// in the local zone. The state and its separator are left out when empty.
std::string watchLine(const terminal::Display& display, const services::Notification& n) {
  auto paint = [&](std::string_view color, const std::string& text) {
    return display.Color ? terminal::Colorize(color, text) : text;
  };
  data::Time at = data::ParseTime(n.UpdatedAt.value_or(""));
  // A missing update time falls back to the display's time and then to the clock, so the line
  // never starts with a zero time.
  if (at.IsZero()) at = display.Now.IsZero() ? data::Time::Now() : display.Now;
  const data::Time local = localTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(at.At()));
  // SafeLine runs on the forge's text first and the bold codes are added afterwards. In the other
  // order the codes would pass through SafeLine as well.
  std::string ref = terminal::SafeLine(subjectRef(n));
  if (display.Color) ref = "\x1b[1m" + ref + "\x1b[0m";
  std::string kind = terminal::SafeLine(n.Type);
  if (!n.State.empty()) kind += " · " + paint(lookup(stateColors, n.State), terminal::SafeLine(n.State));
  return paint("muted", data::FormatTime(local, "15:04")) + "  " + ref + "  " + terminal::SafeLine(n.Title) + "  " +
         kind;
}

namespace {

// Checks the flags, sets up the time limit and the output, then hands over to Watch, which calls
// emit with batches of notifications. Bad flags are reported before the scope is resolved.
Error runNotificationWatch(commandEnv& env, notificationWatchOptions& o, const notificationScopeFunc& scope) {
  auto opt = notificationOptions(env, o.filters, o.given);
  if (!opt) return opt.error();
  if (Error err = pollInterval(o.interval)) return err;
  if (o.timeout < std::chrono::nanoseconds::zero()) return clierr::Usage("--timeout cannot be negative");
  const bool outTTY = env.streams().OutTTY;
  auto limit = o.timeout;
  // given() separates an explicit --timeout 0 from the default 0. Piped output without the flag
  // stops after a minute, while --timeout 0 runs without limit; on a terminal the default has no
  // limit either.
  if (!o.given("timeout") && !outTTY) limit = std::chrono::minutes(1);
  auto s = scope(env);
  if (!s) return s.error();

  Context ctx = env.ctx();
  // Starts as a no-op so that the call after Watch needs no check for whether a deadline was set.
  std::function<void()> release = [] {};
  if (limit > std::chrono::nanoseconds::zero()) {
    // The limited context is derived from env.ctx(), so an outer cancellation still ends the
    // watch.
    auto [deadline, cancel] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(limit));
    ctx = deadline;
    release = cancel;
  }
  const bool machine = machineOutput(env.global());
  const terminal::Display display = env.display();
  // The hint goes to the error stream, which keeps standard output free for the notifications. It
  // is skipped for machine output.
  if (outTTY && !machine) {
    (void)env.writeErr(
        fmt::format("Watching {} {}; press Ctrl-C to stop\n", statusPhrase(o.filters.statuses), s->where));
  }
  terminal::WriterPtr out = std::make_shared<commandWriter>(env.out());
  if (outTTY) out = terminal::SafeWriter(out, true, display.Color);

  auto json = machine ? env.jsonOutput() : terminal::JSONOutput{};
  // One object per line needs compact output; indentation would spread an object over several
  // lines.
  json.Pretty = false;
  json.Color = false;
  json.Links = false;
  json.Safe = outTTY;
  listSpec<services::Notification> spec;
  spec.Columns = notificationColumns();
  spec.Row = notificationRow;

  // The lambda captures json and out by reference, so state set in one batch carries over to the
  // next.
  auto emit = [&](const std::vector<services::Notification>& batch) -> Error {
    if (machine) {
      for (const auto& n : batch) {
        if (Error err = json.Write(*out, n)) return err;
        // Set after the first record. In a batch of two the second is written without a header,
        // and so are all later batches.
        json.NoHeader = true;
      }
      return {};
    }
    // Piped text gets a table per batch, while a terminal gets one line per notification.
    if (!outTTY) return env.writeTable(batch, spec, 1, false, 0, false);
    for (const auto& n : batch) {
      if (Error err = out->Write(watchLine(display, n) + "\n")) return err;
    }
    return {};
  };
  Error err = s->Watch(ctx, std::chrono::duration_cast<Clock::duration>(o.interval), emit, *opt);
  // Called before the result is examined, so both returns below leave the deadline released.
  release();
  // An expired limit is the normal end of a watch and counts as success. If env.ctx() itself is
  // done, the stop came from outside and the error is passed on.
  if (expired(err) && !env.ctx().Done()) return {};
  return err;
}

}  // namespace

std::unique_ptr<cli::Command> notificationWatchCommand(application& app, notificationScopeFunc scope,
                                                       runFunc<notificationWatchOptions> run) {
  auto o = std::make_shared<notificationWatchOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "watch";
  cmd->Long =
      "Print notifications as they arrive or change, until Ctrl-C or --timeout. On a terminal it\n"
      "runs until stopped; otherwise it stops after a minute unless --timeout says otherwise.\n\n"
      "With --json it prints one JSON object per line. It polls on through an outage of the\n"
      "instance of up to 5 minutes.";
  cmd->Example =
      "$ vn notification watch\n"
      "\n"
      "# Stream pull request notifications to a script, starting with the current ones\n"
      "$ vn notification watch --type pull --json id,repository,title --timeout 0 | ./script";
  cmd->Args = usageArgs(cli::NoArgs);
  // Registers the filter flags on the options' own filters member, which lives as long as the
  // shared options.
  notificationFilters(*cmd, o->filters);
  auto& f = cmd->Flags();
  f.DurationVar(&o->interval, "interval", "", std::chrono::seconds(5), "Time between checks, at least 1s");
  // The stored default is 0; runNotificationWatch turns it into a minute when the output is not a
  // terminal.
  f.DurationVar(&o->timeout, "timeout", "", std::chrono::nanoseconds(0),
                "Stop after this long (default: never on a terminal, 1m otherwise)");
  declare(*cmd, {.output = outputKind::fields});
  // A run supplied by the caller takes the place of the real watch loop.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, notificationWatchOptions& opts) {
      return runNotificationWatch(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
