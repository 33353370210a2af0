// The links of a Link header value, as the paging readers need them.
#pragma once

#include <string_view>
#include <vector>

namespace vn::transport {

// A Link value cut at the commas between its links; a comma inside a quoted
// string or angle brackets belongs to its link. `balanced` is false when a
// quote or bracket is left open, and the last piece then runs to the end.
struct LinkPieces {
  std::vector<std::string_view> pieces;
  bool balanced = true;
};
LinkPieces SplitLinkHeader(std::string_view value);

}  // namespace vn::transport
