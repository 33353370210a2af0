#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/context/interrupts.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_stream.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

using data::Array;
using data::Member;
using data::Object;
using data::Value;

namespace {

// Builtins that would reach past the value: the environment, further
// inputs, module metadata from the file system and standard error. Shadowed
// by definitions of the same names, so a filter sees an empty environment
// and an error instead.
constexpr std::string_view guard =
    "def env: {}; "
    "def input: error(\"input is not allowed\"); "
    "def inputs: error(\"inputs is not allowed\"); "
    "def stderr: error(\"stderr is not allowed\"); "
    "def modulemeta: error(\"modulemeta is not allowed\"); "
    "def get_search_list: []; "
    "{} as $ENV | ";

bool identChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Module directives can only open a program; report the first one found
// there, after white space and comments.
std::string_view moduleDirective(std::string_view p) {
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < p.size() && p[i] != '\n') ++i;
    } else {
      break;
    }
  }
  for (std::string_view kw : {"import", "include", "module"}) {
    if (p.substr(i, kw.size()) == kw && (i + kw.size() >= p.size() || !identChar(p[i + kw.size()]))) return kw;
  }
  return {};
}

struct Messages {
  std::vector<std::string> lines;
};

void collect(void* data, jv msg) {
  auto* m = static_cast<Messages*>(data);
  std::string text;
  if (jv_get_kind(msg) == JV_KIND_STRING) {
    text = jv_string_value(msg);
    jv_free(msg);
  } else {
    jv s = jv_dump_string(msg, 0);
    text = jv_string_value(s);
    jv_free(s);
  }
  // The summary line ("jq: 1 compile error") adds nothing to the message.
  if (text.starts_with("jq: ") && text.find("compile error") != std::string::npos &&
      text.find("error:") == std::string::npos)
    return;
  if (text.starts_with("jq: error: ")) text.erase(0, 11);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  m->lines.push_back(std::move(text));
}

jq_state* newState(Messages* messages) {
  jq_state* jq = jq_init();
  if (!jq) return nullptr;
  jq_set_error_cb(jq, collect, messages);
  // An explicit empty module path; without one the engine aborts on import.
  jq_set_attr(jq, jv_string("JQ_LIBRARY_PATH"), jv_array());
  return jq;
}

// The text of an error value: a string as it is, anything else as JSON.
std::string messageText(jv msg) {
  if (jv_get_kind(msg) == JV_KIND_STRING) {
    std::string s = jv_string_value(msg);
    jv_free(msg);
    return s;
  }
  jv s = jv_dump_string(msg, 0);
  std::string out = std::string(jv_string_value(s)) + " (not a string)";
  jv_free(s);
  return out;
}

}  // namespace

struct Query::State {
  Messages messages;
  jq_state* jq = nullptr;  // none after an engine was given up with it
  std::string program;     // the guarded text, compiled again then
  std::mutex mu;           // one run at a time per compiled program
  ~State() {
    if (jq) jq_teardown(&jq);
  }
};

Query::~Query() = default;

namespace {

// The guard opens the user's first line, so that lines count as the user
// wrote them ($__loc__ included); a message that shows that line shows it
// without the guard.
std::string userLines(std::string msg) {
  std::size_t at = 0;
  while ((at = msg.find(guard, at)) != std::string::npos) {
    if (at == 0 || msg[at - 1] == '\n') {
      msg.erase(at, guard.size());
    } else {
      at += guard.size();
    }
  }
  return msg;
}

}  // namespace

namespace {

std::mutex& compileStopMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::optional<Context>& compileStop() {
  static auto* ctx = new std::optional<Context>;
  return *ctx;
}

// Compiles on a task of its own while the caller waits for it or for the
// end of the stopping context, whichever comes first. False with the
// context's error when the wait was given up; the task then still holds
// the program (kept alive by `owner`), which is never handed out.
vn::Result<bool> compileStoppably(jq_state* jq, std::shared_ptr<const void> owner, std::string program) {
  std::optional<Context> stop;
  {
    std::lock_guard lock(compileStopMu());
    stop = compileStop();
  }
  if (!stop) return jq_compile(jq, program.c_str()) != 0;
  struct waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
  };
  auto w = std::make_shared<waiter>();
  auto id = stop->OnDone([w] {
    std::lock_guard lock(w->mu);
    w->cv.notify_all();
  });
  std::thread([jq, owner = std::move(owner), w, program = std::move(program)] {
    bool ok = jq_compile(jq, program.c_str()) != 0;
    std::lock_guard lock(w->mu);
    w->done = true;
    w->ok = ok;
    w->cv.notify_all();
  }).detach();
  std::unique_lock lock(w->mu);
  w->cv.wait(lock, [&] { return w->done || stop->Done(); });
  const bool done = w->done, ok = w->ok;
  lock.unlock();
  stop->RemoveCallback(id);
  if (!done) return vn::Fail(stop->Err());
  return ok;
}

}  // namespace

void StopCompilesWith(const Context& ctx) {
  std::lock_guard lock(compileStopMu());
  compileStop() = ctx;
}

vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression) {
  auto invalid = [](std::string_view msg) { return vn::Fail(errors::Format("invalid --jq expression: {}", msg)); };
  if (auto kw = moduleDirective(expression); !kw.empty())
    return invalid(fmt::format("{} is not supported: modules cannot be loaded", kw));
  if (expression.find('\0') != std::string_view::npos) return invalid("the expression contains a NUL byte");

  // Compiling parses the engine's own definitions every time, and the
  // pre-run check and the output compile the same expression: keep the last
  // one.
  static std::mutex cacheMu;
  static std::string cachedText;
  static std::shared_ptr<Query> cached;
  {
    std::lock_guard lock(cacheMu);
    if (cached && cachedText == expression) return cached;
  }

  auto q = std::shared_ptr<Query>(new Query());
  q->state_ = std::make_unique<Query::State>();
  q->state_->jq = newState(&q->state_->messages);
  if (!q->state_->jq) return vn::Fail(errors::New("jq: out of memory"));
  q->state_->program = std::string(guard) + std::string(expression);
  auto compiled = compileStoppably(q->state_->jq, q, q->state_->program);
  if (!compiled) return vn::Fail(compiled.error());
  if (!*compiled) {
    std::string msg = userLines(text::Join(q->state_->messages.lines, "\n"));
    return invalid(msg.empty() ? "compile error" : msg);
  }
  std::lock_guard lock(cacheMu);
  cachedText = std::string(expression);
  cached = q;
  return q;
}

namespace {

// Programs run in vn's own process, each run on an engine thread of its own
// while the caller writes what it formats. The engine cannot be stopped from
// outside: when the run's context ends (or the writer fails) the caller
// gives the thread up and returns at once; the thread stops at its next
// allocation and the program is compiled again for a later run.
//
// Memory: every allocation of the engine passes the wrappers at the end of
// this file (the link wraps the library's allocation functions), which count
// what a thread's engine holds. Reading an input may take what the machine
// has, as the engine alone would; the program may then grow by the larger of
// a fixed share and a multiple of what the input took. A program that
// outgrows that has run out of memory: its thread stops before the
// allocation, and the run fails.
constexpr std::size_t kMemoryBudget = std::size_t{1} << 30;
constexpr std::size_t kInputShare = 4;
constexpr int kMaxDepth = 10000;
constexpr std::size_t kPiece = 64 * 1024;
// Results formatted ahead of the writer, at most.
constexpr std::size_t kAhead = std::size_t{1} << 20;
// Results wait at most this long before they are written.
constexpr auto kLinger = std::chrono::milliseconds(20);
// Freeing a deeply nested value recurses: room for that, reserved, not used.
constexpr std::size_t kEngineStack = std::size_t{512} << 20;

enum Style : unsigned char { kPretty = 1, kSafe = 2, kColor = 4 };

unsigned char styleBits(const JQOutput& o) {
  return static_cast<unsigned char>((o.Pretty ? kPretty : 0) | (o.Safe ? kSafe : 0) | (o.Color ? kColor : 0));
}

// Where a piece of text may end without cutting a character.
std::size_t characterCut(std::string_view s) {
  std::size_t start = s.size();
  for (int back = 0; back < 3 && start > 0; ++back) {
    auto u = static_cast<unsigned char>(s[start - 1]);
    if (u < 0x80) break;
    --start;
    if ((u & 0xC0) == 0xC0) {
      // A lead byte: the character is whole when all its bytes are here.
      const std::size_t len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      return s.size() - start >= len ? s.size() : start;
    }
  }
  return s.size();
}

// Appends a result as the machine output encodes it: keys in byte order,
// numbers as the shortest double, strings with invalid bytes replaced.
// Borrows j. An error text when it cannot.
std::string appendJV(std::string& out, jv j, bool pretty, int depth) {
  if (depth >= kMaxDepth) return "evaluate --jq: a result nests too deeply";
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (jv_get_kind(j)) {
    case JV_KIND_TRUE: out += "true"; return {};
    case JV_KIND_FALSE: out += "false"; return {};
    case JV_KIND_NUMBER: {
      // As the engine prints them: NaN as null, infinities as the largest
      // finite doubles.
      double d = jv_number_value(j);
      if (std::isnan(d)) {
        out += "null";
        return {};
      }
      if (std::isinf(d)) d = std::copysign(std::numeric_limits<double>::max(), d);
      auto s = data::FormatJSONFloat(d);
      if (!s) return s.error().Message();
      out += *s;
      return {};
    }
    case JV_KIND_STRING:
      data::AppendJSONString(
          out, std::string_view(jv_string_value(j), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(j)))));
      return {};
    case JV_KIND_ARRAY: {
      const int n = jv_array_length(jv_copy(j));
      out += '[';
      for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        if (pretty) newline(depth + 1);
        jv item = jv_array_get(jv_copy(j), i);
        std::string err = appendJV(out, item, pretty, depth + 1);
        jv_free(item);
        if (!err.empty()) return err;
      }
      if (pretty && n > 0) newline(depth);
      out += ']';
      return {};
    }
    case JV_KIND_OBJECT: {
      struct Entry {
        jv key;
        std::string_view text;
        int it;
      };
      std::vector<Entry> entries;
      for (int it = jv_object_iter(j); jv_object_iter_valid(j, it); it = jv_object_iter_next(j, it)) {
        jv key = jv_object_iter_key(j, it);
        entries.push_back(
            {key,
             std::string_view(jv_string_value(key), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(key)))),
             it});
      }
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
      std::string err;
      out += '{';
      for (std::size_t i = 0; i < entries.size() && err.empty(); ++i) {
        if (i) out += ',';
        if (pretty) newline(depth + 1);
        data::AppendJSONString(out, entries[i].text);
        out += pretty ? ": " : ":";
        jv value = jv_object_iter_value(j, entries[i].it);
        err = appendJV(out, value, pretty, depth + 1);
        jv_free(value);
      }
      for (auto& e : entries) jv_free(e.key);
      if (!err.empty()) return err;
      if (pretty && !entries.empty()) newline(depth);
      out += '}';
      return {};
    }
    default: out += "null"; return {};
  }
}

// One result as the output writes it; an error text when it cannot.
std::string formatResult(std::string& out, jv r, unsigned char style) {
  const bool pretty = style & kPretty, safe = style & (kPretty | kSafe);
  if (jv_get_kind(r) == JV_KIND_STRING) {
    std::string_view s(jv_string_value(r), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(r))));
    if (safe) {
      out += SafeText(s);
    } else {
      out += s;
    }
    out += '\n';
    return {};
  }
  std::string one;
  if (auto err = appendJV(one, r, pretty, 0); !err.empty()) return err;
  one += '\n';
  if (safe) one = data::escapeJSONText(std::move(one));
  if (style & kColor) one = data::colorJSON(one);
  out += one;
  return {};
}

// One run on the engine thread, as the caller and that thread share it.
struct Evaluation {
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
  std::int64_t budget = 0;                      // bytes the program may take

  void finish(std::string err, bool stop) {
    std::lock_guard lock(mu);
    if (finished) return;
    error = std::move(err);
    finished = true;
    lost = stop;
    cv.notify_all();
  }
};

// An engine thread that will never run again: it waits here until the
// process ends.
[[noreturn]] void park() {
  for (;;) ::pause();
}

// What one thread's engine allocations hold and may hold.
struct Meter {
  std::int64_t used = 0;
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  Evaluation* run = nullptr;  // an evaluation, which stops at the limit
  bool over = false;          // an input read, which only notes the limit
};
thread_local Meter* meter = nullptr;

std::string outOfMemory(std::int64_t budget) {
  return fmt::format("evaluate --jq: the program ran out of memory ({} MiB); does it recurse without end?",
                     budget >> 20);
}

// Before the engine takes `n` more bytes.
void admit(std::size_t n) {
  Meter* m = meter;
  if (!m) return;
  if (m->run && m->run->abandoned.load(std::memory_order_relaxed)) park();
  if (n <= static_cast<std::size_t>(m->limit - m->used)) return;
  if (!m->run) {
    m->over = true;
    return;
  }
  m->run->finish(outOfMemory(m->run->budget), true);
  park();
}

void counted(void* p, std::int64_t sign) {
  if (meter && p) meter->used += sign * static_cast<std::int64_t>(::malloc_usable_size(p));
}

// The machine itself refused memory to an evaluation.
void onNoMemory(void*) {
  if (meter && meter->run) {
    meter->run->finish(outOfMemory(meter->run->budget), true);
    park();
  }
}

std::size_t machineMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(size);
}

// The largest input and the smallest program budget; changed only by tests.
std::size_t inputLimit() {
  return detail::jqInputMemory > 0 ? detail::jqInputMemory : std::max(machineMemory(), kMemoryBudget);
}
std::size_t programFloor() { return detail::jqProgramMemory > 0 ? detail::jqProgramMemory : kMemoryBudget; }

// Runs the program on one input on the engine thread.
void evaluate(jq_state* jq, jv input, unsigned char style, const std::shared_ptr<Evaluation>& ev) {
  Meter m{.limit = ev->budget, .run = ev.get()};
  meter = &m;
  auto add = [&](std::string_view text) {
    std::unique_lock lock(ev->mu);
    ev->cv.wait(lock, [&] { return ev->pending.size() < kAhead || ev->abandoned.load(); });
    if (ev->abandoned.load()) {
      lock.unlock();
      park();
    }
    const bool wake = ev->pending.empty() || ev->immediate ||
                      (ev->pending.size() < kPiece && ev->pending.size() + text.size() >= kPiece);
    if (ev->pending.empty()) ev->since = std::chrono::steady_clock::now();
    ev->pending.append(text);
    if (wake) ev->cv.notify_all();
  };
  auto finish = [&](std::string err) {
    meter = nullptr;
    ev->finish(std::move(err), false);
  };
  jq_start(jq, input, 0);
  std::string text;
  while (true) {
    jv r = jq_next(jq);
    if (jv_get_kind(r) != JV_KIND_INVALID) {
      text.clear();
      std::string err = formatResult(text, r, style);
      jv_free(r);
      if (!err.empty()) return finish(err);
      add(text);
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
  unsigned char style;
  std::shared_ptr<Evaluation> ev;
};

void* engineMain(void* arg) {
  std::unique_ptr<EngineStart> start(static_cast<EngineStart*>(arg));
  evaluate(start->jq, start->input, start->style, start->ev);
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

// Reads one JSON text with the engine's parser, on the caller's thread,
// counting what the value takes.
class InputReader {
 public:
  InputReader() : parser_(jv_parser_new(0)), outer_(meter) {
    meter_.limit = static_cast<std::int64_t>(
        std::min<std::size_t>(inputLimit(), std::numeric_limits<std::int64_t>::max()));
    meter = &meter_;
  }
  ~InputReader() {
    if (have_) jv_free(value_);
    jv_parser_free(parser_);
    meter = outer_;
  }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // A piece that ends between characters; false once the input is refused
  // or outgrows its memory.
  bool feed(std::string_view piece) {
    if (!refused_.empty()) return false;
    jv_parser_set_buf(parser_, piece.data(), static_cast<int>(piece.size()), 1);
    drain();
    return refused_.empty() && !meter_.over;
  }
  bool finish() {
    if (!refused_.empty()) return false;
    jv_parser_set_buf(parser_, "", 0, 0);
    drain();
    if (refused_.empty() && !have_) refused_ = "no value";
    return refused_.empty() && !meter_.over;
  }
  bool tooLarge() const { return meter_.over; }
  const std::string& refused() const { return refused_; }
  std::int64_t used() const { return meter_.used; }
  // The value, once; the reader holds it no more.
  jv take() {
    have_ = false;
    return value_;
  }

 private:
  // Takes every value the parser has finished.
  void drain() {
    for (;;) {
      jv v = jv_parser_next(parser_);
      if (jv_get_kind(v) != JV_KIND_INVALID) {
        if (have_) {
          jv_free(v);
          if (refused_.empty()) refused_ = "more than one value";
          continue;
        }
        value_ = v;
        have_ = true;
        continue;
      }
      if (jv_invalid_has_msg(jv_copy(v)) && refused_.empty()) refused_ = messageText(jv_invalid_get_msg(v));
      else jv_free(v);
      return;
    }
  }

  jv_parser* parser_;
  Meter meter_;
  Meter* outer_;
  jv value_ = jv_invalid();
  bool have_ = false;
  std::string refused_;
};

// The input as JSON text in the order of its members, numbers as the values
// the engine would take them as.
void appendInput(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.GetBool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.GetInt()); return;
    case Value::Kind::Uint: out += std::to_string(v.GetUint()); return;
    case Value::Kind::Number: out += v.GetNumberText(); return;
    case Value::Kind::Double: {
      const double d = v.GetDouble();
      if (std::isnan(d)) {
        out += "nan";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-1e1000" : "1e1000";
      } else {
        out += *data::FormatJSONFloat(d);
      }
      return;
    }
    case Value::Kind::String: data::AppendJSONString(out, v.GetString()); return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.GetArray()) {
        if (!first) out += ',';
        first = false;
        appendInput(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& m : v.GetObject()) {
        if (!first) out += ',';
        first = false;
        data::AppendJSONString(out, m.key);
        out += ':';
        appendInput(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

vn::Error inputTooLarge() {
  return errors::Format("evaluate --jq: the input does not fit in memory ({} MiB)", inputLimit() >> 20);
}

}  // namespace

class Query::Input : public InputReader {};

namespace detail {
std::size_t jqInputMemory = 0;
std::size_t jqProgramMemory = 0;
}  // namespace detail

vn::Error Query::evaluate(const Context& ctx, Input& input, const JQOutput& style, Writer& w) {
  if (auto err = ctx.Err()) return err;
  if (!state_->jq) {
    // The last engine was given up with the compiled program.
    state_->messages.lines.clear();
    state_->jq = newState(&state_->messages);
    if (!state_->jq || !jq_compile(state_->jq, state_->program.c_str()))
      return errors::New("evaluate --jq: the program could not be compiled again");
  }
  jq_set_nomem_handler(state_->jq, onNoMemory, nullptr);
  auto ev = std::make_shared<Evaluation>();
  ev->immediate = style.Pretty;
  const auto used = static_cast<std::size_t>(std::max<std::int64_t>(input.used(), 0));
  ev->budget = static_cast<std::int64_t>(std::min<std::size_t>(std::max(programFloor(), kInputShare * used),
                                                               std::numeric_limits<std::int64_t>::max() / 2));
  auto start = std::make_unique<EngineStart>(EngineStart{state_->jq, input.take(), styleBits(style), ev});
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
    lostEngines().push_back(state_->jq);
    state_->jq = nullptr;
  }
  lock.unlock();
  ctx.RemoveCallback(id);
  if (auto err = ctx.Err()) return err;
  if (werr) return werr;
  if (!failed.empty()) return errors::New(failed);
  return {};
}

vn::Error Query::Run(const Context& ctx, const Value& input, const JQOutput& style, Writer& w) {
  std::lock_guard lock(state_->mu);
  if (auto err = ctx.Err()) return err;
  std::string text;
  appendInput(text, input);
  Input reader;
  if (!reader.feed(text) || !reader.finish()) {
    if (reader.tooLarge()) return inputTooLarge();
    return errors::New(reader.refused());
  }
  return evaluate(ctx, reader, style, w);
}

vn::Error Query::RunText(const Context& ctx, const ReadFunc& read, const JQOutput& style, Writer& w,
                         vn::Error* invalid) {
  std::lock_guard lock(state_->mu);
  if (auto err = ctx.Err()) return err;
  data::JSONStream check;
  Input reader;
  std::vector<char> buf(kPiece);
  std::string carry;
  auto refusedByEngine = [&]() -> vn::Error {
    if (auto err = ctx.Err()) return err;
    if (reader.tooLarge()) return inputTooLarge();
    vn::Error err = errors::New(reader.refused());
    if (invalid) *invalid = err;
    return err;
  };
  for (;;) {
    auto n = read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view piece(buf.data(), *n);
    if (auto bad = check.Feed(piece)) {
      if (invalid) *invalid = bad;
      return bad;
    }
    // Whole characters only: the engine's parser reads each piece alone.
    carry.append(piece);
    const std::size_t cut = characterCut(carry);
    // What the engine refuses is told once the text is read: the check
    // above has the first word on it.
    if (cut > 0 && !reader.feed(std::string_view(carry).substr(0, cut)) && reader.tooLarge()) return inputTooLarge();
    carry.erase(0, cut);
  }
  if (auto bad = check.Finish()) {
    if (check.Blank()) return ctx.Err();
    if (invalid) *invalid = bad;
    return bad;
  }
  if (!carry.empty()) reader.feed(carry);
  if (!reader.finish()) return refusedByEngine();
  return evaluate(ctx, reader, style, w);
}

}  // namespace vn::terminal

// The engine's allocation functions, wrapped at link time so that each
// thread's engine memory is counted (see above).
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
// A given-up engine's thread parks holding its evaluation stack, which the
// engine reaches only by a pointer just past the block's end; the leak
// checker follows no such pointer and would report the block lost.
const char* __lsan_default_suppressions() { return "leak:stack_reallocate\n"; }
// vn's standard error is its own even then.
const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
void* __real_jv_mem_alloc(size_t);
void* __real_jv_mem_alloc_unguarded(size_t);
void* __real_jv_mem_calloc(size_t, size_t);
void* __real_jv_mem_calloc_unguarded(size_t, size_t);
char* __real_jv_mem_strdup(const char*);
char* __real_jv_mem_strdup_unguarded(const char*);
void __real_jv_mem_free(void*);
void* __real_jv_mem_realloc(void*, size_t);

void* __wrap_jv_mem_alloc(size_t n) {
  vn::terminal::admit(n);
  void* p = __real_jv_mem_alloc(n);
  vn::terminal::counted(p, 1);
  return p;
}
void* __wrap_jv_mem_alloc_unguarded(size_t n) {
  vn::terminal::admit(n);
  void* p = __real_jv_mem_alloc_unguarded(n);
  vn::terminal::counted(p, 1);
  return p;
}
void* __wrap_jv_mem_calloc(size_t count, size_t n) {
  vn::terminal::admit(count * n);
  void* p = __real_jv_mem_calloc(count, n);
  vn::terminal::counted(p, 1);
  return p;
}
void* __wrap_jv_mem_calloc_unguarded(size_t count, size_t n) {
  vn::terminal::admit(count * n);
  void* p = __real_jv_mem_calloc_unguarded(count, n);
  vn::terminal::counted(p, 1);
  return p;
}
char* __wrap_jv_mem_strdup(const char* s) {
  vn::terminal::admit(std::strlen(s) + 1);
  char* p = __real_jv_mem_strdup(s);
  vn::terminal::counted(p, 1);
  return p;
}
char* __wrap_jv_mem_strdup_unguarded(const char* s) {
  vn::terminal::admit(std::strlen(s) + 1);
  char* p = __real_jv_mem_strdup_unguarded(s);
  vn::terminal::counted(p, 1);
  return p;
}
void __wrap_jv_mem_free(void* p) {
  vn::terminal::counted(p, -1);
  __real_jv_mem_free(p);
}
void* __wrap_jv_mem_realloc(void* p, size_t n) {
  const std::size_t old = p ? ::malloc_usable_size(p) : 0;
  vn::terminal::admit(n > old ? n - old : 0);
  vn::terminal::counted(p, -1);
  void* q = __real_jv_mem_realloc(p, n);
  vn::terminal::counted(q, 1);
  return q;
}
}
