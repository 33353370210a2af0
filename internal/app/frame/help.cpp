/*
 * Composes the help page of a command from its texts, flags and traits. writeHelp drives it: a
 * topic prints its long text alone, while other commands get titled sections for usage, aliases,
 * subcommands, flags, extra details and examples, with empty ones dropped. Traits decide which
 * shared root flags are worth showing and whether JSON fields are listed. The layout helpers wrap
 * and indent plain text, so sections can be built without regard to their final margin.
 */
#include "internal/app/frame/help.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/output.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// The order here is the order in which helpFlags gathers the flags; the map from sharedFlags is
// sorted by name and only says which to show.
constexpr std::array<std::string_view, 8> sharedFlagNames = {"repo", "remote",   "cwd", "json",
                                                             "jq",   "template", "csv", "yes"};

// The root's page uses this fixed text in place of helpFlags, so a change to these flags' usage
// has to be repeated here.
constexpr std::string_view rootFlags =
    "--help      Show help for command\n"
    "--version   Show vn version";
constexpr std::string_view rootExamples =
    "$ vn issue create\n"
    "$ vn issue list --label bug\n"
    "$ vn pr checkout 13\n"
    "$ vn repo clone owner/name";
constexpr std::string_view learnMore =
    "Use `vn <command> <subcommand> --help` for more information about a command.\n"
    "Topics: `vn help environment`, `vn help formatting`, `vn help exit-codes`.";
constexpr std::string_view extensionNote =
    "Global flags: --host, --user, --no-input, --yes; global flags go before the extension's name "
    "(see vn help extensions)";
constexpr std::string_view generalNote =
    "Global flags: --host, --user, --sudo, --no-input, --interactive, --debug (see vn help environment)";
constexpr std::string_view helpUsage = "Show help for command";

// Returns a view into the argument, which must stay alive as long as the result is used.
std::string_view trimNewlines(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only; bytes of other characters pass through untouched.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether the command defines the flag itself, not as a persistent flag:
// what LocalNonPersistentFlags holds, without merging the flag sets.
bool localNonPersistent(cli::Command& cmd, std::string_view name) {
  const cli::Flag* f = cmd.Flags().Lookup(name);
  if (!f || cmd.PersistentFlags().Lookup(name)) return false;
  // The nearest ancestor with a persistent flag of that name decides. The same pointer means the
  // flag was merged in from there; a different one means the command defines its own flag over it.
  for (auto* p = cmd.Parent(); p; p = p->Parent())
    if (const cli::Flag* inherited = p->PersistentFlags().Lookup(name)) return inherited != f;
  return true;
}

bool repositoryFree(const cli::Command& cmd) {
  return declaringCommand(cmd, [](const traits& t) { return t.repoFree; }) != nullptr;
}

}  // namespace

// Width counts bytes, not columns, and a word longer than the width gets its own line unbroken.
// With width 5, "aa bb  cc" gives "aa bb" (2+1+2 = 5 still fits) and then "cc" on a new line
// (5+1+2 = 8).
std::string wrap(std::string_view input, std::size_t width) {
  // The words of text::Fields, copied as they are scanned. The output is never
  // longer than the input: words keep their bytes and each is preceded by one
  // separator where the input has at least one white-space character. A
  // word's separator is chosen once its length is known.
  std::string out(input.size(), '\0');
  char* o = out.data();
  const char* p = input.data();
  const std::size_t n = input.size();
  std::size_t i = 0, line = 0;  // line: the length of the last line
  bool first = true;
  auto asciiSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  // The size of the character at i when it is white space, else 0.
  auto spaceAt = [&](std::size_t at, std::size_t& size) {
    auto c = static_cast<unsigned char>(p[at]);
    if (c < 0x80) {
      size = 1;
      return asciiSpace(c);
    }
    auto r = text::DecodeRune(input.substr(at));
    size = static_cast<std::size_t>(r.size);
    return text::IsSpace(r.r) && !(r.r == text::RuneError && r.size == 1);
  };
  while (i < n) {
    std::size_t size = 1;
    if (spaceAt(i, size)) {
      i += size;
      continue;
    }
    // Reserves the separator's byte ahead of the word; the first word has none, so leading white
    // space vanishes.
    char* sep = first ? nullptr : o++;
    char* word = o;
    while (i < n) {
      auto c = static_cast<unsigned char>(p[i]);
      if (c < 0x80) {
        if (asciiSpace(c)) break;
        *o++ = static_cast<char>(c);
        ++i;
        continue;
      }
      // Besides testing for white space, the call sets size, which the copy below needs to move
      // the whole character.
      if (spaceAt(i, size)) break;
      for (std::size_t k = 0; k < size; ++k) *o++ = p[i + k];
      i += size;
    }
    const auto len = static_cast<std::size_t>(o - word);
    if (first) {
      line = len;
      first = false;
    } else if (line + 1 + len > width) {
      *sep = '\n';
      line = len;
    } else {
      *sep = ' ';
      line += 1 + len;
    }
  }
  // Runs of white space shrink to one byte and trailing white space to none, so the buffer is cut
  // to what was written.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Empty lines get no spaces, which avoids trailing blanks: "a\n\nb" becomes "  a\n\n  b".
std::string indent(std::string_view input) {
  std::string out;
  // Only an estimate of the added margin; the string still grows if the lines are short and many.
  out.reserve(input.size() + input.size() / 16 + 2);
  while (true) {
    auto nl = input.find('\n');
    // On the last line nl is npos, and substr then takes all that remains.
    auto line = input.substr(0, nl);
    if (!line.empty()) out += "  ";
    out += line;
    if (nl == std::string_view::npos) return out;
    out += '\n';
    input.remove_prefix(nl + 1);
  }
}

namespace {

// The usage lines of the flags, with help's usage rewritten; the flags
// themselves are left as they are.
std::string helpUsageLines(std::span<const cli::Flag* const> flags) {
  return cli::FlagUsageLines(flags, true, [](const cli::Flag& f) -> std::string_view {
    return f.Name == "help" ? helpUsage : std::string_view(f.Usage);
  });
}

}  // namespace

std::string flagUsages(const std::vector<cli::FlagPtr>& flags) {
  std::vector<const cli::Flag*> order;
  order.reserve(flags.size());
  for (const auto& f : flags) order.push_back(f.get());
  return helpUsageLines(order);
}

bool extensionLike(cli::Command& cmd) {
  return traitsOf(cmd).role == commandRole::extension || cmd.CommandPath() == "vn extension exec";
}

bool outputsJSON(cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  // These kinds have no selectable fields, so any declared ones are ignored. Raw JSON still gets
  // --jq, which sharedFlags adds separately.
  if (t.output == outputKind::text || t.output == outputKind::rawJSON || t.role == commandRole::group) return false;
  auto fields = commandOutputFields(cmd);
  // A description in fieldsHelp is enough even when no field list is known.
  return (fields && !fields->empty()) || !t.fieldsHelp.empty();
}

std::map<std::string, bool, std::less<>> sharedFlags(cli::Command& cmd) {
  auto path = cmd.CommandPath();
  bool free = repositoryFree(cmd);
  bool ext = extensionLike(cmd);
  bool json = outputsJSON(cmd);
  // Clone is left out by its path although it is not marked as free of a repository.
  bool repo = !free && path != "vn repo clone";
  // Among the extension commands only those that extensionLike accepts keep --repo, and --remote
  // is withheld from them below.
  if (text::HasPrefix(path, "vn extension")) repo = repo && ext;
  // A command with its own --template shows that one under FLAGS, so the shared flag of the same
  // name must not be listed too.
  bool ownTemplate = localNonPersistent(cmd, "template");
  return {{"repo", repo},
          {"remote", repo && !ext},
          {"cwd", !free},
          {"json", json},
          {"jq", json || traitsOf(cmd).output == outputKind::rawJSON},
          {"template", json && !ownTemplate},
          {"csv", json},
          {"yes", traitsOf(cmd).confirms}};
}

std::vector<helpSection> extraSections(cli::Command& cmd) {
  std::vector<helpSection> out;
  const auto& t = traitsOf(cmd);
  if (!t.arguments.empty()) out.push_back({"ARGUMENTS", t.arguments});
  if (outputsJSON(cmd)) {
    // Written help takes the place of the generated list, including its --local part.
    if (!t.fieldsHelp.empty()) {
      out.push_back({"JSON FIELDS", t.fieldsHelp});
    } else {
      auto fields = commandOutputFields(cmd).value_or(std::vector<std::string>{});
      // 78 leaves room for the two spaces that indent adds, which makes lines of at most 80 unless
      // a single word is longer.
      std::string body = wrap(text::Join(fields, ", "), 78);
      if (!t.localFields.empty()) body += "\n\nWith --local:\n" + wrap(text::Join(t.localFields, ", "), 78);
      out.push_back({"JSON FIELDS", body});
    }
  }
  return out;
}

// A group gets only the subcommand form, while another command with available subcommands gets two
// lines, since it can also be used by itself.
std::string usageLines(cli::Command& cmd) {
  if (!cmd.HasParent()) return "vn <command> <subcommand> [flags]";
  if (traitsOf(cmd).role == commandRole::group) return cmd.CommandPath() + " <command> [flags]";
  if (cmd.HasAvailableSubCommands()) return cmd.UseLine() + "\n" + cmd.CommandPath() + " <command> [flags]";
  return cmd.UseLine();
}

std::string aliasLines(cli::Command& cmd) {
  std::vector<std::string> lines;
  std::string parent = cmd.Parent() ? cmd.Parent()->CommandPath() : std::string();
  for (const auto& alias : cmd.Aliases) lines.push_back(parent.empty() ? alias : parent + " " + alias);
  return text::Join(lines, "\n");
}

std::vector<commandList> availableCommands(cli::Command& cmd) {
  std::vector<commandList> groups;
  // Keeps one list per defined group, in the same order, because the placing loop below uses one
  // index for both.
  for (const auto& g : cmd.Groups()) groups.push_back({upper(g.Title), {}});
  commandList ungrouped{"AVAILABLE COMMANDS", {}};
  commandList topics{"HELP TOPICS", {}};
  for (auto* sub : cmd.Listed()) {
    // Tested before availability, so a topic is listed whether or not it counts as an available
    // command.
    if (traitsOf(*sub).role == commandRole::topic) {
      topics.commands.push_back(sub);
      continue;
    }
    if (!sub->IsAvailableCommand()) continue;
    bool placed = false;
    const auto& defined = cmd.Groups();
    for (std::size_t i = 0; i < defined.size(); ++i)
      if (defined[i].ID == sub->GroupID) {
        groups[i].commands.push_back(sub);
        placed = true;
        break;
      }
    // A command whose GroupID matches no defined group still appears, under the general title.
    // Lists left empty are dropped later by writeHelp.
    if (!placed) ungrouped.commands.push_back(sub);
  }
  groups.push_back(std::move(ungrouped));
  groups.push_back(std::move(topics));
  return groups;
}

std::pair<std::string, std::string> helpFlags(cli::Command& cmd) {
  const auto& globals = cmd.Root()->PersistentFlags();
  // Once merged, the command's flags are its own, its persistent ones and
  // the nearest ancestor's of every other name: what its local and
  // inherited sets hold together.
  cmd.MergePersistentFlags();
  std::vector<const cli::Flag*> own;
  own.reserve(cmd.Flags().All().size());
  for (const auto& f : cmd.Flags().All()) {
    // Compares pointers, not names: a command's own flag that reuses a global name stays in its
    // list. Help is held back to be added last to the inherited ones.
    if (f->Name == "help" || globals.Lookup(f->Name) == f.get()) continue;
    own.push_back(f.get());
  }
  std::stable_sort(own.begin(), own.end(), [](const cli::Flag* a, const cli::Flag* b) { return a->Name < b->Name; });

  std::vector<const cli::Flag*> inherited;
  auto shown = sharedFlags(cmd);
  for (auto name : sharedFlagNames) {
    auto it = shown.find(name);
    if (it == shown.end() || !it->second) continue;
    // A shared name for which the root has no persistent flag is passed over.
    if (const auto* f = globals.Lookup(name)) inherited.push_back(f);
  }
  if (const auto* help = cmd.Flags().Lookup("help")) inherited.push_back(help);
  return {helpUsageLines(own), helpUsageLines(inherited)};
}

void writeHelp(application& app, cli::Command& cmd, const cli::Args&) {
  if (traitsOf(cmd).role == commandRole::topic) {
    // Must come before Long is read, so that the text printed is the one left after the layout.
    layOutTopic(cmd);
    (void)cmd.WriteOut(std::string(text::TrimSpace(cmd.Long)) + "\n");
    return;
  }
  // Needs both a terminal on standard output and color enabled, so piped help carries no escape
  // codes.
  bool bold = app.deps.Streams.OutTTY && app.colorEnabled();
  std::string page;
  const std::string& description = !cmd.Long.empty() ? cmd.Long : cmd.Short;
  if (!description.empty()) page += description + "\n\n";
  auto section = [&](std::string_view title, std::string_view body) {
    // Trimmed before the emptiness test, so a body of nothing but newlines drops its title too.
    body = trimNewlines(body);
    if (body.empty()) return;
    if (bold) page += fmt::format("\x1b[1m{}\x1b[0m", title);
    else page += title;
    page += "\n" + indent(body) + "\n\n";
  };
  section("USAGE", usageLines(cmd));
  section("ALIASES", aliasLines(cmd));
  auto lists = availableCommands(cmd);
  std::size_t width = 0;
  for (const auto& list : lists)
    for (auto* c : list.commands) width = std::max(width, c->Name().size());
  // Room for the colon and two spaces after the longest name. If that is "status", the width is 9
  // and "pr:" is padded with six spaces. One width for all lists keeps the descriptions aligned
  // across sections.
  width += 3;
  for (const auto& list : lists) {
    std::string body;
    for (auto* c : list.commands) body += fmt::format("{:<{}}{}\n", std::string(c->Name()) + ":", width, c->Short);
    section(list.title, body);
  }
  if (!cmd.HasParent()) {
    section("FLAGS", rootFlags);
  } else {
    auto [own, inherited] = helpFlags(cmd);
    section("FLAGS", own);
    std::string note(extensionLike(cmd) ? extensionNote : generalNote);
    // The note on global flags appears even when no shared flag applies, so this section is never
    // dropped.
    section("INHERITED FLAGS", inherited.empty() ? note : inherited + "\n\n" + note);
  }
  for (const auto& extra : extraSections(cmd)) section(extra.title, extra.body);
  section("EXAMPLES", cmd.HasParent() ? std::string_view(cmd.Example) : rootExamples);
  section("LEARN MORE", learnMore);
  while (!page.empty() && page.back() == '\n') page.pop_back();
  // Sections end with a blank line; those newlines are stripped above and exactly one is put back.
  page.push_back('\n');
  (void)cmd.WriteOut(page);
}

}  // namespace vn::app
