// One-shot timers, all served by one thread of the process: context
// deadlines and the transport's response timeouts alike.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "internal/platform/context/context.h"

namespace vn {

class Timer {
 public:
  // Runs `fn` on the timer thread once `d` has passed, unless stopped first.
  static std::shared_ptr<Timer> After(Clock::duration d, std::function<void()> fn);
  // True when the timer was pending and now will not fire.
  bool Stop();
  // Arms the timer again for `d`; true when it was still pending.
  bool Reset(Clock::duration d);

  struct State;

 private:
  // The timer lives inside its state, which the scheduler shares while it
  // is armed: one allocation per timer.
  explicit Timer(State* s) : s_(s) {}
  std::shared_ptr<State> self() const;
  State* s_;
};

}  // namespace vn
