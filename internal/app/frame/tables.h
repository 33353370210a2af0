// Fixed tables, patterns and sentinel errors that the commands read. Built once
// and only read afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace re2 {
class RE2;
}

namespace vn::app {

// Tables are views of constant arrays, so none of them costs anything at start.
using Table = std::span<const std::pair<std::string_view, std::string_view>>;
// A key with the words that go with it.
using WordsTable = std::span<const std::pair<std::string_view, std::span<const std::string_view>>>;

// Looks a key up in a table of pairs; empty when absent.
std::string_view lookup(Table table, std::string_view key);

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
extern const Table verbAliases;
extern const std::span<const std::string_view> oauthScopes;
extern const WordsTable settingChoices;
// The setting keys of each level, and all of them (sorted, each once); built
// on first use.
const std::vector<std::string>& preferenceKeys();
const std::vector<std::string>& instanceKeys();
const std::vector<std::string>& accountKeys();
const std::vector<std::string>& settingKeys();
// settingKeys without the ones that are only shown.
const std::vector<std::string>& settableKeys();
extern const Table globReplacer;
extern const Table reviewPhrases;
extern const std::span<const std::pair<int, std::string_view>> exitKinds;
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

// Built on first use; each call gives the same error.
const Error& errNothingToEditPull();
const Error& errReleaseNotes();

// Turns a glob (already escaped for a regular expression) into a regular
// expression with `globReplacer`.
std::string globToRegexp(std::string_view escaped);

}  // namespace vn::app
