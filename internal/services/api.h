// Raw requests as the user typed them, with the walk over the pages of a
// listing: by its next links, or by counting items against the total the
// server reports when it sends no links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/transport/client.h"

namespace vn::services {

// "API pagination exceeded the page limit": the api command tests for this
// very value.
extern const errors::Sentinel ErrPageLimit;

// Receives one answer (failed ones too); the body is closed after it.
using APIVisitor = std::function<Error(transport::Response&)>;

// Records what the visitor reads of one body, up to a limit.
struct capped {
  std::string data;
  std::size_t limit = 0;
  bool overflow = false;

  void write(std::string_view bytes);
};

// The items of a counted list answer and its total.
struct countedList {
  std::size_t items = 0;
  std::int64_t total = 0;
  bool ok = false;
};
countedList countedItems(const transport::Header& header, std::string_view body);

// A walk by page numbers, when the server sends no Link header.
struct unlinkedPages {
  std::int64_t items = 0;
  std::array<std::uint8_t, 32> digest{};

  // Whether an answer lies past the end of the listing. The body is read
  // ahead (and recorded) and put back for the visitor.
  Result<bool> past(transport::Response& response, capped& recorded) const;
};

// A listing that the server reports as empty reaches the visitor as [].
Error emptyList(transport::Response& response);

// The raw-access handle of one instance.
struct API {
  transport::Client Client;

  // Sends `method` to `path` (an API path or an absolute URL of the
  // instance's API) and hands each answer to `visit`; with `paginate` walks
  // the listing's pages, at most `maxPages` (1000 when 0 or less).
  Error Visit(const Ctx& ctx, const APIVisitor& visit, std::string_view path, const std::string& method,
              transport::BodyPtr body, const transport::Header* header, bool paginate, int maxPages) const;

  // The next page's address for a walk without links, or "" to stop.
  std::string unlinkedNext(const Ctx& ctx, const transport::ParsedURL& requestURL, const transport::Header& header,
                           const capped& recorded, unlinkedPages& pages) const;
};

}  // namespace vn::services
