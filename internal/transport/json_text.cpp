/*
 * Turns JSON text into a tree of values and back into compact text. Parsing gives the jsontext
 * reader a builder whose methods make one node per JSON value, with containers taking over their
 * finished children. Encoding walks the tree recursively and appends to a single string.
 */
#include "internal/transport/json_text.h"

#include "internal/platform/jsontext/reader.h"
#include "internal/platform/jsontext/writer.h"

namespace vn::transport {
namespace {

struct JSONBuilder {
  using Value = JSONValue;

  Value Null() { return Value(); }
  Value Bool(bool b) {
    Value v;
    v.kind = Value::Kind::kBool;
    v.boolean = b;
    return v;
  }
  // Numbers keep the text they were written as.
  Value Number(std::string_view text, bool) {
    Value v;
    v.kind = Value::Kind::kNumber;
    // Not converted to a numeric type, so 1.50 keeps its zero and 12345678901234567890 keeps all
    // its digits.
    v.text = std::string(text);
    return v;
  }
  Value String(std::string s) {
    Value v;
    v.kind = Value::Kind::kString;
    v.text = std::move(s);
    return v;
  }
  Value Array(std::vector<Value> items) {
    Value v;
    v.kind = Value::Kind::kArray;
    v.items = std::move(items);
    return v;
  }
  Value Object(std::vector<std::pair<std::string, Value>> members) {
    Value v;
    v.kind = Value::Kind::kObject;
    // Assigning in source order lets a later duplicate win: {"a":1,"a":2} leaves a as 2.
    for (auto& [k, m] : members) v.members[std::move(k)] = std::move(m);
    return v;
  }
};

void encodeString(std::string& out, std::string_view s) { jsontext::AppendString(out, s, jsontext::Invalid::Escape); }

void encode(std::string& out, const JSONValue& v) {
  switch (v.kind) {
    case JSONValue::Kind::kNull: out += "null"; break;
    case JSONValue::Kind::kBool: out += v.boolean ? "true" : "false"; break;
    // Written without quotes or a check, so a value built by hand must hold valid number text
    // here.
    case JSONValue::Kind::kNumber: out += v.text; break;
    case JSONValue::Kind::kString: encodeString(out, v.text); break;
    case JSONValue::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items) {
        if (!first) out += ',';
        first = false;
        encode(out, item);
      }
      out += ']';
      break;
    }
    case JSONValue::Kind::kObject: {
      out += '{';
      bool first = true;
      // The map iterates in name order, so {"b":1,"a":[]} is written as {"a":[],"b":1}.
      for (const auto& [k, m] : v.members) {
        if (!first) out += ',';
        first = false;
        encodeString(out, k);
        out += ':';
        encode(out, m);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

Result<JSONValue> ParseJSON(std::string_view in) {
  JSONBuilder b;
  return jsontext::Read(in, b);
}

std::string EncodeJSON(const JSONValue& v) {
  std::string out;
  encode(out, v);
  return out;
}

}  // namespace vn::transport
