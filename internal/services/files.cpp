/*
 * Reads open files as request bodies. fileBody asks regular about the descriptor: a regular file
 * becomes a replayable body made of sections, anything else is returned as the plain stream.
 * Sections share the handle but track their own offsets, so several can read one descriptor
 * without disturbing each other. Closing the handle ends reading for all its holders.
 */
#include "internal/services/files.h"
#include "internal/platform/errors/errno_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace vn::services {
namespace {

class section : public transport::Body {
 public:
  section(std::shared_ptr<fileHandle> f, std::int64_t from, std::int64_t to) : f_(std::move(f)), at_(from), to_(to) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (at_ >= to_) return std::size_t{0};
    // Caps the read at the end of the section: with 10 bytes left and a buffer of 4096, n becomes
    // 10.
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), to_ - at_));
    for (;;) {
      ssize_t got = ::pread(f_->fd(), buf, n, at_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fail(errors::New("read: " + errors::ErrnoText(errno)));
      if (got == 0) return Fail(errors::New("unexpected EOF"));  // the file shrank under us
      at_ += got;
      return static_cast<std::size_t>(got);
    }
  }

 private:
  std::shared_ptr<fileHandle> f_;
  std::int64_t at_, to_;
};

}  // namespace

fileHandle::~fileHandle() { (void)close(); }

Error fileHandle::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared before the call, so a second close or the destructor does nothing and cannot hit a
  // descriptor number that was reused meanwhile.
  fd_ = -1;
  if (::close(fd) != 0) return errors::New("close: " + errors::ErrnoText(errno));
  return {};
}

Result<std::shared_ptr<File>> File::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errors::New("open " + path + ": " + errors::ErrnoText(errno)));
  return std::make_shared<File>(fd);
}

Result<std::size_t> File::Read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(h_->fd(), buf, n);
    // A signal that arrives before any data is no failure; the read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(errors::New("read: " + errors::ErrnoText(errno)));
    return static_cast<std::size_t>(got);
  }
}

transport::BodyPtr fileSection(std::shared_ptr<fileHandle> file, std::int64_t from, std::int64_t to) {
  return std::make_shared<section>(std::move(file), from, to);
}

std::optional<regularFile> regular(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return std::nullopt;
  return regularFile{static_cast<std::int64_t>(pos), static_cast<std::int64_t>(st.st_size)};
}

transport::BodyPtr fileBody(const std::shared_ptr<File>& file) {
  auto r = regular(file->Fd());
  if (!r) return file;
  auto h = file->handle();
  const std::int64_t size = r->size;
  // The size is fixed here, and each replay starts a new section at byte 0, wherever the file's
  // own position is.
  return transport::Replayable(
      fileSection(h, 0, size), [h, size]() -> Result<transport::BodyPtr> { return fileSection(h, 0, size); }, size);
}

}  // namespace vn::services
