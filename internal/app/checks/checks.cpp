/*
 * Turns a list of status checks into an exit code, a counts line and a table, and shows them again
 * on each refresh of a watch. Exit code, heading and counts all rest on countOf, so they cannot
 * disagree about a check. checksRedraw chooses between liveScreen, which repaints the alternate
 * screen, and a plain counts line on the error output; its caller uses `draw` for a refresh and
 * `stop` to get the normal screen back.
 */
#include "internal/app/checks/checks.h"

#include <fmt/format.h>

#include <memory>

#include "internal/app/frame/errors.h"
#include "internal/app/frame/writers.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/duration.h"
#include "internal/terminal/color.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/table.h"

namespace vn::app {

namespace {

struct counts {
  int failing = 0, pending = 0, passed = 0;
};

// A check that is neither pending nor passed counts as failing, so a state that neither test
// recognises cannot turn into a success. The three numbers add up to the size of the list.
counts countOf(const std::vector<services::Check>& checks) {
  counts c;
  for (const auto& ch : checks) {
    if (ch.Pending()) {
      ++c.pending;
    } else if (ch.Passed()) {
      ++c.passed;
    } else {
      ++c.failing;
    }
  }
  return c;
}

}  // namespace

// A failure outranks pending checks: one failing and three pending give Failure. An empty list
// gives no error.
Error checksOutcome(const std::vector<services::Check>& checks) {
  counts c = countOf(checks);
  if (c.failing > 0) return clierr::Wrap(clierr::Exit::Failure, errReported);
  if (c.pending > 0) return clierr::Wrap(clierr::Exit::Pending, errReported);
  return {};
}

std::string checkCounts(const std::vector<services::Check>& checks) {
  counts c = countOf(checks);
  return fmt::format("{} failing, {} successful, and {} pending {}", c.failing, c.passed, c.pending,
                     c.failing + c.passed + c.pending == 1 ? "check" : "checks");
}

std::string checksText(const std::vector<services::Check>& checks, const terminal::Display& display) {
  // Columns and the cells pushed for each row are matched by position, so both must change
  // together. The first column holds the icon, which carries the link on a terminal that supports
  // links; there the Link column is needed in piped output only.
  std::vector<terminal::Column> columns{
      {.TTYOnly = true},
      {.Header = "Name", .Flex = true, .Min = 16},
      {.Header = "Status"},
      {.Header = "Description", .Flex = true},
      {.Header = "Link", .PipedOnly = display.Links},
  };
  std::vector<std::vector<terminal::Cell>> rows;
  rows.reserve(checks.size());
  for (const auto& c : checks) {
    terminal::Cell mark = terminal::StatusIcon(c.State, "");
    mark.Link = c.URL;
    rows.push_back({mark, {.Text = c.Name}, {.Text = c.State}, {.Text = c.Description}, {.Text = c.URL}});
  }
  std::string table = terminal::Table(columns, rows, display);
  if (!display.TTY) return table;
  // This heading would also stand over an empty list, which is why the redraw prints a waiting
  // line for that case instead.
  std::string heading = "All checks were successful", color = "green";
  if (Error outcome = checksOutcome(checks)) {
    if (clierr::ExitCode(outcome) == clierr::Exit::Failure) {
      heading = "Some checks were not successful";
      color = "red";
    } else {
      heading = "Some checks are still pending";
      color = "yellow";
    }
  }
  if (display.Color) heading = fmt::format("\x1b[{}m{}\x1b[0m", terminal::ColorCode(color), heading);
  return heading + "\n" + checkCounts(checks) + "\n\n" + table;
}

liveScreen::liveScreen(commandEnv& env) : env_(env) {
  const auto& s = env.streams();
  // Decided once for the life of the screen. Any machine format, plain output or a dumb terminal
  // turns redrawing off.
  const auto& opts = env.global();
  redraws_ = env.declared().redraws && s.OutTTY && !s.OutPlain && env.getenv("TERM") != "dumb" && opts.json.empty() &&
             opts.jq.empty() && opts.csv.empty() && opts.tmpl.empty();
}

Error liveScreen::enter() {
  if (!redraws_ || mode_.Active()) return Error();
  const int fd = env_.streams().Out ? env_.streams().Out->Fd() : -1;
  // In the order of the command's output; left on the terminal itself.
  auto out = std::make_shared<commandWriter>(env_.out());
  // The callback shares ownership of the writer, so the writer lives as long as the callback does.
  return mode_.Enter(fd, platform::forms::AlternateScreenOn, platform::forms::AlternateScreenOff,
                     [out](std::string_view s) { return out->Write(s); });
}

Error liveScreen::draw(std::string_view frame) {
  if (Error err = enter()) return err;
  // The order matters: the first sequence moves the cursor to the top left, and the second erases
  // from the cursor to the end.
  return env_.writeOut("\x1b[H\x1b[J" + std::string(frame));
}

checksRedrawer checksRedraw(commandEnv& env, std::chrono::nanoseconds interval) {
  checksRedrawer out;
  // Shared because `draw` and `stop` both need the same screen after this function returns. `env`
  // is held by reference and must outlive them.
  auto screen = std::make_shared<liveScreen>(env);
  if (!screen->redraws()) {
    out.draw = [&env](const std::vector<services::Check>& checks) {
      (void)env.writeErr("checks: " + checkCounts(checks) + "\n");
      return Error();
    };
    out.stop = [] { return false; };
    return out;
  }
  out.draw = [&env, interval, screen](const std::vector<services::Check>& checks) -> Error {
    std::string text = "Refreshing every " + text::ShortDuration(interval) + ". Press Ctrl+C to quit.\n\n";
    text += checks.empty() ? std::string("Waiting for checks to be reported\u2026\n")
                           : checksText(checks, env.display());
    return screen->draw(text);
  };
  out.stop = [screen] { return screen->leave(); };
  return out;
}

}  // namespace vn::app
