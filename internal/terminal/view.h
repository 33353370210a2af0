// Resource views: one resource rendered for a person on a terminal, or as
// label-value lines for scripts when piped.
#pragma once

#include <string>
#include <vector>

#include "internal/terminal/display.h"
#include "internal/terminal/table.h"

namespace vn::terminal {

// One labelled value of a View.
struct Field {
  // Shown unchanged on a terminal, lower-cased when piped.
  std::string Label{};
  std::string Value{};
  // A styled value used instead of Value when not empty, joined by ", ".
  std::vector<Cell> Cells{};
  bool TTYOnly = false;
  bool PipedOnly = false;

  // The value text: SafeLine(Value), or the cells' safe texts (styled on a
  // terminal, never linked) joined by ", ".
  std::string text(const Display& display) const;
};

// One resource for human output.
struct View {
  std::string Title{};
  // Shown after the title on a terminal ("#12"); not when piped.
  std::string ID{};
  // Only Text, Color, Muted and Bold are used.
  std::vector<Cell> Badges{};
  // One more fact shown muted after the badges on a terminal.
  std::string Meta{};
  std::vector<Field> Fields{};
  // Usually markdown from the forge.
  std::string Body{};
  // Show the body as plain text even when markdown is on.
  bool Plain = false;
  // The resource has no body: no body part at all.
  bool Bodyless = false;
  // The noun of the link line ("run", "tag"); empty for none.
  std::string Kind{};
  std::string URL{};

  // The whole view, every line ending in a line feed; incomplete once the
  // display's context is done.
  std::string Render(const Display& display) const;
};

}  // namespace vn::terminal
