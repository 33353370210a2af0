// vn team: the group, and what its commands share.
#include "internal/app/team/team.h"

#include <fmt/format.h>

#include <charconv>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Serves as the example in parseTeam's error message.
const char* const sampleTeam = "my-org/developers";

// Keeps table order, repository units before external ones, so the "unknown unit" message of
// unitPolicy lists them that way.
std::string allUnitNames() {
  std::vector<std::string> names;
  for (auto u : services::repositoryUnits) names.emplace_back(u);
  for (auto u : services::externalUnits) names.emplace_back(u);
  return text::Join(names, ", ");
}

// An exact, case-sensitive match: "Repo.Code" is not found where the table has "repo.code".
bool isIn(std::string_view unit, const auto& table) {
  for (auto u : table) {
    if (u == unit) return true;
  }
  return false;
}

// The --unit pairs: one or several comma-separated UNIT=LEVEL per use, later
// ones adding units or replacing earlier levels. An empty value holds no
// pair, so the run can say what --unit needs.
class unitPairs : public cli::Value {
 public:
  // The map is borrowed, not owned. It has to outlive this value, because each Set writes through
  // the pointer.
  explicit unitPairs(std::map<std::string, std::string>* units) : units_(units) {}
  // Successive calls add to the same map: "repo.code=write,repo.wiki=read" followed by
  // "repo.code=read" leaves both units at read. Pairs stored before a malformed item stay in the
  // map when the error returns. Unit names and levels are not checked here; unitPolicy does that.
  Error Set(std::string_view value) override {
    if (value.empty()) return Error();
    for (auto item : text::Split(value, ",")) {
      // The first '=' splits the item, so "a=b=c" becomes unit "a" with level "b=c", which
      // unitPolicy then refuses.
      auto eq = item.find('=');
      if (eq == std::string::npos) return errors::Format("{} must be formatted as UNIT=LEVEL", item);
      (*units_)[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    }
    return Error();
  }
  // Pairs come out sorted by unit, as the map orders them, and an empty map prints "[]".
  std::string String() const override {
    std::vector<std::string> pairs;
    for (const auto& [k, v] : *units_) pairs.push_back(k + "=" + v);
    return "[" + text::Join(pairs, ",") + "]";
  }
  std::string_view Type() const override { return "stringToString"; }

 private:
  std::map<std::string, std::string>* units_;
};

}  // namespace

const char* const teamArguments =
    "A team can be supplied as ORG/TEAM, such as my-org/developers, where TEAM is the team's\n"
    "name or ID, or as its numeric ID alone.";

// A slash decides the form. Without one the text must be a numeric ID and only ID is set; with
// one, Organization and Team are set and ID stays 0. teamRef::find relies on exactly one form
// being filled.
Result<teamRef> parseTeam(std::string_view text) {
  const std::string_view trimmed = text::TrimSpace(text);
  auto invalid = [&] {
    return Fail(
        clierr::Usage("invalid team {}: use ORG/TEAM, such as {}, or a team ID", text::Quote(trimmed), sampleTeam));
  };
  teamRef ref;
  auto slash = trimmed.find('/');
  if (slash == std::string_view::npos) {
    std::string_view digits = trimmed;
    // Only one '#' is dropped, so "##12" still fails the number check.
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars stops quietly at the first character that is no digit, so the end check is what
    // refuses "12x". A number too large for 64 bits sets ec, and the sign test refuses "0" and
    // "-3".
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || id <= 0) return invalid();
    ref.ID = id;
    return ref;
  }
  // Splitting at the first slash leaves "A/B" as the team of "ORG/A/B", which the slash test below
  // refuses. Only the outer spaces were trimmed, so "ORG/ dev" keeps the team name " dev".
  ref.Organization = std::string(trimmed.substr(0, slash));
  ref.Team = std::string(trimmed.substr(slash + 1));
  if (ref.Organization.empty() || ref.Team.empty() || ref.Team.find('/') != std::string::npos) return invalid();
  return ref;
}

Result<services::Team> teamRef::find(const Context& ctx, const services::Client& client) const {
  services::Teams teams{client};
  // A non-empty Organization marks the ORG/TEAM form. Team goes on as text even when it is all
  // digits.
  if (!Organization.empty()) return teams.Find(ctx, Organization, Team);
  return teams.View(ctx, ID);
}

Result<teamLookup> lookupTeam(commandEnv& env, const std::string& argument) {
  auto ref = parseTeam(argument);
  if (!ref) return Fail(ref.error());
  auto [t, err] = env.resolve(false);
  if (err) return Fail(err);
  auto team = ref->find(env.ctx(), *t.client);
  if (!team) return Fail(team.error());
  return teamLookup{t, *team};
}

// Only the team name is lowercased: team Owners of ORG gets the path parts org, ORG, teams,
// owners.
std::string teamURL(const target& t, const services::Team& team) {
  return webURL(t, {"org", team.Organization, "teams", text::ToLower(team.Name)});
}

std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names.front();
  // The early returns guarantee at least two names here, so head is never empty and no stray " and
  // " appears.
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return text::Join(head, ", ") + " and " + names.back();
}

// The flags write straight into this object's fields by address, so it must stay in place until
// the command line has been parsed.
void teamFlags::registerFlags(application&, cli::Command& cmd, bool creating) {
  auto& f = cmd.Flags();
  f.StringVar(&name, "name", "", "", "Team name");
  f.StringVar(&description, "description", "d", "", "Team description");
  // Edit has no default level, since showing "read" there would suggest that leaving the flag out
  // changes the access.
  enumFlag(cmd, &permission, "permission", "", creating ? "read" : "",
           "Access to every repository unit; admin also manages repositories", {"read", "write", "admin"});
  f.Var(std::make_unique<unitPairs>(&units), "unit", "",
        creating ? "Unit access, such as repo.code=write,repo.wiki=read; overrides --permission per unit"
                 : "Unit access to change, such as repo.wiki=write; merged into the current policy");
  f.BoolVar(&createRepo, "can-create-repo", "", false,
            "Allow creating organization repositories (use =false to revoke)");
  f.BoolVar(&allRepos, "all-repositories", "", false, "Access every organization repository (use =false to revoke)");
  cmd.RegisterFlagCompletionFunc("unit", completeUnits());
}

// Whether a flag was given decides, not its value. That keeps --can-create-repo=false, which
// revokes, apart from leaving the flag out, which leaves the field unset.
services::TeamOptions teamFlags::options(const givenFlags& given) const {
  services::TeamOptions o;
  if (given("description")) o.Description = description;
  if (given("permission")) o.Permission = permission;
  if (given("can-create-repo")) o.CanCreateRepo = createRepo;
  if (given("all-repositories")) o.AllRepositories = allRepos;
  return o;
}

// Checks everything first and writes to o only at the end, so an error leaves o untouched.
// Creating with neither flag gives every unit read; --permission write with --unit repo.wiki=read
// gives write to the other repository units and read to the wiki and the external units. Editing
// with neither flag leaves Units unset.
Error teamFlags::unitPolicy(const givenFlags& given, bool creating, services::TeamOptions& o) const {
  const bool unitGiven = given("unit");
  const bool permissionGiven = given("permission");
  if (unitGiven) {
    // An empty --unit value passes unitPairs::Set without storing a pair and is caught here.
    if (units.empty()) return clierr::Usage("--unit needs at least one unit, such as repo.code=write");
    if (permissionGiven && permission == "admin") return clierr::Usage("--unit cannot restrict administrator access");
  }
  for (const auto& [unit, level] : units) {
    const bool repository = isIn(unit, services::repositoryUnits);
    if (!repository && !isIn(unit, services::externalUnits)) {
      return clierr::Usage("unknown unit {}; use one of {}", text::Quote(unit), allUnitNames());
    }
    // External units stop at read: repo.ext_wiki=write is refused while repo.wiki=write passes.
    const bool ok = level == "none" || level == "read" || (repository && level == "write");
    if (!ok) {
      return clierr::Usage("--unit {}={}: access must be {}", unit, level,
                           repository ? "none, read, write" : "none, read");
    }
  }
  // For admin, Units stays unset and no per-unit map is built.
  if (permissionGiven && permission == "admin") return Error();
  auto full = [](const std::string& level) {
    std::map<std::string, std::string> m;
    for (auto u : services::repositoryUnits) m[std::string(u)] = level;
    // External units get read whatever the level, because write is not a valid level for them.
    for (auto u : services::externalUnits) m[std::string(u)] = "read";
    return m;
  };
  if (permissionGiven || (creating && !unitGiven)) {
    auto m = full(permissionGiven ? permission : "read");
    // The explicit pairs go in last so that they win over the team-wide level.
    for (const auto& [unit, level] : units) m[unit] = level;
    o.Units = std::move(m);
  } else if (unitGiven) {
    // Holds just the named units; the others are not filled in, even on create.
    o.Units = units;
  }
  return Error();
}

cli::CompletionFunc completeUnits() {
  return commaSeparated([](cli::Command&, const cli::Args&, std::string_view typed) {
    std::vector<std::string> candidates;
    if (auto eq = typed.find('='); eq != std::string_view::npos) {
      const std::string unit(typed.substr(0, eq));
      std::vector<std::string> levels;
      // An unknown unit matches neither table, so levels stays empty and nothing is offered.
      if (isIn(unit, services::repositoryUnits)) levels = {"none", "read", "write"};
      if (isIn(unit, services::externalUnits)) levels = {"none", "read"};
      for (const auto& l : levels) candidates.push_back(unit + "=" + l);
      return cli::Completions{matching(candidates, typed), cli::CompNoFileComp};
    }
    for (auto u : services::repositoryUnits) candidates.push_back(std::string(u) + "=");
    for (auto u : services::externalUnits) candidates.push_back(std::string(u) + "=");
    // No space is added after "UNIT=", so the level can be typed or completed right behind it.
    return cli::Completions{matching(candidates, typed), cli::CompNoFileComp | cli::CompNoSpace};
  });
}

namespace {

std::unique_ptr<cli::Command> teamCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "team";
  group->Long =
      "Manage the teams of an organization: what they may do in its repositories, who belongs to\n"
      "them, and which repositories they can reach.\n"
      "\n"
      "In JSON, access is the team's effective access as the text views show it, such as write or\n"
      "\"write (code, issues, pulls)\"; permission is the team-wide level Vorna reports, which is none\n"
      "for a team that grants its access per unit.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Team>(), .repoFree = true});
  return group;
}

void teamSubcommands(application& app, subcommandAdder& add) {
  // The builders capture app by reference, so they must not be called once app is gone.
  add("list", "List organization teams", [&] { return teamListCommand(app, runTeamList); });
  add("view", "View a team", [&] { return teamViewCommand(app, runTeamView); });
  add("create", "Create a team", [&] { return teamCreateCommand(app, runTeamCreate); });
  add("edit", "Edit a team", [&] { return teamEditCommand(app, runTeamEdit); });
  add("delete", "Delete a team", [&] { return teamDeleteCommand(app, runTeamDelete); });
  add("member", "Manage team members", [&] { return teamMemberCommand(app); });
  add("repo", "Manage team repository access", [&] { return teamRepoCommand(app); });
}

// The constant exists for its initializer: registering the command is a side effect of static
// initialization.
const bool teamRegistered = registerCommand({
    .name = "team",
    .summary = "Manage organization teams and access",
    .build = teamCommand,
    .eachSubcommand = teamSubcommands,
});

}  // namespace

}  // namespace vn::app
