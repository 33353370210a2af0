#pragma once

// Whether this build runs under AddressSanitizer. Its shadow memory,
// redzones and quarantine change how much a process holds and how large
// the executable is, and a limit of the address space leaves it no room to
// map, so a test that measures memory, limits the address space or ships
// the executable itself checks nothing there and skips.

namespace vn::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace vn::testing
