/*
 * Checks how entry attributes map to a type and mode, and reads a generated archive back through
 * libzip. The mapping is tested as a pure function over a table, while the reading test goes
 * through a file in a temporary directory and needs the library to be loadable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal/platform/ziparchive/ziparchive.h"
#include "internal/testing/process.h"
#include "internal/testing/zip_writer.h"

namespace vn::platform::ziparchive {
namespace {

using vn::testing::ZipEntry;

TEST(ZipArchive, EntryTypes) {
  // The Unix rows shift an octal mode into the upper half, as the code expects. The row with
  // system 7 sets every attribute bit to show that none is used.
  struct Case {
    std::uint8_t system;
    std::uint32_t attrs;
    std::string name;
    EntryType type;
    unsigned mode;
  } cases[] = {
      {3, 0100755U << 16, "a", EntryType::file, 0755},
      {3, 0104755U << 16, "suid", EntryType::file, 0755},  // set-user-ID never applied
      {19, 040700U << 16, "d", EntryType::directory, 0700},
      {3, 0120777U << 16, "l", EntryType::other, 0777},
      {3, 0010644U << 16, "fifo", EntryType::other, 0644},
      {3, 0, "plain", EntryType::file, 0},
      {0, 0x01, "ro", EntryType::file, 0444},
      {11, 0x10, "dos", EntryType::directory, 0777},
      {14, 0x00, "v", EntryType::file, 0666},
      {7, 0xFFFFFFFF, "mac", EntryType::file, 0},
      {3, 0100644U << 16, "slash/", EntryType::directory, 0644},
  };
  for (const auto& c : cases) {
    auto [type, mode] = entryType(c.system, c.attrs, c.name);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(mode, c.mode) << c.name;
  }
}

TEST(ZipArchive, ReadsEntriesAndRefusesExtraData) {
  vn::testing::TempDir dir;
  ZipEntry longer = ZipEntry::File("long.txt", "0123456789");
  // The entry holds ten bytes but declares three: the first read returns three, and the next finds
  // a further byte and fails.
  longer.declaredSize = 3;
  const std::string path = dir.Write(
      "a.zip", vn::testing::MakeZip({ZipEntry::Directory("d/"), ZipEntry::File("d/a.txt", "hello"), longer}));
  auto archive = Archive::Open(path);
  ASSERT_TRUE(archive) << archive.error().Message();
  const auto& entries = (*archive)->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, EntryType::directory);
  EXPECT_EQ(entries[1].name, "d/a.txt");
  EXPECT_EQ(entries[1].size, 5u);

  auto read = [&](const Entry& e) -> Result<std::string> {
    auto r = (*archive)->OpenEntry(e);
    if (!r) return Fail(r.error());
    std::string out;
    // Smaller than "hello", so that entry needs reads of 4 and 1 bytes before the 0 that ends the
    // loop.
    char buf[4];
    for (;;) {
      auto n = (*r)->Read(buf, sizeof buf);
      if (!n) return Fail(n.error());
      if (*n == 0) break;
      out.append(buf, *n);
    }
    if (Error err = (*r)->Close()) return Fail(err);
    return out;
  };
  auto a = read(entries[1]);
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(*a, "hello");
  EXPECT_FALSE(read(entries[2]));

  EXPECT_FALSE(Archive::Open(dir.Write("not.zip", "plain text")));
}

}  // namespace
}  // namespace vn::platform::ziparchive
