// Open files as request bodies: a regular file is sent by position, so the
// same bytes can be sent again after a redirect; anything else streams once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/platform/errors/errors.h"
#include "internal/transport/http.h"

namespace vn::services {

// An open file descriptor, closed when the last holder lets go.
class fileHandle {
 public:
  explicit fileHandle(int fd) : fd_(fd) {}
  ~fileHandle();
  fileHandle(const fileHandle&) = delete;
  fileHandle& operator=(const fileHandle&) = delete;
  int fd() const { return fd_; }
  Error close();

 private:
  int fd_;
};

// An open file read from its current position; Close closes it.
class File : public transport::Body {
 public:
  // Takes ownership of `fd`.
  explicit File(int fd) : h_(std::make_shared<fileHandle>(fd)) {}
  static Result<std::shared_ptr<File>> Open(const std::string& path);

  Result<std::size_t> Read(char* buf, std::size_t n) override;
  Error Close() override { return h_->close(); }
  int Fd() const { return h_->fd(); }
  const std::shared_ptr<fileHandle>& handle() const { return h_; }

 private:
  std::shared_ptr<fileHandle> h_;
};

// The bytes [from, to) of the file, read by position (the file's own
// position does not move); closing it leaves the file open.
transport::BodyPtr fileSection(std::shared_ptr<fileHandle> file, std::int64_t from, std::int64_t to);

// Where a regular file is at and how long it is; none for anything else
// (a pipe, a terminal) or when the file cannot tell.
struct regularFile {
  std::int64_t position = 0;
  std::int64_t size = 0;
};
std::optional<regularFile> regular(int fd);

// A body over the bytes of a whole regular file as it is now, that can be
// sent again; the file itself for anything else.
transport::BodyPtr fileBody(const std::shared_ptr<File>& file);

}  // namespace vn::services
