// `vn team` and the pieces its commands share: team references, the team
// lookup, web addresses and the flags of create and edit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/context.h"
#include "internal/services/teams.h"

namespace vn::app {

// A team as the command line names it: ORG and a name or number, or an ID.
struct teamRef {
  std::string Organization;
  std::string Team;
  std::int64_t ID = 0;

  Result<services::Team> find(const Context& ctx, const services::Client& client) const;
};

// ORG/TEAM or a positive ID ("#12" too); anything else is a usage error.
Result<teamRef> parseTeam(std::string_view text);

// What every team command looks up first.
struct teamLookup {
  target Target;
  services::Team Team;
};
// The reference parsed (before anything is resolved), the instance
// resolved without a repository, and the team found.
Result<teamLookup> lookupTeam(commandEnv& env, const std::string& argument);

std::string teamURL(const target& t, const services::Team& team);

// "a", "a and b", "a, b and c".
std::string joinNames(const std::vector<std::string>& names);

// The ARGUMENTS text of commands that take a team.
extern const char* const teamArguments;

// The flag values of team create and edit.
struct teamFlags {
  std::string name, description, permission;
  std::map<std::string, std::string> units;
  bool createRepo = false, allRepos = false;

  void registerFlags(application& app, cli::Command& cmd, bool creating);
  // The fields whose flags were given: description, permission and the two
  // switches.
  services::TeamOptions options(const givenFlags& given) const;
  // Fills Units of the options from --permission and --unit.
  Error unitPolicy(const givenFlags& given, bool creating, services::TeamOptions& o) const;
};

// Completion of --unit items: UNIT= first, then UNIT=LEVEL.
cli::CompletionFunc completeUnits();

struct teamListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct teamViewOptions : commandOptions {};
struct teamCreateOptions : commandOptions {
  teamFlags flags;
};
struct teamEditOptions : commandOptions {
  teamFlags flags;
  bool replaceUnits = false;
};
struct teamDeleteOptions : commandOptions {
  bool force = false;
};
struct teamPageOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct teamItemsOptions : commandOptions {};

std::unique_ptr<cli::Command> teamListCommand(application& app, runFunc<teamListOptions> run);
std::unique_ptr<cli::Command> teamViewCommand(application& app, runFunc<teamViewOptions> run);
std::unique_ptr<cli::Command> teamCreateCommand(application& app, runFunc<teamCreateOptions> run);
std::unique_ptr<cli::Command> teamEditCommand(application& app, runFunc<teamEditOptions> run);
std::unique_ptr<cli::Command> teamDeleteCommand(application& app, runFunc<teamDeleteOptions> run);
Error runTeamList(commandEnv& env, teamListOptions& o);
Error runTeamView(commandEnv& env, teamViewOptions& o);
Error runTeamCreate(commandEnv& env, teamCreateOptions& o);
Error runTeamEdit(commandEnv& env, teamEditOptions& o);
Error runTeamDelete(commandEnv& env, teamDeleteOptions& o);

std::unique_ptr<cli::Command> teamMemberCommand(application& app);
std::unique_ptr<cli::Command> teamRepoCommand(application& app);

}  // namespace vn::app
