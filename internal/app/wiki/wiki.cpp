// vn wiki: the group, and what its commands share.
#include "internal/app/wiki/wiki.h"

#include <fmt/format.h>

#include "internal/app/frame/completion.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

// U+0000..U+001F, U+007F..U+009F; `len` is the byte length of the control
// character at `i`, 0 for none.
std::size_t controlAt(const std::string& s, std::size_t i) {
  // Plain char may be signed, in which case 0xc2 would be negative and the comparisons below would
  // fail.
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) return 1;
  // UTF-8 writes U+0080 to U+009F as 0xc2 followed by 0x80 to 0x9f. The length test keeps a lone
  // 0xc2 at the end of the string from reading past it.
  if (c == 0xc2 && i + 1 < s.size()) {
    auto d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f) return 2;
  }
  return 0;
}

bool hasControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (controlAt(s, i)) return true;
  return false;
}

// validate and read both go through this one description, so they cannot disagree about which
// flags were given.
terminal::TextSource contentSource(const wikiContent& c, const givenFlags& given) {
  return terminal::TextSource{.InlineFlag = "body",
                              .FileFlag = "body-file",
                              .InlineGiven = given("body"),
                              .FileGiven = given("body-file"),
                              .Inline = c.body,
                              .File = c.file,
                              .HasEditorFlag = true,
                              .Editor = c.editor};
}

}  // namespace

// In the plain form, a single quote closes the string, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. Everything else, backslashes included, is literal there.
std::string argumentQuote(const std::string& text) {
  if (!hasControl(text)) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string out = "$'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::size_t n = controlAt(text, i);
    // The named escapes are tested before the numeric ones, because tab, newline and carriage
    // return also have n == 1. Two hex digits are always written, so a digit that follows in the
    // text is not taken as part of the escape.
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (n == 1) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    else if (n == 2) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else out += c;
  }
  return out + "'";
}

void wikiContent::registerFlags(cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&title, "title", "t", "", "Page title");
  f.BoolVar(&editor, "editor", "e", false, "Write the page content in an editor");
  f.StringVar(&body, "body", "b", "", "Page content");
  f.StringVar(&file, "body-file", "F", "", "Read the page content from a file, or - for standard input");
  f.StringVar(&message, "message", "m", "", "Commit message of the change");
}

Error wikiContent::validate(const givenFlags& given) const {
  return terminal::validateTextSources(contentSource(*this, given));
}

Result<std::string> wikiContent::read(commandEnv& env, const givenFlags& given) const {
  // An empty result can also come from an empty body, so callers look at the flags to tell the two
  // apart.
  if (!given("body") && !given("body-file")) return std::string();
  return terminal::readTextSource(contentSource(*this, given), *env.streams().In);
}

// Puts the content in the first form that works: the named file, the inline body, a draft, and at
// last --editor when no draft path exists. With title Home and body hi, the result is vn wiki edit
// Home -b hi, each value quoted, then the repository fragment.
std::string wikiContent::editCommand(terminal::DraftRecord& drafts, const givenFlags& given, terminal::Draft& draft,
                                     const std::string& content, const std::string& repoFragment) const {
  const std::string t(text::TrimSpace(title));
  const std::string q = argumentQuote(t);
  // A title such as -x would be parsed as a flag, so it goes last, after a -- separator.
  const bool dashed = !t.empty() && t[0] == '-';
  std::string line = "vn wiki edit";
  if (!dashed) line += " " + q;
  // The limit is 80 bytes, not characters. A newline is a control character, so a body of several
  // lines goes to a draft however short it is.
  const bool inlineFits = given("body") && body.size() <= 80 && !hasControl(body);
  const bool namedFile = given("body-file") && file != "-";
  if (!namedFile) {
    // A draft that already has a path is reused. A new one is assigned through the reference, so
    // the caller sees it as well.
    if (draft.Path.empty() && !inlineFits) draft = drafts.keep(content);
    if (inlineFits) line += " -b " + argumentQuote(body);
    else if (!draft.Path.empty()) line += " -F " + argumentQuote(draft.Path);
    else line += " --editor";
  } else {
    line += " -F " + argumentQuote(file);
  }
  if (given("message")) line += " -m " + argumentQuote(message);
  // Appended as it is, so it must arrive already quoted, and before the separator, after which
  // flags are no longer recognised.
  line += repoFragment;
  if (dashed) line += " -- " + q;
  return line;
}

terminal::DraftResult wikiBody(commandEnv& env, bool editor, const std::string& initial) {
  if (editor) return env.editDraft(initial);
  // The editor is tried first, so --editor does not depend on being able to prompt.
  if (!env.canPrompt()) return {terminal::Draft{}, terminal::missingBody(env.name())};
  return env.bodyEditor("Body (markdown):")(env.ctx(), initial);
}

Result<wikiTarget> wikiService(commandEnv& env) {
  auto [t, err] = env.resolve(true);
  if (err) return Fail(err);
  // Built while t still holds its client; the next line moves t away, so the order matters.
  services::Wiki wiki{*t.client, t.Repo};
  return wikiTarget{std::move(t), std::move(wiki)};
}

cli::CompletionFunc completeWikiPages(application& app) {
  return apiCompletion(
      app, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        // One request for up to 50 titles; pages beyond these are not suggested.
        auto first = services::Wiki{*t.client, t.Repo}.ListPage(ctx, 50, 1);
        if (!first) return Fail(first.error());
        return describe(first->Items, [](const services::WikiPage& p) { return std::pair{p.Title, std::string()}; });
      });
}

namespace {

std::unique_ptr<cli::Command> wikiCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "wiki";
  group->Long = "List, view, create, edit and delete the pages of a repository's wiki, and list their revisions.";
  // view, create and edit declare fields output without a record of their own, while list and
  // revisions name theirs.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::WikiPage>()});
  return group;
}

// The builders are passed as callbacks that hold app by reference, so app must still exist
// whenever one is called.
void wikiSubcommands(application& app, subcommandAdder& add) {
  add("list", "List wiki pages", [&] { return wikiListCommand(app); });
  add("view", "View a wiki page", [&] { return wikiViewCommand(app); });
  add("revisions", "List revisions of a wiki page", [&] { return wikiRevisionsCommand(app); });
  add("create", "Create a wiki page", [&] { return wikiCreateCommand(app); });
  add("edit", "Edit a wiki page", [&] { return wikiEditCommand(app); });
  add("delete", "Delete a wiki page", [&] { return wikiDeleteCommand(app); });
}

// Initialising this constant is what registers the group; its value is not read here.
const bool wikiRegistered = registerCommand({
    .name = "wiki",
    .summary = "Manage repository wiki pages",
    .build = wikiCommand,
    .eachSubcommand = wikiSubcommands,
});

}  // namespace

}  // namespace vn::app
