/*
 * Exercises the write side of the store on real directories: staging, publishing, replacing,
 * removing, and clearing what killed processes left. The helper stage() makes and fills a
 * directory, which Publish then moves under the extension's name. Several tests compare the full
 * directory listing, hidden entries included, so a leftover staging or parked directory shows up
 * as a failure. An Error is true when it holds a failure, so EXPECT_FALSE around a call asserts
 * success.
 */
#include <dirent.h>
#include <cstdio>
#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "internal/extensions/extensions.h"
#include "internal/settings/files.h"
#include "internal/testing/process.h"

namespace vn::extensions {
namespace {

// Sorted, since readdir promises no order, and with dot files kept, so .lock and staging
// directories count in comparisons.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") out.push_back(n);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A missing path gives -1, which equals no real mode, so the comparison fails.
int mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

Manifest hello() {
  Manifest m;
  m.Name = "hello";
  m.Prefix = "vn";
  m.Kind = "binary";
  m.Tag = "v1.0.0";
  return m;
}

// A staged installation holding an executable with the given content.
std::string stage(const Store& store, const std::string& content) {
  auto staged = store.Stage();
  EXPECT_TRUE(staged) << staged.error().Message();
  FILE* f = std::fopen((*staged + "/vn-hello").c_str(), "w");
  std::fputs(content.c_str(), f);
  std::fclose(f);
  return *staged;
}

TEST(ExtensionStoreWrites, StagePublishAndReplace) {
  testing::TempDir dir;
  Store store{dir.Join("data/extensions")};
  auto first = stage(store, "one");
  EXPECT_EQ(mode(store.Dir), 0700);
  EXPECT_EQ(mode(first), 0700);
  // The process id in the name lets a later run tell an abandoned directory from one still in use.
  EXPECT_EQ(first.rfind(store.Dir + "/.vn-staging-" + std::to_string(getpid()) + "-", 0), 0u) << first;

  ASSERT_FALSE(store.Publish(first, false, hello()));
  auto e = store.Lookup("hello");
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->Tag, "v1.0.0");
  EXPECT_EQ(mode(e->Dir + "/manifest.yml"), 0600);
  EXPECT_EQ(entries(store.Dir), (std::vector<std::string>{".lock", "hello"}));
  EXPECT_EQ(mode(store.Dir + "/.lock"), 0600);

  // Without replace both installations stay as they were.
  auto second = stage(store, "two");
  auto m = hello();
  m.Tag = "v2.0.0";
  EXPECT_EQ(store.Publish(second, false, m).Message(), "extension hello is already installed");
  EXPECT_EQ(dir.Read("data/extensions/hello/vn-hello"), "one");
  // Publish writes the manifest into the staged directory before it takes the lock and finds the
  // name in use, so the refused directory holds a manifest too.
  EXPECT_EQ(entries(second), (std::vector<std::string>{"manifest.yml", "vn-hello"}));

  ASSERT_FALSE(store.Publish(second, true, m));
  EXPECT_EQ(dir.Read("data/extensions/hello/vn-hello"), "two");
  EXPECT_EQ(store.Lookup("hello")->Tag, "v2.0.0");
  // The replaced installation was moved aside by the swap and then deleted, so no trace of it
  // stays.
  EXPECT_EQ(entries(store.Dir), (std::vector<std::string>{".lock", "hello"}));
}

// A manifest past the limit its reader applies is never written: the
// installation in place stays, and reads back.
TEST(ExtensionStoreWrites, ManifestsPastTheReadLimitAreRefused) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  ASSERT_FALSE(store.Publish(stage(store, "one"), false, hello()));
  auto big = hello();
  // Fits the limit as the repository's metadata; not with the manifest's own keys.
  big.Metadata.Description = std::string(settings::MaxFileBytes - 40, 'x');
  auto staged = stage(store, "two");
  // The size is checked before the manifest is written or the lock taken, so the installation in
  // place is not touched.
  auto err = store.Publish(staged, true, big);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("cannot write " + store.Dir + "/hello/manifest.yml: it would be "))
      << err.Message().substr(0, 200);
  EXPECT_TRUE(err.Message().ends_with(" bytes, over the limit of 1048576 bytes")) << err.Message().substr(0, 200);
  EXPECT_EQ(dir.Read("extensions/hello/vn-hello"), "one");
  auto e = store.Lookup("hello");
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->Metadata.Description, "");
}

TEST(ExtensionStoreWrites, FailedPublishLeavesTheInstallation) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  ASSERT_FALSE(store.Publish(stage(store, "one"), false, hello()));

  auto bad = hello();
  // The name becomes part of the destination path, where ../x would lead out of the store; Publish
  // rejects it before building that path.
  bad.Name = "../x";
  auto staged = stage(store, "two");
  EXPECT_EQ(store.Publish(staged, true, bad).Message(), "invalid extension name \"../x\"");

  // A staged directory on another file system cannot be swapped in: the
  // installation in place stays.
  struct stat shm {
  }, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(store.Dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string away = "/dev/shm/vn-stage-XXXXXX";
  ASSERT_TRUE(::mkdtemp(away.data()));
  // Renaming across file systems gives EXDEV, which is not among the errors that make swapIn try
  // its two renames, so it fails before moving anything.
  EXPECT_TRUE(store.Publish(away, true, hello()));
  EXPECT_EQ(dir.Read("extensions/hello/vn-hello"), "one");
  EXPECT_TRUE(store.Lookup("hello"));
  EXPECT_FALSE(RemoveAll(away));
}

TEST(ExtensionStoreWrites, Remove) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  // An unreadable manifest must not block removal: of the errors Lookup can give, Remove stops at
  // ErrNotInstalled alone.
  dir.Write("extensions/broken/manifest.yml", "name: [\n");
  dir.Write("extensions/keep/manifest.yml", "name: keep\nprefix: vn\nkind: binary\n");
  auto err = store.locked([&] { return store.Remove("broken"); });
  EXPECT_FALSE(err) << err.Message();
  // The second removal of broken finds nothing, and ../keep must not reach the directory keep
  // through its path.
  for (const char* name : {"missing", "../keep", "broken"})
    EXPECT_TRUE(errors::Is(store.Remove(name), ErrNotInstalled)) << name;
  EXPECT_EQ(entries(store.Dir), (std::vector<std::string>{".lock", "keep"}));
}

// Installs and removals killed with SIGKILL leave their directories; the
// next one of the kind removes them when the writer is gone.
TEST(ExtensionStoreWrites, StagingOfKilledInstallsIsRemoved) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Waiting reaps the child, so its process id no longer names even a zombie when the cleanup
  // looks.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead);
  dir.Write("extensions/.vn-staging-" + d + "-a/vn-hello", "partial");
  dir.Write("extensions/.vn-staging-" + d + "-b.old/vn-hello", "parked");
  dir.Write("extensions/.vn-removed-" + d + "-a/gone/manifest.yml", "name: gone\n");
  // Staging clears abandoned directories of its own kind alone, so the .vn-removed- one stays
  // until Remove runs.
  const std::string mine = stage(store, "live");
  EXPECT_EQ(entries(store.Dir),
            (std::vector<std::string>{".vn-removed-" + d + "-a", mine.substr(mine.rfind('/') + 1)}));
  dir.Write("extensions/keep/manifest.yml", "name: keep\nprefix: vn\nkind: binary\n");
  ASSERT_FALSE(store.Remove("keep"));
  // This process still lives, so its own staging directory survives the cleanup.
  EXPECT_EQ(entries(store.Dir), (std::vector<std::string>{mine.substr(mine.rfind('/') + 1)}));
}

TEST(ExtensionStoreWrites, LockedReturnsTheFunctionsError) {
  testing::TempDir dir;
  // None of these directories exists yet: locked must create them before it can open the lock file
  // inside.
  Store store{dir.Join("a/b/extensions")};
  auto want = errors::New("inside");
  EXPECT_TRUE(errors::Is(store.locked([&] { return want; }), want));
  EXPECT_EQ(mode(dir.Join("a/b/extensions")), 0700);
}

}  // namespace
}  // namespace vn::extensions
