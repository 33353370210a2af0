/*
 * Turns a moment, held as UTC seconds and nanoseconds plus a zone offset, into text and back. The
 * layout-driven pair, FormatTime and ParseTimeLayout, cut the layout into elements with
 * nextStdChunk and handle one element per loop round, so both read a layout the same way. The
 * fixed-shape pair, ParseTime and AppendTimestamp, skip layouts and each keep a per-thread memo of
 * the last date handled. Calendar arithmetic rests on daysFromCivil and its inverse civil. The
 * offset shifts what is displayed but not the stored seconds, so parsers subtract it and civil
 * adds it. ParseTimeLayout reports failure with a message, while ParseTime returns a default Time.
 */
#include "internal/platform/data/time.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "internal/platform/text/quote.h"

namespace vn::data {

namespace {

constexpr std::int64_t nsPerSec = 1000000000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the last months of the previous year, which puts the leap day at
  // the very end of a year and keeps it out of the month formula below.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted first: y = -1 gives -400
  // / 400 = -1 and a yoe of 399, keeping yoe within 0..399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080, so 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Ranges matter to those who index with these: month runs 1..12, yday starts at 1, and wday starts
// at 0 for Sunday, matching longDays.
struct Civil {
  std::int64_t year;
  int month, day, hour, min, sec, yday, wday;
};

// Rounds down rather than toward zero, so the remainder is never negative for a positive divisor.
// floorDiv(-1, 86400) is -1, which leaves second 86399 of the day before the epoch. b must not be
// zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Seconds since the epoch, nanoseconds and offset of a time.
struct Parts {
  // Stays in UTC; civil adds the offset when it needs the local clock.
  std::int64_t sec;
  std::int32_t nsec;
  std::int32_t offset;
  bool numeric;  // the zone is an offset, not UTC
};

Parts parts(const Time& t) { return {t.Unix, t.Nanos, static_cast<std::int32_t>(t.Offset), t.NumericZone}; }

Civil civil(const Parts& t) {
  // The offset goes in before the split into days because it can change the date: second 0 with
  // offset -3600 gives day -1 and rem 82800, that is 1969-12-31 23:00.
  std::int64_t local = t.sec + t.offset;
  std::int64_t days = floorDiv(local, 86400);
  std::int64_t rem = local - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // 400-year era: doe 146096 gives 145999 / 365 = 399, where without it 146000 / 365 would give
  // 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March here, 0 to 11, so 10 and 11 are January and February. Those two
  // belong to the next calendar year, hence the ++y below.
  std::int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
  Civil c{};
  c.year = y;
  c.month = m;
  c.day = d;
  c.hour = static_cast<int>(rem / 3600);
  c.min = static_cast<int>(rem % 3600 / 60);
  c.sec = static_cast<int>(rem % 60);
  // Must use the corrected y, after the January and February adjustment, or the count would start
  // from the wrong New Year.
  c.yday = static_cast<int>(days - daysFromCivil(y, 1, 1)) + 1;
  // days % 7 can be as low as -6, so adding 11 keeps the sum positive as well as setting the
  // weekday: day 0 gives 4, Thursday, and day -1 gives 3, Wednesday.
  c.wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

// Indexed by month - 1. The short names are the first three letters of these, for writing and for
// reading alike.
constexpr std::string_view longMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool leapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
int daysIn(int month, std::int64_t year) {
  // Indexed without a check, so callers must have month within 1..12 before they call.
  static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && leapYear(year)) return 29;
  return d[month - 1];
}

// Layout elements.
enum Std {
  stdNone,
  stdLongMonth,
  stdMonth,
  stdNumMonth,
  stdZeroMonth,
  stdLongWeekDay,
  stdWeekDay,
  stdDay,
  stdUnderDay,
  stdZeroDay,
  stdUnderYearDay,
  stdZeroYearDay,
  stdHour,
  stdHour12,
  stdZeroHour12,
  stdMinute,
  stdZeroMinute,
  stdSecond,
  stdZeroSecond,
  stdLongYear,
  stdYear,
  stdPM,
  stdpm,
  stdTZ,
  // The order from here through stdNumColonSecondsTZ carries meaning: isZone tests it as a range.
  // An element for a numeric offset has to sit inside the range, and stdTZ, which stands for a
  // zone abbreviation, has to stay outside.
  stdISO8601TZ,
  stdISO8601SecondsTZ,
  stdISO8601ShortTZ,
  stdISO8601ColonTZ,
  stdISO8601ColonSecondsTZ,
  stdNumTZ,
  stdNumSecondsTz,
  stdNumShortTZ,
  stdNumColonTZ,
  stdNumColonSecondsTZ,
  stdFracSecond0,
  stdFracSecond9,
};

// The views point into the layout passed to nextStdChunk, so a Chunk must not outlive that text.
struct Chunk {
  std::string_view prefix;
  Std std = stdNone;
  int digits = 0;            // fraction digits
  char sep = '.';            // fraction separator
  std::string_view element;  // the layout text of the element
  std::string_view suffix;
};

bool startsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool isDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Finds the leftmost element and returns the text around it: "at 15:04" gives prefix "at ",
// stdHour and suffix ":04". Callers go on with the suffix. Where one spelling begins another, the
// longer one has to be tested first.
Chunk nextStdChunk(std::string_view l) {
  auto hit = [&](std::size_t i, Std s, std::size_t len) {
    return Chunk{l.substr(0, i), s, 0, '.', l.substr(i, len), l.substr(i + len)};
  };
  // Near the end of the layout substr returns a shorter piece, so the comparison fails instead of
  // reading past the end. i must not exceed the size, or substr throws.
  auto at = [&](std::size_t i, std::string_view w) { return l.substr(i, w.size()) == w; };
  for (std::size_t i = 0; i < l.size(); ++i) {
    char c = l[i];
    switch (c) {
      case 'J':
        if (at(i, "Jan")) {
          if (at(i, "January")) return hit(i, stdLongMonth, 7);
          // A lowercase letter after the three means an ordinary word, so "Janet" stays literal
          // text.
          if (!startsWithLower(l.substr(i + 3))) return hit(i, stdMonth, 3);
        }
        break;
      case 'M':
        if (at(i, "Mon")) {
          if (at(i, "Monday")) return hit(i, stdLongWeekDay, 6);
          if (!startsWithLower(l.substr(i + 3))) return hit(i, stdWeekDay, 3);
        }
        if (at(i, "MST")) return hit(i, stdTZ, 3);
        break;
      case '0':
        if (i + 1 < l.size() && l[i + 1] >= '1' && l[i + 1] <= '6') {
          static constexpr Std std0x[] = {stdZeroMonth,  stdZeroDay,    stdZeroHour12,
                                          stdZeroMinute, stdZeroSecond, stdYear};
          // The table is indexed by the second digit less one: "01" picks stdZeroMonth and "06"
          // picks stdYear.
          return hit(i, std0x[l[i + 1] - '1'], 2);
        }
        if (at(i, "002")) return hit(i, stdZeroYearDay, 3);
        break;
      case '1':
        // Has to come before the lone "1", which would otherwise take the first digit and leave
        // "5" to be read as seconds.
        if (at(i, "15")) return hit(i, stdHour, 2);
        return hit(i, stdNumMonth, 1);
      case '2':
        // Same reason: a lone "2" is the day, so the four-digit year is tried first.
        if (at(i, "2006")) return hit(i, stdLongYear, 4);
        return hit(i, stdDay, 1);
      case '_':
        if (i + 1 < l.size() && l[i + 1] == '2') {
          // "_2006" is a literal underscore before the year.
          if (at(i + 1, "2006"))
            return Chunk{l.substr(0, i + 1), stdLongYear, 0, '.', l.substr(i + 1, 4), l.substr(i + 5)};
          return hit(i, stdUnderDay, 2);
        }
        if (at(i, "__2")) return hit(i, stdUnderYearDay, 3);
        break;
      case '3': return hit(i, stdHour12, 1);
      case '4': return hit(i, stdMinute, 1);
      case '5': return hit(i, stdSecond, 1);
      case 'P':
        if (at(i, "PM")) return hit(i, stdPM, 2);
        break;
      case 'p':
        if (at(i, "pm")) return hit(i, stdpm, 2);
        break;
      case '-':
        // "-070000" begins with "-0700", and "-07:00:00" with "-07:00", and all of them with
        // "-07". Testing a short form first would leave the rest behind as separate layout text.
        // The 'Z' case follows the same order.
        if (at(i, "-070000")) return hit(i, stdNumSecondsTz, 7);
        if (at(i, "-07:00:00")) return hit(i, stdNumColonSecondsTZ, 9);
        if (at(i, "-0700")) return hit(i, stdNumTZ, 5);
        if (at(i, "-07:00")) return hit(i, stdNumColonTZ, 6);
        if (at(i, "-07")) return hit(i, stdNumShortTZ, 3);
        break;
      case 'Z':
        if (at(i, "Z070000")) return hit(i, stdISO8601SecondsTZ, 7);
        if (at(i, "Z07:00:00")) return hit(i, stdISO8601ColonSecondsTZ, 9);
        if (at(i, "Z0700")) return hit(i, stdISO8601TZ, 5);
        if (at(i, "Z07:00")) return hit(i, stdISO8601ColonTZ, 6);
        if (at(i, "Z07")) return hit(i, stdISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        // In "04.05" the zero after the point is followed by a 5, so this is no fraction: the
        // point stays literal and "05" is found next as the seconds. ".000" does match, with
        // digits = 3.
        if (i + 1 < l.size() && (l[i + 1] == '0' || l[i + 1] == '9')) {
          char ch = l[i + 1];
          std::size_t j = i + 1;
          while (j < l.size() && l[j] == ch) ++j;
          // Only a run of one repeated digit that ends here is a fraction.
          if (!isDigitAt(l, j)) {
            Chunk k = hit(i, ch == '0' ? stdFracSecond0 : stdFracSecond9, j - i);
            k.digits = static_cast<int>(j - (i + 1));
            k.sep = c;
            return k;
          }
        }
        break;
      default: break;
    }
  }
  // With no element left the whole text is the prefix. Both callers copy or match it and then
  // leave their loop on stdNone.
  return Chunk{l, stdNone, 0, '.', {}, {}};
}

// Pads with zeros up to width, not counting the sign: -5 with width 4 becomes "-0005". A width of
// 0 means no padding, and longer numbers are not cut.
void appendInt(std::string& b, std::int64_t x, int width) {
  if (x < 0) {
    b += '-';
    x = -x;
  }
  std::string digits = std::to_string(x);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) b += '0';
  b += digits;
}

bool isISOZone(Std s) {
  return s == stdISO8601TZ || s == stdISO8601ColonTZ || s == stdISO8601SecondsTZ || s == stdISO8601ShortTZ ||
         s == stdISO8601ColonSecondsTZ;
}
bool isZone(Std s) { return s >= stdISO8601TZ && s <= stdNumColonSecondsTZ; }

}  // namespace

namespace {

// The instant of a calendar date and clock time in UTC, as seconds.
std::int64_t dateSeconds(std::int64_t year, int month, int day, int hour, int min, int sec) {
  return daysFromCivil(year, month, day) * 86400 + static_cast<std::int64_t>(hour) * 3600 +
         static_cast<std::int64_t>(min) * 60 + sec;
}

}  // namespace

std::string FormatTime(const Time& time, std::string_view layout) {
  Parts t = parts(time);
  Civil c = civil(t);
  std::string b;
  b.reserve(layout.size() + 10);
  while (!layout.empty()) {
    Chunk k = nextStdChunk(layout);
    b += k.prefix;
    // The prefix has to be added before this test, since the last chunk carries the layout's
    // trailing literal text there.
    if (k.std == stdNone) break;
    layout = k.suffix;
    switch (k.std) {
      case stdYear: {
        std::int64_t y = c.year;
        // The sign is dropped so that the remainder is not negative: the result is two digits
        // without a minus.
        if (y < 0) y = -y;
        appendInt(b, y % 100, 2);
        break;
      }
      case stdLongYear: appendInt(b, c.year, 4); break;
      case stdMonth: b += longMonths[c.month - 1].substr(0, 3); break;
      case stdLongMonth: b += longMonths[c.month - 1]; break;
      case stdNumMonth: appendInt(b, c.month, 0); break;
      case stdZeroMonth: appendInt(b, c.month, 2); break;
      case stdWeekDay: b += longDays[c.wday].substr(0, 3); break;
      case stdLongWeekDay: b += longDays[c.wday]; break;
      case stdDay: appendInt(b, c.day, 0); break;
      case stdUnderDay:
        if (c.day < 10) b += ' ';
        appendInt(b, c.day, 0);
        break;
      case stdZeroDay: appendInt(b, c.day, 2); break;
      case stdUnderYearDay:
        if (c.yday < 100) {
          b += ' ';
          if (c.yday < 10) b += ' ';
        }
        appendInt(b, c.yday, 0);
        break;
      case stdZeroYearDay: appendInt(b, c.yday, 3); break;
      case stdHour: appendInt(b, c.hour, 2); break;
      case stdHour12:
      case stdZeroHour12: {
        // Hours 0 and 12 both leave 0 here and are shown as 12; 13 becomes 1.
        int hr = c.hour % 12;
        if (hr == 0) hr = 12;
        appendInt(b, hr, k.std == stdZeroHour12 ? 2 : 0);
        break;
      }
      case stdMinute: appendInt(b, c.min, 0); break;
      case stdZeroMinute: appendInt(b, c.min, 2); break;
      case stdSecond: appendInt(b, c.sec, 0); break;
      case stdZeroSecond: appendInt(b, c.sec, 2); break;
      case stdPM: b += c.hour >= 12 ? "PM" : "AM"; break;
      case stdpm: b += c.hour >= 12 ? "pm" : "am"; break;
      case stdTZ: {
        // A numeric zone of zero is not written as "UTC" but as "+0000". Other offsets are written
        // as digits too, since a Time holds no zone abbreviation: -19800 seconds is -330 minutes,
        // written "-0530".
        if (t.offset == 0 && !t.numeric) {
          b += "UTC";
          break;
        }
        int zone = t.offset / 60;
        b += zone < 0 ? '-' : '+';
        if (zone < 0) zone = -zone;
        appendInt(b, zone / 60, 2);
        appendInt(b, zone % 60, 2);
        break;
      }
      case stdFracSecond0:
      case stdFracSecond9: {
        bool trim = k.std == stdFracSecond9;
        if (trim && (k.digits == 0 || t.nsec == 0)) break;
        std::string frac;
        // Padding to nine digits first keeps the leading zeros, so cutting the string afterwards
        // gives the right decimals. For 120000000 ns, ".000" yields ".120" and ".999" yields
        // ".12". Digits are cut, not rounded.
        appendInt(frac, t.nsec, 9);
        if (k.digits < 9) frac.resize(static_cast<std::size_t>(k.digits));
        if (trim)
          while (!frac.empty() && frac.back() == '0') frac.pop_back();
        // After trimming nothing may be left, as with 500 ns under ".999"; then the separator is
        // left out as well.
        if (!frac.empty() || !trim) {
          b += k.sep;
          b += frac;
        }
        break;
      }
      default:
        if (isZone(k.std)) {
          // The Z forms write a plain 'Z' for offset zero, even if the zone was given as a number.
          // The '-' forms write "+00" and so on.
          if (t.offset == 0 && isISOZone(k.std)) {
            b += 'Z';
            break;
          }
          int zone = t.offset / 60;
          // zone is in whole minutes, so the full offset is kept for the seconds field: 3661 gives
          // zone 61 and 3661 % 60 = 1, written "+01:01:01".
          int abs = t.offset;
          if (zone < 0) {
            b += '-';
            zone = -zone;
            abs = -abs;
          } else {
            b += '+';
          }
          appendInt(b, zone / 60, 2);
          bool colon = k.std == stdISO8601ColonTZ || k.std == stdNumColonTZ || k.std == stdISO8601ColonSecondsTZ ||
                       k.std == stdNumColonSecondsTZ;
          if (colon) b += ':';
          if (k.std != stdNumShortTZ && k.std != stdISO8601ShortTZ) appendInt(b, zone % 60, 2);
          if (k.std == stdISO8601SecondsTZ || k.std == stdNumSecondsTz || k.std == stdNumColonSecondsTZ ||
              k.std == stdISO8601ColonSecondsTZ) {
            if (k.std == stdNumColonSecondsTZ || k.std == stdISO8601ColonSecondsTZ) b += ':';
            appendInt(b, abs % 60, 2);
          }
        }
        break;
    }
  }
  return b;
}

// Parsing --------------------------------------------------------------------

namespace {

// getnum: one or two digits (exactly two when `fixed`).
bool getnum(std::string_view& v, bool fixed, int& out) {
  // v is shortened and out is set on success alone. Two digits are taken whenever both are there,
  // so "123" reads as 12 and leaves "3".
  if (!isDigitAt(v, 0)) return false;
  if (!isDigitAt(v, 1)) {
    if (fixed) return false;
    out = v[0] - '0';
    v.remove_prefix(1);
    return true;
  }
  out = (v[0] - '0') * 10 + (v[1] - '0');
  v.remove_prefix(2);
  return true;
}

// Reads one to three digits, or exactly three when fixed, as "002" in a layout demands. As with
// getnum, v and out are untouched on failure.
bool getnum3(std::string_view& v, bool fixed, int& out) {
  int n = 0;
  std::size_t i = 0;
  for (; i < 3 && isDigitAt(v, i); ++i) n = n * 10 + (v[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  out = n;
  v.remove_prefix(i);
  return true;
}

// Matches the start of v against the names without regard to ASCII case. len cuts the names to
// that length, and 0 means the full name. out receives the zero-based index. Just the matched
// letters are removed, so "March" read as a short name leaves "ch" for the layout to match.
bool lookupName(std::string_view& v, const std::string_view* names, int count, std::size_t len, int& out) {
  for (int i = 0; i < count; ++i) {
    std::string_view n = len ? names[i].substr(0, len) : names[i];
    if (v.size() >= n.size()) {
      bool eq = true;
      for (std::size_t k = 0; k < n.size(); ++k) {
        char a = v[k], b = n[k];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) {
          eq = false;
          break;
        }
      }
      if (eq) {
        out = i;
        v.remove_prefix(n.size());
        return true;
      }
    }
  }
  return false;
}

}  // namespace

vn::Result<Time> ParseTimeLayout(std::string_view layoutIn, std::string_view valueIn) {
  // These two shrink as elements are read, while layoutIn and valueIn stay whole for the error
  // messages.
  std::string_view layout = layoutIn, value = valueIn;
  auto cannot = [&](std::string_view valueElem, std::string_view layoutElem) {
    return vn::Fail(errors::Format("parsing time {} as {}: cannot parse {} as {}", text::QuoteBytes(valueIn),
                                   text::QuoteBytes(layoutIn), text::QuoteBytes(valueElem),
                                   text::QuoteBytes(layoutElem)));
  };
  auto message = [&](std::string_view msg) {
    return vn::Fail(errors::Format("parsing time {}{}", text::QuoteBytes(valueIn), msg));
  };
  std::int64_t year = 0;  // no year in the layout: year 0
  // -1 marks month, day and yday as not given. The code after the loop relies on it to choose
  // defaults and to know which fields to compare.
  int month = -1, day = -1, yday = -1, hour = 0, min = 0, sec = 0, nsec = 0;
  bool pmSet = false, amSet = false, haveZone = false, zoneUTC = false, numericZone = false;
  int zoneOffset = 0;
  std::string_view rangeErr;

  while (true) {
    Chunk k = nextStdChunk(layout);
    std::string_view stdstr = k.element;
    // The literal prefix must match.
    if (value.substr(0, k.prefix.size()) != k.prefix) return cannot(value, k.prefix);
    value.remove_prefix(k.prefix.size());
    if (k.std == stdNone) {
      if (!value.empty()) return message(": extra text: " + text::QuoteBytes(value));
      break;
    }
    layout = k.suffix;
    // The cases may already have cut value when they fail, so the error quotes the text from where
    // the element began.
    std::string_view hold = value;
    bool ok = true;
    switch (k.std) {
      case stdYear: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        int y;
        if (!getnum(value, true, y)) {
          ok = false;
          break;
        }
        // Two-digit years span 1969 to 2068: 69 becomes 1969 and 68 becomes 2068.
        year = y >= 69 ? y + 1900 : y + 2000;
        break;
      }
      case stdLongYear: {
        if (value.size() < 4 || !isDigitAt(value, 0) || !isDigitAt(value, 1) || !isDigitAt(value, 2) ||
            !isDigitAt(value, 3)) {
          ok = false;
          break;
        }
        year = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 + (value[3] - '0');
        value.remove_prefix(4);
        break;
      }
      case stdMonth:
        ok = lookupName(value, longMonths, 12, 3, month);
        // lookupName counts from 0 and month from 1. After a miss the function returns before
        // month is used.
        month++;
        break;
      case stdLongMonth:
        ok = lookupName(value, longMonths, 12, 0, month);
        month++;
        break;
      case stdNumMonth:
      case stdZeroMonth:
        ok = getnum(value, k.std == stdZeroMonth, month);
        if (ok && (month <= 0 || month > 12)) rangeErr = "month";
        break;
      case stdWeekDay: {
        int wd;
        // The name has to be a weekday, but it is not compared with the date.
        ok = lookupName(value, longDays, 7, 3, wd);
        break;
      }
      case stdLongWeekDay: {
        int wd;
        ok = lookupName(value, longDays, 7, 0, wd);
        break;
      }
      case stdDay:
      case stdUnderDay:
      case stdZeroDay:
        // Accepts the space that FormatTime writes before a one-digit day. The day's range is
        // checked after the loop, when month and year are known whatever their order in the
        // layout.
        if (k.std == stdUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = getnum(value, k.std == stdZeroDay, day);
        break;
      case stdUnderYearDay:
      case stdZeroYearDay:
        for (int i = 0; i < 2; ++i)
          if (k.std == stdUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = getnum3(value, k.std == stdZeroYearDay, yday);
        break;
      case stdHour:
        ok = getnum(value, false, hour);
        if (ok && (hour < 0 || hour >= 24)) rangeErr = "hour";
        break;
      case stdHour12:
      case stdZeroHour12:
        ok = getnum(value, k.std == stdZeroHour12, hour);
        if (ok && (hour < 0 || hour > 12)) rangeErr = "hour";
        break;
      case stdMinute:
      case stdZeroMinute:
        ok = getnum(value, k.std == stdZeroMinute, min);
        if (ok && (min < 0 || min >= 60)) rangeErr = "minute";
        break;
      case stdSecond:
      case stdZeroSecond: {
        ok = getnum(value, k.std == stdZeroSecond, sec);
        if (!ok) break;
        if (sec < 0 || sec >= 60) {
          rangeErr = "second";
          break;
        }
        // A fraction the layout does not name is still read.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && isDigitAt(value, 1)) {
          Chunk next = nextStdChunk(layout);
          // If the next element is a fraction, the digits are left for that element to read.
          if (next.std == stdFracSecond0 || next.std == stdFracSecond9) break;
          std::size_t n = 2;
          while (isDigitAt(value, n)) ++n;
          std::int64_t ns = 0;
          // n counts the separator too. For ".25" n is 3 and digits 2, so ns goes from 25 through
          // seven multiplications to 250000000. Digits after the ninth are consumed but dropped.
          std::size_t digits = n - 1;
          for (std::size_t i = 1; i < n && i <= 9; ++i) ns = ns * 10 + (value[i] - '0');
          for (std::size_t i = digits; i < 9; ++i) ns *= 10;
          nsec = static_cast<int>(ns);
          value.remove_prefix(n);
        }
        break;
      }
      case stdPM:
      case stdpm: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        std::string_view p = value.substr(0, 2);
        if (p == (k.std == stdPM ? "PM" : "pm")) {
          pmSet = true;
        } else if (p == (k.std == stdPM ? "AM" : "am")) {
          amSet = true;
        } else {
          ok = false;
          break;
        }
        value.remove_prefix(2);
        break;
      }
      case stdTZ: {
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          value.remove_prefix(3);
          haveZone = true;
          zoneUTC = true;
          break;
        }
        std::size_t n = 0;
        while (n < value.size() && value[n] >= 'A' && value[n] <= 'Z') ++n;
        // An abbreviation needs at least three capitals. It carries no offset here, so text such
        // as "PST" is consumed and the clock time is taken with offset 0.
        if (n < 3) {
          ok = false;
          break;
        }
        value.remove_prefix(n);
        haveZone = true;
        zoneOffset = 0;
        break;
      }
      case stdFracSecond0: {
        // Includes the separator. The digit count is fixed by the layout: fewer digits fail here,
        // and extra ones stay in value, where the following layout text must match them.
        std::size_t ndigit = 1 + static_cast<std::size_t>(k.digits);
        if (value.size() < ndigit || (value[0] != '.' && value[0] != ',')) {
          ok = false;
          break;
        }
        std::int64_t ns = 0;
        for (std::size_t i = 1; i < ndigit; ++i) {
          if (!isDigitAt(value, i)) {
            ok = false;
            break;
          }
          if (i <= 9) ns = ns * 10 + (value[i] - '0');
        }
        if (!ok) break;
        for (std::size_t i = ndigit - 1; i < 9; ++i) ns *= 10;
        nsec = static_cast<int>(ns);
        value.remove_prefix(ndigit);
        break;
      }
      case stdFracSecond9: {
        if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !isDigitAt(value, 1))
          break;  // fractional second omitted
        std::size_t i = 0;
        while (i + 1 < value.size() && i < 9 && isDigitAt(value, i + 1)) ++i;
        std::int64_t ns = 0;
        for (std::size_t j = 1; j <= i; ++j) ns = ns * 10 + (value[j] - '0');
        for (std::size_t j = i; j < 9; ++j) ns *= 10;
        nsec = static_cast<int>(ns);
        value.remove_prefix(1 + i);
        break;
      }
      default: {
        if (!isZone(k.std)) break;
        // A 'Z' is accepted just for the Z forms; under "-07:00" the value must have a sign and
        // digits.
        if (isISOZone(k.std) && !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          haveZone = true;
          zoneUTC = true;
          break;
        }
        // The defaults let forms without minutes or seconds go through the same digit check as the
        // full ones. The branches below just slice by position; sign and digits are verified
        // together afterwards.
        std::string_view sign, hh, mm = "00", ss = "00";
        auto need = [&](std::size_t n) { return value.size() >= n; };
        bool colon = k.std == stdISO8601ColonTZ || k.std == stdNumColonTZ;
        bool colonSec = k.std == stdISO8601ColonSecondsTZ || k.std == stdNumColonSecondsTZ;
        bool shortTZ = k.std == stdISO8601ShortTZ || k.std == stdNumShortTZ;
        bool secTZ = k.std == stdISO8601SecondsTZ || k.std == stdNumSecondsTz;
        if (colon) {
          if (!need(6) || value[3] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2);
          value.remove_prefix(6);
        } else if (colonSec) {
          if (!need(9) || value[3] != ':' || value[6] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = value.substr(7, 2);
          value.remove_prefix(9);
        } else if (shortTZ) {
          if (!need(3)) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2);
          value.remove_prefix(3);
        } else if (secTZ) {
          if (!need(7)) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = value.substr(5, 2);
          value.remove_prefix(7);
        } else {
          if (!need(5)) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2);
          value.remove_prefix(5);
        }
        auto two = [](std::string_view s, int& out) {
          if (s.size() != 2 || !isDigitAt(s, 0) || !isDigitAt(s, 1)) return false;
          out = (s[0] - '0') * 10 + (s[1] - '0');
          return true;
        };
        int h, m, s;
        if (!two(hh, h) || !two(mm, m) || !two(ss, s) || (sign != "+" && sign != "-")) {
          ok = false;
          break;
        }
        if (h > 24) rangeErr = "time zone offset hour";
        if (m > 60) rangeErr = "time zone offset minute";
        if (s > 60) rangeErr = "time zone offset second";
        // The sign is applied to the whole sum, so "-05:30" gives 19800 and then -19800.
        zoneOffset = (h * 60 + m) * 60 + s;
        if (sign == "-") zoneOffset = -zoneOffset;
        haveZone = true;
        zoneUTC = false;
        numericZone = true;
        break;
      }
    }
    // Comes before the test of ok, so an out-of-range number is reported as such and not as
    // unparsable text.
    if (!rangeErr.empty()) return message(fmt::format(": {} out of range", rangeErr));
    if (!ok) return cannot(hold, stdstr);
  }
  // Waits until the loop is done because the marker may come before the hour in the layout. 12 PM
  // stays 12, and 12 AM becomes 0.
  if (pmSet && hour < 12) hour += 12;
  else if (amSet && hour == 12) hour = 0;

  // A day of the year is turned into month and day by taking off whole months: day 60 of 2023 goes
  // 60, 29, 1 and ends as March 1, while in 2024 it stops at February 29. A month or day that was
  // also given must agree.
  if (yday >= 0) {
    int y = static_cast<int>(year);
    if (yday < 1 || yday > (leapYear(y) ? 366 : 365)) return message(": day-of-year out of range");
    int m = 0, d = yday;
    while (m < 12 && d > daysIn(m + 1, y)) d -= daysIn(++m, y);
    if (month >= 0 && month != m + 1) return message(": day-of-year does not match month");
    if (day >= 0 && day != d) return message(": day-of-year does not match day");
    month = m + 1;
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  if (day < 1 || day > daysIn(month, year)) return message(": day out of range");

  std::int64_t secs = dateSeconds(year, month, day, hour, min, sec);
  // The fields are local clock time, so the offset is subtracted to reach UTC: 12:00 at +02:00 is
  // 10:00.
  if (haveZone) secs -= zoneOffset;
  (void)zoneUTC;
  Time t = Time::FromUnix(secs, nsec, haveZone ? zoneOffset : 0);
  // Keeps "+00:00" apart from "Z"; both have offset 0, and FormatTime writes them differently for
  // "MST".
  t.NumericZone = numericZone && !zoneUTC;
  return t;
}

Time Time::FromUnix(std::int64_t unix, std::int32_t nanos, int offsetSeconds) {
  Time t;
  // Carries whole seconds out of nanos so that Nanos ends within 0..999999999: nanos = -1 takes
  // one second off Unix and leaves 999999999.
  t.Unix = unix + floorDiv(nanos, nsPerSec);
  t.Nanos = static_cast<std::int32_t>(nanos - floorDiv(nanos, nsPerSec) * nsPerSec);
  t.Offset = offsetSeconds;
  return t;
}

Time Time::From(Instant at, int offsetSeconds) {
  auto ns = at.time_since_epoch().count();
  // Rounding down keeps the remainder within one second for instants before 1970 too, so it fits
  // the 32-bit cast.
  std::int64_t secs = floorDiv(ns, nsPerSec);
  return FromUnix(secs, static_cast<std::int32_t>(ns - secs * nsPerSec), offsetSeconds);
}

Time::Instant Time::At() const {
  if (IsZero()) return Instant{};
  constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  // Out-of-range times are clamped before the multiplication below, which would overflow
  // otherwise. hi / nsPerSec is 9223372036 with a remainder of 854775807, so within that last
  // second the nanoseconds decide.
  if (Unix < lo / nsPerSec) return Instant::min();
  if (Unix >= hi / nsPerSec) {
    // The last whole second the clock holds, with what nanoseconds still fit.
    if (Unix > hi / nsPerSec || Nanos > hi % nsPerSec) return Instant::max();
  }
  return Instant(std::chrono::nanoseconds(Unix * nsPerSec + Nanos));
}

std::string Timestamp(const Time& t) {
  std::string out;
  AppendTimestamp(out, t);
  return out;
}

// Adds to the end of text without clearing it. The result is in UTC whatever the offset of t, and
// nanoseconds are not written.
void AppendTimestamp(std::string& text, const Time& t) {
  // A listing stamps the same few days over and over: the date of the last
  // day stamped on this thread is kept.
  thread_local std::int64_t memoDay = std::numeric_limits<std::int64_t>::min();
  // Ten characters with no terminator, valid for memoDay. The initial memoDay cannot equal a real
  // day, since dividing by 86400 keeps day far from that limit, so the first call fills the
  // buffer.
  thread_local char memoDate[10];
  const std::int64_t day = floorDiv(t.Unix, 86400);
  if (day != memoDay) {
    Civil c = civil({t.Unix, t.Nanos, 0, false});
    // Such a year does not fit the four fixed digits. This path leaves the memo alone, so it still
    // matches its own day.
    if (c.year < 0 || c.year > 9999) {
      fmt::format_to(std::back_inserter(text), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour,
                     c.min, c.sec);
      return;
    }
    auto put = [](char* at, int v, int width) {
      // Fills from the right, so 7 with width 2 becomes "07".
      for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
    };
    put(memoDate, static_cast<int>(c.year), 4);
    memoDate[4] = '-';
    put(memoDate + 5, c.month, 2);
    memoDate[7] = '-';
    put(memoDate + 8, c.day, 2);
    memoDay = day;
  }
  // Every record carries two or three of these, so the digits are written by
  // hand rather than through a format string.
  const auto secs = static_cast<int>(t.Unix - day * 86400);
  char out[20] = {};
  std::copy(memoDate, memoDate + 10, out);
  // day was rounded down, so secs lies within 0..86399 and each part has at most two digits: 3661
  // gives 1, 1 and 1, written "01:01:01".
  const int parts[] = {secs / 3600, secs / 60 % 60, secs % 60};
  out[10] = 'T';
  for (int k = 0; k < 3; ++k) {
    out[11 + 3 * k] = static_cast<char>('0' + parts[k] / 10);
    out[12 + 3 * k] = static_cast<char>('0' + parts[k] % 10);
    out[13 + 3 * k] = k < 2 ? ':' : 'Z';
  }
  // The buffer is exactly the 20 characters of the text, with no terminator, so the length has to
  // be passed.
  text.append(out, sizeof out);
}

// Tells without formatting whether Timestamp(read) would give text again. read has to be what
// ParseTime returned for this same text; the two are not compared here.
bool IsTimestamp(std::string_view text, const Time& read) {
  // ParseTime takes a text of this shape only where its every part is in
  // range, and Timestamp writes each part back as it was.
  return text.size() == 20 && text[19] == 'Z' && !read.IsZero();
}

namespace {

// Needs exactly n digits at that position, checks the length itself, and sets out on success
// alone.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// The two digits at `at`, or -1.
int twoDigits(std::string_view s, std::size_t at) {
  // Characters below '0' wrap to huge unsigned values, so one comparison rejects both sides. The
  // length is not checked: the caller must ensure that at + 1 is inside s.
  const unsigned a = static_cast<unsigned char>(s[at]) - '0', b = static_cast<unsigned char>(s[at + 1]) - '0';
  return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : -1;
}

}  // namespace

Time ParseTime(std::string_view s) {
  // 2006-01-02T15:04:05[.frac](Z|+07:00)
  if (s.size() < 20) return {};
  // A listing reads the same few days over and over: the date last read on
  // this thread, checked already, and its first second are kept.
  thread_local char memoDate[10] = {};
  thread_local std::int64_t memoSeconds = 0;
  // Needed because memoDate starts out as zero bytes, which are no checked date.
  thread_local bool memoSet = false;
  std::uint64_t day, memoDay;
  std::uint16_t dayEnd, memoDayEnd;
  // The ten date bytes are compared as two integers. memcpy makes this valid at any alignment, and
  // byte order does not matter for a test of equality.
  std::memcpy(&day, s.data(), 8);
  std::memcpy(&memoDay, memoDate, 8);
  std::memcpy(&dayEnd, s.data() + 8, 2);
  std::memcpy(&memoDayEnd, memoDate + 8, 2);
  if (!memoSet || day != memoDay || dayEnd != memoDayEnd) {
    int y, mo, d;
    // The month is tested before daysIn, which indexes by it. A bad date returns before the memo
    // is changed, so the memo holds checked dates only.
    if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d) || mo < 1 ||
        mo > 12 || d < 1 || d > daysIn(mo, y)) {
      return {};
    }
    std::copy(s.data(), s.data() + 10, memoDate);
    memoSeconds = dateSeconds(y, mo, d, 0, 0, 0);
    memoSet = true;
  }
  const int h = twoDigits(s, 11), mi = twoDigits(s, 14), sec = twoDigits(s, 17);
  if (s[10] != 'T' || s[13] != ':' || s[16] != ':' || h < 0 || mi < 0 || sec < 0) return {};
  if (h > 23 || mi > 59 || sec > 59) return {};
  // Most times are whole seconds in UTC.
  if (s.size() == 20 && s[19] == 'Z') {
    Time t;
    t.Unix = memoSeconds + h * 3600 + mi * 60 + sec;
    return t;
  }
  std::size_t i = 19;
  std::int32_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    long long ns = 0;
    int scale = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are consumed but dropped, so the fraction is cut, not rounded.
      if (scale < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++scale;
      }
      ++i;
    }
    // A point with no digit after it is refused.
    if (i == start) return {};
    for (; scale < 9; ++scale) ns *= 10;
    frac = static_cast<std::int32_t>(ns);
  }
  int offset = 0;
  bool numeric = false;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // digits checks its own bounds, but s[i + 3] needs the explicit size test before it.
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59) {
      return {};
    }
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    numeric = true;
    i += 6;
  } else {
    return {};
  }
  // Anything left after the zone makes the whole text invalid.
  if (i != s.size()) return {};
  // The clock time is local to the offset, so subtracting it gives UTC. FromUnix does not take the
  // numeric flag, so it is set afterwards; it is true even for "+00:00".
  Time t = Time::FromUnix(memoSeconds + h * 3600 + mi * 60 + sec - offset, frac, offset);
  t.NumericZone = numeric;
  return t;
}

}  // namespace vn::data
