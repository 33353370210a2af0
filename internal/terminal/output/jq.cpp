#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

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
  jq_state* jq = nullptr;
  std::mutex mu;       // one run at a time per compiled program
  pid_t child = -1;    // the process that runs the program, once started
  int fd = -1;         // this side of the socket to it
  std::string budget;  // MiB the program of the current run may take beyond its input
  ~State() {
    if (jq) jq_teardown(&jq);
  }
};

Query::~Query() {
  if (state_) (void)stop(true);
}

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
  auto compiled = compileStoppably(q->state_->jq, q, std::string(guard) + std::string(expression));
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

// Programs run in one child process per compiled program, started at the
// first run: the engine aborts the process when memory runs out (a program
// that recurses without end), and it cannot be interrupted from outside.
// The child has a memory budget of its own, and the parent kills it at once
// when a run's context ends.
//
// The child reads each input as JSON text with the engine's own parser and
// writes the results as the output prints them, so that no value is built
// twice and the results leave in few large writes.
//
// The budget follows the input: reading it may take what the machine has,
// as the engine alone would, and the program may then grow by the larger of
// a fixed share and a multiple of what the input took. Only a program that
// outgrows that is said to have run out of memory.
constexpr std::size_t kMemoryBudget = std::size_t{1} << 30;
constexpr std::size_t kInputShare = 4;
constexpr int kOutOfMemory = 71;
constexpr int kInputTooLarge = 72;
constexpr int kMaxDepth = 10000;
constexpr std::size_t kPiece = 64 * 1024;
// Results wait at most this long in the child before they are sent.
constexpr auto kLinger = std::chrono::milliseconds(20);

// Records on the socket, a tag and for most a 4-byte length and bytes.
// To the child: 'T' a piece of the input text, 'Z' + style byte: the input
// is whole, run the program; 'A': forget the input. From the child: 'O'
// output, 'E' the run's error, 'P' the engine's parser refused the input,
// 'D' the run is done.
enum Style : unsigned char { kPretty = 1, kSafe = 2, kColor = 4 };

unsigned char styleBits(const JQOutput& o) {
  return static_cast<unsigned char>((o.Pretty ? kPretty : 0) | (o.Safe ? kSafe : 0) | (o.Color ? kColor : 0));
}

bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool sendRecord(int fd, char tag, std::string_view bytes) {
  char head[5] = {tag};
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(head + 1, &n, 4);
  return sendAll(fd, head, sizeof head) && sendAll(fd, bytes.data(), bytes.size());
}

// Reads records as they come.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}

  // Each false at the end of the stream before what it reads.
  bool tag(char& t) {
    if (!need(1)) return false;
    t = buf_[pos_++];
    return true;
  }
  bool byte(unsigned char& b) {
    char c = 0;
    if (!tag(c)) return false;
    b = static_cast<unsigned char>(c);
    return true;
  }
  // A 4-byte length and as many bytes.
  bool bytes(std::string& out) {
    if (!need(4)) return false;
    std::uint32_t n = 0;
    std::memcpy(&n, buf_.data() + pos_, 4);
    pos_ += 4;
    if (!need(n)) return false;
    out.assign(buf_, pos_, n);
    pos_ += n;
    return true;
  }

 private:
  bool need(std::size_t n) {
    if (buf_.size() - pos_ >= n) return true;
    buf_.erase(0, pos_);
    pos_ = 0;
    char chunk[kPiece];
    while (buf_.size() < n) {
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
};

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

// --- The child -------------------------------------------------------------

// Output waiting to be sent: sent when it is large, when the run ends, or
// by the lingering thread once it has waited kLinger.
class Outbox {
 public:
  Outbox(int fd, pid_t parent) : fd_(fd), parent_(parent) {
    std::thread([this] { linger(); }).detach();
  }

  void add(std::string_view s) {
    std::lock_guard lock(mu_);
    if (pending_.empty()) since_ = std::chrono::steady_clock::now();
    pending_.append(s);
    if (pending_.size() >= kPiece || immediate_) sendLocked();
  }
  // Sends what waits, then one record.
  void finish(char tag, std::string_view bytes, bool withBytes) {
    std::lock_guard lock(mu_);
    sendLocked();
    if (withBytes) {
      if (!sendRecord(fd_, tag, bytes)) ::_exit(0);
    } else if (!sendAll(fd_, &tag, 1)) {
      ::_exit(0);
    }
  }
  // A terminal shows each result as it comes.
  void setImmediate(bool on) {
    std::lock_guard lock(mu_);
    immediate_ = on;
  }

 private:
  void sendLocked() {
    if (pending_.empty()) return;
    // The reader gone: the parent has given up on this run.
    if (!sendRecord(fd_, 'O', pending_)) ::_exit(0);
    pending_.clear();
  }
  [[noreturn]] void linger() {
    for (;;) {
      std::this_thread::sleep_for(kLinger / 2);
      // A parent that is gone wants nothing more, even from a program that
      // runs on without end.
      if (::getppid() != parent_) ::_exit(0);
      std::lock_guard lock(mu_);
      if (!pending_.empty() && std::chrono::steady_clock::now() - since_ >= kLinger) sendLocked();
    }
  }

  int fd_;
  pid_t parent_;
  std::mutex mu_;
  std::string pending_;
  std::chrono::steady_clock::time_point since_;
  bool immediate_ = false;
};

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

// Whether the child is reading an input (else running the program on it).
std::atomic<bool> readingInput{true};

void onNoMemory(void*) { ::_exit(readingInput.load() ? kInputTooLarge : kOutOfMemory); }

std::size_t mappedBytes() {
  std::size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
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

// The soft limit of the address space; the hard one stays, so that the
// limit can rise again for the next input.
void limitAddressSpace(std::size_t bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t want = static_cast<rlim_t>(bytes);
  if (limit.rlim_max != RLIM_INFINITY && want > limit.rlim_max) want = limit.rlim_max;
  limit.rlim_cur = want;
  ::setrlimit(RLIMIT_AS, &limit);
}

// Runs the program on one input and tells how the run ended.
void runOn(jq_state* jq, jv input, unsigned char style, Outbox& out) {
  out.setImmediate(style & kPretty);
  jq_start(jq, input, 0);
  std::string text;
  while (true) {
    jv r = jq_next(jq);
    if (jv_get_kind(r) != JV_KIND_INVALID) {
      text.clear();
      std::string err = formatResult(text, r, style);
      jv_free(r);
      if (!err.empty()) return out.finish('E', err, true);
      out.add(text);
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
      return out.finish('E', fmt::format("evaluate --jq: halt error: {}", msgText), true);
    }
    if (jv_invalid_has_msg(jv_copy(r)))
      return out.finish('E', fmt::format("evaluate --jq: {}", messageText(jv_invalid_get_msg(r))), true);
    jv_free(r);
    break;
  }
  out.finish('D', {}, false);
}

void evaluate(jq_state* jq, jv input, unsigned char style, Outbox& out) {
  // A large input takes long to free: that happens after the parent has
  // the outcome and may be gone.
  jv kept = jv_copy(input);
  runOn(jq, input, style, out);
  jv_free(kept);
}

[[noreturn]] void childMain(jq_state* jq, int fd, pid_t parent) {
  if (::getppid() != parent) ::_exit(1);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the parent's stays open here: a pipe to a pager or to the
  // next command must end when the parent closes it.
  const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (keep < 0) ::_exit(1);
  if (int null = ::open("/dev/null", O_RDWR); null >= 0) {
    for (int std = 0; std < 3; ++std) ::dup2(null, std);
  }
  if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
  ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  fd = keep;
  jq_set_nomem_handler(jq, onNoMemory, nullptr);

  Outbox out(fd, parent);
  RecordReader in(fd);
  // What the child takes before any input, its threads included.
  const std::size_t base = mappedBytes();
  std::string piece;
  for (;;) {
    readingInput = true;
    if (base > 0) limitAddressSpace(base + inputLimit());
    jv_parser* parser = jv_parser_new(0);
    jv value = jv_invalid();
    bool have = false;
    std::string refused;
    // Takes every value the parser has finished.
    auto drain = [&] {
      for (;;) {
        jv v = jv_parser_next(parser);
        if (jv_get_kind(v) != JV_KIND_INVALID) {
          if (have) {
            jv_free(v);
            if (refused.empty()) refused = "more than one value";
            continue;
          }
          value = v;
          have = true;
          continue;
        }
        if (jv_invalid_has_msg(jv_copy(v)) && refused.empty()) refused = messageText(jv_invalid_get_msg(v));
        else jv_free(v);
        return;
      }
    };
    char tag = 0;
    for (;;) {
      if (!in.tag(tag)) ::_exit(0);
      if (tag == 'T') {
        if (!in.bytes(piece)) ::_exit(0);
        if (refused.empty()) {
          jv_parser_set_buf(parser, piece.data(), static_cast<int>(piece.size()), 1);
          drain();
        }
        continue;
      }
      break;
    }
    if (tag == 'Z') {
      unsigned char style = 0;
      if (!in.byte(style)) ::_exit(0);
      if (refused.empty()) {
        jv_parser_set_buf(parser, "", 0, 0);
        drain();
      }
      jv_parser_free(parser);
      if (!refused.empty() || !have) {
        if (have) jv_free(value);
        out.finish('P', refused.empty() ? "no value" : refused, true);
        continue;
      }
      if (const std::size_t used = mappedBytes(); base > 0 && used > 0) {
        const std::size_t budget = std::max(programFloor(), kInputShare * (used > base ? used - base : 0));
        out.finish('M', std::to_string(budget >> 20), true);
        limitAddressSpace(used + budget);
      }
      readingInput = false;
      evaluate(jq, value, style, out);
      continue;
    }
    // 'A' or anything else: the input is dropped.
    if (have) jv_free(value);
    jv_parser_free(parser);
  }
}

// --- The parent ------------------------------------------------------------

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

// The engine processes that run, so that none outlives the program.
std::mutex& enginesMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<pid_t>& engines() {
  static auto* pids = new std::vector<pid_t>;
  return *pids;
}

}  // namespace

namespace detail {
std::size_t jqInputMemory = 0;
std::size_t jqProgramMemory = 0;
}  // namespace detail

void EndEngines() {
  std::vector<pid_t> pids;
  {
    std::lock_guard lock(enginesMu());
    pids.swap(engines());
  }
  for (pid_t pid : pids) {
    // Idle between runs: nothing is lost, and the end is at once.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

vn::Error Query::start() {
  if (state_->child > 0) return {};
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return errors::Format("evaluate --jq: socketpair: {}", std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return errors::Format("evaluate --jq: fork: {}", std::strerror(e));
  }
  if (pid == 0) {
    ::close(sv[0]);
    childMain(state_->jq, sv[1], parent);
  }
  ::close(sv[1]);
  state_->child = pid;
  state_->fd = sv[0];
  std::lock_guard lock(enginesMu());
  engines().push_back(pid);
  return {};
}

void Query::Prepare() {
  std::lock_guard lock(state_->mu);
  (void)start();
}

// Ends the child: killed, or, when it ended by itself, with the reason.
vn::Error Query::stop(bool kill) {
  if (state_->child <= 0) return {};
  ::close(state_->fd);
  state_->fd = -1;
  if (kill) ::kill(state_->child, SIGKILL);
  {
    std::lock_guard lock(enginesMu());
    std::erase(engines(), state_->child);
  }
  int status = 0;
  while (::waitpid(state_->child, &status, 0) < 0 && errno == EINTR) {
  }
  state_->child = -1;
  if (kill) return {};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
    return errors::Format("evaluate --jq: the program ran out of memory ({} MiB); does it recurse without end?",
                          state_->budget.empty() ? std::to_string(programFloor() >> 20) : state_->budget);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kInputTooLarge)
    return errors::Format("evaluate --jq: the input does not fit in memory ({} MiB)", inputLimit() >> 20);
  if (WIFSIGNALED(status))
    return errors::Format("evaluate --jq: the program stopped the engine ({})", strsignal(WTERMSIG(status)));
  return errors::New("evaluate --jq: the engine ended without a result");
}

namespace {

// A send to the child failed: it has ended.
const vn::Error& engineGone() {
  static const vn::Error gone = errors::New("evaluate --jq: the engine is gone");
  return gone;
}

}  // namespace

vn::Error Query::run(const Context& ctx, const std::function<vn::Error(int fd)>& feed, const JQOutput& style, Writer& w,
                     vn::Error* refused) {
  if (auto err = ctx.Err()) return err;
  if (auto err = start()) return err;
  const int fd = state_->fd;
  // Killed from the context's callback; the child is reaped only after the
  // callback is gone, so the id cannot name another process.
  const pid_t pid = state_->child;
  auto id = ctx.OnDone([pid] { ::kill(pid, SIGKILL); });
  enum class Ending { Keep, Kill, Died };
  auto done = [&](vn::Error err, Ending how) -> vn::Error {
    ctx.RemoveCallback(id);
    vn::Error why;
    if (how != Ending::Keep) why = stop(how == Ending::Kill);
    if (auto cerr = ctx.Err()) return cerr;
    if (err || how != Ending::Died) return err;
    return why ? why : errors::New("evaluate --jq: the engine ended without a result");
  };

  if (auto err = feed(fd)) {
    if (errors::Is(err, engineGone())) return done({}, Ending::Died);
    if (ctx.Done()) return done(err, Ending::Kill);
    // The input could not be read or is no JSON: the child forgets it.
    return done(err, sendAll(fd, "A", 1) ? Ending::Keep : Ending::Died);
  }
  const char go[2] = {'Z', static_cast<char>(styleBits(style))};
  if (!sendAll(fd, go, 2)) return done({}, Ending::Died);

  RecordReader in(fd);
  std::string bytes;
  char tag = 0;
  state_->budget.clear();
  while (in.tag(tag)) {
    if (tag == 'D') return done({}, Ending::Keep);
    if (!in.bytes(bytes)) break;
    if (tag == 'M') {
      state_->budget = bytes;
      continue;
    }
    if (tag == 'O') {
      if (auto err = w.Write(bytes)) return done(err, Ending::Kill);
      continue;
    }
    if (tag == 'E') return done(errors::New(bytes), Ending::Keep);
    if (tag == 'P') {
      vn::Error err = errors::New(bytes);
      if (refused) *refused = err;
      return done(err, Ending::Keep);
    }
    return done({}, Ending::Kill);
  }
  return done({}, Ending::Died);
}

vn::Error Query::Run(const Context& ctx, const Value& input, const JQOutput& style, Writer& w) {
  std::lock_guard lock(state_->mu);
  std::string text;
  appendInput(text, input);
  return run(
      ctx,
      [&](int fd) -> vn::Error {
        std::string_view rest = text;
        while (!rest.empty()) {
          std::size_t n = std::min(rest.size(), 16 * kPiece);
          n = n == rest.size() ? n : characterCut(rest.substr(0, n));
          if (!sendRecord(fd, 'T', rest.substr(0, n))) return engineGone();
          rest.remove_prefix(n);
        }
        return {};
      },
      style, w, nullptr);
}

vn::Error Query::RunText(const Context& ctx, const ReadFunc& read, const JQOutput& style, Writer& w,
                         vn::Error* invalid) {
  std::lock_guard lock(state_->mu);
  data::JSONStream check;
  bool blank = false;
  vn::Error err = run(
      ctx,
      [&](int fd) -> vn::Error {
        std::vector<char> buf(kPiece);
        std::string carry;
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
          if (cut > 0 && !sendRecord(fd, 'T', std::string_view(carry).substr(0, cut))) return engineGone();
          carry.erase(0, cut);
        }
        if (auto bad = check.Finish()) {
          if (check.Blank()) {
            blank = true;
            return bad;
          }
          if (invalid) *invalid = bad;
          return bad;
        }
        if (!carry.empty() && !sendRecord(fd, 'T', carry)) return engineGone();
        return {};
      },
      style, w, invalid);
  if (blank && !ctx.Err()) return {};
  return err;
}

}  // namespace vn::terminal
