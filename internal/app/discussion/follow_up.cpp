/*
 * Joins the failures of follow-up steps into one error, and returns no error when there are none.
 */
#include "internal/app/discussion/follow_up.h"

namespace vn::app {

Error followUpError(const std::string& subject, const std::string& verb, std::vector<Error> failures) {
  Error joined = errors::Join(std::move(failures));
  if (!joined) return {};
  return errors::Wrapf(joined, "{} was {}, but follow-up steps failed", subject, verb);
}

}  // namespace vn::app
