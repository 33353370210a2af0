// Tables for people: aligned by display width under muted upper-case headers
// on a terminal, tab-separated without header when piped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/terminal/display.h"

namespace vn::terminal {

struct Column;

// Every member has a default initializer, so designated initializers may
// leave any of them out without a warning.
//
// One table cell, or one inline badge.
struct Cell {
  // Outside text is allowed; it is made safe when shown.
  std::string Text{};
  // On a terminal with links on, a cell of the first shown column links here
  // (http and https only).
  std::string Link{};
  // A name of colorCodes; empty or unknown means no colour.
  std::string Color{};
  bool Bold = false;
  // Shown in "muted" whatever Color says.
  bool Muted = false;
  // When set, a table cell shows this time instead of Text.
  data::Time Time{};

  // Empty again, its texts keeping their room.
  void Clear() {
    Text.clear();
    Link.clear();
    Color.clear();
    Bold = false;
    Muted = false;
    Time = {};
  }
  // The cell as inline text: the style applied to SafeLine(Text), no link.
  std::string Render(const Display& display) const;
  // The plain text of the cell in a table column.
  std::string text(const Column& column, const Display& display) const;
  // The same text appended to `out`.
  void appendText(std::string& out, const Column& column, const Display& display) const;
  // An already safe text wrapped in the cell's colour, bold and (when `link`
  // is asked and allowed) hyperlink sequences.
  std::string style(std::string_view text, bool link, const Display& display) const;
};

// One table column.
struct Column {
  std::string Header{};
  // May be narrowed to fit the terminal, its longer cells cut with "…".
  bool Flex = false;
  // The narrowest width of a flex column (never below 8 or the header).
  std::int64_t Min = 0;
  bool TTYOnly = false;
  bool PipedOnly = false;
  // Written before every non-empty text cell on a terminal.
  std::string Prefix{};
};

// The whole table, every line ending with a line feed; empty without rows,
// incomplete once the display's context is done.
std::string Table(const std::vector<Column>& columns, const std::vector<std::vector<Cell>>& rows,
                  const Display& display);

// A piped table written a row at a time, as Table writes it off a terminal:
// the cells of the shown columns tab-separated, a line each. `count` is the
// number of columns, at least the declared ones.
class PipedRows {
 public:
  PipedRows(const std::vector<Column>& columns, std::size_t count, const Display& display);
  void Append(std::string& out, const std::vector<Cell>& row) const;

 private:
  const std::vector<Column>& columns_;
  const Display& display_;
  std::vector<std::size_t> shown_;
  Column none_{};
};

// Whether a URL may become a terminal hyperlink: http or https, and no
// control character in it.
bool LinkAllowed(std::string_view url);

// ESC "]8;;" url ESC "\" text ESC "]8;;" ESC "\".
std::string Hyperlink(std::string_view url, std::string_view text);

namespace detail {
// Narrows flex columns until the excess is used up: one column of width at a
// time from the widest flex column above its floor, the leftmost on a tie.
void narrow(std::vector<std::int64_t>& widths, const std::vector<bool>& flex, const std::vector<std::int64_t>& floors,
            std::int64_t excess);
}  // namespace detail

}  // namespace vn::terminal
