// The settings files as vn writes them, read straight into their records: a
// start reads them on every command, and the YAML reader's tree costs
// several times what such a file is worth.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "internal/settings/hosts.h"
#include "internal/settings/preferences.h"

namespace vn::settings {

// Where the lines of config.yml's aliases block stand in its bytes, as the
// reader checked them: [begin, end), each key once at indent.
struct CheckedAliases {
  std::size_t begin = 0, end = 0;
  int indent = 0;
  std::size_t count = 0;
  bool operator==(const CheckedAliases&) const = default;
};

// A block this large costs more to check than a record of its check costs
// to read.
inline constexpr std::size_t RecordedAliasesBytes = 4096;

// The check of a large aliases block, kept between runs by the caller: a
// reading of config.yml passes it to readPlain.
struct AliasesCheck {
  // The block that these very bytes were found to hold, if known; asked at
  // most once, when a block of at least RecordedAliasesBytes follows the
  // "aliases:" line. A block it names must start right below that line and
  // end at a line's end, or the reader checks the block itself.
  std::function<std::optional<CheckedAliases>()> known;
  // The block of at least RecordedAliasesBytes that the reader checked
  // itself, when the whole reading succeeded.
  std::optional<CheckedAliases> checked;
};

// Block maps of one-line scalars (plain, or double-quoted with \" and \\ as
// the only escapes, or {}), ASCII, without comments, blank lines or keys the
// record does not declare, each key once and a supported version: read into
// out (and the top-level keys of config.yml into configured) as the YAML
// reader and decode would read them. False for any other text, the records
// then as they were: the YAML reader reads it, and reports what is wrong.
// With aliases, a large aliases block checked before is not checked again.
bool readPlain(std::string_view bytes, Preferences& out, std::set<std::string>& configured,
               AliasesCheck* aliases = nullptr);
bool readPlain(std::string_view bytes, Hosts& out);

}  // namespace vn::settings
