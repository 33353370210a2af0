// vn org list and vn org view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/org/org.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// "1 member", "2 members"; the plural of the nouns used here.
std::string countText(std::int64_t n, std::string_view singular, std::string_view plural) {
  // Only exactly 1 takes the singular, so zero reads "0 members".
  return fmt::format("{} {}", n, n == 1 ? singular : plural);
}

// Builds the text view from the organization and from counts fetched separately. A count without a
// value is left out of both the summary line and the fields, rather than shown as zero.
terminal::View organizationView(const services::OrganizationSize& size, const std::string& url,
                                const services::Organization& org) {
  terminal::View v;
  v.Kind = "organization";
  v.URL = url;
  v.Title = org.Name;
  // A distinct full name takes the title and pushes the name into the ID: my-org with "My
  // Organization" shows as "My Organization" and "(my-org)". If it is empty or the same, the name
  // alone is the title.
  if (!org.FullName.empty() && org.FullName != org.Name) {
    v.Title = org.FullName;
    v.ID = "(" + org.Name + ")";
  }
  v.Badges.push_back({.Text = org.Visibility, .Color = visibilityColor(org.Visibility)});
  // n refers into size instead of copying, which is fine as long as the table stays inside this
  // function.
  struct count {
    const std::optional<std::int64_t>& n;
    std::string_view singular, plural, label;
  };
  const count counts[] = {{size.Members, "member", "members", "Members"},
                          {size.Teams, "team", "teams", "Teams"},
                          {size.Repositories, "repository", "repositories", "Repositories"}};
  std::vector<std::string> meta;
  // With 1 member, no team count and 2 repositories the line reads "1 member • 2 repositories".
  for (const auto& c : counts) {
    if (c.n) meta.push_back(countText(*c.n, c.singular, c.plural));
  }
  v.Meta = text::Join(meta, " • ");
  // Name and visibility already appear as title and badge, so here they are marked PipedOnly.
  v.Fields = {
      {.Label = "Name", .Value = org.Name, .PipedOnly = true},
      {.Label = "Visibility", .Value = org.Visibility, .PipedOnly = true},
      {.Label = "Website", .Value = org.Website},
      {.Label = "Location", .Value = org.Location},
      {.Label = "Repo admins manage team access", .Value = org.RepoAdminChangeTeamAccess ? "yes" : "no"},
  };
  // The same counts again, this time as bare numbers under a label: "2" under Repositories, not "2
  // repositories".
  for (const auto& c : counts) {
    if (c.n) v.Fields.push_back({.Label = std::string(c.label), .Value = std::to_string(*c.n), .PipedOnly = true});
  }
  v.Body = org.Description;
  return v;
}

}  // namespace

// Context and Empty stay unset here, because the wording depends on which list the caller asked
// for.
listSpec<services::Organization> organizationTable(const target& t) {
  listSpec<services::Organization> spec;
  spec.Columns = {{.Header = "Name"}, {.Header = "Full name", .Flex = true}, {.Header = "Visibility"}};
  // t is captured by value: the row function leaves with the returned spec and may outlive the
  // caller's reference.
  spec.Row = [t](const services::Organization& org) -> std::vector<terminal::Cell> {
    return {{.Text = org.Name, .Link = webURL(t, {org.Name}), .Bold = true},
            {.Text = org.FullName},
            {.Text = org.Visibility, .Color = visibilityColor(org.Visibility)}};
  };
  return spec;
}

Error runOrgList(commandEnv& env, orgListOptions& o) {
  // The two flags ask for different lists, so the pair is refused before the target is resolved.
  if (o.all && !o.username.empty()) return clierr::Usage("--all cannot be combined with --username");
  auto [t, err] = env.resolve(false);
  if (err) return err;
  // Mine and username together select the list. No flag gives true and an empty name, --username
  // alice gives false and "alice", and --all gives false with an empty name.
  const bool mine = !o.all && o.username.empty();
  auto page = services::Organizations{*t.client}.List(env.ctx(), mine, o.username, o.limit, o.page);
  if (!page) return page.error();
  auto spec = organizationTable(t);
  if (o.all) {
    spec.Context = "organizations on " + t.Host;
    spec.Empty = "no organizations on " + t.Host;
  } else if (!o.username.empty()) {
    spec.Context = "organizations of " + o.username;
    spec.Empty = "no organizations of " + o.username;
  } else {
    spec.Context = "organizations you belong to";
    spec.Empty = "you don't belong to any organization";
  }
  // The page number is narrowed to int only for the table; the request above used the full 64-bit
  // value.
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Fetches the organization first and its counts second, since the counts are asked for by the name
// in the reply. If the counts fail, the whole command fails and no partial view is written.
Error runOrgView(commandEnv& env, orgViewOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::Organizations orgs{*t.client};
  auto org = orgs.View(env.ctx(), o.args.at(0));
  if (!org) return org.error();
  // Stays default-constructed when JSON was asked for.
  services::OrganizationSize size;
  // Counts only show in the text view: machine output never pays for them.
  if (env.global().json.empty()) {
    auto got = orgs.Size(env.ctx(), org->Name);
    if (!got) return got.error();
    size = *got;
  }
  const std::string url = webURL(t, {org->Name});
  // The lambda borrows size and url, which are locals, so it must not be kept beyond this call.
  return env.writeView(*org, [&](const services::Organization& r) { return organizationView(size, url, r); });
}

std::unique_ptr<cli::Command> orgListCommand(application& app, runFunc<orgListOptions> run) {
  auto o = std::make_shared<orgListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long = "List the organizations you belong to, those of another user, or every organization you can see.";
  cmd->Example =
      "# List your organizations\n"
      "$ vn org list\n\n"
      "# List the organizations of another user\n"
      "$ vn org list --username alice\n\n"
      "# List every organization on the instance\n"
      "$ vn org list --all";
  cmd->Args = usageArgs(cli::NoArgs);
  // The flags write through plain pointers into o, so o must live as long as the command; bindRun
  // receives a share of it below.
  pageFlags(*cmd, &o->limit, &o->page);
  auto& f = cmd->Flags();
  // Nothing here stops --all and --username from being given together; runOrgList checks that.
  f.BoolVar(&o->all, "all", "", false, "List every organization you can see instead of your memberships");
  f.StringVar(&o->username, "username", "", "", "List the organizations of this user");
  cmd->RegisterFlagCompletionFunc("username", completeInstanceUsers(app));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> orgViewCommand(application& app, runFunc<orgViewOptions> run) {
  auto o = std::make_shared<orgViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <org>";
  cmd->Example =
      "$ vn org view my-org\n\n"
      "# Print only the description\n"
      "$ vn org view my-org --jq .description";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  // Completes only the first argument, the one this command accepts.
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
