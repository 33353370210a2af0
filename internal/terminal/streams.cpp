/*
 * Collects what the program needs to know about descriptors 0, 1 and 2 into one Streams record,
 * and answers whether a stream gets colour. System does the probing and fills the record; OutColor
 * and ErrColor later feed its stored flags, with a caller's preference and environment lookup, to
 * the shared ColorEnabled.
 */
#include "internal/terminal/streams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"

namespace vn::terminal {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

vn::Result<TerminalSize> GetTerminalSize(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) {
    return vn::Fail(errors::New(std::string("terminal size: ") + errors::ErrnoText(errno)));
  }
  return TerminalSize{ws.ws_col, ws.ws_row};
}

namespace detail {

int layoutWidth(int terminalColumns, const char* columns) {
  if (terminalColumns > 0) return terminalColumns;
  if (columns) {
    // The upper bound keeps the cast to int in range, and text such as "0" or "-5" falls through
    // to 80.
    if (auto n = text::Atoi(columns); n && *n >= 1 && *n <= 1'000'000'000) {
      return static_cast<int>(*n);
    }
  }
  return 80;
}

}  // namespace detail

Streams System() {
  Streams s;
  s.InTTY = IsTerminal(STDIN_FILENO);
  s.OutTTY = IsTerminal(STDOUT_FILENO);
  s.ErrTTY = IsTerminal(STDERR_FILENO);
  auto size = GetTerminalSize(STDOUT_FILENO);
  // A failed size query counts as 0 columns, which passes the choice on to COLUMNS.
  s.Width = detail::layoutWidth(size ? size->Width : 0, std::getenv("COLUMNS"));
  s.In = std::make_shared<FdReader>(STDIN_FILENO);
  s.Out = std::make_shared<FdWriter>(STDOUT_FILENO);
  s.ErrOut = std::make_shared<FdWriter>(STDERR_FILENO);
  // Escape sequences need no switching on Linux terminals, so neither stream
  // is ever plain and nothing has to be restored.
  s.OutPlain = false;
  s.ErrPlain = false;
  return s;
}

bool ColorEnabled(std::string_view preference, bool terminal, const Getenv& getenv) {
  if (preference == "never") return false;
  if (preference == "always") return true;
  if (!getenv) return terminal;
  if (!getenv("NO_COLOR").empty()) return false;
  // Just the exact text "0" declines to force, so "false" still forces colour, even on a pipe.
  if (auto force = getenv("CLICOLOR_FORCE"); !force.empty() && force != "0") return true;
  if (!terminal) return false;
  if (getenv("CLICOLOR") == "0") return false;
  if (getenv("TERM") == "dumb") return false;
  return true;
}

bool Streams::OutColor(std::string_view preference, const Getenv& getenv) const {
  // Tested before the preference, so a plain stream stays uncoloured even under "always".
  if (OutPlain) return false;
  return ColorEnabled(preference, OutTTY, getenv);
}

bool Streams::ErrColor(std::string_view preference, const Getenv& getenv) const {
  if (ErrPlain) return false;
  return ColorEnabled(preference, ErrTTY, getenv);
}

void Streams::Restore() {
  for (auto& action : restore) {
    if (action) action();
  }
}

}  // namespace vn::terminal
