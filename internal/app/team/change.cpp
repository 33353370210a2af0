// vn team create, edit and delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/org/org.h"
#include "internal/app/team/team.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

// The team name may come from three places: after the slash in ORG/NAME, from the second argument,
// or from --name. sources counts the places used, and the arguments and flags are checked before
// the target is resolved and the team is created.
Error runTeamCreate(commandEnv& env, teamCreateOptions& o) {
  const std::string& first = o.args.at(0);
  auto slash = first.find('/');
  auto org = organizationName(first.substr(0, slash));
  if (!org) return org.error();
  int sources = 0;
  std::string name;
  if (slash != std::string::npos) {
    name = first.substr(slash + 1);
    ++sources;
  }
  if (o.args.size() > 1) {
    if (name.empty()) name = o.args[1];
    ++sources;
  }
  if (o.given("name")) {
    if (name.empty()) name = o.flags.name;
    ++sources;
  }
  // Two sources are refused even if one of them is blank: ORG/ followed by developers counts 2,
  // although only developers could serve as the name.
  if (sources > 1) return clierr::Usage("supply the team name once: as ORG/NAME, as an argument, or with --name");
  auto options = o.flags.options(o.given);
  // Adds to the options built on the line before. The true stands for creation; runTeamEdit passes
  // false here.
  if (Error e = o.flags.unitPolicy(o.given, true, options)) return e;
  // requireInput gets the address of name and may fill it in, so options.Name has to be assigned
  // after this call.
  auto asked = env.requireInput(&name, "name", "Team name");
  if (!asked) return asked.error();
  options.Name = name;
  options.Permission = o.flags.permission;
  options.CanCreateRepo = o.flags.createRepo;
  options.AllRepositories = o.flags.allRepos;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto team = services::Teams{*t.client}.Create(env.ctx(), *org, options);
  if (!team) return team.error();
  env.done(fmt::format("Created team {} (ID {}) with {} access", team->Slug(), team->ID, team->Access));
  return env.created(*team, teamURL(t, *team));
}

// Checks run in two stages. Those that need just the flags come first and cost no request; those
// that depend on the team's current permission follow the lookup. The edit itself is sent last.
Error runTeamEdit(commandEnv& env, teamEditOptions& o) {
  // Just the syntax is checked here, so a malformed team fails before the flags are examined.
  // lookupTeam gets the raw argument again further down.
  auto ref = parseTeam(o.args.at(0));
  if (!ref) return ref.error();
  // The value is tested as well as the presence of the flag, so --unit-replace=false without
  // --unit passes this check.
  if (o.given("unit-replace") && o.replaceUnits && !o.given("unit")) {
    return clierr::Usage("--unit-replace requires --unit");
  }
  auto options = o.flags.options(o.given);
  if (Error e = o.flags.unitPolicy(o.given, false, options)) return e;
  if (o.given("name")) {
    if (text::TrimSpace(o.flags.name).empty()) return clierr::Usage("team name cannot be empty");
    options.Name = o.flags.name;
  }
  // --permission sets the whole unit policy, so it implies replacement. This also lets
  // --permission read together with --unit through the admin check below.
  options.ReplaceUnits = o.replaceUnits || o.given("permission");
  // ReplaceUnits is left out of this test because it changes nothing on its own:
  // --unit-replace=false as the sole flag ends here with the usage error.
  if (!options.Name && !options.Description && !options.Permission && !options.Units && !options.CanCreateRepo &&
      !options.AllRepositories) {
    return clierr::Usage("supply team fields to edit");
  }
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  // Access flags are refused for an owner team as soon as they are passed, even if the value
  // equals the current one. They are collected first, so that one message names all of them.
  if (team.Permission == "owner") {
    std::vector<std::string> blocked;
    for (const char* flag : {"permission", "unit", "can-create-repo", "all-repositories"}) {
      if (o.given(flag)) blocked.push_back(std::string("--") + flag);
    }
    if (!blocked.empty()) {
      return clierr::Usage("team {} is the organization's owner team, whose access cannot be changed; drop {}",
                           team.Slug(), joinNames(blocked));
    }
  }
  // Merging single units into an admin team would not lower its access, so the request is refused
  // unless the policy is replaced. --unit repo.code=read alone stops here; adding --permission
  // read or --unit-replace sets ReplaceUnits and passes.
  if (options.Units && !options.ReplaceUnits && team.Permission == "admin") {
    return clierr::Usage(
        "--unit cannot restrict the {} access of team {}; pass --permission read or write, or --unit-replace",
        team.Permission, team.Slug());
  }
  // Passing an owner team's present name is no rename and is let through.
  if (team.Permission == "owner" && options.Name && *options.Name != team.Name) {
    return clierr::Usage("team {} is the organization's owner team and cannot be renamed", team.Slug());
  }
  auto edited = services::Teams{*t.client}.Edit(env.ctx(), team.ID, options);
  if (!edited) return edited.error();
  // The organization is carried over from the team found before the edit, ahead of the messages
  // and the JSON result made from this record.
  edited->Organization = team.Organization;
  // The server may keep a team at admin or below whatever was asked; the
  // other changes stand, but the difference must not pass as success.
  if (options.Permission && !edited->Permission.empty() &&
      ((*options.Permission == "admin") != (edited->Permission == "admin"))) {
    // Just the admin boundary is compared. Asking for write and getting admin back is an error,
    // while asking for write and getting read is not noticed here. Returning now skips both the
    // success line and the JSON result.
    return errors::Format(
        "team {} was edited, but its access is {} instead of the requested {}; other "
        "changes were applied",
        edited->Slug(), edited->Access, *options.Permission);
  }
  env.done(fmt::format("Edited team {} (ID {})", edited->Slug(), edited->ID));
  return env.jsonResult(*edited);
}

// Looks the team up first, because its permission decides how strict the confirmation is. The
// deletion then uses the ID from that lookup, so it hits the team named in the prompt.
Error runTeamDelete(commandEnv& env, teamDeleteOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  std::string label = fmt::format("team {} (ID {})", text::Quote(team.Name), team.ID);
  if (!team.Organization.empty()) label += " from " + team.Organization;
  terminal::Confirmation c;
  if (team.Permission == "owner") {
    // --force is a precondition for an owner team and does not replace the confirmation, which
    // still follows.
    if (!o.force) {
      return clierr::Usage(
          "{} is the organization's owner team and its members would lose owner access; pass --force "
          "to delete it",
          label);
    }
    c.Prompt = "Delete owner " + label + "? Its members lose owner access.";
    // Typed is set for owner teams alone, to the team's slug; for other teams it keeps its
    // default.
    c.Typed = team.Slug();
  } else {
    c.Prompt = "Delete " + label + "?";
  }
  c.NonTTY = "delete " + label;
  if (Error e = env.confirm(c)) return e;
  if (Error e = services::Teams{*t.client}.Delete(env.ctx(), team.ID)) return e;
  env.done("Deleted " + label);
  return Error();
}

std::unique_ptr<cli::Command> teamCreateCommand(application& app, runFunc<teamCreateOptions> run) {
  // The options are shared because the flags write into them and the run function reads them after
  // this factory has returned.
  auto o = std::make_shared<teamCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <org> [<name>]";
  cmd->Long =
      "Create a team in an organization. Name it as the second argument, as ORG/NAME, or with --name.\n\n"
      "--permission grants read or write access to every repository unit, or admin access. Use --unit\n"
      "to set single units instead, or to override some of them.";
  cmd->Example =
      "$ vn team create ORG developers --permission write\n"
      "$ vn team create ORG/reviewers --unit repo.code=read,repo.pulls=write\n"
      "# give the team access to every repository of the organization\n"
      "$ vn team create ORG ops --permission admin --all-repositories";
  // runTeamCreate reads the first argument without checking the count and relies on this range of
  // one to two.
  cmd->Args = nonBlankArgs(cli::RangeArgs(1, 2), {"organization name", "team name"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  o->flags.registerFlags(app, *cmd, true);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> teamEditCommand(application& app, runFunc<teamEditOptions> run) {
  auto o = std::make_shared<teamEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <team>";
  cmd->Long =
      "Edit a team. --permission sets every repository unit to read or write, or grants admin\n"
      "access. --unit changes single units and keeps the others, unless --unit-replace is passed.\n"
      "Only the description of an organization's owner team can be edited.";
  cmd->Example =
      "$ vn team edit ORG/developers --permission write\n"
      "# also let the team edit the wiki\n"
      "$ vn team edit ORG/developers --unit repo.wiki=write\n"
      "$ vn team edit ORG/developers --name devs --description \"The developers\"";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"team name"});
  cmd->ValidArgsFunction = firstArg(completeTeams(app));
  o->flags.registerFlags(app, *cmd, false);
  // The flag writes straight into the shared options, so their address must stay the same for as
  // long as the command exists.
  cmd->Flags().BoolVar(&o->replaceUnits, "unit-replace", "", false,
                       "Replace the whole unit policy with --unit; omitted units lose access");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = teamArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> teamDeleteCommand(application& app, runFunc<teamDeleteOptions> run) {
  auto o = std::make_shared<teamDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <team>";
  cmd->Long = "Delete a team. Deleting an organization's owner team needs --force.";
  cmd->Example =
      "$ vn team delete ORG/reviewers\n"
      "$ vn team delete 7 --yes";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"team name"});
  cmd->ValidArgsFunction = firstArg(completeTeams(app));
  cmd->Flags().BoolVar(&o->force, "force", "", false, "Allow deleting the organization's owner team");
  // Declared as text output with a reason, since runTeamDelete ends without a record to print,
  // unlike create and edit.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "team deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = teamArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
