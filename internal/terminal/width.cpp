/*
 * Measures and cuts text by the terminal columns it fills, not by its bytes, and changes case by
 * code point. walk is the shared core: it splits a text into grapheme clusters and escape
 * sequences, and StringWidth adds up the widths while Truncate copies pieces until its limit. A
 * cluster takes its width from RuneWidth, raised to 2 for emoji style and flags. The eastAsian
 * flag is passed down through all of these; the overloads without it use the process locale, which
 * is read once.
 */
#include "internal/terminal/width.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "internal/platform/text/text.h"

namespace vn::terminal {

namespace {

// Both ends are included. The table below must stay sorted and free of overlaps, because ambiguous
// searches it by halving.
struct Range {
  char32_t lo, hi;
};

// Characters of East Asian width "A" (ambiguous).
// clang-format off
constexpr Range kAmbiguous[] = {
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE},
    {0x00B0, 0x00B4}, {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0},
    {0x00D7, 0x00D8}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED},
    {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x00FE, 0x00FE},
    {0x0101, 0x0101}, {0x0111, 0x0111}, {0x0113, 0x0113}, {0x011B, 0x011B}, {0x0126, 0x0127},
    {0x012B, 0x012B}, {0x0131, 0x0133}, {0x0138, 0x0138}, {0x013F, 0x0142}, {0x0144, 0x0144},
    {0x0148, 0x014B}, {0x014D, 0x014D}, {0x0152, 0x0153}, {0x0166, 0x0167}, {0x016B, 0x016B},
    {0x01CE, 0x01CE}, {0x01D0, 0x01D0}, {0x01D2, 0x01D2}, {0x01D4, 0x01D4}, {0x01D6, 0x01D6},
    {0x01D8, 0x01D8}, {0x01DA, 0x01DA}, {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261},
    {0x02C4, 0x02C4}, {0x02C7, 0x02C7}, {0x02C9, 0x02CB}, {0x02CD, 0x02CD}, {0x02D0, 0x02D0},
    {0x02D8, 0x02DB}, {0x02DD, 0x02DD}, {0x02DF, 0x02DF}, {0x0300, 0x036F}, {0x0391, 0x03A1},
    {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F},
    {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D},
    {0x2020, 0x2022}, {0x2024, 0x2027}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035},
    {0x203B, 0x203B}, {0x203E, 0x203E}, {0x2074, 0x2074}, {0x207F, 0x207F}, {0x2081, 0x2084},
    {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2105, 0x2105}, {0x2109, 0x2109}, {0x2113, 0x2113},
    {0x2116, 0x2116}, {0x2121, 0x2122}, {0x2126, 0x2126}, {0x212B, 0x212B}, {0x2153, 0x2154},
    {0x215B, 0x215E}, {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2189, 0x2189}, {0x2190, 0x2199},
    {0x21B8, 0x21B9}, {0x21D2, 0x21D2}, {0x21D4, 0x21D4}, {0x21E7, 0x21E7}, {0x2200, 0x2200},
    {0x2202, 0x2203}, {0x2207, 0x2208}, {0x220B, 0x220B}, {0x220F, 0x220F}, {0x2211, 0x2211},
    {0x2215, 0x2215}, {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2223}, {0x2225, 0x2225},
    {0x2227, 0x222C}, {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223C, 0x223D}, {0x2248, 0x2248},
    {0x224C, 0x224C}, {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2264, 0x2267}, {0x226A, 0x226B},
    {0x226E, 0x226F}, {0x2282, 0x2283}, {0x2286, 0x2287}, {0x2295, 0x2295}, {0x2299, 0x2299},
    {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x24E9}, {0x24EB, 0x254B},
    {0x2550, 0x2573}, {0x2580, 0x258F}, {0x2592, 0x2595}, {0x25A0, 0x25A1}, {0x25A3, 0x25A9},
    {0x25B2, 0x25B3}, {0x25B6, 0x25B7}, {0x25BC, 0x25BD}, {0x25C0, 0x25C1}, {0x25C6, 0x25C8},
    {0x25CB, 0x25CB}, {0x25CE, 0x25D1}, {0x25E2, 0x25E5}, {0x25EF, 0x25EF}, {0x2605, 0x2606},
    {0x2609, 0x2609}, {0x260E, 0x260F}, {0x261C, 0x261C}, {0x261E, 0x261E}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x2660, 0x2661}, {0x2663, 0x2665}, {0x2667, 0x266A}, {0x266C, 0x266D},
    {0x266F, 0x266F}, {0x269E, 0x269F}, {0x26BF, 0x26BF}, {0x26C6, 0x26CD}, {0x26CF, 0x26D3},
    {0x26D5, 0x26E1}, {0x26E3, 0x26E3}, {0x26E8, 0x26E9}, {0x26EB, 0x26F1}, {0x26F4, 0x26F4},
    {0x26F6, 0x26F9}, {0x26FB, 0x26FC}, {0x26FE, 0x26FF}, {0x273D, 0x273D}, {0x2776, 0x277F},
    {0x2B56, 0x2B59}, {0x3248, 0x324F}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F}, {0xFFFD, 0xFFFD},
    {0x1F100, 0x1F10A}, {0x1F110, 0x1F12D}, {0x1F130, 0x1F169}, {0x1F170, 0x1F18D},
    {0x1F18F, 0x1F190}, {0x1F19B, 0x1F1AC}, {0xE0100, 0xE01EF}, {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};
// clang-format on

bool ambiguous(char32_t r) {
  // Finds the first range that starts after r; only the one before it can hold r. For 0x00A8 that
  // is {0x00A7, 0x00A8}, a hit. For 0x00A5 it is {0x00A4, 0x00A4}, whose end is too low.
  auto it = std::upper_bound(std::begin(kAmbiguous), std::end(kAmbiguous), r,
                             [](char32_t v, const Range& range) { return v < range.lo; });
  if (it == std::begin(kAmbiguous)) return false;
  --it;
  return r <= it->hi;
}

constexpr char kESC = '\x1b';

// Two of these letters in one cluster make a flag.
bool isRegionalIndicator(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }

// Walks a text as grapheme clusters and escape sequences. For each piece the
// callback gets its bytes, its width and whether it is an escape sequence;
// returning false stops the walk.
template <class F>
void walk(std::string_view s, bool eastAsian, F&& piece) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == kESC) {
      // The sequence is passed on whole with width 0, so a caller can keep it without counting it
      // and never cuts it in half.
      std::size_t n = detail::escapeLength(s.substr(i));
      if (!piece(s.substr(i, n), 0, true)) return;
      i += n;
      continue;
    }
    // One grapheme cluster.
    std::size_t start = i;
    auto first = text::DecodeRune(s.substr(i));
    i += static_cast<std::size_t>(first.size);
    int width = RuneWidth(first.r, eastAsian);
    bool emojiStyle = false;
    int regional = isRegionalIndicator(first.r) ? 1 : 0;
    // Carries what the break rules must remember between pairs of code points, such as whether a
    // flag is already complete. It starts afresh with each cluster.
    utf8proc_int32_t state = 0;
    char32_t prev = first.r;
    // An ESC ends the cluster, so that the outer loop can read it as the start of a sequence.
    while (i < s.size() && s[i] != kESC) {
      auto next = text::DecodeRune(s.substr(i));
      if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(next.r),
                                           &state)) {
        break;
      }
      if (next.r == 0xFE0F) emojiStyle = true;
      if (isRegionalIndicator(next.r)) ++regional;
      // The first code point that has a width decides for the cluster. Later ones add nothing: "e"
      // with a combining accent stays at 1, and emoji joined into one picture count once.
      if (width == 0) width = RuneWidth(next.r, eastAsian);
      prev = next.r;
      i += static_cast<std::size_t>(next.size);
    }
    // U+FE0F asks for the emoji form, which takes two columns even where the base alone takes one.
    // A pair of regional indicators is one flag of two columns, whatever its first letter
    // measured.
    if ((emojiStyle && width == 1) || regional == 2) width = 2;
    if (!piece(s.substr(start, i - start), width, false)) return;
  }
}

}  // namespace

namespace detail {

// Expects s to start with ESC and returns how many bytes belong to the sequence, at least 1, so
// that walk moves on. A lone ESC at the end counts as 1.
std::size_t escapeLength(std::string_view s) {
  if (s.size() < 2) return s.size();
  if (s[1] == '[') {
    std::size_t j = 2;
    // Parameter and intermediate bytes run up to one final byte: in "\x1b[31m" the loop stops at
    // "m" and the result is 5.
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F) {
      ++j;
    }
    if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x40 && static_cast<unsigned char>(s[j]) <= 0x7E) {
      return j + 1;
    }
    return j;  // unfinished: the rest counts as part of the sequence
  }
  if (s[1] == ']') {
    // A link or title sequence ends at BEL or at ESC with a backslash, both counted in:
    // "\x1b]8;;u\x07" gives 7. Without an end it takes the rest of the text, so an address that
    // was cut off is not measured as visible.
    for (std::size_t j = 2; j < s.size(); ++j) {
      if (s[j] == '\x07') return j + 1;
      if (s[j] == kESC && j + 1 < s.size() && s[j + 1] == '\\') return j + 2;
    }
    return s.size();
  }
  return 2;
}

bool eastAsianLocale(std::string_view lcAll, std::string_view lcCtype, std::string_view lang) {
  // The first variable that is not empty decides alone, in the order POSIX gives them.
  std::string_view locale = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  if (locale.empty() || locale == "C" || locale == "POSIX") return false;
  if (locale.size() > 1 && locale[0] == 'C' && (locale[1] == '.' || locale[1] == '-')) return false;
  // Stops at the first separator: "ja" for "ja_JP.UTF-8".
  std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  std::string_view charset, modifier;
  // The modifier has to come off first, or it would be read as part of the charset after the dot.
  if (auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (auto dot = locale.find('.'); dot != std::string_view::npos) charset = locale.substr(dot + 1);
  // This modifier asks for narrow characters and so overrides both the charset and the language.
  if (text::ToLower(modifier).find("cjk_narrow") != std::string::npos) return false;
  std::string cs;
  // Dropping the separators makes spellings equal: "UTF-8" and "utf8" both give "utf8", and
  // "Shift_JIS" gives "shiftjis".
  for (char c : text::ToLower(charset)) {
    if (c != '-' && c != '_') cs.push_back(c);
  }
  static constexpr std::string_view kLegacy[] = {"eucjp",     "euckr", "euccn",   "euctw", "sjis",      "shiftjis",
                                                 "gb2312",    "gbk",   "gb18030", "big5",  "big5hkscs", "jis",
                                                 "iso2022jp", "cp932", "cp936",   "cp949", "cp950"};
  // A legacy East Asian charset is enough whatever the language, so "en_US.eucJP" is wide.
  for (auto legacy : kLegacy) {
    if (cs == legacy) return true;
  }
  // With UTF-8 or no charset the language decides; another charset, as in "ja_JP.ISO-8859-1", is
  // narrow.
  if (!cs.empty() && cs != "utf8") return false;
  std::string lower = text::ToLower(language);
  return lower == "ja" || lower == "ko" || lower == "zh";
}

}  // namespace detail

bool EastAsianLocale() {
  // Worked out at the first call and kept, so widths agree through the whole run even if the
  // environment changes later.
  static const bool eastAsian = [] {
    auto env = [](const char* name) -> std::string_view {
      const char* v = std::getenv(name);
      return v ? v : "";
    };
    return detail::eastAsianLocale(env("LC_ALL"), env("LC_CTYPE"), env("LANG"));
  }();
  return eastAsian;
}

int RuneWidth(char32_t r, bool eastAsian) {
  // Control characters fill no column: C0, DEL and C1.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (r < 0x7F) return 1;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
  // Only a width of 1 is raised. Combining marks from U+0300 are in the ambiguous table too, but
  // their width of 0 must stay or accents would take up room.
  if (w == 1 && eastAsian && ambiguous(r)) return 2;
  return w;
}

int StringWidth(std::string_view s) { return StringWidth(s, EastAsianLocale()); }

int StringWidth(std::string_view s, bool eastAsian) {
  int total = 0;
  bool ascii = true;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) {
      ascii = false;
      break;
    }
  }
  // Printable ASCII takes one column a byte, so the length is the width and the walk is saved. A
  // single control, ESC or non-ASCII byte sends the whole text through walk.
  if (ascii) return static_cast<int>(s.size());
  walk(s, eastAsian, [&](std::string_view, int width, bool) {
    total += width;
    return true;
  });
  return total;
}

std::string Truncate(std::string_view s, int width, std::string_view tail) {
  return Truncate(s, width, tail, EastAsianLocale());
}

std::string Truncate(std::string_view s, int width, std::string_view tail, bool eastAsian) {
  if (StringWidth(s, eastAsian) <= width) return std::string(s);
  int tailWidth = StringWidth(tail, eastAsian);
  // When even the tail is too wide, the tail itself is cut and nothing of s is shown: "..." at
  // width 2 gives "..".
  if (tailWidth > width) return Truncate(tail, width, "", eastAsian);
  // Room for the tail is set aside beforehand. "hello world" at width 8 with "..." has a limit of
  // 5 and becomes "hello...".
  int limit = width - tailWidth;
  std::string out;
  out.reserve(s.size() + tail.size());
  int used = 0;
  bool cut = false;
  walk(s, eastAsian, [&](std::string_view bytes, int w, bool escape) {
    // Sequences are copied even after the cut, so a style or link opened before it still gets its
    // closing sequence.
    if (escape) {
      out.append(bytes);
      return true;
    }
    // A cluster is taken whole or not at all, so the result can be a column short: with a limit of
    // 3, the second of two wide characters is left out. Once cut is set, a later narrow piece that
    // would fit stays out as well.
    if (!cut && used + w <= limit) {
      out.append(bytes);
      used += w;
      return true;
    }
    if (!cut) {
      out.append(tail);
      cut = true;
    }
    return true;
  });
  if (!cut) out.append(tail);
  return out;
}

namespace {

// Maps one code point to one code point, so a change of case that needs several letters is not
// made. The length in bytes may still change, and the reserved size is only a first guess.
template <class Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(map(b)));
      ++i;
      continue;
    }
    auto r = text::DecodeRune(s.substr(i));
    // RuneError with size 1 means a byte that is not valid UTF-8, which is copied as it is. A
    // U+FFFD really present in the text is three bytes long and takes the other branch.
    if (r.r == text::RuneError && r.size == 1) {
      out.push_back(s[i]);
    } else {
      text::AppendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r.r))));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

}  // namespace

std::string ToUpper(std::string_view s) {
  return mapCase(s, [](utf8proc_int32_t c) { return utf8proc_toupper(c); });
}

std::string ToLower(std::string_view s) {
  return mapCase(s, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

}  // namespace vn::terminal
