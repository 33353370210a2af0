// The JSON output contract of commands: which keys a command's result objects
// carry and which record type they come from, declared while the tree is
// built; and the schema command that reports them.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;

// The keys of record type T, sorted by their bytes.
template <data::Record T>
std::vector<std::string> jsonFields() {
  return data::JSONFields(data::RecordTypeOf<T>());
}

// Calls `visit` with (key, tag options, declared type) for every key of the
// record, in declaration order, entering embedded records where they stand.
using jsonFieldVisitor =
    std::function<void(std::string_view key, std::string_view options, const data::TypeInfo& type)>;
void structJSONFields(const data::RecordType& type, const jsonFieldVisitor& visit);

// Stores the record type in outputTypes and declares the command's output:
// fields of the type, without the excluded keys; other traits stay.
void declareJSONOutput(cli::Command& cmd, const data::RecordType& type,
                       std::span<const std::string_view> excluded = {});

// The same for record type T; returns the command, so that a constructor can
// end by returning the call.
template <data::Record T>
std::unique_ptr<cli::Command> jsonOutput(std::unique_ptr<cli::Command> cmd,
                                         std::initializer_list<std::string_view> excluded = {}) {
  declareJSONOutput(*cmd, data::RegisterOutputType<T>(), {excluded.begin(), excluded.size()});
  return cmd;
}
template <data::Record T>
cli::Command* jsonOutput(cli::Command* cmd, std::initializer_list<std::string_view> excluded = {}) {
  declareJSONOutput(*cmd, data::RegisterOutputType<T>(), {excluded.begin(), excluded.size()});
  return cmd;
}

// The schema command --------------------------------------------------------

// One JSON field of a command; empty texts and false are left out.
struct fieldSchema {
  std::string Name;
  std::string Type;
  std::string Items;
  std::string Format;
  bool Nullable = false;
};
VN_RECORD(fieldSchema, VN_FIELD(Name, "name"), VN_FIELD(Type, "type,omitempty"), VN_FIELD(Items, "items,omitempty"),
          VN_FIELD(Format, "format,omitempty"), VN_FIELD(Nullable, "nullable,omitempty"));

struct commandSchema {
  std::string Command;  // "vn issue list"
  std::vector<fieldSchema> Fields;
};
VN_RECORD(commandSchema, VN_FIELD(Command, "command"), VN_FIELD(Fields, "fields"));

struct schemaReport {
  int Version = 1;
  std::vector<commandSchema> Commands;  // by command path
};
VN_RECORD(schemaReport, VN_FIELD(Version, "schema_version"), VN_FIELD(Commands, "commands"));

// The JSON type of a declared type; the name is left empty.
fieldSchema fieldType(const data::TypeInfo& type);
// One entry per JSON field of the record, in declaration order.
std::vector<fieldSchema> structFieldSchemas(const data::RecordType& type);
// The declared fields of a command, typed from its registered record type;
// a field the type does not describe gets its name only.
std::vector<fieldSchema> describeFields(cli::Command& cmd, const std::vector<std::string>& fields);
// The report on the command the words name in the tree (all of it without
// words); unknown words and a command without fields are usage errors.
Result<schemaReport> buildSchema(cli::Command& root, const std::vector<std::string>& words);

// `vn schema [<command>...]`.
std::unique_ptr<cli::Command> schemaCommand(application& app);

}  // namespace vn::app
