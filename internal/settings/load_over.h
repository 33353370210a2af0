// The rest of a start's reading of the settings: a command reads its
// preferences first (aliases, help), and the rest of it takes them as read.
#pragma once

#include "internal/settings/settings.h"

namespace vn::settings {

// Load for the holder of a LoadPreferences reading that the store's
// generation has not passed: hosts.yml is read over it, so that config.yml
// is read once.
Partial<Snapshot> LoadOver(const Store& store, Snapshot preferences);

}  // namespace vn::settings
