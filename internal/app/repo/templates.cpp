// vn repo license and vn repo gitignore: the templates the instance offers
// for new repositories.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/templates.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// The two empty types add nothing to commandOptions. They keep list and view handlers apart by
// type, so one can't be bound to a command made for the other.
struct templateListOptions : commandOptions {};
struct templateViewOptions : commandOptions {};

// Reads through t.client, so the target must come from a successful resolve.
services::Templates templatesOf(const target& t) { return services::Templates{*t.client}; }

std::string hostOf(const target& t) {
  auto u = urls::Parse(t.Host, urls::Dialect::Settings);
  return u && !u->host.empty() ? u->host : t.Host;
}

// A template's text: exact when piped, safe on a terminal, with a final
// line feed.
Error writeTemplateText(commandEnv& env, std::string text) {
  // An empty text stays empty, so no lone line feed is written. "*.o" becomes "*.o\n", which lets
  // several templates be appended to one file without joining lines.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  // Applied just for a terminal: cleaning piped text could change what ends up in a LICENSE file.
  if (env.streams().OutTTY) text = terminal::SafeText(text);
  return env.writeHuman(text);
}

// A list command's run: the listing of the target's instance as a table.
template <class T, class List>
Error listTemplates(commandEnv& env, List list, listSpec<T> spec, const std::string& noun) {
  // false because templates belong to the instance and not to a repository, so the command also
  // works outside a clone.
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto items = list(templatesOf(t), env.ctx());
  if (!items) return items.error();
  // Set here since the host is known just after resolving. For "licenses" this gives "licenses of
  // forge.example", and "no licenses offered" when the list is empty. The spec was passed by
  // value, so the caller's copy is untouched.
  spec.Context = noun + " of " + hostOf(t);
  spec.Empty = "no " + noun + " offered";
  return env.writeTable(*items, spec, 1, false, 0, false);
}

// A view command's run: the record, or its text.
template <class Fetch, class Text>
Error viewTemplate(commandEnv& env, const std::string& name, Fetch fetch, Text textOf) {
  // The same steps serve both kinds of template: fetch gets the record by name and textOf picks
  // the field to print. A new kind needs just those two functions.
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto record = fetch(templatesOf(t), env.ctx(), name);
  if (!record) return record.error();
  // With --json the whole record is written and textOf is not called, so fields such as a
  // license's implementation can be reached this way alone.
  if (!env.global().json.empty()) return env.writeJSON(*record);
  return writeTemplateText(env, textOf(*record));
}

// Supplies the columns and the row function, and leaves resolving, fetching and printing to
// listTemplates.
Error runLicenseList(commandEnv& env, templateListOptions&) {
  listSpec<services::LicenseEntry> spec;
  spec.Columns = {{.Header = "Key"}, {.Header = "Name", .Flex = true}};
  // Returns its cells in the order of the columns above, Key and then Name. Both texts come from
  // the server and are made fit for one terminal line.
  spec.Row = [](const services::LicenseEntry& l) -> std::vector<terminal::Cell> {
    return {{.Text = terminal::SafeLine(l.Key), .Bold = true}, {.Text = terminal::SafeLine(l.Name)}};
  };
  return listTemplates(
      env, [](const services::Templates& s, const Context& c) { return s.Licenses(c); }, spec, "licenses");
}

// Reading args[0] relies on the command's ExactArgs(1): a run without a key is refused before it
// gets here. The printed text is the record's Body.
Error runLicenseView(commandEnv& env, templateViewOptions& o) {
  return viewTemplate(
      env, o.args[0],
      [](const services::Templates& s, const Context& c, const std::string& k) { return s.License(c, k); },
      [](const services::License& l) { return l.Body; });
}

// Works as the license list does, with a single column because the rows show just a name.
Error runGitignoreList(commandEnv& env, templateListOptions&) {
  listSpec<services::GitignoreEntry> spec;
  spec.Columns = {{.Header = "Name", .Flex = true}};
  spec.Row = [](const services::GitignoreEntry& g) -> std::vector<terminal::Cell> {
    return {{.Text = terminal::SafeLine(g.Name)}};
  };
  return listTemplates(
      env, [](const services::Templates& s, const Context& c) { return s.Gitignores(c); }, spec,
      ".gitignore templates");
}

// Relies on ExactArgs(1) in the same way. The text of a .gitignore template is in Source, where a
// license has Body.
Error runGitignoreView(commandEnv& env, templateViewOptions& o) {
  return viewTemplate(
      env, o.args[0],
      [](const services::Templates& s, const Context& c, const std::string& n) { return s.Gitignore(c, n); },
      [](const services::Gitignore& g) { return g.Source; });
}

// Completes the key and shows the full name beside it. What was typed so far is ignored here and
// the whole list is returned. A failed request is passed on as an error.
Result<std::vector<std::string>> licenseCandidates(const Context& ctx, std::string_view, const target& t) {
  auto licenses = templatesOf(t).Licenses(ctx);
  if (!licenses) return Fail(licenses.error());
  return describe(*licenses, [](const services::LicenseEntry& l) { return std::pair{l.Key, l.Name}; });
}

template <class O>
std::unique_ptr<cli::Command> templateCommand(application& app, std::string use, std::string brief, std::string long_,
                                              std::string example, cli::ArgsFunc args, const data::RecordType* record,
                                              runFunc<O> run) {
  // Shared between the bound run and the command, since it must live on after this function has
  // returned.
  auto o = std::make_shared<O>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  cmd->Short = std::move(brief);
  cmd->Long = std::move(long_);
  cmd->Example = std::move(example);
  cmd->Args = std::move(args);
  // repoFree goes with the resolve(false) in the run functions: these commands need an instance
  // but no repository. Change one and the other has to follow.
  declare(*cmd, {.output = outputKind::fields, .record = record, .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// A group gets no run function of its own and serves to hold its subcommands. It is marked
// repoFree like them.
std::unique_ptr<cli::Command> templateGroup(std::string use, std::string long_) {
  auto group = std::make_unique<cli::Command>();
  group->Use = std::move(use);
  group->Long = std::move(long_);
  declare(*group, {.repoFree = true});
  return group;
}

}  // namespace

// Turns a listing function into shell completion for names without a description, hence the empty
// second half of each pair.
cli::CompletionFunc completeTemplates(application& app, templateListing list) {
  // The listing is captured by value because the completion runs long after this function has
  // returned, when a reference to the parameter would dangle.
  return apiCompletion(
      app, false, [list](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        auto names = list(repositoriesOf(t), ctx);
        if (!names) return Fail(names.error());
        return describe(*names, [](const std::string& n) { return std::pair{n, std::string()}; });
      });
}

// Licenses have their own function because their candidates carry a description, which the plain
// names of completeTemplates lack.
cli::CompletionFunc completeLicenses(application& app) { return apiCompletion(app, false, licenseCandidates); }

// Takes no arguments, and the empty string stands for the long text, so just the brief line
// describes it.
std::unique_ptr<cli::Command> repoLicenseListCommand(application& app) {
  return templateCommand<templateListOptions>(app, "list", "List the licenses Vorna offers", "",
                                              "$ vn repo license list --json key,name", usageArgs(cli::NoArgs),
                                              outputRecord<services::LicenseEntry>(), runLicenseList);
}

std::unique_ptr<cli::Command> repoLicenseViewCommand(application& app) {
  // The type argument must match the options that runLicenseView takes, and the record type is the
  // single license with its text, not the list's entry.
  auto cmd = templateCommand<templateViewOptions>(
      app, "view <key>", "Print a license",
      "Print the text of a license. The key is one that vn repo license list shows, matched without\n"
      "regard to case. With --json the license is described with its name, URL and how to apply it.",
      "$ vn repo license view MIT\n"
      "$ vn repo license view apache-2.0 > LICENSE\n"
      "$ vn repo license view MIT --json implementation --jq .implementation",
      nonBlankArgs(cli::ExactArgs(1), {"key"}), outputRecord<services::License>(), runLicenseView);
  // Set after templateCommand, which has no parameter for completion. It completes the first
  // argument, the one the command accepts.
  cmd->ValidArgsFunction = firstArg(completeLicenses(app));
  return cmd;
}

std::unique_ptr<cli::Command> repoGitignoreListCommand(application& app) {
  return templateCommand<templateListOptions>(app, "list", "List the .gitignore templates Vorna offers", "",
                                              "$ vn repo gitignore list | grep -i python", usageArgs(cli::NoArgs),
                                              outputRecord<services::GitignoreEntry>(), runGitignoreList);
}

std::unique_ptr<cli::Command> repoGitignoreViewCommand(application& app) {
  // Built like the license view, with the template's name in place of the key.
  auto cmd = templateCommand<templateViewOptions>(
      app, "view <name>", "Print a .gitignore template",
      "Print a .gitignore template. The name is one that vn repo gitignore list shows, matched\n"
      "without regard to case.",
      "$ vn repo gitignore view Go\n"
      "$ vn repo gitignore view Node >> .gitignore",
      nonBlankArgs(cli::ExactArgs(1), {"name"}), outputRecord<services::Gitignore>(), runGitignoreView);
  // The lambda fits the listing to completeTemplates. It asks the Repositories service, while the
  // command's own run fetches from Templates.
  cmd->ValidArgsFunction = firstArg(
      completeTemplates(app, [](const services::Repositories& r, const Context& ctx) { return r.Gitignores(ctx); }));
  return cmd;
}

std::unique_ptr<cli::Command> repoLicenseCommand(application& app) {
  auto group = templateGroup("license",
                             "List the licenses that Vorna offers for new repositories and print their text. The "
                             "keys are the\nvalues of vn repo create --license.");
  // Moves each subcommand into the group, which owns it from then on.
  group->AddCommand(repoLicenseListCommand(app));
  group->AddCommand(repoLicenseViewCommand(app));
  return group;
}

// Mirrors the license group. Its names are the ones vn repo create takes for --gitignores, so the
// two commands can be used one after the other.
std::unique_ptr<cli::Command> repoGitignoreCommand(application& app) {
  auto group = templateGroup("gitignore",
                             "List the .gitignore templates that Vorna offers for new repositories and print their "
                             "text. The\nnames are the values of vn repo create --gitignores.");
  group->AddCommand(repoGitignoreListCommand(app));
  group->AddCommand(repoGitignoreViewCommand(app));
  return group;
}

}  // namespace vn::app
