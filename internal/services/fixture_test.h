// A fake forge serving a paged listing, and a transport client for it.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "internal/services/helpers.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"

namespace vn::services::test {

struct Item {
  std::int64_t ID = 0;
};
VN_RECORD(Item, VN_FIELD(ID, "id"));

// GET /api/v1/items: `total` items with IDs 0..total-1, pages capped at
// `max`, with next links and (when counted) "X-Total-Count"; the IDs that
// `null` picks are sent as null entries in their places.
struct Listing {
  std::int64_t total = 0;
  std::int64_t max = 50;
  bool counted = true;
  std::function<bool(std::int64_t)> null = nullptr;
  std::chrono::milliseconds latency{0};
  // Called with the page number before each page is answered.
  std::function<void(std::int64_t)> hold = nullptr;
};

inline void serveListing(testing::FakeForge& forge, Listing l) {
  forge.Route("GET", "/api/v1/items", [l](const testing::RecordedRequest& r) {
    std::int64_t page = std::stoll(r.Param("page")), limit = std::stoll(r.Param("limit"));
    if (l.hold) l.hold(page);
    std::int64_t size = std::min(limit, l.max);
    std::int64_t start = (page - 1) * size, end = std::min(l.total, start + size);
    std::string body = "[";
    for (std::int64_t i = start; i < end; ++i) {
      if (i > start) body += ",";
      body += l.null && l.null(i) ? "null" : fmt::format("{{\"id\":{}}}", i);
    }
    body += "]";
    auto reply = testing::Reply::Json(200, body);
    reply.delay = l.latency;
    if (end < l.total) {
      reply.Header("Link", fmt::format("<http://x/api/v1/items?page={}&limit={}>; rel=\"next\"", page + 1, size));
    }
    if (l.counted) reply.Header("X-Total-Count", std::to_string(l.total));
    return reply;
  });
  forge.Route("GET", "/api/v1/settings/api",
              testing::Reply::Json(200, fmt::format("{{\"max_response_items\":{},\"default_paging_num\":30}}", l.max)));
}

inline EndpointFetch<Item> itemsFetch() {
  return [](const Ctx& ctx, sdk::Client& api, const sdk::ListOptions& opt) {
    return sdk::parsed<std::vector<Item>>(api, ctx, "GET", "/items?" + sdk::encodeQuery(opt.getURLQuery()));
  };
}

inline std::vector<std::int64_t> ids(const std::vector<Item>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.ID);
  return out;
}

// The IDs from..to-1 that `null` (when given) does not pick.
inline std::vector<std::int64_t> range(std::int64_t from, std::int64_t to,
                                       const std::function<bool(std::int64_t)>& null = nullptr) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = from; i < to; ++i)
    if (!null || !null(i)) out.push_back(i);
  return out;
}

}  // namespace vn::services::test
