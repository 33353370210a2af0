// vn extension: the installed extensions, and finding and making new ones.
#include "internal/app/extension/extension.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/clierr/clierr.h"
#include "internal/extensions/verify.h"
#include "internal/platform/text/text.h"
#include "internal/extensions/launch.h"

namespace vn::app {

namespace ext = vn::extensions;

// Turns only the not-installed error into a usage error that names the extension. Anything else,
// such as a manifest that cannot be read, passes through unchanged so that its cause stays
// visible.
Error notInstalled(const Error& err, const std::string& name) {
  if (errors::Is(err, ext::ErrNotInstalled))
    return clierr::Usage("no extension named {}; vn extension list shows them", text::Quote(name));
  return err;
}

// Lookup for commands that need a working manifest; unlike remove, they fail on any lookup error.
Result<ext::Extension> lookupInstalled(const ext::Store& store, const std::string& name) {
  auto e = store.Lookup(name);
  if (!e) return Fail(notInstalled(e.error(), name));
  return e;
}

// Prefers the tag and falls back to the first 12 characters of the commit. A shorter commit is
// returned whole, and with neither set the result is empty.
std::string extensionVersion(const ext::Manifest& m) {
  if (!m.Tag.empty()) return m.Tag;
  return m.Commit.substr(0, 12);
}

// Flattens the manifest into the record used for output and adds two facts worked out at this
// moment: whether a built-in hides the extension, and whether a local one has lost its executable.
extensionItem extensionItemFrom(const ext::Extension& e) {
  extensionItem item;
  item.Name = e.Name;
  item.Kind = e.Kind;
  item.Source = e.Source;
  item.Host = e.Host;
  item.Repository = e.Repository();
  item.Tag = e.Tag;
  item.Commit = e.Commit;
  item.SHA256 = e.SHA256;
  item.DigestSource = e.DigestSource;
  item.Pinned = e.Pinned;
  item.Credentials = e.Credentials;
  item.CompatGH = e.CompatGH;
  item.Path = e.Path();
  item.Description = e.Metadata.Description;
  item.Shadowed = isCommand(e.Name);
  // Only local extensions are checked on disk. Other errors from CheckLocal do not set Missing, so
  // the flag means just that the executable is not there.
  if (e.Kind == "local") {
    auto err = ext::CheckLocal(e.Path());
    item.Missing = err && errors::Is(err, ext::errExecutableMissing);
  }
  return item;
}

namespace {

// These add no options of their own, but the distinct types tie each run function to its command.
struct extensionListOptions : commandOptions {};
struct extensionRemoveOptions : commandOptions {};
struct extensionExecOptions : commandOptions {};
struct extensionBrowseOptions : commandOptions {
  // Holds the same default as the --index flag, so options built without flag parsing behave
  // alike.
  std::string index{defaultExtensionIndex};
};

// The store can return extensions and an error together. The readable ones are shown first and the
// error is returned afterwards, so one broken entry does not hide the others and the command still
// fails.
Error runExtensionList(commandEnv& env, extensionListOptions&) {
  auto listed = env.extensionStore().List();
  std::vector<extensionItem> items;
  items.reserve(listed.Value.size());
  for (const auto& e : listed.Value) items.push_back(extensionItemFrom(e));
  listSpec<extensionItem> spec;
  spec.Columns = {{.Header = "Name"}, {.Header = "Source", .Flex = true}, {.Header = "Version"}, {.Header = "Notes"}};
  spec.Row = [](const extensionItem& i) -> std::vector<terminal::Cell> {
    std::string source = i.Kind == "local" ? i.Path : i.Host + "/" + i.Repository;
    // Takes the tag, then the shortened commit, then the kind, so a local extension with neither
    // shows the word local instead of an empty cell.
    std::string version = !i.Tag.empty() ? i.Tag : !i.Commit.empty() ? i.Commit.substr(0, 12) : i.Kind;
    std::vector<std::string> notes;
    if (i.Credentials) notes.emplace_back("credentials");
    if (i.Pinned) notes.emplace_back("pinned");
    if (i.CompatGH) notes.emplace_back("gh shim");
    if (i.Shadowed) notes.push_back("shadowed by vn " + i.Name);
    if (i.Missing) notes.emplace_back("missing");
    // Sorting makes the order independent of the checks above: a pinned extension with credentials
    // reads "credentials, pinned".
    std::sort(notes.begin(), notes.end());
    return {{.Text = i.Name, .Bold = true},
            {.Text = source},
            {.Text = version, .Muted = true},
            {.Text = text::Join(notes, ", ")}};
  };
  spec.Empty = "no extensions installed; find some with: vn extension search";
  if (auto err = env.writeTable(items, spec, 1, false, 0, false)) return err;
  // Reached only when the table was written; a write error takes precedence over the listing
  // error.
  return listed.Err;
}

// Works in two passes over the names: the first only looks them up, the second confirms and
// removes them one at a time.
Error runExtensionRemove(commandEnv& env, extensionRemoveOptions& o) {
  const auto store = env.extensionStore();
  // Every name first: a typo removes nothing. A broken manifest still counts.
  for (const auto& name : o.args) {
    auto e = store.Lookup(name);
    // For `remove hello wrld` this returns before hello is touched. Other lookup errors are let
    // through on purpose, since removal is how a user gets rid of a damaged extension.
    if (!e && errors::Is(e.error(), ext::ErrNotInstalled)) return notInstalled(e.error(), name);
  }
  for (const auto& name : o.args) {
    terminal::Confirmation c;
    c.Prompt = "Remove extension " + name + "?";
    c.NonTTY = "remove extension " + name;
    // A refusal or failure ends the whole command here, but the names handled before it stay
    // removed.
    if (auto err = env.confirm(c)) return err;
    // The lock is taken after the question is answered, so other vn processes do not wait on the
    // user.
    if (auto err = store.locked([&] { return store.Remove(name); })) return err;
    env.done("Removed extension " + name);
  }
  return {};
}

// Splits the raw words into global flags, the extension's name and its arguments. With index 2 in
// `--host h hello --greeting hi`, global gets the first two words, the name is hello and the last
// two go to the extension.
Error runExtensionExec(commandEnv& env, extensionExecOptions& o) {
  // The words are read as the frame reads a command line.
  const auto store = env.extensionStore();
  // The index belongs to this copy, so the name and both slices below must be taken from words and
  // not from o.args.
  auto words = o.args;
  const auto index = env.extensionWords(words, store);
  // No word was found to be a name. Since the command parses no flags itself, a request for help
  // has to be recognised here, before the missing name becomes a usage error.
  if (index >= words.size()) {
    for (const auto& w : words) {
      if (w == "-h" || w == "--help") {
        env.help();
        return {};
      }
    }
    return clierr::Usage("extension exec requires an extension name");
  }
  const std::string& name = words[index];
  auto e = lookupInstalled(store, name);
  if (!e) return e.error();
  // Only a warning: running the hidden extension is what exec is for, but the user should know
  // that plain vn NAME does something else.
  if (isCommand(name))
    env.warn(fmt::format("vn {} runs the built-in command; this runs the extension of that name", name));
  std::vector<std::string> global(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(index));
  // Starts one past the name, so the extension does not receive its own name as an argument. When
  // the name is the last word, the range is empty.
  std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(index) + 1, words.end());
  return env.runExtension(global, extensionAlias{std::move(*e), std::move(args)});
}

// Without a name it opens the index, which --index can change. With a name the index is ignored
// and the extension's origin is opened.
Error runExtensionBrowse(commandEnv& env, extensionBrowseOptions& o) {
  if (o.args.empty()) return env.openBrowser(o.index);
  auto e = lookupInstalled(env.extensionStore(), o.args[0]);
  if (!e) return e.error();
  // The origin of a local extension is a place on disk, so there is no page to open and the
  // message says where it runs from.
  if (e->Kind == "local")
    return errors::Format("extension {} runs from {} and has no repository", e->Name, ext::Origin(*e));
  return env.openBrowser(ext::Origin(*e));
}

// The group has help text but no run function of its own. It declares the record type for
// extension output, while list below declares only that it prints fields.
std::unique_ptr<cli::Command> extensionCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "extension";
  group->Long =
      "Extensions are executables named vn-NAME that run as vn NAME. They come from repositories on forge "
      "instances, or are GitHub CLI extensions named gh-NAME from GitHub; of those, the ones that do not depend on "
      "GitHub's own APIs work.\n\n"
      "Built-in commands always win over an extension of the same name; vn extension exec runs the extension "
      "anyway.\n\n"
      "The global flags --host, --repo and --user given before the extension's name reach it as VORNA_CLI_HOST, "
      "VORNA_CLI_REPO and VORNA_CLI_USER, it runs in the --cwd directory, --no-input and --yes are accepted and "
      "other global flags are refused. Everything after its name is passed on unchanged.\n\n"
      "Extensions do not get your token unless you allowed it when installing them; vn help extensions explains "
      "the security model.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<extensionItem>()});
  return group;
}

// The run parameter defaults to the real implementation, and a caller can pass another function to
// exercise the flags and argument checks alone.
std::unique_ptr<cli::Command> extensionListCommand(application& app,
                                                   runFunc<extensionListOptions> run = runExtensionList) {
  auto o = std::make_shared<extensionListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example = "$ vn extension list\n$ vn extension list --json name,tag,credentials";
  cmd->Args = usageArgs(cli::NoArgs);
  declare(*cmd, {.output = outputKind::fields, .offline = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> extensionRemoveCommand(application& app,
                                                     runFunc<extensionRemoveOptions> run = runExtensionRemove) {
  auto o = std::make_shared<extensionRemoveOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "remove <name>...";
  cmd->Example = "$ vn extension remove hello\n$ vn extension remove hello world --yes";
  // At least one name is required here, so the loops in runExtensionRemove never pass over an
  // empty list.
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"extension name"});
  cmd->ValidArgsFunction = completeExtensions(app);
  declare(*cmd, {.output = outputKind::text,
                 .reason = "extension remove does not return a resource",
                 .confirms = true,
                 .offline = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> extensionExecCommand(application& app,
                                                   runFunc<extensionExecOptions> run = runExtensionExec) {
  auto o = std::make_shared<extensionExecOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "exec <name> [<args>...]";
  cmd->Example =
      "$ vn extension exec hello --greeting hi\n\n"
      "# Global flags go before exec\n"
      "$ vn --repo OWNER/PROJECT extension exec hello";
  // Any number of words is accepted, even none, because runExtensionExec reports a missing name
  // itself and handles --help first.
  cmd->Args = cli::ArbitraryArgs;
  // Without this, a flag meant for the extension, such as --greeting, would be parsed as one of
  // exec's own and rejected as unknown.
  cmd->DisableFlagParsing = true;
  cmd->ValidArgsFunction = firstArg(completeExtensions(app));
  declare(*cmd, {.output = outputKind::text, .reason = "extensions print their own output", .offline = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> extensionBrowseCommand(application& app,
                                                     runFunc<extensionBrowseOptions> run = runExtensionBrowse) {
  auto o = std::make_shared<extensionBrowseOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "browse [<name>]";
  cmd->Example = "$ vn extension browse\n$ vn extension browse hello";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completeExtensions(app));
  cmd->Flags().StringVar(&o->index, "index", "", std::string(defaultExtensionIndex),
                         "Extension index `repository` to open");
  // Not marked offline, unlike list, remove and exec, as it leads to a web page.
  declare(*cmd, {.output = outputKind::text, .reason = "extension browse opens a page"});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Each entry pairs a name and summary with a function that builds the command when called. These
// functions capture app by reference, so it must outlive their use.
void extensionSubcommands(application& app, subcommandAdder& add) {
  add("install", "Install an extension", [&] { return extensionInstallCommand(app); });
  add("list", "List installed extensions", [&] { return extensionListCommand(app); });
  add({.name = "remove", .summary = "Remove installed extensions", .aliases = "rm"},
      [&] { return extensionRemoveCommand(app); });
  add("upgrade", "Upgrade installed extensions", [&] { return extensionUpgradeCommand(app); });
  add("exec", "Run an extension, even when a built-in command has its name", [&] { return extensionExecCommand(app); });
  add("create", "Create a new extension", [&] { return extensionCreateCommand(app); });
  add("search", "Search an index of extensions", [&] { return extensionSearchCommand(app); });
  add("browse", "Open an extension's repository, or the extension index, in the browser",
      [&] { return extensionBrowseCommand(app); });
}

// Initialising this constant registers the command at program start-up, with no explicit call, so
// the object file must be linked in for vn extension to exist.
const bool extensionRegistered = registerCommand({
    .name = "extension",
    .summary = "Manage vn extensions",
    .build = extensionCommand,
    .eachSubcommand = extensionSubcommands,
    .alias = "ext",
});

}  // namespace

}  // namespace vn::app
