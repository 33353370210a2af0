// vn team list and vn team view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/team/team.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"

namespace vn::app {

namespace {

// Pages this short get their counts; each team costs two requests.
constexpr std::size_t countedTeams = 10;

// Joins the names on one page and says how many are left out. With 20 items and a counted total of
// 35 the text ends in "and 15 more"; if the total is not counted but further pages exist, it ends
// in "and more".
template <class T, class Name>
std::string listedNames(const services::Page<T>& page, Name name) {
  if (page.Items.empty()) return "none";
  std::vector<std::string> names;
  for (const auto& item : page.Items) names.push_back(name(item));
  std::string out = text::Join(names, ", ");
  const auto shown = static_cast<std::int64_t>(page.Items.size());
  // Total is used only when Counted is set. A counted total that does not exceed the shown items
  // falls through to the More test.
  if (page.Counted && page.Total > shown) {
    out += fmt::format(" and {} more", page.Total - shown);
  } else if (page.More) {
    out += " and more";
  }
  return out;
}

// Lists the units the team can reach as "name: level", repository units before external ones.
// Units at level none are left out, so a team without any access gives an empty string.
std::string unitsLine(const services::Team& team) {
  std::vector<std::string> parts;
  auto add = [&](std::string_view unit) {
    std::string level = team.UnitLevel(unit);
    if (level != "none") parts.push_back(fmt::format("{}: {}", services::unitShortName(unit), level));
  };
  for (auto u : services::repositoryUnits) add(u);
  for (auto u : services::externalUnits) add(u);
  return text::Join(parts, ", ");
}

}  // namespace

// Fetches one page of teams and, for a short page shown as a table, a second set of data with the
// counts. The two are matched by position when the rows are built.
Error runTeamList(commandEnv& env, teamListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  const std::string& org = o.args.at(0);
  services::Teams teams{*t.client};
  auto page = teams.List(env.ctx(), org, o.limit, o.page);
  if (!page) return page.error();
  // JSON output skips the counts, as the records are written without them. Ten teams still get
  // counts, at the price of 20 requests; eleven get none.
  const bool counts = env.global().json.empty() && page->Items.size() <= countedTeams;
  std::vector<services::TeamSize> sizes;
  if (counts) {
    auto [got, sizeErr] = teams.Sizes(env.ctx(), page->Items);
    // A failed count ends the command; the table is not shown without its numbers.
    if (sizeErr) return sizeErr;
    sizes = std::move(got);
  }
  listSpec<services::Team> spec;
  spec.Columns = {{.Header = "ID"}, {.Header = "Name"}, {.Header = "Permission", .Flex = true}};
  // These two columns and the two extra cells in Row hang on the same flag. If they differed, rows
  // and headers would no longer have the same width.
  if (counts) spec.Columns.insert(spec.Columns.end(), {{.Header = "Members"}, {.Header = "Repos"}});
  // Row subtracts this pointer from the address of its team to find the index into sizes. That
  // works only while Row gets references to the elements of page->Items, not copies, and while the
  // page is neither reordered nor resized.
  const services::Team* first = page->Items.data();
  spec.Row = [&](const services::Team& team) -> std::vector<terminal::Cell> {
    std::vector<terminal::Cell> cells{{.Text = std::to_string(team.ID), .Link = teamURL(t, team)},
                                      {.Text = team.Name, .Bold = true},
                                      {.Text = team.Access}};
    if (counts) {
      // The row's team is an item of the page, so its slot is its position.
      const auto& size = sizes.at(static_cast<std::size_t>(&team - first));
      // A count that is absent becomes an empty cell, so it cannot be mistaken for zero.
      auto number = [](const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string(); };
      cells.push_back({.Text = number(size.Members)});
      // A team with access to all repositories shows "all" in place of its count.
      cells.push_back({.Text = team.AllRepositories ? std::string("all") : number(size.Repositories)});
    }
    return cells;
  };
  spec.Context = "teams in " + org;
  spec.Empty = "no teams in " + org;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Shows one team with up to 20 members and 20 repositories. Longer lists are cut there, and
// listedNames reports the rest.
Error runTeamView(commandEnv& env, teamViewOptions& o) {
  auto found = lookupTeam(env, o.args.at(0));
  if (!found) return found.error();
  const auto& [t, team] = *found;
  // JSON needs the team record alone, so it returns before the member and repository requests are
  // made.
  if (!env.global().json.empty()) return env.writeJSON(team);
  services::Teams teams{*t.client};
  std::optional<services::Page<services::TeamMember>> members;
  // A 403 leaves members unset and the view goes on; any other error ends the command. The
  // optional keeps "may not be read" apart from an empty list, which shows as "none".
  if (auto got = teams.Members(env.ctx(), team.ID, 20, 1)) {
    members = std::move(*got);
  } else if (!services::hasStatus(got.error(), 403)) {
    return got.error();
  }
  // Unlike the member request, this one has no tolerated status: a 403 here ends the view too.
  auto repos = teams.Repositories(env.ctx(), team.ID, 20, 1);
  if (!repos) return repos.error();
  terminal::View v;
  v.Title = team.Slug();
  v.ID = fmt::format("(ID {})", team.ID);
  v.Badges.push_back({.Text = team.Access, .Bold = true});
  // ID and access are already in the ID text and the badge, so their fields are marked for piped
  // output only.
  v.Fields = {
      {.Label = "ID", .Value = std::to_string(team.ID), .PipedOnly = true},
      {.Label = "Access", .Value = team.Access, .PipedOnly = true},
      {.Label = "Units", .Value = unitsLine(team)},
  };
  // A member list the account may not read leaves its line out.
  if (members) {
    v.Fields.push_back(
        {.Label = "Members", .Value = listedNames(*members, [](const services::TeamMember& m) { return m.Username; })});
  }
  // With access to all repositories the field names the organization instead of listing the
  // fetched page.
  v.Fields.push_back({.Label = "Repositories",
                      .Value = team.AllRepositories
                                   ? "all repositories of " + team.Organization
                                   : listedNames(*repos, [](const services::Repository& r) { return r.FullName; })});
  v.Fields.push_back({.Label = "Can create repos", .Value = team.CanCreateRepo ? "yes" : "no"});
  v.Body = team.Description;
  v.Kind = "team";
  v.URL = teamURL(t, team);
  // The view is complete by now because it needs members and repositories as well as the team, so
  // the callback ignores its argument and returns it.
  return env.writeView(team, [&](const services::Team&) { return v; });
}

std::unique_ptr<cli::Command> teamListCommand(application& app, runFunc<teamListOptions> run) {
  auto o = std::make_shared<teamListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list <org>";
  // The limit in the help text comes from the constant runTeamList tests, so the text and the
  // behaviour change together.
  cmd->Long = fmt::format(
      "List the teams of an organization with their access to its repositories and, when the page\n"
      "holds at most {} teams, their member and repository counts. Vorna reports no counts with the\n"
      "teams, so each team costs two more requests; vn team view shows the counts of one team.",
      countedTeams);
  cmd->Example =
      "$ vn team list ORG\n"
      "# print the team names\n"
      "$ vn team list ORG --jq '.[].name'";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  // The flags write into the shared options, which runTeamList reads as limit and page.
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Takes a team rather than an organization, hence the team completion and the teamArguments
// declaration that the list command does without.
std::unique_ptr<cli::Command> teamViewCommand(application& app, runFunc<teamViewOptions> run) {
  auto o = std::make_shared<teamViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <team>";
  cmd->Long = "View a team: its access to each repository unit, its members and its repositories.";
  cmd->Example =
      "$ vn team view ORG/developers\n"
      "$ vn team view 2 --json units";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"team name"});
  cmd->ValidArgsFunction = firstArg(completeTeams(app));
  declare(*cmd, {.output = outputKind::fields, .arguments = teamArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
