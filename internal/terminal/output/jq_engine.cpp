#include "internal/terminal/output/jq_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/context/interrupts.h"
#include "internal/terminal/output/jq_encode.h"
#include "internal/terminal/output/jq_memory.h"

namespace vn::terminal::jqengine {

namespace {

// The engine cannot be stopped from outside: when the run's context ends
// (or the writer fails) the caller gives the thread up and returns at once;
// the thread stops at its next allocation or piece of output, and the
// program is compiled again for a later run.
//
// Results formatted ahead of the writer, at most (and a piece more).
constexpr std::size_t kAhead = std::size_t{1} << 20;
// Results wait at most this long before they are written.
constexpr auto kLinger = std::chrono::milliseconds(20);
// Freeing a deeply nested value recurses: room for that, reserved, not used.
constexpr std::size_t kEngineStack = std::size_t{512} << 20;

// An engine thread that will never run again: it waits here until the
// process ends.
[[noreturn]] void park() {
  for (;;) ::pause();
}

// One run on the engine thread, as the caller and that thread share it.
struct Evaluation final : Stoppable {
  std::mutex mu;
  std::condition_variable cv;                   // results taken, results added, the run ended
  std::string pending;                          // formatted results not yet taken
  std::chrono::steady_clock::time_point since;  // when the oldest of them came
  bool immediate = false;                       // a terminal shows each result as it comes
  bool finished = false;                        // the engine is done with its state
  bool lost = false;                            // ... and its thread has stopped for good
  std::string error;                            // how the run failed; empty for success
  std::atomic<bool> stopped{false};             // the caller's context ended
  std::atomic<bool> abandoned{false};           // the caller gave the run up
  std::int64_t budget = 0;                      // bytes the engine may hold

  void finish(std::string err, bool stop) {
    std::lock_guard lock(mu);
    if (finished) return;
    error = std::move(err);
    finished = true;
    lost = stop;
    cv.notify_all();
  }

  void allocating() override {
    if (abandoned.load(std::memory_order_relaxed)) park();
  }

  [[noreturn]] void outOfMemory(bool refused) override {
    finish(refused
               ? "evaluate --jq: the engine could not get more memory for the program"
               : fmt::format("evaluate --jq: the program needed more memory than its budget of {} MiB", budget >> 20),
           true);
    park();
  }

  // A piece of formatted text, taken when the writer has room for it.
  void add(std::string_view text) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return pending.size() < kAhead || abandoned.load(); });
    if (abandoned.load()) {
      lock.unlock();
      park();
    }
    const bool wake = pending.empty() || immediate ||
                      (pending.size() < kPiece && pending.size() + text.size() >= kPiece);
    if (pending.empty()) since = std::chrono::steady_clock::now();
    pending.append(text);
    if (wake) cv.notify_all();
  }
};

// The machine itself refused memory to an evaluation.
void onNoMemory(void*) {
  if (Meter* m = Meter::current()) m->refused();
}

// Runs the program on one input on the engine thread.
void evaluate(jq_state* jq, jv input, std::int64_t inputUsed, const JQOutput& style,
              const std::shared_ptr<Evaluation>& ev) {
  std::optional<Meter> meter(std::in_place, ev->budget, inputUsed, ev.get());
  auto finish = [&](std::string err) {
    meter.reset();
    ev->finish(std::move(err), false);
  };
  jq_set_nomem_handler(jq, onNoMemory, nullptr);
  jq_start(jq, input, 0);
  ResultText text(style, [&](std::string_view piece) { ev->add(piece); });
  while (true) {
    jv r = jq_next(jq);
    if (jv_get_kind(r) != JV_KIND_INVALID) {
      std::string err = text.format(r);
      jv_free(r);
      if (!err.empty()) return finish(err);
      continue;
    }
    if (jq_halted(jq)) {
      jv_free(r);
      // Only halt stops without an exit code; halt_error always carries
      // one, whatever its message, null included.
      jv code = jq_get_exit_code(jq);
      const bool plain = !jv_is_valid(code);
      jv_free(code);
      jv msg = jq_get_error_message(jq);
      if (plain && !jv_is_valid(msg)) {
        jv_free(msg);
        break;
      }
      std::string msgText = messageText(msg);
      while (!msgText.empty() && msgText.back() == '\n') msgText.pop_back();
      return finish(fmt::format("evaluate --jq: halt error: {}", msgText));
    }
    if (jv_invalid_has_msg(jv_copy(r)))
      return finish(fmt::format("evaluate --jq: {}", messageText(jv_invalid_get_msg(r))));
    jv_free(r);
    break;
  }
  finish({});
}

struct EngineStart {
  jq_state* jq;
  jv input;
  std::int64_t inputUsed;
  JQOutput style;
  std::shared_ptr<Evaluation> ev;
};

void* engineMain(void* arg) {
  std::unique_ptr<EngineStart> start(static_cast<EngineStart*>(arg));
  evaluate(start->jq, start->input, start->inputUsed, start->style, start->ev);
  return nullptr;
}

// Starts the engine thread, detached, which takes `start`; false when no
// thread could be made.
bool startEngine(std::unique_ptr<EngineStart>& start) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The stack is reserved, not taken: a smaller one when the machine will
  // not reserve that much.
  pthread_t id;
  bool ok = false;
  for (std::size_t stack : {kEngineStack, std::size_t{0}}) {
    if (stack > 0 && ::pthread_attr_setstacksize(&attr, stack) != 0) continue;
    if (stack == 0) {
      ::pthread_attr_destroy(&attr);
      ::pthread_attr_init(&attr);
      ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    }
    if (::pthread_create(&id, &attr, engineMain, start.get()) == 0) {
      start.release();
      ok = true;
      break;
    }
  }
  ::pthread_attr_destroy(&attr);
  return ok;
}

// Engines whose thread was given up, with the state it still uses: kept
// where the process can see them until it ends.
std::mutex& lostMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<jq_state*>& lostEngines() {
  static auto* engines = new std::vector<jq_state*>;
  return *engines;
}

// Waits until `fd`, a pipe, takes bytes or the context ends; how many it
// takes without blocking, 0 when the context ended first.
std::size_t pipeRoom(const Context& ctx, int fd, std::size_t want) {
  static const int pipeSize = [] {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const int n = ::fcntl(fds[1], F_GETPIPE_SZ);
    ::close(fds[0]);
    ::close(fds[1]);
    return n;
  }();
  for (;;) {
    if (ctx.Done() || (SignalArrived() && ctx.WaitFor(std::chrono::seconds(2)))) return 0;
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    int queued = 0;
    if (size > 0 && ::ioctl(fd, FIONREAD, &queued) == 0 && queued >= 0 && queued < size) {
      const auto room = static_cast<std::size_t>(size - queued);
      if (room >= std::min<std::size_t>(want, 4096)) return std::min(room, want);
    } else if (size <= 0 && pipeSize <= 0) {
      return want;
    }
    // clang-format off
    struct pollfd p {fd, POLLOUT, 0};
    // clang-format on
    if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLERR | POLLHUP))) return want;
  }
}

// Writes results in pieces, each of whole characters, and checks the
// context before each; a pipe gets no more than it takes at once, so that a
// reader that waits does not hold up the end of the run.
vn::Error writeStoppably(const Context& ctx, Writer& w, std::string_view text) {
  const int fd = w.Fd();
  struct stat st {};
  const bool pipe = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  while (!text.empty()) {
    // A signal ends the context a moment later: nothing more is written.
    if (SignalArrived()) ctx.WaitFor(std::chrono::seconds(2));
    if (auto err = ctx.Err()) return err;
    std::size_t n = std::min(text.size(), kPiece);
    if (pipe) {
      n = pipeRoom(ctx, fd, n);
      if (n == 0) continue;
    }
    if (n < text.size()) {
      const std::size_t line = text.substr(0, n).rfind('\n');
      n = line != std::string_view::npos ? line + 1 : characterCut(text.substr(0, n));
      if (n == 0) n = std::min(text.size(), std::size_t{4});
    }
    if (auto err = w.Write(text.substr(0, n))) return err;
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace

vn::Error Run(const Context& ctx, jq_state*& jq, jv input, std::int64_t inputUsed, const JQOutput& style, Writer& w) {
  auto ev = std::make_shared<Evaluation>();
  ev->immediate = style.Pretty;
  ev->budget = static_cast<std::int64_t>(std::min<std::size_t>(Budget(), std::numeric_limits<std::int64_t>::max()));
  auto start = std::make_unique<EngineStart>(EngineStart{jq, input, inputUsed, style, ev});
  if (!startEngine(start)) {
    jv_free(start->input);
    return errors::New("evaluate --jq: the engine could not start a thread");
  }

  auto id = ctx.OnDone([ev] {
    ev->stopped = true;
    std::lock_guard lock(ev->mu);
    ev->cv.notify_all();
  });
  if (ctx.Done()) ev->stopped = true;
  vn::Error werr;
  std::unique_lock lock(ev->mu);
  for (;;) {
    if (ev->stopped.load()) break;
    if (ev->pending.empty()) {
      if (ev->finished) break;
      ev->cv.wait(lock, [&] { return ev->stopped.load() || ev->finished || !ev->pending.empty(); });
      continue;
    }
    // A few results wait for more, up to the lingering time.
    if (!ev->finished && !ev->immediate && ev->pending.size() < kPiece) {
      ev->cv.wait_until(lock, ev->since + kLinger,
                        [&] { return ev->stopped.load() || ev->finished || ev->pending.size() >= kPiece; });
      if (ev->stopped.load()) break;
    }
    std::string out;
    out.swap(ev->pending);
    ev->cv.notify_all();
    lock.unlock();
    werr = writeStoppably(ctx, w, out);
    lock.lock();
    if (werr) break;
  }
  const bool finished = ev->finished, lost = ev->lost;
  std::string failed = ev->error;
  if (!finished || lost) {
    // The thread still holds the state: it is its own from now on.
    ev->abandoned = true;
    ev->cv.notify_all();
    std::lock_guard lostLock(lostMu());
    lostEngines().push_back(jq);
    jq = nullptr;
  }
  lock.unlock();
  ctx.RemoveCallback(id);
  if (auto err = ctx.Err()) return err;
  if (werr) return werr;
  if (!failed.empty()) return errors::New(failed);
  return {};
}

}  // namespace vn::terminal::jqengine
