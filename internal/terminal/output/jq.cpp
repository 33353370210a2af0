#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::terminal {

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

jv toJV(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return jv_null();
    case Value::Kind::Bool:
      return jv_bool(v.GetBool());
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Double:
    case Value::Kind::Number:
      return jv_number(v.AsDouble());
    case Value::Kind::String: {
      const auto& s = v.GetString();
      return jv_string_sized(s.data(), static_cast<int>(s.size()));
    }
    case Value::Kind::Array: {
      jv a = jv_array_sized(static_cast<int>(v.GetArray().size()));
      for (const auto& item : v.GetArray()) a = jv_array_append(a, toJV(item));
      return a;
    }
    case Value::Kind::Object: {
      jv o = jv_object();
      for (const auto& m : v.GetObject())
        o = jv_object_set(o, jv_string_sized(m.key.data(), static_cast<int>(m.key.size())),
                          toJV(m.value));
      return o;
    }
  }
  return jv_null();
}

// Consumes `j`.
Value fromJV(jv j) {
  Value out;
  switch (jv_get_kind(j)) {
    case JV_KIND_NULL:
    case JV_KIND_INVALID:
      break;
    case JV_KIND_TRUE:
      out = Value(true);
      break;
    case JV_KIND_FALSE:
      out = Value(false);
      break;
    case JV_KIND_NUMBER:
      out = Value(jv_number_value(j));
      break;
    case JV_KIND_STRING:
      out = Value(std::string(jv_string_value(j), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(j)))));
      break;
    case JV_KIND_ARRAY: {
      Array items;
      int n = jv_array_length(jv_copy(j));
      items.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) items.push_back(fromJV(jv_array_get(jv_copy(j), i)));
      out = Value(std::move(items));
      break;
    }
    case JV_KIND_OBJECT: {
      Object members;
      for (int it = jv_object_iter(j); jv_object_iter_valid(j, it); it = jv_object_iter_next(j, it)) {
        jv key = jv_object_iter_key(j, it);
        std::string k(jv_string_value(key), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(key))));
        jv_free(key);
        members.push_back(Member{std::move(k), fromJV(jv_object_iter_value(j, it))});
      }
      out = Value(std::move(members));
      break;
    }
  }
  jv_free(j);
  return out;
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
  std::mutex mu;  // one run at a time per compiled program
  ~State() {
    if (jq) jq_teardown(&jq);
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
  if (!jq_compile(q->state_->jq, guarded.c_str())) {
    std::string msg = userLines(text::Join(q->state_->messages.lines, "\n"));
    return invalid(msg.empty() ? "compile error" : msg);
  }
  std::lock_guard lock(cacheMu);
  cachedText = std::string(expression);
  cached = q;
  return q;
}

vn::Error Query::Run(const Value& input, const std::function<vn::Error(Value)>& emit) {
  std::lock_guard lock(state_->mu);
  jq_state* jq = state_->jq;
  jq_start(jq, toJV(input), 0);
  while (true) {
    jv r = jq_next(jq);
    if (jv_is_valid(r)) {
      if (auto err = emit(fromJV(r))) return err;
      continue;
    }
    if (jq_halted(jq)) {
      jv_free(r);
      jv msg = jq_get_error_message(jq);
      auto kind = jv_get_kind(msg);
      if (kind == JV_KIND_INVALID || kind == JV_KIND_NULL) {
        jv_free(msg);
        return {};
      }
      std::string text = messageText(msg);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return errors::New(fmt::format("evaluate --jq: halt error: {}", text));
    }
    if (jv_invalid_has_msg(jv_copy(r)))
      return errors::New(fmt::format("evaluate --jq: {}", messageText(jv_invalid_get_msg(r))));
    jv_free(r);
    return {};
  }
}

}  // namespace vn::terminal
