// Riding out a short outage of the server in watch loops.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::services {

// How long a watch loop tolerates passing failures in one run.
inline constexpr std::chrono::seconds outageTolerance{300};

// A request that got no answer, or an instance answer 502/503/504.
bool passingFailure(const Error& err);

// The outage state of one watch loop; starts zeroed.
struct outage {
  using WallClock = std::chrono::system_clock;
  bool succeeded = false;
  std::optional<WallClock::time_point> failingSince;
  // The clock; replaceable for tests.
  std::function<WallClock::time_point()> now = [] { return WallClock::now(); };

  // Whether to wait and send the request again after `err`. The loop clears
  // failingSince after each successful poll.
  bool retry(const Context& ctx, const Error& err);
};

}  // namespace vn::services
