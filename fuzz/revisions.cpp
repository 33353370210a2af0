// Revisions from a server before they reach git: what the rule lets through
// is a full object id and nothing git could read otherwise, and a refusal
// names the field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/confined/names.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace confined = vn::platform::confined;
  std::string_view value(reinterpret_cast<const char*>(data), size);
  vn::Error refused = confined::CheckRevision(value, "merge_base");
  check(!refused == confined::IsObjectID(value));
  if (refused) {
    check(refused.Message().starts_with("merge_base "));
    return 0;
  }
  check(value.size() == 40 || value.size() == 64);
  for (char c : value) check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // An object id is a valid name as well, and never an option.
  check(!confined::CheckGitRef(value) && !confined::CheckGitArgument(value));
  return 0;
}
