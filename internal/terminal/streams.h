// The process's three standard streams with their terminal facts, and the one
// colour decision of the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"

namespace vn::terminal {

// An environment lookup: the value of a variable, empty when unset. An empty
// std::function stands for "no lookup given".
using Getenv = std::function<std::string(std::string_view)>;

// Standard input, output and error. A plain record copied by value; the
// stream handles are shared, so every copy writes to the same streams.
struct Streams {
  ReaderPtr In;
  WriterPtr Out;
  WriterPtr ErrOut;
  bool InTTY = false;
  bool OutTTY = false;
  bool ErrTTY = false;
  // A terminal on which enabling escape sequences failed. Always false on
  // Linux, where nothing needs enabling.
  bool OutPlain = false;
  bool ErrPlain = false;
  // Columns available to human output, decided once at start.
  int Width = 0;
  // Actions that put terminal modes back at exit, run by Restore in the order
  // they were added.
  std::vector<std::function<void()>> restore;

  // The stream is a terminal and takes escape sequences.
  bool OutEscapes() const { return OutTTY && !OutPlain; }
  bool ErrEscapes() const { return ErrTTY && !ErrPlain; }
  // Colour on the stream under the given `color` preference.
  bool OutColor(std::string_view preference, const Getenv& getenv) const;
  bool ErrColor(std::string_view preference, const Getenv& getenv) const;
  // Runs the restore actions, first added first.
  void Restore();
};

// The real streams of the process (descriptors 0, 1 and 2), their terminal
// flags and the layout width: the size of the terminal behind standard
// output, else COLUMNS from the process environment when it is at least 1,
// else 80.
Streams System();

// The colour decision: `preference` is the effective `color` preference
// ("auto", "always", "never" or empty), `terminal` whether the stream is a
// terminal that takes escapes, `getenv` the environment lookup (empty for
// none).
bool ColorEnabled(std::string_view preference, bool terminal, const Getenv& getenv);

// Whether the descriptor is a terminal.
bool IsTerminal(int fd);

struct TerminalSize {
  int Width = 0;
  int Height = 0;
};
// The size of the terminal behind the descriptor.
vn::Result<TerminalSize> GetTerminalSize(int fd);

namespace detail {
// The width rule of System: the terminal's columns when more than 0, else
// the COLUMNS text when it is a number of at least 1, else 80.
int layoutWidth(int terminalColumns, const char* columns);
}  // namespace detail

}  // namespace vn::terminal
