/*
 * Reports which JSON fields each command can output and of what type. schemaCommand builds a
 * command tree of its own and buildSchema picks the starting command in it; collect then walks
 * down from there. For each command that prints declared fields, describeFields joins the field
 * names with types taken from the record declared on the command or its parent. The finished
 * report is sorted by command path and written as JSON through the running command.
 */
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/frame/json_output.h"
#include "internal/app/frame/output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// "omitempty" as a whole option between commas.
bool hasOption(std::string_view options, std::string_view want) {
  for (const auto& o : text::Split(options, ","))
    if (o == want) return true;
  return false;
}

// A command whose output is JSON of declared fields: not a text command and
// not a group.
bool printsJSON(const cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  return t.output != outputKind::text && t.output != outputKind::rawJSON && t.role != commandRole::group;
}

// Walks depth first. A group adds no entry of its own but its children are still visited, and
// commands without declared fields are passed over.
void collect(cli::Command& cmd, std::vector<commandSchema>& out) {
  if (printsJSON(cmd)) {
    if (auto fields = commandOutputFields(cmd); fields && !fields->empty())
      out.push_back(commandSchema{cmd.CommandPath(), describeFields(cmd, *fields)});
  }
  for (auto* child : cmd.Commands()) collect(*child, out);
}

}  // namespace

// Name is left empty for the caller to fill in, and Items is set only for arrays.
fieldSchema fieldType(const data::TypeInfo& type) {
  fieldSchema f;
  f.Type = std::string(data::JSONTypeName(type.type));
  if (type.type == data::JSONType::Array) f.Items = std::string(data::JSONTypeName(type.items));
  f.Format = std::string(type.format);
  f.Nullable = type.nullable;
  return f;
}

std::vector<fieldSchema> structFieldSchemas(const data::RecordType& type) {
  std::vector<fieldSchema> out;
  structJSONFields(type, [&](std::string_view key, std::string_view options, const data::TypeInfo& info) {
    auto f = fieldType(info);
    f.Name = std::string(key);
    // A key with omitempty can be missing from the output, so it is reported as nullable even if
    // its type is not.
    if (hasOption(options, "omitempty")) f.Nullable = true;
    out.push_back(std::move(f));
  });
  return out;
}

// Looks for types on the command first and then on its direct parent, no higher. The result keeps
// the order and number of the names given.
std::vector<fieldSchema> describeFields(cli::Command& cmd, const std::vector<std::string>& fields) {
  const cli::Command* declaring = nullptr;
  if (!traitsOf(cmd).fields.empty()) declaring = &cmd;
  else if (cmd.Parent() && !traitsOf(*cmd.Parent()).fields.empty()) declaring = cmd.Parent();
  std::map<std::string, fieldSchema, std::less<>> byName;
  if (declaring) {
    if (const auto* type = traitsOf(*declaring).record)
      for (auto& f : structFieldSchemas(*type)) byName.insert_or_assign(f.Name, f);
  }
  std::vector<fieldSchema> out;
  out.reserve(fields.size());
  for (const auto& name : fields) {
    auto it = byName.find(name);
    if (it != byName.end()) {
      out.push_back(it->second);
    } else {
      // A field the record does not know, or one with no record at all, is still listed, with its
      // name and no type.
      fieldSchema f;
      f.Name = name;
      out.push_back(std::move(f));
    }
  }
  return out;
}

Result<schemaReport> buildSchema(cli::Command& root, const std::vector<std::string>& words) {
  cli::Command* start = &root;
  if (!words.empty()) {
    // Words left in found->second were not matched, so a correct group followed by a misspelled
    // subcommand is an error and does not report the whole group.
    auto found = root.Find(words);
    if (!found || !found->first || !found->second.empty() || found->first == &root)
      return Fail(clierr::Usage("unknown command {}; use vn help to list commands", text::Join(words, " ")));
    start = found->first;
  }
  schemaReport report;
  collect(*start, report.Commands);
  // An empty report is an error only when a command was named; for the whole tree it is returned
  // as it is.
  if (!words.empty() && report.Commands.empty())
    return Fail(clierr::Usage(start->CommandPath() + " outputs no JSON fields"));
  std::stable_sort(report.Commands.begin(), report.Commands.end(),
                   [](const commandSchema& a, const commandSchema& b) { return a.Command < b.Command; });
  return report;
}

std::unique_ptr<cli::Command> schemaCommand(application& app) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "schema [<command>...]";
  cmd->Long =
      "Print the fields that --json selects, with their JSON types, for every command that\n"
      "outputs JSON, or for the commands under the one named. The output is JSON and can be filtered\n"
      "with --jq. See vn help formatting for what scripts may rely on.";
  cmd->Example =
      "$ vn schema issue list\n"
      "$ vn schema --jq '.commands[] | select(.command == \"vn pr view\") | .fields[].name'";
  cmd->Args = cli::ArbitraryArgs;
  // Marked offline and free of a repository because the answer comes from the command declarations
  // alone.
  declare(*cmd,
          {.output = outputKind::rawJSON, .reason = "schema always prints JSON", .offline = true, .repoFree = true});
  cmd->Run = [&app](cli::Command& c, const cli::Args& args) -> Error {
    // A tree of its own: only the built-in commands, never the aliases and
    // extensions added to the running one.
    auto root = NewRoot(Dependencies{});
    // The report holds copies of the strings, so it does not depend on the temporary tree.
    auto report = buildSchema(*root, args);
    if (!report) return report.error();
    return commandEnv(app, c).writeJSON(*report);
  };
  return cmd;
}

namespace {
// Registration happens as a side effect of initializing this constant at program start.
const bool schemaRegistered = registerCommand({
    .name = "schema",
    .summary = "Print the JSON fields that commands output",
    .build = [](application& a) { return schemaCommand(a); },
});
}  // namespace

}  // namespace vn::app
