// The keys of the settings files, one row each in the order the files hold
// them: what the readers take into each record, what the writer writes, the
// defaults, the words a key takes, and which keys vn config shows and sets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/settings/hosts.h"
#include "internal/settings/preferences.h"

namespace vn::settings {

enum class KeyType { Text, Bool, TextMap, TextList, Aliases };

// One key of a record and its field there.
template <class Record>
struct KeyOf {
  std::string_view name;
  KeyType type = KeyType::Text;
  std::string Record::*text = nullptr;
  bool Record::*flag = nullptr;
  std::map<std::string, std::string> Record::*map = nullptr;
  std::vector<std::string> Record::*list = nullptr;
  AliasMap Record::*aliases = nullptr;
  // What a missing or empty key reads as; a value equal to it is never
  // written afresh.
  std::string_view byDefault = {};
  bool always = false;  // written even when empty
  // The words the key takes, when they are a fixed set.
  std::span<const std::string_view> choices = {};
  // The key's own rule on its text, beyond the words.
  Error (*check)(std::string_view) = nullptr;
  bool shown = true;     // vn config get and list show it
  bool settable = true;  // vn config set sets it
  // Its line in vn config set's help, after the key.
  std::string_view help = {};
  // Its note in vn config's help, in place of its words.
  std::string_view aside = {};
  // The environment variable that overrides a preference: its value,
  // trimmed and held to the key's words or check, wins over config.yml.
  std::string_view environment = {};
  // Set, any non-empty value of the variable sets the key to this instead.
  std::string_view environmentSets = {};
  // General variables read in order when config.yml does not set the key.
  std::span<const std::string_view> fallbacks = {};
  bool verbatim = false;  // its variables are taken as they are, untrimmed
  bool path = false;      // a file: vn config set makes it absolute
};

namespace words {
inline constexpr std::string_view httpsSSH[] = {"https", "ssh"};
inline constexpr std::string_view enabledDisabled[] = {"enabled", "disabled"};
inline constexpr std::string_view autoAlwaysNever[] = {"auto", "always", "never"};
inline constexpr std::string_view autoRaw[] = {"auto", "raw"};
inline constexpr std::string_view trueFalse[] = {"true", "false"};
inline constexpr std::string_view authMethods[] = {"token", "oauth", "ssh", "httpsign"};
inline constexpr std::string_view credentialStores[] = {"keyring", "file"};
}  // namespace words

namespace variables {
inline constexpr std::string_view pager[] = {"PAGER"};
inline constexpr std::string_view editor[] = {"VISUAL", "EDITOR"};
inline constexpr std::string_view browser[] = {"BROWSER"};
}  // namespace variables

// http_timeout's rule (validate.cpp).
Error CheckTimeout(std::string_view text);

inline constexpr std::string_view sourcesHelp =
    "comma-separated instance URLs, or HOST/OWNER entries such as\n"
    "                  https://vorna.example.com/someone, that extensions may come from; empty allows any";

// config.yml.
inline constexpr KeyOf<Preferences> PreferenceKeys[] = {
    {.name = "version", .text = &Preferences::Version, .always = true, .settable = false},
    {.name = "default_host",
     .text = &Preferences::DefaultHost,
     .help = "instance to use when no flag or repository selects one"},
    {.name = "git_protocol",
     .text = &Preferences::GitProtocol,
     .byDefault = "https",
     .choices = words::httpsSSH,
     .help = "https or ssh, for clones and remotes"},
    {.name = "editor",
     .text = &Preferences::Editor,
     .help = "command that edits bodies and messages, such as \"code --wait\"",
     .environment = "VORNA_CLI_EDITOR",
     .fallbacks = variables::editor,
     .verbatim = true},
    {.name = "prompt",
     .text = &Preferences::Prompt,
     .byDefault = "enabled",
     .choices = words::enabledDisabled,
     .help = "enabled or disabled; disabled turns prompts off"},
    {.name = "pager",
     .text = &Preferences::Pager,
     .help = "command that pages long output on a terminal; VORNA_CLI_PAGER overrides it",
     .environment = "VORNA_CLI_PAGER",
     .fallbacks = variables::pager},
    {.name = "browser",
     .text = &Preferences::Browser,
     .help = "command that opens URLs; never disables opening",
     .aside = "never disables opening",
     .fallbacks = variables::browser},
    {.name = "color",
     .text = &Preferences::Color,
     .byDefault = "auto",
     .choices = words::autoAlwaysNever,
     .help = "auto, always or never",
     .environment = "VORNA_CLI_COLOR"},
    {.name = "hyperlinks",
     .text = &Preferences::Hyperlinks,
     .byDefault = "auto",
     .choices = words::autoAlwaysNever,
     .help = "auto, always or never, for clickable links in terminals"},
    {.name = "markdown",
     .text = &Preferences::Markdown,
     .byDefault = "auto",
     .choices = words::autoRaw,
     .help = "auto renders Markdown on a terminal, raw prints the source"},
    {.name = "remote",
     .text = &Preferences::Remote,
     .help = "Git remote tried first to find the repository of a clone and to push to"},
    {.name = "http_timeout",
     .text = &Preferences::HTTPTimeout,
     .byDefault = "2m",
     .check = CheckTimeout,
     .help = "longest wait for the instance to answer a request, such as 30s, or for more\n"
             "                  data while a transfer stalls; 0 waits as long as it takes; a transfer that\n"
             "                  keeps moving and migrations are not cut off. The wait for an answer starts\n"
             "                  once an upload has reached the instance's machine, so an instance that reads\n"
             "                  uploads slowly from its connection needs a longer timeout",
     .environment = "VORNA_CLI_HTTP_TIMEOUT"},
    {.name = "aliases",
     .type = KeyType::Aliases,
     .aliases = &Preferences::Aliases,
     .shown = false,
     .settable = false,
     .aside = "see vn alias"},
    {.name = "extensions",
     .text = &Preferences::Extensions,
     .byDefault = "enabled",
     .choices = words::enabledDisabled,
     .help = "enabled or disabled; disabled refuses to install or run extensions",
     .environment = "VORNA_CLI_NO_EXTENSIONS",
     .environmentSets = "disabled"},
    {.name = "extension_hosts", .type = KeyType::TextList, .list = &Preferences::ExtensionHosts, .help = sourcesHelp},
    {.name = "extension_owners", .type = KeyType::TextList, .list = &Preferences::ExtensionOwners, .help = sourcesHelp},
};

// An instance of hosts.yml; its accounts (users) follow these keys.
inline constexpr KeyOf<Host> InstanceKeys[] = {
    {.name = "user", .text = &Host::User, .settable = false},
    // Both variables are read only with VORNA_TOKEN, for its instance.
    {.name = "ssh_host", .text = &Host::SSHHost, .environment = "VORNA_INSTANCE_SSH_HOST"},
    {.name = "insecure",
     .type = KeyType::Bool,
     .flag = &Host::Insecure,
     .choices = words::trueFalse,
     .environment = "VORNA_INSTANCE_INSECURE"},
    {.name = "git_protocol", .text = &Host::GitProtocol, .choices = words::httpsSSH, .shown = false},
    {.name = "oauth_client_id", .text = &Host::OAuthClientID},
    {.name = "headers", .type = KeyType::TextMap, .map = &Host::Headers},
    {.name = "client_cert", .text = &Host::ClientCert, .path = true},
    {.name = "client_key", .text = &Host::ClientKey, .path = true},
};

// An account of an instance.
inline constexpr KeyOf<Account> AccountKeys[] = {
    {.name = "auth_method",
     .text = &Account::AuthMethod,
     .always = true,
     .choices = words::authMethods,
     .shown = false,
     .settable = false},
    // Accounts that sign without a token have none.
    {.name = "credential_store",
     .text = &Account::CredentialStore,
     .choices = words::credentialStores,
     .shown = false,
     .settable = false},
    {.name = "ssh_key", .text = &Account::SSHKey, .path = true},
    {.name = "ssh_agent", .type = KeyType::Bool, .flag = &Account::SSHAgent, .choices = words::trueFalse},
    {.name = "ssh_certificate_principal", .text = &Account::SSHCertPrincipal},
    {.name = "ssh_key_fingerprint", .text = &Account::SSHKeyFingerprint},
};

// Whether every row sets exactly the member its type names, and a
// preference takes a variable only as a text: the readers and the writer
// apply that member unchecked. Rows are held to it where the tables are
// defined.
template <class Record, std::size_t N>
consteval bool RowsAgreeWithTheirTypes(const KeyOf<Record> (&keys)[N]) {
  for (const auto& k : keys) {
    const int members = (k.text != nullptr) + (k.flag != nullptr) + (k.map != nullptr) + (k.list != nullptr) +
                        (k.aliases != nullptr);
    bool named = false;
    switch (k.type) {
      case KeyType::Text: named = k.text != nullptr; break;
      case KeyType::Bool: named = k.flag != nullptr; break;
      case KeyType::TextMap: named = k.map != nullptr; break;
      case KeyType::TextList: named = k.list != nullptr; break;
      case KeyType::Aliases: named = k.aliases != nullptr; break;
    }
    if (members != 1 || !named) return false;
    // The effective preferences set a text from a preference's variables;
    // an instance's are read where its instance is resolved.
    const bool variable = !k.environment.empty() || !k.fallbacks.empty();
    if (std::is_same_v<Record, Preferences> && variable && k.type != KeyType::Text) return false;
    if (!k.environmentSets.empty() && k.environment.empty()) return false;
  }
  return true;
}
static_assert(RowsAgreeWithTheirTypes(PreferenceKeys), "a row of PreferenceKeys sets a member its type does not name");
static_assert(RowsAgreeWithTheirTypes(InstanceKeys), "a row of InstanceKeys sets a member its type does not name");
static_assert(RowsAgreeWithTheirTypes(AccountKeys), "a row of AccountKeys sets a member its type does not name");

// A text preference left empty has its default: the writer stores a default
// as no value, and must read back what it wrote.
inline void FillDefaults(Preferences& p) {
  for (const auto& k : PreferenceKeys)
    if (k.type == KeyType::Text && !k.byDefault.empty() && (p.*(k.text)).empty()) p.*(k.text) = k.byDefault;
}

// The row of name in keys, or none.
template <class Record, std::size_t N>
constexpr const KeyOf<Record>* FindKey(const KeyOf<Record> (&keys)[N], std::string_view name) {
  for (const auto& k : keys)
    if (k.name == name) return &k;
  return nullptr;
}

// The place of name in keys, or N. By place, not by pointer: the sanitized
// build's checks make a pointer test no constant expression.
template <class Record, std::size_t N>
constexpr std::size_t KeyPlace(const KeyOf<Record> (&keys)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i].name == name) return i;
  return N;
}

// A key's row found while compiling, so that a message or a help text naming
// a key stops building when the key leaves its table or is renamed.
consteval const KeyOf<Preferences>& PreferenceKey(std::string_view name) {
  const std::size_t i = KeyPlace(PreferenceKeys, name);
  if (i == std::size(PreferenceKeys)) throw "not a key of config.yml";
  return PreferenceKeys[i];
}
consteval const KeyOf<Host>& InstanceKey(std::string_view name) {
  const std::size_t i = KeyPlace(InstanceKeys, name);
  if (i == std::size(InstanceKeys)) throw "not a key of an instance";
  return InstanceKeys[i];
}
consteval const KeyOf<Account>& AccountKey(std::string_view name) {
  const std::size_t i = KeyPlace(AccountKeys, name);
  if (i == std::size(AccountKeys)) throw "not a key of an account";
  return AccountKeys[i];
}

// Words as a sentence lists them: "a or b", "a, b or c"; serial puts a comma
// before the last of three or more.
inline std::string ChoiceText(std::span<const std::string_view> words, std::string_view conjunction = "or",
                              bool serial = false) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 == words.size() && i > 0) {
      out += serial && i > 1 ? ", " : " ";
      out += conjunction;
      out += " ";
    } else if (i > 0) {
      out += ", ";
    }
    out += words[i];
  }
  return out;
}

// A value that is none of the key's words.
template <class Record>
Error NotOneOf(const KeyOf<Record>& k) {
  return errors::Format("{} must be {}", k.name, ChoiceText(k.choices, "or", true));
}

// The key's own rule on a text value: one of its words, and its check.
template <class Record>
Error CheckText(const KeyOf<Record>& k, std::string_view value) {
  if (!k.choices.empty() && std::find(k.choices.begin(), k.choices.end(), value) == k.choices.end()) return NotOneOf(k);
  return k.check ? k.check(value) : Error();
}

}  // namespace vn::settings
