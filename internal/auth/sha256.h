// SHA-256, for naming credential files and for checking that a log read
// again still begins with the bytes already printed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vn::auth {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

// The digest of data fed in pieces.
class Sha256Hasher {
 public:
  void Update(std::string_view data);
  // The digest of everything fed so far; feeding may go on afterwards.
  std::array<std::uint8_t, 32> Sum() const;

 private:
  void block(const std::uint8_t* p);
  std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t buf_[64] = {};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace vn::auth
