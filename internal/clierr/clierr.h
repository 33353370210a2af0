// Errors that carry the process exit code.
#pragma once

#include "internal/platform/errors/errors.h"

namespace vn::clierr {

// The process exit codes, by name: clierr::Wrap(Exit::Auth, err). Any other
// number (an extension's own code) passes through as it is.
namespace Exit {
enum Code : int {
  OK = 0,
  Failure = 1,
  Usage = 2,         // bad flags, arguments, references or values
  Canceled = 3,      // declined, interrupted prompt, timed out
  Auth = 4,          // authentication missing or rejected, scope missing
  Unsuccessful = 5,  // a watched run ended without success
  HeadMismatch = 6,  // a run or pull request head other than the expected one
  Pending = 8,       // checks still pending
  Interrupted = 130,
};
}  // namespace Exit

// An error with an exit code. Its text is the cause's text unchanged.
class Error : public ErrorNode {
 public:
  Error(int code, vn::Error err) : Code(code), Err(std::move(err)) {}
  std::string Message() const override { return Err.Message(); }
  std::vector<vn::Error> Causes() const override { return {Err}; }

  int Code;
  vn::Error Err;
};

// Attaches `code` to `err`; no error stays no error.
vn::Error Wrap(int code, vn::Error err);

// A usage error (exit code 2) with the given text: a bad flag, argument or
// value, named in the text.
vn::Error Usage(std::string text);
template <class A, class... Args>
vn::Error Usage(fmt::format_string<A, Args...> format, A&& first, Args&&... rest) {
  return Usage(fmt::format(format, std::forward<A>(first), std::forward<Args>(rest)...));
}

// The exit code of any error chain: OK for none; Interrupted when the first
// coded error says so; Canceled for a cancellation or deadline unless a
// response timeout is in the chain; else the first attached code, else Failure.
int ExitCode(const vn::Error& err);

}  // namespace vn::clierr
