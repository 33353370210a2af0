#include "internal/platform/context/timer.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace vn {

namespace {
using Queue = std::map<std::pair<Clock::time_point, std::uint64_t>, std::shared_ptr<Timer::State>>;
}  // namespace

struct Timer::State : std::enable_shared_from_this<Timer::State> {
  std::function<void()> fn;
  bool pending = false;
  std::uint64_t key = 0;
  Clock::time_point at;
  // The queue's node while the timer is not armed (holding no state), so
  // that arming again allocates nothing; guarded by the scheduler's lock.
  Queue::node_type spare;
  Timer timer{this};
};

namespace {

class Scheduler {
 public:
  static Scheduler& get() {
    // Never destroyed, so the thread cannot race static destruction.
    static Scheduler* s = new Scheduler();
    return *s;
  }
  // Arms `st` for `d` from now; true when it was still pending.
  bool arm(const std::shared_ptr<Timer::State>& st, Clock::duration d) {
    bool wake, was;
    {
      std::lock_guard lk(mu_);
      was = disarmLocked(st);
      st->pending = true;
      st->at = Clock::now() + d;
      st->key = ++seq_;
      if (st->spare) {
        st->spare.key() = std::make_pair(st->at, st->key);
        st->spare.mapped() = st;
        queue_.insert(std::move(st->spare));
        st->spare = {};
      } else {
        queue_.emplace(std::make_pair(st->at, st->key), st);
      }
      if (!started_) {
        started_ = true;
        std::thread([this] { loop(); }).detach();
      }
      // The thread already wakes in time for a later deadline; waking it
      // for every request would cost a context switch each.
      wake = st->at < wake_at_;
    }
    if (wake) cv_.notify_one();
    return was;
  }
  bool disarm(const std::shared_ptr<Timer::State>& st) {
    std::lock_guard lk(mu_);
    return disarmLocked(st);
  }

 private:
  bool disarmLocked(const std::shared_ptr<Timer::State>& st) {
    if (!st->pending) return false;
    park(st, queue_.extract(std::make_pair(st->at, st->key)));
    st->pending = false;
    return true;
  }
  // Keeps an unlinked node for the next arming.
  static void park(const std::shared_ptr<Timer::State>& st, Queue::node_type node) {
    if (!node) return;
    node.mapped().reset();
    st->spare = std::move(node);
  }
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty()) {
        wake_at_ = Clock::time_point::max();
        cv_.wait(lk);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first.first) {
        wake_at_ = first->first.first;
        cv_.wait_until(lk, wake_at_);
        continue;
      }
      wake_at_ = Clock::time_point::min();
      auto st = first->second;
      park(st, queue_.extract(first));
      st->pending = false;
      auto fn = st->fn;
      lk.unlock();
      if (fn) fn();
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  Queue queue_;
  std::uint64_t seq_ = 0;
  bool started_ = false;
  // When the thread wakes next (min while it runs timers).
  Clock::time_point wake_at_ = Clock::time_point::min();
};

}  // namespace

std::shared_ptr<Timer> Timer::After(Clock::duration d, std::function<void()> fn) {
  auto st = std::make_shared<State>();
  st->fn = std::move(fn);
  Scheduler::get().arm(st, d);
  return std::shared_ptr<Timer>(st, &st->timer);
}

std::shared_ptr<Timer::State> Timer::self() const { return s_->shared_from_this(); }

bool Timer::Stop() { return Scheduler::get().disarm(self()); }

bool Timer::Reset(Clock::duration d) { return Scheduler::get().arm(self(), d); }

}  // namespace vn
