/*
 * Builds ZIP archives in memory, byte by byte, so that tests control fields an ordinary archiver
 * would not let them set, such as a declared size that differs from the data. MakeZip writes a
 * local header and the data for each entry while it collects the central directory, then appends
 * that directory and the end record that locates it.
 */
#include "internal/testing/zip_writer.h"

namespace vn::testing {

namespace {

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (unsigned char c : data) {
    crc ^= c;
    // One bit per round: when the low bit is 1, 0 - 1 wraps to all ones and the polynomial is
    // applied; when it is 0, the mask is zero and only the shift remains.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// ZIP numbers are little-endian: 0x04034b50 comes out as 50 4b 03 04, which begins with "PK".
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFU));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

ZipEntry ZipEntry::File(std::string name, std::string data, unsigned mode) {
  // System 3 is Unix, where the upper 16 bits of the attributes hold the file type and mode.
  return ZipEntry{std::move(name), std::move(data), 3, (0100000U | mode) << 16, std::nullopt};
}
ZipEntry ZipEntry::Directory(std::string name) { return ZipEntry{std::move(name), "", 3, 040755U << 16, std::nullopt}; }
ZipEntry ZipEntry::Symlink(std::string name, std::string target) {
  return ZipEntry{std::move(name), std::move(target), 3, 0120777U << 16, std::nullopt};
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    const std::uint64_t declared = e.declaredSize.value_or(e.data.size());
    // 0xFFFFFFFF itself already counts as too large, because in the 32-bit field it means that the
    // real value is in the zip64 extra.
    const bool zip64 = declared >= 0xFFFFFFFFU;
    const auto declared32 = zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(declared);

    put32(out, 0x04034b50U);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);  // stored
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, size);
    // The local header carries no extra field, so a zip64 entry states its real size here and the
    // declared one only in the central directory.
    put32(out, zip64 ? size : declared32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    std::string extra;
    if (zip64) {
      put16(extra, 0x0001);
      put16(extra, 8);
      put64(extra, declared);
    }
    put32(central, 0x02014b50U);
    put16(central, (static_cast<std::uint32_t>(e.system) << 8) | 20U);
    put16(central, zip64 ? 45 : 20);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, declared32);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.attributes);
    put32(central, offset);
    central += e.name;
    central += extra;
  }
  // Taken before the directory is appended, so it is the offset where the directory starts.
  const auto cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50U);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

}  // namespace vn::testing
