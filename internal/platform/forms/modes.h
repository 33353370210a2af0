// Modes switched on by escape sequences on a terminal: the alternate
// screen, a hidden cursor, bracketed paste. Each is recorded with the
// terminal's descriptor while it is in force, so that RestoreTerminals()
// (forms.h) puts it back at the process's way out by writing straight to
// that descriptor, where a command output an interrupt has closed cannot
// stop it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::forms {

// The alternate screen of xterm and those that follow it.
inline constexpr std::string_view AlternateScreenOn = "\x1b[?1049h";
inline constexpr std::string_view AlternateScreenOff = "\x1b[?1049l";

class TerminalMode {
 public:
  // Writes a text in the order of the rest of the output.
  using WriteFunc = std::function<Error(std::string_view)>;

  TerminalMode() = default;
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;
  ~TerminalMode() { Leave(); }

  // Writes `on` through `write` (straight to `fd` without one) and records
  // `off` for the terminal on `fd` (-1, or a descriptor that is no
  // terminal: nothing to put back at exit). A mode in force is left first.
  Error Enter(int fd, std::string_view on, std::string_view off, WriteFunc write = {});
  // Writes `off` straight to the terminal (through the write function when
  // there is no terminal) and forgets the mode; nothing when it is not in
  // force. True when it was.
  bool Leave();
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  int slot_ = -1;
  int fd_ = -1;
  std::string off_;
  WriteFunc write_;
};

// Writes to the terminal on `fd` the resets of what full-screen programs
// commonly switch on and cannot switch off when they are killed: the
// alternate screen left, mouse reporting, bracketed paste and keypad modes
// off, the cursor shown. Nothing when `fd` is no terminal.
void ResetScreenModes(int fd);

namespace detail {
// Writes the reset of every TerminalMode in force, latest first. Async-
// signal-safe; RestoreTerminals() calls it.
void RestoreModes();
}  // namespace detail

}  // namespace vn::platform::forms
