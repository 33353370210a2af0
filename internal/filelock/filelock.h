// Exclusive advisory locks on a lock file, waited for up to a timeout, so that
// processes can keep out of each other's way around a piece of work.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::filelock {

// A plain value: it holds no open file between calls, so one Locker may be
// used by several threads at once (each Acquire opens its own file).
struct Locker {
  std::string Path;
  std::chrono::nanoseconds Timeout{0};
  // Ends a wait for the lock early, with this context's error.
  Context Stop = Context::Background();

  // Takes the lock; on success it is held until the returned function runs.
  Result<std::function<Error()>> Acquire() const;
  // Runs fn while holding the lock, releasing it on every way out.
  Error WithLock(const std::function<Error()>& fn) const;
};

Locker New(std::string path, std::chrono::nanoseconds timeout);

// How often a refused lock is asked for again.
inline constexpr std::chrono::milliseconds PollInterval{50};

}  // namespace vn::filelock
