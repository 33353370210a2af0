// Cancellable contexts with deadlines.
//
// A Context is a shared handle; copies see the same state. Children are
// cancelled with their parent. Blocking calls take a Context and honour it,
// either by polling Done()/Wait() or by registering an OnDone callback (which
// is how a transfer in progress is aborted).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "internal/platform/errors/errors.h"

namespace vn {

using Clock = std::chrono::steady_clock;

namespace context {
// "context canceled"
extern const errors::Sentinel Canceled;
// "context deadline exceeded"
extern const errors::Sentinel DeadlineExceeded;
}  // namespace context

namespace detail {
struct ContextState;
}

class Context {
 public:
  // A context that is never done.
  static Context Background();

  bool Done() const;
  // context::Canceled or context::DeadlineExceeded once done; empty before.
  Error Err() const;
  // The cause given to a cancel-with-cause, else the same as Err().
  Error Cause() const;
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context is done or `timeout` passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until the context is done.
  void Wait() const;

  // Runs `fn` once when the context is done (at once, on this thread, when it
  // already is). The id removes a callback that has not run yet.
  using CallbackId = std::uint64_t;
  CallbackId OnDone(std::function<void()> fn) const;
  void RemoveCallback(CallbackId id) const;

  explicit Context(std::shared_ptr<detail::ContextState> s) : s_(std::move(s)) {}
  const std::shared_ptr<detail::ContextState>& state() const { return s_; }

 private:
  std::shared_ptr<detail::ContextState> s_;
};

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(Error)>;

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

// A context cancelled by the first ending signal (INT, TERM, HUP, QUIT, USR1/2,
// ALRM). Once the first one arrives (or stop is called) their default handling
// is back, so a second signal ends the process at once. One armed at a time.
std::pair<Context, CancelFunc> NotifyContext(const Context& parent);

// Whether the chain holds a context cancellation or deadline.
bool IsContextError(const Error& err);

}  // namespace vn
