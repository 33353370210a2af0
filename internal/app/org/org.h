// `vn org` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/app/frame/command.h"
#include "internal/services/organizations.h"

namespace vn::app {

// The flag values of org create and edit.
struct organizationFields {
  std::string fullName, description, website, location, visibility;
  bool repoAdminsChangeTeamAccess = false;
};

// Registers the flags of create (`create`) or edit; the reader builds the
// options from the flags given (with create, visibility and the team-access
// switch always).
using organizationReader = std::function<services::OrganizationOptions(const givenFlags&)>;
organizationReader organizationFlags(cli::Command& cmd, bool create);

// The name with surrounding blanks removed; empty is a usage error.
Result<std::string> organizationName(std::string_view text);

// User names of the instance, from its user search.
cli::CompletionFunc completeInstanceUsers(application& app);

// The colour of a visibility text in lists and views.
std::string visibilityColor(std::string_view visibility);

// The columns and rows of an organisation list on the instance of `t`; the
// caller names its context and empty line.
listSpec<services::Organization> organizationTable(const target& t);

struct orgListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  bool all = false;
  std::string username;
};
struct orgViewOptions : commandOptions {};
struct orgChangeOptions : commandOptions {
  organizationReader read;
};
struct orgDeleteOptions : commandOptions {};

std::unique_ptr<cli::Command> orgListCommand(application& app, runFunc<orgListOptions> run);
std::unique_ptr<cli::Command> orgViewCommand(application& app, runFunc<orgViewOptions> run);
std::unique_ptr<cli::Command> orgCreateCommand(application& app, runFunc<orgChangeOptions> run);
std::unique_ptr<cli::Command> orgEditCommand(application& app, runFunc<orgChangeOptions> run);
std::unique_ptr<cli::Command> orgDeleteCommand(application& app, runFunc<orgDeleteOptions> run);
Error runOrgList(commandEnv& env, orgListOptions& o);
Error runOrgView(commandEnv& env, orgViewOptions& o);
Error runOrgCreate(commandEnv& env, orgChangeOptions& o);
Error runOrgEdit(commandEnv& env, orgChangeOptions& o);
Error runOrgDelete(commandEnv& env, orgDeleteOptions& o);

// vn org member.
struct orgMemberListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  bool onlyPublic = false;
};
struct orgMemberOptions : commandOptions {};

std::unique_ptr<cli::Command> organizationMemberCommand(application& app);

}  // namespace vn::app
