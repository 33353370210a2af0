/*
 * Takes an exclusive flock on a lock file by asking without blocking and sleeping between tries,
 * until the lock is granted, the timeout passes or the stop context ends. Acquire opens the file
 * and hands back a closure that owns the descriptor, and WithLock wraps a function call between
 * the two.
 */
#include "internal/filelock/filelock.h"
#include "internal/platform/errors/errno_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace vn::filelock {
namespace {

Error sysError(int err) { return errors::New(errors::ErrnoText(err)); }

// The only system-specific pieces: flock on the whole file.
Error lockFile(int fd, std::chrono::nanoseconds timeout, const Context& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    const int err = errno;
    // A signal interrupted the call, so ask again at once without counting it as a refusal.
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      auto cause = sysError(err);
      return errors::Wrap(cause, "flock failed");
    }
    // Tested after an attempt, so a zero timeout still tries once. A 250 ms timeout with 50 ms
    // polls can overrun by about one poll.
    if (std::chrono::steady_clock::now() > deadline) return errors::New("timeout waiting for file lock");
    // An interrupt must not wait out the whole timeout.
    if (stop.WaitFor(PollInterval)) return stop.Err();
  }
}

Error unlockFile(int fd) {
  if (::flock(fd, LOCK_UN) != 0) return sysError(errno);
  return {};
}

}  // namespace

Locker New(std::string path, std::chrono::nanoseconds timeout) { return Locker{std::move(path), timeout}; }

Result<std::function<Error()>> Locker::Acquire() const {
  // Close-on-exec matters because a program started meanwhile would otherwise inherit the open
  // file and keep the lock held after this process closes it.
  const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    auto cause = errors::Format("open {}: {}", Path, errors::ErrnoText(errno));
    return Fail(errors::Wrap(cause, "failed to open lock file"));
  }
  if (auto err = lockFile(fd, Timeout, Stop)) {
    ::close(fd);
    return Fail(errors::Wrap(err, "failed to acquire file lock"));
  }
  // The closure owns the descriptor, so it must run exactly once. The file is closed even when
  // unlocking fails, and the unlock error takes precedence.
  return [fd]() -> Error {
    Error unlockErr = unlockFile(fd);
    Error closeErr;
    if (::close(fd) != 0) closeErr = sysError(errno);
    return unlockErr ? unlockErr : closeErr;
  };
}

Error Locker::WithLock(const std::function<Error()>& fn) const {
  auto release = Acquire();
  if (!release) return release.error();
  Error result;
  try {
    result = fn();
  } catch (...) {
    (void)(*release)();
    throw;
  }
  Error relErr = (*release)();
  // The function's own error hides a release error.
  if (result) return result;
  if (relErr) return errors::Wrap(relErr, "failed to release file lock");
  return {};
}

}  // namespace vn::filelock
