/*
 * Builds the text of one resource in either of two shapes, chosen by display.TTY: tab-separated
 * label lines for pipes, or a title, facts, aligned fields, body and link for a terminal. Render
 * appends the parts in order to one string and asks Field::text for the field values. Titles,
 * labels and values are cleaned by SafeLine before they are styled, because cleaning afterwards
 * would break the escape sequences that the styling adds.
 */
#include "internal/terminal/view.h"

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/terminal/markdown.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/width.h"

namespace vn::terminal {

namespace {

std::string styled(std::string_view text, bool bold, bool muted, const Display& display) {
  Cell c;
  c.Bold = bold;
  c.Muted = muted;
  return c.style(text, false, display);
}

}  // namespace

std::string Field::text(const Display& display) const {
  if (Cells.empty()) return SafeLine(Value);
  std::string out;
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    if (i > 0) out.append(", ");
    std::string t = SafeLine(Cells[i].Text);
    out.append(display.TTY ? Cells[i].style(t, false, display) : t);
  }
  return out;
}

std::string View::Render(const Display& display) const {
  std::string out;
  // Once the context is done what is left is not built: the writer drops
  // the incomplete text.
  if (display.Ctx.Done()) return out;
  if (!display.TTY) {
    if (!Title.empty()) out.append("title:\t").append(SafeLine(Title)).append("\n");
    for (const auto& f : Fields) {
      if (f.TTYOnly) continue;
      out.append(ToLower(SafeLine(f.Label))).append(":\t").append(f.text(display)).append("\n");
    }
    if (!URL.empty()) out.append("url:\t").append(SafeLine(URL)).append("\n");
    if (!Bodyless) {
      if (display.Ctx.Done()) return out;
      out.append("--\n");
      // A body that filters down to nothing adds no bytes, and out.back() is then the line feed
      // after "--". Comparing with start gives such a body a line of its own, so an empty one ends
      // in "--\n\n".
      const std::size_t start = out.size();
      text::AppendSafe(out, Body);
      if (out.size() == start || out.back() != '\n') out.push_back('\n');
    }
    return out;
  }

  out.append(styled(SafeLine(Title), true, false, display));
  // Cleaned before the test, so an ID of nothing but controls leaves no stray space after the
  // title.
  if (auto id = SafeLine(ID); !id.empty()) out.append(" ").append(styled(id, false, true, display));
  out.push_back('\n');

  std::vector<std::string> facts;
  for (const auto& badge : Badges) {
    Cell c;
    c.Color = badge.Color;
    c.Muted = badge.Muted;
    c.Bold = badge.Bold;
    facts.push_back(c.style(SafeLine(badge.Text), false, display));
  }
  if (auto meta = SafeLine(Meta); !meta.empty()) facts.push_back(styled(meta, false, true, display));
  if (!facts.empty()) out.append(text::Join(facts, " • ")).append("\n");

  // Labels are measured only for the fields that are shown, so a skipped long label does not push
  // the values to the right.
  std::vector<const Field*> shown;
  int labelWidth = 0;
  for (const auto& f : Fields) {
    if (f.PipedOnly || (f.Value.empty() && f.Cells.empty())) continue;
    shown.push_back(&f);
    labelWidth = std::max(labelWidth, StringWidth(SafeLine(f.Label)));
  }
  for (const Field* f : shown) {
    std::string label = SafeLine(f->Label) + ":";
    out.append(styled(label, true, false, display));
    // The padding lines the values up one space after the longest label's colon: beside
    // "Milestone" (9 columns), "Labels:" gets 9 - 7 + 2 = 4 spaces and "Milestone:" gets 1.
    out.append(static_cast<std::size_t>(std::max(0, labelWidth - StringWidth(label) + 2)), ' ');
    out.append(f->text(display)).append("\n");
  }

  if (!Bodyless) {
    if (display.Ctx.Done()) return out;
    std::string body(text::TrimSpace(Body));
    std::string shownBody;
    if (body.empty()) {
      shownBody = styled("No description provided", false, true, display);
    } else if (display.Markdown && !Plain) {
      shownBody = Markdown(body, display);
    } else {
      shownBody = SafeText(body);
    }
    // A rendering the context ended gave the body unrendered.
    if (display.Ctx.Done()) return out;
    out.append("\n").append(shownBody).append("\n");
  }

  if (!URL.empty()) {
    std::string line = Kind.empty() ? "View on Vorna: " : "View this " + Kind + " on Vorna: ";
    line.append(SafeLine(URL));
    out.append("\n").append(styled(line, false, true, display)).append("\n");
  }
  return out;
}

}  // namespace vn::terminal
