// A list route as an instance serves it: pages of the asked size cut at the
// instance's maximum, with a next link and the listing's total.
#pragma once

#include <functional>
#include <string>

#include "internal/testing/fake_forge.h"

namespace vn::testing {

// `total` records, record i (from 1) written by `record`; a request's
// "limit" is cut to `max`.
Handler CappedListing(int total, int max, std::function<std::string(int)> record);

}  // namespace vn::testing
