// What the jq engine's allocations hold, counted per thread. The link wraps
// the library's allocation functions and its calls of abort
// (cmake/vn.cmake), so that every allocation of the engine passes the meter
// of the thread that makes it, and a run the library gives up on ends as one
// that ran out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vn::terminal::jqengine {

// A run that a meter may stop: an engine thread that must not go past its
// budget, nor on once its caller has left.
class Stoppable {
 public:
  // At each allocation; does not return once the caller has left.
  virtual void allocating() = 0;
  // The run needs more than its budget, or more than the machine gives it
  // (`refused`); does not return.
  [[noreturn]] virtual void outOfMemory(bool refused) = 0;

 protected:
  ~Stoppable() = default;
};

// Counts the engine's allocations on the calling thread while it lives; the
// thread's earlier meter counts again after it. Without a run the meter
// only notes that an allocation went past the limit (reading an input);
// with one it stops the run before that allocation.
class Meter {
 public:
  explicit Meter(std::int64_t limit, std::int64_t used = 0, Stoppable* run = nullptr);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  std::int64_t used() const { return used_; }
  bool over() const { return over_; }

  // The meter of the calling thread, if any.
  static Meter* current();
  // Before the engine takes `n` more bytes.
  void admit(std::size_t n);
  // A block the engine took (+1) or gave back (-1).
  void count(void* p, int sign);
  // The machine refused the engine memory, or the library gave up.
  void refused();

 private:
  std::int64_t used_;
  std::int64_t limit_;
  Stoppable* run_;
  Meter* outer_;
  bool over_ = false;
};

// What the engine may hold for one run, its input included: half of the
// machine's memory, which leaves the rest of the machine room while a
// program that grows without end still stops with an error before the
// machine runs out. detail::jqMemoryBudget (jq.h) replaces it.
std::size_t Budget();

}  // namespace vn::terminal::jqengine
