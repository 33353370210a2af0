/*
 * Provides the checks on an extension's release files and local executables. For downloads,
 * SelectAsset picks the file for a platform, ChecksumFor finds the expected digest in a list, and
 * FileSHA256 computes the actual one in the same lower-case form, so the two compare as plain
 * strings. For an executable run in place, CheckLocal resolves the path and inspects owners and
 * write permissions along it. The functions keep no state between calls.
 */
#include "internal/extensions/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "internal/auth/sha256.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"

namespace vn::extensions {

constinit const errors::Sentinel errExecutableMissing("its executable no longer exists");

std::string HexDigest(const std::array<std::uint8_t, 32>& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

namespace {

Error osError(std::string_view op, const std::string& path, int err) {
  return errors::Format("{} {}: {}", op, path, errors::ErrnoText(err));
}

// Accepts lower case alone; ChecksumFor lowers the digest first, so upper-case lists pass as well.
bool digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool iequals(std::string_view a, std::string_view b) { return text::ToLower(a) == text::ToLower(b); }

bool iendsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

// A path component is safe when it belongs to us or root and others cannot
// write to it, except a sticky directory holding something of ours.
bool ownedSafely(const struct stat& st) { return st.st_uid == ::getuid() || st.st_uid == 0; }

}  // namespace

Result<std::string> FileSHA256(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(osError("open", path, errno));
  auth::Sha256Hasher h;
  std::array<char, 1 << 16> buf{};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may overwrite errno before the message is made.
      int e = errno;
      ::close(fd);
      return Fail(osError("read", path, e));
    }
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return HexDigest(h.Sum());
}

Result<std::string> ChecksumFor(std::istream& list, std::string_view name, std::string_view listName) {
  constexpr std::size_t maxList = 1 << 20, maxLine = 1 << 16;
  std::string content(maxList, '\0');
  list.read(content.data(), static_cast<std::streamsize>(maxList));
  // A list shorter than the buffer sets the fail bit at its end, so the bad bit alone means a read
  // error here; gcount gives the real length.
  if (list.bad()) return Fail(errors::Format("read {}: input/output error", listName));
  content.resize(static_cast<std::size_t>(list.gcount()));
  std::string found;
  std::size_t pos = 0;
  for (int lineNo = 1; pos < content.size(); ++lineNo) {
    auto end = content.find('\n', pos);
    std::size_t len = (end == std::string::npos ? content.size() : end + 1) - pos;
    if (len > maxLine) return Fail(errors::Format("read {}: token too long", listName));
    std::string_view line(content.data() + pos, end == std::string::npos ? content.size() - pos : end - pos);
    pos = end == std::string::npos ? content.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::TrimSpace(line);
    if (line.empty()) continue;
    auto bad = [&] { return Fail(errors::Format("{} line {} is not in sha256sum format", listName, lineNo)); };
    auto sp = line.find(' ');
    if (sp == std::string_view::npos) return bad();
    std::string sum = text::ToLower(line.substr(0, sp));
    // Two forms are accepted after the digest: spaces before the name, or spaces and then a *, the
    // mark of binary mode.
    std::string_view rest = line.substr(sp + 1);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '*') rest.remove_prefix(1);
    if (!digest(sum) || rest.empty()) return bad();
    if (rest == name) {
      // Scanning goes on after a match to catch a second entry: an equal digest is accepted, a
      // different one is an error rather than a choice.
      if (!found.empty() && found != sum)
        return Fail(errors::Format("{} lists {} twice with different digests", listName, name));
      found = sum;
    }
  }
  if (found.empty()) return Fail(errors::Format("{} does not list {}", listName, name));
  return found;
}

int SelectAsset(const std::vector<std::string>& names, std::string_view repo, std::string_view name,
                std::string_view os, std::string_view arch) {
  // For repo vn-x and name x on linux and amd64, the exact names are vn-x-linux-amd64 and
  // x-linux-amd64, and the suffix is linux-amd64.
  std::string suffix = std::string(os) + "-" + std::string(arch);
  if (os == "windows") suffix += ".exe";
  const std::string byRepo = std::string(repo) + "-" + suffix, byName = std::string(name) + "-" + suffix;
  // The whole list is searched for an exact name before a suffix counts, so an earlier
  // tool-linux-amd64 cannot displace a later vn-x-linux-amd64.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (iequals(names[i], byRepo) || iequals(names[i], byName)) return static_cast<int>(i);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (iendsWith(names[i], suffix)) return static_cast<int>(i);
  // Apple silicon can run amd64 builds through Rosetta. The call goes one level deep, as arch is
  // then no longer arm64.
  if (os == "darwin" && arch == "arm64") return SelectAsset(names, repo, name, os, "amd64");
  return -1;
}

Error CheckLocal(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) {
    if (errno == ENOENT)
      return errors::WithCause(fmt::format("{}: {}", errExecutableMissing.Message(), path), errExecutableMissing);
    return osError("resolve", path, errno);
  }
  const std::string file = resolved;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return osError("stat", file, errno);
  if (!S_ISREG(st.st_mode)) return errors::Format("{} is not a regular file", file);
  if (!ownedSafely(st)) return errors::Format("{} is owned by another user", file);
  if (st.st_mode & S_IWOTH) return errors::Format("{} is writable by every user", file);
  const bool mine = st.st_uid == ::getuid();

  // Every directory above the file, and every link followed to reach it,
  // could swap the file for another: each must be as safe as the file.
  auto checkDir = [&](const std::string& dir) -> Error {
    struct stat ds {};
    if (::stat(dir.c_str(), &ds) != 0) return osError("stat", dir, errno);
    if (!ownedSafely(ds)) return errors::Format("{} is owned by another user", dir);
    // The sticky bit stops other users from renaming or deleting our entries, so a world-writable
    // /tmp is accepted when the file is ours, but not when root owns the file.
    if ((ds.st_mode & S_IWOTH) && !((ds.st_mode & S_ISVTX) && mine))
      return errors::Format("{} is writable by every user", dir);
    return {};
  };
  // For /a/b/x this checks /a/b, then /a, then the empty string, which stands for the root and
  // ends the loop.
  for (std::string dir = file.substr(0, file.rfind('/'));; dir = dir.substr(0, dir.rfind('/'))) {
    if (auto err = checkDir(dir.empty() ? "/" : dir)) return err;
    if (dir.empty()) break;
  }

  // The links on the way: walk the given path, resolving one link at a time.
  std::string walked = path[0] == '/' ? "" : [] {
    char cwd[PATH_MAX];
    return std::string(::getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();
  std::vector<std::string> pending;
  for (auto& part : text::Split(path, "/")) pending.push_back(part);
  // The components form a stack with the next one at the back, so a link's target can be pushed on
  // top of what is left.
  std::reverse(pending.begin(), pending.end());
  for (int hops = 0; !pending.empty();) {
    std::string part = pending.back();
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Links are resolved before they enter walked, so cutting its last component gives the real
      // parent; at the root it stays empty.
      walked = walked.substr(0, walked.rfind('/'));
      continue;
    }
    std::string next = walked + "/" + part;
    struct stat ls {};
    if (::lstat(next.c_str(), &ls) != 0) return osError("stat", next, errno);
    if (!S_ISLNK(ls.st_mode)) {
      if (S_ISDIR(ls.st_mode))
        if (auto err = checkDir(next)) return err;
      walked = next;
      continue;
    }
    // Links may form a cycle; refusing the 41st ends the walk.
    if (++hops > 40) return osError("resolve", path, ELOOP);
    if (!ownedSafely(ls)) return errors::Format("{} is owned by another user", next);
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return osError("readlink", next, errno);
    target.resize(static_cast<std::size_t>(n));
    // A relative target continues from the link's own directory, since walked does not yet include
    // the link. With /a/l pointing to ../b, the path /a/l/x walks /a, then back to the root, then
    // /b and /b/x.
    if (!target.empty() && target[0] == '/') walked.clear();
    auto parts = text::Split(target, "/");
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
  }
  return {};
}

}  // namespace vn::extensions
