/*
 * Turns raw values into the short texts and table cells that commands print. The functions keep no
 * state between calls, and unknown input gets a fallback rather than an error: a yellow star, an
 * uncoloured badge, an empty field value. Only the time field looks at the display, whose TTY flag
 * picks relative or absolute wording.
 */
#include "internal/terminal/output/format.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::terminal {

using data::ParseTime;
using data::Time;
using data::Timestamp;

std::string Bytes(std::int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  static constexpr std::string_view units[] = {"KiB", "MiB", "GiB", "TiB"};
  double q = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  // The unit is chosen before rounding, so 1048575 stays at 1023.999 KiB and prints as "1024.0
  // KiB". The second condition stops at TiB, keeping the index inside the array; larger sizes just
  // grow the number.
  while (q >= 1024 && unit + 1 < std::size(units)) {
    q /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", q, units[unit]);
}

Cell StatusIcon(std::string_view status, std::string_view conclusion) {
  std::string_view word = conclusion.empty() ? status : conclusion;
  Cell c;
  if (word == "success") {
    c.Text = "\u2713";
    c.Color = "green";
  } else if (word == "failure" || word == "warning" || word == "error") {
    c.Text = "X";
    c.Color = "red";
  } else if (word == "skipped" || word == "canceled" || word == "cancelled") {
    c.Text = "-";
    c.Muted = true;
  } else {
    c.Text = "*";
    c.Color = "yellow";
  }
  return c;
}

Cell stateBadge(std::string_view state) {
  static constexpr std::pair<std::string_view, std::string_view> stateColors[] = {
      {"open", "green"}, {"closed", "red"}, {"merged", "magenta"}, {"draft", "muted"}};
  Cell c;
  c.Text = std::string(state);
  if (!c.Text.empty() && c.Text[0] >= 'a' && c.Text[0] <= 'z') c.Text[0] = static_cast<char>(c.Text[0] - 32);
  // Matches the state as passed in, not the capitalised text, so "Open" gets no colour.
  for (const auto& [s, color] : stateColors)
    if (s == state) c.Color = std::string(color);
  return c;
}

Field timeField(std::string_view label, std::string_view value, const Display& display) {
  Field f;
  f.Label = std::string(label);
  Time t = ParseTime(value);
  // An unparsable time keeps its label, so the caller still gets a field to show.
  if (t.IsZero()) return f;
  if (display.TTY) f.Value = RelativeTime(display.Now.IsZero() ? Time::Now() : display.Now, t);
  else f.Value = Timestamp(t);
  return f;
}

namespace {

// Unicode simple case folding of a whole text, for owner/name comparisons.
std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    text::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.r))));
    // Advances by the bytes decoded, since one character may take several.
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

}  // namespace

std::string pullHead(std::string_view repository, std::string_view head, std::string_view headRepo,
                     std::int64_t number) {
  if (head.empty()) return fmt::format("refs/pull/{}/head", number);
  auto slash = headRepo.find('/');
  // The same bytes fold alike: most heads are in the repository itself.
  if (slash == std::string_view::npos || headRepo == repository || fold(headRepo) == fold(repository))
    return std::string(head);
  // The npos case has already returned, so the owner is exactly the text before the slash.
  return fmt::format("{}:{}", headRepo.substr(0, slash), head);
}

}  // namespace vn::terminal
