/*
 * Implements the streams over descriptors and over memory, turning errno failures into error
 * values. Copy hands control to the source's WriteTo, whose default version alternates Read and
 * Write through a stack buffer until Read returns 0. Buffer and StringReader keep an offset to the
 * first unread byte instead of erasing what was read.
 */
#include "internal/terminal/io.h"
#include "internal/platform/errors/errno_text.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vn::terminal {

constinit const errors::Sentinel ErrClosedPipe("write: broken pipe");

vn::Error FdWriter::Write(std::string_view data) {
  // The system may take only part of the data, so each round drops the written prefix; empty data
  // makes no system call.
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return ErrClosedPipe;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor shared with a parent that made it non-blocking: wait
        // until it takes more instead of losing output.
        // clang-format off
        struct pollfd p {fd_, POLLOUT, 0};
        // clang-format on
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // After a failed poll, errno here is the one poll set.
      return errors::Format("write: {}", errors::ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

vn::Result<std::size_t> FdReader::Read(std::span<char> buf) {
  if (buf.empty()) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return vn::Fail(errors::Format("read: {}", errors::ErrnoText(errno)));
  }
}

vn::Error Buffer::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  // Space is reclaimed only once everything is read: after 5 bytes in and 5 out, the next write
  // starts again at offset 0.
  if (off_ > 0 && off_ == data_.size()) {
    data_.clear();
    off_ = 0;
  }
  data_.append(data);
  return {};
}

vn::Result<std::size_t> Buffer::Read(std::span<char> buf) {
  std::lock_guard lock(mu_);
  // The offset never passes the size, so the subtraction cannot wrap; a drained buffer gives 0,
  // the end of the stream.
  std::size_t n = std::min(buf.size(), data_.size() - off_);
  std::memcpy(buf.data(), data_.data() + off_, n);
  off_ += n;
  return n;
}

std::string Buffer::String() const {
  std::lock_guard lock(mu_);
  return data_.substr(off_);
}

std::size_t Buffer::Len() const {
  std::lock_guard lock(mu_);
  return data_.size() - off_;
}

void Buffer::Reset() {
  std::lock_guard lock(mu_);
  data_.clear();
  off_ = 0;
}

std::string Buffer::Take() {
  // One lock spans the copy and the clearing, so a concurrent write cannot slip in between and be
  // lost.
  std::lock_guard lock(mu_);
  std::string out = data_.substr(off_);
  data_.clear();
  off_ = 0;
  return out;
}

vn::Result<std::size_t> StringReader::Read(std::span<char> buf) {
  std::size_t n = std::min(buf.size(), text_.size() - off_);
  std::memcpy(buf.data(), text_.data() + off_, n);
  off_ += n;
  return n;
}

vn::Result<std::int64_t> Copy(Writer& dst, Reader& src) { return src.WriteTo(dst); }

vn::Result<std::int64_t> Reader::WriteTo(Writer& dst) {
  char buf[32 * 1024];
  std::int64_t total = 0;
  for (;;) {
    auto n = Read(buf);
    if (!n) return vn::Fail(n.error());
    if (*n == 0) return total;
    if (auto err = dst.Write(std::string_view(buf, *n))) return vn::Fail(err);
    total += static_cast<std::int64_t>(*n);
  }
}

vn::Result<std::string> ReadAll(Reader& src) {
  std::string out;
  char buf[32 * 1024];
  for (;;) {
    auto n = src.Read(buf);
    // A read error discards the text gathered so far.
    if (!n) return vn::Fail(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

}  // namespace vn::terminal
