#include "internal/app/json_output.h"

#include <algorithm>

#include "internal/platform/text/text.h"

namespace vn::app {

void structJSONFields(const terminal::RecordType& type, const jsonFieldVisitor& visit) {
  terminal::StructJSONFields(type, [&](const terminal::FieldDesc& f) { visit(f.name, f.options, f.info); });
}

void declareJSONOutput(cli::Command& cmd, const terminal::RecordType& type,
                       std::span<const std::string_view> excluded) {
  terminal::outputTypes().Store(type);
  auto keys = terminal::JSONFields(type);
  std::erase_if(keys, [&](const std::string& key) {
    return std::find(excluded.begin(), excluded.end(), key) != excluded.end();
  });
  cmd.Annotations["vn.fields"] = text::Join(keys, ",");
  cmd.Annotations["vn.fields.type"] = type.Key();
}

}  // namespace vn::app
