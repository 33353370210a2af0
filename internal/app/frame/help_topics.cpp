/*
 * Composes the texts of the help topics, carries out the help command with its completion and
 * errors, and gives the completion command its texts. One table pairs each topic name with the
 * function that composes its text: helpTopics makes commands from it that have no long text yet,
 * and layOutTopic later finds the same row by name and fills the text in. helpAction walks the
 * words through the command tree and either shows the page it reaches or hands over to
 * unknownHelpTopic. Preference names, choices and several environment variables are taken from the
 * settings keys rather than spelled out again.
 */
#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/help.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/settings/keys.h"

namespace vn::app {

namespace {

// One line of a table. The texts are broken by hand, since table does not wrap: a long text
// continues in a further row with an empty key.
struct row {
  std::string key;
  std::string text;
};

// A constexpr reference needs a constant expression that names an object of static storage. These
// lookups are therefore done while compiling, and the references hold for the whole run, also when
// a topic is laid out late.
constexpr const auto& timeoutKey = settings::PreferenceKey("http_timeout");
constexpr const auto& defaultHostKey = settings::PreferenceKey("default_host");
constexpr const auto& editorKey = settings::PreferenceKey("editor");
constexpr const auto& pagerKey = settings::PreferenceKey("pager");
constexpr const auto& browserKey = settings::PreferenceKey("browser");
constexpr const auto& colorKey = settings::PreferenceKey("color");
constexpr const auto& extensionsKey = settings::PreferenceKey("extensions");
// Of this key and the next only the variable name is used, in the environment topic's rows about
// VORNA_TOKEN.
constexpr const auto& insecureKey = settings::InstanceKey("insecure");
constexpr const auto& sshHostKey = settings::InstanceKey("ssh_host");

// std::string has no implicit conversion from string_view, so a view needs this to stand as a key
// in a row.
std::string str(std::string_view s) { return std::string(s); }

// Two blanks, the key padded to `width`, then the text; an empty key
// continues the row above.
std::string table(std::initializer_list<row> rows, std::size_t width) {
  std::string out;
  // The inner braces take the width as the next argument. A key as long as the width or longer is
  // not cut and its text follows without a gap, so the width has to exceed the longest key: 130 at
  // width 5 is followed by two blanks.
  for (const auto& r : rows) out += fmt::format("  {:<{}}{}\n", r.key, width, r.text);
  return out;
}

// wrap ends without a newline, so one is added here; the blank line between paragraphs is up to
// the caller. Runs of blanks in the text are not kept, which is why tables and examples are
// appended without this function.
std::string paragraph(std::string_view text) { return wrap(text, 90) + "\n"; }

// Takes the flags only to fit the function pointer in topicSpec; this text does not depend on
// them.
std::string exitCodesText(const cli::FlagSet&) {
  std::string out = "vn exits with one of these codes:\n\n";
  // Width 5 is the longest code, 130, and two blanks. The JSON sample in environmentText shows
  // code 4 with the meaning given here, so the two have to change together.
  out += table(
      {
          {"0", "success, including an empty list"},
          {"1", fmt::format("the command failed, also when the instance did not respond within {}", timeoutKey.name)},
          {"2", "usage error: an unknown command or flag, or a missing or invalid argument"},
          {"3", "canceled: a declined confirmation, a prompt left with Esc (or Ctrl-D with TERM=dumb),"},
          {"", "a wait that ran out of its --timeout, such as vn run watch or vn pr checks --watch,"},
          {"", "or a browser authorization of vn auth login not completed within 2 minutes"},
          {"4", "authentication is missing or was rejected, or the token lacks a scope the request needs"},
          {"5", "vn run watch and vn workflow run --follow: the run completed without success"},
          {"6", "vn run watch --expect-head: the run is for another commit; vn pr merge: the head of"},
          {"", "the pull request is not the commit to merge, such as the one --match-head-commit names"},
          {"8", "vn pr checks: some checks are still pending"},
          {"130", "interrupted with Ctrl-C, also at a prompt"},
      },
      5);
  out += "\nA command may document further codes in its help; an extension exits with its own code.\n";
  return out;
}

std::string environmentText(const cli::FlagSet& persistent) {
  // Broken by hand and not wrapped, so each line needs its own newline; the second one at the end
  // leaves a blank line before the flags.
  std::string out =
      "Global flags work with every built-in command, before or after the command name. An\n"
      "extension takes only --host, --repo, --user, --cwd, --no-input and --yes, before its name\n"
      "(see vn help extensions):\n\n";
  // A vector of its own, so that sorting does not disturb the order in the root's flag set. The
  // flags it points to are still the root's.
  std::vector<cli::FlagPtr> flags = persistent.All();
  // Ordered by long name whatever the shorthand: --csv comes before -q, --jq, and -y, --yes after
  // both.
  std::stable_sort(flags.begin(), flags.end(),
                   [](const cli::FlagPtr& a, const cli::FlagPtr& b) { return a->Name < b->Name; });
  // flagUsages strips the indentation common to its lines, so the two blanks must be added after
  // it. It returns no final newline: the first of the two here ends the last flag's line and the
  // second makes the blank line.
  out += indent(flagUsages(flags)) + "\n\n";
  // The text passes through fmt::format before it is wrapped, so the inserted preference name
  // counts in the line length. A literal brace in it would have to be doubled.
  out += paragraph(fmt::format(
      "The repository comes from --repo, VORNA_CLI_REPO, the Git remote named by --remote, the git "
      "configuration key vn.repository (set by vn repo set-default), or a Git remote, taken in this order: the "
      "{} preference, the base remote that vn pr checkout recorded, the current branch's remote, upstream, "
      "origin. Remotes on instances without an account, or not on the --host instance or the VORNA_TOKEN "
      "instance, are skipped. A clone with both upstream and origin targets upstream: a branch tracking origin "
      "does not select the fork.",
      settings::PreferenceKey("remote").name));
  out += "\n";
  out += paragraph(fmt::format(
      "The instance comes from the repository URL, --host, VORNA_CLI_HOST or VORNA_INSTANCE_URL, the "
      "{} preference, the only instance with an account, or, among several or none, the instance of "
      "the clone's repository. vn repo clone --find-instance looks a repository named without an instance up on "
      "each instance with an account.",
      defaultHostKey.name));
  out += "\nEnvironment variables:\n\n";
  // Width 36 leaves two blanks after the 34 bytes of "VORNA_CLI_HOST, VORNA_INSTANCE_URL"; a
  // longer key needs a wider column. Rows that use str take the variable's name from a settings
  // key, the others have it written out.
  out += table(
      {
          {"VORNA_CLI_CONFIG_DIR", "configuration directory; vn config path prints the files"},
          {"VORNA_CLI_HOST, VORNA_INSTANCE_URL", fmt::format("instance URL, overriding {}", defaultHostKey.name)},
          {"VORNA_SERVER_URL", "in Vorna Actions, the VORNA_TOKEN instance when no other is set,"},
          {"", "else GITHUB_SERVER_URL"},
          {"VORNA_TOKEN", "access token for that instance instead of stored credentials;"},
          {"", "without read:user, only commands that need not know its"},
          {"", "account work (see vn auth login --help)"},
          {str(insecureKey.environment), "with VORNA_TOKEN, skip TLS verification when true"},
          {str(sshHostKey.environment), "with VORNA_TOKEN, SSH host that identifies the instance's remotes"},
          {"VORNA_CLI_USER", "account on the selected instance, like --user"},
          {"VORNA_CLI_REPO", "repository as OWNER/REPO or URL, like --repo"},
          {str(editorKey.environment), fmt::format("{}, overriding config.yml", editorKey.name)},
          {str(pagerKey.environment), fmt::format("{}, overriding config.yml", pagerKey.name)},
          {str(colorKey.environment),
           fmt::format("{} preference: {}", colorKey.name, settings::ChoiceText(colorKey.choices))},
          {"VORNA_CLI_ERROR_FORMAT", "how failures are reported on stderr: text or json (see below)"},
          {str(timeoutKey.environment), "longest wait for an answer, overriding config.yml"},
          {"VORNA_CLI_DATA_DIR", "data directory; installed extensions are in its extensions/"},
          {str(extensionsKey.environment), "when set, turns extensions off"},
          {"VORNA_CLI_NO_UPDATE_NOTIFIER", "when set, vn does not check for a new release (vn upgrade --help)"},
          {"VORNA_CLI_DOWNLOAD_URL", "where vn upgrade downloads releases from"},
          {"NO_COLOR", "disables automatic color when set, even with CLICOLOR_FORCE"},
          {"CLICOLOR_FORCE", "unless empty or 0, colors stderr, even when redirected, and"},
          {"", "a terminal stdout despite CLICOLOR=0 or TERM=dumb"},
          {"CLICOLOR", "disables automatic color on a terminal when 0"},
          {"VISUAL, EDITOR, PAGER, BROWSER", fmt::format("{} (VISUAL first), {} and {} when config.yml sets none",
                                                         editorKey.name, pagerKey.name, browserKey.name)},
          {"TERM", "dumb asks each prompt as a line of text, for screen readers,"},
          {"", "and turns off automatic color"},
      },
      36);
  out += "\n";
  out += paragraph(
      "Piped or redirected standard output is data and is never colored by the color settings; only a "
      "command's own --color always does (such as vn pr diff --color always).");
  out += "\n";
  out += paragraph(
      "With VORNA_CLI_ERROR_FORMAT set to json, a failure prints one line of JSON on standard error instead of "
      "text, and the exit code stays that of vn help exit-codes:");
  // Kept out of paragraph, since the message holds blanks at which wrap could break it, while the
  // text above promises one line of JSON. The raw string spares escaping the quotes.
  out +=
      "\n  "
      R"({"error":{"code":4,"kind":"authentication","message":"authentication rejected; run vn auth login","status":401}})"
      "\n\n";
  out += paragraph(
      "kind is one of failure, usage, canceled, authentication, unsuccessful, head_mismatch and pending; status, "
      "the HTTP status of the forge's answer, is present when there was one; draft, the path where the text of a "
      "failed or canceled command was saved, is present when one was saved, and drafts lists every file kept, "
      "draft first.");
  // The newline in front makes the blank line, because the paragraph before ends in only one.
  out += "\nPreferences in config.yml are described in vn config --help.\n";
  return out;
}

std::string extensionsText(const cli::FlagSet&) {
  std::string out;
  out += paragraph(
      "An extension is an executable named vn-NAME, or gh-NAME for a GitHub CLI extension, that vn extension "
      "install puts in the extensions directory of $VORNA_CLI_DATA_DIR, or of vorna-cli under the XDG data "
      "directory, and that vn NAME runs. Built-in commands always win over an extension.");
  out += "\n";
  out += paragraph(
      "Installing takes the release asset NAME-OS-ARCH or REPO-OS-ARCH (with .exe on Windows) of the latest "
      "release, else one whose name ends in OS-ARCH, else a clone of the repository, which must hold an "
      "executable vn-NAME at its root. An asset is checked against the SHA-256 that GitHub recorded at upload, "
      "else against the release's checksums.txt in sha256sum format; with neither, the install asks with a "
      "default of no, or proceeds with --yes. An optional vn-extension.yml in the repository declares:");
  out += "\n";
  // Width 16 is the 14 bytes of min_vn_version and two blanks. The paragraph above ends in
  // "declares:" and leads into these rows, so nothing may come between them.
  out += table(
      {
          {"description", "what the extension does, shown in vn help"},
          {"min_vn_version", "the oldest vn that runs it"},
          {"platforms", "such as linux/amd64 or darwin; none means every platform"},
          {"credentials", "true when it needs your Vorna token"},
          {"completion", "set when it answers the hidden __complete request of shell completion"},
          {"aliases", "top-level commands that run the extension with fixed arguments"},
      },
      16);
  out += "\n";
  out += paragraph(
      "An alias named user-group with the arguments user-group makes vn user-group run vn NAME user-group. "
      "Built-in commands, extension names and your own aliases win over extension aliases, of two extensions "
      "the first by name wins, and vn warns about an alias it ignores and installs the extension anyway.");
  out += "\n";
  out += paragraph(
      "Running: the executable is checked against the SHA-256 recorded at install and refused when it changed. "
      "The extension inherits the terminal and the environment except VORNA_TOKEN, the VORNA_INSTANCE_ "
      "variables, GH_TOKEN, GITHUB_TOKEN, GH_ENTERPRISE_TOKEN, GITHUB_ENTERPRISE_TOKEN and GH_HOST, and it gets:");
  out += "\n";
  // Width 34 fits the 31 bytes of "VORNA_TOKEN, VORNA_INSTANCE_URL". The paragraph above names
  // these variables as taken out of the inherited environment; the table tells when they are set
  // after all, so the two texts have to agree.
  out += table(
      {
          {"VORNA_CLI_EXTENSION", "its name"},
          {"VORNA_CLI_EXECUTABLE", "the path of vn, to call vn commands such as vn api"},
          {"VORNA_CLI_HOST, _REPO, _USER", "from --host, --repo and --user before its name"},
          {"VORNA_TOKEN, VORNA_INSTANCE_URL", "your token and its instance, only when you allowed it at install;"},
          {"", "gh extensions also get GH_HOST, GH_TOKEN and GH_ENTERPRISE_TOKEN"},
      },
      34);
  out += "\n";
  out += paragraph(
      "Global flags go before the extension's name and everything after it is the extension's own. --cwd sets "
      "its working directory, --no-input and --yes are accepted but not passed on, other global flags such as "
      "--json are refused.");
  out += "\n";
  out += paragraph(
      "Stored credentials are refused to an extension that was not given them. This is hygiene and not a "
      "sandbox: an extension runs with your privileges, can read the configuration directory and can change its "
      "own files and manifest. The digest check notices a corrupted or replaced executable, not a deliberate "
      "change, and for a script extension covers the vn-NAME script, not the other files of its clone. Install "
      "extensions only from sources you trust.");
  out += "\n";
  out += paragraph(
      "vn extension upgrade shows the old and new version and digest first, refuses a repository that was "
      "transferred or recreated and a release tag whose asset changed, and never upgrades in the background.");
  out += "\n";
  out += paragraph(
      "GitHub CLI extensions that only use gh api and the REST endpoints the forge shares with GitHub can work; "
      "those using GraphQL or other GitHub-only features do not. With --compat-gh an extension's gh calls reach "
      "vn, which answers gh api, gh auth token and gh repo view, whose --json takes vn's field names (such as "
      "full_name).");
  out += "\n";
  // Three preference names and one list of choices fill the four pairs of braces in order, the
  // choices second. Percent signs mean nothing to fmt::format, so the Windows path needs only its
  // backslashes doubled for C++.
  out += paragraph(fmt::format(
      "The preferences {} ({}), {} and {} in config.yml "
      "restrict extensions for you; an administrator sets the same, and extension_credentials: denied, in "
      "/etc/vorna-cli/policy.yml (%ProgramData%\\vorna-cli\\policy.yml on Windows), which you cannot loosen.",
      extensionsKey.name, settings::ChoiceText(extensionsKey.choices), settings::PreferenceKey("extension_hosts").name,
      settings::PreferenceKey("extension_owners").name));
  return out;
}

std::string formattingText(const cli::FlagSet&) {
  std::string out;
  out += paragraph(
      "Text output is for people: its columns and wording may change between releases. Scripts should use JSON "
      "or CSV.");
  out += "\n";
  // Width 18 leaves three blanks after the 15 bytes of "--template TEXT". These rows are written
  // by hand, unlike the flag list in environmentText that comes from the flag set, so a change to
  // one of these flags has to be made here too.
  out += table(
      {
          {"--json FIELDS", "print the comma-separated fields, such as --json number,title"},
          {"-q, --jq EXPR", "filter the JSON with a jq expression; without --json, of every field"},
          {"--template TEXT", "format the JSON with a text template; without --json, of every field"},
          {"--csv FIELDS", "print the comma-separated fields as CSV, such as --csv number,title"},
      },
      18);
  out += "\n";
  out += paragraph(
      "The JSON FIELDS section of a command's help lists its fields, which --csv selects too, and shell "
      "completion offers them after --json and --csv. --json and --csv without fields, or with an unknown one, "
      "report the available ones. A field without a value is null and a list without items is [].");
  out += "\n";
  out += paragraph(
      "--csv prints a header row of the field names, then one row per item (one row for a command that returns "
      "one item). Strings print as they are, null as an empty cell, numbers, booleans, objects and arrays as "
      "compact JSON. --csv cannot be combined with --json or --jq.");
  out += "\n";
  out += paragraph(
      "--jq runs inside vn, so no jq needs to be installed; string results print without quotes. To print the "
      "number and title of each issue separated by a tab:");
  // On the page the jq string reads "\(.number)\t\(.title)": each backslash meant for jq is
  // doubled in the source, and jq itself turns \t into the tab. The single quotes keep the shell
  // from changing it.
  out += "\n  $ vn issue list --json number,title --jq '.[] | \"\\(.number)\\t\\(.title)\"'\n\n";
  out += paragraph(
      "Fields that cost extra requests (the reviewers of pr list; blocked_by and blocks of issue view, issue "
      "edit, pr view and pr edit; the visibility of org member list) are fetched only when the output includes "
      "them: named by --json or --csv, or by the --jq expression or --template, which see every field without "
      "--json. An expression that reaches such a field without naming it (as to_entries does) sees it empty.");
  out += "\n";
  out += paragraph(
      "Commands that take several arguments (issue close, milestone issue add) print an object for one argument "
      "and an array of the successful results for several.");
  out += "\n";
  // This is not a format string, so the doubled braces reach the page as they stand, which the
  // template syntax needs. Passing the text through fmt::format would halve them.
  out += paragraph(
      "--template renders the JSON (an array for a list, an object for one item) through the template engine. "
      "A template prints exactly what it says, so a line ends with {{\"\\n\"}}. It cannot be combined with --jq "
      "or --csv; issue create, repo create and project create keep their own --template for their templates.");
  out += "\n";
  // The examples are appended without paragraph, because wrap could break a command in the middle.
  // Their two leading blanks are therefore written out.
  out += "  $ vn issue list --template '{{range .}}#{{.number}} {{.title}}{{\"\\n\"}}{{end}}'\n";
  out +=
      "  $ vn pr list --json number,title,head --template "
      "'{{range .}}{{tablerow .number .title .head}}{{end}}{{tablerender}}'\n";
  out +=
      "  $ vn release view v1.0 --json tag_name,assets --template "
      "'{{.tag_name}}: {{join \", \" (pluck \"name\" .assets)}}{{\"\\n\"}}'\n\n";
  out += "Functions besides the engine's own:\n\n";
  // Width 20 leaves two blanks after the 18 bytes of "hyperlink URL TEXT". Some functions have no
  // row of their own and are named in another's text: tablerender, timefmt, autocolor, hasPrefix,
  // hasSuffix and regexMatch.
  out += table(
      {
          {"join SEP LIST", "join the values of a list"},
          {"pluck FIELD LIST", "collect one field of every object of a list"},
          {"tablerow CELLS...", "add a row to a table; tablerender prints the table, columns aligned"},
          {"timeago TIME", "a timestamp as a relative time such as \"about 3 hours ago\";"},
          {"", "timefmt LAYOUT TIME formats with a reference-time layout"},
          {"truncate N TEXT", "cut TEXT to N columns, ending in \xe2\x80\xa6"},
          {"color STYLE TEXT", "paint the text black, red, green, yellow, blue, magenta, cyan or white,"},
          {"", "with +b bold, +d dim, +u underline or +h bright (as in green+b);"},
          {"", "autocolor paints only on a terminal that shows color"},
          {"hyperlink URL TEXT", "a link on a terminal that supports them, else TEXT"},
          {"contains PART TEXT", "text tests, like hasPrefix PREFIX TEXT, hasSuffix SUFFIX TEXT"},
          {"", "and regexMatch PATTERN TEXT"},
      },
      20);
  out += "\n";
  out += paragraph(
      "Numbers print in full (a number field holding 123456789 prints as 123456789). Text the server sent has "
      "its control characters removed on a terminal before the template sees it. A field an item does not have "
      "prints as <no value>.");
  out += "\n";
  out += paragraph(
      "On a terminal JSON is indented and colored, otherwise each value prints on one line. Commands that "
      "return no resource, such as deletes, reject --json, --template and --csv.");
  out += "\n";
  // The sample of a preview can go through wrap because it holds no blank and so stays one word; a
  // blank added inside it could split it over two lines. Its braces are literal, as this is no
  // format string either.
  out += paragraph(
      "Previews: every command that changes things only on the forge (such as issue close, pr merge, release "
      "create, repo delete) takes --dry-run; commands that also change the clone or the settings (pr create, "
      "repo clone, config set) do not. A preview sends the reads the command needs, withholds every write, asks "
      "nothing (as with --no-input) and prints the withheld requests, as "
      "{\"dry_run\":true,\"requests\":[{\"method\":\"PATCH\",\"url\":\"...\",\"body\":{...}}]} with --json or "
      "--jq, else one line per request. What the command would print about the writes is held back; passwords, "
      "tokens and secrets in a request show as [REDACTED]. Nothing changes, and a preview cannot show a write "
      "that the forge would refuse.");
  out += "\n";
  out += paragraph(
      "Compatibility: scripts may rely on the JSON that --json and --jq select, not on text or the order of "
      "keys. vn only adds fields and commands, never removes or renames a field, and keeps its JSON type, though "
      "a field may become null where it had no value. A field that is going away is documented as deprecated "
      "for at least one release first. Fields that vary (such as those of vn config get) are the exception and "
      "say so in their help. vn schema prints every command's fields with their types:");
  out += "\n  $ vn schema\n  $ vn schema issue list\n";
  return out;
}

// The views point into string literals and text at a plain function, so a row can be a constant,
// and no text is composed until the function is called.
struct topicSpec {
  std::string_view name;
  std::string_view shortText;
  // Lays the text out, with the root's global flags.
  std::string (*text)(const cli::FlagSet& globals);
};

// The one place to add a topic: helpTopics, helpTopicNames and layOutTopic all read this table.
// Names must differ, since layOutTopic finds the row by name.
constexpr topicSpec topics[] = {
    {"environment", "Environment variables and global flags", environmentText},
    {"exit-codes", "Exit codes used by vn", exitCodesText},
    {"extensions", "How vn runs extensions, and what they may do", extensionsText},
    {"formatting", "JSON, CSV and template output with --json, --jq, --template and --csv", formattingText},
};

}  // namespace

// The caller owns the commands and has to attach them to the root. Long stays empty here, which is
// how layOutTopic knows that a text is still to be made.
std::vector<std::unique_ptr<cli::Command>> helpTopics() {
  std::vector<std::unique_ptr<cli::Command>> out;
  for (const auto& t : topics) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = std::string(t.name);
    cmd->Short = std::string(t.shortText);
    // Hidden keeps the topics out of the available commands, so code that wants them has to ask
    // isTopic as well, as helpCompletion and unknownHelpTopic do.
    cmd->Hidden = true;
    changeTraits(*cmd).role = commandRole::topic;
    out.push_back(std::move(cmd));
  }
  return out;
}

// The views refer to the static table and stay valid for the whole run. They come in the table's
// order.
std::vector<std::string_view> helpTopicNames() {
  std::vector<std::string_view> out;
  for (const auto& t : topics) out.push_back(t.name);
  return out;
}

void layOutTopic(cli::Command& topic) {
  // Other commands are left alone, and so is a topic that has its text already, so this can be
  // called before each showing and composes the text once.
  if (!isTopic(topic) || !topic.Long.empty()) return;
  // The topic must be attached by now: the environment text lists the global flags found on
  // topic.Root(), and a flag added to the root later would be missing from it. A topic without a
  // row keeps an empty Long.
  for (const auto& t : topics)
    if (topic.Name() == t.name) topic.Long = t.text(topic.Root()->PersistentFlags());
}

// The message quotes words, while suggestions are sought for word among the subcommands of cmd.
// For vn help completion bas these are "completion bas", bas and the completion command, and the
// answer names bash.
Error unknownHelpTopic(cli::Command& cmd, const cli::Args& words, std::string_view word) {
  auto base = errors::Format("unknown help topic {}", text::Quote(text::Join(words, " ")));
  auto suggestions = cmd.SuggestionsFor(word);
  // Topics are also found by the beginning of their name, so env leads to environment and exit to
  // exit-codes. An empty word begins every name and brings in all topics.
  for (auto* sub : cmd.Listed()) {
    if (!isTopic(*sub) || !text::HasPrefix(sub->Name(), word)) continue;
    std::string name(sub->Name());
    // A topic that SuggestionsFor has returned already is skipped, or the question would name it
    // twice.
    if (std::find(suggestions.begin(), suggestions.end(), name) == suggestions.end())
      suggestions.push_back(std::move(name));
  }
  // With nothing similar the message points to vn help instead, and base is kept as the cause.
  // Both ways out use Exit::Usage, so the program ends with code 2.
  if (suggestions.empty())
    return clierr::Wrap(clierr::Exit::Usage,
                        errors::WithCause(base.Message() + "; run vn help to list commands and topics", base));
  return clierr::Wrap(clierr::Exit::Usage, withSuggestions(base, suggestions));
}

Error helpAction(cli::Command& cmd, const cli::Args& args) {
  auto* root = cmd.Root();
  // Find gives the command that the words lead to and the words left over; for completion bas that
  // is completion and {bas}. If it fails, the root and all words take their place, so the error
  // below still has a command to search.
  auto found = root->Find(args);
  cli::Command* reached = found ? found->first : root;
  cli::Args rest = found ? found->second : args;
  // Leftover words matter only for a command with subcommands, where they name none of them. After
  // one without, such as completion bash, they are ignored and its page is shown. No words at all
  // lead to the root's page.
  if (found && (rest.empty() || !reached->HasSubCommands())) {
    // The flag has to be there before the page is written, or the page could not list -h, --help.
    reached->InitDefaultHelpFlag();
    reached->Help();
    return Error();
  }
  // The first word that led nowhere, such as bas in completion bas, or an empty one when there
  // were no words.
  std::string word = !rest.empty() ? rest.front() : (args.empty() ? std::string() : args.back());
  return unknownHelpTopic(*reached, args, word);
}

cli::Completions helpCompletion(cli::Command& cmd, const cli::Args& args, std::string_view typed) {
  // Each return carries CompNoFileComp, also without candidates, so the shell does not offer file
  // names where only commands and topics fit.
  cli::Completions out{{}, cli::CompNoFileComp};
  // args are the finished words before the one being typed: after vn help completion the
  // candidates are the shells. If Find fails, there are none.
  auto found = cmd.Root()->Find(args);
  if (!found) return out;
  for (auto* sub : found->first->Listed()) {
    // Topics are hidden and would not pass as available commands, which is why isTopic is asked
    // too. Other hidden commands stay out.
    if (!sub->IsAvailableCommand() && !isTopic(*sub)) continue;
    // The tab parts the candidate from its description.
    if (text::HasPrefix(sub->Name(), typed)) out.candidates.push_back(std::string(sub->Name()) + "\t" + sub->Short);
  }
  return out;
}

// The shell subcommands must be attached to completion before this call, since the loop visits
// only those that are there.
void completionInstallHelp(cli::Command& completion) {
  changeTraits(completion).repoFree = true;
  completion.Short = "Generate shell completion scripts";
  completion.Long =
      "Generate the completion script of vn for bash, zsh, fish or powershell.\n"
      "Run vn completion <shell> --help to see how to load it.";
  struct shellText {
    std::string_view name, longText, example;
  };
  // name must equal the subcommand's name. The lines of longText are broken by hand; example holds
  // bare lines, to which the help page adds the two blanks.
  static constexpr shellText texts[] = {
      {"bash",
       "Generate the completion script for bash. It needs the bash-completion package.\n\n"
       "To load completions in every new shell, add the eval line below to ~/.bashrc (on macOS,\n"
       "~/.bash_profile); bash 3.2, the default on macOS, cannot source <(vn completion bash).",
       "$ eval \"$(vn completion bash)\""},
      {"zsh",
       "Generate the completion script for zsh. It needs compinit; enable it\n"
       "with the line autoload -U compinit; compinit in ~/.zshrc.\n\n"
       "To load completions in every new shell, add the source line below to ~/.zshrc, or write\n"
       "the script to a directory of $fpath as _vn.",
       "$ source <(vn completion zsh)\n$ vn completion zsh > \"${fpath[1]}/_vn\""},
      {"fish",
       "Generate the completion script for fish.\n\n"
       "To load completions in every new shell, write the script to ~/.config/fish/completions;\n"
       "to load them in the current shell only, pipe it to source.",
       "$ vn completion fish > ~/.config/fish/completions/vn.fish\n$ vn completion fish | source"},
      {"powershell",
       "Generate the completion script for PowerShell.\n\n"
       "To load completions in every new shell, add the line below to your PowerShell profile.",
       "$ vn completion powershell | Out-String | Invoke-Expression"},
  };
  // A subcommand without a row in texts keeps its own texts but still gets the argument rule, the
  // declaration and the flag text.
  for (auto* shell : completion.Commands()) {
    for (const auto& t : texts) {
      if (shell->Name() != t.name) continue;
      shell->Long = std::string(t.longText);
      shell->Example = std::string(t.example);
    }
    // usageArgs makes a failure of ExactArgs(0) a usage error, so vn completion bash extra ends
    // with code 2.
    shell->Args = usageArgs(cli::ExactArgs(0));
    // With this off the usage line ends in [flags], as in vn completion zsh [flags].
    shell->DisableFlagsInUseLine = false;
    // The reason is what the user reads when asking for --json, which a command with text output
    // refuses.
    declare(*shell, {.output = outputKind::text, .reason = "completion prints a shell script", .offline = true});
    // Lookup gives null for a name it does not know, so a shell command without this flag is
    // passed over. The new text is written to the flag itself, not to a copy for the page.
    if (auto* f = shell->Flags().Lookup("no-descriptions")) f->Usage = "Disable completion descriptions";
  }
}

}  // namespace vn::app
