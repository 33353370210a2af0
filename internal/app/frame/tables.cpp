/*
 * Holds the constant lookup tables and match patterns of the commands, along with the few lists
 * and errors that have to be built at run time. Tables are constexpr arrays seen through constinit
 * spans, so they are ready before any dynamic initialiser runs and `lookup` can scan them in
 * place. Patterns stay plain strings until `pattern` compiles them under a lock and keeps the
 * result, which `fullMatch` relies on. The key lists are derived from the settings tables: the
 * choices at compile time, the sorted names on the first call of their accessor.
 */
#include "internal/app/frame/tables.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "internal/clierr/clierr.h"
#include "internal/settings/keys.h"

namespace vn::app {

namespace {
using Row = std::pair<std::string_view, std::string_view>;
using Words = std::span<const std::string_view>;
}  // namespace

// Scans from the front, so the first row with the key wins. The result views the table's own text
// and needs no copy. A row whose value is empty looks the same as a missing key.
std::string_view lookup(Table table, std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return {};
}

// `$` matches only at the very end of the text in RE2's default mode, so a trailing newline makes
// the match fail.
const char* const valueNamePattern = "^[A-Za-z_][A-Za-z0-9_]*$";
// Takes "12" and "#12" but not "#" alone. The number of digits is unbounded, so a match does not
// promise that the value fits an integer type.
const char* const numberPattern = "^#?[0-9]+$";
const char* const commitPattern = "^[0-9a-f]{7,64}$";
// Has no `^`, since it picks the suffix off a longer text: "a.cpp:10-20" captures 10 and 20, while
// "a.cpp:10" leaves the second group unset.
const char* const lineRangePattern = ":([0-9]+)(?:-([0-9]+))?$";
const char* const preferenceKeyPattern = "^[a-z0-9][a-z0-9_.-]*$";
// Matches "1/2/24" and "01.02.2024 10:00", where day and month could be swapped; "2024-01-02" does
// not match.
const char* const ambiguousDatePattern = R"(^\d{1,2}[/.]\d{1,2}[/.]\d{2,4}(?:[ T].*)?$)";
const char* const labelColorPattern = "^[0-9a-fA-F]{6}$";
const char* const manTagPattern = "<([A-Za-z])";
// One leading letter or digit plus up to 34 more characters, so 1 to 35 in total.
const char* const topicPattern = "^[a-z0-9][-.a-z0-9]{0,34}$";

// The cache key is the address of the pointer variable, not the text it points to. Pass one of the
// named constants: a string literal would bind to a temporary, whose address may later stand for
// another pattern.
const re2::RE2& pattern(const char* const& which) {
  static std::mutex mu;
  // Never deleted, so the references handed out stay valid until the process ends.
  static std::map<const char* const*, std::unique_ptr<re2::RE2>>* compiled =
      new std::map<const char* const*, std::unique_ptr<re2::RE2>>();
  // Held through the compilation too, so two threads asking for the same pattern first cannot both
  // fill the slot.
  std::lock_guard lock(mu);
  auto& slot = (*compiled)[&which];
  if (!slot) slot = std::make_unique<re2::RE2>(which);
  return *slot;
}

bool fullMatch(const char* const& which, std::string_view text) {
  // The patterns carry their own anchors; a partial match honours them.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern(which));
}

constexpr Row activityPhraseRows[] = {
    {"create_repo", "created the repository"},
    {"rename_repo", "renamed the repository"},
    {"star_repo", "starred"},
    {"watch_repo", "watched"},
    {"commit_repo", "pushed to"},
    {"create_issue", "opened issue"},
    {"create_pull_request", "opened pull request"},
    {"transfer_repo", "transferred"},
    {"push_tag", "pushed the tag"},
    {"comment_issue", "commented on issue"},
    {"comment_pull", "commented on pull request"},
    {"merge_pull_request", "merged pull request"},
    {"close_issue", "closed issue"},
    {"reopen_issue", "reopened issue"},
    {"close_pull_request", "closed pull request"},
    {"reopen_pull_request", "reopened pull request"},
    {"delete_tag", "deleted the tag"},
    {"delete_branch", "deleted the branch"},
    {"mirror_sync_push", "mirrored a push to"},
    {"mirror_sync_create", "mirrored a new ref to"},
    {"mirror_sync_delete", "mirrored the deletion of a ref in"},
    {"approve_pull_request", "approved pull request"},
    {"reject_pull_request", "requested changes on pull request"},
    {"publish_release", "published the release"},
    {"pull_review_dismissed", "dismissed a review of pull request"},
    {"pull_request_ready_for_review", "marked as ready for review pull request"},
    {"auto_merge_pull_request", "scheduled the merge of pull request"},
};
constinit const Table activityPhrases = activityPhraseRows;

constexpr Row verbAliasRows[] = {{"list", "ls"}, {"delete", "rm"}};
constinit const Table verbAliases = verbAliasRows;

// clang-format off
constexpr std::string_view oauthScopeList[] = {
    "all",
    "read:activitypub",   "write:activitypub",
    "read:admin",         "write:admin",
    "read:issue",         "write:issue",
    "read:misc",          "write:misc",
    "read:notification",  "write:notification",
    "read:organization",  "write:organization",
    "read:package",       "write:package",
    "read:repository",    "write:repository",
    "read:user",          "write:user",
};
// clang-format on
constinit const std::span<const std::string_view> oauthScopes = oauthScopeList;

namespace {
// The words of each settings key that takes a fixed set, from the table of
// settings keys, each key once.
struct choiceRows {
  // Fixed room for the compile-time build. A 33rd row would write past the array, which a constant
  // expression may not do, so the build stops instead.
  std::pair<std::string_view, Words> rows[32];
  std::size_t n = 0;
};
constexpr choiceRows collectChoices() {
  choiceRows out{};
  auto add = [&](std::string_view name, Words words) {
    // A key without a fixed set of words gets no row.
    if (words.empty()) return;
    // The first table to name a key decides its words, in the order preference, instance, account.
    for (std::size_t i = 0; i < out.n; ++i)
      if (out.rows[i].first == name) return;
    out.rows[out.n++] = {name, words};
  };
  for (const auto& k : settings::PreferenceKeys)
    if (k.settable) add(k.name, k.choices);
  for (const auto& k : settings::InstanceKeys)
    if (k.settable) add(k.name, k.choices);
  for (const auto& k : settings::AccountKeys)
    if (k.settable) add(k.name, k.choices);
  return out;
}
constexpr choiceRows settingChoiceRows = collectChoices();

// The names of a table's keys, sorted; with settable, those vn config sets.
template <class Record, std::size_t N>
std::vector<std::string> keyNames(const settings::KeyOf<Record> (&keys)[N], bool settable) {
  std::vector<std::string> out;
  for (const auto& k : keys)
    if (!settable || k.settable) out.emplace_back(k.name);
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace
// Cut to the `n` filled rows, so the blank rest of the array is never seen as keys.
constinit const WordsTable settingChoices{settingChoiceRows.rows, settingChoiceRows.n};

const std::vector<std::string>& preferenceKeys() {
  static const std::vector<std::string> keys = keyNames(settings::PreferenceKeys, true);
  return keys;
}
const std::vector<std::string>& instanceKeys() {
  // Unlike the other two levels, this list also keeps the keys that cannot be set.
  static const std::vector<std::string> keys = keyNames(settings::InstanceKeys, false);
  return keys;
}
const std::vector<std::string>& accountKeys() {
  static const std::vector<std::string> keys = keyNames(settings::AccountKeys, true);
  return keys;
}
// The keys of the three tables vn config shows or sets (with settable, sets),
// sorted, each once.
std::vector<std::string> allKeyNames(bool settable) {
  // The set both sorts the names and drops those that several tables share.
  std::set<std::string> all;
  auto add = [&](const auto& keys) {
    for (const auto& k : keys)
      if (k.settable || (!settable && k.shown)) all.emplace(k.name);
  };
  add(settings::PreferenceKeys);
  add(settings::InstanceKeys);
  add(settings::AccountKeys);
  return {all.begin(), all.end()};
}
const std::vector<std::string>& settingKeys() {
  static const std::vector<std::string> keys = allKeyNames(false);
  return keys;
}
const std::vector<std::string>& settableKeys() {
  static const std::vector<std::string> keys = allKeyNames(true);
  return keys;
}

// Order matters: longer globs come first. With `\*` on top, `**` would turn into two `[^/]*` and
// no longer cross a slash.
constexpr Row globReplacerRows[] = {{R"(\*\*/)", "(?:.*/)?"}, {R"(\*\*)", ".*"}, {R"(\*)", "[^/]*"}, {R"(\?)", "[^/]"}};
constinit const Table globReplacer = globReplacerRows;

std::string globToRegexp(std::string_view escaped) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size();) {
    bool replaced = false;
    for (const auto& [from, to] : globReplacer) {
      if (escaped.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    // Other escapes, such as `\.`, pass through unchanged, one byte at a time.
    if (!replaced) out += escaped[i++];
  }
  return out;
}

constexpr Row reviewPhrasesRows[] = {
    {"APPROVED", "approved these changes"}, {"REQUEST_CHANGES", "requested changes"}, {"COMMENT", "reviewed"}};
constinit const Table reviewPhrases = reviewPhrasesRows;

constexpr std::pair<int, std::string_view> exitKindRows[] = {
    {clierr::Exit::Failure, "failure"},           {clierr::Exit::Usage, "usage"},
    {clierr::Exit::Canceled, "canceled"},         {clierr::Exit::Auth, "authentication"},
    {clierr::Exit::Unsuccessful, "unsuccessful"}, {clierr::Exit::HeadMismatch, "head_mismatch"},
    {clierr::Exit::Pending, "pending"},
};
constinit const std::span<const std::pair<int, std::string_view>> exitKinds = exitKindRows;

// For "cwd", `lookup` gives the same empty text as for an unlisted flag; to tell whether a flag is
// accepted, walk the rows.
constexpr Row flagEnvironmentRows[] = {{"host", "VORNA_CLI_HOST"}, {"repo", "VORNA_CLI_REPO"},
                                       {"user", "VORNA_CLI_USER"}, {"cwd", ""},
                                       {"no-input", ""},           {"yes", ""}};
constinit const Table flagEnvironment = flagEnvironmentRows;

constexpr Row stateColorsRows[] = {{"open", "green"}, {"closed", "red"}, {"merged", "magenta"}, {"draft", "muted"}};
constinit const Table stateColors = stateColorsRows;

constexpr Row subjectNounsRows[] = {
    {"issue", "issue"}, {"pull", "pull request"}, {"commit", "commit"}, {"repository", "repository"}};
constinit const Table subjectNouns = subjectNounsRows;

constexpr Row visibilityColorsRows[] = {{"public", "green"}, {"limited", "yellow"}, {"private", "red"}};
constinit const Table visibilityColors = visibilityColorsRows;

constexpr Row mergeVerbsRows[] = {{"merge", "Merged"},
                                  {"rebase", "Rebased and merged"},
                                  {"rebase-merge", "Rebased and merged"},
                                  {"squash", "Squashed and merged"},
                                  {"fast-forward-only", "Merged"}};
constinit const Table mergeVerbs = mergeVerbsRows;

constexpr Row reviewVerbsRows[] = {{"APPROVED", "Approved"},
                                   {"REQUEST_CHANGES", "Requested changes on"},
                                   {"COMMENT", "Commented on"},
                                   {"PENDING", "Saved pending review on"}};
constinit const Table reviewVerbs = reviewVerbsRows;

constexpr Row reviewNounsRows[] = {{"APPROVED", "approval"},
                                   {"REQUEST_CHANGES", "change request"},
                                   {"COMMENT", "comment"},
                                   {"PENDING", "pending review"}};
constinit const Table reviewNouns = reviewNounsRows;

constexpr Row reviewWordsRows[] = {{"approve", "approve"},
                                   {"lgtm", "approve"},
                                   {"comment", "comment"},
                                   {"reject", "request-changes"},
                                   {"request-changes", "request-changes"}};
constinit const Table reviewWords = reviewWordsRows;

// The local static is built once, even with concurrent first calls, and the reference stays usable
// afterwards.
const Error& errNothingToEditPull() {
  static const Error err = clierr::Usage("nothing to edit; pass a flag such as --title (see vn pr edit --help)");
  return err;
}
const Error& errReleaseNotes() {
  static const Error err = clierr::Usage(
      "release notes cannot be cleared because Vorna ignores empty notes; edit them to a placeholder, "
      "or delete and recreate the release");
  return err;
}

}  // namespace vn::app
