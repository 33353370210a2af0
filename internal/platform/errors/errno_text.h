// The one way an errno value becomes text in vn's messages.
#pragma once

#include <string>

namespace vn::errors {

// The system's text for an errno value in the lower case the program's
// messages use ("no such file or directory"); a text that begins with an
// abbreviation keeps its capitals.
std::string ErrnoText(int errnum);

}  // namespace vn::errors
