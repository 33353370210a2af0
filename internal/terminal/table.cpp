/*
 * Lays out rows of cells as text, aligned for a terminal or tab-separated for a pipe. Off a
 * terminal, Table hands each row to PipedRows and measures nothing. On a terminal it first renders
 * the plain text of the shown cells, measures it, narrows flex columns to the display width, and
 * adds colour and links last, so escape sequences never enter the width arithmetic. Both paths get
 * cell text from Cell::appendText, where outside text is made safe, and both check the display's
 * context between rows.
 */
#include "internal/terminal/table.h"

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/width.h"

namespace vn::terminal {

namespace {

const char kEllipsis[] = "…";

// A zero Now means the clock is read on each call; a caller that sets it gets ages measured from
// one fixed moment.
data::Time nowOf(const Display& display) { return display.Now.IsZero() ? data::Time::Now() : display.Now; }

std::string trimTrailingSpaces(std::string s) {
  auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace

bool LinkAllowed(std::string_view url) {
  auto lower = text::ToLower(url.substr(0, 8));
  if (!text::HasPrefix(lower, "http://") && !text::HasPrefix(lower, "https://")) return false;
  for (std::size_t i = 0; i < url.size();) {
    auto r = text::DecodeRune(url.substr(i));
    // Refuses control characters, including DEL and the range up to 0x9F, since one of them could
    // end the hyperlink sequence early and let the rest of the URL act on the terminal. Decoding
    // runes matters: the bytes C2 9B are refused as U+009B, while other characters containing a 9B
    // byte may pass.
    if (r.r < 0x20 || (r.r >= 0x7F && r.r <= 0x9F)) return false;
    i += static_cast<std::size_t>(r.size);
  }
  return true;
}

std::string Hyperlink(std::string_view url, std::string_view text) {
  std::string out;
  out.reserve(url.size() + text.size() + 12);
  out.append("\x1b]8;;").append(url).append("\x1b\\").append(text).append("\x1b]8;;\x1b\\");
  return out;
}

std::string Cell::style(std::string_view txt, bool link, const Display& display) const {
  std::string out(txt);
  if (out.empty()) return out;
  if (display.Color) {
    out = Colorize(Muted ? "muted" : Color, out);
    // Bold goes around the coloured text, because the reset that ends the colour would also end a
    // bold started inside it.
    if (Bold) out = "\x1b[1m" + out + "\x1b[0m";
  }
  if (link && display.Links && !Link.empty() && LinkAllowed(Link)) out = Hyperlink(Link, out);
  return out;
}

std::string Cell::Render(const Display& display) const { return style(SafeLine(Text), false, display); }

std::string Cell::text(const Column& column, const Display& display) const {
  std::string out;
  appendText(out, column, display);
  return out;
}

void Cell::appendText(std::string& out, const Column& column, const Display& display) const {
  if (!Time.IsZero()) {
    if (display.TTY) out += RelativeTime(nowOf(display), Time);
    else data::AppendTimestamp(out, Time);
    return;
  }
  const std::size_t at = out.size();
  text::AppendSafeLine(out, Text);
  // `out` may already hold earlier cells, so this cell is empty when nothing was added after `at`,
  // and the prefix goes in there rather than at the front. Text that becomes empty once made safe
  // gets no prefix.
  if (display.TTY && out.size() > at && !column.Prefix.empty()) out.insert(at, column.Prefix);
}

namespace detail {

void narrow(std::vector<std::int64_t>& widths, const std::vector<bool>& flex, const std::vector<std::int64_t>& floors,
            std::int64_t excess) {
  // `flex` and `floors` must be as long as `widths`. An excess of 0 or less changes nothing, and
  // one that the floors cannot absorb is left over, so the table stays wider than asked.
  const std::size_t n = widths.size();
  auto candidate = [&](std::size_t k) { return flex[k] && widths[k] > floors[k]; };
  while (excess > 0) {
    std::size_t pick = n;
    for (std::size_t k = 0; k < n; ++k) {
      // The strict comparison keeps the leftmost of equally wide candidates.
      if (candidate(k) && (pick == n || widths[k] > widths[pick])) pick = k;
    }
    if (pick == n) return;
    // Taking one column of width at a time from the widest candidate (the
    // leftmost on a tie) is done in one step down to the next width that
    // could change the choice: another candidate's width or the floor.
    std::int64_t target = floors[pick];
    bool tie = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == pick || !candidate(k)) continue;
      if (widths[k] == widths[pick]) tie = true;
      if (widths[k] < widths[pick]) target = std::max(target, widths[k]);
    }
    // With widths 30 and 60, floors of 8 and an excess of 40, the first step takes 30 to reach 30
    // and 30. The last 10 then go one at a time, in turn, ending at 25 and 25. The picked column
    // is above its floor and the target below it, so a step is at least 1 and the loop ends.
    std::int64_t step = tie ? 1 : widths[pick] - target;
    step = std::min(step, excess);
    widths[pick] -= step;
    excess -= step;
  }
}

}  // namespace detail

PipedRows::PipedRows(const std::vector<Column>& columns, std::size_t count, const Display& display)
    : columns_(columns), display_(display) {
  // Both `columns` and `display` are kept by reference and must outlive this object. Positions
  // beyond the declared columns are shown.
  for (std::size_t i = 0; i < count; ++i) {
    if (i < columns.size() && columns[i].TTYOnly) continue;
    shown_.push_back(i);
  }
}

void PipedRows::Append(std::string& out, const std::vector<Cell>& row) const {
  for (std::size_t k = 0; k < shown_.size(); ++k) {
    const std::size_t i = shown_[k];
    // The tab depends on the column and not on the cell, so a short row still has as many fields
    // as the others.
    if (k > 0) out.push_back('\t');
    if (i < row.size()) row[i].appendText(out, i < columns_.size() ? columns_[i] : none_, display_);
  }
  out.push_back('\n');
}

std::string Table(const std::vector<Column>& columns, const std::vector<std::vector<Cell>>& rows,
                  const Display& display) {
  if (rows.empty()) return {};
  std::size_t count = columns.size();
  for (const auto& row : rows) count = std::max(count, row.size());
  if (!display.TTY) {
    const PipedRows piped(columns, count, display);
    std::string out;
    for (const auto& row : rows) {
      // Left incomplete for the writer to drop.
      if (display.Ctx.Done()) return {};
      piped.Append(out, row);
    }
    return out;
  }
  const Column empty{};
  // Cells beyond the declared columns fall under an empty column: no header, no prefix and never
  // narrowed.
  auto columnAt = [&](std::size_t i) -> const Column& { return i < columns.size() ? columns[i] : empty; };
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < count; ++i) {
    if (columnAt(i).PipedOnly) continue;
    shown.push_back(i);
  }
  // The plain text of every shown cell.
  std::vector<std::vector<std::string>> texts(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Left incomplete for the writer to drop.
    if (display.Ctx.Done()) return {};
    texts[r].reserve(shown.size());
    for (std::size_t i : shown) {
      texts[r].push_back(i < rows[r].size() ? rows[r][i].text(columnAt(i), display) : "");
    }
  }
  std::string out;
  std::vector<std::string> headers;
  bool headerLine = false;
  for (std::size_t i : shown) {
    headers.push_back(ToUpper(SafeLine(columnAt(i).Header)));
    if (!headers.back().empty()) headerLine = true;
  }
  // The display width of every text, measured once.
  std::vector<std::vector<std::int64_t>> sizes(texts.size());
  for (std::size_t r = 0; r < texts.size(); ++r) {
    sizes[r].reserve(shown.size());
    for (const auto& t : texts[r]) sizes[r].push_back(StringWidth(t));
  }
  std::vector<std::int64_t> widths(shown.size(), 0);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (headerLine) widths[k] = StringWidth(headers[k]);
    for (const auto& line : sizes) widths[k] = std::max(widths[k], line[k]);
  }
  if (display.Width > 0) {
    // Widths 10 and 100 on 80 columns give -80 + 110 + 2 = 32 to remove, the 2 being the gap
    // between the columns.
    std::int64_t excess = -static_cast<std::int64_t>(display.Width);
    for (auto w : widths) excess += w;
    // Without shown columns, size() - 1 would wrap around to a huge unsigned number.
    if (!shown.empty()) excess += 2 * static_cast<std::int64_t>(shown.size() - 1);
    std::vector<std::int64_t> floors(shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
      floors[k] = std::max<std::int64_t>({8, StringWidth(headers[k]), columnAt(shown[k]).Min});
    }
    std::vector<bool> flex(shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) flex[k] = columnAt(shown[k]).Flex;
    detail::narrow(widths, flex, floors, excess);
  }

  auto appendLine = [&](std::string line) {
    out.append(trimTrailingSpaces(std::move(line)));
    out.push_back('\n');
  };
  if (headerLine) {
    Cell muted;
    muted.Muted = true;
    std::string line;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      line.append(muted.style(headers[k], false, display));
      if (k + 1 < shown.size()) {
        line.append(static_cast<std::size_t>(std::max<std::int64_t>(0, widths[k] - StringWidth(headers[k]) + 2)), ' ');
      }
    }
    appendLine(std::move(line));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // From here on the lines already finished are returned, where the earlier checks return
    // nothing.
    if (display.Ctx.Done()) return out;
    std::string line;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      std::size_t i = shown[k];
      std::string plain = std::move(texts[r][k]);
      std::int64_t width = sizes[r][k];
      // Just flex columns can have become narrower than their cells. The cut text is measured
      // again because the padding below relies on its real width.
      if (columnAt(i).Flex && width > widths[k]) {
        plain = Truncate(plain, static_cast<int>(widths[k]), kEllipsis);
        width = StringWidth(plain);
      }
      if (i < rows[r].size()) {
        line.append(rows[r][i].style(plain, k == 0, display));
      } else {
        line.append(plain);
      }
      if (k + 1 < shown.size()) {
        line.append(static_cast<std::size_t>(std::max<std::int64_t>(0, widths[k] - width + 2)), ' ');
      }
    }
    appendLine(std::move(line));
  }
  return out;
}

}  // namespace vn::terminal
