// A text-template engine with no output escaping, over JSON-like values.
//
// The syntax and the built-in functions are those of Go's text/template, so
// that templates users already write work unchanged: {{ }} actions with
// {{- -}} trim markers, comments, pipelines, variables, if/else if, with,
// range (lists, objects in key order, integers; break and continue),
// define/template/block, and the built-ins and, or, not, len, index, slice,
// eq, ne, lt, le, gt, ge, print, printf, println, html, js, urlquery, call.
// A missing key, and a key holding null, prints "<no value>".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/template/value.h"

namespace vn::platform::tmpl {

// How the engine checks one argument before calling a function. Any takes
// every value (a missing one as null); the others want a value of that type,
// or a literal of that type written in the template.
enum class ArgType { Any, String, Int, Bool };

// A function callable from templates. Arguments arrive in the order the
// template writes them; a pipeline's value is the last one. An error ends the
// run with "error calling NAME: " and the error's text.
struct Func {
  std::function<Result<Value>(const std::vector<Value>& args)> call;
  std::vector<ArgType> params;  // fixed parameters
  bool variadic = false;        // when set, the last of params repeats (zero or more times)
};
using FuncMap = std::map<std::string, Func, std::less<>>;

namespace detail {
struct Common;
}

class Template {
 public:
  // Parses text as the template `name` (which may be empty), with `funcs`
  // available beside the built-ins (a function of the same name replaces a
  // built-in). Templates defined inside with {{define}} or {{block}} become
  // part of the set. Errors read "template: NAME:LINE: ...".
  static Result<Template> Parse(std::string_view name, std::string_view text, FuncMap funcs = {});

  // Runs the template over data and returns what it wrote. Errors read
  // "template: NAME:LINE:COL: executing \"NAME\" at <...>: ...". The end of
  // ctx stops the run with the context's error.
  Result<std::string> Execute(const Value& data, const Context& ctx = Context::Background()) const;
  // Runs the template of that name from the same set.
  Result<std::string> ExecuteTemplate(std::string_view name, const Value& data,
                                      const Context& ctx = Context::Background()) const;

  const std::string& Name() const { return name_; }

 private:
  Template(std::shared_ptr<detail::Common> common, std::string name)
      : common_(std::move(common)), name_(std::move(name)) {}
  std::shared_ptr<detail::Common> common_;
  std::string name_;
};

}  // namespace vn::platform::tmpl
