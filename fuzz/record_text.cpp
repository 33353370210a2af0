// Records read from any bytes in one pass and through the value tree: the
// two must end alike, with the same message or the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/record.h"
#include "internal/platform/data/record_fixture_test.h"

namespace {

template <class T>
std::string outcomeOf(const vn::Error& err, const T& out) {
  if (err) return "error: " + err.Message();
  auto v = vn::data::ToValue(out);
  if (!v) return "unencodable: " + v.error().Message();
  std::string json;
  if (auto bad = vn::data::AppendJSON(json, *v, false)) return "unencodable: " + bad.Message();
  return json;
}

template <class T>
void compare(std::string_view text) {
  T fast{}, tree{};
  vn::Error fastErr = vn::data::FromJSON(text, fast);
  auto v = vn::data::ParseJSON(text);
  vn::Error treeErr = v ? vn::data::FromValue(*v, tree) : v.error();
  if (outcomeOf(fastErr, fast) != outcomeOf(treeErr, tree)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare<vn::testrecords::Mixed>(text);
  compare<std::vector<vn::testrecords::Mixed>>(text);
  compare<std::vector<vn::testrecords::Issue>>(text);
  return 0;
}
