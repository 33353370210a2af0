/*
 * Ties a command to the record type its JSON output comes from, storing the type and the permitted
 * keys in the command's traits.
 */
#include "internal/app/frame/json_output.h"

#include <algorithm>

#include "internal/app/frame/command.h"
#include "internal/platform/text/text.h"

namespace vn::app {

void structJSONFields(const data::RecordType& type, const jsonFieldVisitor& visit) {
  data::StructJSONFields(type, [&](const data::FieldDesc& f) { visit(f.name, f.options, f.info); });
}

void declareJSONOutput(cli::Command& cmd, const data::RecordType& type, std::span<const std::string_view> excluded) {
  data::outputTypes().Store(type);
  auto keys = data::JSONFields(type);
  std::erase_if(
      keys, [&](const std::string& key) { return std::find(excluded.begin(), excluded.end(), key) != excluded.end(); });
  auto& t = changeTraits(cmd);
  t.output = outputKind::fields;
  // Only the address is kept, so the type must outlive the command.
  t.record = &type;
  t.excluded.assign(excluded.begin(), excluded.end());
  // Erasing preserves the order from JSONFields, so the keys stay sorted.
  t.fields = std::move(keys);
}

}  // namespace vn::app
