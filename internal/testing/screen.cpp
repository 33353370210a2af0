/*
 * Replays terminal output into a grid of cells, so a test can read what the screen would show.
 * Feed splits the bytes into escape sequences, control bytes and UTF-8 characters, then hands
 * cursor and erase sequences to control and characters to put. These share the cursor (x_, y_) and
 * wrapNext_, the flag for a wrap still owed. A CSI, OSC or UTF-8 sequence cut at the end stays in
 * pending_ for the next Feed. Rows and Text read the grid; mode switches are recorded apart from
 * it.
 */
#include "internal/testing/screen.h"

#include <algorithm>
#include <cstdlib>

namespace vn::testing {

namespace {

// The cells a character takes: none for a combining mark, two for the wide
// characters of East Asian scripts and pictographs, else one.
int cellsOf(char32_t c) {
  // Zero-width characters: combining accents, the zero-width space and variation selectors.
  if ((c >= 0x300 && c <= 0x36f) || c == 0x200b || (c >= 0xfe00 && c <= 0xfe0f)) return 0;
  if ((c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
      (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
      (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1faff) || (c >= 0x20000 && c <= 0x3fffd))
    return 2;
  return 1;
}

// Returns the index-th number of a semicolon-separated list, counted from 0. A missing or empty
// field gives fallback: in "5;;7" index 0 is 5, index 1 is the fallback and index 2 is 7.
int param(std::string_view params, std::size_t index, int fallback) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) {
    at = params.find(';', at);
    if (at == std::string_view::npos) return fallback;
    ++at;
  }
  auto end = params.find(';', at);
  auto p = params.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  if (p.empty()) return fallback;
  return std::atoi(std::string(p).c_str());
}

}  // namespace

Screen::Screen(int width, int height)
    : width_(width),
      height_(height),
      cells_(static_cast<std::size_t>(height), std::vector<std::string>(static_cast<std::size_t>(width), " ")) {}

// Blanks the columns from `from` up to but not including `to`, both cut to the row. The row itself
// is not checked, so callers pass one inside the screen.
void Screen::erase(int row, int from, int to) {
  auto& r = cells_[static_cast<std::size_t>(row)];
  for (int x = std::max(0, from); x < std::min(to, width_); ++x) r[static_cast<std::size_t>(x)] = " ";
}

void Screen::lineFeed() {
  if (y_ + 1 < height_) {
    ++y_;
    return;
  }
  // On the bottom row the screen scrolls instead: the top row is dropped and a blank one added, so
  // the grid keeps its height and y_ stays. The column is left alone in both cases.
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(width_), " ");
}

void Screen::put(std::string cell, int cells) {
  if (cells == 0) {
    // A combining mark joins the character before it.
    int x = std::max(0, (wrapNext_ ? x_ : x_ - 1));
    // While a wrap is owed, x_ still stands on the character just written, otherwise one past it.
    // After a wide character the mark lands in its empty second cell, which still puts it right
    // behind the character when Rows joins the cells.
    cells_[static_cast<std::size_t>(y_)][static_cast<std::size_t>(x)] += cell;
    return;
  }
  // A wide character is not split across rows: at width 80 with x_ at 79, 79 + 2 exceeds 80, so it
  // starts the next row.
  if (wrapNext_ || x_ + cells > width_) {
    x_ = 0;
    lineFeed();
    wrapNext_ = false;
  }
  auto& r = cells_[static_cast<std::size_t>(y_)];
  r[static_cast<std::size_t>(x_)] = std::move(cell);
  // Empty rather than blank, so that joining the row adds no space after the wide character.
  if (cells == 2 && x_ + 1 < width_) r[static_cast<std::size_t>(x_ + 1)] = "";
  x_ += cells;
  // The wrap is put off until another character comes, so text that exactly fills the bottom row
  // does not scroll the screen. x_ stays a valid column meanwhile.
  if (x_ >= width_) {
    x_ = width_ - 1;
    wrapNext_ = true;
  }
}

namespace {

// The private modes (CSI ? N h / l) that matter once a program is gone,
// by the name they are reported under; several numbers share a name. Mode
// 25 shows the cursor when set: it is read inverted, as "cursor hidden".
const std::map<int, std::string>& privateModes() {
  static const std::map<int, std::string> modes = {
      {1, "application cursor keys"}, {9, "mouse reporting"},     {25, "cursor hidden"},     {47, "alternate screen"},
      {1047, "alternate screen"},     {1049, "alternate screen"}, {1000, "mouse reporting"}, {1001, "mouse reporting"},
      {1002, "mouse reporting"},      {1003, "mouse reporting"},  {1005, "mouse encoding"},  {1006, "mouse encoding"},
      {1015, "mouse encoding"},       {2004, "bracketed paste"},
  };
  return modes;
}

}  // namespace

// modes_ holds the latest state, while everOn_ only gains entries, so a mode switched on and off
// again is still known there.
void Screen::setMode(const std::string& mode, bool on) {
  modes_[mode] = on;
  if (on) everOn_[mode] = true;
}

std::string Screen::ModesChanged() const {
  std::string out;
  for (const auto& [mode, on] : modes_)
    if (on) out += mode + "\n";
  return out;
}

bool Screen::ModeEverOn(const std::string& mode) const { return everOn_.count(mode) != 0; }

void Screen::control(std::string_view params, char final) {
  const bool priv = !params.empty() && params[0] == '?';
  if (priv) {
    if (final != 'h' && final != 'l') return;
    // One sequence may switch several modes: "?1049;25" with 'h' turns "alternate screen" on and
    // "cursor hidden" off. Numbers not in the table are skipped.
    for (std::size_t at = 1; at < params.size();) {
      auto end = params.find(';', at);
      auto one = params.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      int n = 0;
      for (char c : one) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : n;
      if (auto it = privateModes().find(n); it != privateModes().end())
        setMode(it->second, n == 25 ? final == 'l' : final == 'h');
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    return;
  }
  // A missing count and a count of 0 both move by one.
  const int n = std::max(1, param(params, 0, 1));
  wrapNext_ = false;
  switch (final) {
    case 'A': y_ = std::max(0, y_ - n); break;
    case 'B': y_ = std::min(height_ - 1, y_ + n); break;
    case 'C': x_ = std::min(width_ - 1, x_ + n); break;
    case 'D': x_ = std::max(0, x_ - n); break;
    case 'E':
      y_ = std::min(height_ - 1, y_ + n);
      x_ = 0;
      break;
    case 'F':
      y_ = std::max(0, y_ - n);
      x_ = 0;
      break;
    case 'G': x_ = std::clamp(n - 1, 0, width_ - 1); break;
    case 'd': y_ = std::clamp(n - 1, 0, height_ - 1); break;
    case 'H':
    case 'f':
      // Positions count from 1 on the wire and from 0 here: "5;10" gives y_ 4 and x_ 9, and no
      // parameters give the top left corner. Values off the screen are clamped to its edge.
      y_ = std::clamp(param(params, 0, 1) - 1, 0, height_ - 1);
      x_ = std::clamp(param(params, 1, 1) - 1, 0, width_ - 1);
      break;
    // Mode 0 erases from the cursor to the end, 1 from the start through the cursor's own cell
    // (hence x_ + 1), others the whole screen. The cursor does not move.
    case 'J': {
      int mode = param(params, 0, 0);
      if (mode == 0) {
        erase(y_, x_, width_);
        for (int y = y_ + 1; y < height_; ++y) erase(y, 0, width_);
      } else if (mode == 1) {
        for (int y = 0; y < y_; ++y) erase(y, 0, width_);
        erase(y_, 0, x_ + 1);
      } else {
        for (int y = 0; y < height_; ++y) erase(y, 0, width_);
      }
      break;
    }
    case 'K': {
      int mode = param(params, 0, 0);
      if (mode == 0) erase(y_, x_, width_);
      else if (mode == 1) erase(y_, 0, x_ + 1);
      else erase(y_, 0, width_);
      break;
    }
    default: break;  // colours and attributes show nothing
  }
}

// Each break in the loop leaves i at the first byte of an unfinished sequence, so it is read again
// from its start once more bytes arrive.
void Screen::Feed(std::string_view bytes) {
  std::string all = pending_ + std::string(bytes);
  pending_.clear();
  std::string_view s(all);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      if (i + 1 >= s.size()) break;
      const char n = s[i + 1];
      if (n == '[') {
        // Parameters run up to the first byte from 0x40 to 0x7e, which names the action: in "ESC [
        // 5;10 H" that is 'H'.
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        if (j >= s.size()) break;
        control(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
      } else if (n == ']') {
        // An operating system command, such as a window title, ends at BEL or ESC backslash. Its
        // text is skipped, as it does not appear in the grid.
        std::size_t j = i + 2;
        while (j < s.size() && s[j] != '\a' && !(s[j] == 0x1b && j + 1 < s.size() && s[j + 1] == '\\')) ++j;
        if (j >= s.size()) break;
        i = s[j] == '\a' ? j + 1 : j + 2;
      } else {
        if (n == '=' || n == '>') {
          setMode("application keypad", n == '=');
        } else if (n == '7') {
          savedX_ = x_;
          savedY_ = y_;
        } else if (n == '8') {
          x_ = savedX_;
          y_ = savedY_;
        }
        // A character set choice takes one more byte.
        i += (n == '(' || n == ')') ? 3 : 2;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      switch (c) {
        case '\r':
          x_ = 0;
          wrapNext_ = false;
          break;
        case '\n':
        case '\v':
        case '\f':
          // Only the row changes; programs send a carriage return as well to reach column 0.
          lineFeed();
          wrapNext_ = false;
          break;
        case '\b':
          x_ = std::max(0, x_ - 1);
          wrapNext_ = false;
          break;
        // Moves to the next multiple of 8 without writing cells: column 3 goes to 8 and column 8
        // to 16, stopping at the last column.
        case '\t': x_ = std::min(width_ - 1, (x_ / 8 + 1) * 8); break;
        default: break;
      }
      ++i;
      continue;
    }
    // The lead byte tells the length; a stray continuation byte counts as a character of its own.
    std::size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
    if (i + len > s.size()) break;
    // The mask keeps the lead byte's payload bits, and each further byte adds six. E4 B8 AD gives
    // 4, then 0x138, then 0x4e2d, which takes two cells.
    char32_t r = len == 1 ? c : c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) r = (r << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    put(std::string(s.substr(i, len)), cellsOf(r));
    i += len;
  }
  pending_ = std::string(s.substr(i));
}

// Returns one entry per screen row, empty ones included, so an index is a row number. Blanks a
// program printed at the end of a row are trimmed like untouched cells.
std::vector<std::string> Screen::Rows() const {
  std::vector<std::string> rows;
  for (const auto& r : cells_) {
    std::string line;
    for (const auto& cell : r) line += cell;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

std::string Screen::Text() const {
  std::string all;
  for (const auto& r : Rows()) all += r + "\n";
  return all;
}

}  // namespace vn::testing
