#include "internal/terminal/output/jq.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::terminal {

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

// Consumes `j`.
Value fromJV(jv j) {
  Value out;
  switch (api->jv_get_kind(j)) {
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
      out = Value(api->jv_number_value(j));
      break;
    case JV_KIND_STRING:
      out = Value(std::string(api->jv_string_value(j), static_cast<std::size_t>(api->jv_string_length_bytes(api->jv_copy(j)))));
      break;
    case JV_KIND_ARRAY: {
      Array items;
      int n = api->jv_array_length(api->jv_copy(j));
      items.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) items.push_back(fromJV(api->jv_array_get(api->jv_copy(j), i)));
      out = Value(std::move(items));
      break;
    }
    case JV_KIND_OBJECT: {
      Object members;
      for (int it = api->jv_object_iter(j); api->jv_object_iter_valid(j, it); it = api->jv_object_iter_next(j, it)) {
        jv key = api->jv_object_iter_key(j, it);
        std::string k(api->jv_string_value(key), static_cast<std::size_t>(api->jv_string_length_bytes(api->jv_copy(key))));
        api->jv_free(key);
        members.push_back(Member{std::move(k), fromJV(api->jv_object_iter_value(j, it))});
      }
      out = Value(std::move(members));
      break;
    }
  }
  api->jv_free(j);
  return out;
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

vn::Error Query::Run(const Value& input, const std::function<vn::Error(Value)>& emit) {
  std::lock_guard lock(state_->mu);
  jq_state* jq = state_->jq;
  api->jq_start(jq, toJV(input), 0);
  while (true) {
    jv r = api->jq_next(jq);
    if (api->jv_get_kind(r) != JV_KIND_INVALID) {
      if (auto err = emit(fromJV(r))) return err;
      continue;
    }
    if (api->jq_halted(jq)) {
      api->jv_free(r);
      jv msg = api->jq_get_error_message(jq);
      auto kind = api->jv_get_kind(msg);
      if (kind == JV_KIND_INVALID || kind == JV_KIND_NULL) {
        api->jv_free(msg);
        return {};
      }
      std::string text = messageText(msg);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return errors::New(fmt::format("evaluate --jq: halt error: {}", text));
    }
    if (api->jv_invalid_has_msg(api->jv_copy(r)))
      return errors::New(fmt::format("evaluate --jq: {}", messageText(api->jv_invalid_get_msg(r))));
    api->jv_free(r);
    return {};
  }
}

}  // namespace vn::terminal
