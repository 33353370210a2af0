// vn team member and vn team repo: who belongs to a team and which
// repositories it reaches, changed in batches.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/org/org.h"
#include "internal/app/team/team.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"

namespace vn::app {

namespace {

// Shared by the add and remove commands, which both declare plain text output and must give a
// reason for it.
const char* const teamMembershipText = "team membership changes do not return a resource";
const char* const accessText = "team access changes do not return a resource";

// A missing user or repository reads "not found" on its batch line.
Error teamItemError(const Error& err) {
  // The original error is handed on inside the explained one, so the short text does not discard
  // the cause. Errors of other kinds pass through unchanged.
  if (errors::As<services::NotFoundError>(err)) return Error::Make<explainedError>("not found", err);
  return err;
}

// ORG/NAME of a repository argument, which must belong to the team's
// organisation.
Result<std::string> teamRepository(std::string_view argument, const services::Team& team) {
  // Resolves a bare NAME against the team's organization and checks the owner of an ORG/NAME. For
  // a team of ORG, both service and org/service become ORG/service.
  const std::string_view trimmed = text::TrimSpace(argument);
  std::string owner = team.Organization;
  std::string name(trimmed);
  // The split is at the first slash, so ORG/a/b leaves a/b as the name, which the next check
  // rejects. That check also catches /service with its empty owner and ORG/ with its empty name.
  if (auto slash = trimmed.find('/'); slash != std::string_view::npos) {
    owner = std::string(trimmed.substr(0, slash));
    name = std::string(trimmed.substr(slash + 1));
  }
  if (owner.empty() || name.empty() || name.find('/') != std::string::npos) {
    return Fail(clierr::Usage("invalid repository {}: use NAME or {}/NAME", text::Quote(argument), team.Organization));
  }
  // Owners are compared without regard to case, but the result is built from the team's own
  // spelling of the organization, not from what was typed.
  if (text::ToLower(owner) != text::ToLower(team.Organization)) {
    return Fail(clierr::Usage(
        "{}/{} is not owned by organization {}; teams can only be granted repositories of their organization", owner,
        name, team.Organization));
  }
  return team.Organization + "/" + name;
}

using teamFetch = std::function<Result<std::vector<std::string>>(const Context&, const target&, const services::Team&)>;

// The team first, then what `fetch` offers of the team named by the first
// argument.
cli::CompletionFunc completeTeamThen(application& app, teamFetch fetch) {
  // The team completer is built once and kept in the returned function. The application is kept as
  // a plain pointer, so it must outlive the completion function.
  cli::CompletionFunc teams = completeTeams(app);
  application* a = &app;
  return [a, teams = std::move(teams), fetch = std::move(fetch)](cli::Command& cmd, const cli::Args& args,
                                                                 std::string_view typed) {
    // With no finished argument the user is still typing the team. From the second argument on,
    // the first one names the team whose items are offered.
    if (args.empty()) return teams(cmd, args, typed);
    const std::string first = args.front();
    // apiCompletion returns a completion function, which is called at once with the current
    // arguments. The callback holds its own copies of the team text and of fetch.
    return apiCompletion(
        *a, false,
        [first, fetch](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
          // The team is parsed and looked up anew on each completion. A failure in either step is
          // returned as an error, and fetch is not called.
          auto ref = parseTeam(first);
          if (!ref) return Fail(ref.error());
          auto team = ref->find(ctx, *t.client);
          if (!team) return Fail(team.error());
          return fetch(ctx, t, *team);
        })(cmd, args, typed);
  };
}

// Everything after the team argument. At least one argument must be present, or begin() + 1 would
// step past the end; itemsCommand demands two.
std::vector<std::string> usernames(const cli::Args& args) { return {args.begin() + 1, args.end()}; }

// Finds the team, reads the one page chosen by limit and page, and prints it as a table.
// runTeamRepoList follows the same path for repositories.
Error runTeamMemberList(commandEnv& env, teamPageOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  auto page = services::Teams{*t.client}.Members(env.ctx(), team.ID, o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::TeamMember> spec;
  spec.Columns = {{.Header = "Username"}, {.Header = "Name", .Flex = true}};
  // The record has a username but its link is built here, from the target and that name.
  spec.Row = [&t](const services::TeamMember& m) -> std::vector<terminal::Cell> {
    return {{.Text = m.Username, .Link = webURL(t, {m.Username}), .Bold = true}, {.Text = m.FullName}};
  };
  spec.Context = "members of team " + team.Slug();
  spec.Empty = "no members in team " + team.Slug();
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Adds or removes a list of users through batchDone. The add flag picks both the request and the
// wording of the success line, so the two cannot disagree. Confirmation is left to the caller.
Error setMembers(commandEnv& env, const target& t, const services::Team& team, const std::vector<std::string>& logins,
                 bool add) {
  services::Teams teams{*t.client};
  // The three callbacks give the label of an item, carry out its change, and word its success.
  return batchDone(
      env, logins, [](const std::string& login) { return "user " + login; },
      [&](const std::string& login) -> Result<std::string> {
        // teamItemError shortens a missing user to "not found" here, since the label already names
        // the item.
        if (Error e = teams.SetMember(env.ctx(), team.ID, login, add)) return Fail(teamItemError(e));
        return login;
      },
      [&](const std::string& login) {
        return add ? fmt::format("Added {} to team {}", login, team.Slug())
                   : fmt::format("Removed {} from team {}", login, team.Slug());
      });
}

// Adding needs neither a confirmation nor a check of current membership; the names go to the batch
// as given.
Error runMemberAdd(commandEnv& env, teamItemsOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  return setMembers(env, found->Target, found->Team, usernames(o.args), true);
}

// Sorts the names before asking anything. Current members are kept for removal, non-members get a
// warning, and unknown users are recorded as failures. If alice is a member, bob is not and carol
// does not exist, the prompt names alice alone, bob is warned about, and carol's error is returned
// after the removal.
Error runTeamMemberRemove(commandEnv& env, teamItemsOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  services::Teams teams{*t.client};
  std::vector<Error> failures;
  std::vector<std::string> kept;
  for (const auto& login : usernames(o.args)) {
    auto member = teams.IsMember(env.ctx(), team.ID, login);
    if (!member) {
      // Only a missing user is held back for later. Any other error, such as a refused request,
      // ends the command here, before anything has been removed.
      if (!errors::As<services::NotFoundError>(member.error())) return member.error();
      Error item = teamItemError(member.error());
      // This failure does not go through the batch, so the "user" label is put in front by hand to
      // match the one in setMembers.
      failures.push_back(errors::WithCause("user " + login + ": " + item.Message(), item));
      continue;
    }
    if (*member) {
      kept.push_back(login);
    } else {
      // A user who is not in the team is already in the wanted state, so this is a warning and
      // adds nothing to failures.
      env.warn(fmt::format("{} is not a member of team {}", login, team.Slug()));
    }
  }
  // With nobody left to remove there is no prompt. Join gets the unknown users, or an empty list
  // if every name was merely warned about.
  if (kept.empty()) return errors::Join(std::move(failures));
  terminal::Confirmation c;
  c.Prompt = fmt::format("Remove {} from team {}?", joinNames(kept), team.Slug());
  c.NonTTY = fmt::format("remove {} from team {}", joinNames(kept), team.Slug());
  if (Error e = env.confirm(c)) return e;
  // The batch result is appended even when it is an empty Error, so that earlier lookup failures
  // and failed removals come back together.
  failures.push_back(setMembers(env, t, team, kept, false));
  return errors::Join(std::move(failures));
}

Error runTeamRepoList(commandEnv& env, teamPageOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  auto page = services::Teams{*t.client}.Repositories(env.ctx(), team.ID, o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::Repository> spec;
  spec.Columns = {{.Header = "Name"}, {.Header = "Description", .Flex = true}};
  // Repository records carry their own URL and full name, so this row needs nothing from the
  // target.
  spec.Row = [](const services::Repository& r) -> std::vector<terminal::Cell> {
    return {{.Text = r.FullName, .Link = r.URL, .Bold = true}, {.Text = r.Description}};
  };
  spec.Context = "repositories of team " + team.Slug();
  spec.Empty = "team " + team.Slug() + " has no repositories";
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Grants or revokes access to the named repositories. All checks and, for a revocation, the
// confirmation come before the first change; the batch at the end serves both directions.
Error runRepoAccess(commandEnv& env, teamItemsOptions& o, bool add) {
  // The global --repo flag is rejected rather than ignored, because repositories are named as
  // arguments here. This happens before the team lookup, so it costs no request.
  if (!env.global().repo.empty()) {
    return clierr::Usage("--repo is not used by {}; name the repositories as arguments: {} <team> <repository>",
                         env.name(), env.path());
  }
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  std::vector<std::string> repos;
  // The whole list is resolved before any request changes something: with service and
  // other/website, the second name stops the command and service stays untouched. The loop starts
  // behind the team argument.
  for (auto it = o.args.begin() + 1; it != o.args.end(); ++it) {
    auto repo = teamRepository(*it, team);
    if (!repo) return repo.error();
    repos.push_back(*repo);
  }
  if (!add) {
    // Has to come before the AllRepositories test. That one advises vn team edit with
    // --all-repositories=false, which runTeamEdit refuses for an owner team.
    if (team.Permission == "owner") {
      return clierr::Usage("team {} is the owner team of {}, which always has access to all of its repositories",
                           team.Slug(), team.Organization);
    }
    // Single repositories cannot be taken from a team that reaches all of them, so the message
    // names the setting to turn off first.
    if (team.AllRepositories) {
      return clierr::Usage(
          "team {} has access to all repositories of {}; revoke it with vn team edit {} --all-repositories=false first",
          team.Slug(), team.Organization, team.Slug());
    }
    // Just the revocation asks. The prompt uses the resolved ORG/NAME forms, the same strings the
    // batch will send.
    terminal::Confirmation c;
    c.Prompt = fmt::format("Revoke team {} access to {}?", team.Slug(), joinNames(repos));
    c.NonTTY = fmt::format("revoke team {} access to {}", team.Slug(), joinNames(repos));
    if (Error e = env.confirm(c)) return e;
  }
  services::Teams teams{*t.client};
  return batchDone(
      env, repos, [](const std::string& repo) { return "repository " + repo; },
      [&](const std::string& repo) -> Result<std::string> {
        // The resolved full name is passed, and add selects grant or revoke, as with SetMember in
        // setMembers.
        if (Error e = teams.SetRepository(env.ctx(), team.ID, repo, add)) return Fail(teamItemError(e));
        return repo;
      },
      [&](const std::string& repo) {
        return add ? fmt::format("Granted team {} access to {}", team.Slug(), repo)
                   : fmt::format("Revoked team {} access to {}", team.Slug(), repo);
      });
}

// Builds the two paged list commands, for members and for repositories. They differ in their texts
// and run function alone.
std::unique_ptr<cli::Command> pageCommand(application& app, std::string use, std::string shortText, std::string example,
                                          runFunc<teamPageOptions> run) {
  auto o = std::make_shared<teamPageOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  cmd->Short = std::move(shortText);
  cmd->Example = std::move(example);
  // The run functions read the first argument unchecked and depend on this count.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"team name"});
  cmd->ValidArgsFunction = firstArg(completeTeams(app));
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields, .arguments = teamArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// The parts in which the add and remove commands differ. The callers use designated initializers,
// so these fields must stay in the order in which the callers name them.
struct itemsCommandSpec {
  std::string use, shortText, longText, example, reason, itemName;
  // Stays false for the add commands, which leave it out. It only declares the confirmation; the
  // run functions ask for it themselves.
  bool confirms = false;
  cli::CompletionFunc complete;
};

// Builds the four commands that take a team followed by one or more items. The spec is passed by
// value so that its texts and completer can be moved into the command.
std::unique_ptr<cli::Command> itemsCommand(application& app, itemsCommandSpec s, runFunc<teamItemsOptions> run) {
  auto o = std::make_shared<teamItemsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(s.use);
  cmd->Short = std::move(s.shortText);
  cmd->Long = std::move(s.longText);
  cmd->Example = std::move(s.example);
  // Two arguments at least, the team and one item. usernames and runRepoAccess skip the first
  // argument and rely on it being there.
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(2), {"team name", s.itemName});
  cmd->ValidArgsFunction = std::move(s.complete);
  declare(*cmd, {.output = outputKind::text,
                 .reason = s.reason,
                 .writes = true,
                 .confirms = s.confirms,
                 .arguments = teamArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Takes the Result as it comes from the service, so both callers can pass their request directly
// and an error is handed on. The bare repository name is offered, which teamRepository later
// completes with the team's organization.
Result<std::vector<std::string>> repositoryNames(const Result<services::Page<services::Repository>>& page) {
  if (!page) return Fail(page.error());
  return describe(page->Items, [](const services::Repository& r) { return std::pair{r.Name, r.Description}; });
}

}  // namespace

// Groups the list, add and remove commands for members. Add and remove complete the team in the
// same way but differ in the users they offer.
std::unique_ptr<cli::Command> teamMemberCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "member";
  group->Long =
      "List, add and remove the members of a team. Adding a user to a team of an organization\n"
      "also makes them a member of the organization.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::TeamMember>()});
  group->AddCommand(
      pageCommand(app, "list <team>", "List team members", "$ vn team member list ORG/developers", runTeamMemberList));
  // Both completers are built once and copied into the add command's function.
  cli::CompletionFunc teams = completeTeams(app);
  cli::CompletionFunc users = completeInstanceUsers(app);
  group->AddCommand(
      itemsCommand(app,
                   {.use = "add <team> <username>...",
                    .shortText = "Add users to a team",
                    .longText = "",
                    .example = "$ vn team member add ORG/developers alice\n$ vn team member add 2 alice bob",
                    .reason = teamMembershipText,
                    .itemName = "username",
                    .complete =
                        [teams, users](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
                          // Users of the whole instance are offered for adding, since a new member
                          // is by nature not yet in the team. The team itself is not looked up, so
                          // completeTeamThen is not needed.
                          return args.empty() ? teams(cmd, args, typed) : users(cmd, args, typed);
                        }},
                   runMemberAdd));
  group->AddCommand(itemsCommand(
      app,
      {.use = "remove <team> <username>...",
       .shortText = "Remove users from a team",
       .longText = "",
       .example = "$ vn team member remove ORG/developers alice",
       .reason = teamMembershipText,
       .itemName = "username",
       .confirms = true,
       .complete = completeTeamThen(
           app,
           [](const Context& ctx, const target& t, const services::Team& team) -> Result<std::vector<std::string>> {
             // For removal just the team's members are of use. One page of at most completionLimit
             // entries is read, so members of a larger team can be missing from the suggestions.
             auto page = services::Teams{*t.client}.Members(ctx, team.ID, static_cast<std::int64_t>(completionLimit),
                                                            1);
             if (!page) return Fail(page.error());
             // Pairs each username with the full name as its description.
             return describe(page->Items, [](const services::TeamMember& m) {
               return std::pair{m.Username, m.FullName};
             });
           })},
      runTeamMemberRemove));
  return group;
}

// The counterpart of teamMemberCommand for repositories. Add and remove run the same function and
// differ in the flag their lambdas pass.
std::unique_ptr<cli::Command> teamRepoCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "repo";
  group->Long =
      "List the repositories a team can reach, and grant or revoke its access to repositories of\n"
      "its organization. Repositories are named alone, such as service, or as ORG/NAME.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Repository>()});
  group->AddCommand(
      pageCommand(app, "list <team>", "List team repositories", "$ vn team repo list ORG/developers", runTeamRepoList));
  // Each phrase serves as the short help and as the opening of the long help, so the two stay
  // alike. The long texts continue in mid-sentence with a leading space.
  const std::string grant = "Grant a team access to repositories";
  const std::string revoke = "Revoke team access to repositories";
  // clang-format off
  group->AddCommand(itemsCommand(
      app, {.use = "add <team> <repository>...",
            .shortText = grant,
            .longText = grant +
                        " of its organization. Name the repositories alone, such as service, or as ORG/NAME;\n"
                        "repositories of other owners cannot be granted to a team.",
            .example = "$ vn team repo add ORG/developers service\n$ vn team repo add 2 ORG/service ORG/website",
            .reason = accessText,
            .itemName = "repository",
            .complete = completeTeamThen(app,
                                         [](const Context& ctx, const target& t,
                                            const services::Team& team) -> Result<std::vector<std::string>> {
                                           // Granting offers repositories owned by the team's
                                           // organization, the only owner teamRepository accepts.
                                           // Those the team already has are not filtered out.
                                           services::RepositoryListOptions opt;
                                           opt.Owner = team.Organization;
                                           opt.Limit = static_cast<std::int64_t>(completionLimit);
                                           opt.Page = 1;
                                           return repositoryNames(services::Repositories{*t.client}.ListPage(ctx, opt));
                                         })},
      [](commandEnv& env, teamItemsOptions& o) { return runRepoAccess(env, o, true); }));
  // clang-format on
  // clang-format off
  group->AddCommand(itemsCommand(
      app, {.use = "remove <team> <repository>...",
            .shortText = revoke,
            .longText = revoke +
                        " of its organization. Name the repositories alone, such as\n"
                        "service, or as ORG/NAME. A team with access to all repositories keeps it; turn that off with\n"
                        "vn team edit --all-repositories=false first.",
            .example = "$ vn team repo remove ORG/developers legacy",
            .reason = accessText,
            .itemName = "repository",
            .confirms = true,
            .complete = completeTeamThen(app,
                                         [](const Context& ctx, const target& t,
                                            const services::Team& team) -> Result<std::vector<std::string>> {
                                           // Revoking offers the repositories the team has now,
                                           // again from one page.
                                           return repositoryNames(services::Teams{*t.client}.Repositories(
                                               ctx, team.ID, static_cast<std::int64_t>(completionLimit), 1));
                                         })},
      [](commandEnv& env, teamItemsOptions& o) { return runRepoAccess(env, o, false); }));
  // clang-format on
  return group;
}

}  // namespace vn::app
