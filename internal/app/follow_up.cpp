/*
 * Reports follow-up steps that failed after the main action succeeded, keeping their joined error
 * as the cause; no failures give no error.
 */
#include "internal/app/follow_up.h"

namespace vn::app {

Error followUpError(const std::string& subject, const std::string& verb, std::vector<Error> failures) {
  Error joined = errors::Join(std::move(failures));
  if (!joined) return {};
  return errors::WithCause(fmt::format("{} was {}, but follow-up steps failed: {}", subject, verb, joined.Message()),
                           joined);
}

}  // namespace vn::app
