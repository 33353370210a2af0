/*
 * Reads dates written in several styles into a Moment and converts between calendar dates and day
 * counts. Parse lower-cases the text into a Scanner, readFields moves that cursor over weekday,
 * date, time and zone, and FromCivil checks the ranges and computes the instant. The readers
 * mostly judge shape and leave ranges to FromCivil. A reader that fails may leave the cursor
 * moved, so a caller that wants to go on must put it back.
 */
#include "internal/platform/dates/dates.h"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::platform::dates {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Century years need a multiple of 400: 2000 is a leap year, 1900 is not.
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as the array index is not checked. ValidDate and FromCivil test the month
// before they call this.
unsigned daysIn(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Floor division for negative day counts.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // Division truncates towards zero, so -1 / 86400 gives 0 with a remainder. The step down makes
  // it -1, which puts the second before the epoch in the day before.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

constexpr std::array<std::string_view, 12> monthNames = {"january",   "february", "march",    "april",
                                                         "may",       "june",     "july",     "august",
                                                         "september", "october",  "november", "december"};
constexpr std::array<std::string_view, 7> weekdayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                          "friday", "saturday", "sunday"};

// A month by its full name, its first three letters, or "sept".
std::optional<unsigned> monthByName(std::string_view w) {
  for (unsigned i = 0; i < monthNames.size(); ++i) {
    // The length test also turns away an empty word, which starts_with would accept as January.
    // Scanner::word returns one when no letter is next.
    auto full = monthNames[i];
    if (w == full || (w.size() == 3 && full.starts_with(w))) return i + 1;
  }
  if (w == "sept") return 9;
  return std::nullopt;
}

bool isWeekday(std::string_view w) {
  for (auto full : weekdayNames) {
    if (w == full || (w.size() == 3 && full.starts_with(w))) return true;
  }
  return w == "tues" || w == "thur" || w == "thurs";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Lower case is enough because Parse has already folded the text.
bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

// A cursor over the lower-cased text.
struct Scanner {
  // An own copy of the text. The views that word() returns point into it, so it must not change
  // while they are in use.
  std::string s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  // Past the end this gives a NUL, which is no digit, letter or space, so the scanning loops stop
  // there without a bounds test.
  char peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  bool spaces() {
    std::size_t start = i;
    while (peek() == ' ' || peek() == '\t') ++i;
    return i > start;
  }
  std::size_t digitsAhead() const {
    std::size_t n = 0;
    while (isDigit(peek(n))) ++n;
    return n;
  }
  // Exactly `n` digits, or between min and max when they differ.
  std::optional<unsigned> number(std::size_t min, std::size_t max) {
    // The whole run of digits must fit: number(1, 2) fails on "2024" instead of taking "20". The
    // cursor stays put on failure.
    std::size_t n = digitsAhead();
    if (n < min || n > max) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + static_cast<unsigned>(s[i + k] - '0');
    i += n;
    return v;
  }
  // The next `n` characters, all digits (a longer run may follow).
  unsigned take(std::size_t n) {
    // Nothing is checked here, so the caller must have counted the digits with digitsAhead.
    unsigned v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + static_cast<unsigned>(s[i + k] - '0');
    i += n;
    return v;
  }
  std::string_view word() {
    std::size_t start = i;
    while (isLetter(peek())) ++i;
    return std::string_view(s).substr(start, i - start);
  }
  bool eatWord(std::string_view w) {
    // A letter right after the word rules it out, but a digit or sign does not: "utc" is taken
    // from "utc+02".
    if (std::string_view(s).substr(i, w.size()) != w || isLetter(peek(w.size()))) return false;
    i += w.size();
    return true;
  }
};

struct Fields {
  Date date;
  ClockTime time;
  // Empty when the text names no zone, which is different from a zone of 0. Parse fills in its
  // default only in the first case.
  std::optional<std::int32_t> offset;
};

bool readDate(Scanner& sc, Date& d) {
  if (sc.digitsAhead() == 4 && (sc.peek(4) == '-' || sc.peek(4) == '/')) {
    auto y = sc.number(4, 4);
    // The second separator must equal the first, so 2024-03/05 is refused.
    char sep = sc.peek();
    ++sc.i;
    auto m = sc.number(1, 2);
    if (!m || !sc.eat(sep)) return false;
    auto day = sc.number(1, 2);
    if (!day) return false;
    d = {*y, *m, *day};
    return true;
  }
  if (sc.digitsAhead() == 8) {
    auto y = sc.take(4);
    auto m = sc.take(2);
    d = {y, m, sc.take(2)};
    return true;
  }
  if (isLetter(sc.peek())) {
    // Month day[suffix][,] year
    auto m = monthByName(sc.word());
    if (!m) return false;
    sc.eat('.');
    if (!sc.spaces() && !sc.eat('-')) return false;
    auto day = sc.number(1, 2);
    if (!day) return false;
    for (std::string_view suffix : {"st", "nd", "rd", "th"})
      if (sc.eatWord(suffix)) break;
    sc.eat(',');
    // A space or dash must stand before the year even after a comma.
    if (!sc.spaces() && !sc.eat('-')) return false;
    auto y = sc.number(4, 4);
    if (!y) return false;
    d = {*y, *m, *day};
    return true;
  }
  if (sc.digitsAhead() == 1 || sc.digitsAhead() == 2) {
    // day[suffix] month[,] year, or day-mon-year
    auto day = sc.number(1, 2);
    for (std::string_view suffix : {"st", "nd", "rd", "th"})
      if (sc.eatWord(suffix)) break;
    // A dash after the day calls for one before the year as well: 5-mar-2024 is read, 5-mar 2024
    // is not.
    bool dash = sc.eat('-');
    if (!dash) sc.spaces();
    // An all-number date with the day or month first, such as 05/03/2024, ends here: no letter
    // follows, the word is empty and no month matches. Its order is never guessed.
    auto m = monthByName(sc.word());
    if (!m) return false;
    sc.eat('.');
    sc.eat(',');
    if (dash ? !sc.eat('-') : !sc.spaces()) return false;
    auto y = sc.number(4, 4);
    if (!y) return false;
    d = {*y, *m, *day};
    return true;
  }
  return false;
}

// h:mm[:ss[.fraction]] [am|pm]
bool readTime(Scanner& sc, ClockTime& t) {
  auto h = sc.number(1, 2);
  if (!h || !sc.eat(':')) return false;
  auto m = sc.number(2, 2);
  if (!m) return false;
  t = {*h, *m, 0, 0};
  if (sc.eat(':')) {
    auto s = sc.number(2, 2);
    if (!s) return false;
    t.Second = *s;
    if ((sc.peek() == '.' || sc.peek() == ',') && isDigit(sc.peek(1))) {
      ++sc.i;
      // Each digit adds a tenth of the weight before it: .25 gives 200000000 + 50000000. After
      // nine digits scale is 0, so further digits are passed over without effect.
      std::int32_t nanos = 0, scale = 100000000;
      while (isDigit(sc.peek())) {
        nanos += (sc.peek() - '0') * scale;
        scale /= 10;
        ++sc.i;
      }
      t.Nanos = nanos;
    }
  }
  // Remembered so that spaces skipped in search of am or pm are given back when neither follows.
  std::size_t mark = sc.i;
  sc.spaces();
  bool am = sc.eatWord("am") || sc.eatWord("a.m.");
  bool pm = !am && (sc.eatWord("pm") || sc.eatWord("p.m."));
  if (!am && !pm) {
    sc.i = mark;
    return true;
  }
  // With am or pm the hour must be 1 to 12: 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15.
  // Without them FromCivil checks the hour.
  if (t.Hour < 1 || t.Hour > 12) return false;
  if (am && t.Hour == 12) t.Hour = 0;
  if (pm && t.Hour != 12) t.Hour += 12;
  return true;
}

// The compact time of the basic form: hhmm or hhmmss.
bool readBasicTime(Scanner& sc, ClockTime& t) {
  std::size_t n = sc.digitsAhead();
  if (n != 4 && n != 6) return false;
  t.Hour = sc.take(2);
  t.Minute = sc.take(2);
  if (n == 6) t.Second = sc.take(2);
  return true;
}

// +hh:mm, +hhmm or +hh.
bool readOffset(Scanner& sc, std::int32_t& offset) {
  // offset is written only on success, but the cursor may already be past the sign or some digits
  // on failure.
  char sign = sc.peek();
  if (sign != '+' && sign != '-') return false;
  ++sc.i;
  unsigned h = 0, m = 0;
  std::size_t n = sc.digitsAhead();
  if (n == 4) {
    h = sc.take(2);
    m = sc.take(2);
  } else if (n == 2) {
    h = sc.take(2);
    if (sc.eat(':')) {
      if (sc.digitsAhead() != 2) return false;
      m = sc.take(2);
    }
  } else {
    return false;
  }
  if (h > 23 || m > 59) return false;
  // Seconds east of UTC: -0530 gives -(5 * 3600 + 30 * 60) = -19800. The cast comes first so that
  // the sign is applied to a signed number.
  offset = static_cast<std::int32_t>(h * 3600 + m * 60) * (sign == '-' ? -1 : 1);
  return true;
}

bool readZone(Scanner& sc, std::optional<std::int32_t>& offset) {
  std::int32_t off = 0;
  if (sc.eatWord("z") || sc.eatWord("utc") || sc.eatWord("gmt")) {
    std::size_t mark = sc.i;
    if (!readOffset(sc, off)) {
      // The zone name then stands alone as offset 0. What follows it is left in place, so for
      // "utc+2" readFields finds text left over and refuses the whole.
      sc.i = mark;
      off = 0;
    }
    offset = off;
    return true;
  }
  if (readOffset(sc, off)) {
    offset = off;
    return true;
  }
  return false;
}

bool readFields(Scanner& sc, Fields& f) {
  sc.spaces();
  if (isLetter(sc.peek())) {
    std::size_t mark = sc.i;
    // A weekday is skipped and not compared with the date. Any other word may be the month, so the
    // cursor goes back for readDate.
    if (isWeekday(sc.word())) {
      sc.eat('.');
      sc.eat(',');
      sc.spaces();
    } else {
      sc.i = mark;
    }
  }
  // Measured before readDate consumes the digits. The compact time after "t" is accepted only
  // behind an eight-digit date.
  bool basic = sc.digitsAhead() == 8;
  if (!readDate(sc, f.date)) return false;
  if (basic && sc.peek() == 't') {
    ++sc.i;
    if (!readBasicTime(sc, f.time)) return false;
  } else {
    std::size_t mark = sc.i;
    bool sep = sc.eat('t');
    if (!sep) {
      sc.eat(',');
      sep = sc.spaces();
    }
    // If no time follows, the cursor returns to the end of the date and the rest is tried as a
    // zone, as in "2024-03-05 utc".
    if (sep && isDigit(sc.peek()) && sc.digitsAhead() <= 2) {
      if (!readTime(sc, f.time)) return false;
    } else {
      sc.i = mark;
    }
  }
  sc.spaces();
  if (!sc.done() && !readZone(sc, f.offset)) return false;
  sc.spaces();
  return sc.done();
}

}  // namespace

std::int64_t DaysFromCivil(const Date& d) {
  // Counting from 1 March of year 0, leap days fall at the end of each year.
  std::int64_t y = d.Year - (d.Month <= 2 ? 1 : 0);
  // Each era is 400 years or 146097 days, and floorDiv keeps yoe within 0 to 399 for negative
  // years too.
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (static_cast<std::int64_t>(d.Month) + 9) % 12;
  // mp counts months from March as 0, and (153 * mp + 2) / 5 is the number of days before that
  // month: 31 for April, 61 for May. 1970-01-01 has mp 10 and doy 306, and the result comes to 0.
  std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(d.Day) - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date CivilFromDays(std::int64_t z) {
  z += 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, the sum
  // is 146096 - 100 + 4 - 1 = 145999, giving year 399; without the last term it would be 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // Turns March-based months back: 0 to 9 are March to December, 10 and 11 are January and
  // February of the next calendar year.
  auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool ValidDate(std::int64_t year, unsigned month, unsigned day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

// Adding the offset first gives the day on the local calendar: Unix 0 at offset -3600 falls on
// 1969-12-31.
Date DateOf(const Moment& m) { return CivilFromDays(floorDiv(m.Unix + m.Offset, secondsPerDay)); }

vn::Result<Moment> FromCivil(const Date& d, const ClockTime& t, std::int32_t offset) {
  auto range = [](std::string_view what) { return vn::Fail(errors::Format("{} out of range", what)); };
  // The month goes first because daysIn relies on it.
  if (d.Month < 1 || d.Month > 12) return range("month");
  if (d.Day < 1 || d.Day > daysIn(d.Year, d.Month)) return range("day");
  if (t.Hour > 23) return range("hour");
  if (t.Minute > 59) return range("minute");
  if (t.Second > 59) return range("second");
  if (t.Nanos < 0 || t.Nanos > 999999999) return range("fraction");
  Moment m;
  // The clock time is local, so the offset is subtracted: 14:07 at +02:00 is 12:07 UTC.
  m.Unix = DaysFromCivil(d) * secondsPerDay + t.Hour * 3600 + t.Minute * 60 + t.Second - offset;
  m.Nanos = t.Nanos;
  m.Offset = offset;
  return m;
}

vn::Result<Moment> Parse(std::string_view text, std::int32_t defaultOffset) {
  Scanner sc;
  sc.s.reserve(text.size());
  // Folds ASCII letters by hand, so the locale plays no part and other bytes pass unchanged. Error
  // messages still quote the text as given.
  for (char c : text::TrimSpace(text)) sc.s.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  Fields f;
  if (!readFields(sc, f)) return vn::Fail(errors::Format("cannot read {} as a date", text::Quote(text)));
  // A zone in the text wins over defaultOffset, "z" included, since it sets the offset to 0 and
  // does not leave it empty.
  auto m = FromCivil(f.date, f.time, f.offset.value_or(defaultOffset));
  if (!m) return vn::Fail(errors::Wrap(m.error(), fmt::format("cannot read {} as a date", text::Quote(text))));
  return m;
}

}  // namespace vn::platform::dates
