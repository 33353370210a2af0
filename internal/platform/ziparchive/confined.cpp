/*
 * Opens, creates and removes files by paths resolved relative to one directory descriptor that is
 * held open, not by absolute paths. The directory-making, creating and removing methods all go
 * through one private opener, which asks openat2 to keep resolution beneath the root and falls
 * back to a component-by-component walk on kernels without that call. Failures come back as a
 * PathError carrying the errno, so callers can test for a particular one. Descriptors opened for
 * parent directories are closed before each method returns.
 */
#include "internal/platform/ziparchive/confined.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vn::platform::ziparchive {

namespace {

Error pathError(std::string op, std::string_view path, int errnum) {
  return Error::Make<PathError>(std::move(op), std::string(path), errnum);
}

// Empty and "." components are dropped, so "a//./b/" gives a, b. The views point into the caller's
// string, which must outlive them.
std::vector<std::string_view> components(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    const auto slash = rel.find('/');
    std::string_view c = rel.substr(0, slash);
    if (!c.empty() && c != ".") out.push_back(c);
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// Where the kernel has no openat2: a walk that follows no symbolic link.
int openWalking(int root, const std::vector<std::string_view>& parts, int flags, unsigned mode) {
  int dir = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "..") {
      errno = EXDEV;
      return -1;
    }
    // O_PATH is enough to serve as the base of the next openat and needs no read permission on the
    // directory.
    const int next = openat(dir, std::string(parts[i]).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno, so the result of openat is saved first. The root descriptor
    // belongs to the caller and is never closed here.
    const int saved = errno;
    if (dir != root) close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
  }
  const std::string last = parts.empty() ? "." : std::string(parts.back());
  const int fd = openat(dir, last.c_str(), flags | O_NOFOLLOW, mode);
  const int saved = errno;
  if (dir != root) close(dir);
  errno = saved;
  return fd;
}

}  // namespace

std::string PathError::Message() const { return Op + " " + Path + ": " + std::strerror(Errno); }

bool IsErrno(const Error& err, int errnum) {
  const auto* p = errors::As<PathError>(err);
  return p != nullptr && p->Errno == errnum;
}

Result<Root> Root::Open(const std::string& dir) {
  const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(pathError("open", dir, errno));
  return Root(fd);
}

Root::~Root() { (void)Close(); }

Error Root::Close() {
  if (fd_ < 0) return {};
  const int rc = close(fd_);
  // Marks the root closed even if close failed, because Linux has released the descriptor by then
  // and a second close could hit a reused number.
  fd_ = -1;
  if (rc != 0) return pathError("close", ".", errno);
  return {};
}

Result<int> Root::openBeneath(std::string_view rel, int flags, unsigned mode) const {
  const std::string path = rel.empty() ? "." : std::string(rel);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 rejects a nonzero mode unless the flags can create a file.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, fd_, path.c_str(), &how, sizeof how);
  // Only ENOSYS selects the walk; a path that openat2 itself refused is not tried again.
  if (fd < 0 && errno == ENOSYS) fd = openWalking(fd_, components(path), flags | O_CLOEXEC, mode);
  if (fd < 0) return Fail(pathError("open", path, errno));
  return static_cast<int>(fd);
}

// For "a/b" this makes a in the root, reopens a from the root, then makes b in it. EEXIST is
// tolerated at each step, so repeated calls succeed; a plain file in the way is caught by a later
// O_DIRECTORY open. An empty path only checks the root.
Error Root::MkdirAll(std::string_view rel, unsigned mode) {
  std::string prefix;
  for (std::string_view c : components(rel)) {
    auto parent = openBeneath(prefix, O_PATH | O_DIRECTORY, 0);
    if (!parent) return parent.error();
    const std::string name(c);
    const int rc = mkdirat(*parent, name.c_str(), mode);
    const int saved = errno;
    close(*parent);
    prefix += (prefix.empty() ? "" : "/") + name;
    if (rc != 0 && saved != EEXIST) return pathError("mkdir", prefix, saved);
  }
  // What exists must be a directory inside the root.
  auto dir = openBeneath(prefix, O_PATH | O_DIRECTORY, 0);
  if (!dir) return dir.error();
  close(*dir);
  return {};
}

Result<int> Root::Create(std::string_view rel, unsigned mode, bool truncate) {
  return openBeneath(rel, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_EXCL), mode);
}

Error Root::Remove(std::string_view rel) {
  const std::string path(rel);
  const auto slash = path.rfind('/');
  auto parent = openBeneath(slash == std::string::npos ? "" : path.substr(0, slash), O_PATH | O_DIRECTORY, 0);
  if (!parent) return parent.error();
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // With flags 0 unlinkat refuses directories, and a symbolic link is removed itself, not its
  // target.
  const int rc = unlinkat(*parent, name.c_str(), 0);
  const int saved = errno;
  close(*parent);
  if (rc != 0) return pathError("remove", path, saved);
  return {};
}

}  // namespace vn::platform::ziparchive
