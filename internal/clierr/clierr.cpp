#include "internal/clierr/clierr.h"

#include "internal/platform/context/context.h"

namespace vn::clierr {

vn::Error Wrap(int code, vn::Error err) {
  if (!err) return err;
  return vn::Error::Make<Error>(code, std::move(err));
}

int ExitCode(const vn::Error& err) {
  if (!err) return 0;
  const Error* coded = errors::As<Error>(err);
  if (coded && coded->Code == 130) return 130;
  if (!errors::HasRequestTimeout(err) && IsContextError(err)) return 3;
  if (coded) return coded->Code;
  return 1;
}

}  // namespace vn::clierr
