// The field kinds: drawing, keys and line-mode questions.
#include <algorithm>
#include <fmt/format.h>

#include "internal/platform/forms/forms.h"
#include "internal/platform/forms/terminal.h"
#include "internal/platform/text/text.h"

namespace vn::platform::forms {

namespace {

// Decodes UTF-8 into one element per rune, so that cursor positions and erasures in the fields
// count runes and never split one. The loop ends because every decoded rune takes its bytes off
// the front.
std::u32string toRunes(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    out.push_back(r.r);
    s.remove_prefix(static_cast<std::size_t>(r.size));
  }
  return out;
}

std::string fromRunes(std::u32string_view r) {
  std::string out;
  for (char32_t c : r) text::AppendRune(out, c);
  return out;
}

std::string trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Covers the controls below the blank, DEL, and the range 0x80 to 0x9f, which some terminals also
// obey.
bool controlRune(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

// What a full-screen view shows of a text: control characters (escape
// sequences, line breaks, tabs) become blanks, so no text can move the
// cursor or change the terminal, and positions stay where they were.
std::u32string shownRunes(std::u32string_view r) {
  // The replacement is one for one, so an index into the raw text is also valid in the shown text.
  std::u32string out(r);
  for (auto& c : out)
    if (controlRune(c)) c = U' ';
  return out;
}

// The same replacement as shownRunes for UTF-8 text that needs no positions, such as labels and
// placeholders.
std::string oneLine(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(r.size));
    text::AppendRune(out, controlRune(r.r) ? U' ' : r.r);
  }
  return out;
}

// The cursor drawn over one cell.
std::string withCursor(const Style& st, std::u32string_view raw, std::size_t pos, bool show) {
  std::u32string shown = shownRunes(raw);
  std::u32string_view runes(shown);
  // `pos` may lie past the end, and substr throws on such a start, so it is clamped here.
  // Text::View relies on this for rows without the cursor.
  std::string out = fromRunes(runes.substr(0, std::min(pos, runes.size())));
  if (!show) return fromRunes(runes);
  if (pos < runes.size()) {
    out += st.Cursor(fromRunes(runes.substr(pos, 1)));
    out += fromRunes(runes.substr(pos + 1));
  } else {
    // Past the last rune the cursor is a styled blank, which makes the line one cell wider than
    // its text. The callers leave room for that cell.
    out += st.Cursor(" ");
  }
  return out;
}

// The cells a view gives one rune (a control character is shown as a blank).
int cellsOf(char32_t r) { return controlRune(r) ? 1 : detail::RuneWidth(r); }

int cells(std::u32string_view r) {
  int w = 0;
  for (char32_t c : r) w += cellsOf(c);
  return w;
}

// The cells a field's text may take on a line of the given width: the form
// leaves the last column free and the field starts with a two-cell mark.
int textCells(int width) { return std::max(1, width - 3); }

// Where a line of text breaks to fit `avail` cells: the start of each
// screen row. A row breaks after its last blank, or inside a word longer
// than a row.
std::vector<std::size_t> wrapStarts(std::u32string_view r, int avail) {
  // The first start is there even for an empty text, so the result is never empty and callers may
  // use back() and size() - 1.
  std::vector<std::size_t> starts{0};
  std::size_t start = 0, blank = std::u32string::npos;
  int w = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    int rw = cellsOf(r[i]);
    // Without `i > start`, a rune wider than the whole row would break before itself and leave an
    // empty row.
    if (w + rw > avail && i > start) {
      // With "ab cde" and 4 cells, 'd' at index 4 no longer fits. The last blank is at 2, so the
      // new row starts at 3 and the starts are 0 and 3.
      std::size_t cut = blank != std::u32string::npos && blank >= start ? blank + 1 : i;
      starts.push_back(cut);
      start = cut;
      blank = std::u32string::npos;
      // The runes between the cut and `i` were already counted on the old row and now belong to
      // the new one; in the example that is 'c', one cell.
      w = cells(r.substr(cut, i - cut));
    }
    if (r[i] == U' ') blank = i;
    w += rw;
  }
  return starts;
}

// A line of text as whole rows of at most `avail` cells, broken at blanks
// (inside a word only when the word is longer than a row).
std::vector<std::string> wrapped(std::string_view s, int avail) {
  // Line breaks in the text turn into blanks first, so they are places where a row may break, not
  // forced breaks.
  const std::u32string r = shownRunes(toRunes(s));
  const auto starts = wrapStarts(r, avail);
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // A row ends where the next one starts; the blanks it broke at are then trimmed off its end.
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : r.size();
    while (end > starts[k] && r[end - 1] == U' ') --end;
    rows.push_back(fromRunes(std::u32string_view(r).substr(starts[k], end - starts[k])));
  }
  return rows;
}

// An error under a field, wrapped so that every word of it shows.
void addError(std::vector<std::string>& lines, const Style& st, const Error& err, int width) {
  if (!err) return;
  bool first = true;
  // Two cells are held back for the mark: the first row gets "* " and the others are indented by
  // as much, so the text lines up.
  for (const auto& row : wrapped(err.Message(), std::max(1, LineCells(width) - 2))) {
    lines.push_back(st.Error((first ? "* " : "  ") + row));
    first = false;
  }
}

// Options out of a list's view are counted under it, so that the list is
// seen to scroll.
void countOutOfView(std::vector<std::string>& lines, const Style& st, std::size_t above, std::size_t below) {
  if (above == 0 && below == 0) return;
  std::string more = "  ";
  if (above > 0) more += fmt::format("\u2191 {} more", above);
  if (above > 0 && below > 0) more += "  ";
  if (below > 0) more += fmt::format("\u2193 {} more", below);
  lines.push_back(st.Muted(more));
}

// Empty texts are skipped because `wrapped` gives one empty row for them, which would leave a gap
// above the field.
void header(std::vector<std::string>& lines, const Style& st, const std::string& title, const std::string& desc,
            int width) {
  if (!title.empty())
    for (const auto& row : wrapped(title, LineCells(width))) lines.push_back(st.Title(row));
  if (!desc.empty())
    for (const auto& row : wrapped(desc, LineCells(width))) lines.push_back(st.Description(row));
}

// Takes digits with blanks around them and no sign, so a negative number is refused as text.
Result<long long> number(const std::string& s) {
  auto t = trim(s);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Fail(errors::New("not a number"));
  if (t.size() > 9) return 1000000000LL;
  return std::stoll(t);
}

}  // namespace

// Input ----------------------------------------------------------------------

Input::Input(std::string* value) : value_(value), km_(DefaultKeyMap().input) { load(); }

// Reads through `value_`, as the constructor does, so the pointer must be valid from construction
// on. The cursor goes to the end of the text.
void Input::load() {
  buf_ = toRunes(*value_);
  pos_ = buf_.size();
}

void Input::store() { *value_ = fromRunes(buf_); }

// Loading again picks up a value that changed elsewhere while the field was not in focus.
void Input::Focus() {
  Field::Focus();
  load();
}

void Input::insert(std::string_view s) {
  // Put in at once: a paste costs its own length.
  std::u32string add;
  for (char32_t r : toRunes(s)) {
    // The field has a single line, so breaks and tabs become blanks and keep words apart; other
    // control characters below 0x7f, and DEL, are dropped.
    if (r == '\r' || r == '\n' || r == '\t') r = ' ';
    if (r < 0x20 || r == 0x7f) continue;
    // The limit counts runes, those of this insertion included. With a limit of 5 and 3 runes
    // present, pasting "abcd" puts in "ab" and drops the rest.
    if (limit_ > 0 && static_cast<int>(buf_.size() + add.size()) >= limit_) break;
    add.push_back(r);
  }
  buf_.insert(pos_, add);
  pos_ += add.size();
  store();
}

Cmd Input::Update(const Msg& m) {
  // A paste is taken before any key binding is tried, so pasted text is never read as a command.
  if (m.kind == Msg::Kind::Paste) {
    // Trailing line ends go first, because `insert` would turn them into blanks at the end of the
    // value.
    std::string p = m.text;
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    insert(p);
    return {};
  }
  if (km_.next.Matches(m)) return {Cmd::Kind::Next, {}};
  if (km_.prev.Matches(m)) return {Cmd::Kind::Prev, {}};
  const std::string& k = m.key;
  if (k == "backspace" || k == "ctrl+h") {
    if (pos_ > 0) {
      buf_.erase(pos_ - 1, 1);
      --pos_;
    }
  } else if (k == "delete" || k == "ctrl+d") {
    if (pos_ < buf_.size()) buf_.erase(pos_, 1);
  } else if (k == "left" || k == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (k == "right" || k == "ctrl+f") {
    if (pos_ < buf_.size()) ++pos_;
  } else if (k == "home" || k == "ctrl+a") {
    pos_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    pos_ = buf_.size();
  } else if (k == "ctrl+u") {
    buf_.erase(0, pos_);
    pos_ = 0;
  } else if (k == "ctrl+k") {
    buf_.erase(pos_);
  } else if (!m.text.empty()) {
    // `insert` has already stored the value, so this branch returns instead of reaching the store
    // below.
    insert(m.text);
    return {};
  } else {
    return {};
  }
  store();
  return {};
}

std::vector<std::string> Input::View(const Style& st, int width) const {
  std::vector<std::string> lines;
  header(lines, st, title_, desc_, width);
  std::u32string shown = buf_;
  // One star stands for one rune, so the cursor position and the scrolling below work unchanged on
  // the hidden text.
  if (echo_ == Echo::Password) shown.assign(buf_.size(), U'*');
  std::string line = "> ";
  if (buf_.empty() && !placeholder_.empty()) {
    line += focused_ ? st.Cursor(" ") + st.Muted(oneLine(placeholder_)) : st.Muted(oneLine(placeholder_));
  } else if (!focused_) {
    line += Truncate(withCursor(st, shown, pos_, false), textCells(width));
  } else {
    // The line scrolls sideways so that the cursor and the word it is in
    // (or has just passed) stay in view, as much of it as fits.
    const int avail = textCells(width);
    const std::u32string_view all(shown);
    const std::size_t pos = std::min(pos_, all.size());
    // At least one cell is reserved, as a rune may have no width of its own; past the end the
    // cursor takes a blank.
    const int cursor = pos < all.size() ? std::max(1, cellsOf(all[pos])) : 1;
    std::size_t start = pos, end = pos;
    while (start > 0 && all[start - 1] != U' ') --start;
    while (end < all.size() && all[end] != U' ') ++end;
    // `offset_` is kept from one drawing to the next, so it may be beyond the cursor after a move
    // or a deletion. From here on it is at most `pos`, which the substr calls below need.
    offset_ = std::min(offset_, pos);
    // The view goes back to the start of the word when everything from there through the cursor
    // fits.
    if (offset_ > start && cells(all.substr(start, pos - start)) + cursor <= avail) offset_ = start;
    // With 15 letters without blanks, the cursor at the end and 10 cells, `before` is 15. Runes
    // leave on the left until it is 9, so `offset_` becomes 6 and the cursor takes the tenth cell.
    int before = cells(all.substr(offset_, pos - offset_));
    while (offset_ < pos && before + cursor > avail) before -= cellsOf(all[offset_++]);
    // Next the rest of the word is brought in from the right, but never by moving past its start:
    // a word too long for the line stays cut.
    int word = cells(all.substr(offset_, end - offset_)) + (end == all.size() ? 1 : 0);
    while (offset_ < start && word > avail) word -= cellsOf(all[offset_++]);
    // After a deletion, as much as fits comes back from the left.
    int rest = cells(all.substr(offset_)) + (pos == all.size() ? 1 : 0);
    while (offset_ > 0 && rest + cellsOf(all[offset_ - 1]) <= avail) rest += cellsOf(all[--offset_]);
    line += Truncate(withCursor(st, all.substr(offset_), pos - offset_, true), avail);
  }
  lines.push_back(line);
  addError(lines, st, err_, width);
  return lines;
}

Error Input::Validate() {
  // Without a validator this also clears an error left from before. The result is kept in `err_`,
  // where View finds it.
  err_ = validate_ ? validate_(*value_) : Error();
  return err_;
}

Error Input::RunAccessible(LineIO& io) {
  for (;;) {
    if (Error e = io.Print(title_ + " ")) return e;
    auto line = io.ReadLine();
    if (!line) return line.error();
    std::string typed = *line;
    while (!typed.empty() && typed.back() == '\r') typed.pop_back();
    if (limit_ > 0 && static_cast<int>(typed.size()) > limit_) {
      if (Error e = io.Print(fmt::format("Input cannot exceed {} characters\n", limit_))) return e;
      continue;
    }
    if (validate_) {
      if (Error v = validate_(typed)) {
        if (Error e = io.Print(v.Message() + "\n")) return e;
        continue;
      }
    }
    std::string answer = trim(typed);
    // A blank answer keeps the value already held.
    if (!answer.empty()) *value_ = answer;
    // The edit buffer has to follow, since the answer went straight into the value.
    load();
    return Error();
  }
}

std::vector<Binding> Input::KeyBinds() const { return {km_.next, km_.prev}; }

// Text -------------------------------------------------------------------------

Text::Text(std::string* value) : value_(value), km_(DefaultKeyMap().text) { load(); }

Text& Text::ExternalEditor(EditorFunc run) {
  editor_ = std::move(run);
  // The editor's key is live only while there is a function to run, so an empty function switches
  // it off.
  km_.editor.enabled = static_cast<bool>(editor_);
  return *this;
}

void Text::load() {
  rows_.clear();
  for (auto& line : text::Split(*value_, "\n")) rows_.push_back(toRunes(line));
  // There is always at least one row: `rows_[row_]` is used without a check throughout, and
  // `rows_.size() - 1` would wrap on an empty vector.
  if (rows_.empty()) rows_.emplace_back();
  row_ = rows_.size() - 1;
  col_ = rows_[row_].size();
  dirty_ = false;
}

// Joins the rows back into `*value_`, and does nothing while `dirty_` is false. Blur, Validate and
// runEditor call it because they need the value to hold what is on screen.
void Text::flush() {
  if (!dirty_) return;
  std::string out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i) out += '\n';
    for (char32_t c : rows_[i]) text::AppendRune(out, c);
  }
  *value_ = std::move(out);
  dirty_ = false;
}

// Unlike Input::Focus this loads nothing, so the cursor is still where the user left it.
void Text::Focus() { Field::Focus(); }

void Text::Blur() {
  flush();
  Field::Blur();
}

void Text::insert(std::string_view s) {
  // Terminals paste line ends as CR; CR LF and lone CR are line breaks. The
  // text's lines are made first and put in at once, so that a paste costs
  // its own length, not its length times the text's.
  std::vector<std::u32string> lines(1);
  // Splits the text into `lines`, which starts with one empty line. A single line therefore means
  // there was no break, and an insertion within the row is enough.
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(d.size));
    char32_t r = d.r;
    if (r == '\r') {
      // The line feed of a CR LF pair is taken along with its CR; left in place it would make a
      // second break.
      if (!s.empty() && s.front() == '\n') s.remove_prefix(1);
      r = '\n';
    }
    if (r == '\n') {
      lines.emplace_back();
      continue;
    }
    if (r == '\t') r = ' ';
    if (r < 0x20 || r == 0x7f) continue;
    lines.back().push_back(r);
  }
  std::u32string& cur = rows_[row_];
  if (lines.size() == 1) {
    cur.insert(col_, lines.front());
    col_ += lines.front().size();
  } else {
    // Pasting "x" and "y" on two lines into "abcd" at column 2 cuts off the tail "cd". The row
    // becomes "abx", the next one "ycd", and the cursor stands at column 1 of the new row.
    std::u32string tail = cur.substr(col_);
    cur.erase(col_);
    cur += lines.front();
    // Measured before the tail is added, so the cursor ends after the pasted text and not after
    // the tail.
    col_ = lines.back().size();
    lines.back() += tail;
    // This may move the rows in memory, after which `cur` refers to nothing; it must not be used
    // below.
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row_) + 1, std::make_move_iterator(lines.begin() + 1),
                 std::make_move_iterator(lines.end()));
    row_ += lines.size() - 1;
  }
  store();
}

Cmd Text::Update(const Msg& m) {
  if (m.kind == Msg::Kind::Paste) {
    insert(m.text);
    return {};
  }
  if (km_.editor.enabled && km_.editor.Matches(m)) {
    // The editor is not run here but handed to the caller as a command. The function holds `this`,
    // so the field must stay alive and in place until it has run; its error lands in `err_`.
    return {Cmd::Kind::Exec, [this] { err_ = runEditor(); }};
  }
  // Tried before `next`, so a key bound to both breaks the line instead of leaving the field.
  if (km_.newLine.Matches(m)) {
    insert("\n");
    return {};
  }
  if (km_.next.Matches(m)) return {Cmd::Kind::Next, {}};
  if (km_.prev.Matches(m)) return {Cmd::Kind::Prev, {}};
  const std::string& k = m.key;
  auto& line = rows_[row_];
  if (k == "backspace" || k == "ctrl+h") {
    if (col_ > 0) {
      line.erase(col_ - 1, 1);
      --col_;
    } else if (row_ > 0) {
      // At the start of a row, backspace joins it to the one above: "ab" and "cd" become "abcd"
      // with the cursor at 2. The old length is read before the join, and `line` is appended
      // before its row is erased.
      col_ = rows_[row_ - 1].size();
      rows_[row_ - 1] += line;
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row_));
      --row_;
    }
  } else if (k == "delete" || k == "ctrl+d") {
    if (col_ < line.size()) {
      line.erase(col_, 1);
    } else if (row_ + 1 < rows_.size()) {
      // The mirror of backspace: the next row is pulled up and the cursor stays where it is.
      line += rows_[row_ + 1];
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row_) + 1);
    }
  } else if (k == "left" || k == "ctrl+b") {
    if (col_ > 0) {
      --col_;
    } else if (row_ > 0) {
      --row_;
      col_ = rows_[row_].size();
    }
  } else if (k == "right" || k == "ctrl+f") {
    if (col_ < line.size()) {
      ++col_;
    } else if (row_ + 1 < rows_.size()) {
      ++row_;
      col_ = 0;
    }
  } else if (k == "up" || k == "ctrl+p") {
    if (row_ > 0) {
      --row_;
      // The column is cut to the new row's length and the old one is not remembered, so passing a
      // short row loses it.
      col_ = std::min(col_, rows_[row_].size());
    }
  } else if (k == "down" || k == "ctrl+n") {
    if (row_ + 1 < rows_.size()) {
      ++row_;
      col_ = std::min(col_, rows_[row_].size());
    }
  } else if (k == "home" || k == "ctrl+a") {
    col_ = 0;
  } else if (k == "end") {
    col_ = line.size();
  } else if (k == "ctrl+home") {
    row_ = 0;
    col_ = 0;
  } else if (k == "ctrl+end") {
    row_ = rows_.size() - 1;
    col_ = rows_[row_].size();
  } else if (k == "ctrl+u") {
    // Erases within the current row and leaves its line break alone, as ctrl+k does.
    line.erase(0, col_);
    col_ = 0;
  } else if (k == "ctrl+k") {
    line.erase(col_);
  } else if (!m.text.empty()) {
    insert(m.text);
    return {};
  } else {
    return {};
  }
  store();
  return {};
}

std::vector<std::string> Text::View(const Style& st, int width) const {
  std::vector<std::string> lines;
  header(lines, st, title_, desc_, width);
  // Long lines wrap at their blanks; the rows shown follow the cursor. Only
  // the rows near the window are wrapped, so a drawing costs the window's
  // size and not the text's.
  const int avail = textCells(width);
  // The starts of a row's pieces on screen.
  auto pieces = [&](std::size_t i) {
    // A position on screen is a pair: a row of the text and the index of one of the pieces it
    // wraps into. An empty row still has one piece.
    const std::u32string_view r(rows_[i]);
    auto starts = wrapStarts(r, avail);
    // A cursor after a full last piece takes a piece of its own.
    if (i == row_ && col_ == r.size() && !r.empty() && cells(r.substr(starts.back())) + 1 > avail)
      starts.push_back(r.size());
    return starts;
  };
  const auto cursorStarts = pieces(row_);
  // Finds the last piece that starts at or before the cursor. Piece 0 starts at column 0, so the
  // search stops there at the latest. A cursor on the boundary between two pieces belongs to the
  // later one.
  std::size_t cursorPiece = cursorStarts.size() - 1;
  while (cursorPiece > 0 && cursorStarts[cursorPiece] > col_) --cursorPiece;
  // A height of at least one keeps `h - 1` below from wrapping.
  const std::size_t h = static_cast<std::size_t>(std::max(1, lines_));
  // Walks `n` pieces back from (row, piece); false when the text begins first.
  auto back = [&](std::size_t& row, std::size_t& piece, std::size_t n) {
    while (n > 0) {
      if (piece >= n) {
        piece -= n;
        return true;
      }
      // Leaving a row costs the pieces above this one plus the step into the row before. Three
      // back from row 3, piece 1 uses two to reach the last piece of row 2; if that is piece 3,
      // the last step ends at piece 2.
      n -= piece + 1;
      if (row == 0) {
        piece = 0;
        return false;
      }
      --row;
      piece = pieces(row).size() - 1;
    }
    return true;
  };
  // The top is kept between drawings, while rows may have gone and a new width may wrap them
  // differently, so both parts are brought back into range before use.
  topRow_ = std::min(topRow_, rows_.size() - 1);
  topPiece_ = std::min(topPiece_, pieces(topRow_).size() - 1);
  // A cursor above the window pulls the top up to its own piece, which becomes the first one
  // shown.
  if (row_ < topRow_ || (row_ == topRow_ && cursorPiece < topPiece_)) {
    topRow_ = row_;
    topPiece_ = cursorPiece;
  } else {
    // The cursor's distance below the top, counted no further than the
    // window: each row takes at least one piece.
    std::size_t below = 0;
    if (row_ - topRow_ < h) {
      for (std::size_t i = topRow_; i < row_; ++i) below += pieces(i).size();
      // The sum comes before the subtraction because the values are unsigned. `below` already
      // holds all pieces of the top row when the cursor is on a later one, and on the same row
      // `cursorPiece` is not less than `topPiece_`.
      below = below + cursorPiece - topPiece_;
    } else {
      below = h;
    }
    // A cursor past the bottom becomes the last visible piece: the top is set to it and walked
    // back `h - 1` pieces.
    if (below >= h) {
      topRow_ = row_;
      topPiece_ = cursorPiece;
      back(topRow_, topPiece_, h - 1);
    }
  }
  // The pieces from the top on, as many as the window holds.
  struct screenRow {
    // The row's index in `rows_` and the runes of the piece, `end` not included.
    std::size_t row, start, end;
  };
  std::vector<screenRow> screen;
  auto fill = [&] {
    screen.clear();
    // `first` holds for the top row alone, which may be cut at its top; the rows after it begin at
    // piece 0.
    for (std::size_t i = topRow_, first = topPiece_; i < rows_.size() && screen.size() < h; ++i, first = 0) {
      auto starts = i == row_ ? cursorStarts : pieces(i);
      for (std::size_t k = first; k < starts.size() && screen.size() < h; ++k)
        screen.push_back({i, starts[k], k + 1 < starts.size() ? starts[k + 1] : rows_[i].size()});
    }
  };
  fill();
  // At the end of the text the window stays full when the text allows.
  if (screen.size() < h && (topRow_ > 0 || topPiece_ > 0)) {
    // Moves the top back by the number of missing pieces. When the text is too short for that,
    // `back` stops at its first piece, which is then the right top, so its result is not needed.
    back(topRow_, topPiece_, h - screen.size());
    fill();
  }
  // Exactly `h` lines come out, with a bare bar after the end of the text, so the field keeps its
  // height while the user types.
  for (std::size_t i = 0; i < h; ++i) {
    std::string line = "| ";
    if (i < screen.size()) {
      const auto& s = screen[i];
      const std::u32string_view r = std::u32string_view(rows_[s.row]).substr(s.start, s.end - s.start);
      // One piece at most matches: the start tells the cursor's piece from the others of the same
      // row.
      bool here = focused_ && s.row == row_ && s.start == cursorStarts[cursorPiece];
      line += withCursor(st, r, here ? col_ - s.start : r.size() + 1, here);
    }
    lines.push_back(line);
  }
  addError(lines, st, err_, width);
  return lines;
}

Error Text::Validate() {
  // Without this the validator could judge the value from before the latest edits.
  flush();
  err_ = validate_ ? validate_(*value_) : Error();
  return err_;
}

Error Text::RunAccessible(LineIO& io) {
  if (Error e = io.Print(title_ + "\n")) return e;
  for (;;) {
    auto line = io.ReadLine();
    if (!line) return line.error();
    std::string typed = *line;
    while (!typed.empty() && typed.back() == '\r') typed.pop_back();
    // The validator looks at the value itself, so the answer is put there first and the old text
    // is kept to restore when it is refused.
    std::string before = *value_;
    // An empty line keeps the whole text, so a text of several lines survives; any other answer
    // replaces it with that one line.
    if (!typed.empty()) *value_ = typed;
    if (validate_) {
      if (Error v = validate_(*value_)) {
        *value_ = before;
        if (Error e = io.Print(v.Message() + "\n")) return e;
        continue;
      }
    }
    load();
    return Error();
  }
}

std::vector<Binding> Text::KeyBinds() const { return {km_.next, km_.prev, km_.newLine, km_.editor}; }

void Text::WithKeyMap(const KeyMap& km) {
  km_ = km.text;
  // The new map brings its own flag for this key, so it has to be derived from `editor_` again.
  km_.editor.enabled = static_cast<bool>(editor_);
}

Error Text::runEditor() {
  if (!editor_) return errors::New("no editor configured");
  flush();
  std::string content = *value_;
  auto edited = editor_(content, inFd_, outFd_);
  // A failed run leaves both the value and the rows as they were.
  if (!edited) return edited.error();
  // Editors end files with a line break the field never showed.
  if (!edited->empty() && edited->back() == '\n' && (content.empty() || content.back() != '\n')) edited->pop_back();
  *value_ = std::move(*edited);
  // The rows still hold the text from before the editor, so they are built anew, with the cursor
  // at the end.
  load();
  return Error();
}

// Select -----------------------------------------------------------------------

Select::Select(std::vector<Option> options, std::string* value)
    : opts_(std::move(options)), value_(value), km_(DefaultKeyMap().select) {
  for (std::size_t i = 0; i < opts_.size(); ++i) {
    // With equal values the first option is taken.
    if (opts_[i].value == *value_) {
      sel_ = i;
      break;
    }
  }
  refilter();
  // A value that matches no option is replaced by that of the highlighted one, so the value is one
  // of the options whenever there are options.
  store();
}

Select& Select::Filterable(bool on) {
  filterable_ = on;
  km_.filter.enabled = on;
  return *this;
}

void Select::WithKeyMap(const KeyMap& km) {
  km_ = km.select;
  // The new map's own flag would otherwise decide whether the list can be filtered.
  km_.filter.enabled = filterable_;
}

void Select::store() {
  // The check covers an empty list, where the value is left alone.
  if (sel_ < opts_.size()) *value_ = opts_[sel_].value;
}

// `shown_` holds indexes into `opts_` in their original order, and `sel_` is such an index too,
// not a position in `shown_`. When nothing matches, `sel_` keeps its old option, now out of sight.
void Select::refilter() {
  shown_.clear();
  std::string want = text::ToLower(fromRunes(filter_));
  for (std::size_t i = 0; i < opts_.size(); ++i) {
    if (want.empty() || text::ToLower(opts_[i].label).find(want) != std::string::npos) shown_.push_back(i);
  }
  // The highlight stays on its option while that matches, else the first match.
  if (!shown_.empty() && std::find(shown_.begin(), shown_.end(), sel_) == shown_.end()) sel_ = shown_.front();
}

void Select::move(int step) {
  auto at = std::find(shown_.begin(), shown_.end(), sel_);
  // Not found means that nothing matches the filter, so there is nowhere to move.
  if (at == shown_.end()) return;
  auto i = static_cast<std::size_t>(at - shown_.begin());
  // Moves stop at both ends and do not wrap round.
  if (step < 0 && i > 0) sel_ = shown_[i - 1];
  if (step > 0 && i + 1 < shown_.size()) sel_ = shown_[i + 1];
}

void Select::Focus() {
  Field::Focus();
  store();
}

Cmd Select::Update(const Msg& m) {
  // While the filter is open, letters that are commands elsewhere, such as "g", have to reach the
  // text.
  if (filtering_) {
    // Printable keys type into the filter; only keys that type nothing move.
    if (km_.clearFilter.Matches(m)) {
      filtering_ = false;
      filter_.clear();
    } else if (km_.next.Matches(m)) {
      // With no match `sel_` still names a hidden option, and going on would take something the
      // user cannot see.
      if (shown_.empty()) return {};
      store();
      return {Cmd::Kind::Next, {}};
    } else if (km_.prev.Matches(m)) {
      return {Cmd::Kind::Prev, {}};
    } else if (m.text.empty() && km_.up.Matches(m)) {
      move(-1);
    } else if (m.text.empty() && km_.down.Matches(m)) {
      move(1);
    } else if (m.kind == Msg::Kind::Key && (m.key == "backspace" || m.key == "ctrl+h")) {
      // Backspace on an empty filter closes it. As the clear key empties it too, the filter is
      // empty each time it is opened.
      if (filter_.empty()) filtering_ = false;
      else filter_.pop_back();
    } else if (m.kind == Msg::Kind::Key && m.key == "ctrl+u") {
      filter_.clear();
    } else if (!m.text.empty()) {
      for (char32_t r : toRunes(m.text)) {
        // The text may hold more than one line; what follows the first line end is ignored.
        if (r == '\n' || r == '\r') break;
        if (!controlRune(r)) filter_.push_back(r);
      }
    }
    // Run after moves as well, which does no harm: a highlight that still matches stays where it
    // is.
    refilter();
    store();
    return {};
  }
  if (km_.next.Matches(m)) return {Cmd::Kind::Next, {}};
  if (km_.prev.Matches(m)) return {Cmd::Kind::Prev, {}};
  if (km_.filter.Matches(m)) {
    filtering_ = true;
    return {};
  }
  if (km_.up.Matches(m)) {
    move(-1);
  } else if (km_.down.Matches(m)) {
    move(1);
  } else if (m.key == "home" || m.key == "g") {
    if (!shown_.empty()) sel_ = shown_.front();
  } else if (m.key == "end" || m.key == "G") {
    if (!shown_.empty()) sel_ = shown_.back();
  }
  store();
  return {};
}

std::vector<std::string> Select::View(const Style& st, int width) const {
  std::vector<std::string> lines;
  header(lines, st, title_, desc_, width);
  std::size_t visible = shown_.size();
  // The filter line comes on top of the options' rows, never instead of one.
  if (height_ > 2) visible = std::min(visible, static_cast<std::size_t>(height_ - 2));
  if (filtering_) lines.push_back("/ " + withCursor(st, filter_, filter_.size(), focused_));
  std::size_t at = 0;
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i] == sel_) at = i;
  std::size_t first = 0;
  // Scrolls just far enough to have the highlight on the last row. With `height_` 7 and 12
  // options, 5 are visible; highlight 8 gives a first of 4, so options 4 to 8 show with 4 counted
  // above and 3 below.
  if (at >= visible) first = at - visible + 1;
  for (std::size_t i = first; i < first + visible && i < shown_.size(); ++i) {
    const auto& label = opts_[shown_[i]].label;
    if (shown_[i] == sel_) lines.push_back(st.Selected("> " + oneLine(label)));
    else lines.push_back("  " + oneLine(label));
  }
  if (shown_.empty()) lines.push_back(st.Muted("  no matches"));
  countOutOfView(lines, st, first, shown_.size() - std::min(shown_.size(), first + visible));
  addError(lines, st, err_, width);
  return lines;
}

Error Select::RunAccessible(LineIO& io) {
  std::string list = (title_.empty() ? std::string("Select:") : title_) + "\n";
  // Lists all options, whatever the filter holds, so the number typed is the index in `opts_` plus
  // one.
  for (std::size_t i = 0; i < opts_.size(); ++i) list += fmt::format("{}. {}\n", i + 1, opts_[i].label);
  if (Error e = io.Print(list)) return e;
  std::size_t n = opts_.size();
  for (;;) {
    std::string ask = n == 1 ? "There is only one option available; enter the number 1:"
                             : fmt::format("Enter a number between {} and {}: ", 1, n);
    if (Error e = io.Print(ask)) return e;
    auto line = io.ReadLine();
    if (!line) return line.error();
    // A blank line takes the option that is highlighted already.
    if (trim(*line).empty()) {
      store();
      return Error();
    }
    auto num = number(*line);
    // The lower bound is tested before the cast to an unsigned type and before one is subtracted.
    if (num && *num >= 1 && static_cast<std::size_t>(*num) <= n) {
      sel_ = static_cast<std::size_t>(*num - 1);
      store();
      return Error();
    }
    std::string bad = n == 1 ? "Invalid: must be 1\n"
                             : fmt::format("Invalid: must be a number between {} and {}\n", 1, n);
    if (Error e = io.Print(bad)) return e;
  }
}

std::vector<Binding> Select::KeyBinds() const {
  Binding next = km_.next;
  // With nothing to take, Enter takes nothing.
  if (shown_.empty()) next.enabled = false;
  // The last key depends on the mode: one that clears the filter while it is open, else one that
  // opens it.
  if (filtering_) return {km_.up, km_.down, next, km_.prev, km_.clearFilter};
  return {km_.up, km_.down, next, km_.prev, km_.filter};
}

// MultiSelect --------------------------------------------------------------------

MultiSelect::MultiSelect(std::vector<Option> options, std::vector<std::string>* values)
    : opts_(std::move(options)), on_(opts_.size(), false), values_(values), km_(DefaultKeyMap().multiSelect) {
  for (std::size_t i = 0; i < opts_.size(); ++i)
    on_[i] = std::find(values_->begin(), values_->end(), opts_[i].value) != values_->end();
  // Brings the caller's list into the options' order at once and drops values that belong to no
  // option.
  store();
}

// Builds the list anew from `on_`, so the values come in the options' order and not in the order
// they were ticked.
void MultiSelect::store() {
  values_->clear();
  for (std::size_t i = 0; i < opts_.size(); ++i)
    if (on_[i]) values_->push_back(opts_[i].value);
}

Cmd MultiSelect::Update(const Msg& m) {
  if (km_.next.Matches(m)) return {Cmd::Kind::Next, {}};
  if (km_.prev.Matches(m)) return {Cmd::Kind::Prev, {}};
  if (km_.up.Matches(m)) {
    if (cur_ > 0) --cur_;
  } else if (km_.down.Matches(m)) {
    // Written as `cur_ + 1` because `size() - 1` would wrap on an empty list.
    if (cur_ + 1 < opts_.size()) ++cur_;
  } else if (km_.toggle.Matches(m)) {
    if (cur_ < opts_.size()) on_[cur_] = !on_[cur_];
  }
  store();
  return {};
}

std::vector<std::string> MultiSelect::View(const Style& st, int width) const {
  std::vector<std::string> lines;
  header(lines, st, title_, desc_, width);
  std::size_t visible = opts_.size();
  // One row is held back for the line that counts the options out of view. With `height_` 5 and 10
  // options, 4 are visible, and a cursor at 6 shows options 3 to 6.
  if (height_ > 1) visible = std::min(visible, static_cast<std::size_t>(height_ - 1));
  std::size_t first = 0;
  if (cur_ >= visible) first = cur_ - visible + 1;
  for (std::size_t i = first; i < first + visible && i < opts_.size(); ++i) {
    std::string mark = on_[i] ? "[x] " : "[ ] ";
    // The pointer shows only in focus; the ticks alone tell the state of a list the user has left.
    std::string line = (i == cur_ && focused_ ? "> " : "  ") + mark + oneLine(opts_[i].label);
    lines.push_back(i == cur_ && focused_ ? st.Selected(line) : line);
  }
  countOutOfView(lines, st, first, opts_.size() - std::min(opts_.size(), first + visible));
  addError(lines, st, err_, width);
  return lines;
}

Error MultiSelect::RunAccessible(LineIO& io) {
  std::size_t n = opts_.size();
  if (Error e = io.Print(title_ + "\n" + fmt::format("Select up to {} options.\n", n))) return e;
  // The list is printed again after a change, so the new ticks are seen, but not after a bad
  // answer.
  bool showList = true;
  for (;;) {
    if (showList) {
      std::string list;
      for (std::size_t i = 0; i < n; ++i)
        list += fmt::format("{}. {} {}\n", i + 1, on_[i] ? "[x]" : "[ ]", opts_[i].label);
      if (Error e = io.Print(list)) return e;
    }
    showList = false;
    if (Error e = io.Print(fmt::format("Enter a number between {} and {}: ", 0, n))) return e;
    auto line = io.ReadLine();
    if (!line) return line.error();
    auto num = number(*line);
    // Zero ends the question. A blank line does not: it is no number and gets the message below.
    if (num && *num == 0) {
      store();
      return Error();
    }
    if (num && *num >= 1 && static_cast<std::size_t>(*num) <= n) {
      // A number flips its option, so typing it a second time takes the choice back.
      on_[static_cast<std::size_t>(*num - 1)] = !on_[static_cast<std::size_t>(*num - 1)];
      store();
      showList = true;
      continue;
    }
    if (Error e = io.Print(fmt::format("Invalid: must be a number between {} and {}\n", 0, n))) return e;
  }
}

std::vector<Binding> MultiSelect::KeyBinds() const { return {km_.up, km_.down, km_.toggle, km_.next, km_.prev}; }

// Confirm ----------------------------------------------------------------------

Confirm::Confirm(bool* value) : value_(value), km_(DefaultKeyMap().confirm) {}

Cmd Confirm::Update(const Msg& m) {
  // Accept and reject answer and move on in one key, so they are tried before `next`, which keeps
  // the value as it is.
  if (km_.accept.Matches(m)) {
    *value_ = true;
    return {Cmd::Kind::Next, {}};
  }
  if (km_.reject.Matches(m)) {
    *value_ = false;
    return {Cmd::Kind::Next, {}};
  }
  if (km_.next.Matches(m)) return {Cmd::Kind::Next, {}};
  if (km_.prev.Matches(m)) return {Cmd::Kind::Prev, {}};
  if (km_.toggle.Matches(m)) *value_ = !*value_;
  return {};
}

std::vector<std::string> Confirm::View(const Style& st, int width) const {
  std::vector<std::string> lines;
  header(lines, st, title_, desc_, width);
  std::string yes = "  " + oneLine(yes_) + "  ", no = "  " + oneLine(no_) + "  ";
  // Brackets mark the choice as well as the style, so it can be read without colours. The other
  // answer gets blanks in their place, and nothing shifts on a toggle.
  lines.push_back((*value_ ? st.Selected("[" + yes + "]") : " " + yes + " ") + "  " +
                  (*value_ ? " " + no + " " : st.Selected("[" + no + "]")));
  addError(lines, st, err_, width);
  return lines;
}

Error Confirm::RunAccessible(LineIO& io) {
  for (;;) {
    // The capital letter is the answer that a blank line keeps.
    if (Error e = io.Print(title_ + (*value_ ? " [Y/n] " : " [y/N] "))) return e;
    auto line = io.ReadLine();
    if (!line) return line.error();
    // Blanks and case are removed first, so " Yes " counts as "yes".
    std::string a = text::ToLower(trim(*line));
    if (a.empty()) return Error();
    if (a == "y" || a == "yes") {
      *value_ = true;
      return Error();
    }
    if (a == "n" || a == "no") {
      *value_ = false;
      return Error();
    }
    if (Error e = io.Print("invalid input. please try again\n")) return e;
  }
}

std::vector<Binding> Confirm::KeyBinds() const { return {km_.toggle, km_.accept, km_.reject, km_.next, km_.prev}; }

}  // namespace vn::platform::forms
