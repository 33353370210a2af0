#include "internal/app/frame/help.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/output.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

constexpr std::array<std::string_view, 8> sharedFlagNames = {"repo", "remote", "cwd", "json",
                                                             "jq",   "template", "csv", "yes"};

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

std::string_view trimNewlines(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool repositoryFree(const cli::Command& cmd) {
  return declaringCommand(cmd, [](const traits& t) { return t.repoFree; }) != nullptr;
}

}  // namespace

std::string wrap(std::string_view input, std::size_t width) {
  std::vector<std::string> lines;
  std::string current;
  for (auto& word : text::Fields(input)) {
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current.push_back(' ');
    current += word;
  }
  lines.push_back(std::move(current));
  return text::Join(lines, "\n");
}

std::string indent(std::string_view input) {
  auto lines = text::Split(input, "\n");
  for (auto& line : lines)
    if (!line.empty()) line = "  " + line;
  return text::Join(lines, "\n");
}

std::string flagUsages(const std::vector<cli::FlagPtr>& flags) {
  cli::FlagSet set;
  set.SetSortFlags(false);
  for (const auto& f : flags) {
    // Listing a flag leaves it as it is: only help's usage is rewritten, on a copy.
    if (f->Name != "help") {
      set.AddFlag(f);
      continue;
    }
    auto copy = cli::CopyFlag(f);
    copy->Usage = std::string(helpUsage);
    set.AddFlag(std::move(copy));
  }
  std::string block = set.FlagUsages();
  while (!block.empty() && block.back() == '\n') block.pop_back();
  auto lines = text::Split(block, "\n");
  std::size_t least = std::string::npos;
  for (const auto& line : lines) {
    auto first = line.find_first_not_of(' ');
    if (first != std::string::npos) least = std::min(least, first);
  }
  if (least == std::string::npos) least = 0;
  for (auto& line : lines) line = line.size() <= least ? std::string() : line.substr(least);
  return text::Join(lines, "\n");
}

bool extensionLike(cli::Command& cmd) {
  return traitsOf(cmd).role == commandRole::extension || cmd.CommandPath() == "vn extension exec";
}

bool outputsJSON(cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  if (t.output == outputKind::text || t.output == outputKind::rawJSON || t.role == commandRole::group) return false;
  auto fields = commandOutputFields(cmd);
  return (fields && !fields->empty()) || !t.fieldsHelp.empty();
}

std::map<std::string, bool, std::less<>> sharedFlags(cli::Command& cmd) {
  auto path = cmd.CommandPath();
  bool free = repositoryFree(cmd);
  bool ext = extensionLike(cmd);
  bool json = outputsJSON(cmd);
  bool repo = !free && path != "vn repo clone";
  if (text::HasPrefix(path, "vn extension")) repo = repo && ext;
  bool ownTemplate = cmd.LocalNonPersistentFlags().Lookup("template") != nullptr;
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
    if (!t.fieldsHelp.empty()) {
      out.push_back({"JSON FIELDS", t.fieldsHelp});
    } else {
      auto fields = commandOutputFields(cmd).value_or(std::vector<std::string>{});
      std::string body = wrap(text::Join(fields, ", "), 78);
      if (!t.localFields.empty()) body += "\n\nWith --local:\n" + wrap(text::Join(t.localFields, ", "), 78);
      out.push_back({"JSON FIELDS", body});
    }
  }
  return out;
}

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
  for (const auto& g : cmd.Groups()) groups.push_back({upper(g.Title), {}});
  commandList ungrouped{"AVAILABLE COMMANDS", {}};
  commandList topics{"HELP TOPICS", {}};
  for (auto* sub : cmd.Listed()) {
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
    if (!placed) ungrouped.commands.push_back(sub);
  }
  groups.push_back(std::move(ungrouped));
  groups.push_back(std::move(topics));
  return groups;
}

std::pair<std::string, std::string> helpFlags(cli::Command& cmd) {
  auto* root = cmd.Root();
  auto& globals = root->PersistentFlags();
  std::vector<cli::FlagPtr> own;
  auto take = [&](const cli::FlagSet& set) {
    for (const auto& f : set.All()) {
      if (f->Name == "help") continue;
      if (globals.LookupShared(f->Name) == f) continue;
      bool dup = std::any_of(own.begin(), own.end(), [&](const cli::FlagPtr& o) { return o->Name == f->Name; });
      if (!dup) own.push_back(f);
    }
  };
  take(cmd.LocalFlags());
  take(cmd.InheritedFlags());
  std::stable_sort(own.begin(), own.end(), [](const cli::FlagPtr& a, const cli::FlagPtr& b) { return a->Name < b->Name; });

  std::vector<cli::FlagPtr> inherited;
  auto shown = sharedFlags(cmd);
  for (auto name : sharedFlagNames) {
    auto it = shown.find(name);
    if (it == shown.end() || !it->second) continue;
    if (auto f = globals.LookupShared(name)) inherited.push_back(std::move(f));
  }
  if (auto help = cmd.Flags().LookupShared("help")) inherited.push_back(std::move(help));
  return {flagUsages(own), flagUsages(inherited)};
}

void writeHelp(application& app, cli::Command& cmd, const cli::Args&) {
  if (traitsOf(cmd).role == commandRole::topic) {
    layOutTopic(cmd);
    (void)cmd.WriteOut(std::string(text::TrimSpace(cmd.Long)) + "\n");
    return;
  }
  bool bold = app.deps.Streams.OutTTY && app.colorEnabled();
  std::string page;
  const std::string& description = !cmd.Long.empty() ? cmd.Long : cmd.Short;
  if (!description.empty()) page += description + "\n\n";
  auto section = [&](std::string_view title, std::string_view body) {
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
    section("INHERITED FLAGS", inherited.empty() ? note : inherited + "\n\n" + note);
  }
  for (const auto& extra : extraSections(cmd)) section(extra.title, extra.body);
  section("EXAMPLES", cmd.HasParent() ? std::string_view(cmd.Example) : rootExamples);
  section("LEARN MORE", learnMore);
  while (!page.empty() && page.back() == '\n') page.pop_back();
  page.push_back('\n');
  (void)cmd.WriteOut(page);
}

}  // namespace vn::app
