// jq filters over output values.
//
// The engine gets nothing from the process: no environment ($ENV and env
// are empty objects), no module search path (import and include fail), no
// input, and no way to write to standard error. Its own functions, time
// functions included, are what a filter can use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/context/context.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"

namespace vn::terminal {

// How results print: strings as their text, anything else as JSON, one per
// line; indented when Pretty; control and format characters escaped when
// Pretty or Safe; coloured when Color.
struct JQOutput {
  bool Pretty = false;
  bool Safe = false;
  bool Color = false;
};

class Query {
 public:
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Runs the filter on `input` and writes each result to `w` as `style`
  // says; stops at the first error of `w`. Runs of one program take turns;
  // the program runs on a thread of vn's own, which is given up (and the
  // program compiled again for the next run) when the run ends early.
  // The engine's halt without a value ends the run successfully; any other
  // evaluation error (halt_error with a message included, needing more
  // memory than the engine's budget) fails with "evaluate --jq: %w" after the results already
  // written. The end of ctx stops the evaluation at once with the context's
  // error.
  vn::Error Run(const Context& ctx, const data::Value& input, const JQOutput& style, Writer& w);

  // Reads one JSON text to its end (0 from `read`) and runs the filter on
  // it as Run does. Text that is only white space runs nothing. Text that
  // ParseJSON would refuse, or the engine's parser does, is not run: the
  // reason goes to *invalid and is returned.
  using ReadFunc = std::function<vn::Result<std::size_t>(char*, std::size_t)>;
  vn::Error RunText(const Context& ctx, const ReadFunc& read, const JQOutput& style, Writer& w, vn::Error* invalid);

 private:
  friend vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression);
  Query() = default;
  struct State;
  class Input;
  vn::Error evaluate(const Context& ctx, Input& input, const JQOutput& style, Writer& w);
  std::unique_ptr<State> state_;
};

// Compiles a jq expression; a failure reads "invalid --jq expression: %w"
// with the engine's own message. The last program compiled is kept and
// handed out again for the same expression.
vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression);

// The context whose end (the process's first interrupt) stops a compile
// that is waited for: compiling may compute constants of any size, and a
// person's Ctrl-C must not wait for it. The compile itself cannot be
// stopped; it is left to the ending process. Unset: compiles are waited for.
void StopCompilesWith(const Context& ctx);

namespace detail {
// The engine's memory for one run, its input included; 0 keeps the
// default (half of the machine's memory). Read at each run.
extern std::size_t jqMemoryBudget;
}  // namespace detail

}  // namespace vn::terminal
