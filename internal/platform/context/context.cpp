#include "internal/platform/context/context.h"
#include "internal/platform/context/interrupts.h"
#include "internal/platform/context/timer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vn {

namespace context {
constinit const errors::Sentinel Canceled("context canceled");
constinit const errors::Sentinel DeadlineExceeded("context deadline exceeded");
}  // namespace context

namespace detail {

// For an armed NotifyContext whose signal watcher has not started: a wait
// starts it, and any question delivers a signal that came meanwhile.
void startPendingWatcher(bool waiting);

struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // `done` for readers that take no lock: set once err and cause are.
  std::atomic<bool> ended{false};
  Error err;
  Error cause;
  std::optional<Clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextId = 1;
  // Registration in the parent, removed when this context ends first.
  std::shared_ptr<ContextState> parent;
  std::uint64_t parentCallback = 0;
  // The background context: nothing cancels it, so nothing waits on it.
  bool never_done = false;
  // The deadline's timer, stopped when the context ends before it fires.
  std::shared_ptr<Timer> deadlineTimer;

  void cancel(Error e, Error c) {
    std::map<std::uint64_t, std::function<void()>> run;
    std::shared_ptr<ContextState> p;
    std::uint64_t pid = 0;
    std::shared_ptr<Timer> timer;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      err = std::move(e);
      cause = c ? std::move(c) : err;
      ended.store(true, std::memory_order_release);
      run.swap(callbacks);
      p = std::move(parent);
      pid = parentCallback;
      timer = std::move(deadlineTimer);
    }
    cv.notify_all();
    if (timer) timer->Stop();
    if (p && pid) {
      std::lock_guard lock(p->mu);
      p->callbacks.erase(pid);
    }
    for (auto& [id, fn] : run) fn();
  }
};

namespace {

std::shared_ptr<ContextState> child(const Context& parent) {
  auto s = std::make_shared<ContextState>();
  auto& p = parent.state();
  if (p->never_done) return s;
  {
    std::lock_guard lock(p->mu);
    s->deadline = p->deadline;
    if (!p->done) {
      std::weak_ptr<ContextState> weak = s;
      auto id = p->nextId++;
      p->callbacks.emplace(id, [weak, p = p.get()] {
        if (auto c = weak.lock()) {
          Error e, cause;
          {
            std::lock_guard l(p->mu);
            e = p->err;
            cause = p->cause;
          }
          c->cancel(e, cause);
        }
      });
      s->parent = p;
      s->parentCallback = id;
      return s;
    }
  }
  s->cancel(p->err, p->cause);
  return s;
}

}  // namespace
}  // namespace detail

Context Context::Background() {
  static auto* bg = [] {
    auto s = std::make_shared<detail::ContextState>();
    s->never_done = true;
    return new std::shared_ptr<detail::ContextState>(std::move(s));
  }();
  return Context(*bg);
}

// Asked on every step of a transfer: no lock.
bool Context::Done() const {
  detail::startPendingWatcher(false);
  return s_->ended.load(std::memory_order_acquire);
}

Error Context::Err() const {
  detail::startPendingWatcher(false);
  std::lock_guard lock(s_->mu);
  return s_->err;
}

Error Context::Cause() const {
  detail::startPendingWatcher(false);
  std::lock_guard lock(s_->mu);
  return s_->cause;
}

std::optional<Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  detail::startPendingWatcher(true);
  std::unique_lock lock(s_->mu);
  return s_->cv.wait_for(lock, timeout, [&] { return s_->done; });
}

void Context::Wait() const {
  detail::startPendingWatcher(true);
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->done; });
}

Context::CallbackId Context::OnDone(std::function<void()> fn) const {
  detail::startPendingWatcher(true);
  if (s_->never_done) return 0;
  {
    std::lock_guard lock(s_->mu);
    if (!s_->done) {
      auto id = s_->nextId++;
      s_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void Context::RemoveCallback(CallbackId id) const {
  if (!id) return;
  std::lock_guard lock(s_->mu);
  s_->callbacks.erase(id);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = detail::child(parent);
  std::weak_ptr<detail::ContextState> weak = s;
  return {Context(s), [weak] {
            if (auto c = weak.lock()) c->cancel(context::Canceled, Error());
          }};
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto s = detail::child(parent);
  std::weak_ptr<detail::ContextState> weak = s;
  return {Context(s), [weak](Error cause) {
            if (auto c = weak.lock()) c->cancel(context::Canceled, std::move(cause));
          }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto s = detail::child(parent);
  {
    std::lock_guard lock(s->mu);
    if (s->deadline && *s->deadline <= deadline) {
      // The parent's earlier deadline already governs.
    } else {
      s->deadline = deadline;
    }
  }
  if (Clock::now() >= deadline) {
    s->cancel(context::DeadlineExceeded, Error());
  } else {
    std::weak_ptr<detail::ContextState> weak = s;
    auto timer = Timer::After(deadline - Clock::now(), [weak] {
      if (auto c = weak.lock()) c->cancel(context::DeadlineExceeded, Error());
    });
    std::lock_guard lock(s->mu);
    // A parent that ended meanwhile already stopped everything else.
    if (s->done) {
      timer->Stop();
    } else {
      s->deadlineTimer = std::move(timer);
    }
  }
  std::weak_ptr<detail::ContextState> weak = s;
  return {Context(s), [weak] {
            if (auto c = weak.lock()) c->cancel(context::Canceled, Error());
          }};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

namespace {
std::atomic<int> signalPipeWrite{-1};
// The first signal since arming (0: none yet), for a watcher started after it.
std::atomic<int> signalSeen{0};

// Every catchable signal whose default ends the process without a core:
// each ends the command the way Ctrl-C does, so that what it made is
// removed.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void restoreDefault() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : endingSignals) sigaction(sig, &sa, nullptr);
}

void onSignal(int sig) {
  int fd = signalPipeWrite.load();
  if (fd >= 0) {
    int saved = errno;
    int none = 0;
    signalSeen.compare_exchange_strong(none, sig);
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
    // A second signal ends the process even before a watcher runs.
    restoreDefault();
    errno = saved;
  }
}

// The thread that turns a signal into a cancellation starts when some
// context is first waited on (or given a callback): a command that never
// waits starts no thread, whose creation and reaping at exit cost more than
// a short command itself. Until then a question (Done, Err) delivers a
// signal that has come.
std::atomic<bool> watcherPending{false};
struct armedWatcher {
  std::mutex mu;
  std::function<void()> start;  // set while pending
};
armedWatcher& armed() {
  static armedWatcher a;
  return a;
}

void startWatcher() {
  std::function<void()> start;
  {
    std::lock_guard lock(armed().mu);
    if (!watcherPending.load()) return;
    watcherPending.store(false);
    start.swap(armed().start);
  }
  start();
}
}  // namespace

namespace detail {
void startPendingWatcher(bool waiting) {
  if (watcherPending.load(std::memory_order_acquire) && (waiting || signalSeen.load() != 0)) startWatcher();
}
}  // namespace detail

std::pair<Context, CancelFunc> NotifyContext(const Context& parent) {
  auto [ctx, cancel] = WithCancel(parent);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {ctx, cancel};
  signalSeen.store(0);
  signalPipeWrite.store(fds[1]);

  auto stopped = std::make_shared<std::atomic<bool>>(false);
  int readFd = fds[0], writeFd = fds[1];
  {
    std::lock_guard lock(armed().mu);
    armed().start = [readFd, cancel, stopped] {
      std::thread([readFd, cancel, stopped] {
        unsigned char b = 0;
        auto next = [&] {
          ssize_t n;
          do n = ::read(readFd, &b, 1);
          while (n < 0 && errno == EINTR);
          return n;
        };
        auto n = next();
        // The handler (or stop) already put the defaults back. Only a stop
        // may close the read end, and only after its wake-up byte (zero) or
        // the end of the pipe: a stop that began just after a signal still
        // writes that byte, and a pipe without a reader would raise SIGPIPE.
        if (stopped->load()) {
          while (n == 1 && b != 0) n = next();
          ::close(readFd);
        } else {
          cancel();
        }
      }).detach();
      // A signal that came before is seen by the one who asked.
      if (signalSeen.load() != 0) cancel();
    };
    watcherPending.store(true, std::memory_order_release);
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : endingSignals) sigaction(sig, &sa, nullptr);

  auto stop = [cancel, stopped, readFd, writeFd, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] {
      stopped->store(true);
      restoreDefault();
      signalPipeWrite.store(-1);
      bool started = true;
      {
        std::lock_guard lock(armed().mu);
        if (watcherPending.load()) {
          watcherPending.store(false);
          armed().start = nullptr;
          started = false;
        }
      }
      if (started) {
        unsigned char b = 0;
        [[maybe_unused]] auto n = ::write(writeFd, &b, 1);
      } else {
        ::close(readFd);
      }
      ::close(writeFd);
      cancel();
    });
  };
  return {ctx, stop};
}

bool SignalArrived() { return signalPipeWrite.load() >= 0 && signalSeen.load(std::memory_order_relaxed) != 0; }

bool IsContextError(const Error& err) {
  return errors::Is(err, context::Canceled) || errors::Is(err, context::DeadlineExceeded);
}

}  // namespace vn
