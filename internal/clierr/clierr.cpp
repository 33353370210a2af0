/*
 * Wrap attaches a code to an error; ExitCode reduces a whole chain to one number.
 */
#include "internal/clierr/clierr.h"

#include "internal/platform/context/context.h"

namespace vn::clierr {

vn::Error Wrap(int code, vn::Error err) {
  if (!err) return err;
  return vn::Error::Make<Error>(code, std::move(err));
}

vn::Error Usage(std::string text) { return Wrap(Exit::Usage, errors::New(std::move(text))); }

int ExitCode(const vn::Error& err) {
  if (!err) return Exit::OK;
  const Error* coded = errors::As<Error>(err);
  if (coded && coded->Code == Exit::Interrupted) return Exit::Interrupted;
  // Asked before the attached code: a usage error wrapped around a cancellation exits with 3, not
  // 2.
  if (!errors::HasRequestTimeout(err) && IsContextError(err)) return Exit::Canceled;
  if (coded) return coded->Code;
  return Exit::Failure;
}

}  // namespace vn::clierr
