// The values a build stamps into vn, from the generated stamp.cpp of the
// build tree (internal/version/CMakeLists.txt).
#pragma once

namespace vn::version::stamp {

extern const char* const kVersion;      // the release version
extern const char* const kTags;         // build tags, separated by white space
extern const char* const kReleaseBase;  // where releases are published
extern const char* const kCommitTime;   // the commit's time, or empty outside git

}  // namespace vn::version::stamp
