// `vn label` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/label/labelfile.h"
#include "internal/services/labels.h"

namespace vn::app {

// The --org value of a group and how its commands find their target: a
// repository only without --org, and --org never beside --repo.
struct orgTarget {
  std::shared_ptr<std::string> org = std::make_shared<std::string>();
  Partial<target> resolve(commandEnv& env) const;
};
// Adds the persistent --org flag to `group`; `noun` names what it manages.
orgTarget orgScope(application& app, cli::Command& group, const std::string& noun);

// The label service of the running command's target.
using labelScope = std::function<Result<services::Labels>(commandEnv&)>;

struct labelListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string search, sort, order;
  bool web = false;
};

std::unique_ptr<cli::Command> labelListCommand(application& app, labelScope scope, orgTarget org,
                                               runFunc<labelListOptions> run = {});

// Label names of the repository, or of the organisation of --org, for the
// arguments of edit and delete.
cli::CompletionFunc completeScopedLabels(application& app, const orgTarget& org);

// How edit and delete name a label argument.
extern const char* const labelArguments;

struct labelDeleteOptions : commandOptions {
  bool byName = false;
};
std::unique_ptr<cli::Command> labelDeleteCommand(application& app, labelScope scope, cli::CompletionFunc complete,
                                                 runFunc<labelDeleteOptions> run = {});

}  // namespace vn::app

namespace vn::app {

// The flag values of create and edit.
struct labelFields {
  std::string name, color, description;
  bool exclusive = false, archived = false;

  // --color, --description, --exclusive, --archived, and --name when
  // `nameHelp` is not empty.
  void registerFlags(cli::Command& cmd, const std::string& nameHelp);
  // The changes the given flags ask for.
  Result<services::LabelOptions> options(const givenFlags& given) const;
};

// A colour typed at the prompt: six hexadecimal digits after one optional "#".
Error labelColorAnswer(const std::string& text);
// Adds "pass --force to update it" to a conflict over an existing name.
Error forceHint(const Error& err);

struct labelCreateOptions : commandOptions {
  labelFields fields;
  bool force = false;
};
std::unique_ptr<cli::Command> labelCreateCommand(application& app, labelScope scope,
                                                 runFunc<labelCreateOptions> run = {});

struct labelEditOptions : commandOptions {
  labelFields fields;
  bool byName = false;
};
std::unique_ptr<cli::Command> labelEditCommand(application& app, labelScope scope, cli::CompletionFunc complete,
                                               runFunc<labelEditOptions> run = {});

struct labelExportOptions : commandOptions {
  std::string output;
};
std::unique_ptr<cli::Command> labelExportCommand(application& app, labelScope scope,
                                                 runFunc<labelExportOptions> run = {});

struct labelImportOptions : commandOptions {
  bool force = false;
};
std::unique_ptr<cli::Command> labelImportCommand(application& app, labelScope scope,
                                                 runFunc<labelImportOptions> run = {});
// The rows of the file ("-": standard input) created, or with force updated,
// in file order; every failed row is reported at the end.
Error importLabels(commandEnv& env, const labelScope& scope, const std::string& file, bool force);

}  // namespace vn::app
