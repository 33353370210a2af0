/*
 * Serves a numbered list as JSON arrays, working out each slice from the request's limit and page
 * alone.
 */
#include "internal/testing/paged.h"

#include <algorithm>
#include <utility>

namespace vn::testing {

Handler CappedListing(int total, int max, std::function<std::string(int)> record) {
  return [total, max, record = std::move(record)](const RecordedRequest& r) {
    // With total 5 and max 2, limit=10 and page=3 give size 2; i takes the value 4 alone, so
    // record(5) is the whole page and no next link follows.
    const int size = std::min(max, std::stoi(r.Param("limit"))), page = std::stoi(r.Param("page"));
    std::string body = "[";
    for (int i = (page - 1) * size; i < std::min(total, page * size); ++i) {
      if (body.size() > 1) body += ",";
      body += record(i + 1);
    }
    auto reply = Reply::Json(200, body + "]");
    if (page * size < total)
      reply.Header("Link", "<" + r.path + "?page=" + std::to_string(page + 1) + "&limit=" + std::to_string(size) +
                               ">; rel=\"next\"");
    return reply.Header("X-Total-Count", std::to_string(total));
  };
}

}  // namespace vn::testing
