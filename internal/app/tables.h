// Fixed tables, patterns and sentinel errors that the commands read. Built once
// and only read afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace re2 {
class RE2;
}

namespace vn::app {

using Table = std::vector<std::pair<std::string_view, std::string_view>>;

// Looks a key up in a table of pairs; empty when absent.
std::string_view lookup(const Table& table, std::string_view key);

extern const char* const valueNamePattern;
extern const char* const numberPattern;
extern const char* const commitPattern;
extern const char* const lineRangePattern;
extern const char* const preferenceKeyPattern;
extern const char* const ambiguousDatePattern;
extern const char* const labelColorPattern;
extern const char* const manTagPattern;
extern const char* const topicPattern;

// The compiled form of one of the patterns above, compiled on first use so
// that commands which never match pay nothing at start.
const re2::RE2& pattern(const char* const& which);
bool fullMatch(const char* const& which, std::string_view text);

extern const Table activityPhrases;
// Suggestion words and help groups of top-level commands not built in this
// tree yet; a built command declares them in its traits.
extern const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> commandSuggestions;
extern const Table commandGroups;
extern const Table verbAliases;
extern const std::vector<std::string> oauthScopes;
extern const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> settingChoices;
// The setting keys of each level, and all of them (sorted, each once).
extern const std::vector<std::string> preferenceKeys;
extern const std::vector<std::string> instanceKeys;
extern const std::vector<std::string> accountKeys;
extern const std::vector<std::string> settingKeys;
// settingKeys without the ones that are only shown.
extern const std::vector<std::string> settableKeys;
extern const Table globReplacer;
extern const Table reviewPhrases;
extern const std::map<int, std::string_view> exitKinds;
// Persistent flags an extension accepts, with the variable that carries each
// one's value to it (empty: none).
extern const Table flagEnvironment;
extern const Table stateColors;
extern const Table subjectNouns;
extern const Table visibilityColors;
extern const Table mergeVerbs;
extern const Table reviewVerbs;
extern const Table reviewNouns;
extern const Table reviewWords;

extern const Error errNothingToEdit;
extern const Error errNothingToEditPull;
extern const Error errDismissReason;
extern const Error errReleaseNotes;

// Turns a glob (already escaped for a regular expression) into a regular
// expression with `globReplacer`.
std::string globToRegexp(std::string_view escaped);

}  // namespace vn::app
