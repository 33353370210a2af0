// The status checks of a pull request for people and scripts: the outcome
// as an exit code, the counts line, the checks text and the redraw of a
// watch.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/forms/modes.h"
#include "internal/services/checks.h"
#include "internal/terminal/display.h"

namespace vn::app {

// Exit code 1 for a failed check, else 8 for a pending one, else none; the
// outcome is already printed.
Error checksOutcome(const std::vector<services::Check>& checks);
// "0 failing, 2 successful, and 1 pending check(s)".
std::string checkCounts(const std::vector<services::Check>& checks);
// On a terminal the heading, the counts and the table; piped the table alone.
std::string checksText(const std::vector<services::Check>& checks, const terminal::Display& display);
// The alternate screen of a watch that redraws in place: only a command
// that declares `redraws` enters it, on a terminal and without machine
// output. It is left exactly once, by leave() or on any way out; the
// process's exit puts it back too, after an interrupt that closed the
// command's output.
class liveScreen {
 public:
  explicit liveScreen(commandEnv& env);
  liveScreen(const liveScreen&) = delete;
  liveScreen& operator=(const liveScreen&) = delete;

  bool redraws() const { return redraws_; }
  // Enters the alternate screen (once).
  Error enter();
  // The screen cleared, then `frame` from its top left corner.
  Error draw(std::string_view frame);
  // Back to the normal screen; true when the alternate one had been entered.
  bool leave() { return mode_.Leave(); }

 private:
  commandEnv& env_;
  bool redraws_ = false;
  platform::forms::TerminalMode mode_;
};

struct checksRedrawer {
  std::function<Error(const std::vector<services::Check>&)> draw;
  // Leaves the alternate screen; true when it had been entered.
  std::function<bool()> stop;
};
checksRedrawer checksRedraw(commandEnv& env, std::chrono::nanoseconds interval);

}  // namespace vn::app
