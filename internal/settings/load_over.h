// The rest of a start's reading of the settings: a command reads its
// preferences first (aliases, help), and the rest of it takes them as read.
#pragma once

#include <string>

#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::settings {

// Load for the holder of a LoadPreferences reading that the store's
// generation has not passed: hosts.yml is read over it, so that config.yml
// is read once.
Partial<Snapshot> LoadOver(const Store& store, Snapshot preferences);

// Where the loads of the store's directory record, between runs, that a
// large aliases block in config.yml passed the check, by the file's device,
// inode, size and times: a start does not check an unchanged block again.
void RecordAliasChecks(const Store& store, std::string record);

}  // namespace vn::settings
