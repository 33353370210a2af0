#include "internal/app/frame/extensions.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/help.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/settings/policy.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace ext = vn::extensions;

namespace {

const cli::Completions noCompletions{{}, cli::CompNoFileComp};

}  // namespace

ext::Store extensionStore(const Dependencies& deps) { return ext::Store{deps.DataDir + "/extensions"}; }

Result<ext::Policy> loadExtensionPolicy(const Dependencies& deps, const Partial<settings::Snapshot>& loaded) {
  const auto& [snap, err] = loaded;
  if (err) return Fail(err);
  return ext::PolicyInForce(deps.PolicyFile, deps.Getenv, snap.Preferences);
}

bool extensionGranted(const std::string& name, const Dependencies& deps) {
  // Lookup refuses a name that is no extension name before it opens a file.
  auto e = extensionStore(deps).Lookup(name);
  if (!e || !e->Credentials) return false;
  auto policy = settings::LoadPolicy(deps.PolicyFile);
  return policy && policy->ExtensionCredentials != "denied";
}

Dependencies extensionCredentialGate(Dependencies deps) {
  if (!deps.Credentials) return deps;
  std::pair<std::string, bool> named{"", false};
  if (deps.LookupEnv) {
    named = deps.LookupEnv("VORNA_CLI_EXTENSION");
  } else if (deps.Getenv) {
    named.first = deps.Getenv("VORNA_CLI_EXTENSION");
    named.second = !named.first.empty();
  }
  if (!named.second || extensionGranted(named.first, deps)) return deps;
  std::string origin = "<repository>";
  if (auto e = extensionStore(deps).Lookup(named.first)) origin = ext::Origin(*e);
  auto denied = std::make_shared<auth::Store>(*deps.Credentials);
  denied->Denied = errors::Format(
      "extension {} was not given your credentials; allow them with vn extension install --force --allow-credentials {}",
      terminal::SafeLine(named.first), terminal::SafeLine(origin));
  deps.Credentials = std::move(denied);
  return deps;
}

// Asked before every run: reads the registry in place instead of building
// the set of built-in names a second time.
bool isCommand(std::string_view word) {
  if (word == "help" || word == "completion" || word == cli::CompleteRequestCmd) return true;
  const auto& registered = registeredCommands();
  if (std::ranges::any_of(registered, [&](const auto& r) { return r.name == word; })) return true;
  const auto topics = helpTopicNames();
  return std::ranges::find(topics, word) != topics.end();
}

std::map<std::string, extensionAlias> resolveExtensionAliases(const std::vector<ext::Extension>& installed,
                                                              const settings::AliasMap& userAliases) {
  std::set<std::string> names;
  for (const auto& e : installed) names.insert(e.Name);
  std::map<std::string, extensionAlias> out;
  for (const auto& e : installed) {
    for (const auto& [alias, _] : e.Metadata.Aliases) {
      if (out.count(alias) || isCommand(alias) || names.count(alias) || userAliases.count(alias)) continue;
      auto words = e.Metadata.Alias(alias);
      if (!words) continue;
      out.emplace(alias, extensionAlias{e, *words});
    }
  }
  return out;
}

namespace {

std::unique_ptr<cli::Command> placeholder(const std::string& name, const std::string& description, commandRole role) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = name;
  cmd->Short = terminal::SafeLine(description);
  cmd->GroupID = "extension";
  cmd->DisableFlagParsing = true;
  cmd->Args = cli::ArbitraryArgs;
  cmd->Annotations["vn.extension"] = "true";
  if (role == commandRole::extensionAlias) cmd->Annotations["vn.extension-alias"] = "true";
  auto& t = changeTraits(*cmd);
  t.role = role;
  t.output = outputKind::text;
  t.reason = "an extension prints its own output";
  cmd->Run = [](cli::Command&, const cli::Args&) { return clierr::Usage("extension must be run before parsing"); };
  return cmd;
}

std::vector<std::string> typed(std::vector<std::string> before, const cli::Args& args, std::string_view toComplete) {
  before.insert(before.end(), args.begin(), args.end());
  before.emplace_back(toComplete);
  return before;
}

}  // namespace

extensionRegistry addExtensionCommands(application& app, cli::Command& root, const settings::AliasMap& userAliases) {
  extensionRegistry reg;
  auto installed = extensionStore(app.deps).List().Value;
  reg.aliases = resolveExtensionAliases(installed, userAliases);
  auto policy = loadExtensionPolicy(app.deps, app.loadPreferences());
  auto refused = [&](const ext::Extension& e) { return policy && policy->allowsInstalled(e); };
  for (const auto& e : installed) {
    reg.names.insert(e.Name);
    if (isCommand(e.Name) || refused(e)) continue;
    const std::string description = !e.Metadata.Description.empty() ? e.Metadata.Description
                                                                    : "Extension from " + ext::Origin(e);
    auto cmd = placeholder(e.Name, description, commandRole::extension);
    cmd->ValidArgsFunction = [&app, e](cli::Command&, const cli::Args& args, std::string_view toComplete) {
      return completeExtension(app, typed({}, args, toComplete), e);
    };
    root.AddCommand(std::move(cmd));
  }
  for (const auto& [alias, run] : reg.aliases) {
    if (refused(run.extension)) continue;
    const auto& declared = run.extension.Metadata.Aliases.at(alias);
    auto cmd = placeholder(alias, fmt::format("Alias for vn {} {}", run.extension.Name, declared),
                           commandRole::extensionAlias);
    cmd->ValidArgsFunction = [&app, run](cli::Command&, const cli::Args& args, std::string_view toComplete) {
      return completeExtension(app, typed(run.args, args, toComplete), run.extension);
    };
    root.AddCommand(std::move(cmd));
  }
  return reg;
}

Partial<bool> dispatchExtension(application& app, const Context& ctx, cli::Command& root,
                                const std::vector<std::string>& words, std::size_t index,
                                const extensionRegistry& registry) {
  if (index >= words.size() || isCommand(words[index])) return {false, {}};
  const std::string& word = words[index];
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(index) + 1, words.end());
  extensionAlias run;
  if (auto it = registry.aliases.find(word); it != registry.aliases.end()) {
    run = it->second;
    run.args.insert(run.args.end(), rest.begin(), rest.end());
  } else {
    auto found = extensionStore(app.deps).Lookup(word);
    if (!found) {
      if (errors::Is(found.error(), ext::ErrNotInstalled)) return {false, {}};
      return {true, found.error()};
    }
    run = {std::move(*found), std::move(rest)};
  }
  std::vector<std::string> global(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(index));
  return {true, runExtension(app, ctx, root, global, run)};
}

std::vector<std::string> extensionOutputFlags(cli::Command& root, std::vector<std::string> words,
                                              const extensionRegistry& registry, const ext::Store& store) {
  const auto index = commandIndex(root, words);
  for (std::size_t i = 0; i + 1 < words.size() && i < index; ++i) {
    if (words[i] == "--") break;
    if (words[i] != "--json" && words[i] != "--csv") continue;
    const auto& next = words[i + 1];
    if (isCommand(next)) continue;
    if (registry.aliases.count(next) || store.Lookup(next)) {
      words[i] += "=";
      break;
    }
  }
  return words;
}

cli::Completions completeExtension(application& app, const std::vector<std::string>& words, const ext::Extension& e) {
  if (e.Metadata.Completion != ext::CompletionProtocol) return noCompletions;
  auto policy = loadExtensionPolicy(app.deps, app.loadSettings());
  if (!policy || policy->allowsInstalled(e) || ext::VerifyInstalled(e)) return noCompletions;
  std::vector<std::string> args{std::string(cli::CompleteRequestCmd)};
  args.insert(args.end(), words.begin(), words.end());
  auto cmd = ext::Prepare(extensionLaunch(app.deps), args, {}, e);
  if (!cmd || !app.deps.RunExtension) return noCompletions;
  auto out = std::make_shared<terminal::Buffer>();
  cmd->Stdin = std::make_shared<terminal::Buffer>();
  cmd->Stdout = out;
  cmd->Stderr = nullptr;
  auto [code, err] = app.deps.RunExtension(*cmd);
  if (err || code != 0) return noCompletions;
  std::string text = out->String();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  auto lines = text::Split(text, "\n");
  const std::string& last = lines.back();
  if (last.size() < 2 || last[0] != ':' ||
      !std::all_of(last.begin() + 1, last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return noCompletions;
  cli::Completions result;
  try {
    result.directive = static_cast<cli::CompDirective>(std::stoul(last.substr(1)));
  } catch (const std::exception&) {
    return noCompletions;
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto& line = lines[i];
    auto tab = line.find('\t');
    if (tab == std::string::npos) {
      result.candidates.push_back(terminal::SafeLine(line));
    } else {
      result.candidates.push_back(terminal::SafeLine(line.substr(0, tab)) + "\t" +
                                  terminal::SafeLine(line.substr(tab + 1)));
    }
  }
  return result;
}

cli::CompletionFunc completeExtensions(application& app) {
  return [&app](cli::Command&, const cli::Args&, std::string_view) {
    auto installed = extensionStore(app.deps).List().Value;
    return cli::Completions{
        describe(installed,
                 [](const ext::Extension& e) {
                   return std::pair{e.Name, e.Metadata.Description.empty() ? ext::Origin(e) : e.Metadata.Description};
                 }),
        cli::CompNoFileComp};
  };
}

}  // namespace vn::app
