// Amounts of tracked time as users type them and as output shows them.
#include <fmt/format.h>

#include "internal/app/frame/human_output.h"
#include "internal/app/time/time.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"

namespace vn::app {

// White space is dropped anywhere, so "1h 25m" is read as "1h25m" and gives 5100 seconds. Error
// messages quote the text as it was typed.
Result<std::int64_t> parseSpent(std::string_view typed) {
  std::string compact;
  for (std::size_t i = 0; i < typed.size();) {
    // Going rune by rune keeps multi-byte characters whole.
    auto r = text::DecodeRune(typed.substr(i));
    if (!text::IsSpace(r.r)) compact.append(typed.substr(i, static_cast<std::size_t>(r.size)));
    i += static_cast<std::size_t>(r.size);
  }
  auto refuse = [&](std::string_view why) {
    return Fail(clierr::Usage("invalid duration {}: {}", text::Quote(typed), why));
  };
  auto ns = text::ParseDuration(compact);
  if (!ns) return refuse("use h, m and s units such as 1h25m");
  if (*ns <= 0) return refuse("time spent must be positive, such as 1h25m");
  // A fraction of a second is refused, not rounded away.
  if (*ns % text::Second != 0) return refuse("use whole seconds, such as 1h25m");
  return *ns / text::Second;
}

namespace {

// Magnitudes as unsigned 128-bit values, so that no amount a server sends,
// nor any sum of them, overflows.
__extension__ using magnitude = unsigned __int128;

std::string decimal(magnitude v) {
  // The loop below would produce an empty string for zero.
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

struct parts {
  bool negative;
  magnitude h, m, s;
};

parts split(spentSum seconds) {
  const bool negative = seconds < 0;
  // Negating as unsigned also works for the lowest value, which has no positive counterpart in the
  // signed type.
  const magnitude abs = negative ? magnitude(0) - static_cast<magnitude>(seconds) : static_cast<magnitude>(seconds);
  return {negative, abs / 3600, abs % 3600 / 60, abs % 60};
}

std::string spentWide(spentSum seconds) {
  const parts p = split(seconds);
  std::vector<std::string> out;
  if (p.h > 0) out.push_back(decimal(p.h) + "h");
  if (p.m > 0) out.push_back(decimal(p.m) + "m");
  // Seconds disappear once there are hours: 3605 gives "1h", while 65 gives "1m 5s".
  if (p.s > 0 && p.h == 0) out.push_back(decimal(p.s) + "s");
  if (out.empty()) return "0s";
  return (p.negative ? "-" : "") + text::Join(out, " ");
}

std::string standardWide(spentSum seconds) {
  const parts p = split(seconds);
  std::string out = p.negative ? "-" : "";
  if (p.h > 0) out += decimal(p.h) + "h";
  // Minutes stay, even at zero, when hours come before them: 3605 gives "1h0m5s" and 0 gives "0s".
  if (p.h > 0 || p.m > 0) out += decimal(p.m) + "m";
  return out + decimal(p.s) + "s";
}

}  // namespace

std::string spent(std::int64_t seconds) { return spentWide(seconds); }

// The cast selects the spentSum overload; without it this function would call itself forever.
std::string spentFor(bool piped, std::int64_t seconds) { return spentFor(piped, static_cast<spentSum>(seconds)); }

std::string spentFor(bool piped, spentSum seconds) { return piped ? standardWide(seconds) : spentWide(seconds); }

std::string stopwatchLabel(const std::string& repository, std::int64_t number, const std::string& title) {
  std::string label = refLabel(repository, number, title);
  // Removes the empty parentheses, with the space before them, from the end of the label.
  if (label.ends_with(" ()")) label.resize(label.size() - 3);
  return label;
}

}  // namespace vn::app
