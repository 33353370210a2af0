// The preferences in force for one command line and where each came from:
// for what reads a preference, apart from the frame's command header.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "internal/platform/errors/errors.h"
#include "internal/settings/preferences.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// The preferences in force for a settings snapshot and where each value came
// from; err says why the environment's part could not be read.
struct preferencesWithSources {
  settings::Preferences prefs;
  std::map<std::string, std::string> sources;
  Error err;
};

// The preferences output follows, from the loaded settings and the way
// they combine with the environment; see application::preferencesInForce.
preferencesWithSources preferencesInForce(
    const Partial<settings::Snapshot>& loaded,
    const std::function<preferencesWithSources(const settings::Snapshot&)>& effectiveOf);

}  // namespace vn::app
