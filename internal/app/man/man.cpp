/*
 * Generates troff man pages from the command tree, for one command or the whole manual. The tree's
 * texts are first escaped for a small markdown reader, then each page is built from the command's
 * texts, flags and related commands. Wrappers around the generator change a command for the length
 * of one page, hiding flags or extending its description, and put it back afterwards, because the
 * flags are shared between pages. Escaping must happen exactly once for each command shown and
 * before its page is generated.
 */
#include "internal/app/man/man.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/help.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Used when the environment gives no usable date, so that repeated runs still produce the same
// page.
constexpr std::time_t fallbackDate = 1767225600;  // 2026-01-01 00:00:00 UTC
// Written by generate and searched for again by cutSection and GenMan. The newline belongs to the
// match: it keeps this from matching the heading of the inherited options, which starts with the
// same words.
constexpr std::string_view optionsHeading = ".SH OPTIONS\n";
constexpr std::string_view seeAlsoHeading = ".SH SEE ALSO\n";
// The root's persistent flags that stay visible on the page of an extension-like command;
// genCommandPage hides the rest.
constexpr std::array<std::string_view, 6> extensionGlobalFlags = {"host", "repo", "user", "cwd", "no-input", "yes"};

// A backslash before "<letter" and "_" so the markdown reader keeps them;
// lines starting with a tab or the prefix are literal and stay as they are.
bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ispunct of the C locale, without its call per character.
bool asciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// For example, "a_b <name>" becomes "a\_b \<name>", while "a < b" stays as it is because no letter
// follows the "<". Line breaks are kept, including whether the text ends with one.
std::string escapeText(std::string_view input, std::string_view prefix) {
  std::string out;
  out.reserve(input.size() + 16);
  while (true) {
    auto nl = input.find('\n');
    auto line = input.substr(0, nl);
    if (text::HasPrefix(line, "\t") || text::HasPrefix(line, prefix)) {
      out += line;
    } else {
      for (std::size_t i = 0; i < line.size();) {
        // A plain loop: find_first_of asks memchr about every character.
        std::size_t at = i;
        while (at < line.size() && line[at] != '<' && line[at] != '_') ++at;
        out.append(line.substr(i, at - i));
        if (at == line.size()) break;
        bool letterNext = at + 1 < line.size() && asciiLetter(line[at + 1]);
        if (line[at] == '_' || letterNext) out.push_back('\\');
        out.push_back(line[at]);
        i = at + 1;
      }
    }
    if (nl == std::string_view::npos) return out;
    out.push_back('\n');
    input.remove_prefix(nl + 1);
  }
}

// Must run once per command: on a second pass the "_" of "a\_b" would get another backslash, and
// one would then show on the page. The topic is laid out first so that the escaping sees its final
// lines.
void escapeCommand(cli::Command& cmd) {
  layOutTopic(cmd);
  cmd.Use = escapeText(cmd.Use, "    ");
  cmd.Short = escapeText(cmd.Short, "    ");
  // In topics one leading blank already marks a literal line. genTopicPage later indents those
  // same lines far enough for the markdown reader, so the two must agree.
  cmd.Long = escapeText(cmd.Long, isTopic(cmd) ? " " : "    ");
}

// Reaches only the children that Commands() gives, so the tree has to be built before this is
// called.
void escapeTree(cli::Command& cmd) {
  escapeCommand(cmd);
  for (auto* child : cmd.Commands()) escapeTree(*child);
}

// Text for troff: backslashes written as \e, a leading control character
// guarded, dashes as minus signs.
// Characters beyond ASCII as \[uXXXX], which every formatter reads whatever
// the input encoding.
// Appended to `out`; `guard`: the text starts a line.
// The bytes that roffTo writes as they are.
constexpr auto roffPlain = [] {
  // Starts out all false, so bytes from 0x80 up stay marked as needing work. Within ASCII just the
  // backslash and the dash are excluded.
  std::array<bool, 256> plain{};
  for (int c = 0; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '\\' && c != '-';
  return plain;
}();

void roffTo(std::string& out, std::string_view s, bool guard = true) {
  // A "." or "'" at the start of a line would make troff read the text as a request; "\&" prints
  // nothing but takes that first place. Only the start of `s` is looked at, so text of several
  // lines must be passed line by line.
  if (guard && !s.empty() && (s[0] == '.' || s[0] == '\'')) out += "\\&";
  while (!s.empty()) {
    std::size_t plain = 0;
    while (plain < s.size() && roffPlain[static_cast<unsigned char>(s[plain])]) ++plain;
    out.append(s.substr(0, plain));
    s.remove_prefix(plain);
    if (s.empty()) break;
    char c = s[0];
    // ASCII bytes skip the decoder. The loop depends on the size being at least 1 to move forward.
    auto r = static_cast<unsigned char>(c) < 0x80 ? text::Rune{static_cast<unsigned char>(c), 1} : text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(r.size));
    // "é" (U+00E9) becomes \[u00E9]. Of the ASCII characters only the backslash and the dash get
    // this far, so the last branch is the dash.
    if (r.r >= 0x80) out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(r.r));
    else if (c == '\\') out += "\\e";
    else out += "\\-";
  }
}

std::string roff(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  roffTo(out, s);
  return out;
}

// Markdown backslash escapes removed, code spans in bold.
void inlineTo(std::string& out, std::string_view s) {
  // The markdown backslashes must go before roffTo runs, which would turn each one into a printed
  // backslash. Text without any takes the short way and needs no copy.
  if (s.find('\\') == std::string_view::npos) {
    roffTo(out, s);
    return;
  }
  std::string plain;
  plain.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash counts as an escape only before punctuation: "a\_b" gives "a_b", while "C:\dir"
    // keeps its backslash. Stepping over the escaped character makes "\\" give one backslash, not
    // two or none.
    if (s[i] == '\\' && i + 1 < s.size() && asciiPunct(s[i + 1])) {
      plain.push_back(s[++i]);
      continue;
    }
    plain.push_back(s[i]);
  }
  roffTo(out, plain);
}

std::string inlineText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  inlineTo(out, s);
  return out;
}

bool literalLine(std::string_view line) { return text::HasPrefix(line, "    ") || text::HasPrefix(line, "\t"); }

// The markdown subset of descriptions: paragraphs, "###" subsections and
// literal lines indented by four blanks.
std::string markdownToRoff(std::string_view input) {
  std::string out;
  // Each branch below moves `i` past at least one line, which is what ends the loop.
  auto lines = text::Split(input, "\n");
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = lines[i];
    if (text::TrimSpace(line).empty()) {
      ++i;
      continue;
    }
    if (text::HasPrefix(line, "### ")) {
      out += ".SS " + inlineText(text::TrimSpace(line.substr(4))) + "\n";
      ++i;
      continue;
    }
    if (literalLine(line)) {
      out += ".PP\n.RS\n.nf\n";
      std::vector<std::string> block;
      // Blank lines inside the block belong to it, so one block can hold several groups of lines;
      // those left at its end are removed below.
      while (i < lines.size() && (literalLine(lines[i]) || text::TrimSpace(lines[i]).empty())) {
        std::string_view l = lines[i];
        // Takes off one tab or four blanks of indentation. Anything shorter can only be a blank
        // line and becomes empty.
        block.push_back(text::HasPrefix(l, "\t") ? std::string(l.substr(1))
                        : l.size() >= 4          ? std::string(l.substr(4))
                                                 : "");
        ++i;
      }
      while (!block.empty() && text::TrimSpace(block.back()).empty()) block.pop_back();
      // Literal text goes through roff, not inlineText, because escapeText left these lines
      // without markdown escapes.
      for (auto& b : block) out += roff(b) + "\n";
      out += ".fi\n.RE\n";
      continue;
    }
    std::string paragraph;
    // These conditions are the opposites of the branches above, so the first line is always taken.
    // A heading or literal line ends the paragraph even without a blank line between them.
    while (i < lines.size() && !text::TrimSpace(lines[i]).empty() && !literalLine(lines[i]) &&
           !text::HasPrefix(lines[i], "### ")) {
      paragraph += std::string(text::TrimSpace(lines[i])) + " ";
      ++i;
    }
    // Short source lines: the reader reflows them anyway. Each line on its
    // own, so that one starting with "." after the wrap is guarded too.
    out += ".PP\n";
    // Wrapped before the conversion to troff, so that a long escape neither counts toward the
    // width nor is split.
    const std::string wrapped = wrap(paragraph, 78);
    for (std::string_view rest = wrapped;;) {
      auto nl = rest.find('\n');
      auto l = rest.substr(0, nl);
      if (!text::TrimSpace(l).empty()) {
        out += inlineText(l);
        out += '\n';
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return out;
}

// "vn label list" becomes "vn-label-list". The NAME section and the references of other pages both
// use this form, so they have to change together.
std::string pageName(const cli::Command& cmd) {
  auto path = cmd.CommandPath();
  std::replace(path.begin(), path.end(), ' ', '-');
  return path;
}

// Returns an empty string when all flags are hidden or there are none, and generate then leaves
// out the heading.
std::string optionEntries(std::vector<const cli::Flag*> flags) {
  std::string out;
  std::stable_sort(flags.begin(), flags.end(),
                   [](const cli::Flag* a, const cli::Flag* b) { return a->Name < b->Name; });
  // Declared outside the loop so that their memory is reused from one flag to the next.
  std::string usage, described;
  for (const auto* f : flags) {
    if (f->Hidden) continue;
    out += ".TP\n";
    // The names start with dashes, which need no guard.
    if (!f->Shorthand.empty() && f->ShorthandDeprecated().empty()) {
      out += "\\fB\\-";
      roffTo(out, f->Shorthand, false);
      out += "\\fP, ";
    }
    out += "\\fB\\-\\-";
    roffTo(out, f->Name, false);
    out += "\\fP";
    // The brackets mark a value that may be left out: a flag with a NoOptDefVal reads
    // "--name[=default]", the others "--name=default".
    out += f->NoOptDefVal.empty() ? "=" : "[=";
    // The quotes make an empty default visible as "". No guard is needed, as the quote already
    // stands before the text.
    if (f->Value->Type() == "string") {
      out += '"';
      roffTo(out, f->DefValue, false);
      out += '"';
    } else {
      roffTo(out, f->DefValue);
    }
    if (!f->NoOptDefVal.empty()) out += ']';
    // The usage without the back-quotes around its value's name.
    usage = f->Usage;
    // The closing quote is erased first, since erasing the opening one would shift its position.
    // "an `organization` instead" becomes "an organization instead"; a single unmatched quote
    // stays.
    if (auto open = usage.find('`'); open != std::string::npos) {
      if (auto close = usage.find('`', open + 1); close != std::string::npos) {
        usage.erase(close, 1);
        usage.erase(open, 1);
      }
    }
    described.clear();
    inlineTo(described, text::TrimSpace(usage));
    // A long list of allowed values may break after each "|", and its
    // lines are not justified, having no blanks to stretch.
    const bool values = described.find('|') != std::string::npos;
    out += values ? "\n.ad l\n" : "\n";
    // The break marks are added after the conversion to troff, which would otherwise print their
    // backslashes.
    for (char c : described) {
      out += c;
      if (c == '|') out += "\\:";
    }
    out += values ? "\n.ad b\n" : "\n";
  }
  return out;
}

// Uses UTC and its own month names, so time zone and locale do not change the page. The fallback
// date gives "Jan 2026".
std::string formatDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{} {}", months[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900);
}

// A heading already starts a paragraph; a .PP right after it is noise that
// the checkers report.
std::string withoutRedundantParagraphs(const std::string& page) {
  std::string out;
  out.reserve(page.size());
  std::string_view rest = page, last;
  bool first = true;
  while (true) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    // `last` is left alone when a line is dropped, so several .PP lines in a row after a heading
    // all go.
    if (!(line == ".PP" && !first && (text::HasPrefix(last, ".SH ") || text::HasPrefix(last, ".SS ")))) {
      // Newlines go between the kept lines. A page that ends in a newline yields an empty last
      // line here, which keeps that newline.
      if (!first) out.push_back('\n');
      out += line;
      last = line;
      first = false;
    }
    if (nl == std::string_view::npos) return out;
    rest.remove_prefix(nl + 1);
  }
}

// The command's own flags and those it inherits, as LocalFlags and
// InheritedFlags hold them, from the one merged set.
std::pair<std::vector<const cli::Flag*>, std::vector<const cli::Flag*>> ownAndInherited(cli::Command& cmd) {
  // Without the merge, Flags() could lack the persistent flags of the parents, and the second list
  // would miss them.
  cmd.MergePersistentFlags();
  std::pair<std::vector<const cli::Flag*>, std::vector<const cli::Flag*>> out;
  for (const auto& f : cmd.Flags().All()) {
    // Comparing the flag object and not just its name matters: a command that defines a flag under
    // the same name as a parent's has its own, and it belongs in the first list.
    const cli::Flag* nearest = nullptr;
    for (auto* p = cmd.Parent(); p && !nearest; p = p->Parent()) nearest = p->PersistentFlags().Lookup(f->Name);
    (nearest == f.get() ? out.second : out.first).push_back(f.get());
  }
  return out;
}

bool bareHelpTopic(cli::Command& cmd) { return cmd.IsAdditionalHelpTopicCommand(); }

// The generator: one troff page of a command.
std::string generate(cli::Command& cmd, const manHeader& header) {
  // Must come before the flags are collected so that the help flag is listed.
  cmd.InitDefaultHelpFlag();
  auto path = cmd.CommandPath();
  std::string title = header.title;
  // Without a given title, "vn label list" becomes "VN\-LABEL\-LIST", with the dashes already
  // written for troff.
  if (title.empty()) {
    for (char c : path) {
      if (c == ' ') title += "\\-";
      else title.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  // Turns hyphenation off for the whole page, so command names and flags are not broken with an
  // extra dash.
  std::string page = ".nh\n";
  page += fmt::format(".TH \"{}\" \"{}\" \"{}\" \"{}\" \"{}\"\n", title, header.section, formatDate(header.date),
                      header.source, header.manual);
  page += ".SH NAME\n" + pageName(cmd) + " \\- " + inlineText(cmd.Short) + "\n";
  page += ".SH SYNOPSIS\n\\fB" + inlineText(cmd.UseLine()) + "\\fP\n";
  page += ".SH DESCRIPTION\n" + markdownToRoff(!cmd.Long.empty() ? cmd.Long : cmd.Short);
  auto [own, parents] = ownAndInherited(cmd);
  auto local = optionEntries(std::move(own));
  if (!local.empty()) page += std::string(optionsHeading) + local;
  auto inherited = optionEntries(std::move(parents));
  if (!inherited.empty()) page += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + inherited;
  if (!cmd.Example.empty()) {
    page += ".SH EXAMPLE\n.PP\n.RS\n.nf\n";
    // escapeCommand does not touch examples, so their backslashes are meant literally and roff
    // must be used rather than inlineText.
    for (auto& line : text::Split(text::TrimSpace(cmd.Example), "\n")) page += roff(line) + "\n";
    page += ".fi\n.RE\n";
  }
  std::vector<std::string> refs;
  if (cmd.Parent()) refs.push_back(fmt::format("\\fB{}(1)\\fP", roff(pageName(*cmd.Parent()))));
  // Names only: the listing's stand-ins do, without building the commands.
  for (auto* sub : cmd.Listed())
    if (sub->IsAvailableCommand() && !bareHelpTopic(*sub))
      refs.push_back(fmt::format("\\fB{}(1)\\fP", roff(pageName(*sub))));
  // All references stand on one line after the heading; GenMan relies on this when it adds more to
  // the root page.
  if (!refs.empty()) page += std::string(seeAlsoHeading) + text::Join(refs, ", ") + "\n";
  return withoutRedundantParagraphs(page);
}

using generator = std::function<std::string(cli::Command&)>;

// Everything from `start` up to `end` is cut out.
std::string cutSection(const std::string& page, std::string_view start, std::string_view end) {
  // The `end` text itself stays. If `start` is missing the page is returned whole, and if `end` is
  // missing everything from `start` on goes.
  auto from = page.find(start);
  if (from == std::string::npos) return page;
  auto to = page.find(end, from);
  if (to == std::string::npos) return page.substr(0, from);
  return page.substr(0, from) + page.substr(to);
}

// Changes the command and the root's flags, generates the page, then undoes both. The root's flags
// are shared by all pages, so one left hidden here would be missing from later ones.
std::string genCommandPage(cli::Command& cmd, const generator& gen) {
  auto& globals = cmd.Root()->PersistentFlags();
  std::vector<cli::Flag*> hidden;
  auto hide = [&](std::string_view name, bool shown) {
    auto* f = globals.Lookup(name);
    // Flags that were hidden before are not recorded, so the reset at the end cannot reveal them.
    if (f && !shown && !f->Hidden) {
      f->Hidden = true;
      hidden.push_back(f);
    }
  };
  if (extensionLike(cmd)) {
    for (const auto& f : globals.All())
      hide(f->Name,
           std::find(extensionGlobalFlags.begin(), extensionGlobalFlags.end(), f->Name) != extensionGlobalFlags.end());
  } else {
    for (const auto& [name, shown] : sharedFlags(cmd)) hide(name, shown);
  }
  auto savedLong = cmd.Long;
  std::string sections;
  for (const auto& extra : extraSections(cmd))
    sections += fmt::format("\n\n### {}\n\n{}", extra.title, indent(indent(extra.body)));
  // generate prefers Long over Short. A command with no Long would lose its description once
  // sections are added, so Short is put in front of them.
  if (!sections.empty()) cmd.Long = (!cmd.Long.empty() ? cmd.Long : cmd.Short) + sections;
  auto page = gen(cmd);
  cmd.Long = savedLong;
  for (auto* f : hidden) f->Hidden = false;
  return page;
}

std::string genTopicPage(cli::Command& cmd, std::string_view start, std::string_view end, const generator& gen) {
  if (!isTopic(cmd)) return genCommandPage(cmd, gen);
  auto savedLong = cmd.Long;
  bool savedFlags = cmd.DisableFlagsInUseLine;
  // Adds four blanks to each line that starts with one, since the markdown reader treats only
  // lines indented that far as literal. Lines at the margin stay ordinary text.
  auto lines = text::Split(cmd.Long, "\n");
  for (auto& line : lines)
    if (text::HasPrefix(line, " ")) line = "    " + line;
  cmd.Long = text::Join(lines, "\n");
  cmd.DisableFlagsInUseLine = true;
  auto page = gen(cmd);
  cmd.Long = savedLong;
  cmd.DisableFlagsInUseLine = savedFlags;
  // Cuts from the options heading to the references, which takes the inherited options in between
  // as well.
  return cutSection(page, start, end);
}

// Writes the command's own page before those of its children, depth first. The context is checked
// before each page, and the first error ends the walk; pages already handed to `out` are not taken
// back.
Error writePages(cli::Command& cmd, const manHeader& header, const pageWriter& out, bool all, const Context& ctx) {
  if (ctx.Done()) return ctx.Err();
  if (auto err = GenMan(cmd, header, out)) return err;
  if (!all) return Error();
  for (auto* sub : ManualCommands(cmd))
    if (auto err = writePages(*sub, header, out, true, ctx)) return err;
  return Error();
}

}  // namespace

// An empty function, an unset or empty variable and a value that is not a decimal number all lead
// to the fallback, without an error.
std::time_t ManualDate(const std::function<std::string(std::string_view)>& getenv) {
  auto value = getenv ? getenv("SOURCE_DATE_EPOCH") : std::string();
  if (value.empty()) return fallbackDate;
  auto n = text::ParseInt(value, 10, 64);
  if (!n) return fallbackDate;
  return static_cast<std::time_t>(*n);
}

// Topics are listed even when they would fail the second test, which is for ordinary commands.
std::vector<cli::Command*> ManualCommands(cli::Command& cmd) {
  std::vector<cli::Command*> out;
  for (auto* sub : cmd.Commands())
    if (isTopic(*sub) || (sub->IsAvailableCommand() && !bareHelpTopic(*sub))) out.push_back(sub);
  return out;
}

Error GenMan(cli::Command& cmd, const manHeader& header, const pageWriter& out) {
  auto gen = [&](cli::Command& c) { return generate(c, header); };
  // Commands below the root take the wrapped path. The root's page comes straight from the
  // generator and gets the topics added to its references below.
  if (cmd.HasParent()) return out(genTopicPage(cmd, optionsHeading, seeAlsoHeading, gen));
  auto page = gen(cmd);
  std::string refs;
  // Each entry begins with ", " so that it can follow the existing references. When there are
  // none, the first two characters are dropped: ", a, b" becomes "a, b".
  for (auto* sub : ManualCommands(cmd))
    if (isTopic(*sub)) refs += fmt::format(", \\fB{}-{}(1)\\fP", cmd.Name(), sub->Name());
  auto at = page.find(seeAlsoHeading);
  // Without a references section or without topics the page goes out unchanged.
  if (at == std::string::npos || refs.empty()) return out(page);
  auto lineStart = at + seeAlsoHeading.size();
  auto lineEnd = page.find('\n', lineStart);
  if (lineEnd == std::string::npos) lineEnd = page.size();
  std::string line = page.substr(lineStart, lineEnd - lineStart);
  line = line.empty() ? refs.substr(2) : line + refs;
  std::string rest = lineEnd < page.size() ? page.substr(lineEnd + 1) : std::string();
  return out(page.substr(0, at) + std::string(seeAlsoHeading) + line + "\n" + rest);
}

// The returned tree is already escaped and is meant for GenMan as it stands; escaping it again
// would double the backslashes. It is built with empty dependencies, as a source of texts.
std::unique_ptr<cli::Command> ManualRoot() {
  auto root = NewRoot(Dependencies{});
  escapeTree(*root);
  return root;
}

std::unique_ptr<cli::Command> manCommand(application& app) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "man [command...]";
  declare(*cmd, {.output = outputKind::text, .reason = "man pages are troff", .offline = true, .repoFree = true});
  cmd->Args = cli::ArbitraryArgs;
  auto* output = cmd->Flags().String("output-file", "o", "", "Write the man page to a new file (default stdout)");
  // `output` points into the flags of this command, and `app` is held by reference, so both must
  // still exist when the command runs.
  cmd->Run = [&app, output](cli::Command& c, const cli::Args& args) -> Error {
    // One page builds the commands on its path only; the whole manual builds
    // every command.
    commandTree tree(Dependencies{});
    auto* docs = &tree.root();
    auto found = docs->Find(args);
    // Words left over after the search mean that the path names no command, even if its beginning
    // does.
    if (!found || !found->second.empty()) return clierr::Usage("unknown manual command; use vn help to list commands");
    manHeader header;
    commandEnv env(app, c);
    header.date = ManualDate([&env](std::string_view name) { return env.getenv(name); });
    auto* target = found->first;
    bool all = args.empty();
    // The tree has to be complete before escapeTree below, which would otherwise pass over
    // commands added later.
    if (all) buildTree(*docs);
    // The parents' texts are escaped too, starting above the target so that the target is not done
    // twice. For the whole manual the target is the root, and this loop does nothing.
    for (auto* above = target->Parent(); above; above = above->Parent()) escapeCommand(*above);
    // One page shows its subcommands' names only, which need no escaping.
    if (all) escapeTree(*target);
    else escapeCommand(*target);
    auto ctx = c.Context();
    // No value and "-" both mean standard output. With a file name, the pages are written through
    // the writer that publish supplies.
    if (!output->empty() && *output != "-") {
      return publish(c, *output, false, false, [&](terminal::Writer& w) {
        return writePages(
            *target, header, [&w](std::string_view page) { return w.Write(page); }, all, ctx);
      });
    }
    return writePages(
        *target, header, [&c](std::string_view page) { return c.WriteOut(page); }, all, ctx);
  };
  return cmd;
}

namespace {
// Registered during static initialisation; the constant exists so that the call runs.
const bool manRegistered = registerCommand({
    .name = "man",
    .summary = "Generate the full manual or a command's man page",
    .build = [](application& a) { return manCommand(a); },
    .hidden = true,
});
}  // namespace

}  // namespace vn::app
