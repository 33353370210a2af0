/*
 * Converts between signed nanosecond counts and unit-letter text. FormatDuration builds its text
 * from right to left: the unit goes down first, then fmtFrac and fmtInt insert digits before it.
 * ParseDuration reads such text from the left and sums its number-unit pairs. Both work on an
 * unsigned magnitude and apply the sign last, which lets the lowest 64-bit value through.
 * ShortDuration only trims FormatDuration's result, while Duration does its own rounding and
 * splitting.
 */
#include "internal/platform/text/duration.h"

#include <fmt/format.h>

#include "internal/platform/text/quote.h"

namespace vn::text {

namespace {

// Writes the fraction of v/10^prec into the front of `out`, trailing zeros
// and a bare point omitted; returns v/10^prec.
std::uint64_t fmtFrac(std::string& out, std::uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    auto digit = v % 10;
    // Digits come lowest first, so printing starts at the first non-zero one: 1204000000 with prec
    // 9 keeps "204" and returns 1.
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
  return v;
}

void fmtInt(std::string& out, std::uint64_t v) { out.insert(0, std::to_string(v)); }

}  // namespace

std::string FormatDuration(std::int64_t d) {
  std::uint64_t u = static_cast<std::uint64_t>(d);
  bool neg = d < 0;
  // Negating as unsigned also gives the magnitude of the lowest value, 2^63, which has no positive
  // signed counterpart.
  if (neg) u = 0 - u;
  std::string out;
  if (u < static_cast<std::uint64_t>(Second)) {
    int prec;
    if (u == 0) return "0s";
    if (u < static_cast<std::uint64_t>(Microsecond)) {
      prec = 0;
      out = "ns";
    } else if (u < static_cast<std::uint64_t>(Millisecond)) {
      // prec is the power of ten between a nanosecond and the unit: 1500 leaves ".5" before the
      // unit and 1 for fmtInt.
      prec = 3;
      out = "\xC2\xB5s";  // µs
    } else {
      prec = 6;
      out = "ms";
    }
    u = fmtFrac(out, u, prec);
    fmtInt(out, u);
  } else {
    out = "s";
    u = fmtFrac(out, u, 9);
    fmtInt(out, u % 60);
    u /= 60;
    // Zero minutes are still written once a full hour exists: 3630 seconds gives "30s", then "0m",
    // then "1h".
    if (u > 0) {
      out.insert(0, "m");
      fmtInt(out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(0, "h");
        fmtInt(out, u);
      }
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

vn::Result<std::int64_t> ParseDuration(std::string_view s) {
  // s is consumed while parsing, but messages quote the whole input.
  const std::string_view orig = s;
  auto invalid = [&] { return vn::Fail(errors::New("time: invalid duration " + QuoteBytes(orig))); };
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  std::uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return invalid();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    std::uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checked before multiplying, so v * 10 plus a digit can't wrap around 64 bits.
      if (v > limit / 10) return invalid();
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > limit) return invalid();
    }
    bool pre = i != 0;
    s.remove_prefix(i);
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Surplus fraction digits are consumed but ignored; scale grows only with accepted digits,
        // so f / scale stays the fraction.
        if (overflow) continue;
        if (f > (limit - 1) / 10) {
          overflow = true;
          continue;
        }
        std::uint64_t y = f * 10 + static_cast<std::uint64_t>(s[j] - '0');
        if (y > limit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j != 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    std::size_t u = 0;
    while (u < s.size() && !(s[u] == '.' || isDigit(s[u]))) ++u;
    if (u == 0) return vn::Fail(errors::New("time: missing unit in duration " + QuoteBytes(orig)));
    std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    std::uint64_t unit;
    if (unitText == "ns") unit = Nanosecond;
    else if (unitText == "us" || unitText == "\xC2\xB5s" || unitText == "\xCE\xBCs") unit = Microsecond;
    else if (unitText == "ms") unit = Millisecond;
    else if (unitText == "s") unit = Second;
    else if (unitText == "m") unit = Minute;
    else if (unitText == "h") unit = Hour;
    else
      return vn::Fail(errors::New("time: unknown unit " + QuoteBytes(unitText) + " in duration " + QuoteBytes(orig)));
    if (v > limit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For ".5m", f is 5 and scale 10, which adds 30 seconds; the cast drops anything below a
      // nanosecond.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > limit) return invalid();
    }
    d += v;
    if (d > limit) return invalid();
  }
  if (neg) return static_cast<std::int64_t>(0 - d);
  // A magnitude of exactly 2^63 fits only with a minus sign, handled above.
  if (d > limit - 1) return invalid();
  return static_cast<std::int64_t>(d);
}

std::string ShortDuration(std::int64_t d) {
  std::string s = FormatDuration(d);
  // The order matters: "1h0m0s" must become "1h0m" before the next cut can make it "1h". Matching
  // the "m" keeps "10s" whole.
  if (s.size() >= 3 && s.ends_with("m0s")) s.resize(s.size() - 2);
  if (s.size() >= 3 && s.ends_with("h0m")) s.resize(s.size() - 2);
  return s;
}

std::string Duration(std::int64_t d) {
  // Round to the nearest second, halves away from zero, without overflow.
  std::int64_t r = d % Second;
  std::int64_t secs = d / Second;
  // Division truncates toward zero and r has the sign of d, so the step goes outward. Rounding
  // before the split lets 59.5 seconds carry into "1m 0s".
  if (r >= Second / 2) ++secs;
  else if (r <= -Second / 2) --secs;
  std::int64_t h = secs / 3600, m = secs % 3600 / 60, s = secs % 60;
  if (h != 0) return fmt::format("{}h {}m", h, m);
  if (m != 0) return fmt::format("{}m {}s", m, s);
  return fmt::format("{}s", s);
}

}  // namespace vn::text
