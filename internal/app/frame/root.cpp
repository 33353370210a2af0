#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/help.h"
#include "internal/app/frame/json_output.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/version/version.h"

namespace vn::app {

// Cuts the path after its first blank, so "vn help" gives "help". The root has no parent and keeps
// its own name.
std::string commandName(const cli::Command& cmd) {
  auto path = cmd.CommandPath();
  if (!cmd.HasParent()) return path;
  auto sp = path.find(' ');
  return sp == std::string::npos ? path : path.substr(sp + 1);
}

bool offline(cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  // A group counts as offline because its own action only prints help or refuses a word.
  if (t.role == commandRole::group || t.offline) return true;
  // The parser's own completion request declares nothing.
  return cmd.Name() == cli::CompleteRequestCmd;
}

int editDistance(std::string_view a, std::string_view b) { return cli::EditDistance(a, b, false); }

// Returns err unchanged unless it is an unknown long flag with at least one close name, so the
// caller can pass every flag error through it.
Error suggestFlags(cli::Command& cmd, const Error& err) {
  const auto* unknown = errors::As<cli::FlagError>(err);
  if (!unknown || unknown->kind != cli::FlagError::Unknown || unknown->Shorthand) return err;
  const std::string& typed = unknown->Name;
  // With one or two letters, a distance of 2 would accept unrelated short names.
  if (typed.size() < 3) return err;
  std::vector<std::string> names;
  auto visit = [&](cli::Flag& f) {
    if (f.Hidden) return;
    // The prefix test catches abbreviations that the distance misses: "inter" is six edits from
    // "interactive" but starts it. A slip such as "jsn" is one edit from "json". Hidden flags are
    // never suggested.
    if (text::HasPrefix(f.Name, typed) || editDistance(typed, f.Name) <= 2) names.push_back(f.Name);
  };
  cli::FlagSet all;
  all.AddFlagSet(cmd.LocalFlags());
  all.AddFlagSet(cmd.InheritedFlags());
  all.VisitAll(visit);
  if (names.empty()) return err;
  std::vector<std::string> flags;
  for (auto& n : names) flags.push_back("--" + n);
  return withSuggestions(err, flags);
}

// Callers pass at least one name, otherwise the sentence would have nothing to offer. The first
// error stays attached as the cause, so it can still be found behind the longer message.
Error withSuggestions(const Error& err, const std::vector<std::string>& names) {
  return errors::WithCause(fmt::format("{}; did you mean {}?", err.Message(), text::Join(names, " or ")), err);
}

Error unknownCommand(cli::Command& cmd, const std::string& word) {
  auto base = errors::Format("unknown command {} for {}", text::Quote(word), text::Quote(cmd.CommandPath()));
  auto suggestions = cmd.SuggestionsFor(word);
  // Both paths wrap with the usage exit code; only the text differs.
  if (suggestions.empty()) return clierr::Wrap(clierr::Exit::Usage, base);
  return clierr::Wrap(clierr::Exit::Usage, withSuggestions(base, suggestions));
}

namespace {

// The action markGroup gives to groups: with no words it prints the help and succeeds, otherwise
// the first word is reported as an unknown command.
Error rejectAction(cli::Command& cmd, const cli::Args& args) {
  if (args.empty()) {
    cmd.Help();
    return Error();
  }
  return unknownCommand(cmd, args[0]);
}

std::unique_ptr<cli::Command> versionCommand() {
  auto cmd = std::make_unique<cli::Command>();
  // Short is left out because placeTopLevel sets it from the registration's summary. The help
  // command goes to the root directly and so sets its own.
  cmd->Use = "version";
  cmd->Example = "$ vn version";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::text, .reason = "version prints text", .offline = true, .repoFree = true});
  cmd->Run = [](cli::Command& c, const cli::Args&) { return c.WriteOut(version::Format() + "\n"); };
  return cmd;
}

std::unique_ptr<cli::Command> helpCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "help [command...]";
  cmd->Short = "Show help for a command or topic";
  declare(*cmd, {.output = outputKind::text, .reason = "help prints text", .offline = true, .repoFree = true});
  cmd->Args = cli::ArbitraryArgs;
  cmd->Run = helpAction;
  cmd->ValidArgsFunction = helpCompletion;
  return cmd;
}

// Each flag writes straight into a field of o, so the options must live as long as the root
// parses.
void addPersistentFlags(cli::Command& root, options& o) {
  auto& f = root.PersistentFlags();
  f.StringVar(&o.host, "host", "", "", "Vorna instance `URL`, including any base path");
  f.StringVar(&o.user, "user", "", "", "Account `name` on the selected instance");
  f.StringVar(&o.sudo, "sudo", "", "", "Perform API requests as this `user` (requires an administrator account)");
  f.StringVar(&o.repo, "repo", "R", "", "Select a repository as `OWNER/REPO` or URL");
  f.StringVar(&o.cwd, "cwd", "", "", "Working `directory` for repository discovery");
  f.StringVar(&o.remote, "remote", "", "", "Git `remote` used for repository discovery");
  f.StringVar(&o.json, "json", "", "", "Output JSON with the specified comma-separated `fields`");
  f.StringVar(&o.jq, "jq", "q", "", "Filter JSON output using a jq `expression`, of every field without --json");
  f.StringVar(&o.tmpl, "template", "", "",
              "Format JSON output using a Go `template`, of every field without --json; see \"vn help formatting\"");
  f.StringVar(&o.csv, "csv", "", "", "Output CSV with the specified comma-separated `fields`");
  f.BoolVar(&o.noInput, "no-input", "", false, "Disable prompts and implicit editor/browser interactions");
  f.BoolVar(&o.interactive, "interactive", "", false, "Allow prompts with machine output");
  f.BoolVar(&o.yes, "yes", "y", false, "Accept confirmations without prompting");
  f.BoolVar(&o.debug, "debug", "", false, "Log the method, URL, status, and duration of each HTTP request to stderr");
}

}  // namespace

void markGroup(cli::Command& cmd) {
  // A group with an action of its own keeps it. Setting Run below makes the group runnable, so a
  // second call changes nothing.
  if (cmd.HasSubCommands() && !cmd.Runnable()) {
    changeTraits(cmd).role = commandRole::group;
    // Unknown words must get past the argument check to reach rejectAction, which names them and
    // suggests others.
    cmd.Args = cli::ArbitraryArgs;
    cmd.SuggestionsMinimumDistance = 2;
    cmd.Run = rejectAction;
  }
}

// Asking for Commands() also makes the subcommands a builder still holds, so calling this on the
// root builds the whole tree; markGroup treats a single command.
void rejectUnknownSubcommands(cli::Command& cmd) {
  markGroup(cmd);
  for (auto* child : cmd.Commands()) rejectUnknownSubcommands(*child);
}

namespace {

// What the registration says of a top-level command: the texts and the
// group that the root's listing shows without building it.
void placeTopLevel(cli::Command& cmd, const commandRegistration& r) {
  cmd.Short = std::string(r.summary);
  cmd.GroupID = r.group.empty() ? "additional" : std::string(r.group);
  // Splits the words at blanks and skips empty pieces. For "a  b" the first blank is at 1, which
  // adds "a" and leaves " b"; the next is at 0, so nothing is added and "b" remains; with no blank
  // left, "b" is added whole and the loop ends.
  for (std::string_view words = r.suggestFor; !words.empty();) {
    auto blank = words.find(' ');
    if (blank != 0) cmd.SuggestFor.emplace_back(words.substr(0, blank));
    words.remove_prefix(blank == std::string_view::npos ? words.size() : blank + 1);
  }
  if (!r.alias.empty()) cmd.Aliases.emplace_back(r.alias);
  cmd.Hidden = r.hidden;
}

}  // namespace

void addSubcommandsLazily(application& app, cli::Command& group, void (*each)(application&, subcommandAdder& add)) {
  // What the subcommands share is made with the group: it may define the
  // group's own flags, which its help lists and the parser must know.
  using purpose = subcommandAdder::purpose;
  // The enumerator is a plain function pointer and can capture nothing, so what its passes share
  // goes through this one slot. Each builder function holds the outer pointer, which keeps the
  // slot alive after this call returns.
  auto state = std::make_shared<std::shared_ptr<void>>();
  subcommandAdder prepare(app, group, purpose::prepare, {}, *state);
  each(app, prepare);
  // Subcommands are built when a word names one or when they are run through
  // whole; the group's lists take stand-ins made from the entries.
  group.SetCommandBuilder({
      .named = [&app, each, state](cli::Command& g, std::string_view word) -> cli::Command* {
        subcommandAdder add(app, g, purpose::named, word, *state);
        each(app, add);
        return add.added();
      },
      .rest =
          [&app, each, state](cli::Command& g) {
            subcommandAdder add(app, g, purpose::rest, {}, *state);
            each(app, add);
          },
      .listing =
          [&app, each, state](cli::Command& g) {
            std::vector<std::unique_ptr<cli::Command>> out;
            subcommandAdder add(app, g, purpose::listing, {}, *state, &out);
            each(app, add);
            return out;
          },
  });
}

namespace {

// The texts and the subcommand builder are set before the command joins the root, and
// finishCommand comes last, when the command already has its parent. The root owns the command;
// the returned pointer only borrows it.
cli::Command* addRegistered(application& app, cli::Command& root, const commandRegistration& r) {
  auto cmd = r.build(app);
  placeTopLevel(*cmd, r);
  if (r.eachSubcommand) addSubcommandsLazily(app, *cmd, r.eachSubcommand);
  auto* added = root.AddCommand(std::move(cmd));
  finishCommand(app, *added);
  return added;
}

// The help topics and the completion command, which are small: built together
// when any of them is needed or the root's commands are listed.
void addExtras(application& app, cli::Command& root) {
  // Both the listing and the full build come here, as does a named topic. The completion command
  // doubles as the mark that the topics were added, so they are not added twice.
  if (root.Built("completion")) return;
  for (auto& topic : helpTopics()) finishCommand(app, *root.AddCommand(std::move(topic)));
  root.InitDefaultCompletionCmd();
  if (auto* completion = root.Built("completion")) {
    completionInstallHelp(*completion);
    completion->GroupID = "additional";
    finishCommand(app, *completion);
  }
}

const commandRegistration* registration(std::string_view word) {
  const auto& all = registeredCommands();
  // The search relies on registeredCommands() being sorted by name. It stops at the first name not
  // less than the word, so "vers" can land on "version"; the equality test below rejects that.
  auto at = std::lower_bound(all.begin(), all.end(), word,
                             [](const commandRegistration& c, std::string_view w) { return c.name < w; });
  if (at != all.end() && at->name == word) return &*at;
  // Aliases follow no order and need a full scan. It comes second, so an exact name wins over
  // another command's alias.
  for (const auto& r : all)
    if (!r.alias.empty() && r.alias == word) return &r;
  return nullptr;
}

bool isExtra(std::string_view word) {
  if (word == "completion") return true;
  // Kept in a local so that begin and end belong to the same container.
  const auto topics = helpTopicNames();
  return std::find(topics.begin(), topics.end(), word) != topics.end();
}

// Stand-ins for the registered commands not built yet: their name, summary,
// group and suggestion words, for the root's help, suggestions and completion.
std::vector<std::unique_ptr<cli::Command>> listing(application& app, cli::Command& root) {
  addExtras(app, root);
  std::vector<std::unique_ptr<cli::Command>> out;
  for (const auto& r : registeredCommands()) {
    if (r.hidden || root.Built(r.name)) continue;
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = std::string(r.name);
    placeTopLevel(*cmd, r);
    cmd->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    out.push_back(std::move(cmd));
  }
  return out;
}

// Every top-level command not built yet: what the manual, vn schema and the
// tree's checks read.
void addRest(application& app, cli::Command& root) {
  for (const auto& r : registeredCommands())
    if (!root.Built(r.name)) addRegistered(app, root, r);
  addExtras(app, root);
}

}  // namespace

// Collects the names from the registrations, hidden ones included, without building any command.
std::set<std::string> builtins() {
  std::set<std::string> out{"help", "completion", std::string(cli::CompleteRequestCmd)};
  for (const auto& r : registeredCommands()) out.emplace(r.name);
  for (const auto& name : helpTopicNames()) out.emplace(name);
  return out;
}

// Returns the root together with the application its callbacks point to; the caller must keep
// both. The raw pointer a stays valid when the owning pointer is moved into the pair, because the
// application itself stays where it is.
std::pair<std::unique_ptr<cli::Command>, std::unique_ptr<application>> newRoot(Dependencies deps) {
  auto app = std::make_unique<application>(completeDependencies(std::move(deps)));
  auto* a = app.get();

  auto root = std::make_unique<cli::Command>();
  root->Use = "vn";
  root->Short = "Work with Vorna from your terminal";
  root->Long = "Work seamlessly with Vorna from the command line.";
  root->Version = version::Format;
  root->SilenceErrors = true;
  root->SilenceUsage = true;
  // A stream that is not supplied leaves the command's default in place.
  if (a->deps.Streams.In) root->SetIn(a->deps.Streams.In);
  if (a->deps.Streams.Out) root->SetOut(a->deps.Streams.Out);
  if (a->deps.Streams.ErrOut) root->SetErr(a->deps.Streams.ErrOut);
  root->SetFlagErrorFunc([a](cli::Command& cmd, Error err) -> Error {
    const auto* flag = errors::As<cli::FlagError>(err);
    // --json or --csv without a value gets an answer specific to the command, built by
    // fieldsRequired, instead of the general usage error.
    if (flag && flag->kind == cli::FlagError::MissingValue && !flag->Shorthand &&
        (flag->Name == "json" || flag->Name == "csv"))
      return a->fieldsRequired(cmd, "--" + flag->Name);
    return clierr::Wrap(clierr::Exit::Usage, suggestFlags(cmd, err));
  });
  root->PersistentPreRun = [a](cli::Command& cmd, const cli::Args& args) { return a->preRun(cmd, args); };
  addPersistentFlags(*root, a->opts);

  // A start builds only the command its command line names, with the
  // subcommands below it: the tree grows with every command added, a start
  // must not. The root's help, suggestions and completion list the
  // registrations instead.
  root->SetCommandBuilder({
      .named = [a](cli::Command& r, std::string_view word) -> cli::Command* {
        // Registered names and aliases come before topics. A null result means that no command has
        // this word, and nothing is built for it.
        if (const auto* found = registration(word)) return addRegistered(*a, r, *found);
        if (!isExtra(word)) return nullptr;
        addExtras(*a, r);
        return r.Built(word);
      },
      .rest = [a](cli::Command& r) { addRest(*a, r); },
      .listing = [a](cli::Command& r) { return listing(*a, r); },
  });

  // The help command must be set before the default is initialised, so that this one is used
  // instead of a generated one.
  root->SetHelpCommand(helpCommand());
  root->InitDefaultHelpCmd();
  auto* complete = root->InitCompleteCmd();

  root->SetVersionTemplate("{{.Version}}\n");
  root->SetHelpFunc([a](cli::Command& cmd, const cli::Args& args) { writeHelp(*a, cmd, args); });
  // The flags named here were defined by addPersistentFlags above, which therefore has to run
  // first.
  root->RegisterFlagCompletionFunc("json", outputFieldCompletion());
  root->RegisterFlagCompletionFunc("csv", outputFieldCompletion());
  root->RegisterFlagCompletionFunc("user", completeAccounts(*a));
  root->RegisterFlagCompletionFunc("host", completeHosts(*a));
  root->RegisterFlagCompletionFunc("repo", completeRepos(*a));
  root->RegisterFlagCompletionFunc("remote", completeRemotes(*a));
  root->SetDefaultCompDirective(cli::CompNoFileComp);

  // These IDs are what GroupID refers to; "additional" is also the fallback for a registration
  // without a group.
  root->AddGroup("core", "Core commands");
  root->AddGroup("actions", "Actions commands");
  root->AddGroup("additional", "Additional commands");
  root->AddGroup("alias", "Alias commands");
  root->AddGroup("extension", "Extension commands");

  // The root's own commands; listing them would build every other.
  finishCommandAlone(*a, *root);
  // These two do not pass through addRegistered, so their group and finishing are handled here.
  for (auto* own : {root->HelpCommand(), complete}) {
    own->GroupID = "additional";
    finishCommand(*a, *own);
  }
  return {std::move(root), std::move(app)};
}

namespace {
// The constant exists for its initialiser, which registers the command during static
// initialisation, before newRoot looks it up.
const bool versionRegistered = registerCommand({
    .name = "version",
    .summary = "Print vn's version",
    .build = [](application&) { return versionCommand(); },
});
}  // namespace

// Commands() makes the children not built yet, and the recursion does the same for each level
// below.
void buildTree(cli::Command& cmd) {
  for (auto* child : cmd.Commands()) buildTree(*child);
}

commandTree::commandTree(Dependencies deps) {
  auto [root, app] = newRoot(std::move(deps));
  // Keeping the application beside the root lets commands still be built on demand after
  // construction.
  app_ = std::move(app);
  root_ = std::move(root);
}
commandTree::~commandTree() = default;

std::unique_ptr<cli::Command> NewRoot(Dependencies deps) {
  auto [root, app] = newRoot(std::move(deps));
  // The builders need the application, which ends here.
  buildTree(*root);
  // The move must be written out: root is a structured binding, which a return statement does not
  // move implicitly, and a unique_ptr cannot be copied.
  return std::move(root);
}

}  // namespace vn::app
