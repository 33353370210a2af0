#include "internal/settings/yaml.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/settings/keys.h"
#include "internal/settings/policy.h"
#include "internal/settings/snapshot.h"

namespace vn::settings {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

using yaml::Kind;
using yaml::Out;

Kind scalarKind(const yaml::Node& n) { return yaml::ScalarKind(n); }

// ---- parsing -----------------------------------------------------------------

Error yamlError(const yaml::Node& at, std::string_view what) {
  return errors::Format("yaml: line {}: {}", at.Mark().line + 1, what);
}

Error typeError(const yaml::Node& n, std::string_view into) {
  const std::string tag = yaml::ShortTag(n);
  if (n.IsScalar()) return yamlError(n, fmt::format("cannot unmarshal {} `{}` into {}", tag, n.Scalar(), into));
  return yamlError(n, fmt::format("cannot unmarshal {} into {}", tag, into));
}

// The one document of the file; none or two are errors.
Result<yaml::Node> onlyDocument(std::string_view file, const yaml::Document& docs) {
  if (docs.more) return Fail(errors::Format("{} must contain exactly one YAML document", file));
  if (!docs.found) {
    auto eof = errors::New("EOF");
    return Fail(errors::WithCause(fmt::format("parse {}: EOF", file), eof));
  }
  return docs.root;
}

// ---- decoding ----------------------------------------------------------------

Error decodeText(const yaml::Node& n, std::string& out) {
  if (n.IsNull()) {
    out.clear();
    return {};
  }
  if (!n.IsScalar()) return typeError(n, "string");
  out = n.Scalar();
  return {};
}

Error decodeBool(const yaml::Node& n, bool& out) {
  if (n.IsNull()) {
    out = false;
    return {};
  }
  if (n.IsScalar()) {
    const std::string& s = n.Scalar();
    if (scalarKind(n) == Kind::Bool) {
      out = s[0] == 't' || s[0] == 'T';
      return {};
    }
    // The older YAML words, accepted where a boolean is expected.
    static const std::set<std::string_view> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
    static const std::set<std::string_view> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
    if (yes.count(s)) return out = true, Error();
    if (no.count(s)) return out = false, Error();
  }
  return typeError(n, "bool");
}

Error decodeTextMap(const yaml::Node& n, std::map<std::string, std::string>& out) {
  if (n.IsNull()) {
    out.clear();
    return {};
  }
  if (!n.IsMap()) return typeError(n, "map[string]string");
  for (const auto& kv : n.Entries()) {
    std::string key, value;
    if (auto err = decodeText(kv.first, key)) return err;
    if (auto err = decodeText(kv.second, value)) return err;
    out[key] = value;
  }
  return {};
}

Error decodeTextList(const yaml::Node& n, std::vector<std::string>& out) {
  out.clear();
  if (n.IsNull()) return {};
  if (!n.IsSequence()) return typeError(n, "[]string");
  for (const auto& item : n.Items()) {
    std::string v;
    if (auto err = decodeText(item, v)) return err;
    out.push_back(std::move(v));
  }
  return {};
}

struct Field {
  std::string_view key;
  std::function<Error(const yaml::Node&)> decode;
};

// Declared keys into their fields, others into unknown (or an error when
// strict). A null node leaves the record as it is.
Error decodeRecord(const yaml::Node& n, std::string_view typeName, const std::vector<Field>& fields, Unknown* unknown,
                   bool strict) {
  if (n.IsNull()) return {};
  if (!n.IsMap()) return typeError(n, typeName);
  for (const auto& kv : n.Entries()) {
    std::string key;
    if (auto err = decodeText(kv.first, key)) return err;
    const Field* field = nullptr;
    for (const auto& f : fields)
      if (f.key == key) field = &f;
    if (field) {
      if (auto err = field->decode(kv.second)) return err;
    } else if (strict || unknown == nullptr) {
      return yamlError(kv.first, fmt::format("field {} not found in type {}", key, typeName));
    } else {
      unknown->Set(key, kv.second);
    }
  }
  return {};
}

// The decoders of a record's keys, from its table.
template <class Record, std::size_t N>
std::vector<Field> fieldsOf(const KeyOf<Record> (&keys)[N], Record& r) {
  std::vector<Field> out;
  out.reserve(N + 1);
  for (const auto& k : keys) {
    switch (k.type) {
      case KeyType::Text:
        out.push_back({k.name, [&r, &k](const yaml::Node& v) { return decodeText(v, r.*(k.text)); }});
        break;
      case KeyType::Bool:
        out.push_back({k.name, [&r, &k](const yaml::Node& v) { return decodeBool(v, r.*(k.flag)); }});
        break;
      case KeyType::TextMap:
        out.push_back({k.name, [&r, &k](const yaml::Node& v) {
                         (r.*(k.map)).clear();
                         return decodeTextMap(v, r.*(k.map));
                       }});
        break;
      case KeyType::TextList:
        out.push_back({k.name, [&r, &k](const yaml::Node& v) { return decodeTextList(v, r.*(k.list)); }});
        break;
      case KeyType::Aliases:
        out.push_back({k.name, [&r, &k](const yaml::Node& v) {
                         auto& m = (r.*(k.aliases)).Edit();
                         m.clear();
                         return decodeTextMap(v, m);
                       }});
        break;
    }
  }
  return out;
}

Error decodeAccount(const yaml::Node& n, Account& a, bool strict) {
  return decodeRecord(n, "settings.Account", fieldsOf(AccountKeys, a), &a.Unknown, strict);
}

Error decodeHost(const yaml::Node& n, Host& h, bool strict) {
  auto users = [&](const yaml::Node& v) -> Error {
    h.Users.clear();
    if (v.IsNull()) return {};
    if (!v.IsMap()) return typeError(v, "map[string]settings.Account");
    for (const auto& kv : v.Entries()) {
      std::string name;
      if (auto err = decodeText(kv.first, name)) return err;
      Account a;
      if (auto err = decodeAccount(kv.second, a, strict)) return err;
      h.Users[name] = std::move(a);
    }
    return {};
  };
  auto fields = fieldsOf(InstanceKeys, h);
  fields.push_back({"users", users});
  return decodeRecord(n, "settings.Host", fields, &h.Unknown, strict);
}

// ---- writing -----------------------------------------------------------------

void addUnknown(Out& map, const Unknown& u) {
  for (const auto& [k, v] : u.Nodes()) map.add(k, Out::Of(v));
}

// A value that is not written afresh (empty, or its key's default) is kept
// where a person wrote it, and only there.
void addText(Out& map, std::string key, const std::string& v, std::string_view byDefault = {}) {
  if (v.empty() || v == byDefault) map.addOptional(std::move(key), Out::Text(v.empty() ? std::string(byDefault) : v));
  else map.add(std::move(key), Out::Text(v));
}

void addBool(Out& map, std::string key, bool v) {
  if (v) map.add(std::move(key), Out::Bool(true));
  else map.addOptional(std::move(key), Out::Bool(false));
}

void addMap(Out& map, std::string key, Out v) {
  if (v.entries.empty()) map.addOptional(std::move(key), std::move(v));
  else map.add(std::move(key), std::move(v));
}

Out textMap(const std::map<std::string, std::string>& m) {
  Out o = Out::Map();
  for (const auto& [k, v] : m) o.add(k, Out::Text(v));
  return o;
}

// A record's keys in its table's order.
template <class Record, std::size_t N>
void addKeys(Out& o, const KeyOf<Record> (&keys)[N], const Record& r) {
  for (const auto& k : keys) {
    switch (k.type) {
      case KeyType::Text:
        if (k.always) o.add(std::string(k.name), Out::Text(r.*(k.text)));
        else addText(o, std::string(k.name), r.*(k.text), k.byDefault);
        break;
      case KeyType::Bool: addBool(o, std::string(k.name), r.*(k.flag)); break;
      case KeyType::TextMap: addMap(o, std::string(k.name), textMap(r.*(k.map))); break;
      case KeyType::Aliases: addMap(o, std::string(k.name), textMap((r.*(k.aliases)).All())); break;
      case KeyType::TextList: {
        Out list = Out::Seq();
        for (const auto& x : r.*(k.list)) list.items.push_back(Out::Text(x));
        if (list.items.empty()) o.addOptional(std::string(k.name), std::move(list));
        else o.add(std::string(k.name), std::move(list));
        break;
      }
    }
  }
}

Out accountOut(const Account& a) {
  Out o = Out::Map();
  addKeys(o, AccountKeys, a);
  addUnknown(o, a.Unknown);
  return o;
}

Out hostOut(const Host& h) {
  Out o = Out::Map();
  addKeys(o, InstanceKeys, h);
  Out users = Out::Map();
  for (const auto& [name, a] : h.Users) users.add(name, accountOut(a));
  o.add("users", std::move(users));
  addUnknown(o, h.Unknown);
  return o;
}

}  // namespace

// ---- Unknown -------------------------------------------------------------------

void Unknown::Set(std::string key, yaml::Node node) { nodes_[std::move(key)] = std::move(node); }

Unknown Unknown::With(std::string_view key, std::string_view value) const {
  Unknown copy(*this);
  if (value.empty()) {
    copy.nodes_.erase(std::string(key));
  } else {
    copy.nodes_[std::string(key)] = yaml::Node::Text(std::string(value), std::string(kStrTag));
  }
  return copy;
}

namespace {

std::optional<data::Value> plainValue(const yaml::Node& n, int depth) {
  if (depth > 64) return std::nullopt;
  if (n.IsMap()) {
    data::Value obj = data::Value::MakeObject();
    for (const auto& kv : n.Entries()) {
      if (!kv.first.IsScalar()) return std::nullopt;
      auto v = plainValue(kv.second, depth + 1);
      if (!v) return std::nullopt;
      obj.Set(kv.first.Scalar(), std::move(*v));
    }
    return obj;
  }
  if (n.IsSequence()) {
    data::Value arr = data::Value::MakeArray();
    for (const auto& item : n.Items()) {
      auto v = plainValue(item, depth + 1);
      if (!v) return std::nullopt;
      arr.Push(std::move(*v));
    }
    return arr;
  }
  if (n.IsNull()) return data::Value(nullptr);
  if (!n.IsScalar()) return std::nullopt;
  const std::string& s = n.Scalar();
  switch (scalarKind(n)) {
    case Kind::Null: return data::Value(nullptr);
    case Kind::Bool: return data::Value(s[0] == 't' || s[0] == 'T');
    case Kind::Int: {
      std::string digits;
      for (char c : s)
        if (c != '_') digits += c;
      if (auto v = text::ParseInt(digits, 0, 64)) return data::Value(*v);
      if (auto v = text::ParseUint(digits, 0, 64)) return data::Value(*v);
      if (auto f = text::ParseFloat(digits)) return data::Value(*f);
      return std::nullopt;
    }
    case Kind::Float: {
      // JSON has no infinities or NaN: those nodes have no plain form here.
      if (s.find_first_of("nN") != std::string::npos) return std::nullopt;
      std::string digits;
      for (char c : s)
        if (c != '_') digits += c;
      if (auto f = text::ParseFloat(digits)) return data::Value(*f);
      return std::nullopt;
    }
    case Kind::Str: return data::Value(s);
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, data::Value> Unknown::Values() const {
  std::map<std::string, data::Value> out;
  for (const auto& [k, v] : nodes_)
    if (auto pv = plainValue(v, 0)) out.emplace(k, std::move(*pv));
  return out;
}

// ---- files ---------------------------------------------------------------------

bool supportedVersion(std::string_view v) {
  if (v.empty() || v[0] == '0' || v.size() > 19) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<yaml::Document> parse(std::string_view file, std::string_view bytes) {
  auto doc = yaml::Read(bytes);
  if (!doc) return Fail(errors::Wrapf(doc.error(), "parse {}", file));
  return doc;
}

Result<std::map<std::string, yaml::Node>> versionedKeys(std::string_view file, std::string_view bytes) {
  auto docs = parse(file, bytes);
  if (!docs) return Fail(docs.error());
  return versionedKeys(file, *docs);
}

Result<std::map<std::string, yaml::Node>> versionedKeys(std::string_view file, const yaml::Document& docs) {
  std::map<std::string, yaml::Node> keys;
  if (!docs.found || docs.root.IsNull()) return keys;
  const yaml::Node& top = docs.root;
  if (!top.IsMap()) {
    auto err = typeError(top, "map[string]yaml.Node");
    return Fail(errors::Wrapf(err, "parse {}", file));
  }
  for (const auto& kv : top.Entries()) {
    std::string key;
    if (auto err = decodeText(kv.first, key)) return Fail(errors::Wrapf(err, "parse {}", file));
    keys.emplace(key, kv.second);
  }
  if (auto it = keys.find("version"); it != keys.end()) {
    if (!it->second.IsScalar() || !supportedVersion(it->second.Scalar()))
      return Fail(errors::Format("unsupported configuration version in {}", file));
  }
  return keys;
}

namespace {
Error wrapParse(std::string_view file, Error err) {
  if (!err) return err;
  return errors::Wrapf(err, "parse {}", file);
}
}  // namespace

Error decode(std::string_view file, std::string_view bytes, Preferences& p, bool strict) {
  auto docs = parse(file, bytes);
  if (!docs) return docs.error();
  return decode(file, *docs, p, strict);
}

Error decode(std::string_view file, const yaml::Document& docs, Preferences& p, bool strict) {
  auto doc = onlyDocument(file, docs);
  if (!doc) return doc.error();
  Error err = decodeRecord(*doc, "settings.Preferences", fieldsOf(PreferenceKeys, p), &p.Unknown, strict);
  FillDefaults(p);
  return wrapParse(file, err);
}

Error decode(std::string_view file, std::string_view bytes, Hosts& h, bool strict) {
  auto docs = parse(file, bytes);
  if (!docs) return docs.error();
  return decode(file, *docs, h, strict);
}

Error decode(std::string_view file, const yaml::Document& docs, Hosts& h, bool strict) {
  auto doc = onlyDocument(file, docs);
  if (!doc) return doc.error();
  auto hosts = [&](const yaml::Node& v) -> Error {
    h.Hosts.clear();
    if (v.IsNull()) return {};
    if (!v.IsMap()) return typeError(v, "map[string]settings.Host");
    for (const auto& kv : v.Entries()) {
      std::string url;
      if (auto err = decodeText(kv.first, url)) return err;
      Host host;
      if (auto err = decodeHost(kv.second, host, strict)) return err;
      h.Hosts[url] = std::move(host);
    }
    return {};
  };
  return wrapParse(file, decodeRecord(*doc, "settings.Hosts",
                                      {
                                          {"version", [&](const yaml::Node& v) { return decodeText(v, h.Version); }},
                                          {"hosts", hosts},
                                      },
                                      &h.Unknown, strict));
}

Error decode(std::string_view file, std::string_view bytes, Policy& p, bool strict) {
  auto docs = parse(file, bytes);
  if (!docs) return docs.error();
  return decode(file, *docs, p, strict);
}

Error decode(std::string_view file, const yaml::Document& docs, Policy& p, bool strict) {
  auto doc = onlyDocument(file, docs);
  if (!doc) return doc.error();
  // clang-format off
  return wrapParse(file, decodeRecord(*doc, "settings.Policy",
      {
          {"extensions", [&](const yaml::Node& v) { return decodeText(v, p.Extensions); }},
          {"extension_hosts", [&](const yaml::Node& v) { return decodeTextList(v, p.ExtensionHosts); }},
          {"extension_owners", [&](const yaml::Node& v) { return decodeTextList(v, p.ExtensionOwners); }},
          {"extension_credentials", [&](const yaml::Node& v) { return decodeText(v, p.ExtensionCredentials); }},
      },
      nullptr, strict));
  // clang-format on
}

namespace {

// A value equal to its default is never written afresh: the record may come
// with defaults blanked (stored) or not.
Out preferencesOut(const Preferences& p) {
  Out o = Out::Map();
  addKeys(o, PreferenceKeys, p);
  addUnknown(o, p.Unknown);
  return o;
}

Out hostsOut(const Hosts& h) {
  Out o = Out::Map();
  o.add("version", Out::Text(h.Version));
  Out hosts = Out::Map();
  for (const auto& [url, host] : h.Hosts) hosts.add(url, hostOut(host));
  o.add("hosts", std::move(hosts));
  addUnknown(o, h.Unknown);
  return o;
}

// Over the text it replaces when that text can be kept, else afresh.
Result<std::string> writeOver(const Out& o, std::string_view source) {
  if (!source.empty())
    if (auto kept = yaml::WriteOver(o, source)) return std::move(*kept);
  return yaml::Write(o);
}

}  // namespace

Result<std::string> encode(const Preferences& p) { return yaml::Write(preferencesOut(p)); }
Result<std::string> encode(const Hosts& h) { return yaml::Write(hostsOut(h)); }
Result<std::string> encode(const Preferences& p, std::string_view source) {
  return writeOver(preferencesOut(p), source);
}
Result<std::string> encode(const Hosts& h, std::string_view source) { return writeOver(hostsOut(h), source); }

}  // namespace vn::settings
