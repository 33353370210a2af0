/*
 * Turns a rejected argument list into a usage error that says what is wrong, and parses resource
 * numbers and name lists. The command's own usage text is the source: usageArguments cuts it into
 * placeholders, argumentProblem compares their count with the arguments passed, and argumentName
 * puts the missing one into words. usageArgs runs this chain only after a validator has failed,
 * and nonBlankArgs adds its blank check behind usageArgs. The functions share no state beyond the
 * command and arguments handed to them.
 */
#include "internal/app/frame/args.h"

#include <fmt/format.h>

#include <set>

#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

std::string argumentError::Message() const {
  return fmt::format("{}\nUsage: {}\nRun '{} --help' {}.", problem, useLine, path,
                     hasExample ? "for examples" : "for more information");
}

// Counting bracket depth keeps a nested group whole: "view {<number> | <url>} [flags]" gives the
// one word "{<number> | <url>}". Text outside brackets is skipped.
std::vector<std::string> usageArguments(std::string_view use) {
  std::vector<std::string> out;
  auto sp = use.find(' ');
  if (sp == std::string_view::npos) return out;
  auto rest = use.substr(sp + 1);
  int depth = 0;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '<' || c == '[' || c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '>' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
    if (depth == 0 && start != std::string_view::npos) {
      bool last = i + 1 == rest.size();
      // A group ends only at a space or the end of the text, so the dots of "<label>..." stay in
      // the word for argumentProblem to find.
      if (last || rest[i + 1] == ' ') {
        auto word = std::string(rest.substr(start, i - start + 1));
        if (word != "[flags]") out.push_back(word);
        start = std::string_view::npos;
      }
    }
  }
  return out;
}

// Only the first alternative counts: "{<number> | <url>}" is cut at the bar and trimmed to
// "number", while "<comment-id>" becomes "comment ID".
std::string argumentName(cli::Command& cmd, std::string_view word) {
  auto bar = word.find('|');
  std::string_view w = word.substr(0, bar);
  auto trimSet = std::string_view("<>[]{}. ");
  while (!w.empty() && trimSet.find(w.front()) != std::string_view::npos) w.remove_prefix(1);
  while (!w.empty() && trimSet.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
  auto parts = text::Split(w, "-");
  for (auto& p : parts)
    if (p == "id") p = "ID";
  auto joined = text::Join(parts, " ");
  if (w != "number" && w != "id" && w != "id-or-name") return joined;
  // Name the resource: the command's top-level group.
  cli::Command* top = &cmd;
  while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
  // A root or top-level command has no group above it to name, so the bare placeholder has to do.
  if (!top->Parent() || top == &cmd) return joined;
  std::string noun(top->Name());
  if (noun == "time") noun = "issue";
  // An "issue" ancestor at any level below the root wins over the top-level group's name.
  for (auto* c = cmd.Parent(); c && c->Parent(); c = c->Parent())
    if (c->Name() == "issue") noun = "issue";
  if (noun == "pr") noun = "pull request";
  return noun + " " + joined;
}

std::string argumentProblem(cli::Command& cmd, const cli::Args& args, const Error& failure) {
  auto words = usageArguments(cmd.Use);
  std::size_t required = 0;
  bool repeatable = false;
  for (const auto& w : words) {
    // Braces count as required, since one of their alternatives must be given.
    if (w.empty() || w[0] != '[') ++required;
    std::string_view t = w;
    while (!t.empty() && (t.back() == ']' || t.back() == '}' || t.back() == '>')) t.remove_suffix(1);
    if (text::HasSuffix(t, "...")) repeatable = true;
  }
  // The arguments fill the words from the left, so the count passed is the index of the first
  // missing one: with "<number> <comment-id>" and one argument, words[1] is reported.
  if (args.size() < required && args.size() < words.size()) return "missing " + argumentName(cmd, words[args.size()]);
  if (words.empty() && !args.empty()) return "unexpected argument " + text::Quote(args[0]);
  if (!repeatable && !words.empty() && args.size() > words.size()) return "too many arguments";
  // The counts explain nothing here, so the validator's own message stands.
  return failure.Message();
}

cli::ArgsFunc usageArgs(cli::ArgsFunc validator) {
  return [validator = std::move(validator)](cli::Command& cmd, const cli::Args& args) -> Error {
    auto err = validator ? validator(cmd, args) : Error();
    if (!err) return Error();
    auto problem = argumentProblem(cmd, args, err);
    return clierr::Wrap(clierr::Exit::Usage,
                        Error::Make<argumentError>(problem, cmd.UseLine(), cmd.CommandPath(), !cmd.Example.empty()));
  };
}

cli::ArgsFunc nonBlankArgs(cli::ArgsFunc validator, std::vector<std::string> names) {
  auto inner = usageArgs(std::move(validator));
  return [inner, names = std::move(names)](cli::Command& cmd, const cli::Args& args) -> Error {
    // Count problems come first; blanks are looked for only in a list the validator accepted.
    if (auto err = inner(cmd, args)) return err;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!text::TrimSpace(args[i]).empty()) continue;
      // Arguments beyond the names share the last one, so `names` needs at least one entry.
      const auto& name = i < names.size() ? names[i] : names.back();
      return clierr::Usage(name + " cannot be empty");
    }
    return Error();
  };
}

// One leading "#" is dropped, then a sign may follow. "-1" passes the digit scan and is refused by
// the range check, as is "0"; the error quotes the text as typed, "#" included.
Result<std::int64_t> number(std::string_view t) {
  std::string_view s = t;
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  auto bad = [&] { return Fail(clierr::Usage("invalid resource number " + text::Quote(t))); };
  // Decimal only: no base prefixes, no digit separators.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] >= '0' && s[i] <= '9') && !(i == 0 && (s[i] == '+' || s[i] == '-'))) return bad();
  auto v = text::ParseInt(s, 10, 64);
  if (!v || *v <= 0) return bad();
  return *v;
}

Result<std::vector<std::int64_t>> resourceNumbers(std::string_view noun, const std::vector<std::string>& args) {
  std::vector<std::int64_t> out;
  std::set<std::int64_t> seen;
  for (const auto& a : args) {
    auto n = number(a);
    if (!n) return Fail(clierr::Usage("invalid {} number {}", noun, text::Quote(a)));
    // Parsed values are compared, not spellings, so "3" and "#3" collide.
    if (!seen.insert(*n).second)
      return Fail(clierr::Usage("{} {} is selected more than once; supply unique numbers", noun, *n));
    out.push_back(*n);
  }
  return out;
}

Error requireNames(std::string_view noun, std::string_view suffix, std::vector<std::vector<std::string>*> lists) {
  bool empty = false;
  for (auto* list : lists) {
    if (!list) continue;
    for (auto& name : *list) {
      name = std::string(text::TrimSpace(name));
      if (name.empty()) empty = true;
    }
  }
  // Reported after the loops, so the names of every non-null list are trimmed even when one is
  // empty.
  if (empty) return clierr::Usage("{} names cannot be empty{}", noun, suffix);
  return Error();
}

}  // namespace vn::app
