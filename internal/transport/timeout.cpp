// The response timeout: a limit on each wait for progress, not on the whole
// request.
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "internal/platform/context/timer.h"
#include "internal/platform/text/duration.h"
#include "internal/transport/layers.h"

namespace vn::transport {

// The pause between two looks at the send queue is a quarter of the timeout: 800ms gives 200ms,
// 1ms truncates to 0 and is raised to 10ms, two minutes are cut to 250ms.
std::chrono::milliseconds drainInterval(std::chrono::nanoseconds timeout) {
  auto quarter = std::chrono::duration_cast<std::chrono::milliseconds>(timeout / 4);
  return std::clamp(quarter, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
}

namespace {

// The root cause of every response-timeout error: it reads and matches as
// the context deadline, and carries the request-timeout mark.
class timeoutNode : public ErrorNode, public RequestTimeoutMark {
 public:
  std::string Message() const override { return context::DeadlineExceeded.Message(); }
  // Compares node identity, not text, so errors::Is finds the shared DeadlineExceeded under the
  // wrapping.
  bool Matches(const ErrorNode* target) const override { return target == context::DeadlineExceeded.get().node(); }
};

const Error& timeoutRoot() {
  static const Error e = Error::Make<timeoutNode>();
  return e;
}

// State of one timed request, shared by the timer callback, the body wrappers and the drain
// thread. `mu` guards the flags and counters they change.
struct answerWait : std::enable_shared_from_this<answerWait> {
  std::mutex mu;
  // Armed for the wait for the answer head, then for each body read.
  std::shared_ptr<Timer> timer;
  bool stopped = false;
  bool sending = false;
  bool reading = false;
  Error err;
  std::chrono::nanoseconds timeout{};
  UnsentBytes unsent;
  CancelCauseFunc cancel;
  int conn = -1;
  int drains = 0;
  // Raised once, when the wait stops; ends the drain task.
  bool done = false;
  std::condition_variable done_cv;

  // The callback holds a weak pointer because the wait owns the timer; a strong one would keep
  // both alive in a cycle.
  void start() {
    std::lock_guard lk(mu);
    if (timer || stopped) return;
    std::weak_ptr<answerWait> weak = shared_from_this();
    timer = Timer::After(timeout, [weak] {
      if (auto w = weak.lock()) w->expire();
    });
  }

  // The wording is picked under `mu`, but cancel runs after its release, so whatever it wakes can
  // take the lock.
  void expire() {
    Error e;
    {
      std::lock_guard lk(mu);
      e = reading ? responseTimeoutError("no data received", timeout) : timedOut();
    }
    cancel(e);
  }

  // Needs `mu` held. The first wording is kept, so expire and stop report the same error even if
  // `sending` changes between them.
  Error timedOut() {
    if (!err) err = responseTimeoutError(sending ? "no progress sending the request" : "no answer", timeout);
    return err;
  }

  void progress(bool s) {
    std::lock_guard lk(mu);
    restart(s);
  }

  // Needs `mu` held. A failed Stop means the timer has fired, and that timeout stands. Once
  // stopped, late upload progress must not re-arm the timer, which then serves the body reads.
  void restart(bool s) {
    sending = s;
    if (timer && !stopped && timer->Stop()) timer->Reset(timeout);
  }

  void use(int fd) {
    std::lock_guard lk(mu);
    conn = fd;
  }

  // The body has been read to its end, but bytes may still sit in the socket's queue. The new
  // number retires an older drain task, as when a body is sent again. Without a connection or a
  // count, the wait for the answer starts at once.
  void sent() {
    std::unique_lock lk(mu);
    int number = ++drains;
    std::optional<long> q = conn >= 0 ? unsent(conn) : std::nullopt;
    if (!q) {
      restart(false);
      return;
    }
    restart(true);
    int fd = conn;
    lk.unlock();
    // The detached thread shares ownership, so the state outlives the request until the task ends.
    std::thread([self = shared_from_this(), fd, number] { self->drain(fd, number); }).detach();
  }

  // With counts 2000, 1500, 1500, 0 the second look restarts the send timer, the third lets it run
  // on, and the last starts the wait for the answer and ends the task.
  void drain(int fd, int number) {
    auto interval = drainInterval(timeout);
    std::optional<long> prev;
    for (;;) {
      auto q = unsent(fd);
      {
        std::lock_guard lk(mu);
        if (drains != number) return;
        if (!q || *q == 0) restart(false);
        else if (prev && *q < *prev) restart(true);
      }
      if (!q || *q == 0) return;
      {
        std::unique_lock lk(mu);
        // The predicate also catches a stop that came before this wait, so the thread does not
        // sleep out the interval.
        if (done_cv.wait_for(lk, interval, [&] { return done; })) return;
      }
      prev = q;
    }
  }

  // Returns the timeout error if the timer has already fired, otherwise an empty one.
  Error stop() {
    std::lock_guard lk(mu);
    if (!stopped) {
      done = true;
      done_cv.notify_all();
    }
    stopped = true;
    if (timer && !timer->Stop()) return timedOut();
    return {};
  }
};

class progressBody : public Body {
 public:
  progressBody(BodyPtr b, std::shared_ptr<answerWait> w) : b_(std::move(b)), w_(std::move(w)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    auto r = b_->Read(buf, n);
    // Zero bytes mean the end of the body. A failed read leaves the timer as it is.
    if (r && *r == 0) w_->sent();
    else if (r && *r > 0) w_->progress(true);
    return r;
  }
  Error Close() override { return b_->Close(); }

 private:
  BodyPtr b_;
  std::shared_ptr<answerWait> w_;
};

// The answer body: each read may wait at most the timeout for data, and the
// derived context ends once the body is closed or dropped.
class idleBody : public Body {
 public:
  idleBody(BodyPtr b, Context ctx, std::shared_ptr<answerWait> w)
      : b_(std::move(b)), ctx_(std::move(ctx)), w_(std::move(w)) {}
  ~idleBody() override { w_->cancel(Error()); }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    // The wait's own timer, armed again for each read.
    w_->timer->Reset(w_->timeout);
    auto r = b_->Read(buf, n);
    bool fired = !w_->timer->Stop();
    // Data that arrives just as the timer fires is still delivered; a failed read is reported as
    // the timeout that cancelled it.
    if (!fired || r) return r;
    if (Error cause = ctx_.Cause()) return Fail(cause);
    return r;
  }
  Error Close() override {
    Error e = b_->Close();
    w_->cancel(Error());
    return e;
  }

 private:
  BodyPtr b_;
  Context ctx_;
  std::shared_ptr<answerWait> w_;
};

}  // namespace

Error responseTimeoutError(const char* what, std::chrono::nanoseconds d) {
  return errors::Wrapf(timeoutRoot(), "{} within {}", what, text::FormatDuration(d));
}

Result<ResponsePtr> responseTimeout::RoundTrip(const RequestPtr& req) const {
  if (req->ctx.Unbounded() || (bodiless_below && !HasBody(req->body))) return base->RoundTrip(req);
  auto [dctx, cancel] = WithCancelCause(req->ctx.ctx());
  auto wait = std::make_shared<answerWait>();
  wait->timeout = timeout;
  wait->unsent = unsent;
  wait->cancel = std::move(cancel);
  // The caller's request keeps its own context and body; the copy carries the wrapped ones.
  auto copy = std::make_shared<Request>(*req);
  copy->ctx = req->ctx.WithContext(dctx);
  if (HasBody(req->body)) {
    wait->sending = true;
    auto trace = std::make_shared<ConnTrace>();
    std::weak_ptr<answerWait> weak = wait;
    trace->got_conn = [weak](int fd) {
      if (auto w = weak.lock()) w->use(fd);
    };
    copy->ctx = copy->ctx.WithTrace(trace);
    copy->body = std::make_shared<progressBody>(req->body, wait);
    if (req->get_body) {
      auto reopen = req->get_body;
      // A reopened body returns the wait to the sending phase; an absent or failed one leaves it
      // waiting for the answer.
      copy->get_body = [reopen, wait]() -> Result<BodyPtr> {
        auto b = reopen();
        if (b && *b != NoBody()) {
          wait->progress(true);
          return BodyPtr(std::make_shared<progressBody>(*b, wait));
        }
        wait->progress(false);
        return b;
      };
    }
  }
  wait->start();
  auto r = base->RoundTrip(copy);
  // Stopped before the result is looked at: a fired timer wins even over an answer that has just
  // come, whose body is then closed.
  if (Error err = wait->stop()) {
    if (r) (void)(*r)->body->Close();
    wait->cancel(err);
    return Fail(err);
  }
  if (!r) {
    wait->cancel(Error());
    return r;
  }
  ResponsePtr resp = *r;
  {
    std::lock_guard lk(wait->mu);
    // Set before the first body read arms the timer again, so that expire says "no data received".
    wait->reading = true;
  }
  resp->body = std::make_shared<idleBody>(resp->body, dctx, wait);
  return resp;
}

}  // namespace vn::transport
