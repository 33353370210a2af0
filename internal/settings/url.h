// The settings' view of the shared URL reader: instance addresses were
// defined against its strict error wording.
#pragma once

#include <string_view>

#include "internal/platform/urls/urls.h"

namespace vn::settings::url {

using URL = urls::URL;

inline Result<URL> Parse(std::string_view raw) { return urls::Parse(raw, urls::Dialect::Settings); }

using urls::CleanPath;

}  // namespace vn::settings::url
