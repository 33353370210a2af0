// The write side of the store: staging, publishing and removing, every
// change of the store's entries under its lock.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "internal/extensions/extensions.h"
#include "internal/filelock/filelock.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/settings/files.h"

namespace vn::extensions {
namespace {

constexpr std::chrono::seconds lockTimeout{30};

Error sysError(std::string_view op, const std::string& path, int err) {
  return errors::Format("{} {}: {}", op, path, errors::ErrnoText(err));
}

Error renameError(const std::string& from, const std::string& to, int err) {
  return errors::Format("rename {} {}: {}", from, to, errors::ErrnoText(err));
}

// mkdir -p with private modes for what it creates.
Error makeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, ENOTDIR);
  }
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    if (auto err = makeDirs(dir.substr(0, slash))) return err;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sysError("mkdir", dir, errno);
  return {};
}

// A private directory in the store named for its kind and this process; the
// ones of that kind whose writers were killed are removed first.
Result<std::string> tempDir(const std::string& store, std::string_view kind) {
  if (auto err = makeDirs(store)) return Fail(err);
  platform::confined::RemoveAbandoned(store, kind);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string dir = store + "/" + platform::confined::TempName(kind);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return Fail(sysError("mkdir", dir, errno));
  }
  return Fail(errors::Format("cannot create a directory in {}", store));
}

Error writePrivate(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", path, errno);
  Error err;
  if (::fchmod(fd, 0600) != 0) err = sysError("chmod", path, errno);
  for (std::size_t done = 0; !err && done < content.size();) {
    auto n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = sysError("write", path, errno);
    else done += std::size_t(n);
  }
  if (!err && ::fsync(fd) != 0) err = sysError("sync", path, errno);
  if (::close(fd) != 0 && !err) err = sysError("close", path, errno);
  return err;
}

// Puts staged in place of an existing dest: one exchange where the file system
// offers it (the old installation then sits at staged), else two renames with
// the old one parked at staged + ".old". Returns where the old one went.
Result<std::string> swapIn(const std::string& staged, const std::string& dest) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) == 0) return staged;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(renameError(staged, dest, errno));
  const std::string old = staged + ".old";
  if (::rename(dest.c_str(), old.c_str()) != 0) return Fail(renameError(dest, old, errno));
  if (::rename(staged.c_str(), dest.c_str()) != 0) {
    auto err = renameError(staged, dest, errno);
    Error back;
    if (::rename(old.c_str(), dest.c_str()) != 0) back = renameError(old, dest, errno);
    return Fail(errors::Join({err, back}));
  }
  return old;
}

}  // namespace

Error RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return errors::Format("remove {}: {}", path, ec.message());
  return {};
}

Error Store::locked(const std::function<Error()>& fn) const {
  if (auto err = makeDirs(Dir)) return err;
  return filelock::New(Dir + "/.lock", lockTimeout).WithLock(fn);
}

Result<std::string> Store::Stage() const { return tempDir(Dir, "staging"); }

Error Store::Publish(const std::string& staged, bool replace, const Manifest& manifest) const {
  if (!ValidName(manifest.Name)) return errors::Format("invalid extension name {}", text::Quote(manifest.Name));
  auto encoded = EncodeManifest(manifest);
  if (!encoded) return encoded.error();
  const std::string dest = Dir + "/" + manifest.Name;
  // Lookup reads the manifest through the settings limit: one past it would
  // install an extension that no command can read again.
  if (Error big = settings::CheckFileSize(dest + "/manifest.yml", encoded->size())) return big;
  if (auto err = writePrivate(staged + "/manifest.yml", *encoded)) return err;
  return locked([&]() -> Error {
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0) {
      if (::rename(staged.c_str(), dest.c_str()) != 0) return renameError(staged, dest, errno);
      return {};
    }
    if (!replace) return errors::Format("extension {} is already installed", manifest.Name);
    auto old = swapIn(staged, dest);
    if (!old) return old.error();
    (void)RemoveAll(*old);
    return {};
  });
}

Error Store::Remove(std::string_view name) const {
  auto found = Lookup(name);
  if (!found && errors::Is(found.error(), ErrNotInstalled)) return found.error();
  auto removed = tempDir(Dir, "removed");
  if (!removed) return removed.error();
  const std::string from = Dir + "/" + std::string(name);
  const std::string to = *removed + "/" + std::string(name);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    auto err = renameError(from, to, errno);
    Error cleanup;
    if (::rmdir(removed->c_str()) != 0) cleanup = sysError("remove", *removed, errno);
    return errors::Join({err, cleanup});
  }
  return RemoveAll(*removed);
}

}  // namespace vn::extensions
