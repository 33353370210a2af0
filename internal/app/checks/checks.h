// The status checks of a pull request for people and scripts: the outcome
// as an exit code, the counts line, the checks text and the redraw of a
// watch.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/platform/errors/errors.h"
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
// Whether a watch may redraw the terminal in place.
bool liveRedraw(commandEnv& env);

struct checksRedrawer {
  std::function<Error(const std::vector<services::Check>&)> draw;
  // Leaves the alternate screen; true when it had been entered.
  std::function<bool()> stop;
};
checksRedrawer checksRedraw(commandEnv& env, std::chrono::nanoseconds interval);

}  // namespace vn::app
