#include "internal/platform/bounded/bounded.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "internal/testing/endless.h"
#include "internal/testing/process.h"

namespace vn::bounded {
namespace {

constexpr Limit small{.bytes = 1000, .of = "a test"};

// A file of exactly the limit is read; one byte more, a device or a pipe
// that never end, are refused naming the file.
TEST(ReadFile, StopsAtTheLimit) {
  vn::testing::TempDir dir;
  const std::string fits = dir.Write("fits", std::string(small.bytes, 'a'));
  const std::string over = dir.Write("over", std::string(small.bytes + 1, 'a'));
  const std::string empty = dir.Write("empty", "");
  vn::testing::EndlessFifo fifo(dir.Join("fifo"));

  auto read = ReadFile(fits, small);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->size(), small.bytes);
  read = ReadFile(empty, small);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, "");

  struct Case {
    std::string path, message;
  } refused[] = {
      {over, over + " is 1001 bytes, over the limit of 1000 bytes for a test"},
      {"/dev/zero", "/dev/zero is over the limit of 1000 bytes for a test"},
      {fifo.path(), fifo.path() + " is over the limit of 1000 bytes for a test"},
  };
  for (const auto& c : refused) {
    auto got = ReadFile(c.path, small);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Message(), c.message);
    const auto* big = errors::As<TooLargeError>(got.error());
    ASSERT_NE(big, nullptr) << c.path;
    EXPECT_EQ(big->Name(), c.path);
  }

  auto missing = ReadFile(dir.Join("missing"), small);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.Join("missing") + ": no such file or directory");
  ASSERT_NE(errors::As<SystemError>(missing.error()), nullptr);
  EXPECT_EQ(errors::As<SystemError>(missing.error())->Errno(), ENOENT);
}

// A stream is read through its own reader, named as the caller names it.
TEST(ReadStream, StopsAtTheLimitAndPassesFailuresOn) {
  std::size_t handed = 0;
  auto endless = [&](std::span<char> buf) -> Result<std::size_t> {
    handed += buf.size();
    return buf.size();
  };
  auto got = ReadStream("standard input", -1, endless, small);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "standard input is over the limit of 1000 bytes for a test");
  EXPECT_LE(handed, small.bytes + 1);

  std::string text = "short";
  std::size_t at = 0;
  got = ReadStream(
      "standard input", -1,
      [&](std::span<char> buf) -> Result<std::size_t> {
        const std::size_t n = std::min(buf.size(), text.size() - at);
        text.copy(buf.data(), n, at);
        at += n;
        return n;
      },
      small);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "short");

  got = ReadStream(
      "standard input", -1, [](std::span<char>) -> Result<std::size_t> { return Fail(errors::New("boom")); }, small);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "boom");
}

// A pipe that holds nothing yet is waited on only while the context lasts.
TEST(ReadFd, AnEndedContextStopsAWaitingRead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto got = ReadFd(fds[0], "the pipe", small, ctx);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsContextError(got.error())) << got.error().Message();
}

// vn's own files are regular files: anything else is refused before it is
// read, so a pipe without a writer cannot hold a start.
TEST(ReadRegularFile, RefusesAnythingElseAtOnce) {
  vn::testing::TempDir dir;
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto got = ReadRegularFile(fifo, small);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), fifo + " is not a regular file");

  struct stat st {};
  const std::string file = dir.Write("file", "abc");
  got = ReadRegularFile(file, small, &st);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "abc");
  EXPECT_EQ(st.st_size, 3);
}

}  // namespace
}  // namespace vn::bounded
