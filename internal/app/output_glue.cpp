/*
 * Checks a template, or a choice of fields and jq expression, by passing it to the template parser
 * or the terminal validator and handing back any error.
 */
#include "internal/app/output.h"
#include "internal/platform/template/template.h"
#include "internal/terminal/output/output.h"

namespace vn::app {

Error validateTemplate(std::string_view text) {
  auto parsed = platform::tmpl::Template::Parse("", text);
  if (!parsed) return parsed.error();
  return Error();
}

Error validateOutput(std::string_view fields, std::string_view jq,
                     const std::optional<std::vector<std::string>>& allowed) {
  // A missing list of allowed fields reaches the validator as an empty one.
  return terminal::ValidateOutput(fields, jq, allowed ? *allowed : std::vector<std::string>{});
}

}  // namespace vn::app
