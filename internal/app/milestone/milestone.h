// `vn milestone` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/services/milestones.h"
#include "internal/terminal/prompt/form_types.h"

namespace vn::app {

// The repository's milestone service, once a command needs the server.
struct milestoneTarget {
  target t;
  services::Milestones milestones;
};
Result<milestoneTarget> milestoneService(commandEnv& env);

// The milestone a title or ID names; a blank text is a usage error.
Result<services::Milestone> findMilestone(commandEnv& env, const services::Milestones& ms, const std::string& text,
                                          bool byName);
std::string milestoneURL(const target& t, const services::Milestone& m);
// The texts of closed, total and " (66%)" (empty for a total of 0).
struct progressCounts {
  std::string closed, total, percent;
};
progressCounts countProgress(std::int64_t open, std::int64_t closed);
// "2/3 (66%)"; "0/0" for an empty milestone.
std::string progress(std::int64_t open, std::int64_t closed);
// "milestone "v1.0" in o/r"
std::string milestoneSubject(const std::string& title, const std::string& repo);

extern const char* const milestoneArguments;
inline constexpr const char* byNameHelp = "Match a numeric argument as a milestone title rather than an ID";

// The flag values of create and edit.
struct milestoneFields {
  std::string title, description, descriptionFile, deadline;
  bool useEditor = false;

  void registerFlags(cli::Command& cmd, const std::string& deadlineHelpSuffix);
  Error validate(const givenFlags& given) const;
  // The changes the given flags ask for (never the state).
  Result<services::MilestoneOptions> options(commandEnv& env, const givenFlags& given) const;
};

// The answers of the milestone form: title, description and always a due
// date (the zero instant for none).
services::MilestoneOptions formOptions(const terminal::MilestoneFormValues& v);
// Whether two optional due dates fall on one calendar date, each in its own
// zone.
bool sameDate(const std::optional<data::Time>& a, const std::optional<data::Time>& b);
// Open milestones first, then by due date, undated ones last.
bool compareMilestones(const services::Milestone& a, const services::Milestone& b);

struct milestoneListOptions : commandOptions {
  std::string state = "open";
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct milestoneViewOptions : commandOptions {
  bool byName = false, web = false;
};
struct milestoneCreateOptions : commandOptions {
  milestoneFields fields;
  std::string state = "open";
  bool force = false;
};
struct milestoneEditOptions : commandOptions {
  milestoneFields fields;
  bool byName = false;
};
struct milestoneDeleteOptions : commandOptions {
  bool byName = false;
};
struct milestoneStateOptions : commandOptions {
  bool byName = false;
};

std::unique_ptr<cli::Command> milestoneListCommand(application& app, runFunc<milestoneListOptions> run = {});
std::unique_ptr<cli::Command> milestoneViewCommand(application& app, runFunc<milestoneViewOptions> run = {});
std::unique_ptr<cli::Command> milestoneCreateCommand(application& app, runFunc<milestoneCreateOptions> run = {});
std::unique_ptr<cli::Command> milestoneEditCommand(application& app, runFunc<milestoneEditOptions> run = {});
std::unique_ptr<cli::Command> milestoneDeleteCommand(application& app, runFunc<milestoneDeleteOptions> run = {});
// close and reopen
std::unique_ptr<cli::Command> milestoneStateCommand(application& app, const std::string& verb,
                                                    runFunc<milestoneStateOptions> run = {});
std::unique_ptr<cli::Command> milestoneIssueCommand(application& app);

}  // namespace vn::app
