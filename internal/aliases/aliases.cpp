/*
 * Turns a command line that starts with an alias into the command line it stands for, working on
 * word lists only. Expand first has Check walk the whole chain from the first word, then replaces
 * that word round by round until a reserved name or a word that is no alias leads the line. Both
 * split expansions with SplitWords, so they agree on which word names the next link.
 * ExpandCompletion sends a marker through Expand in place of the last word to learn where that
 * word would land.
 */
#include "internal/aliases/aliases.h"

#include <array>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::aliases {
namespace {

// Letters, digits, underscore and hyphen pass, but the first character must be an ASCII letter, so
// "1co" and "-x" fail.
bool validName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  return true;
}

// Compares whole words, after SplitWords has removed the quotes, so a quoted '|' standing alone
// counts as an operator too.
bool shellOperator(std::string_view w) {
  static constexpr std::array<std::string_view, 9> ops = {"&", ";", "<", ">", "|", "&&", "||", ">>", "2>"};
  for (auto op : ops)
    if (w == op) return true;
  return false;
}

// Judges one link of the chain. Success guarantees that the expansion splits and has at least one
// word, which Check relies on when it takes the first word.
Error validate(std::string_view name, std::string_view expansion, const Reserved& reserved) {
  if (!validName(name)) return errors::Format("invalid alias name {}", text::Quote(name));
  if (reserved.count(name))
    return errors::Format("alias {} collides with a built-in command or an extension", text::Quote(name));
  auto words = SplitWords(expansion);
  if (!words) return errors::Wrap(words.error(), "invalid alias expansion");
  if (words->empty()) return errors::New("alias expansion cannot be empty");
  bool shell = (*words)[0].starts_with("!");
  for (const auto& w : *words) shell = shell || shellOperator(w);
  if (shell) return errors::New("shell aliases are not supported");
  return {};
}

bool expandable(const std::vector<std::string>& args, const Map& aliases, const Reserved& reserved) {
  return !args.empty() && aliases.count(args[0]) && !reserved.count(args[0]);
}

}  // namespace

Result<std::vector<std::string>> SplitWords(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      if (inWord) words.push_back(std::move(word)), word.clear(), inWord = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= s.size()) return Fail(errors::New("unterminated backslash-escape"));
      // A backslash before a newline joins lines: both characters vanish and no word is started by
      // them.
      if (s[i + 1] != '\n') word += s[i + 1], inWord = true;
      i += 2;
    } else if (c == '\'') {
      const auto end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return Fail(errors::New("unterminated single-quoted string"));
      word.append(s.substr(i + 1, end - i - 1));
      inWord = true;
      i = end + 1;
    } else if (c == '"') {
      ++i;
      // Set before any character is read, so that "" yields an empty word instead of nothing.
      inWord = true;
      for (;;) {
        if (i >= s.size()) return Fail(errors::New("unterminated double-quoted string"));
        const char d = s[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < s.size()) {
          // Inside double quotes a backslash escapes only these four characters and newline;
          // before others it stays, so "\a" keeps both characters.
          const char e = s[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
    } else {
      word += c;
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

Error Check(std::string_view name, const Map& aliases, const Reserved& reserved) {
  std::string current(name);
  std::set<std::string> visited;
  for (;;) {
    const auto it = aliases.find(current);
    const bool isReserved = reserved.count(current) > 0;
    // A reserved name ends the chain even when an alias has the same name, as in Expand. The
    // starting name is exempt so that validate can report the collision.
    if (it == aliases.end() || (current != name && isReserved)) {
      if (isReserved) return {};
      return errors::Format("alias {} targets unknown command {}", text::Quote(name), text::Quote(current));
    }
    if (visited.count(current)) return errors::Format("alias cycle involving {}", text::Quote(current));
    // visited holds the links already accepted: with a limit of 16, a seventeenth alias is
    // refused, while a command reached after sixteen has returned above.
    if (visited.size() >= static_cast<std::size_t>(MaxNesting))
      return errors::Format("alias nesting exceeds {}", MaxNesting);
    if (auto err = validate(current, it->second, reserved)) return err;
    visited.insert(current);
    current = (*SplitWords(it->second))[0];
  }
}

Result<std::vector<std::string>> Expand(const std::vector<std::string>& argsIn, const Map& aliases,
                                        const Reserved& reserved) {
  std::vector<std::string> args = argsIn;
  if (!expandable(args, aliases, reserved)) return args;
  if (auto err = Check(args[0], aliases, reserved)) return Fail(err);
  // Check bounded the chain, so this ends within MaxNesting rounds.
  for (int round = 0; round <= MaxNesting && expandable(args, aliases, reserved); ++round) {
    auto words = SplitWords(aliases.at(args[0]));
    if (!words) return Fail(words.error());
    // Arguments are split off before filling in, and only the expansion's own words are searched
    // for placeholders, so a "$1" typed by the user stays text.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    std::vector<bool> used(rest.size(), false);
    for (auto& w : *words) {
      std::string out;
      std::string missing;
      for (std::size_t i = 0; i < w.size();) {
        // The first digit must be 1 to 9, which leaves "$0" and "$01" as they are and keeps n - 1
        // from wrapping below. All following digits belong to the number: "$12" is argument
        // twelve, not "$1" and a 2.
        if (w[i] == '$' && i + 1 < w.size() && w[i + 1] >= '1' && w[i + 1] <= '9') {
          std::size_t j = i + 1;
          while (j < w.size() && w[j] >= '0' && w[j] <= '9') ++j;
          const std::string digits = w.substr(i + 1, j - i - 1);
          auto n = text::ParseUint(digits, 10, 64);
          if (n && *n <= rest.size()) {
            out += rest[*n - 1];
            used[*n - 1] = true;
          } else {
            missing = "$" + digits;
            out += w.substr(i, j - i);
          }
          i = j;
        } else {
          out += w[i++];
        }
      }
      if (!missing.empty()) return Fail(errors::Format("alias requires argument {}", missing));
      w = std::move(out);
    }
    // Arguments no placeholder took follow in their order: "issue view $1 --comments" with 7 and
    // --web gives issue view 7 --comments --web.
    for (std::size_t k = 0; k < rest.size(); ++k)
      if (!used[k]) words->push_back(rest[k]);
    args = std::move(*words);
  }
  return args;
}

Result<std::vector<std::string>> ExpandCompletion(const std::vector<std::string>& args, const Map& aliases,
                                                  const Reserved& reserved) {
  // With a single word, the alias name itself is still being typed, so nothing is expanded.
  if (args.size() < 2) return args;
  std::vector<std::string> marked = args;
  marked.back() = std::string(CompletionMarker);
  auto expanded = Expand(marked, aliases, reserved);
  if (!expanded) return expanded;
  int exact = 0, containing = 0;
  for (const auto& w : *expanded) {
    if (w.find(CompletionMarker) == std::string::npos) continue;
    ++containing;
    if (w == CompletionMarker) ++exact;
  }
  // The marker must come back once and as a whole word. "#$1" embeds it (containing 1, exact 0)
  // and "$1 $1" repeats it (containing 2), so neither leaves one word to complete.
  if (containing != exact || containing > 1)
    return Fail(errors::New("completion of embedded or repeated placeholders is ambiguous"));
  if (exact == 0) return Fail(errors::New("alias completion lost its current argument"));
  std::vector<std::string> out;
  // The marker is dropped where it landed and the typed word goes last: "issue view $1 --x" with 3
  // gives issue view --x 3.
  for (auto& w : *expanded)
    if (w != CompletionMarker) out.push_back(std::move(w));
  out.push_back(args.back());
  return out;
}

}  // namespace vn::aliases
