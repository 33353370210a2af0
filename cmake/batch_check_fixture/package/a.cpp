/*
 * Takes the value out of Sizes and drops its complete flag.
 */
#include "teams.h"

namespace fixture::services {

int Total() { return Sizes().value; }

}  // namespace fixture::services
