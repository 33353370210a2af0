#include <algorithm>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"

namespace vn::yaml {

// clang-format off
Out Out::Text(std::string s) { Out o; o.t = T::Text; o.text = std::move(s); return o; }
Out Out::Bool(bool v) { Out o; o.t = T::Bool; o.b = v; return o; }
Out Out::Int(std::int64_t v) { Out o; o.t = T::Int; o.i = v; return o; }
Out Out::Of(Node n) { Out o; o.t = T::Node; o.node = std::move(n); return o; }
Out Out::Map() { Out o; o.t = T::Map; return o; }
Out Out::Seq() { Out o; o.t = T::Seq; return o; }
// clang-format on

Out& Out::add(std::string key, Out v) {
  entries.push_back(Entry{std::move(key), std::move(v)});
  return *this;
}

Out& Out::addOptional(std::string key, Out v) {
  v.optional = true;
  return add(std::move(key), std::move(v));
}

namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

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
  if (PlainKind(s) != Kind::Str) return true;
  static const std::set<std::string_view> old = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no", "No",
                                                 "NO", "on", "On",  "ON",  "off", "Off", "OFF", "<<", "="};
  if (old.count(s)) return true;
  // Dates, times and sexagesimal numbers start with a digit and hold only
  // digits and punctuation.
  if (!s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '+' || s[0] == '-' || s[0] == '.')) {
    bool numeric = true;
    for (char c : s)
      if (!((c >= '0' && c <= '9') || std::strchr("+-.:_eE ", c) != nullptr || c == 'T' || c == 't' || c == 'Z' ||
            c == 'z'))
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
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02X}", c);
        else out += ch;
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

std::string tagPrefix(const Node& n) {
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

std::string nodeScalar(const Node& n, bool flow) {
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

bool explicitKey(const Node& k, const std::string& written) {
  return !(k.IsScalar() || k.IsNull()) || written.size() > kImplicitKeyLimit;
}

std::string flowNode(const Node& n);

std::string flowKey(const Node& k) {
  if (k.IsScalar() || k.IsNull()) return nodeScalar(k, true);
  return flowNode(k);
}

std::string flowNode(const Node& n) {
  if (n.IsMap()) {
    std::string out = tagPrefix(n) + "{";
    bool first = true;
    for (const auto& kv : n.Entries()) {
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
    for (const auto& item : n.Items()) {
      if (!first) out += ", ";
      first = false;
      out += flowNode(item);
    }
    return out + "]";
  }
  return nodeScalar(n, true);
}

class Writer {
 public:
  explicit Writer(int step) : step(step) {}

  int step;  // how much deeper each level stands
  std::string out;
  std::string invalid;  // where the first text that is not UTF-8 was found

  // What follows "key:" for n, whose key stands at column indent.
  void valueOf(const Node& n, int indent) { value(Out::Of(n), indent); }

  void mapEntries(const std::vector<Entry>& entries, int indent) {
    for (const auto& [k, v] : entries) {
      if (v.optional) continue;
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

  void checkNode(const Node& n) {
    if (!invalid.empty()) return;
    checkText(n.Tag());
    if (n.IsScalar()) checkText(n.Scalar());
    if (n.IsMap())
      for (const auto& kv : n.Entries()) checkNode(kv.first), checkNode(kv.second);
    if (n.IsSequence())
      for (const auto& item : n.Items()) checkNode(item);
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
      case Out::T::Int: out += fmt::format(" {}\n", v.i); return;
      case Out::T::Map:
        if (std::all_of(v.entries.begin(), v.entries.end(), [](const Entry& e) { return e.second.optional; })) {
          out += " {}\n";
          return;
        }
        out += '\n';
        mapEntries(v.entries, indent + step);
        return;
      case Out::T::Seq:
        if (v.items.empty()) {
          out += " []\n";
          return;
        }
        out += '\n';
        for (const auto& item : v.items) {
          out.append(indent + step, ' ');
          out += '-';
          value(item, indent + step);
        }
        return;
      case Out::T::Node:
        checkNode(v.node);
        node(v.node, indent);
        return;
    }
  }

  // The tag of a block collection on the line of its key, without the
  // space that a tag before a scalar takes.
  static std::string blockTag(const Node& n) {
    std::string tag = tagPrefix(n);
    if (tag.empty()) return "\n";
    tag.pop_back();
    return " " + tag + "\n";
  }

  void node(const Node& n, int indent) {
    const bool flow = n.Style() == NodeStyle::Flow;
    if (n.IsMap() && n.size() > 0 && !flow) {
      out += blockTag(n);
      for (const auto& kv : n.Entries()) {
        const std::string written = flowKey(kv.first);
        key(written, explicitKey(kv.first, written), indent + step);
        node(kv.second, indent + step);
      }
      return;
    }
    if (n.IsSequence() && n.size() > 0 && !flow) {
      out += blockTag(n);
      for (const auto& item : n.Items()) {
        out.append(indent + step, ' ');
        out += '-';
        node(item, indent + step);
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

}  // namespace

Result<std::string> Write(const Out& top) { return WriteEntries(top.entries, 0, 4); }

Result<std::string> WriteEntries(const std::vector<Entry>& entries, int indent, int step) {
  Writer w(step);
  w.mapEntries(entries, indent);
  if (!w.invalid.empty()) return Fail(errors::Format("the text at {} is not valid UTF-8", w.invalid));
  return std::move(w.out);
}

std::string Inline(const Node& n) { return flowNode(n); }

std::string WriteValue(const Node& n, int indent, int step) {
  Writer w(step);
  w.valueOf(n, indent);
  return std::move(w.out);
}

bool Same(const Node& a, const Node& b) {
  if (a.Type() != b.Type() || a.Tag() != b.Tag() || a.Scalar() != b.Scalar()) return false;
  if ((a.IsMap() || a.IsSequence()) && a.Style() != b.Style()) return false;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.Entries().size(); ++i)
    if (!Same(a.Entries()[i].first, b.Entries()[i].first) || !Same(a.Entries()[i].second, b.Entries()[i].second))
      return false;
  for (std::size_t i = 0; i < a.Items().size(); ++i)
    if (!Same(a.Items()[i], b.Items()[i])) return false;
  return true;
}

bool Same(const Out& v, const Node& n) {
  if (v.optional && n.IsNull()) return true;
  switch (v.t) {
    case Out::T::Text: return n.IsScalar() && n.Scalar() == v.text;
    case Out::T::Bool:
      return n.IsScalar() && ScalarKind(n) == Kind::Bool && (n.Scalar()[0] == 't' || n.Scalar()[0] == 'T') == v.b;
    case Out::T::Int: return n.IsScalar() && ScalarKind(n) == Kind::Int && n.Scalar() == fmt::format("{}", v.i);
    case Out::T::Node: return Same(v.node, n);
    case Out::T::Map: {
      if (!n.IsMap()) return false;
      // An optional entry may stand in the text or not.
      std::size_t at = 0;
      for (const auto& [key, value] : v.entries) {
        if (at < n.size()) {
          const auto& [k, was] = n.Entries()[at];
          if (k.IsScalar() && k.Scalar() == key && Same(value, was)) {
            ++at;
            continue;
          }
        }
        if (!value.optional) return false;
      }
      return at == n.size();
    }
    case Out::T::Seq:
      if (!n.IsSequence() || n.size() != v.items.size()) return false;
      for (std::size_t i = 0; i < v.items.size(); ++i)
        if (!Same(v.items[i], n.Items()[i])) return false;
      return true;
  }
  return false;
}

}  // namespace vn::yaml
