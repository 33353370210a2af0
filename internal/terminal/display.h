// How one piece of human output is rendered.
#pragma once

#include "internal/platform/context/context.h"
#include "internal/terminal/time_text.h"

namespace vn::terminal {

// Built afresh for each piece of output and passed by value.
struct Display {
  // Standard output is a terminal: aligned tables, relative times.
  bool TTY = false;
  // Colour and bold sequences may be written.
  bool Color = false;
  // Terminal hyperlinks (OSC 8) may be written.
  bool Links = false;
  // Markdown bodies are rendered instead of printed raw.
  bool Markdown = false;
  // Columns of standard output; nothing is narrowed when 0 or less.
  int Width = 0;
  // The instant relative times count from; the zero time means "now".
  data::Time Now{};
  // The command's context: once it is done, rendering stops early and its
  // incomplete text is for the writer to drop (it fails with the context's
  // error).
  Context Ctx = Context::Background();
};

}  // namespace vn::terminal
