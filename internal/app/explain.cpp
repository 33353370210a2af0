#include "internal/app/explain.h"

#include "internal/platform/context/context.h"
#include "internal/platform/text/text.h"

namespace vn::app {

bool expired(const Error& err) {
  return errors::Is(err, context::DeadlineExceeded) && !errors::HasRequestTimeout(err);
}

std::string shortDuration(std::chrono::nanoseconds d) {
  auto s = cli::FormatDuration(d);
  if (text::HasSuffix(s, "m0s")) s.resize(s.size() - 2);
  if (text::HasSuffix(s, "h0m")) s.resize(s.size() - 2);
  return s;
}

Error timeoutError(const Error& err, std::chrono::nanoseconds d, const std::string& suffix) {
  if (!expired(err)) return err;
  std::string text = "timed out after " + shortDuration(d);
  if (!suffix.empty()) text += " " + suffix;
  return Error::Make<explainedError>(std::move(text), err);
}

Error Explain(const Context&, const Error& err, const Dependencies&) {
  if (!err || errors::As<explainedError>(err)) return err;
  // Failures with a known remedy from the server and the network are explained
  // where their error types live; a bare deadline is explained here.
  if (expired(err)) return Error::Make<explainedError>("timed out before the operation finished", err);
  return err;
}

}  // namespace vn::app
