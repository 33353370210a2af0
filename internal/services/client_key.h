// A stable identity of a transport client for process-wide caches: the
// client's HTTP stack, held weakly, so a stack that was freed (and whose
// address may come back for another client) never matches again.
#pragma once

#include <memory>

#include "internal/transport/client.h"

namespace vn::services {

struct ClientKey {
  const transport::HTTPClient* ptr = nullptr;
  std::weak_ptr<transport::HTTPClient> weak;

  static ClientKey Of(const transport::Client& c) { return {c.HTTP.get(), c.HTTP}; }
  bool valid() const { return ptr != nullptr; }
  bool expired() const { return weak.expired(); }
  // The same live stack.
  bool same(const ClientKey& o) const {
    if (ptr == nullptr || ptr != o.ptr) return false;
    auto a = weak.lock();
    return a != nullptr && a.get() == o.ptr;
  }
};

}  // namespace vn::services
