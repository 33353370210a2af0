// The dotenv files of vn secret set and vn variable set --env-file.
#include <fmt/format.h>

#include "internal/app/action_values/action_values.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

constexpr std::size_t maxEnvLine = 1048576;  // bytes, with the line break

std::string unescapeDouble(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == 'n' || next == '"' || next == '\\') {
        out += next == 'n' ? '\n' : next;
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The inner text of a quoted value when the quote closes and only a comment
// follows it.
std::optional<std::string> quoted(std::string_view v) {
  if (v.empty() || (v[0] != '"' && v[0] != '\'')) return std::nullopt;
  const char q = v[0];
  for (std::size_t i = 1; i < v.size(); ++i) {
    // Inside double quotes a backslash takes the next character with it, so \" does not close the
    // value. Single quotes have no escapes.
    if (q == '"' && v[i] == '\\') {
      ++i;
      continue;
    }
    if (v[i] != q) continue;
    std::string_view rest = text::TrimSpace(v.substr(i + 1));
    if (!rest.empty() && rest[0] != '#') return std::nullopt;
    std::string_view inner = v.substr(1, i - 1);
    return q == '"' ? unescapeDouble(inner) : std::string(inner);
  }
  return std::nullopt;
}

// An unquoted value loses a comment: a "#" after a blank or a tab.
std::string uncommented(std::string_view v) {
  // The scan starts at 1 because it looks at the character before, so a leading "#" belongs to the
  // value: A=#x gives #x.
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && (v[i - 1] == ' ' || v[i - 1] == '\t')) return std::string(text::TrimSpace(v.substr(0, i)));
  }
  return std::string(v);
}

}  // namespace

// Entries keep the order of the file, and a repeated name stays in twice, which the caller has to
// check. The first bad line fails the whole file.
Result<std::vector<envEntry>> parseEnvFile(std::string_view bytes) {
  std::vector<envEntry> out;
  std::size_t at = 0;
  for (int number = 1; at < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', at);
    const bool broken = end != std::string_view::npos;
    if (!broken) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = broken ? end + 1 : end;
    // The last line may have no line break, so the break is counted only where one was found.
    if (line.size() + (broken ? 1 : 0) > maxEnvLine) {
      return Fail(errors::Format("line too long (more than {} bytes)", maxEnvLine));
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::TrimSpace(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("export ")) line.remove_prefix(7);
    const std::size_t eq = line.find('=');
    std::string_view name = eq == std::string_view::npos ? "" : text::TrimSpace(line.substr(0, eq));
    // A line without "=" ends here too, since its name was set to empty. The substr below relies
    // on that: with eq at npos, eq + 1 would wrap to 0 and take the whole line as the value.
    if (name.empty()) return Fail(errors::Format("line {}: use NAME=value", number));
    std::string_view value = text::TrimSpace(line.substr(eq + 1));
    // A value whose quote never closes, or has other text after it, is read as unquoted and keeps
    // its quotes: "x" y stays "x" y.
    auto inner = quoted(value);
    out.push_back({std::string(name), inner ? *inner : uncommented(value)});
  }
  if (out.empty()) return Fail(errors::New("no NAME=value lines"));
  return out;
}

}  // namespace vn::app
