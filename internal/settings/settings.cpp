#include "internal/settings/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "internal/filelock/filelock.h"
#include "internal/platform/bounded/bounded.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/settings/files.h"
#include "internal/settings/keys.h"
#include "internal/settings/load_over.h"
#include "internal/settings/plain.h"
#include "internal/settings/snapshot.h"
#include "internal/settings/url.h"
#include "internal/settings/yaml.h"

namespace vn::settings {

// ---- files -----------------------------------------------------------------------

namespace {

FileStamp stampFrom(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.changed = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampFrom(st);
}

std::expected<std::string, FileError> readFile(const std::string& path, std::size_t limit, FileStamp* stamp) {
  // Without blocking: a named pipe or a device at the path must not hold
  // the start of every command until someone writes to it.
  struct stat st {};
  auto read = bounded::ReadRegularFile(path, bounded::Limit{.bytes = limit, .of = ""}, &st);
  if (!read) {
    FileError failed{read.error()};
    if (const auto* sys = errors::As<bounded::SystemError>(read.error())) {
      failed.errnum = sys->Errno();
      failed.notExist = failed.errnum == ENOENT;
    } else if (errors::As<bounded::TooLargeError>(read.error())) {
      failed.tooLarge = true;
    } else {
      failed.errnum = EINVAL;
    }
    return std::unexpected(std::move(failed));
  }
  if (stamp) *stamp = stampFrom(st);
  return std::move(*read);
}

namespace {

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write really lands on: symbolic links are followed, at most 39.
Result<std::string> linkTarget(const std::string& name) {
  std::string current = name;
  for (int looks = 0; looks < 40; ++looks) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return Fail(errors::Format("readlink {}: {}", current, errors::ErrnoText(errno)));
    link.resize(static_cast<std::size_t>(n));
    current = (!link.empty() && link[0] == '/') ? link : joinPath(dirOf(current), link);
  }
  return Fail(errors::Format("too many symbolic links at {}", current));
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporaries are named for the file they replace and the process writing
// them, so that a later write can tell its own kind and a dead writer's.
std::string temporaryPrefix(const std::string& target) { return ".vn-" + baseOf(target) + "."; }

// Removes the temporaries of target in dir; with onlyStale, only those whose
// writer is gone (or that are an hour old, in case its process id was reused).
void removeTemporaries(const std::string& dir, const std::string& target, bool onlyStale) {
  const std::string prefix = temporaryPrefix(target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const auto now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    // The rest is "<pid>.<16 hex digits>"; anything else is not ours.
    const std::string_view rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || rest.size() - dot - 1 != 16 ||
        rest.find_first_not_of("0123456789abcdef", dot + 1) != std::string_view::npos)
      continue;
    auto pid = text::ParseInt(rest.substr(0, dot), 10, 32);
    if (!pid || *pid <= 0) continue;
    const std::string path = joinPath(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (onlyStale) {
      const bool writerGone = ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
      if (!writerGone && now - st.st_mtime < 3600) continue;
    }
    ::unlink(path.c_str());
  }
  ::closedir(d);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  return fmt::format("{:016x}", rng());
}

// mkdir -p with mode 0700 for what it creates.
Error makeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return errors::Format("mkdir {}: {}", dir, errors::ErrnoText(ENOTDIR));
  }
  const std::string parent = dirOf(dir);
  if (parent != dir && parent != "." && parent != "/")
    if (auto err = makeDirs(parent)) return err;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return errors::Format("mkdir {}: {}", dir, errors::ErrnoText(errno));
  return {};
}

}  // namespace

Error MakePrivateDirs(const std::string& dir) { return makeDirs(dir); }

void RemoveTemporaries(const std::string& name) { removeTemporaries(dirOf(name), name, false); }

Error CheckFileSize(const std::string& file, std::size_t size, std::size_t limit) {
  if (size <= limit) return {};
  return errors::Format("cannot write {}: it would be {} bytes, over the limit of {} bytes", file, size, limit);
}

Error AtomicWrite(const std::string& name, std::string_view bytes) { return atomicWrite(name, bytes, true); }

Error atomicWrite(const std::string& name, std::string_view bytes, bool durable) {
  auto target = linkTarget(name);
  if (!target) return target.error();
  const std::string dir = dirOf(*target);
  removeTemporaries(dir, *target, true);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = joinPath(dir, fmt::format("{}{}.{}", temporaryPrefix(*target), ::getpid(), randomSuffix()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT && *target != name)
      return errors::Format("cannot write {}: its target directory {} does not exist", name, dir);
    return errors::Format("open {}: {}", tmp, errors::ErrnoText(e));
  }
  auto fail = [&](std::string op) {
    Error err = errors::Format("{} {}: {}", op, tmp, errors::ErrnoText(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd) != 0) return fail("sync");
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail("close");
  if (::rename(tmp.c_str(), target->c_str()) != 0) {
    Error err = errors::Format("rename {} {}: {}", tmp, *target, errors::ErrnoText(errno));
    ::unlink(tmp.c_str());
    return err;
  }
  return {};
}

// ---- instance URLs -------------------------------------------------------------------

namespace {

bool hostLabelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Text that NormalizeHost would give back as it is, found without parsing a
// URL (the instances of the settings files are written so): "http" or
// "https", a lower-case host name or IPv4 address whose labels start and end
// with a letter or digit, a port from 1 to 65535 that is not the scheme's
// own and has no leading zero, and a path of segments of unreserved
// characters, none "." or "..", without a trailing "/".
bool canonicalAlready(std::string_view s) {
  std::string_view defaultPort;
  if (s.starts_with("https://")) {
    s.remove_prefix(8);
    defaultPort = "443";
  } else if (s.starts_with("http://")) {
    s.remove_prefix(7);
    defaultPort = "80";
  } else {
    return false;
  }
  std::size_t i = 0;
  for (;;) {
    const std::size_t label = i;
    while (i < s.size() && hostLabelChar(s[i])) ++i;
    if (i == label || s[label] == '-' || s[i - 1] == '-') return false;
    if (i == s.size() || s[i] != '.') break;
    ++i;
  }
  if (i < s.size() && s[i] == ':') {
    const std::size_t digits = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::string_view port = s.substr(digits, i - digits);
    if (port.empty() || port.size() > 5 || port[0] == '0' || port == defaultPort) return false;
    if (port.size() == 5 && port > "65535") return false;
  }
  while (i < s.size()) {
    if (s[i] != '/') return false;
    const std::size_t segment = ++i;
    while (i < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.' || s[i] == '_' || s[i] == '~'))
      ++i;
    const std::string_view name = s.substr(segment, i - segment);
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

}  // namespace

Result<std::string> NormalizeHost(std::string_view text) {
  if (canonicalAlready(text)) return std::string(text);
  auto invalid = [&] {
    return errors::Format("invalid instance URL {}: use http(s)://host[:port][/base-path]", text::Quote(text));
  };
  auto parsed = url::Parse(text);
  if (!parsed) return Fail(invalid());
  url::URL u = *parsed;
  if (u.Hostname().empty() || (u.scheme != "http" && u.scheme != "https") || u.user || !u.raw_query.empty() ||
      u.force_query || !u.fragment.empty() || !u.opaque.empty())
    return Fail(invalid());
  u.host = text::ToLower(u.host);
  const std::string port = u.Port();
  if ((port == "443" && u.scheme == "https") || (port == "80" && u.scheme == "http")) {
    std::string host = u.Hostname();
    u.host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  }
  const std::string escaped = text::ToLower(u.EscapedPath());
  if (escaped.find("%2f") != std::string::npos || escaped.find("%5c") != std::string::npos ||
      u.path.find('\\') != std::string::npos)
    return Fail(errors::Format("invalid instance path in {}", text::Quote(text)));
  std::string path = url::CleanPath("/" + u.path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  u.SetDecodedPath(path);
  u.omit_host = false;
  return u.String();
}

// ---- records ---------------------------------------------------------------------------

Preferences Preferences::stored() const {
  Preferences p = *this;
  for (const auto& k : PreferenceKeys)
    if (k.type == KeyType::Text && !k.byDefault.empty() && p.*(k.text) == k.byDefault) (p.*(k.text)).clear();
  return p;
}

bool Account::Tokenless() const { return AuthMethod == "ssh" || AuthMethod == "httpsign"; }

bool Host::HasSettings() const {
  return !SSHHost.empty() || !GitProtocol.empty() || !OAuthClientID.empty() || !ClientCert.empty() ||
         !ClientKey.empty() || Insecure || !Headers.empty();
}

Host Host::WithHeaders(const std::map<std::string, std::string>& changes) const {
  Host h = *this;
  if (changes.empty()) return h;
  for (const auto& [name, value] : changes) {
    if (value.empty()) h.Headers.erase(name);
    else h.Headers[name] = value;
  }
  return h;
}

// ---- the store ---------------------------------------------------------------------

namespace {

// What the bytes of a settings file read as, by the file's path, for every
// store of the process: the same bytes read again (before a transaction,
// under its lock) are not parsed again, the YAML of a large file costing
// far more than reading it. A parse depends on the bytes alone.
struct keptReading {
  std::shared_ptr<const std::string> bytes;
  Snapshot part;  // the file's record, and for config.yml its keys
};
struct keptFiles {
  std::mutex mu;
  std::map<std::string, keptReading> byPath;
  // By directory: the stamps of both files (none: missing) as the last
  // load there that succeeded found them.
  std::map<std::string, std::pair<std::optional<FileStamp>, std::optional<FileStamp>>> good;
  // By directory: the record of a checked aliases block.
  std::map<std::string, std::string> checkRecords;
};
keptFiles& kept() {
  static auto* k = new keptFiles;  // never destroyed: a reader may run at exit
  return *k;
}

// What this thread last read of each file: its bytes and its stamp (none:
// missing), for the transaction that runs on it and for the load's stamps.
struct readHere {
  std::shared_ptr<const std::string> bytes;  // shared, not copied, with what reads them
  std::optional<FileStamp> stamp;
};
thread_local std::map<std::string, readHere> lastRead;

// The file's bytes as read now into lastRead, or its error; notExist leaves
// an empty reading.
std::expected<const readHere*, FileError> readSettingsFile(const std::string& path) {
  FileStamp stamp;
  auto bytes = readFile(path, MaxFileBytes, &stamp);
  auto& here = lastRead[path];
  here = {};
  if (!bytes) return std::unexpected(bytes.error());
  here.bytes = std::make_shared<const std::string>(std::move(*bytes));
  here.stamp = stamp;
  return &here;
}

// The part that bytes gave before, into snap.
bool fromKept(const std::string& path, const std::string& bytes, Snapshot& snap, bool config) {
  auto& k = kept();
  std::lock_guard guard(k.mu);
  auto it = k.byPath.find(path);
  if (it == k.byPath.end() || *it->second.bytes != bytes) return false;
  if (config) {
    snap.Preferences = it->second.part.Preferences;
    snap.Configured = it->second.part.Configured;
  } else {
    snap.Hosts = it->second.part.Hosts;
  }
  return true;
}

void keep(const std::string& path, const std::shared_ptr<const std::string>& bytes, const Snapshot& snap) {
  auto& k = kept();
  std::lock_guard guard(k.mu);
  k.byPath[path] = keptReading{bytes, snap};
}

// The stamps of dir's files as this thread last read them, as those of a
// load that succeeded.
void keepGood(const std::string& dir) {
  auto config = lastRead.find(joinPath(dir, "config.yml"));
  if (config == lastRead.end()) return;
  auto& k = kept();
  std::lock_guard guard(k.mu);
  k.good[dir] = {config->second.stamp, lastRead[joinPath(dir, "hosts.yml")].stamp};
}

}  // namespace

// ---- the record of a checked aliases block ---------------------------------

namespace {

constexpr std::string_view checkedHeader = "vn aliases checked 1\n";

std::string checkRecordOf(const std::string& dir) {
  auto& k = kept();
  std::lock_guard guard(k.mu);
  auto it = k.checkRecords.find(dir);
  return it == k.checkRecords.end() ? std::string() : it->second;
}

// The block the record at path names for the file stamped so, if any.
std::optional<CheckedAliases> recordedCheck(const std::string& path, const FileStamp& stamp) {
  auto text = readFile(path, 512);
  if (!text || !text->starts_with(checkedHeader) || !text->ends_with('\n')) return std::nullopt;
  std::uint64_t n[9];
  const char* p = text->data() + checkedHeader.size();
  const char* const end = text->data() + text->size() - 1;
  for (std::size_t i = 0; i < std::size(n); ++i) {
    if (i && (p == end || *p++ != ' ')) return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, n[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  const FileStamp recorded{n[0], n[1], n[2], static_cast<std::int64_t>(n[3]), static_cast<std::int64_t>(n[4])};
  if (recorded != stamp || n[7] > 1000) return std::nullopt;
  return CheckedAliases{n[5], n[6], static_cast<int>(n[7]), n[8]};
}

// Records the check; nothing when the file changed after it was read, and
// no error: without the record, the next start checks the block again.
// The system stamps files from a clock that moves in ticks: a file changed
// in the tick that is running now could change again with the same stamp,
// so it is recorded only once that tick has passed.
void recordCheck(const std::string& path, const std::string& file, const FileStamp& stamp,
                 const CheckedAliases& block) {
  struct timespec now {};
  if (path.empty() || ::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 ||
      stamp.changed >= std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec)
    return;
  if (stampOf(file) != stamp || MakePrivateDirs(dirOf(path))) return;
  (void)atomicWrite(path,
                    fmt::format("{}{} {} {} {} {} {} {} {} {}\n", checkedHeader, stamp.device, stamp.inode, stamp.size,
                                stamp.modified, stamp.changed, block.begin, block.end, block.indent, block.count),
                    false);
}

}  // namespace

Error Store::readConfig(Snapshot& snap, bool quick) const {
  const std::string configFile = joinPath(Dir, "config.yml");
  auto config = readSettingsFile(configFile);
  if (!config) {
    if (!config.error().notExist) return config.error().err;
    return {};
  }
  const std::shared_ptr<const std::string>& shared = (*config)->bytes;
  const std::string& bytes = *shared;
  if (fromKept(configFile, bytes, snap, true)) return {};
  auto parseConfig = [&]() -> Error {
    // Each file is parsed once, for its version check and its record.
    if (quick) {
      AliasesCheck check;
      const FileStamp stamp = *(*config)->stamp;
      // The record is looked for only once a large block is met.
      check.known = [&]() -> std::optional<CheckedAliases> {
        const std::string record = checkRecordOf(Dir);
        if (record.empty()) return std::nullopt;
        return recordedCheck(record, stamp);
      };
      if (readPlain(bytes, snap.Preferences, snap.Configured, &check)) {
        if (check.checked) recordCheck(checkRecordOf(Dir), configFile, stamp, *check.checked);
        return {};
      }
    }
    auto docs = parse(configFile, bytes);
    if (!docs) return docs.error();
    // Empty, blank or only comments: a file with no settings.
    if (!docs->found) return {};
    auto keys = versionedKeys(configFile, *docs);
    if (!keys) return keys.error();
    for (const auto& [k, v] : *keys) snap.Configured.insert(k);
    return decode(configFile, *docs, snap.Preferences, false);
  };
  if (auto err = parseConfig()) return err;
  keep(configFile, shared, snap);
  return {};
}

namespace {

Error readHostsIn(const std::string& dir, Snapshot& snap, bool quick) {
  const std::string hostsFile = joinPath(dir, "hosts.yml");
  auto hosts = readSettingsFile(hostsFile);
  if (!hosts) {
    if (hosts.error().notExist) return {};
    const Error& cause = hosts.error().err;
    if (hosts.error().tooLarge) return cause;
    return errors::Wrapf(cause, "read {}", hostsFile);
  }
  const std::shared_ptr<const std::string>& shared = (*hosts)->bytes;
  const std::string& bytes = *shared;
  if (fromKept(hostsFile, bytes, snap, false)) return {};
  auto parseHosts = [&]() -> Error {
    if (!quick || !readPlain(bytes, snap.Hosts)) {
      auto docs = parse(hostsFile, bytes);
      if (!docs) return docs.error();
      if (!docs->found) return {};
      if (auto keys = versionedKeys(hostsFile, *docs); !keys) return keys.error();
      if (auto err = decode(hostsFile, *docs, snap.Hosts, false)) return err;
    }
    return canonicalHeaders(snap.Hosts.Hosts);
  };
  if (auto err = parseHosts()) return err;
  Snapshot part;
  part.Hosts = snap.Hosts;
  keep(hostsFile, shared, part);
  return {};
}

}  // namespace

Error Store::readHosts(Snapshot& snap, bool quick) const { return readHostsIn(Dir, snap, quick); }

Partial<Snapshot> Store::load(bool quick) const {
  Snapshot snap;
  if (auto err = readConfig(snap, quick)) return {std::move(snap), err};
  if (auto err = readHosts(snap, quick)) return {std::move(snap), err};
  Error err = snap.Validate();
  if (!err) keepGood(Dir);
  return {std::move(snap), err};
}

namespace {

// Both files of dir stand as the last load there that succeeded found them.
bool unchangedSinceGoodLoad(const std::string& dir) {
  std::pair<std::optional<FileStamp>, std::optional<FileStamp>> good;
  {
    auto& k = kept();
    std::lock_guard guard(k.mu);
    auto it = k.good.find(dir);
    if (it == k.good.end()) return false;
    good = it->second;
  }
  return stampOf(joinPath(dir, "config.yml")) == good.first && stampOf(joinPath(dir, "hosts.yml")) == good.second;
}

}  // namespace

Partial<Snapshot> Store::Load() const { return load(true); }

Partial<Snapshot> Store::LoadPreferences() const {
  Snapshot snap;
  if (auto err = readConfig(snap, true)) return {std::move(snap), err};
  Error err = snap.Validate();
  return {std::move(snap), err};
}

void RecordAliasChecks(const Store& store, std::string record) {
  auto& k = kept();
  std::lock_guard guard(k.mu);
  k.checkRecords[store.Dir] = std::move(record);
}

Partial<Snapshot> LoadOver(const Store& store, Snapshot snap) {
  snap.Hosts = Hosts{};
  if (auto err = readHostsIn(store.Dir, snap, true)) return {std::move(snap), err};
  Error err = snap.Validate();
  if (!err) keepGood(store.Dir);
  return {std::move(snap), err};
}

Error Store::Locked(const std::function<Error(const Snapshot&)>& fn) {
  std::lock_guard<std::mutex> guard(mu_);
  // Files as a load that succeeded found them load again: the reading
  // under the lock is the one that counts.
  if (!unchangedSinceGoodLoad(Dir))
    if (auto [snap, err] = load(false); err) return err;
  if (auto err = makeDirs(Dir)) return err;
  auto locker = filelock::New(joinPath(Dir, "settings.lock"), LockTimeout);
  {
    std::lock_guard stopGuard(stopMu_);
    locker.Stop = stop_;
  }
  return locker.WithLock([&]() -> Error {
    auto [snap, err] = load(false);
    if (err) return err;
    return fn(snap);
  });
}

namespace {

const Hosts& storedForm(const Hosts& h) { return h; }
Preferences storedForm(const Preferences& p) { return p.stored(); }

// Why bytes would not read back as the record that encodes to meant: a file
// the reader refuses would stop every later command, the ones that could
// mend it included.
template <typename Record>
Error readBackFault(const std::string& file, std::string_view bytes, const std::string& meant) {
  Record back;
  Error err = decode(file, bytes, back, false);
  if (err) return err;
  auto again = encode(storedForm(back));
  if (!again) return again.error();
  if (*again != meant) return errors::New("the values read back differ from the values written");
  return {};
}

// The bytes of the file a transaction writes, after checking that reading
// them back gives the same record. Written over source, the file as read,
// when that keeps what a person wrote there and reads back the same.
template <typename Record>
Result<std::string> checkedBytes(const std::string& file, const Record& record, std::string_view source) {
  auto bytes = encode(record);
  if (!bytes) return bytes;
  if (!source.empty()) {
    auto kept = encode(record, source);
    if (kept && *kept != *bytes && !CheckFileSize(file, kept->size()) && !readBackFault<Record>(file, *kept, *bytes))
      return kept;
  }
  // Load reads the file through readFile's limit.
  if (Error big = CheckFileSize(file, bytes->size())) return Fail(big);
  if (Error err = readBackFault<Record>(file, *bytes, *bytes))
    return Fail(errors::Wrapf(err, "cannot write {}: it would not read back", file));
  return bytes;
}

}  // namespace

Error Store::Transaction(Target target, const std::function<Partial<Rollback>(Snapshot&)>& fn) {
  const std::string file = joinPath(Dir, target == TargetHosts ? "hosts.yml" : "config.yml");
  Error result = Locked([&](const Snapshot& loaded) -> Error {
    Snapshot working = loaded;
    auto other = [&]() { return target == TargetHosts ? encode(working.Preferences) : encode(working.Hosts); };
    const auto before = other();
    if (!before) return before.error();
    auto [rollback, fnErr] = fn(working);
    if (fnErr) {
      if (!rollback) return fnErr;
      return errors::Join({fnErr, rollback()});
    }
    Error err;
    const auto after = other();
    if (!after || *after != *before) {
      err = errors::New("settings update changed a file it does not write");
      if (!after) err = errors::Join({err, after.error()});
    } else if (auto verr = working.Validate()) {
      err = verr;
    } else {
      // The file as read under the lock: what the record leaves alone keeps
      // its text.
      const auto read = lastRead[file].bytes;
      const std::string_view source = read ? std::string_view(*read) : std::string_view();
      auto bytes = target == TargetHosts ? checkedBytes(file, working.Hosts, source)
                                         : checkedBytes(file, working.Preferences, source);
      err = bytes ? AtomicWrite(file, *bytes) : bytes.error();
    }
    if (err && rollback) return errors::Join({err, rollback()});
    return err;
  });
  generation_.fetch_add(1);
  return result;
}

void Store::SetStop(Context ctx) {
  std::lock_guard guard(stopMu_);
  stop_ = std::move(ctx);
}

Error Store::Update(Target target, const std::function<Error(Snapshot&)>& fn) {
  return Transaction(target, [&](Snapshot& s) { return Partial<Rollback>{Rollback(), fn(s)}; });
}

}  // namespace vn::settings
