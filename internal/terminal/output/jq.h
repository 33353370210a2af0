// jq filters over output values.
//
// The engine gets nothing from the process: no environment ($ENV and env
// are empty objects), no module search path (import and include fail), no
// input, and no way to write to standard error. Its own functions, time
// functions included, are what a filter can use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/context/context.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"

namespace vn::terminal {

class Query {
 public:
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Runs the filter on `input` and hands each result to `emit` in order;
  // stops at the first error `emit` returns. Runs of one program take turns. The engine's halt without a
  // value ends the run successfully; any other evaluation error (halt_error
  // with a message included, running out of memory) fails with
  // "evaluate --jq: %w" after the results already emitted. The end of ctx
  // stops the evaluation at once with the context's error.
  vn::Error Run(const Context& ctx, const data::Value& input, const std::function<vn::Error(data::Value)>& emit);

 private:
  friend vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression);
  Query() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Compiles a jq expression; a failure reads "invalid --jq expression: %w"
// with the engine's own message. The last program compiled is kept and
// handed out again for the same expression.
vn::Result<std::shared_ptr<Query>> parseQuery(std::string_view expression);

}  // namespace vn::terminal
