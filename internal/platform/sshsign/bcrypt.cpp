// The key derivation of encrypted OpenSSH key files: PBKDF2-like rounds over
// SHA-512 and the expensive Blowfish key schedule.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/platform/sshsign/sshsign.h"

namespace vn::platform::sshsign {
namespace {

// 18 words for P followed by 4 * 256 for the S boxes, 1042 in all; the constructor splits them at
// that offset.
constexpr std::uint32_t initialWords[1042] = {
#include "internal/platform/sshsign/blowfish_tables.inc"
};

struct Blowfish {
  std::uint32_t P[18];
  std::uint32_t S[4][256];

  Blowfish() {
    std::memcpy(P, initialWords, sizeof P);
    std::memcpy(S, initialWords + 18, sizeof S);
  }
  std::uint32_t F(std::uint32_t x) const {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xff]) ^ S[2][(x >> 8) & 0xff]) + S[3][x & 0xff];
  }
  void encipher(std::uint32_t& l, std::uint32_t& r) const {
    std::uint32_t xl = l, xr = r;
    for (int i = 0; i < 16; ++i) {
      xl ^= P[i];
      xr ^= F(xl);
      std::swap(xl, xr);
    }
    // Undoes the swap of the last round, so the two final P words meet the right halves.
    std::swap(xl, xr);
    xr ^= P[16];
    xl ^= P[17];
    l = xl;
    r = xr;
  }
  // Reads four bytes big-endian and wraps to the start of d when it runs out, with j carrying the
  // position between calls. d must not be empty, since index 0 is read after a wrap.
  static std::uint32_t word(std::string_view d, std::size_t& j) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      if (j >= d.size()) j = 0;
      w = (w << 8) | static_cast<unsigned char>(d[j++]);
    }
    return w;
  }
  // The salted key schedule; with an empty salt the plain one.
  void expand(std::string_view salt, std::string_view key) {
    std::size_t j = 0;
    // All of P is mixed with the key before the first encipher, which already depends on it. A
    // 64-byte digest covers 16 words, so the last two reuse its first 8 bytes.
    for (auto& p : P) p ^= word(key, j);
    j = 0;
    std::uint32_t l = 0, r = 0;
    // Each pair is the encryption of the previous pair, made with tables that are partly replaced
    // already, so the filling order matters.
    auto next = [&](std::uint32_t& a, std::uint32_t& b) {
      if (!salt.empty()) {
        l ^= word(salt, j);
        r ^= word(salt, j);
      }
      encipher(l, r);
      a = l;
      b = r;
    };
    for (int i = 0; i < 18; i += 2) next(P[i], P[i + 1]);
    for (auto& box : S)
      for (int k = 0; k < 256; k += 2) next(box[k], box[k + 1]);
  }
};

// Both arguments are SHA-512 digests, hence never empty as expand requires.
std::array<unsigned char, 32> bcryptHash(std::string_view sha2pass, std::string_view sha2salt) {
  Blowfish bf;
  bf.expand(sha2salt, sha2pass);
  for (int i = 0; i < 64; ++i) {
    bf.expand({}, sha2salt);
    bf.expand({}, sha2pass);
  }
  static constexpr char text[] = "OxychromaticBlowfishSwatDynamite";
  std::uint32_t cdata[8];
  std::size_t j = 0;
  for (auto& w : cdata) w = Blowfish::word(std::string_view(text, 32), j);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 8; k += 2) bf.encipher(cdata[k], cdata[k + 1]);
  std::array<unsigned char, 32> out{};
  // Words were read big-endian but are written little-endian: 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 8; ++i) {
    out[4 * i + 3] = static_cast<unsigned char>(cdata[i] >> 24);
    out[4 * i + 2] = static_cast<unsigned char>(cdata[i] >> 16);
    out[4 * i + 1] = static_cast<unsigned char>(cdata[i] >> 8);
    out[4 * i + 0] = static_cast<unsigned char>(cdata[i]);
  }
  return out;
}

}  // namespace

Result<std::string> bcryptKey(std::string_view pass, std::string_view salt, unsigned rounds, std::size_t keylen) {
  // A zero keylen would make stride zero and divide by it below.
  if (rounds < 1 || keylen == 0 || keylen > 1024 || salt.empty() || salt.size() > 1 << 20)
    return Fail(errors::New("invalid key derivation parameters"));
  auto sha2pass = Sha512(pass);
  if (!sha2pass) return Fail(sha2pass.error());
  // The key is interleaved from 32-byte blocks, not concatenated. For keylen 48, stride is 2 and
  // amt 24: block 1 fills bytes 0, 2, ... 46 and block 2 fills 1, 3, ... 47.
  const std::size_t stride = (keylen + 31) / 32;
  std::size_t amt = (keylen + stride - 1) / stride;
  std::string key(keylen, '\0');
  std::size_t left = keylen;
  for (std::uint32_t count = 1; left > 0; ++count) {
    std::string countsalt(salt);
    // The block number, counted from 1, follows the salt as four big-endian bytes, so each block
    // differs.
    for (int s = 24; s >= 0; s -= 8) countsalt += static_cast<char>((count >> s) & 0xff);
    auto sha2salt = Sha512(countsalt);
    if (!sha2salt) return Fail(sha2salt.error());
    auto tmp = bcryptHash(*sha2pass, *sha2salt);
    auto out = tmp;
    // Each round hashes the previous round's output as its salt, and out gathers the XOR of all
    // rounds.
    for (unsigned i = 1; i < rounds; ++i) {
      auto s = Sha512(std::string_view(reinterpret_cast<const char*>(tmp.data()), tmp.size()));
      if (!s) return Fail(s.error());
      tmp = bcryptHash(*sha2pass, *s);
      for (std::size_t k = 0; k < out.size(); ++k) out[k] ^= tmp[k];
    }
    amt = std::min(amt, left);
    std::size_t i = 0;
    for (; i < amt; ++i) {
      std::size_t dest = i * stride + (count - 1);
      // Later blocks can run out of positions early: with keylen 97 and stride 4, block 2 stops at
      // i = 24, where dest is 97. Only the bytes placed are taken off left.
      if (dest >= keylen) break;
      key[dest] = static_cast<char>(out[i]);
    }
    left -= i;
  }
  return key;
}

}  // namespace vn::platform::sshsign
