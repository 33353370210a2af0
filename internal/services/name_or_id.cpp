/*
 * Provides the text comparisons behind NameOrID: foldEqual serves its case-insensitive pass, and
 * numericKey decides whether a key is tried as an ID first.
 */
#include "internal/services/name_or_id.h"

#include <utf8proc.h>

namespace vn::services {

namespace {
// One representative of a rune's simple case-folding orbit.
char32_t folded(char32_t r) {
  // Upper case comes first to join runes that share a capital: final and plain sigma both end as
  // plain sigma.
  auto c = static_cast<utf8proc_int32_t>(r);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(c)));
}
}  // namespace

bool foldEqual(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    // One rune is set against one rune, so ß never equals ss.
    auto ra = text::DecodeRune(a);
    auto rb = text::DecodeRune(b);
    a.remove_prefix(static_cast<std::size_t>(ra.size));
    b.remove_prefix(static_cast<std::size_t>(rb.size));
    if (ra.r == rb.r) continue;
    if (folded(ra.r) != folded(rb.r) && utf8proc_tolower(static_cast<utf8proc_int32_t>(ra.r)) !=
                                            utf8proc_tolower(static_cast<utf8proc_int32_t>(rb.r))) {
      return false;
    }
  }
  return a.empty() && b.empty();
}

std::optional<std::int64_t> numericKey(std::string_view key) {
  if (key.empty()) return std::nullopt;
  std::string_view digits = key;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // A number past 64 bits counts as none, so Find goes on to take it for a name.
  auto n = text::ParseInt(key, 10, 64);
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace vn::services
