#include "internal/settings/yaml.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "internal/platform/text/text.h"
#include "internal/settings/policy.h"

namespace vn::settings {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

// ---- scalar resolution -------------------------------------------------------

enum class Kind { Null, Bool, Int, Float, Str };

bool isDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (v >= base) return false;
  }
  return true;
}

bool looksInt(std::string_view s) {
  std::string t;
  for (char c : s)
    if (c != '_') t += c;
  std::string_view v = t;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return isDigits(v.substr(2), 16);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O')) return isDigits(v.substr(2), 8);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'b' || v[1] == 'B')) return isDigits(v.substr(2), 2);
  return isDigits(v, 10);
}

bool looksFloat(std::string_view s) {
  static const std::set<std::string_view> special = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF",
                                                     "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  if (special.count(s)) return true;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size()) return false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  return i == s.size();
}

Kind resolvePlain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Kind::Null;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") return Kind::Bool;
  if (looksInt(s)) return Kind::Int;
  if (looksFloat(s)) return Kind::Float;
  return Kind::Str;
}

// The kind a scalar node reads as, from its tag or, when plain, its text.
Kind scalarKind(const YAML::Node& n) {
  if (n.IsNull()) return Kind::Null;
  const std::string& tag = n.Tag();
  if (tag == "?" || tag.empty()) return resolvePlain(n.Scalar());
  if (tag == "!" || tag == kStrTag) return Kind::Str;
  if (tag == "tag:yaml.org,2002:null") return Kind::Null;
  if (tag == "tag:yaml.org,2002:bool") return Kind::Bool;
  if (tag == "tag:yaml.org,2002:int") return Kind::Int;
  if (tag == "tag:yaml.org,2002:float") return Kind::Float;
  return Kind::Str;
}

std::string shortTag(const YAML::Node& n) {
  if (n.IsMap()) return "!!map";
  if (n.IsSequence()) return "!!seq";
  const std::string& tag = n.Tag();
  if (tag != "?" && tag != "!" && !tag.empty()) {
    if (tag.starts_with(kCorePrefix)) return "!!" + tag.substr(kCorePrefix.size());
    return tag;
  }
  switch (scalarKind(n)) {
    case Kind::Null: return "!!null";
    case Kind::Bool: return "!!bool";
    case Kind::Int: return "!!int";
    case Kind::Float: return "!!float";
    case Kind::Str: return "!!str";
  }
  return "!!str";
}

// ---- parsing -----------------------------------------------------------------

Error yamlError(const YAML::Node& at, std::string_view what) {
  return errors::Format("yaml: line {}: {}", at.Mark().line + 1, what);
}

Error typeError(const YAML::Node& n, std::string_view into) {
  if (n.IsScalar()) return yamlError(n, fmt::format("cannot unmarshal {} `{}` into {}", shortTag(n), n.Scalar(), into));
  return yamlError(n, fmt::format("cannot unmarshal {} into {}", shortTag(n), into));
}

// Duplicate keys are a reader's error; the walk is bounded because aliases
// can make a small file name an enormous tree, or one without end (an
// anchor used inside itself).
Error checkDuplicates(const YAML::Node& n, std::size_t& budget, int depth = 0) {
  if (budget == 0) return errors::New("yaml: document is too large");
  if (depth > 100) return yamlError(n, "document nests too deeply");
  --budget;
  if (n.IsMap()) {
    std::map<std::string, int> seen;
    for (const auto& kv : n) {
      if (kv.first.IsScalar()) {
        const int line = kv.first.Mark().line + 1;
        auto [it, fresh] = seen.emplace(kv.first.Scalar(), line);
        if (!fresh)
          return errors::Format("yaml: line {}: mapping key {} already defined at line {}", line,
                                text::Quote(kv.first.Scalar()), it->second);
      }
      if (auto err = checkDuplicates(kv.first, budget, depth + 1)) return err;
      if (auto err = checkDuplicates(kv.second, budget, depth + 1)) return err;
    }
  } else if (n.IsSequence()) {
    for (const auto& item : n)
      if (auto err = checkDuplicates(item, budget, depth + 1)) return err;
  }
  return {};
}

// Whether a document separator follows content of the first document
// somewhere before the given line.
bool laterDocumentBefore(std::string_view bytes, std::size_t line) {
  bool content = false;
  std::size_t start = 0;
  for (std::size_t n = 0; n < line && start <= bytes.size(); ++n) {
    auto end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view l = bytes.substr(start, end - start);
    start = end + 1;
    const bool separator = (l.starts_with("---") || l.starts_with("...")) &&
                           (l.size() == 3 || l[3] == ' ' || l[3] == '\t' || l[3] == '\r');
    if (separator) {
      if (content) return true;
      continue;
    }
    const auto first = l.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && l[first] != '#' && l[first] != '%') content = true;
  }
  return false;
}

// Counts the documents of a stream, stopping at the second. The library's
// own multi-document load never ends on some inputs (a lone ","): it hands
// out empty documents without moving on, so a document that starts where
// the previous one did is a parse error here.
class DocumentCounter : public YAML::EventHandler {
 public:
  std::size_t count = 0;
  std::optional<YAML::Mark> stalled;

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (count > 0 && mark.pos <= lastStart_) stalled = mark;
    lastStart_ = mark.pos;
    ++count;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

 private:
  int lastStart_ = -1;
};

struct Documents {
  std::optional<YAML::Node> first;  // none: the stream holds no document
  bool more = false;                // a second document follows
};

Result<Documents> parseDocuments(std::string_view file, std::string_view bytes) {
  auto wrap = [&](const Error& err) { return errors::Wrapf(err, "parse {}", file); };
  auto parseError = [&](int line, std::string_view what) {
    return Fail(wrap(errors::Format("yaml: line {}: {}", line + 1, what)));
  };
  const std::string text(bytes);
  Documents docs;
  try {
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentCounter counter;
    while (counter.count < 2 && !counter.stalled && parser.HandleNextDocument(counter)) {
    }
    if (counter.stalled) return parseError(counter.stalled->line, "did not find expected node content");
    docs.more = counter.count > 1;
    if (counter.count > 0) docs.first = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // A fault in a later document still means the file holds more than one.
    if (e.mark.line > 0 && laterDocumentBefore(bytes, static_cast<std::size_t>(e.mark.line)))
      return Fail(errors::Format("{} must contain exactly one YAML document", file));
    return parseError(e.mark.line, e.msg);
  }
  if (docs.first) {
    std::size_t budget = 1'000'000;
    if (auto err = checkDuplicates(*docs.first, budget)) return Fail(wrap(err));
  }
  return docs;
}

// The one document of the file; none or two are errors.
Result<YAML::Node> onlyDocument(std::string_view file, std::string_view bytes) {
  auto docs = parseDocuments(file, bytes);
  if (!docs) return Fail(docs.error());
  if (!docs->first) {
    auto eof = errors::New("EOF");
    return Fail(errors::WithCause(fmt::format("parse {}: EOF", file), eof));
  }
  if (docs->more) return Fail(errors::Format("{} must contain exactly one YAML document", file));
  return *docs->first;
}

// ---- decoding ----------------------------------------------------------------

Error decodeText(const YAML::Node& n, std::string& out) {
  if (n.IsNull()) {
    out.clear();
    return {};
  }
  if (!n.IsScalar()) return typeError(n, "string");
  out = n.Scalar();
  return {};
}

Error decodeBool(const YAML::Node& n, bool& out) {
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

Error decodeTextMap(const YAML::Node& n, std::map<std::string, std::string>& out) {
  if (n.IsNull()) {
    out.clear();
    return {};
  }
  if (!n.IsMap()) return typeError(n, "map[string]string");
  for (const auto& kv : n) {
    std::string key, value;
    if (auto err = decodeText(kv.first, key)) return err;
    if (auto err = decodeText(kv.second, value)) return err;
    out[key] = value;
  }
  return {};
}

Error decodeTextList(const YAML::Node& n, std::vector<std::string>& out) {
  out.clear();
  if (n.IsNull()) return {};
  if (!n.IsSequence()) return typeError(n, "[]string");
  for (const auto& item : n) {
    std::string v;
    if (auto err = decodeText(item, v)) return err;
    out.push_back(std::move(v));
  }
  return {};
}

struct Field {
  std::string_view key;
  std::function<Error(const YAML::Node&)> decode;
};

// Declared keys into their fields, others into unknown (or an error when
// strict). A null node leaves the record as it is.
Error decodeRecord(const YAML::Node& n, std::string_view typeName, const std::vector<Field>& fields,
                   Unknown* unknown, bool strict) {
  if (n.IsNull()) return {};
  if (!n.IsMap()) return typeError(n, typeName);
  for (const auto& kv : n) {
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
      unknown->Set(key, YAML::Clone(kv.second));
    }
  }
  return {};
}

Error decodeAccount(const YAML::Node& n, Account& a, bool strict) {
  return decodeRecord(n, "settings.Account",
                      {
                          {"auth_method", [&](const YAML::Node& v) { return decodeText(v, a.AuthMethod); }},
                          {"credential_store", [&](const YAML::Node& v) { return decodeText(v, a.CredentialStore); }},
                          {"ssh_key", [&](const YAML::Node& v) { return decodeText(v, a.SSHKey); }},
                          {"ssh_agent", [&](const YAML::Node& v) { return decodeBool(v, a.SSHAgent); }},
                          {"ssh_certificate_principal",
                           [&](const YAML::Node& v) { return decodeText(v, a.SSHCertPrincipal); }},
                          {"ssh_key_fingerprint",
                           [&](const YAML::Node& v) { return decodeText(v, a.SSHKeyFingerprint); }},
                      },
                      &a.Unknown, strict);
}

Error decodeHost(const YAML::Node& n, Host& h, bool strict) {
  auto users = [&](const YAML::Node& v) -> Error {
    h.Users.clear();
    if (v.IsNull()) return {};
    if (!v.IsMap()) return typeError(v, "map[string]settings.Account");
    for (const auto& kv : v) {
      std::string name;
      if (auto err = decodeText(kv.first, name)) return err;
      Account a;
      if (auto err = decodeAccount(kv.second, a, strict)) return err;
      h.Users[name] = std::move(a);
    }
    return {};
  };
  return decodeRecord(n, "settings.Host",
                      {
                          {"user", [&](const YAML::Node& v) { return decodeText(v, h.User); }},
                          {"ssh_host", [&](const YAML::Node& v) { return decodeText(v, h.SSHHost); }},
                          {"insecure", [&](const YAML::Node& v) { return decodeBool(v, h.Insecure); }},
                          {"git_protocol", [&](const YAML::Node& v) { return decodeText(v, h.GitProtocol); }},
                          {"oauth_client_id", [&](const YAML::Node& v) { return decodeText(v, h.OAuthClientID); }},
                          {"headers", [&](const YAML::Node& v) { h.Headers.clear(); return decodeTextMap(v, h.Headers); }},
                          {"client_cert", [&](const YAML::Node& v) { return decodeText(v, h.ClientCert); }},
                          {"client_key", [&](const YAML::Node& v) { return decodeText(v, h.ClientKey); }},
                          {"users", users},
                      },
                      &h.Unknown, strict);
}

// ---- writing -----------------------------------------------------------------

// A value to write: a text (always a string), a boolean, a kept node, or a
// block mapping / sequence built here.
struct Entry;

struct Out {
  enum class T { Text, Bool, Node, Map, Seq } t = T::Text;
  std::string text;
  bool b = false;
  YAML::Node node;
  // Entry, not a pair: a pair needs Out complete where it is named.
  std::vector<Entry> entries;
  std::vector<Out> items;

  static Out Text(std::string s);
  static Out Bool(bool v);
  static Out Of(YAML::Node n);
  static Out Map();
  static Out Seq();
  Out& add(std::string key, Out v);
};

struct Entry {
  std::string first;
  Out second;
};

Out Out::Text(std::string s) { Out o; o.t = T::Text; o.text = std::move(s); return o; }
Out Out::Bool(bool v) { Out o; o.t = T::Bool; o.b = v; return o; }
Out Out::Of(YAML::Node n) { Out o; o.t = T::Node; o.node = std::move(n); return o; }
Out Out::Map() { Out o; o.t = T::Map; return o; }
Out Out::Seq() { Out o; o.t = T::Seq; return o; }

Out& Out::add(std::string key, Out v) {
  entries.push_back(Entry{std::move(key), std::move(v)});
  return *this;
}

bool validUTF8(std::string_view s) { return text::ValidUTF8(s); }

// Whether the text may stand unquoted without changing its structure; what
// type it then reads as is checked separately.
bool plainSafe(std::string_view s, bool flow) {
  if (s.empty() || !validUTF8(s)) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(s.front()) != std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == ':' && i + 1 < s.size() && s[i + 1] == ' ') return false;
    if (c == '#' && i > 0 && s[i - 1] == ' ') return false;
    // The reader refuses "?" anywhere in a plain scalar inside a flow collection.
    if (flow && (c == ',' || c == '[' || c == ']' || c == '{' || c == '}' || c == '?')) return false;
  }
  return true;
}

// Texts that a reader would take for something else than a string, in either
// YAML version, are quoted.
bool readsAsOther(std::string_view s) {
  if (resolvePlain(s) != Kind::Str) return true;
  static const std::set<std::string_view> old = {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO",
                                                 "on", "On", "ON", "off", "Off", "OFF", "<<", "="};
  if (old.count(s)) return true;
  // Dates, times and sexagesimal numbers start with a digit and hold only
  // digits and punctuation.
  if (!s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '+' || s[0] == '-' || s[0] == '.')) {
    bool numeric = true;
    for (char c : s)
      if (!((c >= '0' && c <= '9') || std::strchr("+-.:_eE ", c) != nullptr || c == 'T' || c == 't' || c == 'Z' || c == 'z'))
        numeric = false;
    if (numeric) return true;
  }
  return false;
}

// Only valid UTF-8 is written: YAML reads "\xFF" as U+00FF, not as the byte,
// so such a text would come back changed. The caller checks first.
std::string doubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02X}", c);
        else
          out += ch;
    }
  }
  return out + "\"";
}

std::string textScalar(std::string_view s, bool flow) {
  if (plainSafe(s, flow) && !readsAsOther(s)) return std::string(s);
  return doubleQuoted(s);
}

bool tagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-_.~/:;=+$@&()*'", c) != nullptr;
}

std::string tagPrefix(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  if (tag.empty() || tag == "?" || tag == "!") return "";
  auto shorthand = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), tagChar);
  };
  if (tag.starts_with(kCorePrefix)) {
    auto name = std::string_view(tag).substr(kCorePrefix.size());
    // Core tags that the node's form already implies are not repeated.
    if ((name == "map" && n.IsMap()) || (name == "seq" && n.IsSequence())) return "";
    if (name == "str" && n.IsScalar()) return "";
    if (shorthand(name)) return "!!" + std::string(name) + " ";
  } else if (tag[0] == '!' && shorthand(std::string_view(tag).substr(1))) {
    return tag + " ";
  }
  // Anything else (an empty suffix, a "!" at the end of a file) only reads
  // back the same in the verbatim form.
  return "!<" + tag + "> ";
}

std::string nodeScalar(const YAML::Node& n, bool flow) {
  if (n.IsNull()) return "null";
  const std::string& s = n.Scalar();
  const std::string& tag = n.Tag();
  if (tag == "!" || tag == kStrTag) return textScalar(s, flow);
  const std::string prefix = tagPrefix(n);
  // A plain scalar stays plain so that it reads back as the same type.
  if (plainSafe(s, flow)) return prefix + s;
  return prefix + doubleQuoted(s);
}

// A key longer than this, or one that is a collection, is written in the
// explicit "? key" form: the reader takes no longer implicit key.
constexpr std::size_t kImplicitKeyLimit = 1000;

bool explicitKey(const YAML::Node& k, const std::string& written) {
  return !(k.IsScalar() || k.IsNull()) || written.size() > kImplicitKeyLimit;
}

std::string flowNode(const YAML::Node& n);

std::string flowKey(const YAML::Node& k) {
  if (k.IsScalar() || k.IsNull()) return nodeScalar(k, true);
  return flowNode(k);
}

std::string flowNode(const YAML::Node& n) {
  if (n.IsMap()) {
    std::string out = tagPrefix(n) + "{";
    bool first = true;
    for (const auto& kv : n) {
      if (!first) out += ", ";
      first = false;
      std::string key = flowKey(kv.first);
      if (explicitKey(kv.first, key)) out += "? ";
      out += key + ": " + flowNode(kv.second);
    }
    return out + "}";
  }
  if (n.IsSequence()) {
    std::string out = tagPrefix(n) + "[";
    bool first = true;
    for (const auto& item : n) {
      if (!first) out += ", ";
      first = false;
      out += flowNode(item);
    }
    return out + "]";
  }
  return nodeScalar(n, true);
}

constexpr int kIndent = 4;

class Writer {
 public:
  std::string out;
  std::string invalid;  // where the first text that is not UTF-8 was found

  void mapEntries(const std::vector<Entry>& entries, int indent) {
    for (const auto& [k, v] : entries) {
      path_.push_back(k);
      checkText(k);
      const std::string key = textScalar(k, false);
      this->key(key, key.size() > kImplicitKeyLimit, indent);
      value(v, indent);
      path_.pop_back();
    }
  }

 private:
  std::vector<std::string> path_;

  void checkText(std::string_view s) {
    if (invalid.empty() && !validUTF8(s)) invalid = text::Quote(text::Join(path_, "."));
  }

  void checkNode(const YAML::Node& n) {
    if (!invalid.empty()) return;
    checkText(n.Tag());
    if (n.IsScalar()) checkText(n.Scalar());
    if (n.IsMap())
      for (const auto& kv : n) checkNode(kv.first), checkNode(kv.second);
    if (n.IsSequence())
      for (const auto& item : n) checkNode(item);
  }

  // Writes a key and its ":"; a long one as "? key" with ":" on the next line.
  void key(const std::string& written, bool isExplicit, int indent) {
    out.append(indent, ' ');
    if (isExplicit) {
      out += "? " + written + '\n';
      out.append(indent, ' ');
    } else {
      out += written;
    }
    out += ':';
  }

  // Writes the value after "key:" (or "-"), ending the line.
  void value(const Out& v, int indent) {
    switch (v.t) {
      case Out::T::Text:
        checkText(v.text);
        out += ' ' + textScalar(v.text, false) + '\n';
        return;
      case Out::T::Bool: out += v.b ? " true\n" : " false\n"; return;
      case Out::T::Map:
        if (v.entries.empty()) { out += " {}\n"; return; }
        out += '\n';
        mapEntries(v.entries, indent + kIndent);
        return;
      case Out::T::Seq:
        if (v.items.empty()) { out += " []\n"; return; }
        out += '\n';
        for (const auto& item : v.items) {
          out.append(indent + kIndent, ' ');
          out += '-';
          value(item, indent + kIndent);
        }
        return;
      case Out::T::Node:
        checkNode(v.node);
        node(v.node, indent);
        return;
    }
  }

  void node(const YAML::Node& n, int indent) {
    const bool flow = n.Style() == YAML::EmitterStyle::Flow;
    if (n.IsMap() && n.size() > 0 && !flow) {
      out += tagPrefix(n).empty() ? "\n" : " " + tagPrefix(n) + "\n";
      for (const auto& kv : n) {
        const std::string written = flowKey(kv.first);
        key(written, explicitKey(kv.first, written), indent + kIndent);
        node(kv.second, indent + kIndent);
      }
      return;
    }
    if (n.IsSequence() && n.size() > 0 && !flow) {
      out += tagPrefix(n).empty() ? "\n" : " " + tagPrefix(n) + "\n";
      for (const auto& item : n) {
        out.append(indent + kIndent, ' ');
        out += '-';
        node(item, indent + kIndent);
      }
      return;
    }
    if (n.IsScalar() || n.IsNull()) {
      out += ' ' + nodeScalar(n, false) + '\n';
      return;
    }
    out += ' ' + flowNode(n) + '\n';
  }
};

void addUnknown(Out& map, const Unknown& u) {
  for (const auto& [k, v] : u.Nodes()) map.add(k, Out::Of(v));
}

void addText(Out& map, std::string key, const std::string& v) {
  if (!v.empty()) map.add(std::move(key), Out::Text(v));
}

Out textMap(const std::map<std::string, std::string>& m) {
  Out o = Out::Map();
  for (const auto& [k, v] : m) o.add(k, Out::Text(v));
  return o;
}

Out accountOut(const Account& a) {
  Out o = Out::Map();
  o.add("auth_method", Out::Text(a.AuthMethod));
  addText(o, "credential_store", a.CredentialStore);
  addText(o, "ssh_key", a.SSHKey);
  if (a.SSHAgent) o.add("ssh_agent", Out::Bool(true));
  addText(o, "ssh_certificate_principal", a.SSHCertPrincipal);
  addText(o, "ssh_key_fingerprint", a.SSHKeyFingerprint);
  addUnknown(o, a.Unknown);
  return o;
}

Out hostOut(const Host& h) {
  Out o = Out::Map();
  addText(o, "user", h.User);
  addText(o, "ssh_host", h.SSHHost);
  if (h.Insecure) o.add("insecure", Out::Bool(true));
  addText(o, "git_protocol", h.GitProtocol);
  addText(o, "oauth_client_id", h.OAuthClientID);
  if (!h.Headers.empty()) o.add("headers", textMap(h.Headers));
  addText(o, "client_cert", h.ClientCert);
  addText(o, "client_key", h.ClientKey);
  Out users = Out::Map();
  for (const auto& [name, a] : h.Users) users.add(name, accountOut(a));
  o.add("users", std::move(users));
  addUnknown(o, h.Unknown);
  return o;
}

Result<std::string> render(const Out& top) {
  Writer w;
  w.mapEntries(top.entries, 0);
  if (!w.invalid.empty()) return Fail(errors::Format("the text at {} is not valid UTF-8", w.invalid));
  return std::move(w.out);
}

}  // namespace

// ---- Unknown -------------------------------------------------------------------

Unknown::Unknown(const Unknown& other) {
  for (const auto& [k, v] : other.nodes_) nodes_.emplace(k, YAML::Clone(v));
}

Unknown& Unknown::operator=(const Unknown& other) {
  if (this != &other) {
    std::map<std::string, YAML::Node> copy;
    for (const auto& [k, v] : other.nodes_) copy.emplace(k, YAML::Clone(v));
    nodes_ = std::move(copy);
  }
  return *this;
}

void Unknown::Set(std::string key, YAML::Node node) { nodes_[std::move(key)] = std::move(node); }

Unknown Unknown::With(std::string_view key, std::string_view value) const {
  Unknown copy(*this);
  if (value.empty()) {
    copy.nodes_.erase(std::string(key));
  } else {
    YAML::Node n{std::string(value)};
    n.SetTag(std::string(kStrTag));
    copy.nodes_[std::string(key)] = n;
  }
  return copy;
}

namespace {

std::optional<nlohmann::json> plainValue(const YAML::Node& n, int depth) {
  if (depth > 64) return std::nullopt;
  if (n.IsMap()) {
    nlohmann::json obj = nlohmann::json::object();
    for (const auto& kv : n) {
      if (!kv.first.IsScalar()) return std::nullopt;
      auto v = plainValue(kv.second, depth + 1);
      if (!v) return std::nullopt;
      obj[kv.first.Scalar()] = std::move(*v);
    }
    return obj;
  }
  if (n.IsSequence()) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& item : n) {
      auto v = plainValue(item, depth + 1);
      if (!v) return std::nullopt;
      arr.push_back(std::move(*v));
    }
    return arr;
  }
  if (n.IsNull()) return nlohmann::json(nullptr);
  if (!n.IsScalar()) return std::nullopt;
  const std::string& s = n.Scalar();
  switch (scalarKind(n)) {
    case Kind::Null: return nlohmann::json(nullptr);
    case Kind::Bool: return nlohmann::json(s[0] == 't' || s[0] == 'T');
    case Kind::Int: {
      std::string digits;
      for (char c : s)
        if (c != '_') digits += c;
      if (auto v = text::ParseInt(digits, 0, 64)) return nlohmann::json(*v);
      if (auto v = text::ParseUint(digits, 0, 64)) return nlohmann::json(*v);
      if (auto f = text::ParseFloat(digits)) return nlohmann::json(*f);
      return std::nullopt;
    }
    case Kind::Float: {
      // JSON has no infinities or NaN: those nodes have no plain form here.
      if (s.find_first_of("nN") != std::string::npos) return std::nullopt;
      std::string digits;
      for (char c : s)
        if (c != '_') digits += c;
      if (auto f = text::ParseFloat(digits)) return nlohmann::json(*f);
      return std::nullopt;
    }
    case Kind::Str: return nlohmann::json(s);
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, nlohmann::json> Unknown::Values() const {
  std::map<std::string, nlohmann::json> out;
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

Result<std::map<std::string, YAML::Node>> versionedKeys(std::string_view file, std::string_view bytes) {
  auto docs = parseDocuments(file, bytes);
  if (!docs) return Fail(docs.error());
  std::map<std::string, YAML::Node> keys;
  if (!docs->first || docs->first->IsNull()) return keys;
  const YAML::Node& top = *docs->first;
  if (!top.IsMap()) {
    auto err = typeError(top, "map[string]yaml.Node");
    return Fail(errors::Wrapf(err, "parse {}", file));
  }
  for (const auto& kv : top) {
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
  auto doc = onlyDocument(file, bytes);
  if (!doc) return doc.error();
  Error err = decodeRecord(*doc, "settings.Preferences",
      {
          {"version", [&](const YAML::Node& v) { return decodeText(v, p.Version); }},
          {"default_host", [&](const YAML::Node& v) { return decodeText(v, p.DefaultHost); }},
          {"git_protocol", [&](const YAML::Node& v) { return decodeText(v, p.GitProtocol); }},
          {"editor", [&](const YAML::Node& v) { return decodeText(v, p.Editor); }},
          {"prompt", [&](const YAML::Node& v) { return decodeText(v, p.Prompt); }},
          {"pager", [&](const YAML::Node& v) { return decodeText(v, p.Pager); }},
          {"browser", [&](const YAML::Node& v) { return decodeText(v, p.Browser); }},
          {"color", [&](const YAML::Node& v) { return decodeText(v, p.Color); }},
          {"hyperlinks", [&](const YAML::Node& v) { return decodeText(v, p.Hyperlinks); }},
          {"markdown", [&](const YAML::Node& v) { return decodeText(v, p.Markdown); }},
          {"remote", [&](const YAML::Node& v) { return decodeText(v, p.Remote); }},
          {"http_timeout", [&](const YAML::Node& v) { return decodeText(v, p.HTTPTimeout); }},
          {"aliases", [&](const YAML::Node& v) { p.Aliases.clear(); return decodeTextMap(v, p.Aliases); }},
          {"extensions", [&](const YAML::Node& v) { return decodeText(v, p.Extensions); }},
          {"extension_hosts", [&](const YAML::Node& v) { return decodeTextList(v, p.ExtensionHosts); }},
          {"extension_owners", [&](const YAML::Node& v) { return decodeTextList(v, p.ExtensionOwners); }},
      },
      &p.Unknown, strict);
  // A key with a default that is left empty has its default: the writer
  // stores a default as no value, and must read back what it wrote.
  const Preferences defaults;
  for (auto field : {&Preferences::GitProtocol, &Preferences::Prompt, &Preferences::Color, &Preferences::Hyperlinks,
                     &Preferences::Markdown, &Preferences::HTTPTimeout, &Preferences::Extensions})
    if ((p.*field).empty()) p.*field = defaults.*field;
  return wrapParse(file, err);
}

Error decode(std::string_view file, std::string_view bytes, Hosts& h, bool strict) {
  auto doc = onlyDocument(file, bytes);
  if (!doc) return doc.error();
  auto hosts = [&](const YAML::Node& v) -> Error {
    h.Hosts.clear();
    if (v.IsNull()) return {};
    if (!v.IsMap()) return typeError(v, "map[string]settings.Host");
    for (const auto& kv : v) {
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
                                          {"version", [&](const YAML::Node& v) { return decodeText(v, h.Version); }},
                                          {"hosts", hosts},
                                      },
                                      &h.Unknown, strict));
}

Error decode(std::string_view file, std::string_view bytes, Policy& p, bool strict) {
  auto doc = onlyDocument(file, bytes);
  if (!doc) return doc.error();
  return wrapParse(file, decodeRecord(*doc, "settings.Policy",
      {
          {"extensions", [&](const YAML::Node& v) { return decodeText(v, p.Extensions); }},
          {"extension_hosts", [&](const YAML::Node& v) { return decodeTextList(v, p.ExtensionHosts); }},
          {"extension_owners", [&](const YAML::Node& v) { return decodeTextList(v, p.ExtensionOwners); }},
          {"extension_credentials", [&](const YAML::Node& v) { return decodeText(v, p.ExtensionCredentials); }},
      },
      nullptr, strict));
}

Result<std::string> encode(const Preferences& p) {
  Out o = Out::Map();
  o.add("version", Out::Text(p.Version));
  addText(o, "default_host", p.DefaultHost);
  addText(o, "git_protocol", p.GitProtocol);
  addText(o, "editor", p.Editor);
  addText(o, "prompt", p.Prompt);
  addText(o, "pager", p.Pager);
  addText(o, "browser", p.Browser);
  addText(o, "color", p.Color);
  addText(o, "hyperlinks", p.Hyperlinks);
  addText(o, "markdown", p.Markdown);
  addText(o, "remote", p.Remote);
  addText(o, "http_timeout", p.HTTPTimeout);
  if (!p.Aliases.empty()) o.add("aliases", textMap(p.Aliases));
  addText(o, "extensions", p.Extensions);
  auto list = [](const std::vector<std::string>& v) {
    Out s = Out::Seq();
    for (const auto& x : v) s.items.push_back(Out::Text(x));
    return s;
  };
  if (!p.ExtensionHosts.empty()) o.add("extension_hosts", list(p.ExtensionHosts));
  if (!p.ExtensionOwners.empty()) o.add("extension_owners", list(p.ExtensionOwners));
  addUnknown(o, p.Unknown);
  return render(o);
}

Result<std::string> encode(const Hosts& h) {
  Out o = Out::Map();
  o.add("version", Out::Text(h.Version));
  Out hosts = Out::Map();
  for (const auto& [url, host] : h.Hosts) hosts.add(url, hostOut(host));
  o.add("hosts", std::move(hosts));
  addUnknown(o, h.Unknown);
  return render(o);
}

}  // namespace vn::settings
