// The byte streams services hand out and take: a diff, a log, a download,
// an upload. A stream is read once, in order, and closed by its reader.
#pragma once

#include <cstddef>
#include <string>

#include "internal/transport/http.h"

namespace vn::services {

using Stream = transport::Body;
using StreamPtr = transport::BodyPtr;

// The rest of the stream, `limit` bytes at most (everything by default).
inline Result<std::string> ReadAll(Stream& s, std::size_t limit = static_cast<std::size_t>(-1)) {
  return transport::ReadAll(s, limit);
}
// A stream over bytes in memory.
inline StreamPtr BytesStream(std::string bytes) { return transport::BytesBody(std::move(bytes)); }

}  // namespace vn::services
