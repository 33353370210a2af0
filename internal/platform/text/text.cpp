/*
 * Decodes, classifies, quotes, trims, splits and parses UTF-8 text, and turns numbers into text
 * and back. The rune scans step through a view by the width DecodeRune returns, so its rule that a
 * bad byte has width 1 sets how they treat malformed input. Quoting builds on that decoder and on
 * the printable test, and the number parsers use Quote to show the rejected input in their errors.
 * Functions keep no state between calls. The trimming functions return views into the caller's
 * buffer, which must outlive them, while the splitting ones return copies.
 */
#include "internal/platform/text/text.h"
#include "internal/platform/text/cut.h"
#include "internal/platform/text/quote.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vn::text {

// Width 0 comes back only for empty input, so a loop that checks its bounds first moves on at each
// step. A genuine U+FFFD in the text has width 3, which is why callers test for RuneError together
// with size 1 to detect a bad byte.
Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {RuneError, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode ASCII in overlong form.
  // For C3 A9, (0x03 << 6) | 0x29 gives 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {RuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (at(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1)) return {RuneError, 1};
    auto b1 = at(1);
    // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F
    // would encode a surrogate (U+D800 to U+DFFF).
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return {RuneError, 1};
    if (!cont(2)) return {RuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (at(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1)) return {RuneError, 1};
    auto b1 = at(1);
    // The same check for four bytes: below 0x90 after 0xF0 is overlong, and above 0x8F after 0xF4
    // lies beyond U+10FFFF.
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return {RuneError, 1};
    if (!cont(2) || !cont(3)) return {RuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F)),
            4};
  }
  return {RuneError, 1};
}

// Surrogates and values above U+10FFFF are replaced by U+FFFD first, so what is appended is valid
// UTF-8 for any r.
void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = RuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto r = DecodeRune(s.substr(i));
    if (r.r == RuneError && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

// Lets a reader of chunks tell a character split at the end from a malformed one. E2 80 gives
// true, while E0 80 gives false, since no third byte can make it valid. Input as long as its lead
// byte asks for gives false, even if malformed.
bool IncompleteRune(std::string_view s) {
  if (s.empty()) return false;
  auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t need;
  // The range allowed for the second byte; it narrows for the same four lead bytes that DecodeRune
  // treats specially, and the two must stay in step.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (s.size() >= need) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
  }
  return true;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += DecodeRune(s.substr(i)).size;
  return n;
}

// The three dots come on top of the limit and only when something was cut: "abcdef" cut to 3 gives
// "abc...", while "abc" comes back unchanged. A cut never falls inside a valid multi-byte
// character.
std::string CutRunes(std::string_view s, std::size_t runes) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < runes && i < s.size(); ++n) i += static_cast<std::size_t>(DecodeRune(s.substr(i)).size);
  if (i >= s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + "...";
}

namespace {

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool isPrint(char32_t r) {
  if (r == ' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  // Spaces other than U+0020, format characters, controls and unassigned code points reach the
  // default. U+00A0, for example, is a separator and so gets escaped by Quote.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

const char hexDigits[] = "0123456789abcdef";

}  // namespace

bool IsPrint(char32_t r) { return isPrint(r); }

namespace {

// Shared by Quote and QuoteToASCII; asciiOnly only narrows which characters are copied as they
// are. The order of the tests matters: bad bytes, then the quote and backslash, then printable
// characters, then named escapes, then numeric ones.
std::string quoteWith(std::string_view s, bool asciiOnly) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto [r, size] = DecodeRune(s.substr(i));
    // Must come before the printable test: U+FFFD is itself printable, so a bad byte would
    // otherwise be shown as a replacement character and its value lost.
    if (size == 1 && r == RuneError) {
      out += "\\x";
      auto b = static_cast<unsigned char>(s[i]);
      out += hexDigits[b >> 4];
      out += hexDigits[b & 15];
      i += 1;
      continue;
    }
    i += size;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (asciiOnly ? r < 0x80 && isPrint(r) : isPrint(r)) {
      AppendRune(out, r);
      continue;
    }
    // Each continue belongs to the enclosing loop, so a named escape skips the numeric forms
    // below.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    char buf[16];
    if (r < ' ' || r == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
    }
    out += buf;
  }
  out += '"';
  return out;
}

}  // namespace

std::string Quote(std::string_view s) { return quoteWith(s, false); }
std::string QuoteToASCII(std::string_view s) { return quoteWith(s, true); }

// clang-format off
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  // The Latin-1 spaces are settled above, so the other characters below 0x100 leave before the
  // wider ranges are compared.
  if (r < 0x100) return false;
  // U+200B, the zero-width space, lies just past the 0x2000 to 0x200A range and is not white space
  // here, so trimming keeps it.
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}
// clang-format on

namespace {
// The spaces among the one-byte runes.
bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string_view TrimLeftSpace(std::string_view s) {
  while (!s.empty()) {
    if (auto c = static_cast<unsigned char>(s.front()); c < 0x80) {
      if (!asciiSpace(c)) break;
      s.remove_prefix(1);
      continue;
    }
    auto r = DecodeRune(s);
    if (!(r.size > 1 || r.r != RuneError) || !IsSpace(r.r)) break;
    s.remove_prefix(r.size);
  }
  return s;
}

// Works backwards: ASCII is settled from the last byte alone; otherwise it steps back over at most
// three continuation bytes to a possible lead byte and decodes from there. For text ending in C2
// A0 it starts at C2, finds U+00A0 and drops both bytes.
std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty()) {
    if (auto c = static_cast<unsigned char>(s.back()); c < 0x80) {
      if (!asciiSpace(c)) break;
      s.remove_suffix(1);
      continue;
    }
    // Find the start of the last rune.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto r = DecodeRune(s.substr(start));
    // In "a" followed by a stray 0x80, the step back lands on "a", whose width 1 doesn't reach the
    // end, so trimming stops and the stray byte stays.
    if (start + r.size != s.size()) {
      // Not a whole rune at the end: an invalid byte, which is no space.
      break;
    }
    if (!IsSpace(r.r)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  // start is npos between fields and holds the offset of the current field's first byte inside
  // one, so runs of spaces and leading or trailing ones yield no empty fields.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    auto r = DecodeRune(s.substr(i));
    bool sp = IsSpace(r.r) && !(r.r == RuneError && r.size == 1);
    if (sp) {
      if (start != std::string_view::npos) {
        out.emplace_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.size;
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator is found at every position without advancing, which would make the loop
  // below endless, so the text is split into runes instead. Empty s then gives no elements at all.
  if (sep.empty()) {
    for (std::size_t i = 0; i < s.size();) {
      auto n = DecodeRune(s.substr(i)).size;
      out.emplace_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    // Searching resumes after the whole separator, so matches don't overlap and a trailing
    // separator leaves an empty last element: "a," gives "a" and "".
    start = pos + sep.size();
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Bytes of 0x80 and above are left alone, so UTF-8 sequences stay intact and the length doesn't
// change.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// substr clamps to the length of s, so an s shorter than p simply compares unequal.
bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  // The size test must come first, or the subtraction would wrap around and substr would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different sizes can't match.
  if (a.size() != b.size()) return false;
  // Most names compared are spelled alike already.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Callers pass the input as they received it, sign included, and Quote keeps control characters in
// it from reaching the message raw.
Error numError(std::string_view fn, std::string_view s, std::string_view what) {
  return errors::New("strconv." + std::string(fn) + ": parsing " + Quote(s) + ": " + std::string(what));
}

// Returns false on syntax error; sets overflow when the value does not fit
// in 64 bits.
bool parseDigits(std::string_view s, int base, bool& overflow, std::uint64_t& out) {
  bool underscores = false;
  if (base == 0) {
    base = 10;
    if (!s.empty() && s[0] == '0') {
      // The size test asks for something after the prefix. A bare "0x" falls to the octal branch
      // instead, where x is no octal digit, and so is a syntax error.
      if (s.size() >= 3 && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] == 'o' || s[1] == 'O')) {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s.remove_prefix(2);
      } else {
        // A leading zero alone means octal: "017" leaves "17", and 1 * 8 + 7 gives 15. For plain
        // "0" nothing is left, and the value is zero.
        base = 8;
        s.remove_prefix(1);
        if (s.empty()) {
          out = 0;
          return true;
        }
      }
      underscores = true;
    } else {
      underscores = true;
    }
  }
  if (s.empty()) return false;
  std::uint64_t v = 0;
  overflow = false;
  char last = '_';  // a leading underscore after a prefix is allowed by Go
  bool sawDigit = false;
  for (char c : s) {
    int d;
    if (c == '_' && underscores) {
      if (last == '_' && sawDigit) return false;
      last = '_';
      continue;
    }
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    sawDigit = true;
    last = c;
    // Once the value overflows, the scan still goes on, so a bad character later in the text is
    // reported as a syntax error rather than as out of range.
    if (!overflow) {
      // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with v
      // at 1844674407370955161, the digit 5 still fits and reaches the 64-bit maximum, while 6
      // overflows.
      if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
        overflow = true;
      else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
  }
  if (underscores && last == '_') return false;
  if (!sawDigit) return false;
  // After an overflow this is only the value of the leading digits, so callers must look at
  // overflow before using it.
  out = v;
  return true;
}

}  // namespace

Result<std::uint64_t> ParseUint(std::string_view s, int base, int bitSize) {
  if (s.empty()) return Fail(numError("ParseUint", s, "invalid syntax"));
  if (bitSize == 0) bitSize = 64;
  bool overflow = false;
  std::uint64_t v = 0;
  if (!parseDigits(s, base, overflow, v)) return Fail(numError("ParseUint", s, "invalid syntax"));
  // Shifting a 64-bit value by 64 is undefined, hence the separate branch. A bitSize of 8 gives a
  // maximum of 255.
  std::uint64_t max = bitSize >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((std::uint64_t{1} << bitSize) - 1);
  if (overflow || v > max) return Fail(numError("ParseUint", s, "value out of range"));
  return v;
}

Result<std::int64_t> ParseInt(std::string_view s, int base, int bitSize) {
  if (s.empty()) return Fail(numError("ParseInt", s, "invalid syntax"));
  if (bitSize == 0) bitSize = 64;
  std::string_view digits = s;
  bool neg = false;
  // The sign is taken off here because parseDigits accepts none, which also makes a second sign a
  // syntax error.
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool overflow = false;
  std::uint64_t v = 0;
  // Plain decimal digits too few to overflow (lengths, status codes) need
  // none of the general reader's rules.
  if (base == 10 && !digits.empty() && digits.size() <= 18 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Eighteen nines are below 2^63, so this sum can't overflow; the bitSize check below still
    // applies to it.
    for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  } else if (digits.empty() || !parseDigits(digits, base, overflow, v)) {
    return Fail(numError("ParseInt", s, "invalid syntax"));
  }
  // The size of the lowest negative value, one more than the highest positive one. With bitSize 8
  // it is 128, so 127 and -128 pass while 128 fails.
  std::uint64_t cutoff = std::uint64_t{1} << (bitSize - 1);
  if (overflow || (!neg && v >= cutoff) || (neg && v > cutoff))
    return Fail(numError("ParseInt", s, "value out of range"));
  // Negating as unsigned avoids signed overflow for the lowest value, whose positive counterpart
  // doesn't fit in int64_t.
  if (neg) return static_cast<std::int64_t>(0 - v);
  return static_cast<std::int64_t>(v);
}

Result<long long> Atoi(std::string_view s) {
  auto r = ParseInt(s, 10, 64);
  if (!r) {
    auto msg = r.error().Message();
    // Go reports Atoi errors under its own name.
    constexpr std::string_view from = "strconv.ParseInt";
    if (msg.rfind(from, 0) == 0) msg = "strconv.Atoi" + msg.substr(from.size());
    return Fail(errors::New(msg));
  }
  return *r;
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(numError("ParseBool", s, "invalid syntax"));
}

Result<double> ParseFloat(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (char c : s)
    if (c != '_') t += c;
  std::string_view v = t;
  if (v.empty()) return Fail(numError("ParseFloat", s, "invalid syntax"));
  std::string lower = ToLower(v);
  std::string_view l = lower;
  bool neg = false;
  if (l[0] == '+' || l[0] == '-') {
    neg = l[0] == '-';
    l.remove_prefix(1);
  }
  if (l == "inf" || l == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
  if (l == "nan") return std::nan("");
  // from_chars rejects a leading '+', which Go accepts.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  double out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars reads decimal only and stops at the x of "0x1p4", while strtod reads it whole as
  // 16.
  if (ptr != v.data() + v.size()) {
    // Hexadecimal floats: let strtod decide.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return Fail(numError("ParseFloat", s, "invalid syntax"));
    // ERANGE is also set when a value is too small, so only an infinite result counts as out of
    // range.
    if (errno == ERANGE && std::isinf(out)) return Fail(numError("ParseFloat", s, "value out of range"));
    return out;
  }
  // This code covers both directions and leaves out unset, so strtod decides: 1e400 becomes
  // infinite and fails, while 1e-400 gives a value near or at zero and is returned.
  if (ec == std::errc::result_out_of_range) {
    errno = 0;
    out = std::strtod(t.c_str(), nullptr);
    if (std::isinf(out)) return Fail(numError("ParseFloat", s, "value out of range"));
    return out;
  }
  return out;
}

std::string FormatFloat(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits, then Go's %g layout.
  char buf[64];
  // Without a precision, to_chars yields the fewest digits that read back as the same double. The
  // mantissa digits and exponent are then pulled apart and laid out again below.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);  // d.ddde[+-]XX
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // Go decides the shortest form's layout with a precision of 6.
  constexpr int eprec = 6;
  std::string out = neg ? "-" : "";
  // 100000 has exponent 5 and stays plain, while 1000000 has 6 and becomes 1e+06. At the low end
  // 0.0001 stays plain and 0.00001 becomes 1e-05.
  if (exp < -4 || exp >= eprec) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    // The exponent has at least two digits, so a single one is padded.
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.0001 the exponent is -4, which puts three zeros between the point and the digit.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // Too few digits to reach the point means a whole number: 100000 has the one digit "1" and
  // exponent 5, so five zeros follow.
  if (static_cast<int>(digits.size()) <= exp + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp + 1 - static_cast<int>(digits.size())), '0');
    return out;
  }
  // The point goes after exp + 1 digits: 1.5 has digits "15" and exponent 0, giving "1", the point
  // and "5".
  out += digits.substr(0, static_cast<std::size_t>(exp + 1));
  out += '.';
  out += digits.substr(static_cast<std::size_t>(exp + 1));
  return out;
}

}  // namespace vn::text
