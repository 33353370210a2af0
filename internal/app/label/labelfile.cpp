/*
 * Converts between the text rows of a label file and label options, in both directions. Reading a
 * file cuts the text into numbered lines and passes each one to the row parser, stopping at the
 * first bad row. Writing builds a row and sends it back through that same parser, so a row is
 * handed out only if it reads back as the label it came from. Any change to the row syntax
 * therefore affects import and export together.
 */
#include "internal/app/label/labelfile.h"

#include <cctype>

#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Counted in bytes without the newline but with a trailing "\r"; a line of exactly 65536 bytes
// still passes.
constexpr std::size_t maxLabelLine = 64 * 1024;

Error rowError(std::string text) { return clierr::Usage(std::move(text)); }

// A colour may start with "#" too, so the character after it decides: "#ee0701 bug" is a label
// row, "# ee0701 bug" a comment.
bool comment(std::string_view line) {
  return line == "#" || line.starts_with("# ") || line.starts_with("#\t") || line.starts_with("##");
}

}  // namespace

std::string withoutHash(const std::string& s) { return s.starts_with('#') ? s.substr(1) : s; }

// The cast matters because isxdigit is undefined for negative values, which bytes beyond ASCII can
// be where char is signed.
bool colorForm(const std::string& s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One item that is not a flag word turns the whole field into plain text. Case counts, blanks
// around an item do not, and a repeated flag is harmless: "archived , exclusive,archived" sets
// both.
std::optional<labelFlagSet> labelFlags(std::string_view field) {
  labelFlagSet out;
  for (const auto& item : text::Split(field, ",")) {
    auto word = text::TrimSpace(item);
    if (word == "exclusive") {
      out.exclusive = true;
    } else if (word == "archived") {
      out.archived = true;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Result<std::optional<services::LabelOptions>> parseLabelRow(std::string_view line, int row) {
  line = text::TrimSpace(line);
  if (line.empty() || comment(line)) return std::optional<services::LabelOptions>{};
  // The first ";" ends the name, so a name cannot contain one. Without a ";" the whole line is
  // colour and name.
  const auto semi = line.find(';');
  const auto words = text::Fields(line.substr(0, semi));
  if (words.size() < 2) return Fail(rowError(fmt::format("invalid label row {}", row)));
  std::vector<std::string> rest(words.begin() + 1, words.end());
  labelFlagSet flags;
  std::string description;
  if (semi != std::string_view::npos) {
    auto fields = text::Split(line.substr(semi + 1), ";");
    // Only the last field may hold flags. "gone; really ;exclusive,archived" splits into three
    // fields; the last is taken off as flags and the other two join again as "gone; really".
    if (auto last = labelFlags(fields.back())) {
      flags = *last;
      fields.pop_back();
    }
    // A flag list before the last field would otherwise end up in the description unnoticed. This
    // runs before the colour check, so a row with both mistakes reports the flags.
    for (const auto& f : fields) {
      if (labelFlags(f)) {
        return Fail(rowError(fmt::format(
            "invalid label row {}: write the flags as one last field, such as \" ;exclusive,archived\"", row)));
      }
    }
    description = std::string(text::TrimSpace(text::Join(fields, ";")));
  }
  std::string color = withoutHash(words[0]);
  if (!colorForm(color)) return Fail(rowError(fmt::format("invalid color on row {}", row)));
  services::LabelOptions o;
  // Joining the words with one blank collapses longer runs: "needs  more   info" becomes "needs
  // more info".
  o.Name = text::Join(rest, " ");
  o.Color = std::move(color);
  o.Description = std::move(description);
  o.Exclusive = flags.exclusive;
  o.Archived = flags.archived;
  return std::optional<services::LabelOptions>(std::move(o));
}

Result<std::vector<services::LabelOptions>> parseLabelFile(std::string_view text) {
  std::vector<services::LabelOptions> out;
  int row = 0;
  while (!text.empty()) {
    ++row;
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Each pass drops the line and its newline, so a newline at the end of the file does not count
    // as a further row.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > maxLabelLine) {
      return Fail(errors::Format("line {} of the label file is longer than 64 KiB", row));
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = parseLabelRow(line, row);
    if (!parsed) return Fail(parsed.error());
    if (*parsed) out.push_back(std::move(**parsed));
  }
  if (out.empty()) return Fail(rowError("label file contains no labels"));
  return out;
}

Result<std::string> formatLabel(const services::Label& label) {
  const std::string color = withoutHash(label.Color);
  std::string line = fmt::format("#{} {}", color, label.Name);
  std::vector<std::string> flags;
  if (label.Exclusive) flags.emplace_back("exclusive");
  if (label.Archived) flags.emplace_back("archived");
  // With flags set, an empty description still gets its own field, as in "#7057ff priority/high ;
  // ;exclusive".
  if (!label.Description.empty() || !flags.empty()) line += " ;" + label.Description;
  if (!flags.empty()) line += " ;" + text::Join(flags, ",");
  // A description of "exclusive" would return as a flag and a doubled blank in a name would
  // shrink, so both are refused here. Line breaks need their own test: the row parser does not
  // split lines, and a break inside a description would compare equal here yet cut the row in two
  // in a file.
  auto back = parseLabelRow(line, 1);
  const bool same = back && *back && line.find_first_of("\r\n") == std::string::npos && (*back)->Name == label.Name &&
                    (*back)->Color == color && (*back)->Description == label.Description &&
                    (*back)->Exclusive == label.Exclusive && (*back)->Archived == label.Archived;
  if (!same) {
    return Fail(errors::Format(
        "label {} cannot be represented in the import format; use label export --json to preserve its text",
        text::Quote(label.Name)));
  }
  return line + "\n";
}

}  // namespace vn::app
