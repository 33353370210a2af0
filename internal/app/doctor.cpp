// vn doctor: the setup commands in this directory would use, checked one
// piece after another, each problem with the command that fixes it; and the
// warning about configured headers that would not be sent.
#include <map>
#include <string>

#include "internal/app/app.h"
#include "internal/settings/settings.h"

namespace vn::app {

void application::warnUnsentHeaders(cli::Command& cmd, const std::map<std::string, std::string>& headers) {
  settings::Host given;
  given.Headers = headers;
  for (const auto& name : unsentHeaders(given)) warn(cmd, unsentHeader(name, given));
}

}  // namespace vn::app
