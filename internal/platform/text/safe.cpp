#include "internal/platform/text/safe.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "internal/platform/text/text.h"

namespace vn::text {

namespace {

bool plainASCII(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n'; }

// Whether all eight bytes of w are printable ASCII (0x20 to 0x7E): most of
// any forge text, copied without a look at each byte.
bool printableWord(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  // A byte below 0x20 borrows into its high bit; one of 0x7F or more has it
  // set once 1 is added (a carry only comes out of 0xFF, caught itself).
  const std::uint64_t low = (w - 0x20 * ones) & ~w & highs;
  const std::uint64_t high = ((w + ones) | w) & highs;
  return (low | high) == 0;
}

}  // namespace

std::size_t PrintableRun(std::string_view s) {
  std::size_t i = 0;
  std::uint64_t w;
  for (; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (!printableWord(w)) break;
  }
  // Fewer than eight bytes after printable words: the last eight, read
  // again in part, mostly settle them at once.
  if (i >= 8 && i < s.size() && i + 8 > s.size()) {
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    if (printableWord(w)) return s.size();
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) - 0x20u < 0x5Fu) ++i;
  return i;
}

namespace {

// The safe characters of s appended to out; with `line`, tabs and line
// feeds become one space each. Runs of safe bytes are copied whole.
void appendSafe(std::string& out, std::string_view s, bool line) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the safe bytes not copied yet
  std::size_t i = 0;
  while (i < n) {
    i += PrintableRun(s.substr(i));
    if (i == n) break;
    auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
      if (plainASCII(b) && !line) {
        ++i;
        continue;
      }
      out.append(p + run, i - run);
      if (plainASCII(b)) out.push_back(' ');  // a tab or line feed in a line
      run = ++i;                              // an unsafe ASCII control goes
      continue;
    }
    auto r = DecodeRune(s.substr(i));
    const auto size = static_cast<std::size_t>(r.size);
    const bool invalid = r.r == RuneError && r.size == 1;
    if (!invalid && !IsUnsafe(r.r)) {
      i += size;
      continue;
    }
    out.append(p + run, i - run);
    if (invalid) AppendRune(out, RuneError);
    i += size;
    run = i;
  }
  out.append(p + run, n - run);
}

}  // namespace

bool IsUnsafe(char32_t r) {
  if (r < 0x20) return r != '\t' && r != '\n';
  if (r < 0x7F) return false;
  if (r <= 0x9F) return true;
  if (r < 0xAD) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

void AppendSafe(std::string& out, std::string_view s) { appendSafe(out, s, false); }
void AppendSafeLine(std::string& out, std::string_view s) { appendSafe(out, s, true); }

// A CR goes as every control does, which makes CR LF a line feed.
std::string SafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendSafe(out, text, false);
  return out;
}

std::string SafeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendSafe(out, text, true);
  return out;
}

}  // namespace vn::text
