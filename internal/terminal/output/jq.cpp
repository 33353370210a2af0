#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::terminal {

using data::Array;
using data::Member;
using data::Object;
using data::Value;

namespace {

// The engine is opened on first use: linking it would load it, and the
// regular-expression library it needs, at every start of the program.
#define VN_JQ_FUNCTIONS \
  X(jq_compile) \
  X(jq_get_error_message) \
  X(jq_halted) \
  X(jq_init) \
  X(jq_next) \
  X(jq_set_attr) \
  X(jq_set_error_cb) \
  X(jq_set_nomem_handler) \
  X(jq_start) \
  X(jq_teardown) \
  X(jv_array) \
  X(jv_array_append) \
  X(jv_array_get) \
  X(jv_array_length) \
  X(jv_array_sized) \
  X(jv_bool) \
  X(jv_copy) \
  X(jv_dump_string) \
  X(jv_free) \
  X(jv_get_kind) \
  X(jv_invalid_get_msg) \
  X(jv_invalid_has_msg) \
  X(jv_null) \
  X(jv_number) \
  X(jv_number_value) \
  X(jv_object) \
  X(jv_object_iter) \
  X(jv_object_iter_key) \
  X(jv_object_iter_next) \
  X(jv_object_iter_valid) \
  X(jv_object_iter_value) \
  X(jv_object_set) \
  X(jv_string) \
  X(jv_string_length_bytes) \
  X(jv_string_sized) \
  X(jv_string_value)

struct Api {
#define X(name) decltype(&::name) name;
  VN_JQ_FUNCTIONS
#undef X
};

const Api* api = nullptr;

vn::Error loadApi() {
  static Api loaded{};
  static vn::Error failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libjq.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      failure = errors::New(fmt::format("cannot load libjq.so.1 (install the Debian package libjq1): {}",
                                        why ? why : "not found"));
      return;
    }
#define X(name)                                                         \
  loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!loaded.name) {                                                   \
    failure = errors::New("libjq.so.1 lacks " #name " (install libjq1)"); \
    return;                                                             \
  }
    VN_JQ_FUNCTIONS
#undef X
    api = &loaded;
  });
  return failure;
}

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
    if (p.substr(i, kw.size()) == kw && (i + kw.size() >= p.size() || !identChar(p[i + kw.size()])))
      return kw;
  }
  return {};
}

struct Messages {
  std::vector<std::string> lines;
};

void collect(void* data, jv msg) {
  auto* m = static_cast<Messages*>(data);
  std::string text;
  if (api->jv_get_kind(msg) == JV_KIND_STRING) {
    text = api->jv_string_value(msg);
    api->jv_free(msg);
  } else {
    jv s = api->jv_dump_string(msg, 0);
    text = api->jv_string_value(s);
    api->jv_free(s);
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
  jq_state* jq = api->jq_init();
  if (!jq) return nullptr;
  api->jq_set_error_cb(jq, collect, messages);
  // An explicit empty module path; without one the engine aborts on import.
  api->jq_set_attr(jq, api->jv_string("JQ_LIBRARY_PATH"), api->jv_array());
  return jq;
}

jv toJV(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return api->jv_null();
    case Value::Kind::Bool:
      return api->jv_bool(v.GetBool());
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Double:
    case Value::Kind::Number:
      return api->jv_number(v.AsDouble());
    case Value::Kind::String: {
      const auto& s = v.GetString();
      return api->jv_string_sized(s.data(), static_cast<int>(s.size()));
    }
    case Value::Kind::Array: {
      jv a = api->jv_array_sized(static_cast<int>(v.GetArray().size()));
      for (const auto& item : v.GetArray()) a = api->jv_array_append(a, toJV(item));
      return a;
    }
    case Value::Kind::Object: {
      jv o = api->jv_object();
      for (const auto& m : v.GetObject())
        o = api->jv_object_set(o, api->jv_string_sized(m.key.data(), static_cast<int>(m.key.size())),
                          toJV(m.value));
      return o;
    }
  }
  return api->jv_null();
}

// The text of an error value: a string as it is, anything else as JSON.
std::string messageText(jv msg) {
  if (api->jv_get_kind(msg) == JV_KIND_STRING) {
    std::string s = api->jv_string_value(msg);
    api->jv_free(msg);
    return s;
  }
  jv s = api->jv_dump_string(msg, 0);
  std::string out = std::string(api->jv_string_value(s)) + " (not a string)";
  api->jv_free(s);
  return out;
}

}  // namespace

struct Query::State {
  Messages messages;
  jq_state* jq = nullptr;
  std::mutex mu;  // one run at a time per compiled program
  ~State() {
    if (jq) api->jq_teardown(&jq);
  }
};

Query::~Query() = default;

namespace {

// The guard takes line 1, so the engine counts the user's lines from 2;
// messages name the lines as the user wrote them.
std::string userLines(std::string msg) {
  constexpr std::string_view marker = "<top-level>, line ";
  std::size_t at = 0;
  while ((at = msg.find(marker, at)) != std::string::npos) {
    std::size_t digits = at + marker.size(), end = digits;
    while (end < msg.size() && msg[end] >= '0' && msg[end] <= '9') ++end;
    if (end > digits) {
      long line = std::strtol(msg.c_str() + digits, nullptr, 10);
      std::string fixed = std::to_string(line > 1 ? line - 1 : line);
      msg.replace(digits, end - digits, fixed);
      end = digits + fixed.size();
    }
    at = end;
  }
  return msg;
}

}  // namespace

vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression) {
  auto invalid = [](std::string_view msg) {
    return vn::Fail(errors::New(fmt::format("invalid --jq expression: {}", msg)));
  };
  if (auto kw = moduleDirective(expression); !kw.empty())
    return invalid(fmt::format("{} is not supported: modules cannot be loaded", kw));
  if (expression.find('\0') != std::string_view::npos)
    return invalid("the expression contains a NUL byte");
  if (auto err = loadApi()) return vn::Fail(err);

  // Compiling is slow (the engine compiles its builtins every time), and
  // the pre-run check and the output compile the same expression: keep the
  // last one.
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
  std::string guarded = std::string(guard) + "\n" + std::string(expression);
  if (!api->jq_compile(q->state_->jq, guarded.c_str())) {
    std::string msg = userLines(text::Join(q->state_->messages.lines, "\n"));
    return invalid(msg.empty() ? "compile error" : msg);
  }
  std::lock_guard lock(cacheMu);
  cachedText = std::string(expression);
  cached = q;
  return q;
}

namespace {

// The evaluation runs in a child process: the engine aborts the process when
// memory runs out (a program that recurses without end), and it cannot be
// interrupted from outside. The child has a memory budget of its own, and
// the parent kills it at once when the context ends.
constexpr std::size_t kMemoryBudget = std::size_t{1} << 30;
constexpr int kOutOfMemory = 71;
constexpr int kMaxDepth = 10000;

// Records on the pipe: 'V' value, 'E' error text, 'D' done. Values: 'n',
// 't', 'f', 'd' + 8 bytes, 's' + length + bytes, 'a' + count + values,
// 'o' + count + (key, value) pairs; lengths and counts are 4 bytes.
class RecordWriter {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}

  void u32(std::uint32_t n) { buf_.append(reinterpret_cast<const char*>(&n), 4); }
  void bytes(const char* p, std::size_t n) {
    u32(static_cast<std::uint32_t>(n));
    buf_.append(p, n);
  }
  void tag(char c) { buf_ += c; }

  // Consumes j; false when the value nests deeper than the reader takes.
  bool value(jv j, int depth) {
    bool ok = depth < kMaxDepth;
    switch (api->jv_get_kind(j)) {
      case JV_KIND_TRUE: tag('t'); break;
      case JV_KIND_FALSE: tag('f'); break;
      case JV_KIND_NUMBER: {
        double d = api->jv_number_value(j);
        tag('d');
        buf_.append(reinterpret_cast<const char*>(&d), 8);
        break;
      }
      case JV_KIND_STRING:
        tag('s');
        bytes(api->jv_string_value(j), static_cast<std::size_t>(api->jv_string_length_bytes(api->jv_copy(j))));
        break;
      case JV_KIND_ARRAY: {
        int n = api->jv_array_length(api->jv_copy(j));
        tag('a');
        u32(static_cast<std::uint32_t>(ok ? n : 0));
        for (int i = 0; ok && i < n; ++i) ok = value(api->jv_array_get(api->jv_copy(j), i), depth + 1);
        break;
      }
      case JV_KIND_OBJECT: {
        std::uint32_t n = 0;
        for (int it = api->jv_object_iter(j); api->jv_object_iter_valid(j, it); it = api->jv_object_iter_next(j, it)) ++n;
        tag('o');
        u32(ok ? n : 0);
        for (int it = api->jv_object_iter(j); ok && api->jv_object_iter_valid(j, it); it = api->jv_object_iter_next(j, it)) {
          jv key = api->jv_object_iter_key(j, it);
          bytes(api->jv_string_value(key), static_cast<std::size_t>(api->jv_string_length_bytes(api->jv_copy(key))));
          api->jv_free(key);
          ok = value(api->jv_object_iter_value(j, it), depth + 1);
        }
        break;
      }
      default: tag('n'); break;
    }
    api->jv_free(j);
    return ok;
  }

  // Sends what was built; false when the reader is gone.
  bool flush() {
    std::size_t done = 0;
    while (done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return true;
  }

  std::size_t size() const { return buf_.size(); }
  void truncate(std::size_t n) { buf_.resize(n); }

 private:
  int fd_;
  std::string buf_;
};

void onNoMemory(void*) { ::_exit(kOutOfMemory); }

std::size_t mappedBytes() {
  std::size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void evaluateInChild(jq_state* jq, const Value& input, int fd, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  if (const std::size_t used = mappedBytes(); used > 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = used + kMemoryBudget;
    ::setrlimit(RLIMIT_AS, &limit);
  }
  // Through the program's state: starting a run installs its handler.
  api->jq_set_nomem_handler(jq, onNoMemory, nullptr);

  RecordWriter out(fd);
  auto fail = [&](const std::string& msg) {
    out.tag('E');
    out.bytes(msg.data(), msg.size());
    (void)out.flush();
    ::_exit(0);
  };
  api->jq_start(jq, toJV(input), 0);
  while (true) {
    jv r = api->jq_next(jq);
    if (api->jv_get_kind(r) != JV_KIND_INVALID) {
      const std::size_t start = out.size();
      out.tag('V');
      if (!out.value(r, 0)) {
        out.truncate(start);
        fail("evaluate --jq: a result nests too deeply");
      }
      // Each result as it comes: the next one may be long in coming.
      if (!out.flush()) ::_exit(0);
      continue;
    }
    if (api->jq_halted(jq)) {
      api->jv_free(r);
      jv msg = api->jq_get_error_message(jq);
      auto kind = api->jv_get_kind(msg);
      if (kind == JV_KIND_INVALID || kind == JV_KIND_NULL) {
        api->jv_free(msg);
        break;
      }
      std::string text = messageText(msg);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      fail(fmt::format("evaluate --jq: halt error: {}", text));
    }
    if (api->jv_invalid_has_msg(api->jv_copy(r))) fail(fmt::format("evaluate --jq: {}", messageText(api->jv_invalid_get_msg(r))));
    api->jv_free(r);
    break;
  }
  out.tag('D');
  (void)out.flush();
  ::_exit(0);
}

// Reads the child's records from the pipe as they come.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}

  // False at the end of the pipe before a whole record.
  bool need(std::size_t n) {
    while (buf_.size() - pos_ < n) {
      if (pos_ > 0 && pos_ == buf_.size()) buf_.clear(), pos_ = 0;
      char chunk[65536];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  bool tag(char& c) {
    if (!need(1)) return false;
    c = buf_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& n) {
    if (!need(4)) return false;
    std::memcpy(&n, buf_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool text(std::string& s) {
    std::uint32_t n = 0;
    if (!u32(n) || !need(n)) return false;
    s.assign(buf_, pos_, n);
    pos_ += n;
    return true;
  }
  bool value(Value& out) {
    char t = 0;
    if (!tag(t)) return false;
    switch (t) {
      case 'n': out = Value(); return true;
      case 't': out = Value(true); return true;
      case 'f': out = Value(false); return true;
      case 'd': {
        double d = 0;
        if (!need(8)) return false;
        std::memcpy(&d, buf_.data() + pos_, 8);
        pos_ += 8;
        out = Value(d);
        return true;
      }
      case 's': {
        std::string s;
        if (!text(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 'a': {
        std::uint32_t n = 0;
        if (!u32(n)) return false;
        Array items;
        items.reserve(std::min<std::uint32_t>(n, 1u << 16));
        for (std::uint32_t i = 0; i < n; ++i) {
          if (!value(items.emplace_back())) return false;
        }
        out = Value(std::move(items));
        return true;
      }
      case 'o': {
        std::uint32_t n = 0;
        if (!u32(n)) return false;
        Object members;
        for (std::uint32_t i = 0; i < n; ++i) {
          Member m;
          if (!text(m.key) || !value(m.value)) return false;
          members.push_back(std::move(m));
        }
        out = Value(std::move(members));
        return true;
      }
    }
    return false;
  }

 private:
  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace

vn::Error Query::Run(const Context& ctx, const Value& input, const std::function<vn::Error(Value)>& emit) {
  std::lock_guard lock(state_->mu);
  if (auto err = ctx.Err()) return err;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errors::New(fmt::format("evaluate --jq: pipe: {}", std::strerror(errno)));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return errors::New(fmt::format("evaluate --jq: fork: {}", std::strerror(e)));
  }
  if (pid == 0) {
    ::close(fds[0]);
    evaluateInChild(state_->jq, input, fds[1], parent);
  }
  ::close(fds[1]);
  // Killed from the context's callback; the process is reaped only after
  // the callback is gone, so the id cannot name another process.
  auto id = ctx.OnDone([pid] { ::kill(pid, SIGKILL); });

  RecordReader in(fds[0]);
  vn::Error result;
  bool done = false;
  for (char t = 0; !done && !result && in.tag(t);) {
    if (t == 'V') {
      Value v;
      if (!in.value(v)) break;
      result = emit(std::move(v));
    } else if (t == 'E') {
      std::string msg;
      if (!in.text(msg)) break;
      result = errors::New(msg);
      done = true;
    } else {
      done = t == 'D';
      break;
    }
  }
  if (result || !done) ::kill(pid, SIGKILL);
  ::close(fds[0]);
  ctx.RemoveCallback(id);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (auto err = ctx.Err()) return err;
  if (result || done) return result;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
    return errors::New(fmt::format("evaluate --jq: the program ran out of memory ({} MiB); does it recurse without end?",
                                   kMemoryBudget >> 20));
  if (WIFSIGNALED(status))
    return errors::New(fmt::format("evaluate --jq: the program stopped the engine ({})", strsignal(WTERMSIG(status))));
  return errors::New("evaluate --jq: the engine ended without a result");
}

}  // namespace vn::terminal
