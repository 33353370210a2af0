#include "internal/platform/bounded/bounded.h"
#include "internal/platform/errors/errno_text.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

namespace vn::bounded {

std::string TooLargeError::Message() const {
  std::string kind = limit_.of.empty() ? std::string() : fmt::format(" for {}", limit_.of);
  if (size_ >= 0) return fmt::format("{} is {} bytes, over the limit of {} bytes{}", name_, size_, limit_.bytes, kind);
  return fmt::format("{} is over the limit of {} bytes{}", name_, limit_.bytes, kind);
}

std::string SystemError::Message() const { return fmt::format("{} {}: {}", op_, name_, errors::ErrnoText(errnum_)); }

namespace {

Error systemError(std::string_view op, std::string_view name, int errnum) {
  return Error::Make<SystemError>(std::string(op), std::string(name), errnum);
}

Error tooLarge(std::string_view name, Limit limit, long long size) {
  return Error::Make<TooLargeError>(std::string(name), limit, size);
}

// Waits until fd has data (or its end) to read, looking at the context in
// between: a pipe or a terminal may keep a read waiting for ever, and a
// signal restarts it rather than ending it.
Error waitReadable(const Context& ctx, int fd) {
  for (;;) {
    if (auto err = ctx.Err()) return err;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return {};
  }
}

// Reads into the string's own room, which grows by doubling up to one byte
// past the limit: that byte tells an input that fits from one that does not.
template <class ReadInto>
Result<std::string> gather(std::string_view name, Limit limit, std::size_t expected, ReadInto&& readInto) {
  std::string out;
  std::size_t room = std::min(std::max<std::size_t>(expected, 64 * 1024), limit.bytes) + 1;
  for (;;) {
    if (out.size() == room) room = std::min(2 * room, limit.bytes + 1);
    const std::size_t at = out.size();
    Result<std::size_t> n = 0;
    out.resize_and_overwrite(room, [&](char* p, std::size_t) {
      n = readInto(std::span<char>(p + at, room - at));
      return at + (n ? *n : 0);
    });
    if (!n) return Fail(n.error());
    if (*n == 0) return out;
    if (out.size() > limit.bytes) return Fail(tooLarge(name, limit, -1));
  }
}

}  // namespace

Result<std::string> ReadStream(std::string_view name, int fd, const ReadSome& read, Limit limit, const Context& ctx) {
  return gather(name, limit, 0, [&](std::span<char> buf) -> Result<std::size_t> {
    if (fd >= 0)
      if (auto err = waitReadable(ctx, fd)) return Fail(err);
    if (auto err = ctx.Err()) return Fail(err);
    return read(buf);
  });
}

Result<std::string> ReadFd(int fd, std::string_view name, Limit limit, const Context& ctx) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(systemError("stat", name, errno));
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uintmax_t>(st.st_size) > limit.bytes)
    return Fail(tooLarge(name, limit, static_cast<long long>(st.st_size)));
  const std::size_t expected = regular ? static_cast<std::size_t>(st.st_size) : 0;
  return gather(name, limit, expected, [&](std::span<char> buf) -> Result<std::size_t> {
    for (;;) {
      // A regular file is always ready; anything else may wait for a writer.
      if (!regular)
        if (auto err = waitReadable(ctx, fd)) return Fail(err);
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(systemError("read", name, errno));
    }
  });
}

Result<std::string> ReadFile(const std::string& path, Limit limit, const Context& ctx) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(systemError("open", path, errno));
  auto out = ReadFd(fd, path, limit, ctx);
  ::close(fd);
  return out;
}

Result<std::string> ReadRegularFile(const std::string& path, Limit limit, struct stat* st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(systemError("open", path, errno));
  struct stat own {};
  if (::fstat(fd, &own) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(systemError("stat", path, e));
  }
  if (!S_ISREG(own.st_mode)) {
    ::close(fd);
    return Fail(errors::Format("{} is not a regular file", path));
  }
  if (st) *st = own;
  auto out = ReadFd(fd, path, limit, Context::Background());
  ::close(fd);
  return out;
}

}  // namespace vn::bounded
