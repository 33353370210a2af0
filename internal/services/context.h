// What every service call takes: the request context and the instance's
// client. Service headers include this rather than the call helpers of
// sdk.h, so that their callers do not compile the whole API client.
//
// Commands pass their own Context, which becomes a Ctx without marks; what
// a Ctx carries besides is added below the services.
#pragma once

#include <string>

#include "internal/transport/client.h"
#include "internal/transport/http.h"

namespace vn::services {

using Ctx = transport::RequestContext;
// The client of one instance, as the frame made it for the run.
using Client = transport::Client;

// Why the client certificate and key of an instance's settings do not load;
// no error when they do.
inline Error CheckClientCertificate(const std::string& certFile, const std::string& keyFile) {
  auto loaded = transport::LoadClientCertificate(certFile, keyFile);
  return loaded ? Error() : loaded.error();
}

}  // namespace vn::services
