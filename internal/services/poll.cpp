/*
 * Decides whether a watch loop may send a failed poll again: passingFailure sorts the errors, and
 * retry adds the time limit.
 */
#include "internal/services/poll.h"

#include "internal/transport/api_error.h"

namespace vn::services {

bool passingFailure(const Error& err) {
  if (errors::As<transport::RequestFailure>(err) != nullptr) return true;
  const auto* a = errors::As<transport::APIError>(err);
  if (a == nullptr) return false;
  return (a->Status == 502 || a->Status == 503 || a->Status == 504) && a->Storage.empty();
}

bool outage::retry(const Context& ctx, const Error& err) {
  if (!err) {
    succeeded = true;
    return false;
  }
  // A loop without one successful poll gives up at its first failure.
  if (!succeeded || ctx.Done() || !passingFailure(err)) return false;
  if (!failingSince) failingSince = now();
  return now() - *failingSince < outageTolerance;
}

}  // namespace vn::services
