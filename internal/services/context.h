// What every service call takes: the request context and the instance's
// transport client. Service headers include this rather than the call
// helpers of sdk.h, so that their callers do not compile the whole API
// client.
#pragma once

#include "internal/transport/client.h"
#include "internal/transport/http.h"

namespace vn::services {

using Ctx = transport::RequestContext;

}  // namespace vn::services
