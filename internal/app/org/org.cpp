// vn org: the group, and what its commands share.
#include "internal/app/org/org.h"

#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/admin_users.h"

namespace vn::app {

// Ties the flags to storage that the returned reader shares. The flags fill it during parsing, so
// the reader gives useful values only when called afterwards.
organizationReader organizationFlags(cli::Command& cmd, bool create) {
  auto v = std::make_shared<organizationFields>();
  auto& f = cmd.Flags();
  f.StringVar(&v->fullName, "full-name", "", "", "Display name");
  f.StringVar(&v->description, "description", "d", "", "Organization description");
  f.StringVar(&v->website, "website", "", "", "Website URL");
  f.StringVar(&v->location, "location", "", "", "Location");
  // Create starts from public. Edit has no default, and the reader passes the value on only if the
  // flag was given.
  enumFlag(cmd, &v->visibility, "visibility", "", create ? "public" : "", "Who can see the organization",
           {"public", "limited", "private"});
  f.BoolVar(&v->repoAdminsChangeTeamAccess, "repo-admins-can-change-team-access", "", false,
            "Allow repository administrators to change team access (use =false to revoke)");
  // Capturing the shared pointer by value keeps the storage alive after this function returns,
  // both for the flags that write to it and for the reader.
  return [v, create](const givenFlags& given) {
    services::OrganizationOptions o;
    // What counts is whether the flag was given, not what it holds: --description "" sets an empty
    // description, while leaving the flag out keeps the option unset.
    if (given("full-name")) o.FullName = v->fullName;
    if (given("description")) o.Description = v->description;
    if (given("website")) o.Website = v->website;
    if (given("location")) o.Location = v->location;
    // Create without flags therefore sends public and false. For edit,
    // --repo-admins-can-change-team-access=false counts as given and sends an explicit false,
    // which is how the right is revoked.
    if (create || given("visibility")) o.Visibility = v->visibility;
    if (create || given("repo-admins-can-change-team-access")) {
      o.RepoAdminChangeTeamAccess = v->repoAdminsChangeTeamAccess;
    }
    return o;
  };
}

// "  my-org " becomes "my-org", and a text of blanks only is refused. The result is a string of
// its own, not a view into the argument.
Result<std::string> organizationName(std::string_view text) {
  std::string name(text::TrimSpace(text));
  if (name.empty()) return Fail(clierr::Usage("organization name cannot be empty"));
  return name;
}

cli::CompletionFunc completeInstanceUsers(application& app) {
  return apiCompletion(
      app, false, [](const Context& ctx, std::string_view typed, const target& t) -> Result<std::vector<std::string>> {
        // The typed text goes to the server as the search term, so the limit applies to matching
        // users and not to the whole instance.
        auto users = services::AdminUsers{*t.client}.Search(ctx, std::string(typed),
                                                            static_cast<std::int64_t>(completionLimit));
        if (!users) return Fail(users.error());
        return describe(*users, [](const services::AdminUser& u) { return std::pair{u.Username, u.FullName}; });
      });
}

// The match is exact and case-sensitive; any other text falls through to the empty result.
std::string visibilityColor(std::string_view visibility) {
  if (visibility == "public") return "green";
  if (visibility == "limited") return "yellow";
  if (visibility == "private") return "red";
  return "";
}

namespace {

// The application goes unused, but the parameter is needed to fit the build slot of the
// registration below.
std::unique_ptr<cli::Command> organizationCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "org";
  group->Long =
      "Work with Vorna organizations: list the ones you belong to, view, create, edit and delete\n"
      "them, and manage their members.\n"
      "\n"
      "Teams grant members access to an organization's repositories; see vn team.";
  // record sets the resource that the group's field output describes; the member group replaces it
  // with its own.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Organization>(), .repoFree = true});
  return group;
}

// Each entry passes its name, summary and a function that builds the command, so add decides when
// a command is built. The real run functions are bound here.
void organizationSubcommands(application& app, subcommandAdder& add) {
  add("list", "List organizations", [&] { return orgListCommand(app, runOrgList); });
  add("view", "View an organization", [&] { return orgViewCommand(app, runOrgView); });
  add("create", "Create an organization", [&] { return orgCreateCommand(app, runOrgCreate); });
  add("edit", "Edit an organization", [&] { return orgEditCommand(app, runOrgEdit); });
  add("delete", "Delete an organization", [&] { return orgDeleteCommand(app, runOrgDelete); });
  add("member", "Manage organization membership", [&] { return organizationMemberCommand(app); });
}

// The initializer does the registering, so it happens as a side effect of program start-up.
// Nothing else refers to this constant, and the command exists only if this object file is linked
// in.
const bool orgRegistered = registerCommand({
    .name = "org",
    .group = "core",
    .summary = "Manage organizations",
    .build = organizationCommand,
    .eachSubcommand = organizationSubcommands,
});

}  // namespace

}  // namespace vn::app
