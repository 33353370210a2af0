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
#include "internal/settings/settings.h"
#include "internal/transport/api_error.h"
#include "internal/settings/snapshot.h"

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

// The settings a start reads: config.yml alone, through the application,
// which keeps the snapshot for the command and the extension policy instead
// of reading the files again. Aliases and extensions need config.yml alone;
// hosts.yml, with its accounts, is read by the commands that need an
// instance.
Partial<settings::Snapshot> startSettings(const Context& ctx, application& app) {
  if (!app.deps.Settings) return {settings::Snapshot{}, errors::New("no settings store")};
  app.deps.Settings->SetStop(ctx);
  return app.loadPreferences();
}

// The names a command line may use besides the built-in commands: the
// configured aliases and the installed extensions. The names an alias
// cannot take are read only where an alias is expanded or listed, or when
// the settings did not load and the word must name a command. An alias is
// checked where it is written and where it is used, so that a start costs
// the same with any number of them.
struct startNames {
  explicit startNames(const settings::AliasMap& aliases) : configured(aliases) {}

  const settings::AliasMap& configured;
  extensionRegistry extensions;
  aliases::Reserved known;
  bool knownRead = false;

  const aliases::Reserved& reserved() {
    if (!knownRead) {
      knownRead = true;
      auto builtin = builtins();
      known.insert(builtin.begin(), builtin.end());
      known.insert(extensions.names.begin(), extensions.names.end());
    }
    return known;
  }
  // The chain of aliases the command word starts; none for a built-in
  // command, which always wins.
  aliases::Map chainOf(const std::string& word) {
    auto chain = isCommand(word) ? aliases::Map() : aliasChain(configured, word);
    if (!chain.empty()) reserved();
    return chain;
  }
};

// Whether the run lists the aliases as commands: the root's help, help of
// another word and completion of the first word do; help of a built-in
// command does not.
bool listsAliases(cli::Command& root, const std::vector<std::string>& args, std::size_t word, bool builtin,
                  const settings::AliasMap& configured) {
  if (builtin || configured.empty()) return false;
  if (word >= args.size()) return true;
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(word) + 1, args.end());
  const auto at = commandIndex(root, rest);
  if (args[word] == "help") return at >= rest.size() || !isCommand(rest[at]) || rest[at] == "help";
  // Completion lists them for the first word alone: the word being
  // completed is the last.
  if (args[word].starts_with(cli::CompleteRequestCmd)) return at + 1 >= rest.size() || !isCommand(rest[at]);
  return true;
}

// The extensions' commands, read only when the command line may name an
// extension or show the commands (a built-in command never runs one, and its
// start should not pay for every manifest installed), and the aliases that
// pass their check as commands, so that help lists them and shells complete
// them; the others stay silent until typed.
void addStartCommands(application& app, cli::Command& root, startNames& names, bool builtin, bool withAliases) {
  if (!builtin) names.extensions = addExtensionCommands(app, root, names.configured);
  if (!withAliases) return;
  const auto& known = names.reserved();
  const auto& all = names.configured.All();
  for (const auto& [name, expansion] : all) {
    if (aliases::Check(name, all, known)) continue;
    root.AddCommand(configuredAliasCommand(name, expansion));
  }
}

// A completion request whose command word is an alias completes the words
// of its expansion.
std::vector<std::string> expandedCompletion(cli::Command& root, std::vector<std::string> args, std::size_t g,
                                            startNames& names) {
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(g) + 1, args.end());
  auto m = commandIndex(root, rest);
  if (m >= rest.size()) return args;
  std::vector<std::string> words(rest.begin() + static_cast<std::ptrdiff_t>(m), rest.end());
  const auto chain = names.chainOf(words[0]);
  auto expanded = aliases::ExpandCompletion(words, chain, names.known);
  if (!expanded) return args;
  std::vector<std::string> next(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g) + 1);
  next.insert(next.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(m));
  next.insert(next.end(), expanded->begin(), expanded->end());
  return next;
}

// The command line with the alias its command word names expanded.
Result<std::vector<std::string>> expandedAlias(const std::vector<std::string>& args, std::size_t g, startNames& names) {
  std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(g), args.end());
  const auto chain = names.chainOf(words[0]);
  auto expanded = aliases::Expand(words, chain, names.known);
  if (!expanded) return Fail(clierr::Wrap(clierr::Exit::Usage, expanded.error()));
  std::vector<std::string> next(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g));
  next.insert(next.end(), expanded->begin(), expanded->end());
  return emptyFieldList(next);
}

// After a dry run: the withheld requests' report, or the output the command
// held back, on the real standard output and through the door that hides
// the run's secrets. The report's failure counts when the command
// succeeded.
Error finishDryRun(application& app, cli::Command& root, const terminal::Streams& streams, Error err) {
  auto out = ShownWriter(streams.Out, app.deps.Secrets);
  app.deps.Streams.Out = out;
  root.SetOut(out);
  auto requests = app.dryRunRequests->Requests();
  auto held = app.dryRunHeld->Take();
  Error werr;
  if (!requests.empty() || (!err && app.opts.dryRunJSON)) {
    werr = app.reportDryRun(requests);
  } else if (!held.empty() && out) {
    werr = out->Write(held);
  }
  return err ? err : werr;
}

// A pull request command given an issue: name the issue command that takes
// it, when there is one.
Error namingIssueCommand(application& app, cli::Command& root, Error err) {
  const auto* np = errors::As<services::NotPullError>(err);
  if (!np || !app.runningCommand()) return err;
  const std::string path = issueCommandPath(app.runningCommand()->CommandPath());
  auto words = text::Split(path, " ");
  words.erase(words.begin());
  auto found = root.Find(words);
  if (!found || found->first->CommandPath() != path) return err;
  return errors::WithCause(
      fmt::format("{}; use {} {}{}", err.Message(), path, np->Number, app.suggestedRepo(app.lastTarget())), err);
}

// A repository that a remote chose and the server does not know: name the
// remote, and how to choose another.
Error namingChoosingRemote(application& app, Error err) {
  const auto* nf = errors::As<services::NotFoundError>(err);
  if (!nf || nf->Kind != "repository") return err;
  auto last = app.lastTarget();
  if (!last.RepoSource.starts_with("remote ") || !text::EqualFold(nf->Key, last.Repo)) return err;
  return errors::WithCause(fmt::format("{} (chosen by {}); pick the repository with: vn repo set-default OWNER/NAME",
                                       err.Message(), describeSource(last.RepoSource)),
                           err);
}

// Under --sudo a 404 may mean that the user acted for does not exist; that
// is the failure worth naming. None otherwise.
Error missingSudoUser(application& app, const Context& ctx, const Error& err) {
  const auto* api = errors::As<transport::APIError>(err);
  if (!api || api->Status != 404 || app.opts.sudo.empty()) return Error();
  auto last = app.lastTarget();
  return last.client ? services::MissingSudoUser(ctx, last.client.get()) : Error();
}

// A refused or missing login is its own exit code.
Error withAuthExit(Error err) {
  const auto* api = errors::As<transport::APIError>(err);
  if ((api && api->Status == 401) || services::IsMissingScope(err)) return clierr::Wrap(clierr::Exit::Auth, err);
  return err;
}

// The failure as the person reads it: each rule names what the plain error
// leaves out.
Error explainedFailure(application& app, cli::Command& root, const Context& ctx, Error err) {
  err = namingIssueCommand(app, root, std::move(err));
  err = namingChoosingRemote(app, std::move(err));
  if (auto missing = missingSudoUser(app, ctx, err)) return missing;
  return withAuthExit(std::move(err));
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

  const Partial<settings::Snapshot> loaded = startSettings(ctx, *app);
  const auto& loadErr = loaded.Err;
  startNames names(loaded.Value.Preferences.Aliases);
  if (loadErr) names.reserved();

  const auto word = commandIndex(*root, argsIn);
  const bool builtin = word < argsIn.size() && isCommand(argsIn[word]) && argsIn[word] != "help" &&
                       argsIn[word] != "completion" && !argsIn[word].starts_with(cli::CompleteRequestCmd);
  if (!loadErr)
    addStartCommands(*app, *root, names, builtin, listsAliases(*root, argsIn, word, builtin, names.configured));

  std::vector<std::string> args = argsIn;
  if (!loadErr) args = extensionOutputFlags(*root, args, names.extensions, extensionStore(app->deps));
  auto g = commandIndex(*root, args);
  // An extension's words are its own: it runs before the tree parses them.
  if (!loadErr) {
    if (auto [handled, err] = dispatchExtension(*app, ctx, *root, args, g, names.extensions); handled) return err;
  }
  if (g < args.size()) {
    bool completion = args[g] == cli::CompleteRequestCmd || args[g] == cli::CompleteNoDescRequestCmd;
    if (!loadErr && completion) {
      args = expandedCompletion(*root, std::move(args), g, names);
    } else if (!loadErr) {
      auto expanded = expandedAlias(args, g, names);
      if (!expanded) return expanded.error();
      args = std::move(*expanded);
      if (auto [handled, err] = dispatchExtension(*app, ctx, *root, args, commandIndex(*root, args), names.extensions);
          handled)
        return err;
    } else if (!names.known.count(args[g]) && !completion) {
      return loadErr;
    }
  }

  auto afterCommand = checkForUpdate(*app, ctx, argsIn, deps.Client);
  root->SetArgs(args);
  auto result = root->ExecuteContextC(ctx);
  Error err = result.err;
  afterCommand(result.command, !err);
  if (app->dryRunHeld) err = finishDryRun(*app, *root, deps.Streams, std::move(err));
  // What the person wrote goes with the command: removed after a success,
  // named in the error after any failure, whatever becomes of the error.
  return app->deps.Drafts->settle(explainedFailure(*app, *root, ctx, std::move(err)));
}

}  // namespace vn::app
