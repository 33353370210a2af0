/*
 * Cuts a header value at its top-level commas in one pass; the pieces are views into the caller's
 * text, which must outlive them.
 */
#include "internal/transport/link.h"

namespace vn::transport {

LinkPieces SplitLinkHeader(std::string_view v) {
  LinkPieces out;
  bool quoted = false, angle = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (quoted) {
      if (c == '\\') {
        // Steps over the escaped byte, so the quote in `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (angle) {
      if (c == '>') angle = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angle = true;
    } else if (c == ',') {
      out.pieces.push_back(v.substr(from, i - from));
      from = i + 1;
    }
  }
  out.balanced = !quoted && !angle;
  out.pieces.push_back(v.substr(from));
  return out;
}

}  // namespace vn::transport
