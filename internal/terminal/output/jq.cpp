// jq's guard program and the engine's messages, compiling, and reading the
// input a program runs on; the run itself is jq_engine.cpp's.
#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_stream.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/output/jq_encode.h"
#include "internal/terminal/output/jq_engine.h"
#include "internal/terminal/output/jq_memory.h"

namespace vn::terminal {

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

using jqengine::characterCut;
using jqengine::kPiece;
using jqengine::messageText;
using jqengine::Meter;

std::int64_t budget() {
  return static_cast<std::int64_t>(std::min<std::size_t>(jqengine::Budget(), std::numeric_limits<std::int64_t>::max()));
}

// Reads one JSON text with the engine's parser, on the caller's thread,
// counting what the value takes: the input and the program share the
// engine's budget.
class InputReader {
 public:
  InputReader() : meter_(budget()), parser_(jv_parser_new(0)) {}
  ~InputReader() {
    if (have_) jv_free(value_);
    jv_parser_free(parser_);
  }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // A piece that ends between characters; false once the input is refused
  // or outgrows its memory.
  bool feed(std::string_view piece) {
    if (!refused_.empty()) return false;
    jv_parser_set_buf(parser_, piece.data(), static_cast<int>(piece.size()), 1);
    drain();
    return refused_.empty() && !meter_.over();
  }
  bool finish() {
    if (!refused_.empty()) return false;
    jv_parser_set_buf(parser_, "", 0, 0);
    drain();
    if (refused_.empty() && !have_) refused_ = "no value";
    return refused_.empty() && !meter_.over();
  }
  bool tooLarge() const { return meter_.over(); }
  const std::string& refused() const { return refused_; }
  std::int64_t used() const { return meter_.used(); }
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

  // Counts from before the parser is made until after it is freed.
  Meter meter_;
  jv_parser* parser_;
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
  return errors::Format("evaluate --jq: the input needed more memory than the engine's budget of {} MiB",
                        budget() >> 20);
}

}  // namespace

class Query::Input : public InputReader {};

vn::Error Query::evaluate(const Context& ctx, Input& input, const JQOutput& style, Writer& w) {
  if (auto err = ctx.Err()) return err;
  if (!state_->jq) {
    // The last engine was given up with the compiled program.
    state_->messages.lines.clear();
    state_->jq = newState(&state_->messages);
    if (!state_->jq || !jq_compile(state_->jq, state_->program.c_str()))
      return errors::New("evaluate --jq: the program could not be compiled again");
  }
  const std::int64_t used = input.used();
  return jqengine::Run(ctx, state_->jq, input.take(), used, style, w);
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
