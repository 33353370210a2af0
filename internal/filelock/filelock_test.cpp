/*
 * Exercises the lock against real files in a temporary directory that is made and removed for each
 * test. Rival holders are a thread, a forked child or simply a second Acquire in the same process,
 * which works because flock ties a lock to each separate opening of the file. Zero timeouts serve
 * as a quick probe of whether the lock is free.
 */
#include "internal/filelock/filelock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace vn::filelock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vn-filelock-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "settings.lock").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(FileLockTest, WaiterGetsLockSoonAfterRelease) {
  auto held = New(path_, 0s).Acquire();
  ASSERT_TRUE(held) << held.error().Message();

  std::chrono::steady_clock::time_point released;
  std::thread holder([&] {
    std::this_thread::sleep_for(300ms);
    // Written before the release and read by the main thread after join, so the two threads do not
    // race on it.
    released = std::chrono::steady_clock::now();
    EXPECT_FALSE((*held)());
  });
  auto second = New(path_, 30s).Acquire();
  const auto got = std::chrono::steady_clock::now();
  // Join before the assertion below: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the program.
  holder.join();
  ASSERT_TRUE(second) << second.error().Message();
  // Polled for, not left to the timeout (the bound is room for a busy machine).
  EXPECT_LT(got - released, 10s);
  EXPECT_FALSE((*second)());

  // The lock file stays behind, empty.
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(FileLockTest, TimeoutWhileHeldElsewhere) {
  auto held = New(path_, 0s).Acquire();
  ASSERT_TRUE(held);
  // The lower bound shows that the full timeout is waited out; the 10 s of slack above it allows
  // for a slow machine.
  for (auto timeout : {0ms, 250ms}) {
    const auto start = std::chrono::steady_clock::now();
    auto other = New(path_, timeout).Acquire();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().Message(), "failed to acquire file lock: timeout waiting for file lock");
    EXPECT_GE(took, timeout);
    EXPECT_LT(took, timeout + 10s);
  }
  EXPECT_FALSE((*held)());
}

TEST_F(FileLockTest, KilledHolderReleasesAtOnce) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Acquired after the fork, so the open file belongs to the child alone and its death drops the
    // lock. A lock taken before the fork would be shared with the parent and survive the kill.
    auto held = New(path_, 0s).Acquire();
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has reported, so the probe below cannot run before the child has tried
  // the lock.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(New(path_, 0s).Acquire());  // really held by the child
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  auto mine = New(path_, 0s).Acquire();
  ASSERT_TRUE(mine) << mine.error().Message();
  EXPECT_FALSE((*mine)());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FileLockTest, MissingDirectoryIsNotCreated) {
  const auto missing = dir_ / "nope" / "settings.lock";
  auto res = New(missing.string(), 1s).Acquire();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(),
            "failed to open lock file: open " + missing.string() + ": no such file or directory");
  // O_CREAT makes the file but not its parent directories.
  EXPECT_FALSE(fs::exists(dir_ / "nope"));
}

TEST_F(FileLockTest, WithLockReturnsTheFunctionsErrorAndReleases) {
  auto sentinel = errors::New("work failed");
  auto err = New(path_, 0s).WithLock([&]() -> Error {
    // Even the same process is refused, since this Acquire opens the file anew.
    EXPECT_FALSE(New(path_, 0s).Acquire());  // excluded while held
    return sentinel;
  });
  EXPECT_TRUE(errors::Is(err, sentinel));
  EXPECT_FALSE(New(path_, 0s).WithLock([] { return Error(); }));

  // A fault inside the function still releases the lock.
  EXPECT_THROW((void)New(path_, 0s).WithLock([]() -> Error { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(New(path_, 0s).WithLock([] { return Error(); }));

  // A failed acquire does not run the function.
  auto held = New(path_, 0s).Acquire();
  ASSERT_TRUE(held);
  bool ran = false;
  EXPECT_TRUE(New(path_, 0s).WithLock([&] {
    ran = true;
    return Error();
  }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE((*held)());
}

}  // namespace
}  // namespace vn::filelock
