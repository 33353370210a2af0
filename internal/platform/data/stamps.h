// The RFC 3339 stamps that start the lines of a log, found in one pass
// without reading the time.
#pragma once

#include <cstddef>
#include <string_view>

namespace vn::data {

// The length of the stamp that begins `text`: an RFC 3339 date and time
// with a fraction of at most nine digits and a zone, ending at a blank, a
// carriage return, a line feed or the end of `text`. 0 when `text` begins
// with none, and -1 when the bytes end before that is known, unless `final`
// says that nothing follows them. ParseTime reads each stamp found as a
// time other than the zero time, and nothing else it reads is one.
std::ptrdiff_t StampLength(std::string_view text, bool final);

// Copies whole lines (each ending with a line feed, the last perhaps not)
// to `out`, each without the stamp it begins with and the one blank after
// that; returns the count of bytes written, at most the size of `lines`.
std::size_t CopyWithoutStamps(std::string_view lines, char* out);

}  // namespace vn::data
