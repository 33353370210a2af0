#include "internal/auth/sha256.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>

namespace vn::auth {
namespace {

// Fed in pieces that straddle block boundaries, the digest matches the
// reference implementation's for every length around the padding limits.
TEST(Sha256, PiecesMatchTheReference) {
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  for (std::size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    const std::string_view part(data.data(), len);
    std::array<std::uint8_t, 32> want{};
    ::SHA256(reinterpret_cast<const unsigned char*>(part.data()), part.size(), want.data());
    EXPECT_EQ(Sha256(part), want) << len;
    Sha256Hasher h;
    for (std::size_t at = 0, step = 1; at < len; at += step, step = step * 3 % 71 + 1)
      h.Update(part.substr(at, std::min(step, len - at)));
    EXPECT_EQ(h.Sum(), want) << len;
    EXPECT_EQ(h.Sum(), want) << "Sum leaves the state alone";
  }
}

}  // namespace
}  // namespace vn::auth
