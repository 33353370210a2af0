#pragma once

#include "partial.h"

namespace fixture::services {

// Means fixture::Partial unless a closer Partial is declared first.
Partial<int> Sizes();

}  // namespace fixture::services
