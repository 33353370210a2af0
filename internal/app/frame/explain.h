// The one message a user reads for a failed command.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/app/frame/dependencies.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// A new text over the error it explains; the chain still holds the cause.
class explainedError : public ErrorNode {
 public:
  explainedError(std::string text, Error err) : text(std::move(text)), err(std::move(err)) {}
  std::string Message() const override { return text; }
  std::vector<Error> Causes() const override { return {err}; }

  std::string text;
  Error err;
};

Error Explain(const Context& ctx, const Error& err, const Dependencies& deps);
// Why a connection failed, or empty.
std::string unreachable(const Error& cause);
// `err` wrapped as the failure of `what`; a host that did not answer is named
// with `remedy`, for hosts that --host does not choose.
Error failedAt(const Error& err, const std::string& what, std::string_view remedy);
// Whether the instance has OAuth accounts, and other accounts.
std::pair<bool, bool> instanceAuthMethods(const std::string& instance, const Dependencies& deps);
Error httpTimeoutError(const Error& err, const Dependencies& deps);

// The chain holds a deadline that is not a response timeout.
bool expired(const Error& err);
// "timed out after 10m waiting for run 7" for an expired wait.
Error timeoutError(const Error& err, std::chrono::nanoseconds d, const std::string& suffix);

}  // namespace vn::app
