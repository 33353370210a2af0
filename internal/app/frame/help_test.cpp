/*
 * Checks what the help system prints and which errors it gives. Some tests call the help functions
 * directly, on small command trees built by hand; the others pass a command line to a Harness and
 * compare exit code, standard output and standard error. Expected texts are mostly exact, blanks
 * included, so a change of wording, order or padding shows up here. The helpers at and listedUnder
 * turn a page into positions and names, so order and grouping can be checked without fixing the
 * whole page.
 */
#include "internal/app/frame/command.h"
#include "internal/app/frame/help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::EndsWith;

// A missing part is recorded as a failure, but the test goes on with npos, the largest size_t. An
// order check such as EXPECT_LT(examples, learn) can then still pass, so this helper's report is
// the one to read.
std::size_t at(const std::string& text, std::string_view part) {
  auto pos = text.find(part);
  EXPECT_NE(pos, std::string::npos) << "missing " << part;
  return pos;
}

TEST(HelpText, WrapAndIndent) {
  EXPECT_EQ(wrap("", 10), "");
  EXPECT_EQ(wrap("  \n\t ", 10), "");
  // "aa bb" fills the 5 bytes exactly, and the double blank before dd shrinks to one.
  EXPECT_EQ(wrap("aa bb\ncc  dd", 5), "aa bb\ncc dd");
  EXPECT_EQ(wrap("a verylongword b", 4), "a\nverylongword\nb");
  EXPECT_EQ(indent("a\n\nb"), "  a\n\n  b");
}

TEST(HelpText, FlagBlocksAlignAndStripCommonIndentation) {
  cli::FlagSet set;
  std::string s;
  bool b = false, t = true;
  set.StringVar(&s, "repo", "R", "", "Select a `OWNER/REPO`");
  set.BoolVar(&b, "web", "", false, "Open the browser");
  set.BoolVar(&t, "color", "", true, "Use colors");
  set.BoolVar(&b, "help", "h", false, "help for x");
  std::vector<cli::FlagPtr> flags;
  for (auto name : {"repo", "web", "color", "help"}) flags.push_back(set.LookupShared(name));
  // The longest left part, "-R, --repo OWNER/REPO", has 21 bytes and three blanks follow it, so
  // each description starts after 24 bytes. The word in backquotes becomes the value's
  // placeholder, a true default is spelled out while false and empty ones are not, and the help
  // flag's own text gives way to a fixed one.
  EXPECT_EQ(flagUsages(flags),
            "-R, --repo OWNER/REPO   Select a OWNER/REPO\n"
            "    --web               Open the browser\n"
            "    --color             Use colors (default true)\n"
            "-h, --help              Show help for command");
  EXPECT_EQ(flagUsages({set.LookupShared("help")}), "-h, --help   Show help for command");
  // Without a shorthand in the block, the four blanks that stand in for one are common to all
  // lines and are dropped.
  EXPECT_EQ(flagUsages({set.LookupShared("web")}), "--web   Open the browser");
  // The help page's copy never touches the flag itself.
  EXPECT_EQ(set.Lookup("help")->Usage, "help for x");
}

TEST(HelpPage, RootPageSectionsAndHelpCommandAgree) {
  Harness h;
  auto page = h.run({"--help"});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_THAT(page.out, StartsWith("Work seamlessly with Vorna from the command line.\n\nUSAGE\n"
                                   "  vn <command> <subcommand> [flags]\n\n"));
  auto additional = at(page.out, "ADDITIONAL COMMANDS\n");
  auto topics = at(page.out, "HELP TOPICS\n");
  auto flags = at(page.out, "FLAGS\n  --help      Show help for command\n  --version   Show vn version\n");
  auto examples = at(page.out, "EXAMPLES\n  $ vn issue create\n");
  auto learn = at(page.out, "LEARN MORE\n");
  EXPECT_LT(additional, topics);
  EXPECT_LT(topics, flags);
  EXPECT_LT(flags, examples);
  EXPECT_LT(examples, learn);
  EXPECT_THAT(page.out, HasSubstr("  environment:"));
  EXPECT_THAT(page.out, HasSubstr("  version:"));
  EXPECT_THAT(page.out, HasSubstr("  completion:"));
  EXPECT_THAT(page.out, Not(HasSubstr("help:")));
  EXPECT_THAT(page.out, Not(HasSubstr("ALIAS COMMANDS")));
  EXPECT_THAT(page.out, Not(HasSubstr("\x1b[")));
  EXPECT_THAT(page.out, EndsWith("`vn help exit-codes`.\n"));

  // With no words after help, helpAction ends at the root with nothing left over and shows the
  // root's page.
  auto help = h.run({"help"});
  EXPECT_EQ(help.out, page.out);
}

// The names listed under one heading of the root page, up to the next blank line.
std::vector<std::string> listedUnder(const std::string& page, std::string_view heading) {
  std::vector<std::string> names;
  // The heading must be followed directly by a line end. One that is missing gives an empty list,
  // so the caller's matcher reports it.
  auto pos = page.find(std::string(heading) + "\n");
  if (pos == std::string::npos) return names;
  pos += heading.size() + 1;
  while (pos < page.size() && page[pos] != '\n') {
    auto end = page.find('\n', pos);
    auto line = page.substr(pos, end - pos);
    // For "  issue:   text" first is 2 and the colon is at 7, so the 5 bytes from 2 on, "issue",
    // are kept.
    auto first = line.find_first_not_of(' ');
    names.push_back(line.substr(first, line.find(':') - first));
    pos = end + 1;
  }
  return names;
}

TEST(HelpPage, RootGroupsHoldTheirCommandsOnly) {
  Harness h;
  auto page = h.run({"--help"});
  ASSERT_EQ(page.code, 0) << page.err;
  // UnorderedElementsAre needs the exact set, so a command added to or moved out of this group
  // must be changed here too. The additional group is only checked for containing four names and
  // may hold others.
  EXPECT_THAT(listedUnder(page.out, "CORE COMMANDS"),
              ::testing::UnorderedElementsAre("auth", "browse", "issue", "org", "pr", "release", "repo"));
  EXPECT_THAT(listedUnder(page.out, "ACTIONS COMMANDS"),
              ::testing::UnorderedElementsAre("run", "runner", "secret", "variable", "workflow"));
  auto additional = listedUnder(page.out, "ADDITIONAL COMMANDS");
  for (auto name : {"label", "milestone", "time", "completion"}) EXPECT_THAT(additional, ::testing::Contains(name));
}

// The root's help, suggestions and completion read the registrations; they
// must say what the commands say once built.
TEST(HelpPage, RootListingFromRegistrationsMatchesTheBuiltCommands) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  // root is a structured binding, which a C++17 lambda cannot capture by default; the init-capture
  // gives it a plain reference instead. Each call writes one help page to the harness and returns
  // the suggestions and completions as text.
  auto listing = [&, &root = root] {
    std::string out;
    root->Help();
    for (std::string typed : {"isue", "comments", "pul", "ext", "secrt", "hooks", "open", "ma", "zzzz"})
      out += typed + ": " + text::Join(root->SuggestionsFor(typed), " ") + "\n";
    for (const auto& c : helpCompletion(*root, {}, "").candidates) out += c + "\n";
    return out;
  };
  // Must come before BuildCommands: this listing is made from the registrations, and the loop
  // after it proves that asking for help, suggestions and completion built none of the registered
  // commands.
  auto lazy = listing();
  for (const auto& r : registeredCommands()) EXPECT_EQ(root->Built(r.name), nullptr) << r.name << " was built";
  root->BuildCommands();
  EXPECT_EQ(listing(), lazy);
  // The harness now holds two root pages, one from each listing. Equal halves mean equal pages; a
  // second page of another length would shift the middle and fail as well.
  EXPECT_EQ(h.out().substr(0, h.out().size() / 2), h.out().substr(h.out().size() / 2));
  EXPECT_THAT(lazy, HasSubstr("isue: issue\n"));
  EXPECT_THAT(lazy, HasSubstr("ext: extension\n"));
}

TEST(HelpPage, SubcommandPageListsItsFlagsAndTheGlobalOnesThatApply) {
  Harness h;
  auto page = h.run({"completion", "zsh", "--help"});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_THAT(page.out, StartsWith("Generate the completion script for zsh. It needs compinit; enable it\n"));
  EXPECT_THAT(page.out, HasSubstr("USAGE\n  vn completion zsh [flags]\n"));
  EXPECT_THAT(page.out, HasSubstr("FLAGS\n  --no-descriptions   Disable completion descriptions\n"));
  // Repository-free and text-only: neither --repo nor the output flags.
  EXPECT_THAT(page.out, HasSubstr("INHERITED FLAGS\n  -h, --help   Show help for command\n\n"
                                  "  Global flags: --host, --user, --sudo, --no-input, --interactive, --debug "
                                  "(see vn help environment)\n"));
  EXPECT_THAT(page.out,
              HasSubstr("EXAMPLES\n  $ source <(vn completion zsh)\n  $ vn completion zsh > \"${fpath[1]}/_vn\"\n"));
  EXPECT_THAT(page.out, Not(HasSubstr("--repo")));

  auto group = h.run({"completion"});
  ASSERT_EQ(group.code, 0) << group.err;
  EXPECT_THAT(group.out, HasSubstr("USAGE\n  vn completion <command> [flags]\n\nAVAILABLE COMMANDS\n  bash:"));
  EXPECT_THAT(group.out, Not(HasSubstr("CORE COMMANDS")));
}

TEST(HelpPage, SharedFlagsFollowTheCommandPath) {
  cli::Command root;
  root.Use = "vn";
  auto add = [](cli::Command& parent, std::string use) {
    auto c = std::make_unique<cli::Command>();
    c->Use = std::move(use);
    c->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    return parent.AddCommand(std::move(c));
  };
  auto* repo = add(root, "repo");
  auto* clone = add(*repo, "clone");
  auto* list = add(*repo, "list");
  declare(*list, {.repoFree = true});
  auto* ext = add(root, "extension");
  auto* exec = add(*ext, "exec");
  auto* extList = add(*ext, "list");
  auto* issue = add(root, "issue");
  auto* close = add(*issue, "close");
  declare(*close, {.output = outputKind::text, .reason = "no resource", .confirms = true});
  // clone, exec and the extension's list declare nothing, so what they show follows from their
  // place in the tree: clone under repo gets only cwd, exec under extension gets repo too. The
  // list under repo loses even cwd through repoFree, and confirms brings yes to close.
  struct Case {
    cli::Command* cmd;
    bool repo, remote, cwd, yes;
  } cases[] = {
      {clone, false, false, true, false},   {list, false, false, false, false}, {exec, true, false, true, false},
      {extList, false, false, true, false}, {close, true, true, true, true},
  };
  for (const auto& c : cases) {
    // A copy that can be changed, because operator[] inserts a missing name as false. A name left
    // out of the map therefore reads like a flag that is not listed.
    auto shown = sharedFlags(*c.cmd);
    SCOPED_TRACE(c.cmd->CommandPath());
    EXPECT_EQ(shown["repo"], c.repo);
    EXPECT_EQ(shown["remote"], c.remote);
    EXPECT_EQ(shown["cwd"], c.cwd);
    EXPECT_EQ(shown["yes"], c.yes);
    EXPECT_FALSE(shown["json"]);
  }
}

TEST(HelpPage, OwnFlagOfAGlobalNameStaysUnderFlags) {
  cli::Command root;
  root.Use = "vn";
  std::string repo, json, tmpl, own;
  root.PersistentFlags().StringVar(&repo, "repo", "R", "", "Select a repository as `OWNER/REPO`");
  root.PersistentFlags().StringVar(&json, "json", "", "", "Output JSON with `fields`");
  root.PersistentFlags().StringVar(&tmpl, "template", "", "", "Format JSON output using a `template`");
  auto issue = std::make_unique<cli::Command>();
  issue->Use = "issue";
  auto create = std::make_unique<cli::Command>();
  create->Use = "create";
  declare(*create, {.output = outputKind::fields, .fields = {"number", "url"}});
  create->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  // Same name as the root's persistent flag, so the command's own one hides it: the global text
  // must appear in neither block, and -T stays in the first.
  create->Flags().StringVar(&own, "template", "T", "", "Start from a `name`d template");
  auto* c = issue->AddCommand(std::move(create));
  root.AddCommand(std::move(issue));
  // Adds -h, --help to the command before helpFlags reads its flags; the expected block ends with
  // it.
  c->InitDefaultHelpFlag();
  auto [flags, inherited] = helpFlags(*c);
  EXPECT_EQ(flags, "-T, --template name   Start from a named template");
  EXPECT_EQ(inherited,
            "-R, --repo OWNER/REPO   Select a repository as OWNER/REPO\n"
            "    --json fields       Output JSON with fields\n"
            "-h, --help              Show help for command");
  EXPECT_THAT(extraSections(*c).back().body, "number, url");
}

TEST(HelpPage, BoldTitlesOnlyOnAColourTerminal) {
  Harness h;
  h.outTTY = true;
  auto o = h.run({"completion", "bash", "--help"});
  EXPECT_THAT(o.out, HasSubstr("\x1b[1mUSAGE\x1b[0m\n  vn completion bash [flags]\n"));
  // NO_COLOR turns bold off on the same terminal. The check below has the newline directly before
  // USAGE, so no escape sequence can stand between them.
  h.env["NO_COLOR"] = "1";
  EXPECT_THAT(h.run({"completion", "bash", "--help"}).out, HasSubstr("\nUSAGE\n"));
}

TEST(HelpTopics, TopicsPrintTheirTextOnly) {
  Harness h;
  auto codes = h.run({"help", "exit-codes"});
  ASSERT_EQ(codes.code, 0) << codes.err;
  // Each row is two blanks, the code padded to 5 bytes and the text: 0 gets four blanks, 130 gets
  // two, and a continuation row starts with seven.
  EXPECT_THAT(codes.out, StartsWith("vn exits with one of these codes:\n\n  0    success, including an empty list\n"));
  EXPECT_THAT(codes.out, HasSubstr("\n       a wait that ran out of its --timeout"));
  EXPECT_THAT(codes.out, HasSubstr("\n  130  interrupted with Ctrl-C, also at a prompt\n\n"));
  EXPECT_THAT(codes.out, EndsWith("an extension exits with its own code.\n"));
  EXPECT_THAT(codes.out, Not(HasSubstr("USAGE")));
  EXPECT_EQ(h.run({"exit-codes", "--help"}).out, codes.out);

  auto env = h.run({"help", "environment"});
  ASSERT_EQ(env.code, 0) << env.err;
  auto csv = at(env.out, "\n      --csv fields ");
  auto jq = at(env.out, "\n  -q, --jq expression ");
  auto yes = at(env.out, "\n  -y, --yes ");
  EXPECT_LT(csv, jq);
  EXPECT_LT(jq, yes);
  EXPECT_THAT(env.out, HasSubstr("Accept confirmations without prompting\n\nThe repository comes from"));
  EXPECT_THAT(env.out, HasSubstr("\n  VORNA_CLI_CONFIG_DIR                configuration directory;"));
  EXPECT_THAT(env.out, HasSubstr("\n                                      else GITHUB_SERVER_URL\n"));
  EXPECT_THAT(env.out, EndsWith("Preferences in config.yml are described in vn config --help.\n"));
}

TEST(HelpCommand, UnknownWordsAreUsageErrorsWithSuggestions) {
  Harness h;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"help", "env"}, "unknown help topic \"env\"; did you mean environment?"},
      {{"help", "exit"}, "unknown help topic \"exit\"; did you mean exit-codes?"},
      {{"help", "nosuchthing"}, "unknown help topic \"nosuchthing\"; run vn help to list commands and topics"},
      {{"help", "completion", "nosuch"},
       "unknown help topic \"completion nosuch\"; run vn help to list commands and topics"},
      {{"help", "completion", "bas"}, "unknown help topic \"completion bas\"; did you mean bash?"},
  };
  // The message quotes all words after help, but a suggestion is sought only for the first one
  // that led nowhere: "completion bas" is quoted, and bas leads to bash.
  for (const auto& c : cases) {
    auto o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  // An empty word begins every name, so all four topics are suggested, after what SuggestionsFor
  // finds.
  auto all = h.run({"help", ""});
  EXPECT_EQ(all.code, 2);
  EXPECT_THAT(all.err, HasSubstr("did you mean "));
  EXPECT_THAT(all.err, HasSubstr(" or environment or exit-codes or extensions or formatting?"));
  // Surplus words after a command without subcommands are ignored.
  auto extra = h.run({"help", "completion", "bash", "extra"});
  EXPECT_EQ(extra.code, 0);
  EXPECT_THAT(extra.out, HasSubstr("vn completion bash [flags]"));
}

TEST(HelpCommand, CompletionOffersTopicsAndCommands) {
  Harness h;
  auto o = h.run({"__complete", "help", "e"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Commands and topics share one list in name order, each with its short text after a tab. The
  // last line carries the directive, here the one with which helpCompletion turns file names off.
  EXPECT_EQ(o.out,
            "environment\tEnvironment variables and global flags\n"
            "exit-codes\tExit codes used by vn\n"
            "extension\tManage vn extensions\n"
            "extensions\tHow vn runs extensions, and what they may do\n"
            ":4\n");
  auto h2 = h.run({"__complete", "help", "he"});
  EXPECT_EQ(h2.out, ":4\n");
}

TEST(CompletionCommand, ScriptsSpeakTheRequestProtocolAndRefuseSurplusArguments) {
  Harness h;
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    auto o = h.run({"completion", shell});
    ASSERT_EQ(o.code, 0) << shell << o.err;
    // The blanks on both sides tell __complete from __completeNoDesc, which begins the same.
    EXPECT_THAT(o.out, HasSubstr(" __complete ")) << shell;
    auto plain = h.run({"completion", shell, "--no-descriptions"});
    EXPECT_THAT(plain.out, HasSubstr(" __completeNoDesc ")) << shell;
    auto surplus = h.run({"completion", shell, "extra"});
    EXPECT_EQ(surplus.code, 2) << shell;
  }
  EXPECT_EQ(h.run({"completion", "tcsh"}).code, 2);
  auto json = h.run({"completion", "bash", "--json", "x"});
  // The refusal carries the reason that completionInstallHelp declares.
  EXPECT_EQ(json.code, 2);
  EXPECT_THAT(json.err, HasSubstr("completion prints a shell script"));
}

}  // namespace
}  // namespace vn::app
