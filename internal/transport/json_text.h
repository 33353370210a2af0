// A small JSON reader and writer that keeps numbers as the text they were
// written as, for re-encoding bodies without changing their values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::transport {

struct JSONValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // the number as written, or the decoded string
  std::vector<JSONValue> items;
  std::map<std::string, JSONValue> members;  // a repeated name keeps its last value
};

// One JSON value, white space around it allowed, nothing else.
Result<JSONValue> ParseJSON(std::string_view in);
// Compact, members in ascending name order, "<", ">" and "&" not escaped.
std::string EncodeJSON(const JSONValue& v);

}  // namespace vn::transport
