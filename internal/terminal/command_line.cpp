/*
 * Scans the line once from left to right, building one word at a time and storing it at a blank or
 * at the end. commandArgs tries the whole line as an executable before it falls back to that scan,
 * and turns a split error into an empty result.
 */
#include "internal/terminal/command_line.h"

#include "internal/platform/process/process.h"

namespace vn::terminal {

Result<std::vector<std::string>> SplitShellWords(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  std::size_t i = 0;
  auto unterminated = [] { return vn::Fail(errors::New("unterminated quoted string")); };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    // Set before quotes are examined, so an empty pair of quotes still yields a word.
    inWord = true;
    if (c == '\\') {
      if (i + 1 >= s.size()) return vn::Fail(errors::New("trailing backslash"));
      // A backslash before a newline joins two lines: both characters vanish, and a, backslash,
      // newline, b gives ab.
      if (s[i + 1] != '\n') word.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    if (c == '\'') {
      auto end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return unterminated();
      word.append(s.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          // Inside double quotes only these four and a newline can be escaped; before q the
          // backslash stays in the word.
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word.push_back(e);
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word.push_back(d);
        ++i;
      }
      if (!closed) return unterminated();
      continue;
    }
    word.push_back(c);
    ++i;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::vector<std::string>> commandArgs(std::string_view line) {
  if (line.empty()) return std::nullopt;
  if (platform::process::LookPath(line)) return std::vector<std::string>{std::string(line)};
  auto words = SplitShellWords(line);
  if (!words || words->empty() || words->front().empty()) return std::nullopt;
  return std::move(*words);
}

}  // namespace vn::terminal
