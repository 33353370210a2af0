// One consistent reading of both settings files.
#pragma once

#include <set>
#include <string>

#include "internal/platform/errors/errors.h"
#include "internal/settings/hosts.h"
#include "internal/settings/preferences.h"

namespace vn::settings {

// One consistent reading of both files.
struct Snapshot {
  settings::Preferences Preferences;
  settings::Hosts Hosts;
  std::set<std::string> Configured;  // top-level keys present in config.yml

  // The first rule the snapshot breaks, or none.
  Error Validate() const;
};

}  // namespace vn::settings
