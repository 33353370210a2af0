// `vn time` and the duration texts its commands read and write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/app/frame/command.h"
#include "internal/services/times.h"

namespace vn::app {

// A duration typed by the user ("1h 25m", "85m", "1.5h") in whole, positive
// seconds; usage errors quote the text as typed.
Result<std::int64_t> parseSpent(std::string_view text);
// Seconds for people: "1h 25m", "2m 5s", "0s"; seconds are dropped from an
// hour on.
std::string spent(std::int64_t seconds);
// The standard duration form when piped ("1h25m0s"), else spent.
std::string spentFor(bool piped, std::int64_t seconds);
// The sum of server amounts, exact whatever they are.
__extension__ using spentSum = __int128;
std::string spentFor(bool piped, spentSum seconds);
// "o/r#12 (title)", or "o/r#12" without a title.
std::string stopwatchLabel(const std::string& repository, std::int64_t number, const std::string& title);

}  // namespace vn::app
