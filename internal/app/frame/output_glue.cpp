#include "internal/app/frame/output.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/template/template.h"

namespace vn::app {

Error validateTemplate(std::string_view text) { return terminal::ValidateTemplate(text); }

Error validateOutput(std::string_view fields, std::string_view jq,
                     const std::optional<std::vector<std::string>>& allowed) {
  return terminal::ValidateOutput(fields, jq, allowed ? *allowed : std::vector<std::string>{});
}

}  // namespace vn::app
