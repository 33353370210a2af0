#include <fmt/format.h>

#include "internal/aliases/aliases.h"
#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/references.h"
#include "internal/app/frame/shown_writer.h"
#include "internal/app/frame/extensions.h"
#include "internal/app/frame/output.h"
#include "internal/app/frame/update_notice.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/transport/api_error.h"

namespace vn::app {

namespace {

struct commandScan {
  std::size_t index;
  bool afterDash;  // a "--" ended the global flags just before it
};

commandScan scanCommand(cli::Command& root, const std::vector<std::string>& args) {
  auto& flags = root.PersistentFlags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& w = args[i];
    if (w == "--") return {i + 1, true};
    if (w.empty() || w[0] != '-' || w == "-") return {i, false};
    std::string_view name = w;
    while (!name.empty() && name[0] == '-') name.remove_prefix(1);
    if (name.find('=') != std::string_view::npos) continue;
    cli::Flag* f = flags.Lookup(name);
    if (!f && !name.empty() && w.size() > 1 && w[1] != '-' && name.size() == 1)
      f = flags.ShorthandLookup(name.substr(0, 1));
    if (f && f->NoOptDefVal.empty()) ++i;
  }
  return {args.size(), false};
}

}  // namespace

std::size_t commandIndex(cli::Command& root, const std::vector<std::string>& args) {
  return scanCommand(root, args).index;
}

std::unique_ptr<cli::Command> configuredAliasCommand(const std::string& name, const std::string& expansion) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = name;
  cmd->Short = "Alias for " + text::Quote(expansion);
  cmd->GroupID = "alias";
  changeTraits(*cmd).role = commandRole::alias;
  cmd->Args = cli::ArbitraryArgs;
  cmd->DisableFlagParsing = true;
  cmd->Run = [](cli::Command&, const cli::Args&) { return clierr::Usage("alias must be expanded before execution"); };
  return cmd;
}

namespace {

// The aliases of the chain that starts at name, each decoded alone: all that
// checking or expanding it reads.
aliases::Map aliasChain(const settings::AliasMap& configured, const std::string& name) {
  aliases::Map out;
  std::string at = name;
  // Check refuses a chain one longer than the nesting it allows.
  for (int i = 0; i <= aliases::MaxNesting && !out.count(at); ++i) {
    auto expansion = configured.Find(at);
    if (!expansion) break;
    auto words = aliases::SplitWords(*expansion);
    out.emplace(at, std::move(*expansion));
    if (!words || words->empty()) break;
    at = (*words)[0];
  }
  return out;
}

// The command line with the "--" that ends the global flags taken out when
// a command word follows it, so that the parser reads that word as the
// command and not as an argument of the root.
std::vector<std::string> withoutCommandDash(cli::Command& root, const std::vector<std::string>& args) {
  const auto [g, afterDash] = scanCommand(root, args);
  if (!afterDash || g >= args.size() || args[g].starts_with("-")) return args;
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g) - 1);
  out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(g), args.end());
  return out;
}

}  // namespace

Error Execute(const Context& ctx, const std::vector<std::string>& argsGiven, Dependencies deps) {
  deps = extensionCredentialGate(std::move(deps));
  auto [root, app] = newRoot(deps);
  // Declared after the tree, so it runs first at every return. The tree is
  // kept reachable: it is memory alone, not a leak.
  struct leftToExit {
    std::unique_ptr<cli::Command>& tree;
    bool leave;
    ~leftToExit() {
      [[maybe_unused]] static cli::Command* kept;
      if (leave) kept = tree.release();
    }
  } const leave{root, deps.EndsWithCommand};
  const std::vector<std::string> argsIn = withoutCommandDash(*root, argsGiven);

  Partial<settings::Snapshot> loaded;
  if (deps.Settings) {
    deps.Settings->SetStop(ctx);
    // Through the application, which keeps the snapshot for the command and
    // the extension policy instead of reading the files again. Aliases and
    // extensions need config.yml alone; hosts.yml, with its accounts, is read
    // by the commands that need an instance.
    loaded = app->loadPreferences();
  } else {
    loaded.Err = errors::New("no settings store");
  }
  auto& loadErr = loaded.Err;
  const auto& configured = loaded.Value.Preferences.Aliases;
  // The names an alias cannot take: read only where an alias is expanded or
  // listed, or when the settings did not load and the word must name a
  // command. An alias is checked where it is written and where it is used,
  // so that a start costs the same with any number of them.
  aliases::Reserved known;
  bool knownRead = false;
  extensionRegistry extensions;
  auto readKnown = [&] {
    if (knownRead) return;
    knownRead = true;
    auto builtin = builtins();
    known.insert(builtin.begin(), builtin.end());
    known.insert(extensions.names.begin(), extensions.names.end());
  };
  if (loadErr) readKnown();

  // The extension store is read only when the command line may name an
  // extension or show the commands: a built-in command never runs one, and
  // its start should not pay for every manifest installed.
  const auto word = commandIndex(*root, argsIn);
  const bool builtin = word < argsIn.size() && isCommand(argsIn[word]) && argsIn[word] != "help" &&
                       argsIn[word] != "completion" && !argsIn[word].starts_with(cli::CompleteRequestCmd);
  // Help of a built-in command lists no alias; the root's help, help of
  // another word and completion of the first word do.
  bool listsAliases = !builtin && !configured.empty();
  if (listsAliases && word < argsIn.size()) {
    const bool help = argsIn[word] == "help", complete = argsIn[word].starts_with(cli::CompleteRequestCmd);
    std::vector<std::string> rest(argsIn.begin() + static_cast<std::ptrdiff_t>(word) + 1, argsIn.end());
    const auto at = commandIndex(*root, rest);
    // Completion lists them for the first word alone: the word being
    // completed is the last.
    if (help) listsAliases = at >= rest.size() || !isCommand(rest[at]) || rest[at] == "help";
    if (complete) listsAliases = at + 1 >= rest.size() || !isCommand(rest[at]);
  }
  if (!loadErr) {
    if (!builtin) extensions = addExtensionCommands(*app, *root, configured);
    // Aliases that pass their check get a command, so that help lists them
    // and shells complete them; the others stay silent until typed.
    if (listsAliases) {
      readKnown();
      const auto& all = configured.All();
      for (const auto& [name, expansion] : all) {
        if (aliases::Check(name, all, known)) continue;
        root->AddCommand(configuredAliasCommand(name, expansion));
      }
    }
  }

  std::vector<std::string> args = argsIn;
  if (!loadErr) args = extensionOutputFlags(*root, args, extensions, extensionStore(app->deps));
  auto g = commandIndex(*root, args);
  // An extension's words are its own: it runs before the tree parses them.
  if (!loadErr) {
    if (auto [handled, err] = dispatchExtension(*app, ctx, *root, args, g, extensions); handled) return err;
  }
  if (g < args.size()) {
    bool completion = args[g] == cli::CompleteRequestCmd || args[g] == cli::CompleteNoDescRequestCmd;
    if (!loadErr && completion) {
      std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(g) + 1, args.end());
      auto m = commandIndex(*root, rest);
      if (m < rest.size()) {
        std::vector<std::string> words(rest.begin() + static_cast<std::ptrdiff_t>(m), rest.end());
        const auto chain = isCommand(words[0]) ? aliases::Map() : aliasChain(configured, words[0]);
        if (!chain.empty()) readKnown();
        if (auto expanded = aliases::ExpandCompletion(words, chain, known)) {
          std::vector<std::string> next(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g) + 1);
          next.insert(next.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(m));
          next.insert(next.end(), expanded->begin(), expanded->end());
          args = std::move(next);
        }
      }
    } else if (!loadErr) {
      std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(g), args.end());
      // A built-in command always wins, and reads no alias.
      const auto chain = isCommand(words[0]) ? aliases::Map() : aliasChain(configured, words[0]);
      if (!chain.empty()) readKnown();
      auto expanded = aliases::Expand(words, chain, known);
      if (!expanded) return clierr::Wrap(clierr::Exit::Usage, expanded.error());
      std::vector<std::string> next(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g));
      next.insert(next.end(), expanded->begin(), expanded->end());
      args = emptyFieldList(next);
      if (auto [handled, err] = dispatchExtension(*app, ctx, *root, args, commandIndex(*root, args), extensions);
          handled)
        return err;
    } else if (!known.count(args[g]) && !completion) {
      return loadErr;
    }
  }

  auto afterCommand = checkForUpdate(*app, ctx, argsIn, deps.Client);
  root->SetArgs(args);
  auto result = root->ExecuteContextC(ctx);
  Error err = result.err;
  // What the person wrote goes with the command: removed after a success,
  // named in the error after any failure, whatever becomes of the error.
  auto settled = [&app](Error e) { return app->deps.Drafts->settle(std::move(e)); };
  afterCommand(result.command, !err);

  if (app->dryRunHeld) {
    // The report goes to the real standard output, never into the buffer
    // that held the command's own output.
    // It goes through the door that hides the run's secrets.
    auto out = ShownWriter(deps.Streams.Out, app->deps.Secrets);
    app->deps.Streams.Out = out;
    root->SetOut(out);
    auto requests = app->dryRunRequests->Requests();
    auto held = app->dryRunHeld->Take();
    Error werr;
    if (!requests.empty() || (!err && app->opts.dryRunJSON)) {
      werr = app->reportDryRun(requests);
    } else if (!held.empty() && out) {
      werr = out->Write(held);
    }
    if (!err) err = werr;
  }
  // A pull request command given an issue: name the issue command that
  // takes it, when there is one.
  if (const auto* np = errors::As<services::NotPullError>(err); np && app->runningCommand()) {
    const std::string path = issueCommandPath(app->runningCommand()->CommandPath());
    auto words = text::Split(path, " ");
    words.erase(words.begin());
    auto found = root->Find(words);
    if (found && found->first->CommandPath() == path) {
      err = errors::WithCause(
          fmt::format("{}; use {} {}{}", err.Message(), path, np->Number, app->suggestedRepo(app->lastTarget())), err);
    }
  }
  // A repository that a remote chose and the server does not know: name the
  // remote, and how to choose another.
  if (const auto* nf = errors::As<services::NotFoundError>(err); nf && nf->Kind == "repository") {
    auto last = app->lastTarget();
    if (last.RepoSource.starts_with("remote ") && text::EqualFold(nf->Key, last.Repo)) {
      err = errors::WithCause(fmt::format("{} (chosen by {}); pick the repository with: vn repo set-default OWNER/NAME",
                                          err.Message(), describeSource(last.RepoSource)),
                              err);
    }
  }
  // Under --sudo a 404 may mean that the user acted for does not exist;
  // that is the failure worth naming.
  if (const auto* api = errors::As<transport::APIError>(err); api && api->Status == 404 && !app->opts.sudo.empty()) {
    auto last = app->lastTarget();
    if (last.client) {
      if (auto missing = services::MissingSudoUser(ctx, last.client.get())) return settled(missing);
    }
  }
  // A refused or missing login is its own exit code.
  if (const auto* api = errors::As<transport::APIError>(err);
      (api && api->Status == 401) || services::IsMissingScope(err))
    return settled(clierr::Wrap(clierr::Exit::Auth, err));
  return settled(err);
}

}  // namespace vn::app
