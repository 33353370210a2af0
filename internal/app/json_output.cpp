/*
 * Records on a command which JSON fields it can print, and registers the record type.
 */
#include "internal/app/json_output.h"

#include <algorithm>

#include "internal/app/command.h"
#include "internal/platform/text/text.h"

namespace vn::app {

void structJSONFields(const terminal::RecordType& type, const jsonFieldVisitor& visit) {
  terminal::StructJSONFields(type, [&](const terminal::FieldDesc& f) { visit(f.name, f.options, f.info); });
}

void declareJSONOutput(cli::Command& cmd, const terminal::RecordType& type,
                       std::span<const std::string_view> excluded) {
  // Registers the whole type; exclusions affect this command alone.
  terminal::outputTypes().Store(type);
  auto keys = terminal::JSONFields(type);
  // An excluded name the type lacks simply matches nothing.
  std::erase_if(keys, [&](const std::string& key) {
    return std::find(excluded.begin(), excluded.end(), key) != excluded.end();
  });
  auto& t = changeTraits(cmd);
  t.output = outputKind::fields;
  // Keeps a pointer, so the type must outlive the command.
  t.record = &type;
  t.excluded.assign(excluded.begin(), excluded.end());
  t.fields = std::move(keys);
}

}  // namespace vn::app
