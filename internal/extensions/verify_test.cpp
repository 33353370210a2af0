/*
 * Pins how a checksum list is parsed, how a file is hashed, how a release asset is chosen for a
 * platform and which local executables are accepted. Lookups feed literal lists through a string
 * stream and compare exact error texts. The path checks build a real directory tree and change its
 * modes step by step, so each assertion depends on the modes left by the steps before it.
 */
#include "internal/extensions/verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "internal/testing/process.h"

namespace vn::extensions {
namespace {

const std::string a64(64, 'a'), b64(64, 'b');

Result<std::string> lookup(const std::string& list, const std::string& name) {
  std::istringstream in(list);
  return ChecksumFor(in, name);
}

TEST(Checksums, FindsTheDigestOrSaysWhy) {
  EXPECT_EQ(*lookup(std::string(64, 'A') + "  tool\n", "tool"), a64);
  // The blank first line is passed over, the CRLF ending and the star before a name are accepted,
  // and listing tool twice is fine because both digests agree.
  EXPECT_EQ(*lookup("\n" + b64 + " *other\r\n" + a64 + " *tool\n" + a64 + "  tool\n", "tool"), a64);
  struct Case {
    std::string list, want;
  } cases[] = {
      {"# sums\n" + a64 + "  tool\n", "checksums.txt line 1 is not in sha256sum format"},
      {a64 + "  tool\n\n" + b64 + "\tother\n", "checksums.txt line 3 is not in sha256sum format"},
      {a64 + "  tool\n" + b64 + "  tool\n", "checksums.txt lists tool twice with different digests"},
      {a64 + "  ./tool\n" + a64 + "  dir/tool\n", "checksums.txt does not list tool"},
      {a64 + "  \n", "checksums.txt line 1 is not in sha256sum format"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.list, "tool").error().Message(), c.want) << c.list;
}

TEST(Checksums, FileDigest) {
  testing::TempDir dir;
  auto path = dir.Write("f", "abc");
  EXPECT_EQ(*FileSHA256(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A false Result means failure here, whereas a false Error, as returned by CheckLocal below,
  // means success.
  EXPECT_FALSE(FileSHA256(dir.Join("missing")));
}

TEST(Assets, PicksThePlatformBuild) {
  std::vector<std::string> names = {"tool-linux-amd64", "VN-Hello-Linux-AMD64", "hello-windows-amd64.exe",
                                    "x-darwin-amd64"};
  // Index 0 is also a linux-amd64 build, but the asset carrying the extension's name wins,
  // whatever its letter case.
  EXPECT_EQ(SelectAsset(names, "vn-hello", "hello", "linux", "amd64"), 1);
  EXPECT_EQ(SelectAsset(names, "vn-hello", "hello", "windows", "amd64"), 2);
  // An amd64 build is accepted for arm64 on darwin, but not on linux, where the answer is -1.
  EXPECT_EQ(SelectAsset(names, "vn-hello", "hello", "darwin", "arm64"), 3);
  EXPECT_EQ(SelectAsset(names, "vn-hello", "hello", "linux", "arm64"), -1);
}

TEST(LocalExecutables, RefuseUnsafePaths) {
  testing::TempDir dir;
  auto file = dir.Write("private/bin/tool", "#!/bin/sh\n", 0755);
  ASSERT_EQ(::chmod(dir.Join("private").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(file.c_str(), dir.Join("link").c_str()), 0);
  EXPECT_FALSE(CheckLocal(dir.Join("link")));

  // The directory that holds the link's target is checked too, not just the one that holds the
  // link.
  ASSERT_EQ(::chmod(dir.Join("private/bin").c_str(), 0777), 0);
  EXPECT_EQ(CheckLocal(dir.Join("link")).Message(), dir.Join("private/bin") + " is writable by every user");
  // Restored so that the next refusal can come from the parent directory alone.
  ASSERT_EQ(::chmod(dir.Join("private/bin").c_str(), 0755), 0);

  // A directory above the last one, and one holding a link on the way.
  ASSERT_EQ(::chmod(dir.Join("private").c_str(), 0777), 0);
  EXPECT_EQ(CheckLocal(file).Message(), dir.Join("private") + " is writable by every user");
  ASSERT_EQ(::chmod(dir.Join("private").c_str(), 0700), 0);
  dir.Write("open/x", "");
  ASSERT_EQ(::chmod(dir.Join("open").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(file.c_str(), dir.Join("open/link").c_str()), 0);
  EXPECT_EQ(CheckLocal(dir.Join("open/link")).Message(), dir.Join("open") + " is writable by every user");
  // With the sticky bit set, users cannot replace each other's entries, so a world-writable
  // directory is accepted.
  ASSERT_EQ(::chmod(dir.Join("open").c_str(), 01777), 0);
  EXPECT_FALSE(CheckLocal(dir.Join("open/link")));

  ASSERT_EQ(::chmod(file.c_str(), 0757), 0);
  EXPECT_EQ(CheckLocal(file).Message(), file + " is writable by every user");
  EXPECT_EQ(CheckLocal(dir.Join("private")).Message(), dir.Join("private") + " is not a regular file");

  ASSERT_EQ(::symlink(dir.Join("gone").c_str(), dir.Join("dangling").c_str()), 0);
  auto missing = CheckLocal(dir.Join("dangling"));
  EXPECT_TRUE(errors::Is(missing, errExecutableMissing));
  EXPECT_EQ(missing.Message(), "its executable no longer exists: " + dir.Join("dangling"));
}

}  // namespace
}  // namespace vn::extensions
