/*
 * Does file work relative to an open directory descriptor, so that paths are resolved beneath it
 * by the kernel or, without openat2, by a walk that follows no link. A Root holds that descriptor;
 * openBeneath turns relative paths into descriptors for its other methods, which then act on a
 * single name through the *at calls. Begin hands a File its own descriptors for the parent
 * directory and the temporary; the caller writes through Fd() and then calls Commit once. A
 * temporary's name carries its writer's process id, which lets later runs tell leftovers from
 * files still being written. Failures travel as PathError values with the errno saved before any
 * cleanup call can change it.
 */
#include "internal/platform/confined/root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "internal/platform/confined/names.h"
#include "internal/platform/errors/errno_text.h"

namespace vn::platform::confined {

namespace {

Error pathError(std::string op, std::string_view path, int errnum) {
  return Error::Make<PathError>(std::move(op), std::string(path), errnum);
}

// Splits at slashes and drops empty and "." parts: "a//./b/" gives "a" and "b". A ".." is kept for
// the caller to judge. The views point into `rel`, whose characters must outlive them.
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
      // The errno openat2 gives for an escape under RESOLVE_BENEATH, so PathError::Message words
      // both alike.
      errno = EXDEV;
      return -1;
    }
    // O_NOFOLLOW with O_DIRECTORY makes a link in the middle of the path fail instead of leading
    // elsewhere.
    const int next = openat(dir, std::string(parts[i]).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    // Each step's descriptor is closed once the next is open, but `root` belongs to the caller and
    // must stay open. close may change errno, hence `saved`.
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

std::uint64_t randomNumber() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return gen();
}

std::string tempPrefix(std::string_view kind) { return ".vn-" + std::string(kind) + "-"; }

// The writer's process id in a temporary's name, or 0.
pid_t writerOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The order matters: `end` is compared with the end of the name before it is read. With prefix
  // ".vn-put-", ".vn-put-412-x" gives 412, while ".vn-put-412" gives 0 for want of the dash.
  // Negative numbers parse too and are refused here, since kill would take them for process
  // groups.
  if (ec != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
  return pid;
}

// Signal 0 sends nothing and only tests that the process exists. Only ESRCH counts as gone: EPERM
// means it is alive under another user. A process id that has been reused keeps the temporary in
// place.
bool gone(pid_t pid) { return pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// write may take fewer bytes than asked, so the loop moves on by what was taken; an interrupted
// call is repeated.
Error writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path, errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

std::string PathError::Message() const {
  if (Errno == EXDEV) return Op + " " + Path + ": the path would leave the directory";
  return Op + " " + Path + ": " + errors::ErrnoText(Errno);
}

bool IsErrno(const Error& err, int errnum) {
  const auto* p = errors::As<PathError>(err);
  return p != nullptr && p->Errno == errnum;
}

std::string TempName(std::string_view kind) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string random;
  // Takes ten base-36 digits, lowest first. A small number still fills the width: 37 gives "1",
  // "1" and then eight zeros.
  for (std::uint64_t n = randomNumber(); random.size() < 10; n /= 36) random += digits[n % 36];
  return tempPrefix(kind) + std::to_string(getpid()) + "-" + random;
}

bool Abandoned(std::string_view name, std::string_view kind) {
  const pid_t pid = writerOf(name, tempPrefix(kind));
  return pid > 0 && gone(pid);
}

void RemoveAbandoned(const std::string& dir, std::string_view kind) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing; the sweep just
  // ends.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!Abandoned(name, kind)) continue;
    std::error_code removed;
    std::filesystem::remove_all(it->path(), removed);
  }
}

Result<Root> Root::Open(const std::string& dir) {
  // O_PATH needs no read permission on the directory and is enough as a base for the *at calls.
  const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(pathError("open", dir, errno));
  return Root(fd, dir);
}

Result<Root> Root::Make(const std::string& dir, unsigned mode) {
  std::string path;
  std::string_view rest = dir;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    path += std::string(rest.substr(0, slash));
    // For "/srv/a" the pieces tried are "/srv" and "/srv/a"; the empty piece before the first
    // slash is skipped. EEXIST also covers a plain file in the way, which the next mkdir or the
    // final Open then reports.
    if (!path.empty() && path != "/" && mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
      return Fail(pathError("mkdir", path, errno));
    }
    if (slash == std::string_view::npos) break;
    path += '/';
    rest.remove_prefix(slash + 1);
  }
  return Open(dir);
}

Result<Root> Root::MakeNew(const std::string& dir, unsigned mode) {
  if (mkdir(dir.c_str(), mode) != 0) return Fail(pathError("mkdir", dir, errno));
  return Open(dir);
}

Result<std::pair<int, std::string>> TempFile(const std::string& dir, std::string_view kind, std::string_view suffix) {
  RemoveAbandoned(dir, kind);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = dir + "/" + TempName(kind) + std::string(suffix);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair<int, std::string>{fd, std::move(path)};
    // Only a name collision is worth another random name; any other error would come back each
    // time.
    if (errno != EEXIST) return Fail(pathError("create", path, errno));
  }
  return Fail(pathError("create", dir + "/" + TempName(kind), EEXIST));
}

Root::~Root() { (void)Close(); }

Error Root::Close() {
  if (fd_ < 0) return {};
  const int rc = close(fd_);
  // Cleared whatever close returned, so the destructor or a second Close does not close a number
  // that may already belong to another file.
  fd_ = -1;
  if (rc != 0) return pathError("close", dir_, errno);
  return {};
}

Result<int> Root::openBeneath(std::string_view rel, int flags, unsigned mode) const {
  const std::string path = rel.empty() ? "." : std::string(rel);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a nonzero mode with EINVAL when nothing is to be created.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, fd_, path.c_str(), &how, sizeof how);
  // Only ENOSYS leads to the walk; a refusal by openat2, such as EXDEV, stands.
  if (fd < 0 && errno == ENOSYS) fd = openWalking(fd_, components(path), flags | O_CLOEXEC, mode);
  if (fd < 0) return Fail(pathError("open", path, errno));
  return static_cast<int>(fd);
}

Error Root::MkdirAll(std::string_view rel, unsigned mode, std::vector<std::string>* made) {
  auto checked = CheckPath(rel);
  if (!checked) return checked.error();
  std::string prefix;
  for (std::string_view c : components(*checked)) {
    // The prefix is resolved from the root anew for each part. For "a/b": open the root, make "a",
    // open "a", make "b".
    auto parent = openBeneath(prefix, O_PATH | O_DIRECTORY, 0);
    if (!parent) return parent.error();
    const std::string name(c);
    const int rc = mkdirat(*parent, name.c_str(), mode);
    const int saved = errno;
    close(*parent);
    prefix += (prefix.empty() ? "" : "/") + name;
    if (rc != 0 && saved != EEXIST) return pathError("mkdir", prefix, saved);
    // Recorded at once, so when a later part fails the caller still knows which directories were
    // made.
    if (rc == 0 && made) made->push_back(prefix);
  }
  // What exists must be a directory inside the root.
  auto dir = openBeneath(prefix, O_PATH | O_DIRECTORY, 0);
  if (!dir) return dir.error();
  close(*dir);
  return {};
}

Result<bool> Root::Exists(std::string_view rel) const {
  auto checked = CheckPath(rel);
  if (!checked) return Fail(checked.error());
  auto fd = openBeneath(*checked, O_PATH | O_NOFOLLOW, 0);
  if (fd) {
    close(*fd);
    return true;
  }
  if (IsErrno(fd.error(), ENOENT)) return false;
  // A final symbolic link counts as something there.
  if (IsErrno(fd.error(), ELOOP)) return true;
  return Fail(fd.error());
}

Result<File> Root::Begin(std::string_view rel, std::string_view kind, unsigned mode) {
  auto checked = CheckPath(rel);
  if (!checked) return Fail(checked.error());
  const std::string& path = *checked;
  const auto slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // O_RDONLY rather than O_PATH, because the sweep below reads entries through a copy of this
  // descriptor.
  auto dir = openBeneath(parent, O_RDONLY | O_DIRECTORY, 0);
  if (!dir) return Fail(dir.error());
  // Temporaries of this kind left here by writers that were killed.
  const bool fresh = swept_.insert(std::string(kind) + "/" + parent).second;
  // closedir closes the descriptor given to fdopendir, so a duplicate is listed and `dir` stays
  // open for creating the file.
  if (const int listing = fresh ? dup(*dir) : -1; listing >= 0) {
    if (DIR* d = fdopendir(listing)) {
      // Names are gathered first and removed after the listing, since removing entries during
      // readdir can disturb what it returns.
      std::vector<std::string> stale;
      while (const dirent* e = readdir(d))
        if (Abandoned(e->d_name, kind)) stale.emplace_back(e->d_name);
      closedir(d);
      for (const auto& s : stale) (void)unlinkat(*dir, s.c_str(), 0);
    } else {
      close(listing);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TempName(kind);
    const int fd = openat(*dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The File now owns both descriptors. Holding the directory open keeps the later rename in
    // this same directory, even if its path changes meanwhile.
    if (fd >= 0) return File(*dir, fd, std::move(temp), std::move(name), path);
    if (errno != EEXIST) {
      const int saved = errno;
      close(*dir);
      return Fail(pathError("create", path, saved));
    }
  }
  close(*dir);
  return Fail(pathError("create", path, EEXIST));
}

Error Root::Remove(std::string_view rel) { return removeAt(rel, 0); }

Error Root::RemoveEmptyDir(std::string_view rel) { return removeAt(rel, AT_REMOVEDIR); }

Error Root::removeAt(std::string_view rel, int flags) {
  const std::string path(rel);
  const auto slash = path.rfind('/');
  auto parent = openBeneath(slash == std::string::npos ? "" : path.substr(0, slash), O_PATH | O_DIRECTORY, 0);
  if (!parent) return parent.error();
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int rc = unlinkat(*parent, name.c_str(), flags);
  const int saved = errno;
  close(*parent);
  if (rc != 0) return pathError("remove", path, saved);
  return {};
}

File::File(File&& o) noexcept
    : dir_(o.dir_), fd_(o.fd_), temp_(std::move(o.temp_)), name_(std::move(o.name_)), rel_(std::move(o.rel_)) {
  // With both descriptors at -1, the destructor of the moved-from File closes and removes nothing.
  o.dir_ = -1;
  o.fd_ = -1;
}

File::~File() { drop(); }

void File::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (dir_ >= 0) {
    // Must come before close(dir_), through which the name is resolved. An empty temp_ means the
    // rename has already used it up.
    if (!temp_.empty()) (void)unlinkat(dir_, temp_.c_str(), 0);
    close(dir_);
  }
  dir_ = -1;
}

Error File::Commit(bool replace, const Context& ctx) {
  // A File that was committed, dropped or moved from has no directory left and gets EBADF.
  if (dir_ < 0) return pathError("commit", rel_, EBADF);
  const int fd = fd_;
  fd_ = -1;
  // Closed before the rename because close can report a late write error; the file must not take
  // its final name then. fd_ is already -1, so drop does not close it again.
  if (::close(fd) != 0) {
    const int saved = errno;
    drop();
    return pathError("close", rel_, saved);
  }
  Error err;
  if (replace) {
    if (renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) err = pathError("rename", rel_, errno);
  } else if (renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      err = pathError("create", rel_, EEXIST);
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // No such rename here: a hard link never replaces anything either.
      if (linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) != 0) {
        err = errno == EEXIST ? pathError("create", rel_, EEXIST)
                              : detail::copyExclusive(dir_, temp_, name_, rel_, ctx);
      }
    } else {
      err = pathError("rename", rel_, errno);
    }
  } else {
    temp_.clear();  // renamed: nothing left to remove
  }
  if (replace && !err) temp_.clear();
  drop();
  return err;
}

namespace detail {

Error copyExclusive(int dir, const std::string& from, const std::string& to, const std::string& shown,
                    const Context& ctx) {
  const int out = openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Returns before the cleanup at the end, so a file that already had this name is not unlinked.
  if (out < 0) return pathError("create", shown, errno);
  const int in = openat(dir, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  Error err;
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) err = pathError("open", shown, errno);
  std::vector<char> buf(65536);
  while (!err) {
    // Asked before each block of up to 65536 bytes, so a cancelled context stops a long copy
    // early.
    if ((err = ctx.Err())) break;
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = pathError("read", shown, errno);
    if (n <= 0) break;
    err = writeAll(out, buf.data(), static_cast<std::size_t>(n), shown);
  }
  // The copy stays at 0600 until its bytes are complete. fchmod ignores the umask, so the source's
  // mode bits carry over exactly.
  if (!err && fchmod(out, st.st_mode & 07777) != 0) err = pathError("chmod", shown, errno);
  if (in >= 0) close(in);
  if (close(out) != 0 && !err) err = pathError("close", shown, errno);
  // No partial file keeps the name.
  if (err) (void)unlinkat(dir, to.c_str(), 0);
  return err;
}

}  // namespace detail

}  // namespace vn::platform::confined
