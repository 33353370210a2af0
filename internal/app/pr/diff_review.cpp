/*
 * Turns a diff into a text that a reviewer can type comments into, and reads those comments back
 * with the line each belongs to. walkDiff serves both directions: it numbers the diff lines,
 * annotateDiff uses the numbers to place existing comments, and parseDiffComments uses them to
 * place new ones. saveDiffReview returns the exact text it wrote, and parseDiffComments needs that
 * same text to tell typed lines from diff lines. Nothing is kept between calls.
 */
#include "internal/app/pr/diff_review.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "internal/app/diff/diff_filter.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::app {

namespace {

constexpr std::string_view keepLines = "keep the lines of the diff as they are and start every comment line with #";

// Text that does not parse counts as 0 and raises no error.
std::int64_t decimal(std::string_view s) {
  auto n = text::ParseInt(s, 10, 64);
  return n ? *n : 0;
}

// The words after "@@ -" and " +" of a hunk header.
std::pair<std::string_view, std::string_view> hunkSides(std::string_view t) {
  // "@@ -1,4 +1,12 @@" gives "1,4" and "1,12". The text must have at least three characters, which
  // the caller ensures by testing for "@@ " first.
  std::string_view rest = t.substr(3);
  if (!rest.starts_with('-')) return {};
  rest.remove_prefix(1);
  auto sp = rest.find(' ');
  std::string_view oldSide = rest.substr(0, sp);
  if (sp == std::string_view::npos) return {oldSide, {}};
  rest.remove_prefix(sp);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  if (!rest.starts_with('+')) return {oldSide, {}};
  rest.remove_prefix(1);
  return {oldSide, rest.substr(0, rest.find(' '))};
}

const char* const header[] = {
    "# To add code comments, just insert a line inside the diff with your comment,",
    "# prefixed with '# '. For example:",
    "#",
    "# - foo: string,",
    "# - bar: string,",
    "# + foo: int,",
    "# # This is a code comment",
    "# + bar: int,",
    "#",
    "# Lines starting with '###' are ignored: below the lines they are on, they show the review",
    "# comments the pull request already has.",
    "#",
    "# Keep the lines of the diff as they are: the review is refused if one is changed or removed.",
    "# A blank line you add is left out, or kept inside the comment it is in; use '#' alone for an",
    "# empty comment line.",
};

}  // namespace

std::pair<std::int64_t, std::int64_t> hunkRange(std::string_view text) {
  // A count left out means one line: "12,3" gives {12, 3} and "12" gives {12, 1}.
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return {decimal(text), 1};
  return {decimal(text.substr(0, comma)), decimal(text.substr(comma + 1))};
}

void walkDiff(std::string_view diff, const std::function<void(std::string_view, const std::vector<diffLine>&)>& visit) {
  // Inside a hunk, "--- x" is a removed line with the text "-- x". File names are therefore read
  // only while inHeader is set, from a "diff " line up to the next "@@ ".
  bool inHeader = true;
  std::string path;
  std::int64_t oldN = 0, newN = 0, oldLeft = 0, newLeft = 0;
  forEachLine(diff, [&](std::string_view line) {
    std::vector<diffLine> lines;
    // An empty unchanged line may have lost its leading space. While the counts of the hunk header
    // are not used up, a blank line is taken for one and advances both sides.
    const bool blankInHunk = (oldLeft > 0 || newLeft > 0) && trimLineEnd(line).empty();
    if (!blankInHunk) {
      if (line.starts_with("diff ")) {
        inHeader = true;
        oldLeft = newLeft = 0;
      } else if (inHeader && line.starts_with("+++ ")) {
        // /dev/null stands for the missing side of an added or deleted file. Skipping it leaves a
        // deleted file under its "--- a/" name; if both names exist, this one wins because it
        // comes second.
        if (auto p = diffHeaderPath(line, "b/"); p != "/dev/null") path = p;
      } else if (inHeader && line.starts_with("--- ")) {
        if (auto p = diffHeaderPath(line, "a/"); p != "/dev/null") path = p;
      }
    }
    if (!blankInHunk && line.starts_with("@@ ")) {
      auto [oldSide, newSide] = hunkSides(trimLineEnd(line));
      auto [oldStart, oldCount] = hunkRange(oldSide);
      auto [newStart, newCount] = hunkRange(newSide);
      // One below the start, since the counters are raised before use: after "@@ -10,2 +12,3 @@"
      // an unchanged first line is old 10 and new 12.
      oldN = oldStart - 1;
      newN = newStart - 1;
      oldLeft = oldCount;
      newLeft = newCount;
      inHeader = false;
    } else if (blankInHunk || !inHeader) {
      const char first = blankInHunk ? ' ' : (line.empty() ? '\0' : line[0]);
      if (first == '+') {
        lines.push_back({path, false, ++newN});
        --newLeft;
      } else if (first == '-') {
        lines.push_back({path, true, ++oldN});
        --oldLeft;
      } else if (first == ' ') {
        // The order matters: parseDiffComments takes the last entry, so a comment typed below an
        // unchanged line is filed under its old number.
        lines.push_back({path, false, ++newN});
        lines.push_back({path, true, ++oldN});
        --newLeft;
        --oldLeft;
      }
    }
    visit(line, lines);
    oldLeft = std::max<std::int64_t>(oldLeft, 0);
    newLeft = std::max<std::int64_t>(newLeft, 0);
  });
}

std::set<diffLine> diffLines(std::string_view diff) {
  std::set<diffLine> out;
  walkDiff(diff, [&](std::string_view, const std::vector<diffLine>& lines) { out.insert(lines.begin(), lines.end()); });
  return out;
}

std::string annotateDiff(std::string_view diff, const std::vector<services::ReviewComment>& comments) {
  if (comments.empty()) return std::string(diff);
  std::map<diffLine, std::vector<const services::ReviewComment*>> filed;
  for (const auto& c : comments) {
    // A Line of 0 puts the comment on the old side, under OldLine. A comment whose position is not
    // in the diff is never looked up and so does not appear.
    filed[diffLine{c.Path, c.Line == 0, c.Line != 0 ? c.Line : c.OldLine}].push_back(&c);
  }
  std::string out;
  walkDiff(diff, [&](std::string_view line, const std::vector<diffLine>& lines) {
    out += line;
    if (lines.empty()) return;
    // Without this, a last line that lacks a line end would run into the "### " text.
    if (!line.ends_with('\n')) out += '\n';
    for (const auto& at : lines) {
      auto found = filed.find(at);
      if (found == filed.end()) continue;
      for (const auto* c : found->second) {
        auto pieces = text::Split(text::TrimSpace(c->Body), "\n");
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          std::string_view piece = pieces[i];
          while (piece.ends_with('\r')) piece.remove_suffix(1);
          // Every line of a body needs the mark, or parseDiffComments would take the second one
          // for a changed diff line.
          out += "### ";
          if (i == 0) out += c->Author + ": ";
          out += piece;
          out += '\n';
        }
      }
    }
  });
  return out;
}

// The second part of the result is what parseDiffComments expects as written; once edited, the
// file itself can no longer tell what the diff was.
Result<std::pair<std::string, std::string>> saveDiffReview(terminal::DraftRecord& drafts, std::int64_t number,
                                                           const std::string& repository, std::string_view diff,
                                                           const std::vector<services::ReviewComment>& comments) {
  std::string written = fmt::format("# This is the current diff of PR #{} on {}.\n", number, repository);
  for (const char* line : header) {
    written += line;
    written += '\n';
  }
  written += '\n';
  written += annotateDiff(diff, comments);
  auto path = drafts.create(fmt::format("pull-{}-review-*.diff", number), written);
  if (!path) return Fail(path.error());
  return std::pair{*path, written};
}

// Walks the edited lines and the expected diff lines side by side. Each pass of the main loop
// handles the comments and blank lines up to the next diff line, then requires that line to equal
// the next expected one. A text of nothing but white space gives no drafts and no error.
Result<std::vector<terminal::ReviewCommentDraft>> parseDiffComments(std::string_view written, std::string_view edited) {
  std::vector<terminal::ReviewCommentDraft> drafts;
  if (text::TrimSpace(edited).empty()) return drafts;

  struct expectedLine {
    std::string text;
    std::vector<diffLine> at;
  };
  std::vector<expectedLine> expected;
  walkDiff(written, [&](std::string_view line, const std::vector<diffLine>& lines) {
    // Both texts are compared without trailing white space, so an editor may strip it. An empty
    // unchanged line thereby becomes "" and looks just like a blank line the reviewer added; the
    // counting in the loop tells them apart.
    std::string_view t = text::TrimRightSpace(line);
    if (t.starts_with('#')) return;
    // Skips the blank line that saveDiffReview puts between the explanation and the diff.
    if (t.empty() && expected.empty()) return;
    expected.push_back({std::string(t), lines});
  });

  enum class kind { comment, blank, diff };
  struct editedLine {
    std::size_t number;
    std::string_view text;
    kind k;
  };
  std::vector<editedLine> lines;
  std::size_t n = 0;
  forEachLine(edited, [&](std::string_view line) {
    ++n;
    // Left out only after n was raised, so that error messages give the line numbers an editor
    // shows.
    if (line.starts_with("###")) return;
    kind k = line.starts_with('#') ? kind::comment : text::TrimSpace(line).empty() ? kind::blank : kind::diff;
    lines.push_back({n, line, k});
  });

  std::size_t at = 0, want = 0;
  bool matched = false;
  // The line the next comment belongs to; empty above the first diff line and below lines outside
  // a hunk body.
  std::optional<diffLine> anchor;
  std::optional<std::vector<std::string>> pending;
  std::size_t indent = 0;
  auto endPending = [&] {
    if (!pending) return;
    std::string body(text::TrimSpace(text::Join(*pending, "\n")));
    // The explanation at the top starts with # too and is collected like a comment; it is dropped
    // here because no anchor exists yet.
    if (!body.empty() && anchor) {
      terminal::ReviewCommentDraft d;
      d.Path = anchor->path;
      d.Body = body;
      (anchor->old ? d.OldLine : d.NewLine) = static_cast<int>(anchor->line);
      drafts.push_back(std::move(d));
    }
    pending.reset();
  };
  auto lastOf = [](const expectedLine& e) { return e.at.empty() ? std::optional<diffLine>() : e.at.back(); };

  for (;;) {
    std::size_t next = at, blanks = 0;
    while (next < lines.size() && lines[next].k != kind::diff) blanks += lines[next++].k == kind::blank;
    std::size_t empties = 0;
    while (want + empties < expected.size() && expected[want + empties].text.empty()) ++empties;
    const std::size_t after = want + empties;
    const bool atEnds = next == lines.size() && after == expected.size();
    // Missing empty lines are let through only where both texts end; anywhere else a removed one
    // is refused.
    if (blanks < empties && !atEnds) {
      if (next == lines.size())
        return Fail(
            errors::Format("the annotated diff lacks an empty unchanged line of the diff at its end; {}", keepLines));
      return Fail(errors::Format("the annotated diff lacks an empty unchanged line of the diff above its line {}; {}",
                                 lines[next].number, keepLines));
    }
    std::size_t blanksBefore = 0;
    for (std::size_t j = at; j < next; ++j) {
      const auto& l = lines[j];
      if (l.k == kind::blank) {
        ++blanksBefore;
        continue;
      }
      if (text::TrimSpace(l.text.substr(1)).empty()) continue;
      const std::size_t hi = std::min(blanksBefore, empties);
      // Between lo and hi of the diff's empty lines can be above this comment. With one empty line
      // and two blanks, a comment between the blanks has hi = 1 and lo = 1 + 1 - 2 = 0, so its
      // place is unclear and it is refused; below both blanks, lo and hi are 1. At the end empty
      // lines may be missing, hence 0.
      const std::size_t lo = atEnds ? 0 : (empties + blanksBefore > blanks ? empties + blanksBefore - blanks : 0);
      if (lo != hi)
        return Fail(
            errors::Format("the comment on line {} of the annotated diff may be below an empty line of the "
                           "diff or below a blank line you added; remove the blank lines around it",
                           l.number));
    }
    std::size_t blankSeen = 0;
    for (std::size_t j = at; j < next; ++j) {
      const auto& l = lines[j];
      if (l.k == kind::blank) {
        // The first blanks are taken as the diff's own and move the anchor. Later ones are
        // additions and count only inside a comment, as an empty line of it.
        if (blankSeen < empties) {
          endPending();
          anchor = lastOf(expected[want + blankSeen]);
          ++blankSeen;
        } else if (pending) {
          pending->emplace_back();
        }
        continue;
      }
      std::string_view body = trimLineEnd(l.text.substr(1));
      // Until a diff line has matched, the explanation has to pass. After that, a comment directly
      // below a "diff" or "@@" line has no position and is refused.
      if (matched && !anchor && !text::TrimSpace(body).empty())
        return Fail(
            errors::Format("the comment on line {} of the annotated diff is not below a line of a hunk", l.number));
      std::size_t own = 0;
      while (own < body.size() && (body[own] == ' ' || body[own] == '\t')) ++own;
      if (!pending) {
        pending.emplace();
        // The first line sets the indent taken off the others, though never more than a line has:
        // "#   a" and "#     b" become "a" and "  b".
        indent = own;
      }
      pending->emplace_back(body.substr(std::min(indent, own)));
    }
    if (next == lines.size()) {
      if (after != expected.size())
        return Fail(errors::Format("the annotated diff lacks the line {} of the diff at its end; {}",
                                   text::Quote(expected[after].text), keepLines));
      endPending();
      return drafts;
    }
    const auto& line = lines[next];
    const std::string_view got = text::TrimRightSpace(line.text);
    if (after == expected.size())
      return Fail(errors::Format("line {} of the annotated diff, {}, is not a line of the diff; {}", line.number,
                                 text::Quote(got), keepLines));
    if (got != expected[after].text)
      return Fail(errors::Format("line {} of the annotated diff, {}, is not the next line of the diff, {}; {}",
                                 line.number, text::Quote(got), text::Quote(expected[after].text), keepLines));
    if (!expected[after].text.starts_with('\\')) {
      endPending();
      anchor = lastOf(expected[after]);
    }
    at = next + 1;
    want = after + 1;
    matched = true;
  }
}

}  // namespace vn::app
