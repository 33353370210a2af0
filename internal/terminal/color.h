// Values the output layer shares: colour names, the sentinel errors of
// prompts and forms, the escape-sequence patterns and the merge-method labels.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace re2 {
class RE2;
}

namespace vn::terminal {

// The colour names output may ask for and their SGR parameters. Cells and
// badges carry a name, never escape sequences.
struct ColorCodeEntry {
  std::string_view Name;
  std::string_view SGR;
};
inline constexpr std::array<ColorCodeEntry, 7> colorCodes{{
    {"red", "31"},
    {"green", "32"},
    {"yellow", "33"},
    {"blue", "34"},
    {"magenta", "35"},
    {"cyan", "36"},
    {"muted", "90"},
}};

// The SGR parameter of a colour name; empty when the name is not in the table.
std::string_view ColorCode(std::string_view name);

// ESC "[" code "m" text ESC "[0m" when the name has a code and the text is not
// empty; the text unchanged otherwise.
std::string Colorize(std::string_view name, std::string_view text);

// Sentinel errors of prompts, forms and confirmations (each a clierr::Error),
// compared with errors::Is.
// "canceled", exit code 3.
extern const errors::Sentinel ErrCanceled;
// "canceled", exit code 130; wraps ErrCanceled, so it also matches it.
extern const errors::Sentinel ErrInterrupted;
// "terminal size unknown; ...", exit code 2.
extern const errors::Sentinel ErrTerminalSize;

// Patterns, compiled on first use and kept for the process. They match bytes
// (Latin-1 mode), so invalid UTF-8 in the text never stops a match.
//
// One hyperlink sequence anywhere: ESC "]8;", a run of bytes other than BEL
// and ESC, then BEL or ESC "\".
const re2::RE2& HyperlinkPattern();
// A numeric character reference: &#([0-9]{1,8}|[xX][0-9a-fA-F]{1,8});?
const re2::RE2& CharacterReferencePattern();
// Anchored at the start: an SGR sequence (ESC "[" digits and ";" then "m")
// or one hyperlink sequence.
const re2::RE2& LeadingSequencePattern();
// ESC followed by an SGR sequence's rest, or by "]8;;", a run of bytes other
// than ESC and ESC "\".
const re2::RE2& TableEscapePattern();

// The merge methods the merge form offers, in the order shown.
struct MergeMethodLabel {
  std::string_view Method;
  std::string_view Label;
};
inline constexpr std::array<MergeMethodLabel, 5> MergeMethodLabels{{
    {"merge", "Create a merge commit"},
    {"rebase", "Rebase and merge"},
    {"rebase-merge", "Rebase and create a merge commit"},
    {"squash", "Squash and merge"},
    {"fast-forward-only", "Fast-forward only"},
}};
// The label of a merge method; empty when unknown.
std::string_view MergeMethodLabelOf(std::string_view method);

}  // namespace vn::terminal
