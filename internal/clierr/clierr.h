// Errors that carry the process exit code.
#pragma once

#include "internal/platform/errors/errors.h"

namespace vn::clierr {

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

// The exit code of any error chain: 0 for none; 130 when the first coded error
// says so; 3 for a cancellation or deadline unless a response timeout is in the
// chain; else the first attached code, else 1.
int ExitCode(const vn::Error& err);

}  // namespace vn::clierr
