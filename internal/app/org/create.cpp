// vn org create, edit and delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/org/org.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Text fields count as soon as they are set, even to an empty string, so --description "" is an
// edit. Name is not looked at, because edit passes it separately.
bool anyField(const services::OrganizationOptions& o) {
  return o.FullName || o.Description || o.Website || o.Location || o.Visibility || o.RepoAdminChangeTeamAccess;
}

}  // namespace

// The name is checked and trimmed before the target is resolved, so a blank one ends here with a
// usage error. The message and the link use the name in the server's reply, not the typed one.
Error runOrgCreate(commandEnv& env, orgChangeOptions& o) {
  auto name = organizationName(o.args.at(0));
  if (!name) return name.error();
  // read was stored by orgCreateCommand and sees the parsed flags only now. With no flags given it
  // still sets visibility to public and team access to false.
  auto options = o.read(o.given);
  options.Name = *name;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto org = services::Organizations{*t.client}.Create(env.ctx(), options);
  if (!org) return org.error();
  env.done("Created organization " + org->Name);
  return env.created(*org, webURL(t, {org->Name}));
}

// Unlike create, the options hold only what was given on the command line, so fields left out stay
// unset in the request.
Error runOrgEdit(commandEnv& env, orgChangeOptions& o) {
  auto name = organizationName(o.args.at(0));
  if (!name) return name.error();
  auto options = o.read(o.given);
  // Stops "vn org edit my-org" without flags before the target is resolved.
  if (!anyField(options)) return clierr::Usage("supply organization fields to edit");
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto org = services::Organizations{*t.client}.Edit(env.ctx(), *name, options);
  if (!org) return org.error();
  env.done("Edited organization " + org->Name);
  return env.jsonResult(*org);
}

// Looks the organization up, checks for repositories, asks, and only then deletes. Each step
// returns on error, so nothing is deleted unless all the earlier ones succeed.
Error runOrgDelete(commandEnv& env, orgDeleteOptions& o) {
  auto name = organizationName(o.args.at(0));
  if (!name) return name.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::Organizations orgs{*t.client};
  // From here on the name in the reply is used, for the count, the question and the deletion
  // alike. found refers into org, which lives until the function returns.
  auto org = orgs.View(env.ctx(), *name);
  if (!org) return org.error();
  const std::string& found = org->Name;
  // The total may be unknown. Known with a total of 3 ends in the conflict below; a total of 0, or
  // Known being false, goes on to the question.
  auto repos = orgs.RepositoryCount(env.ctx(), found);
  if (!repos) return repos.error();
  // The server refuses too, but only after the question; saying it first
  // spares the typing.
  if (repos->Known && repos->Total > 0) {
    return services::conflict(
        "owns repositories", "organization", found, "",
        "transfer them with vn repo transfer or delete them first (see vn repo list " + found + ")");
  }
  // The prompt serves an interactive run and NonTTY names the same action for a run without a
  // terminal. An error from confirm returns before Delete.
  terminal::Confirmation c;
  c.Prompt = fmt::format("Delete organization {} and its teams? This cannot be undone.", found);
  c.Typed = found;
  c.NonTTY = "delete organization " + found;
  if (Error e = env.confirm(c)) return e;
  if (Error e = orgs.Delete(env.ctx(), found)) return e;
  env.done("Deleted organization " + found);
  return Error();
}

std::unique_ptr<cli::Command> orgCreateCommand(application& app, runFunc<orgChangeOptions> run) {
  auto o = std::make_shared<orgChangeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <name>";
  cmd->Example =
      "$ vn org create my-org --full-name \"My Organization\"\n\n"
      "# Create a private organization\n"
      "$ vn org create my-org --visibility private";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  // Has to be set before the command runs, since runOrgCreate calls read without checking it. true
  // selects the create rules, where visibility and team access are always filled in.
  o->read = organizationFlags(*cmd, true);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> orgEditCommand(application& app, runFunc<orgChangeOptions> run) {
  auto o = std::make_shared<orgChangeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <org>";
  cmd->Example =
      "$ vn org edit my-org --description \"Tools we share\" --website https://example.com\n\n"
      "# Make an organization private\n"
      "$ vn org edit my-org --visibility private";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  // false leaves visibility and team access unset unless their flags are given; otherwise each
  // edit would reset them.
  o->read = organizationFlags(*cmd, false);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> orgDeleteCommand(application& app, runFunc<orgDeleteOptions> run) {
  auto o = std::make_shared<orgDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <org>";
  cmd->Long = "Delete an organization with its teams. Vorna refuses while the organization owns repositories.";
  cmd->Example =
      "$ vn org delete my-org\n\n"
      "# Delete without being asked\n"
      "$ vn org delete my-org --yes";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  // The server returns no organization to print after a deletion, so the output is text and the
  // reason says why. confirms matches the env.confirm call in runOrgDelete.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "organization deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
