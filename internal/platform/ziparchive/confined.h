// A directory opened as the root of every path beneath it: a ".." or a
// symbolic link already on disk is followed only while it stays inside, so
// nothing written through the root lands outside it.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::ziparchive {

// A failed file operation with its errno, "open a/b: File exists".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int errnum) : Op(std::move(op)), Path(std::move(path)), Errno(errnum) {}
  std::string Message() const override;
  std::string Op;
  std::string Path;
  int Errno;
};

// Whether the error is a PathError with that errno.
bool IsErrno(const Error& err, int errnum);

class Root {
 public:
  // Opens an existing directory.
  static Result<Root> Open(const std::string& dir);
  Root(Root&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Root& operator=(Root&&) = delete;
  Root(const Root&) = delete;
  ~Root();

  // Creates the directory `rel` and its parents (mode before the umask).
  Error MkdirAll(std::string_view rel, unsigned mode);
  // Opens `rel` for writing: created exclusively, or created or truncated
  // with `truncate`. The caller closes the descriptor.
  Result<int> Create(std::string_view rel, unsigned mode, bool truncate);
  // Removes the file `rel`.
  Error Remove(std::string_view rel);
  Error Close();

 private:
  explicit Root(int fd) : fd_(fd) {}
  // `rel` opened beneath the root.
  Result<int> openBeneath(std::string_view rel, int flags, unsigned mode) const;
  int fd_;
};

}  // namespace vn::platform::ziparchive
