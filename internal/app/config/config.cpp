// vn config: the preferences, instance settings and account settings, shown
// with where each value in force comes from, and changed one key at a time
// inside the settings store's transaction.
#include "internal/app/config/config.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/help.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/frame/preferences.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"
#include "internal/settings/policy.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// The keys vn config treats apart from the rest of their table.
constexpr const auto& defaultHostKey = settings::PreferenceKey("default_host");
// These constants are references to rows of the key tables, not copies. setPreference and
// setInstanceSetting compare the pointer FindKey returns with their addresses, as in row ==
// &defaultHostKey, so making one a copy would break that branch without a compile error.
constexpr const auto& aliasesKey = settings::PreferenceKey("aliases");
constexpr const auto& versionKey = settings::PreferenceKey("version");
constexpr const auto& extensionsKey = settings::PreferenceKey("extensions");
constexpr const auto& extensionHostsKey = settings::PreferenceKey("extension_hosts");
constexpr const auto& extensionOwnersKey = settings::PreferenceKey("extension_owners");
constexpr const auto& editorKey = settings::PreferenceKey("editor");
constexpr const auto& userKey = settings::InstanceKey("user");
constexpr const auto& headersKey = settings::InstanceKey("headers");
constexpr const auto& clientCertKey = settings::InstanceKey("client_cert");
constexpr const auto& clientKeyKey = settings::InstanceKey("client_key");
constexpr const auto& sshKeyKey = settings::AccountKey("ssh_key");

// Gives an error from a parser or check the usage exit status, so a bad value typed by the user
// ends like any other wrong command line.
Error usageFrom(const Error& err) { return clierr::Wrap(clierr::Exit::Usage, err); }

bool contains(const std::vector<std::string>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// A settingValue pairs a JSON form with a text form of the same value. This helper and the three
// below build both at once, so the JSON output and the plain output can't drift apart.
settingValue textValue(std::string s) { return {data::Value(s), s}; }
settingValue boolValue(bool b) { return {data::Value(b), b ? "true" : "false"}; }
// The JSON form is an array and the text form is joined by commas without blanks: the items a and
// b give ["a","b"] and "a,b". settingList can read that text back.
settingValue listValue(const std::vector<std::string>& items) {
  data::Array a;
  for (const auto& i : items) a.emplace_back(i);
  return {data::Value(std::move(a)), text::Join(items, ",")};
}
// The map keeps its names sorted, so both forms list them in the same order. The entries A=1 and
// B=2 become the JSON object {"A":"1","B":"2"} and the text "A: 1; B: 2". putKeys uses this for
// aliases too.
settingValue headerValue(const std::map<std::string, std::string>& headers) {
  data::Object o;
  std::vector<std::string> pairs;
  for (const auto& [name, value] : headers) {
    o.push_back({name, data::Value(value)});
    pairs.push_back(name + ": " + value);
  }
  return {data::Value(std::move(o)), text::Join(pairs, "; ")};
}

// The plain value of a YAML node the program does not know.
settingValue plainValue(const data::Value& v) {
  settingValue out;
  out.json = v;
  // A string is taken as it is, since encoding it would put quotes around the text. Other kinds,
  // such as numbers, lists and maps, are printed as JSON.
  if (v.IsString()) {
    out.text = v.GetString();
  } else if (auto err = data::AppendJSON(out.text, v, false)) {
    // An encoder that stops halfway may have appended part of its output, so the text is emptied
    // rather than left cut off. The JSON form is kept.
    out.text.clear();
  }
  return out;
}

std::string accountNames(const settings::Host& h) {
  std::vector<std::string> names;
  for (const auto& [name, acct] : h.Users) names.push_back(name);
  return text::Join(names, ", ");
}

std::string notConfigured(const std::string& url) {
  return fmt::format("instance {} is not configured; run vn auth login --host {}", url, url);
}

// A path setting made absolute; a leading "~" is the home directory.
Result<std::string> settingPath(commandEnv& env, const std::string& value) {
  // An empty value stays empty and is not made absolute, because an empty path is how a path
  // setting is cleared. Made absolute, it would turn into the working directory or an error.
  if (value.empty()) return value;
  std::string p = value;
  if (p == "~" || text::HasPrefix(p, "~/")) {
    auto home = env.getenv("HOME");
    if (home.empty()) return Fail(errors::New("cannot expand ~: no home directory"));
    // Dropping just the "~" keeps the slash after it: with HOME=/home/u, "~/keys/a" becomes
    // "/home/u" plus "/keys/a". A value such as "~other/a" is not expanded and counts as a
    // relative path.
    p = home + p.substr(1);
  }
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return Fail(errors::Format("{}: {}", p, ec.message()));
  // Normalizing is done on the text alone, so "/a/b/../c" becomes "/a/c" without a look at the
  // disk. The path need not exist, and symbolic links are not followed.
  return abs.lexically_normal().string();
}

// The environment's instance and token may override the SSH host and the
// TLS check of the instance shown.
template <class Put>
Error environmentOverrides(commandEnv& env, const settings::Snapshot& snap, const std::string& url,
                           const settings::Host& h, Put put) {
  const auto envHost = git::EnvHost([&env](std::string_view name) { return env.getenv(name); }).value;
  // The overrides apply only when both the token and an instance are set in the environment. With
  // either one absent, the stored values stay as collectSettings put them.
  if (env.getenv("VORNA_TOKEN").empty() || envHost.empty()) return Error();
  auto resolved = settings::ResolveHost(envHost, snap.Hosts.Hosts);
  // An environment instance that can't be resolved, or that is another than the one shown, changes
  // nothing here and is not an error.
  if (!resolved || *resolved != url) return Error();
  constexpr const auto& insecureKey = settings::InstanceKey("insecure");
  const std::string insecureVar(insecureKey.environment);
  auto insecure = env.getenv(insecureVar);
  if (!insecure.empty()) {
    // Read as git::EnvironmentHosts reads it.
    auto on = text::ParseBool(insecure);
    if (!on)
      return clierr::Usage("invalid {} {}: it must be {}", insecureVar, text::Quote(insecure),
                           settings::ChoiceText(insecureKey.choices));
    // The environment is named as the source only when it changes the value. If hosts.yml and the
    // variable agree, the entry keeps hosts.yml as its source.
    if (*on != h.Insecure) put(std::string(insecureKey.name), boolValue(*on), insecureVar);
  }
  constexpr const auto& sshKey = settings::InstanceKey("ssh_host");
  const std::string sshVar(sshKey.environment);
  auto sshHost = env.getenv(sshVar);
  if (!sshHost.empty()) {
    // The endpoint is parsed only to reject a bad value; what is shown is the variable's own text.
    if (auto ep = settings::SSHEndpoint(sshHost); !ep)
      return clierr::Wrap(clierr::Exit::Usage,
                          errors::Wrapf(ep.error(), "invalid {} {}", sshVar, text::Quote(sshHost)));
    put(std::string(sshKey.name), textValue(sshHost), sshVar);
  }
  return Error();
}

}  // namespace

void addUnknown(settingValues& out, const settings::Unknown& unknown, const std::string& source) {
  for (const auto& [key, value] : unknown.Values()) {
    // A key already collected wins over a later unknown one, so an unknown key found in both
    // config.yml and hosts.yml keeps the value and source from config.yml. Names vn knows are
    // skipped too, which keeps a misplaced known key from being shown as if it were in force.
    if (out.values.count(key) || contains(settingKeys(), key)) continue;
    out.values[key] = plainValue(value);
    out.sources[key] = source;
  }
}

Error unknownSetting(const std::string& key) {
  // The order decides the advice: a name in both the account and the instance table is reported as
  // an account setting. The message for a wholly unknown key comes last because it fits whatever
  // is left.
  if (contains(accountKeys(), key))
    return clierr::Usage("{} is an account setting; select the account with --host URL --user NAME", key);
  if (contains(instanceKeys(), key))
    return clierr::Usage("{} is an instance setting; select a configured instance with --host URL", key);
  if (key == aliasesKey.name) return clierr::Usage("aliases are managed with vn alias; list them with vn alias list");
  return clierr::Usage("unknown setting {}; settings: {}", text::Quote(key), text::Join(settingKeys(), ", "));
}

Result<std::vector<std::string>> settingList(const std::string& value,
                                             const std::function<Result<std::string>(const std::string&)>& normalize) {
  // Duplicates are looked for after normalizing, so two spellings of one entry are stored once, at
  // the place of the first. With a normalize that changes nothing, " a, ,b,a" gives a and b. Blank
  // items are dropped, so an empty value gives an empty list, and the first item that normalize
  // refuses fails the whole list.
  std::vector<std::string> out;
  for (auto item : text::Split(value, ",")) {
    std::string trimmed(text::TrimSpace(item));
    if (trimmed.empty()) continue;
    auto n = normalize(trimmed);
    if (!n) return Fail(usageFrom(n.error()));
    if (!contains(out, *n)) out.push_back(*n);
  }
  return out;
}

// The shown keys of an instance or an account, as their table has them.
template <class Record, std::size_t N, class Put>
void putKeys(const settings::KeyOf<Record> (&keys)[N], const Record& r, const std::string& source, Put& put) {
  for (const auto& k : keys) {
    // Keys not marked as shown are left out altogether, so vn config get finds no value for them
    // through this path.
    if (!k.shown) continue;
    const std::string name(k.name);
    switch (k.type) {
      case settings::KeyType::Text: put(name, textValue(r.*(k.text)), source); break;
      case settings::KeyType::Bool: put(name, boolValue(r.*(k.flag)), source); break;
      case settings::KeyType::TextMap: put(name, headerValue(r.*(k.map)), source); break;
      case settings::KeyType::TextList: put(name, listValue(r.*(k.list)), source); break;
      case settings::KeyType::Aliases: put(name, headerValue((r.*(k.aliases)).All()), source); break;
    }
  }
}

Result<settingValues> collectSettings(commandEnv& env, const settings::Snapshot& snap) {
  // An account name means nothing without its instance, so this is refused before anything is
  // read. The code below relies on it: wherever a user is given, a host was given as well.
  if (!env.global().user.empty() && env.global().host.empty())
    return Fail(clierr::Usage("account settings require both --host and --user"));
  // The sources of the preferences come with the effective values, which is why the loop over the
  // preference keys fills in values only. The readers of the result show a key without a source as
  // "default".
  auto eff = env.preferencesOf(snap);
  if (eff.err) return Fail(eff.err);
  settingValues out;
  out.sources = eff.sources;
  const auto& p = eff.prefs;

  auto policy = settings::LoadPolicy(env.policyFile());
  if (!policy) return Fail(policy.error());

  for (const auto& k : settings::PreferenceKeys) {
    // Only text and text list preferences are copied below. A shown preference of another type
    // would need a branch of its own to appear.
    if (!k.shown) continue;
    if (k.type == settings::KeyType::Text) out.values[std::string(k.name)] = textValue(p.*(k.text));
    if (k.type == settings::KeyType::TextList) out.values[std::string(k.name)] = listValue(p.*(k.list));
  }
  // The policy is applied after the preferences were copied, so that it replaces both the value
  // and the source the user's settings gave.
  if (policy->Extensions == "disabled") {
    out.values[std::string(extensionsKey.name)] = textValue("disabled");
    out.sources[std::string(extensionsKey.name)] = "policy " + policy->Path;
  }
  // A list in the policy restricts whatever config.yml says: what is in
  // force is the policy's list, or the entries of config.yml it also allows.
  // Two lists that share no entry allow nothing, which an empty list (no
  // rule) must not be read as.
  auto restrict = [&](std::string_view name, const std::vector<std::string>& mine,
                      const std::vector<std::string>& policed, std::string_view entries, auto same) {
    // An empty policy list means the policy has no rule, so the user's list and its source stay
    // untouched.
    if (policed.empty()) return;
    std::vector<std::string> kept;
    for (const auto& e : mine)
      if (std::any_of(policed.begin(), policed.end(), [&](const std::string& p) { return same(e, p); }))
        kept.push_back(e);
    const std::string key(name);
    // With b and c in the policy, an empty list of the user's gives b,c, and a,b gives b. A list
    // holding only a shares nothing: the JSON form is then an empty array, and the text is
    // replaced by a sentence starting with "none", so that it can't be taken for "no rule".
    out.values[key] = listValue(mine.empty() ? policed : kept);
    if (!mine.empty() && kept.empty())
      out.values[key].text = fmt::format("none: config.yml and the system policy allow no {} in common", entries);
    out.sources[key] = "policy " + policy->Path;
  };
  restrict(extensionHostsKey.name, p.ExtensionHosts, policy->ExtensionHosts, "instance",
           [](const std::string& a, const std::string& b) { return a == b; });
  restrict(extensionOwnersKey.name, p.ExtensionOwners, policy->ExtensionOwners, "owner",
           [](const std::string& a, const std::string& b) {
             auto x = settings::ParseExtensionOwner(a);
             auto y = settings::ParseExtensionOwner(b);
             // Owners are compared without regard to case and hosts exactly, so Team and team on
             // one host are the same owner. An entry that does not parse matches nothing and so is
             // never kept.
             return x && y && x->Host == y->Host && text::ToLower(x->Owner) == text::ToLower(y->Owner);
           });
  addUnknown(out, snap.Preferences.Unknown, "config.yml");

  const auto& url = p.DefaultHost;
  // The instance comes from the effective preferences. With no instance, or one that is not in
  // hosts.yml, the result holds the preferences alone, and it is an error only if an account was
  // asked for.
  auto it = url.empty() ? snap.Hosts.Hosts.end() : snap.Hosts.Hosts.find(url);
  if (it == snap.Hosts.Hosts.end()) {
    if (!env.global().user.empty()) return Fail(clierr::Usage(notConfigured(url)));
    return out;
  }
  const auto& h = it->second;
  const std::string source = "hosts.yml " + url;
  addUnknown(out, h.Unknown, source);
  // Unlike addUnknown, this overwrites what is there, and the calls below depend on it: the stored
  // instance values go first, then the environment's, then the account's. For a name that more
  // than one of them sets, the last one wins.
  auto put = [&](const std::string& key, settingValue v, const std::string& src) {
    out.values[key] = std::move(v);
    out.sources[key] = src;
  };
  putKeys(settings::InstanceKeys, h, source, put);
  if (auto err = environmentOverrides(env, snap, url, h, put)) return Fail(err);

  if (!env.global().user.empty()) {
    // The name given is first turned into the key the account is stored under. That key, not the
    // name as typed, is used for the lookup and in the source text.
    auto key = findAccountKey(h.Users, env.global().user);
    if (!key)
      return Fail(clierr::Usage("account {} is not logged in on {} (accounts: {})", text::Quote(env.global().user), url,
                                accountNames(h)));
    const auto& a = h.Users.at(*key);
    const std::string asrc = source + " user " + *key;
    putKeys(settings::AccountKeys, a, asrc, put);
    addUnknown(out, a.Unknown, asrc);
  }
  return out;
}

namespace {

Error writeSettingsJSON(commandEnv& env, const settingValues& s, bool showSource) {
  data::Object o;
  for (const auto& [key, v] : s.values) {
    // Without sources a key maps straight to its value, as in {"editor":"vim"}. With them each
    // value is wrapped, as in {"editor":{"value":"vim","source":"config.yml"}}.
    if (!showSource) {
      o.push_back({key, v.json});
      continue;
    }
    auto src = s.sources.count(key) ? s.sources.at(key) : std::string("default");
    o.push_back({key, data::Value(data::Object{{"value", v.json}, {"source", data::Value(src)}})});
  }
  return env.writeJSON(data::Value(std::move(o)));
}

void reportSet(commandEnv& env, const std::string& key, const std::string& value, const std::string& suffix) {
  if (value.empty()) env.done(fmt::format("Cleared {}{}", key, suffix));
  else env.done(fmt::format("Set {}{} to {}", key, suffix, value));
}

void warnWithoutAccount(commandEnv& env) {
  auto [snap, err] = env.loadSettings();
  // This runs after the preference was stored, so a failure to load the settings again is dropped:
  // the change itself succeeded and only the hint is lost.
  if (err) return;
  const auto& url = snap.Preferences.DefaultHost;
  if (url.empty()) return;
  auto it = snap.Hosts.Hosts.find(url);
  if (it == snap.Hosts.Hosts.end() || it->second.Users.empty())
    env.warn(fmt::format("No account on {} yet; log in with: vn auth login --host {}", url, url));
}

Result<std::string> setPreference(commandEnv& env, const std::string& key, const std::string& value) {
  std::string stored;
  // The change is made on the snapshot that Update passes in, so it builds on the store's settings
  // and not on a copy loaded earlier. The callback also fills stored, which is read only if Update
  // succeeds and can differ from the value typed.
  auto err = env.settingsStore()->Update(settings::TargetConfig, [&](settings::Snapshot& snap) -> Error {
    auto& p = snap.Preferences;
    const auto* row = settings::FindKey(settings::PreferenceKeys, key);
    // Checked ahead of the branches below so that the user learns which command switches the
    // account, instead of the general message for instance settings.
    if (key == userKey.name) return clierr::Usage("the active account changes with vn auth switch");
    // default_host is a text key as well, but is kept out of this branch because its value must be
    // resolved to an instance first.
    if (row && row->settable && row->type == settings::KeyType::Text && row != &defaultHostKey) {
      p.*(row->text) = value;
      stored = value;
    } else if (row == &defaultHostKey) {
      stored = value;
      // An empty value clears the default and skips ResolveHost. Anything else is stored in the
      // resolved form, which is also the form used as key into the hosts.
      if (!value.empty()) {
        auto host = settings::ResolveHost(value, snap.Hosts.Hosts);
        if (!host) return usageFrom(host.error());
        stored = *host;
      }
      p.DefaultHost = stored;
    } else if (row == &extensionHostsKey || row == &extensionOwnersKey) {
      Result<std::vector<std::string>> list;
      if (row == &extensionHostsKey) {
        list = settingList(value, [](const std::string& s) { return settings::NormalizeHost(s); });
      } else {
        list = settingList(value, [](const std::string& s) -> Result<std::string> {
          auto o = settings::ParseExtensionOwner(s);
          if (!o) return Fail(o.error());
          return o->Host + "/" + o->Owner;
        });
      }
      if (!list) return list.error();
      p.*(row->list) = *list;
      stored = text::Join(*list, ",");
    } else if (contains(instanceKeys(), key) || contains(accountKeys(), key) || row == &aliasesKey) {
      // Instance and account names have to be turned away here. Further down they could match the
      // pattern for preference names and end up in config.yml as unknown preferences without
      // effect.
      return unknownSetting(key);
    } else if (row == &versionKey || !fullMatch(preferenceKeyPattern, key)) {
      return clierr::Usage("cannot set {}; preferences: {}", text::Quote(key), text::Join(preferenceKeys(), ", "));
    } else {
      // A well-formed name vn does not know is kept rather than refused; runConfigSet warns about
      // it afterwards.
      p.Unknown = p.Unknown.With(key, value);
      stored = value;
    }
    // The whole snapshot is checked after the change, so a text value whose own branch does no
    // checking is still refused here when it breaks a rule of the file.
    if (auto verr = snap.Validate()) return usageFrom(verr);
    return Error();
  });
  if (err) return Fail(err);
  return stored;
}

// The keys of an instance vn config sets, sorted.
const std::vector<std::string>& settableInstanceKeys() {
  // The list is built and sorted on the first call and then shared, so callers may hold the
  // returned reference for the rest of the run.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& k : settings::InstanceKeys)
      if (k.settable) out.emplace_back(k.name);
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

Error validated(const settings::Snapshot& snap) {
  if (auto verr = snap.Validate()) return usageFrom(verr);
  return Error();
}

// The value vn config set stores for a text or true-or-false key of an
// instance or an account: a path made absolute, a word among the key's.
template <class Record>
Result<std::string> keyValue(commandEnv& env, const settings::KeyOf<Record>& k, const std::string& value) {
  // Paths are handled before the words are looked at, so a path key never reaches the check below.
  // For a true-or-false key that check is strict: a value outside its choices is refused, which
  // setKey relies on.
  if (k.path) return settingPath(env, value);
  // A text key's words are checked with the rest of the file; empty leaves
  // it to the preference.
  if (k.type == settings::KeyType::Bool && std::find(k.choices.begin(), k.choices.end(), value) == k.choices.end())
    return Fail(usageFrom(settings::NotOneOf(k)));
  return value;
}

template <class Record>
void setKey(const settings::KeyOf<Record>& k, Record& r, const std::string& value) {
  // Any text but "true" is stored as false, so the value must have passed keyValue first. A key
  // that isn't true-or-false is written through its text member, so keys holding lists or maps
  // must not come here.
  if (k.type == settings::KeyType::Bool) r.*(k.flag) = value == "true";
  else r.*(k.text) = value;
}

Result<std::string> setInstanceSetting(commandEnv& env, const std::string& key, const std::string& value) {
  std::string url;
  // Returns the resolved URL through url, which the caller puts in its message. The instance must
  // already be configured: a missing one is an error, and no entry is created for it.
  auto err = env.settingsStore()->Update(settings::TargetHosts, [&](settings::Snapshot& snap) -> Error {
    auto host = settings::ResolveHost(env.global().host, snap.Hosts.Hosts);
    if (!host) return usageFrom(host.error());
    url = *host;
    auto it = snap.Hosts.Hosts.find(url);
    if (it == snap.Hosts.Hosts.end()) return clierr::Usage(notConfigured(url));
    auto& h = it->second;
    if (env.global().user.empty()) {
      if (key == userKey.name) return clierr::Usage("the active account changes with vn auth switch");
      const auto* row = settings::FindKey(settings::InstanceKeys, key);
      if (!row || !row->settable)
        return clierr::Usage("{} is not an instance setting; instance settings: {}", text::Quote(key),
                             text::Join(settableInstanceKeys(), ", "));
      // Headers are a map and can't go through setKey, so they are parsed, checked, merged and
      // validated here, and the function returns early. One call changes one header: "X-Env: dev"
      // passes the name X-Env with the value dev, and "X-Env:" passes it with an empty value.
      if (row == &headersKey) {
        auto parsed = settings::ParseHeader(value);
        if (parsed.Err) return usageFrom(parsed.Err);
        if (auto cerr = checkHeaderValue(parsed.Name, parsed.Value)) return usageFrom(cerr);
        h = h.WithHeaders({{parsed.Name, parsed.Value}});
        return validated(snap);
      }
      auto v = keyValue(env, *row, value);
      if (!v) return v.error();
      // A client key without a certificate is refused, so the certificate has to be set first.
      // Clearing the key is allowed at any time.
      if (row == &clientKeyKey && !v->empty() && h.ClientCert.empty())
        return clierr::Usage("{} requires {}", clientKeyKey.name, clientCertKey.name);
      setKey(*row, h, *v);
      // Clearing the certificate takes the key with it, which keeps the rule above: no key is left
      // behind without its certificate.
      if (row == &clientCertKey && v->empty()) h.ClientKey.clear();
    } else {
      auto acctKey = findAccountKey(h.Users, env.global().user);
      if (!acctKey)
        return clierr::Usage("account {} is not logged in on {} (accounts: {})", text::Quote(env.global().user), url,
                             accountNames(h));
      const auto* row = settings::FindKey(settings::AccountKeys, key);
      if (!row || !row->settable)
        return clierr::Usage("{} is not an account setting; account settings: {}", text::Quote(key),
                             text::Join(accountKeys(), ", "));
      auto v = keyValue(env, *row, value);
      if (!v) return v.error();
      // Indexing finds an existing account here, since findAccountKey has matched the name. With
      // the name as typed, it could add an empty account instead.
      setKey(*row, h.Users[*acctKey], *v);
    }
    return validated(snap);
  });
  if (err) return Fail(err);
  return url;
}

// The keys a person chooses, as vn config's help names them: those vn config
// shows or sets, or whose note tells where they are set, but not the
// version a file is written with; with notes, each with its note or words.
template <class Record, std::size_t N>
std::vector<std::string> chosenKeys(const settings::KeyOf<Record> (&keys)[N], bool notes) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    // The two tests are separate: a key drops out when it is neither shown nor settable and has no
    // note, and also when it is always written but can't be set, even if it is shown.
    if ((!k.shown && !k.settable && k.aside.empty()) || (k.always && !k.settable)) continue;
    std::string entry(k.name);
    // A note takes the place of the choices; a key that has both is listed with its note only.
    if (notes && !k.aside.empty()) entry += fmt::format(" ({})", k.aside);
    else if (notes && !k.choices.empty()) entry += fmt::format(" ({})", settings::ChoiceText(k.choices));
    out.push_back(std::move(entry));
  }
  return out;
}

std::string andList(const std::vector<std::string>& items) {
  // The words are views into items, which is enough because they are used only until this function
  // returns its own string.
  std::vector<std::string_view> words(items.begin(), items.end());
  return settings::ChoiceText(words, "and");
}

std::string configLong() {
  std::string out =
      "Manage vn's settings.\n\nPreferences live in config.yml and instance settings in hosts.yml, in the "
      "configuration\ndirectory ($VORNA_CLI_CONFIG_DIR, or vorna-cli under the XDG config directory); vn config path "
      "prints\nboth files. Environment variables that override settings are listed in vn help environment.\n\n";
  out += wrap("Preferences: " + andList(chosenKeys(settings::PreferenceKeys, true)) + ".", 90) + "\n";
  out += wrap("Instance settings (--host <url>): " + andList(chosenKeys(settings::InstanceKeys, false)) + ".", 90) +
         "\n";
  out += wrap("Account settings (--host <url> --user <name>): " +
                  text::Join(chosenKeys(settings::AccountKeys, false), ", ") + ".",
              90);
  return out;
}

std::string setLong() {
  std::string out =
      "Change a preference, an instance setting (--host) or an account setting (--host and --user).\n\n"
      "Preferences:\n";
  // Keys that share their line are named together above it.
  const auto& keys = settings::PreferenceKeys;
  // The index also moves inside the loop, past each following key with the same help text, so that
  // such keys print as one entry. Only neighbours in the table are joined; equal texts further
  // apart give separate entries.
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (keys[i].help.empty()) continue;
    std::string names(keys[i].name);
    while (i + 1 < std::size(keys) && keys[i + 1].help == keys[i].help) names += fmt::format(", {}", keys[++i].name);
    // Names are padded to 16 after two blanks, so the help text starts at column 18. Names of 16
    // characters or more would touch it, so they get a line of their own, and the 18 blanks on the
    // next line keep the help texts aligned.
    if (names.size() < 16) out += fmt::format("  {:<16}{}\n", names, keys[i].help);
    else out += fmt::format("  {}\n{:18}{}\n", names, "", keys[i].help);
  }
  // The arguments fill the braces strictly in order, so the certificate and key names are passed
  // again each time the text mentions them. The doubled braces around NAME print as single ones.
  // An edit to the wording has to keep both lists in step.
  out += fmt::format(
      "\nInstance settings: {}, {}, {}, {}, and {}: \"Name: value\"\n"
      "adds a header to every API request to the instance, such as an access proxy needs, \"Name:\"\n"
      "removes it, and a value of $NAME or ${{NAME}} is read from that environment variable when sent;\n"
      "{} and {} name the PEM files of a TLS client certificate for an instance that\n"
      "requires one; without {}, the key is read from {}, and clearing {}\n"
      "clears {}. The active account ({}) changes with vn auth switch.\n",
      settings::InstanceKey("ssh_host").name, settings::InstanceKey("insecure").name,
      settings::InstanceKey("git_protocol").name, settings::InstanceKey("oauth_client_id").name, headersKey.name,
      clientCertKey.name, clientKeyKey.name, clientKeyKey.name, clientCertKey.name, clientCertKey.name,
      clientKeyKey.name, userKey.name);
  out += fmt::format(
      "Account settings: {}. As in Git,\nGIT_SSH_COMMAND in the environment takes precedence over {}.\n\n",
      text::Join(chosenKeys(settings::AccountKeys, false), ", "), sshKeyKey.name);
  out +=
      "A preference vn does not know, such as one of a later version, is kept in config.yml with a\n"
      "warning, and vn config get prints it.";
  return out;
}

cli::CompletionFunc prefixCompletion(const std::vector<std::string>& words) {
  // The closure holds a reference to words, so the vector must outlive the command it completes; a
  // temporary would leave it dangling.
  return [&words](cli::Command&, const cli::Args& args, std::string_view typed) {
    cli::Completions c;
    c.directive = cli::CompNoFileComp;
    // Only the first argument is a key. Once one is given nothing more is offered, and the
    // directive keeps the shell from falling back to file names.
    if (!args.empty()) return c;
    for (const auto& w : words)
      if (text::HasPrefix(w, typed)) c.candidates.push_back(w);
    return c;
  };
}

}  // namespace

std::unique_ptr<cli::Command> configCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "config";
  group->Long = configLong();
  declare(*group, {.repoFree = true});
  return group;
}

Error runConfigPath(commandEnv& env, configPathOptions&) {
  auto* store = env.settingsStore();
  if (!store) return errors::New("no settings store");
  auto dir = std::filesystem::path(store->Dir);
  // The paths are built from the store's directory and printed whether or not the files exist.
  // Each line is a name, a tab and a path, which scripts can split.
  return env.writeOut(
      fmt::format("config\t{}\nhosts\t{}\n", (dir / "config.yml").string(), (dir / "hosts.yml").string()));
}

std::unique_ptr<cli::Command> configPathCommand(application& app, runFunc<configPathOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<configPathOptions>();
  cmd->Use = "path";
  cmd->Example =
      "$ vn config path\n# Settings of another configuration directory\n"
      "$ VORNA_CLI_CONFIG_DIR=~/other-vn vn config path";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::text, .reason = "config path prints text", .offline = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

Error runConfigGet(commandEnv& env, configGetOptions& o) {
  const auto& global = env.global();
  const auto& key = o.args[0];
  // The fields asked for must agree with the key: for the key editor, "editor" and " editor, "
  // pass, while "editor,pager" is refused. The value "*" stands for every field and needs no
  // check. The csv option is looked at only to name the right flag in the message.
  if (!global.json.empty() && global.json != "*") {
    const char* flag = global.csv.empty() ? "--json" : "--csv";
    for (auto entry : text::Split(global.json, ",")) {
      std::string e(text::TrimSpace(entry));
      if (!e.empty() && e != key) return clierr::Usage("{} field {} cannot be combined with key {}", flag, e, key);
    }
  }
  auto [snap, lerr] = env.loadSettings();
  if (lerr) return lerr;
  auto s = collectSettings(env, snap);
  if (!s) return s.error();
  auto it = s->values.find(key);
  if (it == s->values.end()) {
    // For an instance that is not configured, collectSettings returns the preferences only, so a
    // valid instance key is missing from the values. This case tells the user to log in instead of
    // calling for a --host that was already given.
    if (!global.host.empty() && contains(instanceKeys(), key)) {
      auto url = s->values.at(std::string(defaultHostKey.name)).text;
      return clierr::Usage(notConfigured(url));
    }
    return unknownSetting(key);
  }
  auto src = s->sources.count(key) ? s->sources.at(key) : std::string("default");
  if (!global.json.empty()) {
    // A result with a single entry goes through the same writer as the list, so both commands
    // share one JSON shape. The source is filled in already, with "default" where none was
    // recorded.
    settingValues one;
    one.values[key] = it->second;
    one.sources[key] = src;
    return writeSettingsJSON(env, one, o.showSource);
  }
  std::string line = terminal::SafeLine(it->second.text);
  // The value and the source go through SafeLine separately, and the tab is added between them, so
  // the separator is never part of the text being escaped.
  if (o.showSource) line += "\t" + terminal::SafeLine(src);
  return env.writeOut(line + "\n");
}

std::unique_ptr<cli::Command> configGetCommand(application& app, runFunc<configGetOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<configGetOptions>();
  cmd->Use = "get <key>";
  cmd->Example = fmt::format(
      "$ vn config get {}\n$ vn config get {} --show-source\n"
      "$ vn config get {} --host https://vorna.example.com --user someone",
      editorKey.name, defaultHostKey.name, sshKeyKey.name);
  cmd->Args = usageArgs(cli::ExactArgs(1));
  declare(*cmd, {.output = outputKind::fields,
                 .fields = settingKeys(),
                 .fieldsHelp = fmt::format("The requested key, such as {}.", editorKey.name)});
  cmd->ValidArgsFunction = prefixCompletion(settingKeys());
  // The flag writes directly into the options object, which therefore has to live beyond this
  // function. It is shared, and the same object is handed to bindRun.
  cmd->Flags().BoolVar(&o->showSource, "show-source", "", false, "Also print where the value comes from");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

Error runConfigList(commandEnv& env, configListOptions&) {
  auto [snap, lerr] = env.loadSettings();
  if (lerr) return lerr;
  auto s = collectSettings(env, snap);
  if (!s) return s.error();
  // Unknown keys from the files are removed before either kind of output. They can still be read
  // one at a time with vn config get.
  std::erase_if(s->values, [](const auto& kv) { return !contains(settingKeys(), kv.first); });
  if (!env.global().json.empty()) return writeSettingsJSON(env, *s, false);
  std::vector<std::vector<terminal::Cell>> rows;
  for (const auto& [key, v] : s->values) {
    std::string shown = v.text;
    // Configured header values can be credentials; the list never shows them.
    if (key == headersKey.name && v.json.IsObject()) {
      // The names are taken from the JSON form, because the text form has names and values already
      // joined and can't be split reliably if a value contains "; ".
      std::vector<std::string> names;
      for (const auto& m : v.json.GetObject()) names.push_back(m.key + ": [REDACTED]");
      shown = text::Join(names, "; ");
    }
    rows.push_back({{.Text = key}, {.Text = shown}});
  }
  auto display = env.display();
  return env.writeHuman(terminal::Table({{.Header = "Key"}, {.Header = "Value", .Flex = true}}, rows, display));
}

std::unique_ptr<cli::Command> configListCommand(application& app, runFunc<configListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<configListOptions>();
  cmd->Use = "list";
  cmd->Example = "$ vn config list\n# Include the settings of an instance\n$ vn config list --host vorna.example.com";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::fields, .fields = settingKeys()});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

Error runConfigSet(commandEnv& env, configSetOptions& o) {
  const auto& global = env.global();
  const auto& key = o.args[0];
  const auto& value = o.args[1];
  // Without this check a user given alone would fall through to the preference branch, and the
  // option would be ignored silently.
  if (!global.user.empty() && global.host.empty())
    return clierr::Usage("account settings require both --host and --user");
  if (!global.host.empty()) {
    auto url = setInstanceSetting(env, key, value);
    if (!url) return url.error();
    std::string suffix = " for " + *url;
    if (!global.user.empty()) suffix = " for " + global.user + " on " + *url;
    // The message repeats the value as typed, so a path given as "~/id" is reported that way
    // although its absolute form is stored. For a preference the stored form is reported instead.
    std::string shown = value;
    // A configured header value can be a credential: the line names the
    // header only.
    const bool headers = key == headersKey.name;
    if (headers) {
      auto parsed = settings::ParseHeader(value);
      // "X-Env: dev" is reported as "X-Env: [REDACTED]" and the removal "X-Env:" as "X-Env:". The
      // value was parsed once before, in setInstanceSetting, so a header that fails to parse does
      // not get this far.
      shown = parsed.Name + (parsed.Value.empty() ? ":" : ": [REDACTED]");
    }
    reportSet(env, key, shown, suffix);
    if (headers) {
      if (auto parsed = settings::ParseHeader(value); !parsed.Err) {
        // A temporary host that holds just this header is passed on, so the warnings concern the
        // header now set and not others stored for the instance.
        settings::Host stored;
        stored.Headers = {{parsed.Name, parsed.Value}};
        for (const auto& warning : env.unsentHeaderWarnings(stored)) env.warn(warning);
      }
    }
    return Error();
  }
  auto stored = setPreference(env, key, value);
  if (!stored) return stored.error();
  if (!contains(preferenceKeys(), key))
    env.warn(fmt::format("{} is not a known setting; vn keeps it in config.yml but does not use it", key));
  reportSet(env, key, *stored, "");
  // The hint is given only for a new default, as after clearing it there is no instance to log in
  // to. It comes after the message that the change was made.
  if (key == defaultHostKey.name && !stored->empty()) warnWithoutAccount(env);
  return Error();
}

std::unique_ptr<cli::Command> configSetCommand(application& app, runFunc<configSetOptions> run) {
  auto* a = &app;
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<configSetOptions>();
  cmd->Use = "set <key> <value>";
  cmd->Long = setLong();
  cmd->Example = fmt::format(
      "$ vn config set {} \"code --wait\"\n"
      "$ vn config set {} vorna.example.com:2222 --host https://vorna.example.com\n"
      "$ vn config set {} ~/.ssh/id_ed25519 --host https://vorna.example.com --user someone",
      editorKey.name, settings::InstanceKey("ssh_host").name, sshKeyKey.name);
  cmd->Args = usageArgs(cli::ExactArgs(2));
  declare(*cmd, {.output = outputKind::text, .reason = "config set does not return a resource"});
  // The closure keeps the pointer to the application and not the local variables of this function,
  // which are gone when completion runs. The application itself must still exist then.
  cmd->ValidArgsFunction = [a](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    cli::Completions c;
    c.directive = cli::CompNoFileComp;
    if (args.empty()) {
      for (const auto& k : settableKeys())
        if (text::HasPrefix(k, typed)) c.candidates.push_back(k);
      return c;
    }
    if (args.size() != 1) return c;
    const auto& key = args[0];
    const auto* instance = settings::FindKey(settings::InstanceKeys, key);
    const auto* account = settings::FindKey(settings::AccountKeys, key);
    if ((instance && instance->path) || (account && account->path)) {
      // A path setting is the one case that hands over to the shell's own file completion; the
      // other cases keep the directive that turns it off.
      c.directive = cli::CompDefault;
      return c;
    }
    // Instances and remotes are not fixed words, so their own completion functions are asked. They
    // get the same arguments and text, and their result, directive included, is returned
    // unchanged.
    if (key == defaultHostKey.name) return completeHosts(*a)(cmd, args, typed);
    if (key == settings::PreferenceKey("remote").name) return completeRemotes(*a)(cmd, args, typed);
    // The search goes on after a match, so a key with more than one row offers the words of all of
    // them. A key without a row gets no suggestions.
    for (const auto& [k, values] : settingChoices) {
      if (k != key) continue;
      for (auto v : values)
        if (text::HasPrefix(v, typed)) c.candidates.emplace_back(v);
    }
    return c;
  };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

void configSubcommands(application& app, subcommandAdder& add) {
  // The closures refer to app itself and not to a copy, so it must outlive any use that add makes
  // of them.
  add("path", "Print the paths of the settings files", [&] { return configPathCommand(app); });
  add("get", "Print the value of a setting", [&] { return configGetCommand(app); });
  add("list", "List settings and their values", [&] { return configListCommand(app); });
  add("set", "Change a setting", [&] { return configSetCommand(app); });
}

namespace {
// The variable exists for its initializer, which registers the command during static
// initialization. Nothing here calls it by name, so a linker that takes this object from a static
// library only on demand could leave it out, and the command with it.
const bool configRegistered = registerCommand({
    .name = "config",
    .summary = "Manage settings",
    .build = configCommand,
    .eachSubcommand = configSubcommands,
});
}  // namespace

}  // namespace vn::app
