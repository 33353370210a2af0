// vn alias: shortcuts that stand for the start of a vn command line, kept
// under "aliases" in config.yml and changed only inside the settings store's
// transaction.
#include "internal/app/alias/alias.h"

#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "internal/aliases/aliases.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/human_output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/output/output.h"

namespace vn::app {

// Lookup, overwrite and validation run inside one Update callback, so they see the same snapshot,
// and an error returned from it leaves config.yml as it was. o.args is indexed without a bounds
// check: this relies on the Args validator in aliasSetCommand letting through exactly two
// arguments.
Error runAliasSet(commandEnv& env, aliasSetOptions& o) {
  const auto& name = o.args[0];
  std::string expansion(text::TrimSpace(o.args[1]));
  // Runs after the trim so the prefix sits at the very start: " vn version " becomes "vn version"
  // and is stored as "version". A bare "vn" stays as it is.
  if (expansion.size() > 2 && text::HasPrefix(expansion, "vn ")) expansion = expansion.substr(3);
  auto names = env.builtinNames();
  aliases::Reserved reserved(names.begin(), names.end());
  std::string previous;
  auto err = env.settingsStore()->Update(settings::TargetConfig, [&](settings::Snapshot& snap) -> Error {
    auto& all = snap.Preferences.Aliases.Edit();
    auto it = all.find(name);
    // Copied out because the assignment below overwrites the entry and the message after Update
    // still needs the old text. Empty stands for a new alias, both in the --clobber check and in
    // the choice between Changed and Added.
    previous = it == all.end() ? std::string() : it->second;
    if (!previous.empty() && !o.clobber)
      return clierr::Usage("alias {} already expands to {}; replace it with --clobber", name, text::Quote(previous));
    // The entry goes in before Check, which is given the whole map: an alias me for "me" shows up
    // as a cycle only once it is in there. If Check fails, the edit is dropped with the snapshot.
    all[name] = expansion;
    if (auto cerr = aliases::Check(name, all, reserved)) return clierr::Wrap(clierr::Exit::Usage, cerr);
    return Error();
  });
  if (err) return err;
  if (!previous.empty())
    env.done(fmt::format("Changed alias {} from {} to {}", name, text::Quote(previous), text::Quote(expansion)));
  else env.done(fmt::format("Added alias {} for {}", name, text::Quote(expansion)));
  return Error();
}

std::unique_ptr<cli::Command> aliasSetCommand(application& app, runFunc<aliasSetOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<aliasSetOptions>();
  cmd->Use = "set <name> <expansion>";
  cmd->Example =
      "# vn il runs vn issue list --label bug\n$ vn alias set il \"issue list --label bug\"\n"
      "# $1 takes the first argument: vn review 13 runs vn pr review 13 --approve\n"
      "$ vn alias set review 'pr review $1 --approve'\n# Replace an existing alias\n"
      "$ vn alias set il \"issue list --assignee @me\" --clobber";
  declare(*cmd, {.output = outputKind::text, .reason = "alias set does not return a resource"});
  cmd->Flags().BoolVar(&o->clobber, "clobber", "", false, "Replace an existing alias of the same name");
  auto count = usageArgs(cli::ExactArgs(2));
  // Catches forgotten quotes before the plain count does: il issue list gives rest = {issue, list}
  // and the hint vn alias set il "issue list". Two arguments or fewer go on to count.
  cmd->Args = [count](cli::Command& c, const cli::Args& args) -> Error {
    if (args.size() > 2) {
      std::vector<std::string> rest(args.begin() + 1, args.end());
      return clierr::Usage("the expansion must be one argument; quote it: vn alias set {} {}", args[0],
                           text::Quote(text::Join(rest, " ")));
    }
    return count(c, args);
  };
  // An unquoted expansion with flags fails in flag parsing, before Args is reached, so the quoting
  // hint has to be added here too. The parser's error stays attached as the cause.
  cmd->SetFlagErrorFunc([](cli::Command&, Error err) -> Error {
    return clierr::Wrap(
        clierr::Exit::Usage,
        errors::WithCause(
            fmt::format("{}; quote an expansion with flags: vn alias set il \"issue list --state all\"", err.Message()),
            err));
  });
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Asks first and edits afterwards, so no prompt is open while the Update callback runs. With --all
// the names are read again inside the callback, so what gets deleted is what the transaction's
// snapshot holds, not the list loaded for the question.
Error runAliasDelete(commandEnv& env, aliasDeleteOptions& o) {
  if (o.all) {
    auto [snap, lerr] = env.loadSettings();
    if (lerr) return lerr;
    // With nothing to delete there is no question, so --all then works without --yes.
    if (!snap.Preferences.Aliases.empty()) {
      terminal::Confirmation q;
      q.Prompt = "Delete all aliases?";
      if (auto cerr = env.confirm(q)) return cerr;
    }
  }
  std::map<std::string, std::string> removed;
  auto err = env.settingsStore()->Update(settings::TargetConfig, [&](settings::Snapshot& snap) -> Error {
    auto& configured = snap.Preferences.Aliases.Edit();
    std::vector<std::string> names = o.args;
    if (o.all) {
      names.clear();
      // Names are copied first because the loop below erases from configured while it walks them.
      for (const auto& [name, expansion] : configured) names.push_back(name);
    }
    // Unknown names are gathered so one error lists them all. Deletion is all or nothing: for a
    // and nope, a is erased from the snapshot, but the error discards that edit. A name given
    // twice is missing the second time and fails the same way.
    std::vector<std::string> missing;
    for (const auto& name : names) {
      auto it = configured.find(name);
      if (it == configured.end()) {
        missing.push_back(text::Quote(name));
        continue;
      }
      removed[name] = it->second;
      configured.erase(it);
    }
    if (!missing.empty())
      return clierr::Usage("no alias named {}; vn alias list shows them", text::Join(missing, ", "));
    return Error();
  });
  if (err) return err;
  // Only --all gets here with nothing removed: the Args check refuses an empty list, and an
  // unknown name fails in the callback.
  if (removed.empty()) env.warn("No aliases to delete");
  for (const auto& [name, expansion] : removed) env.done(fmt::format("Deleted alias {} ({})", name, expansion));
  return Error();
}

std::unique_ptr<cli::Command> aliasDeleteCommand(application& app, runFunc<aliasDeleteOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<aliasDeleteOptions>();
  cmd->Use = "delete {<name>... | --all}";
  cmd->Example = "$ vn alias delete il\n$ vn alias delete il review\n$ vn alias delete --all --yes";
  declare(*cmd, {.output = outputKind::text, .reason = "alias deletion does not return a resource", .confirms = true});
  cmd->Flags().BoolVar(&o->all, "all", "", false, "Delete every alias");
  cmd->Args = [o](cli::Command&, const cli::Args& args) -> Error {
    if (args.empty() && !o->all) return clierr::Usage("alias delete requires alias names or --all");
    if (!args.empty() && o->all) return clierr::Usage("--all cannot be combined with alias names");
    return Error();
  };
  cmd->ValidArgsFunction = completeAliases(app);
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Picks one of three outputs: JSON when global.json is set, a hint or nothing when there are no
// aliases, else a table. It reads the settings without opening an Update transaction.
Error runAliasList(commandEnv& env, aliasListOptions&) {
  const auto& global = env.global();
  auto [snap, lerr] = env.loadSettings();
  if (lerr) return lerr;
  const auto& configured = snap.Preferences.Aliases;
  if (!global.json.empty()) {
    std::vector<std::string> names;
    for (const auto& [name, expansion] : configured) names.push_back(name);
    // Alias names are the fields, so with no aliases a list of field names cannot match and gets
    // its own message. "*" passes and yields an empty object, which is why --jq .il then prints
    // null.
    if (configured.empty() && global.json != "*")
      return clierr::Usage("{} with field names requires aliases; none are defined",
                           global.csv.empty() ? "--json" : "--csv");
    if (auto verr = terminal::ValidateOutput(global.json, global.jq, names))
      return clierr::Wrap(clierr::Exit::Usage, verr);
    auto out = env.jsonOutput(names);
    data::Object o;
    for (const auto& [name, expansion] : configured) o.push_back({name, data::Value(expansion)});
    auto w = env.out();
    return out.Write(w, data::Value(std::move(o)));
  }
  auto display = env.display();
  if (configured.empty()) {
    // The hint is for a person at a terminal; piped output stays empty and the command still
    // succeeds.
    if (display.TTY) return env.writeEmpty("no aliases configured; create one with: vn alias set <name> <expansion>");
    return Error();
  }
  std::vector<std::vector<terminal::Cell>> rows;
  for (const auto& [name, expansion] : configured) rows.push_back({{.Text = name, .Bold = true}, {.Text = expansion}});
  return env.writeHuman(terminal::Table({{.Header = "Name"}, {.Header = "Expansion", .Flex = true}}, rows, display));
}

std::unique_ptr<cli::Command> aliasListCommand(application& app, runFunc<aliasListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<aliasListOptions>();
  cmd->Use = "list";
  cmd->Example = "$ vn alias list\n# Print the expansion of one alias\n$ vn alias list --jq .il";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::fields, .fieldsHelp = "The names of the aliases, each with its expansion."});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> aliasCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "alias";
  group->Long =
      "Create shortcuts for vn commands.\n\nAn alias expands to a vn command with its arguments before vn runs it: "
      "after\nvn alias set il \"issue list --label bug\", vn il --state all runs\nvn issue list --label bug --state "
      "all. $1, $2 and so on in the expansion take the\narguments in that position; other arguments follow the "
      "expansion. Aliases never run a\nshell, and built-in commands always win over an alias of the same name.";
  declare(*group, {.repoFree = true});
  return group;
}

void aliasSubcommands(application& app, subcommandAdder& add) {
  add("set", "Create a shortcut for a vn command", [&] { return aliasSetCommand(app); });
  add("delete", "Delete shortcuts", [&] { return aliasDeleteCommand(app); });
  add("list", "List shortcuts", [&] { return aliasListCommand(app); });
}

namespace {
// Registration is the side effect of initializing this constant during static initialization. Its
// order against initializers in other source files is unspecified.
const bool aliasRegistered = registerCommand({
    .name = "alias",
    .summary = "Create shortcuts for vn commands",
    .build = aliasCommand,
    .eachSubcommand = aliasSubcommands,
});
}  // namespace

}  // namespace vn::app
