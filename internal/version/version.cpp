/*
 * Turns the stamped build values into the version in effect and the report of `vn version`.
 * Current and Format feed the stamp and the build information to effective and format, which take
 * these as arguments so that they can be run with other values. The commit time passes through
 * utcDate, which parses it, shifts it to UTC and converts it to a day count and back. A time that
 * does not parse just drops the date from the report.
 */
#include "internal/version/version.h"

#include <cstdio>

#include "internal/platform/text/text.h"
#include "internal/version/stamp.h"

namespace vn::version {
namespace {

std::optional<BuildInfo> buildInfo() {
  BuildInfo info;
  info.mainVersion = "(devel)";
  std::string t = stamp::kCommitTime;
  // An empty commit time adds no setting, so format finds no "vcs.time" and prints no date.
  if (!t.empty()) info.settings.emplace_back("vcs.time", t);
  return info;
}

std::string toolchain() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "c++";
#endif
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a civil date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so a leap day falls at the end of the
  // shifted year and March 1 is day 0 of it. Eras are 400 years of 146097 days, and 719468 moves
  // day 0 from 0000-03-01 to 1970-01-01.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil: the same shift is added back, and the last line returns January
// and February to their calendar year.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// The UTC date (YYYY-MM-DD) of an RFC 3339 time, or empty when it does not parse.
std::string utcDate(const std::string& s) {
  // Reads exactly n digits at a fixed position and checks the bounds itself, so it may be called
  // before the length is known.
  auto num = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!digit(s[i])) return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int Y, M, D, h, mi, sec;
  // The shortest accepted form, ending in Z, has 20 characters; that test must come before the
  // direct indexing that follows it.
  if (!num(0, 4, Y) || s.size() < 20 || s[4] != '-' || !num(5, 2, M) || s[7] != '-' || !num(8, 2, D) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, sec))
    return {};
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || mi > 59 || sec > 59) return {};
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == start) return {};
  }
  long long offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return {};
    // The offset is subtracted below to reach UTC. For 23:30 at -02:00 it is -7200, so 84600 +
    // 7200 = 91800 seconds, which passes 86400 and lands on the next day.
    offset = (oh * 60LL + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return {};
  }
  if (i != s.size()) return {};
  long long secs = daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D)) * 86400 + h * 3600LL +
                   mi * 60LL + sec - offset;
  // Rounds down for times before 1970, where plain division would round towards zero: -1 second
  // gives day -1, not day 0.
  long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  long long y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  // The offset can push the year out of four digits, as 9999-12-31T23:30:00-01:00 does, and the
  // fixed template below has no room for that.
  if (y < 0 || y > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    return buf;
  }
  // Digits by hand: this runs at every `vn version`, where snprintf alone
  // costs thousands of instructions.
  std::string out = "0000-00-00";
  auto put = [&](std::size_t end, long long v) {
    // Writes from the right and stops when v is 0, leaving the template's zeros as padding: 987
    // becomes "0987".
    for (std::size_t i = end; v; v /= 10) out[--i] = static_cast<char>('0' + v % 10);
  };
  put(4, y);
  put(7, m);
  put(10, d);
  return out;
}

}  // namespace

// Takes exactly three non-empty digit runs, with no leading "v". After the dash only letters,
// digits and dots pass, so "2.1.0+abc" and "1.2.3-rc-1" are both refused.
bool isRelease(const std::string& v) {
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    std::size_t start = i;
    while (i < v.size() && digit(v[i])) ++i;
    if (i == start) return false;
    if (part < 2) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  if (i == v.size()) return true;
  if (v[i] != '-' || i + 1 == v.size()) return false;
  for (++i; i < v.size(); ++i) {
    char c = v[i];
    if (!(digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.')) return false;
  }
  return true;
}

// A real stamp wins over the build information; "v1.4.0" from the latter loses its "v", and
// "(devel)" counts as no version.
std::string effective(const std::string& stamped, const std::optional<BuildInfo>& info) {
  if (!stamped.empty() && stamped != "development") return stamped;
  if (info) {
    std::string v = info->mainVersion;
    if (!v.empty() && v[0] == 'v') v.erase(0, 1);
    if (!info->mainVersion.empty() && info->mainVersion != "(devel)") return v;
  }
  return "development";
}

std::string format(const std::string& version, const std::string& buildTags, const std::string& toolchainVersion,
                   const std::optional<BuildInfo>& info) {
  std::string v = effective(version, info);
  std::string date;
  if (info) {
    for (const auto& [k, val] : info->settings) {
      if (k != "vcs.time") continue;
      auto d = utcDate(val);
      if (!d.empty()) date = " (" + d + ")";
      // Only the first "vcs.time" entry counts, even if it did not parse.
      break;
    }
  }
  std::string out = "vn version " + v + date + "\n";
  // The tag puts back the "v" that the bare version lacks; other versions get no link line.
  if (isRelease(v)) out += std::string(stamp::kReleaseBase) + "/releases/tag/v" + v + "\n";
  out += "built with " + toolchainVersion;
  auto tags = text::Fields(buildTags);
  if (!tags.empty()) out += " (tags: " + text::Join(tags, ", ") + ")";
  return out;
}

std::string Stamped() { return stamp::kVersion; }

std::string Current() { return effective(stamp::kVersion, buildInfo()); }

std::string Format() { return format(stamp::kVersion, stamp::kTags, toolchain(), buildInfo()); }

}  // namespace vn::version
