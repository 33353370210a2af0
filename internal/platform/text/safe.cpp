#include "internal/platform/text/safe.h"

#include <utf8proc.h>

#include "internal/platform/text/text.h"

namespace vn::text {

namespace {

bool plainASCII(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n'; }

}  // namespace

bool IsUnsafe(char32_t r) {
  if (r < 0x20) return r != '\t' && r != '\n';
  if (r < 0x7F) return false;
  if (r <= 0x9F) return true;
  if (r < 0xAD) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

void AppendSafe(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Copy a run of printable ASCII, tabs and line feeds at once.
      std::size_t j = i;
      while (j < s.size() && plainASCII(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i) {
        out.append(s.substr(i, j - i));
        i = j;
        continue;
      }
      ++i;  // an unsafe ASCII control
      continue;
    }
    auto r = DecodeRune(s.substr(i));
    if (!IsUnsafe(r.r)) {
      if (r.r == RuneError && r.size == 1) {
        AppendRune(out, RuneError);
      } else {
        out.append(s.substr(i, static_cast<std::size_t>(r.size)));
      }
    }
    i += static_cast<std::size_t>(r.size);
  }
}

std::string SafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // A CR LF pair becomes LF: drop the CR and keep the LF for AppendSafe.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      AppendSafe(out, text.substr(start, i - start));
      start = i + 1;
    }
  }
  AppendSafe(out, text.substr(start));
  return out;
}

std::string SafeLine(std::string_view text) {
  std::string out = SafeText(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace vn::text
