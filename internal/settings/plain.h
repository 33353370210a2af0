// The settings files as vn writes them, read straight into their records: a
// start reads them on every command, and the YAML reader's tree costs
// several times what such a file is worth.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "internal/settings/settings.h"

namespace vn::settings {

// Block maps of one-line scalars (plain, or double-quoted with \" and \\ as
// the only escapes, or {}), ASCII, without comments, blank lines or keys the
// record does not declare, each key once and a supported version: read into
// out (and the top-level keys of config.yml into configured) as the YAML
// reader and decode would read them. False for any other text, the records
// then as they were: the YAML reader reads it, and reports what is wrong.
bool readPlain(std::string_view bytes, Preferences& out, std::set<std::string>& configured);
bool readPlain(std::string_view bytes, Hosts& out);

}  // namespace vn::settings
