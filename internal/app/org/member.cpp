// vn org member: list, publicize, conceal and remove.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/org/org.h"

namespace vn::app {

namespace {

// Shared by the commands that change a membership, as the reason they print text and no resource.
const char* const membershipText = "membership changes do not return a resource";

// Reads one page of members and writes it as a table or as JSON. What the request asks for depends
// on the output, so the output choice is settled before the call.
Error runMemberList(commandEnv& env, orgMemberListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  const std::string& org = o.args.at(0);
  // Each visibility may cost a request; machine output without the field
  // does not need them.
  const bool visibility = env.global().json.empty() || env.jsonSelects({"visibility"});
  // visibility is true for text output and for --json visibility, but false for --json username,
  // which then avoids the extra requests.
  auto page = services::Organizations{*t.client}.Members(env.ctx(), org, o.onlyPublic, visibility, o.limit, o.page);
  if (!page) return page.error();
  // One phrase feeds both the heading and the empty line, so --public reads "no public members in
  // my-org".
  const std::string what = o.onlyPublic ? "public members" : "members";
  listSpec<services::OrganizationMember> spec;
  spec.Columns = {{.Header = "Username"}, {.Header = "Name", .Flex = true}, {.Header = "Visibility"}};
  // Capturing t by reference works here because spec is used up before this function returns;
  // organizationTable hands its spec out and has to copy.
  spec.Row = [&t](const services::OrganizationMember& m) -> std::vector<terminal::Cell> {
    // The visibility may be absent, and then the cell is blank and not muted.
    const std::string shown = m.Visibility.value_or("");
    return {{.Text = m.Username, .Link = webURL(t, {m.Username}), .Bold = true},
            {.Text = m.FullName},
            {.Text = shown, .Muted = shown == "concealed"}};
  };
  spec.Context = what + " of " + org;
  spec.Empty = "no " + what + " in " + org;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Serves both publicize and conceal. It checks membership, then the current visibility, and writes
// only if that differs from the wanted one, so repeating the command does no harm.
Error runMemberVisibility(commandEnv& env, orgMemberOptions& o, bool makePublic) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  const std::string& org = o.args.at(0);
  const std::string& user = o.args.at(1);
  services::Organizations orgs{*t.client};
  // Has to come before the visibility check. Someone who is not a member is not a public member
  // either, and conceal would report the membership as already concealed.
  auto member = orgs.IsMember(env.ctx(), org, user);
  if (!member) return member.error();
  // An error here, while remove only warns: there is no membership whose visibility could be
  // changed.
  if (!*member) return errors::Format("{} is not a member of {}", user, org);
  auto isPublic = orgs.IsPublicMember(env.ctx(), org, user);
  if (!isPublic) return isPublic.error();
  // Equal values mean nothing is left to do. Concealing with makePublic false and isPublic false
  // ends here with a warning and success, without a write.
  if (*isPublic == makePublic) {
    env.warn(fmt::format("{}'s membership of {} is already {}", user, org, makePublic ? "public" : "concealed"));
    return Error();
  }
  if (Error e = orgs.SetMemberPublic(env.ctx(), org, user, makePublic)) return e;
  env.done(makePublic ? fmt::format("Made {}'s membership of {} public", user, org)
                      : fmt::format("Concealed {}'s membership of {}", user, org));
  return Error();
}

// Checks membership before asking, so nobody has to confirm a removal that would change nothing.
Error runMemberRemove(commandEnv& env, orgMemberOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  const std::string& org = o.args.at(0);
  const std::string& user = o.args.at(1);
  services::Organizations orgs{*t.client};
  auto member = orgs.IsMember(env.ctx(), org, user);
  if (!member) return member.error();
  // The wanted state already holds, so this warns and succeeds; a script can repeat the removal.
  if (!*member) {
    env.warn(fmt::format("{} is not a member of {}", user, org));
    return Error();
  }
  // Typed is left unset, unlike in runOrgDelete, which asks for the organization's name.
  terminal::Confirmation c;
  c.Prompt = fmt::format("Remove {} from organization {} and its teams?", user, org);
  c.NonTTY = fmt::format("remove {} from organization {}", user, org);
  // A refusal or a failed prompt comes back as an error and leaves the membership as it was.
  if (Error e = env.confirm(c)) return e;
  if (Error e = orgs.RemoveMember(env.ctx(), org, user)) return e;
  env.done(fmt::format("Removed {} from organization {}", user, org));
  return Error();
}

// The organisation first, then its members.
cli::CompletionFunc completeOrganizationMembers(application& app) {
  // The organization completer is built once and moved into the returned function. That function
  // outlives this call, so it holds a pointer to the application, which must outlive the commands.
  cli::CompletionFunc orgs = completeOrgs(app);
  application* a = &app;
  return [a, orgs = std::move(orgs)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // args holds the words already complete. With none, organizations are offered; after "vn org
    // member remove my-org" the members of my-org are.
    if (args.empty()) return orgs(cmd, args, typed);
    // Copied, since the request function below captures it by value and does not depend on args.
    const std::string org = args.front();
    return apiCompletion(
        *a, false, [org](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
          // Asks for all members but not their visibility, which would cost extra requests while
          // the user waits. Only the first page, up to completionLimit, is fetched, and the typed
          // text does not narrow the request.
          auto page = services::Organizations{*t.client}.Members(ctx, org, false, false,
                                                                 static_cast<std::int64_t>(completionLimit), 1);
          if (!page) return Fail(page.error());
          // Offers the username as the value, with the full name beside it as its description.
          return describe(page->Items, [](const services::OrganizationMember& m) {
            return std::pair{m.Username, m.FullName};
          });
        })(cmd, args, typed);
  };
}

// The default runs the real listing; a caller can pass another function and keep the same flags
// and argument checks.
std::unique_ptr<cli::Command> memberListCommand(application& app, runFunc<orgMemberListOptions> run = runMemberList) {
  auto o = std::make_shared<orgMemberListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list <org>";
  cmd->Short = "List organization members";
  cmd->Long =
      "List the members of an organization and whether each membership is public or concealed.\n"
      "\n"
      "Vorna lists every membership as public to administrators, so for them vn checks the visibility\n"
      "of each membership with one request per member. JSON output without the visibility field\n"
      "skips those checks (see vn help formatting).";
  cmd->Example =
      "$ vn org member list my-org\n\n"
      "# List only the members everyone can see\n"
      "$ vn org member list my-org --public";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  cmd->Flags().BoolVar(&o->onlyPublic, "public", "", false, "List only public memberships");
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Builds both commands so that they differ only in wording and in the value passed to
// runMemberVisibility. true gives publicize with the alias public, false gives conceal with the
// alias private.
std::unique_ptr<cli::Command> organizationVisibilityCommand(application& app, bool makePublic,
                                                            runFunc<orgMemberOptions> run = {}) {
  auto o = std::make_shared<orgMemberOptions>();
  auto cmd = std::make_unique<cli::Command>();
  const std::string verb = makePublic ? "publicize" : "conceal";
  const std::string state = makePublic ? "public" : "concealed";
  cmd->Use = verb + " <org> <username>";
  cmd->Aliases = {makePublic ? "public" : "private"};
  cmd->Short = makePublic ? "Make a membership public" : "Hide a membership";
  cmd->Long = "Make the membership of a user " + state + ". A public membership shows on the organization's profile.";
  cmd->Example = "$ vn org member " + verb + " my-org alice";
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"organization name", "username"});
  cmd->ValidArgsFunction = completeOrganizationMembers(app);
  declare(*cmd, {.output = outputKind::text, .reason = membershipText, .writes = true});
  // run is empty by default because the handler depends on makePublic, and runMemberVisibility
  // takes one parameter more than a run function has. The flag is captured by value, as the
  // handler runs long after this builder has returned.
  if (!run)
    run = [makePublic](commandEnv& env, orgMemberOptions& opts) { return runMemberVisibility(env, opts, makePublic); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Takes the organization and then the username, the order in which runMemberRemove reads them by
// index.
std::unique_ptr<cli::Command> memberRemoveCommand(application& app, runFunc<orgMemberOptions> run = runMemberRemove) {
  auto o = std::make_shared<orgMemberOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "remove <org> <username>";
  cmd->Short = "Remove a member from an organization";
  cmd->Long = "Remove a user from an organization and from all of its teams.";
  cmd->Example = "$ vn org member remove my-org alice";
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"organization name", "username"});
  cmd->ValidArgsFunction = completeOrganizationMembers(app);
  // confirms goes with the env.confirm call in runMemberRemove; publicize and conceal do not ask
  // and leave it out.
  declare(*cmd, {.output = outputKind::text, .reason = membershipText, .writes = true, .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> organizationMemberCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "member";
  group->Long =
      "List the members of an organization, remove them, and choose whether a membership is public.\n"
      "\n"
      "Vorna adds members through teams: add someone to an organization with\n"
      "vn team member add ORG/TEAM USER.";
  // The record type describes a member here, where the parent org group declares an organization.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::OrganizationMember>()});
  group->AddCommand(memberListCommand(app));
  // The same builder twice, once for each direction.
  group->AddCommand(organizationVisibilityCommand(app, true));
  group->AddCommand(organizationVisibilityCommand(app, false));
  group->AddCommand(memberRemoveCommand(app));
  return group;
}

}  // namespace vn::app
