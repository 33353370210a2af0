// Commands that act on several arguments: each item in turn, failures
// recorded under the item's label while the others still run, one success
// line per item and the results as machine output.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// Returned (or wrapped) by an item's operation to stop the whole batch after
// that item. Its text is the cause's text and the cause stays in the chain.
class abortBatch : public ErrorNode {
 public:
  explicit abortBatch(Error cause) : Err(std::move(cause)) {}
  std::string Message() const override { return Err.Message(); }
  std::vector<Error> Causes() const override { return {Err}; }

  Error Err;
};

inline Error abortBatchError(Error cause) { return Error::Make<abortBatch>(std::move(cause)); }

template <class R>
struct batchOutcome {
  // The successful results in item order; empty, never absent, when none.
  std::vector<R> results;
  // At most one per item, plus one for the end of the command's context.
  std::vector<Error> errors;
};

namespace detail {
template <class Items, class Label, class Run, class OnSuccess>
auto applyBatchIn(const Context& ctx, Items&& items, Label&& label, Run&& run, OnSuccess&& onSuccess) {
  using Item = decltype(*std::begin(items));
  using R = typename std::remove_cvref_t<std::invoke_result_t<Run&, Item>>::value_type;
  batchOutcome<R> out;
  for (auto&& item : items) {
    if (ctx.Done()) {
      out.errors.push_back(ctx.Err());
      break;
    }
    auto result = run(item);
    if (!result) {
      const Error& err = result.error();
      if (errors::As<abortBatch>(err)) {
        out.errors.push_back(err);
        break;
      }
      std::string name = label(item);
      out.errors.push_back(errors::WithCause(name + ": " + err.Message(), err));
      continue;
    }
    out.results.push_back(std::move(*result));
    if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<OnSuccess>>) onSuccess(out.results.back());
  }
  return out;
}
}  // namespace detail

// Runs `run` on each item in order. `label` names a failed item; `onSuccess`
// (nullptr for none) sees each result before the next item starts. Only the
// end of the command's context or an abortBatch stops the loop.
template <class Items, class Label, class Run, class OnSuccess = std::nullptr_t>
auto applyBatch(commandEnv& env, Items&& items, Label&& label, Run&& run, OnSuccess&& onSuccess = nullptr) {
  return detail::applyBatchIn(env.ctx(), items, label, run, onSuccess);
}

// The results as machine output when it was asked for: one object when the
// batch was given one item, else an array ("[]" when nothing succeeded).
template <class R>
Error writeBatchJSON(commandEnv& env, std::size_t count, const std::vector<R>& results) {
  if (env.global().json.empty()) return Error();
  if (count != 1) return env.writeJSON(results);
  if (results.size() == 1) return env.writeJSON(results.front());
  return Error();
}

// The loop with one success line per item, the machine output, and every
// failure joined into one error, one per line.
template <class Items, class Label, class Run, class Message>
Error batchDone(commandEnv& env, Items&& items, Label&& label, Run&& run, Message&& message) {
  auto outcome = applyBatch(env, items, label, run, [&](const auto& result) { env.done(message(result)); });
  auto count = static_cast<std::size_t>(std::distance(std::begin(items), std::end(items)));
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, count, outcome.results));
  return errors::Join(std::move(errs));
}

}  // namespace vn::app
