#include "internal/platform/data/stamps.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "internal/platform/data/time.h"

namespace vn::data {

namespace {

bool stampDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
int stampPair(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Eight bytes of a line as one word; the checks below read its bytes in
// memory order, the lowest first.
std::uint64_t stampWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// The bytes of an eight-byte pattern that are digits ('0'), or those that
// are not, as a mask of whole bytes.
constexpr std::uint64_t stampMask(std::string_view pattern, bool digits) {
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < 8; ++k)
    if ((pattern[k] == '0') == digits) m |= std::uint64_t{0xff} << (8 * k);
  return m;
}
// The pattern's other bytes in their places.
constexpr std::uint64_t stampSeparators(std::string_view pattern) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k)
    if (pattern[k] != '0') v |= std::uint64_t{static_cast<unsigned char>(pattern[k])} << (8 * k);
  return v;
}
// Zero when every byte that `mask` selects is an ASCII digit; otherwise the
// first such byte that is not has a bit set in its high half. A digit has
// the high half 3, and still has it after adding 6 to the low half.
std::uint64_t stampNonDigits(std::uint64_t w, std::uint64_t mask) {
  constexpr std::uint64_t high = 0xf0f0f0f0f0f0f0f0, three = 0x3030303030303030, six = 0x0606060606060606;
  return (((w & high) ^ three) | (((w + six) & high) ^ three)) & mask;
}

int stampDaysIn(int month, int year) {
  if (month == 2) return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

}  // namespace

std::ptrdiff_t StampLength(std::string_view s, bool final) {
  const std::size_t n = s.size();
  const char* p = s.data();
  const auto unknown = [final] { return final ? std::ptrdiff_t{0} : std::ptrdiff_t{-1}; };
  // 2006-01-02T15:04:05 and the fraction's end: in a few word-wide steps
  // when the line is long enough to hold any timestamp and what ends it,
  // else byte by byte.
  std::size_t i = 19;
  if (std::endian::native == std::endian::little && n >= 40) {
    // Bytes 0 to 7, 8 to 15 and 11 to 18.
    static constexpr std::string_view pattern[] = {"0000-00-", "00T00:00", "00:00:00"};
    static constexpr std::uint64_t digits[] = {stampMask(pattern[0], true), stampMask(pattern[1], true),
                                               stampMask(pattern[2], true)};
    static constexpr std::uint64_t others[] = {stampMask(pattern[0], false), stampMask(pattern[1], false),
                                               stampMask(pattern[2], false)};
    static constexpr std::uint64_t separators[] = {stampSeparators(pattern[0]), stampSeparators(pattern[1]),
                                                   stampSeparators(pattern[2])};
    const std::uint64_t a = stampWord(p), b = stampWord(p + 8), c = stampWord(p + 11);
    if ((a & others[0]) != separators[0] || (b & others[1]) != separators[1] || (c & others[2]) != separators[2] ||
        (stampNonDigits(a, digits[0]) | stampNonDigits(b, digits[1]) | stampNonDigits(c, digits[2])) != 0) {
      return 0;
    }
    if (p[19] == '.') {
      const std::uint64_t f = stampNonDigits(stampWord(p + 20), ~std::uint64_t{0});
      std::size_t digits = f == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(f)) / 8;
      if (digits == 8 && stampDigit(p[28])) {
        if (stampDigit(p[29])) return 0;
        digits = 9;
      }
      if (digits == 0) return 0;
      i = 20 + digits;
    }
  } else {
    static constexpr char fixed[] = "0000-00-00T00:00:00";
    const std::size_t known = std::min<std::size_t>(n, 19);
    for (std::size_t k = 0; k < known; ++k) {
      if (fixed[k] == '0' ? !stampDigit(p[k]) : p[k] != fixed[k]) return 0;
    }
    if (n < 19) return unknown();
    if (i < n && p[i] == '.') {
      const std::size_t first = ++i;
      while (i < n && stampDigit(p[i])) ++i;
      if (i - first > 9) return 0;
      if (i == n) return unknown();
      if (i == first) return 0;
    }
  }
  // The digits are in their places: the ranges, by their first digits
  // where that tells.
  const bool month = p[5] == '0' ? p[6] != '0' : p[5] == '1' && p[6] <= '2';
  const bool day = p[8] < '2' ? p[8] == '1' || p[9] != '0' : p[8] == '2' || p[8] == '3';
  if (!month || !day || p[11] > '2' || (p[11] == '2' && p[12] > '3') || p[14] > '5' || p[17] > '5') return 0;
  if ((p[8] == '3' || (p[8] == '2' && p[9] == '9')) &&
      stampPair(p + 8) > stampDaysIn(stampPair(p + 5), stampPair(p) * 100 + stampPair(p + 2))) {
    return 0;
  }
  if (i == n) return unknown();
  if (p[i] == 'Z') {
    ++i;
  } else if (p[i] == '+' || p[i] == '-') {
    static constexpr char zone[] = "00:00";
    for (std::size_t k = 0; k < 5; ++k) {
      if (i + 1 + k == n) return unknown();
      const char z = p[i + 1 + k];
      if (zone[k] == '0' ? !stampDigit(z) : z != ':') return 0;
    }
    if (stampPair(p + i + 1) > 23 || stampPair(p + i + 4) > 59) return 0;
    i += 6;
  } else {
    return 0;
  }
  if (i == n) {
    if (!final) return -1;
  } else if (p[i] != ' ' && p[i] != '\r' && p[i] != '\n') {
    return 0;
  }
  // The first instant there is stands for no time at all.
  if (p[0] == '0' && p[1] == '0' && p[2] == '0' && p[3] <= '1' && ParseTime(s.substr(0, i)).IsZero()) return 0;
  return static_cast<std::ptrdiff_t>(i);
}

std::size_t CopyWithoutStamps(std::string_view lines, char* out) {
  const char* p = lines.data();
  const char* const end = p + lines.size();
  char* o = out;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* next = nl == nullptr ? end : nl + 1;
    const std::string_view line(p, static_cast<std::size_t>(next - p));
    std::ptrdiff_t k = StampLength(line, true);
    if (k > 0 && static_cast<std::size_t>(k) < line.size() && line[static_cast<std::size_t>(k)] == ' ') ++k;
    const std::size_t skip = k > 0 ? static_cast<std::size_t>(k) : 0;
    std::memcpy(o, p + skip, line.size() - skip);
    o += line.size() - skip;
    p = next;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace vn::data
