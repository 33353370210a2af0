/*
 * Defines Sizes from the enclosing namespace, where Partial means fixture::Partial.
 */
#include "teams.h"

namespace fixture {

Partial<int> services::Sizes() { return {4, true}; }

}  // namespace fixture
