// vn upgrade: replaces the running executable with the verified build of a
// newer release for this system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32) && !defined(__APPLE__)
#include <elf.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "internal/app/upgrade/upgrade.h"

#include "internal/platform/errors/errno_text.h"
#include "internal/version/installation.h"

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/explain.h"
#include "internal/auth/sha256.h"
#include "internal/clierr/clierr.h"
#include "internal/extensions/verify.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/process/process.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/context.h"
#include "internal/services/releases.h"
#include "internal/services/stream.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"
#include "internal/version/order.h"
#include "internal/version/version.h"

namespace vn::app {

// Settles which build of vn to install, stages it beside the running executable and swaps it in
// once it has passed its checks. runUpgrade checks the flags and hands over to installUpgrade,
// which finds the installation, the download base and the target, then fetches the published
// checksum and asks for confirmation before it requests the build itself. The path that
// downloadRelease returns goes through notAProgramHere and tryBuild to replaceExecutable, so the
// executable is not renamed until both have passed. Errors travel back as values, and a vn that is
// already up to date ends the run early without one.
const char* const defaultDownloadBase = "https://dl.vorna.dev/vn";

namespace {

// 268435456 bytes. A build of exactly this size is accepted, and one byte more is refused.
constexpr std::int64_t maxBuildSize = 256LL << 20;

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view buildArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view buildArch = "arm64";
#elif defined(__arm__)
constexpr std::string_view buildArch = "arm";
#elif defined(__i386__)
constexpr std::string_view buildArch = "386";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view buildArch = "riscv64";
#else
// Keeps the program buildable on other processors. The word then simply becomes part of the
// requested file name, as releasePlatform refuses only an ARM build without a version.
constexpr std::string_view buildArch = "unknown";
#endif

#if !defined(_WIN32) && !defined(__APPLE__)
// The ELF processor of this build; 0 when no check is known for it.
#if defined(__x86_64__)
constexpr unsigned buildMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned buildMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr unsigned buildMachine = EM_ARM;
#elif defined(__i386__)
constexpr unsigned buildMachine = EM_386;
#elif defined(__riscv)
// ELF has one machine number for 32-bit and 64-bit RISC-V; the word size check in notAProgramHere
// tells the two apart.
constexpr unsigned buildMachine = EM_RISCV;
#else
constexpr unsigned buildMachine = 0;
#endif
#endif

// How long a new build may take to answer "version" before it counts as
// broken.
constexpr std::chrono::seconds defaultTrialWait{30};
// What is kept of each output stream of that run.
constexpr std::size_t trialOutputLimit = 4096;

// Writes two lowercase digits for each byte, high half first: 0xa7 becomes "a7", and a sum gives
// 64 characters. The case matters, since downloadRelease compares the result with the expected sum
// as plain text.
std::string hex(const std::array<std::uint8_t, 32>& sum) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : sum) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool loopbackHost(std::string host) {
  host = text::ToLower(host);
  if (host == "localhost" || host == "::1") return true;
  if (!text::HasPrefix(host, "127.")) return false;
  // 127.0.0.0/8 as four decimal parts.
  auto parts = text::Split(host, ".");
  if (parts.size() != 4) return false;
  for (const auto& p : parts) {
    // The order of these tests matters: std::stoi throws on text without digits and on numbers too
    // large for an int, so it runs only on one to three digits.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255)
      return false;
  }
  return true;
}

// The leftover of an upgrade on Windows: the replaced executable.
std::string oldName(const std::string& exe) { return exe + ".old"; }

// Takes the extension with its dot, from the last path element only: "/vn.exe" gives ".exe", while
// "/a.b/vn" gives "" because its dot lies before the last slash.
std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// The parent directory as text: "/usr/bin/vn" gives "/usr/bin", "/vn" gives "/", and a bare "vn"
// gives ".".
std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads errno, so it has to be called before another system call can overwrite the value of the
// one that failed.
Error sysError(std::string_view what) { return errors::Format("{}: {}", what, errors::ErrnoText(errno)); }

}  // namespace

// Joins system and processor with "-". ARM builds also carry their version, cut at the first
// comma, so "linux", "arm" and "7,hardfloat" give "linux-arm-7". Windows names end in ".exe", as
// in "windows-amd64.exe". The ARM version is ignored for other processors.
Result<std::string> releasePlatform(std::string_view os, std::string_view arch, std::string_view armVersion) {
  std::string platform = std::string(os) + "-" + std::string(arch);
  if (arch == "arm") {
    auto v = armVersion.substr(0, armVersion.find(','));
    if (v.empty())
      return Fail(errors::New(std::string("cannot tell which ARM version vn was built for; download it from ") +
                              defaultDownloadBase));
    platform += "-" + std::string(v);
  }
  if (os == "windows") platform += ".exe";
  return platform;
}

// On 32-bit ARM the architecture version comes from the compiler's macro. Where that macro is
// missing the version is empty, and releasePlatform refuses instead of guessing a file name.
Result<std::string> buildPlatform() {
#if defined(__ARM_ARCH) && defined(__arm__)
  return releasePlatform(version::BuildOS, buildArch, std::to_string(__ARM_ARCH));
#else
  return releasePlatform(version::BuildOS, buildArch, "");
#endif
}

// An empty function counts as an unset variable. Callers append "/" and a path to the result, so
// trailing slashes are cut first: a base ending in "vn//" ends in "vn" afterwards. An http base
// has to pass loopbackHost as well.
Result<std::string> downloadBase(const std::function<std::string(std::string_view)>& getenv) {
  std::string base = getenv ? getenv("VORNA_CLI_DOWNLOAD_URL") : std::string();
  if (base.empty()) base = defaultDownloadBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto parsed = urls::Parse(base, urls::Dialect::Transport);
  if (!parsed || parsed->Hostname().empty() || (parsed->scheme != "https" && parsed->scheme != "http"))
    return Fail(errors::Format("VORNA_CLI_DOWNLOAD_URL must be an https URL, not {}", text::Quote(base)));
  if (parsed->scheme == "http" && !loopbackHost(parsed->Hostname()))
    return Fail(errors::Format(
        "VORNA_CLI_DOWNLOAD_URL must use https unless it names a loopback host, not {}: the build and its checksum "
        "would come unprotected",
        text::Quote(terminal::SafeLine(base))));
  return base;
}

namespace {

// Fetches the checksum file and returns the sum it holds for this build. The remedy goes only into
// the error of a failed request; a body that cannot be read or has no usable entry is reported
// without it.
Result<std::string> publishedChecksum(const Context& ctx, const services::Client& client, const std::string& url,
                                      const std::string& name, std::string_view remedy) {
  auto resp = client.Download(ctx, url);
  if (!resp) return Fail(failedAt(resp.error(), "download the checksum of " + name, remedy));
  auto body = (*resp)->body;
  // A checksum list is small; more than a few pages is not one.
  auto text = services::ReadAll(*body, 1 << 20);
  (void)body->Close();
  if (!text) return Fail(errors::Wrap(text.error(), "download the checksum of " + name));
  std::istringstream list(*text);
  // The last part of the URL is passed along as the checksum file's own name, so "x/y.sha256"
  // yields "y.sha256".
  auto sum = extensions::ChecksumFor(list, name, url.substr(url.find_last_of('/') + 1));
  if (!sum) return Fail(errors::Wrap(sum.error(), "read the checksum of " + name));
  // Both comparisons, with the staged build and with the running executable, are exact text
  // matches, so a list in capital letters has to be lowered here.
  return text::ToLower(*sum);
}

// The verified new file beside the executable; the executable is untouched.
Result<std::string> downloadRelease(const Context& ctx, const services::Client& client, const std::string& url,
                                    const std::string& name, const std::string& expected, const std::string& exe,
                                    std::string_view remedy) {
  auto resp = client.Download(ctx, url);
  if (!resp) return Fail(failedAt(resp.error(), "download " + name, remedy));
  auto body = (*resp)->body;
  // Closes the response on each way out of the function, including the early return when no
  // temporary file can be made.
  struct closer {
    services::StreamPtr b;
    ~closer() { (void)b->Close(); }
  } closeBody{body};

  // The new file is staged in the executable's own directory because rename cannot move a file
  // from one file system to another.
  const std::string dir = dirOf(exe);
  // The staged file keeps an extension such as ".exe", as it is run under its temporary name
  // before it takes over the real one.
  const std::string ext = extensionOf(exe.substr(dir.size()));
  // Named for this process, so that the next upgrade removes what a killed
  // one left.
  auto temp = platform::confined::TempFile(dir.empty() ? "." : dir, "upgrade", ext);
  if (!temp) return Fail(errors::Wrap(temp.error(), fmt::format("cannot write to {}, which holds vn", dir)));
  // From here on this function has to close the descriptor and, on failure, remove the file. On
  // success the file passes to the caller.
  const auto [fd, path] = *temp;

  auth::Sha256Hasher hasher;
  std::int64_t copied = 0;
  Error failure;
  std::vector<char> chunk(64 * 1024);
  while (copied <= maxBuildSize) {
    // Asks for at most one byte beyond the limit. After 4096 full chunks of 65536 bytes copied
    // equals the limit and want is 1; if that byte arrives, copied exceeds the limit, the loop
    // ends, and the size error below follows without reading the rest.
    auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), maxBuildSize + 1 - copied));
    auto n = body->Read(chunk.data(), want);
    if (!n) {
      failure = n.error();
      break;
    }
    if (*n == 0) break;
    // The sum covers the bytes as received, so the file need not be read again to check it.
    hasher.Update(std::string_view(chunk.data(), *n));
    std::size_t off = 0;
    while (off < *n) {
      // write may take only part of the buffer or be interrupted by a signal, hence the offset and
      // the retry on EINTR.
      auto w = ::write(fd, chunk.data() + off, *n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failure = sysError("write " + path);
        break;
      }
      off += static_cast<std::size_t>(w);
    }
    if (failure) break;
    copied += static_cast<std::int64_t>(*n);
  }
  // Makes the staged file executable, which the trial run and the later replacement both need. It
  // works on the open descriptor, so the mode goes to the file just written.
  if (!failure && ::fchmod(fd, 0755) != 0) failure = sysError("chmod " + path);
  // The descriptor has to be closed before the trial, since Linux refuses to run a file that is
  // open for writing. Its error counts too, because a failed write may show up only at close; an
  // earlier failure keeps precedence.
  if (::close(fd) != 0 && !failure) failure = sysError("close " + path);

  Error err;
  // A read or write failure is reported first. The partial file it leaves would not match the
  // checksum either, and that message would hide the real cause.
  if (failure) {
    err = errors::Wrap(failure, "download " + name);
  } else if (copied > maxBuildSize) {
    err = errors::Format("{} is larger than {} MiB", name, maxBuildSize >> 20);
  } else if (auto got = hex(hasher.Sum()); got != expected) {
    err = errors::Format("the SHA-256 of {} is {}, but its checksum file lists {}; vn was not upgraded", name, got,
                         expected);
  }
  if (err) {
    // A file that is already gone counts as removed. Any other failure is added to the error, so
    // the user learns which file was left behind.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      err = errors::New(err.Message() + "\n" + sysError("remove " + path).Message());
    return Fail(err);
  }
  return path;
}

// Why the staged file cannot be this system's vn, or none: on Linux it must
// be an ELF executable of this build's word size, byte order and processor.
Error notAProgramHere(const std::string& path, const std::string& name, const std::string& platform) {
  // Room for the larger of the two ELF headers: 64 bytes for 64-bit programs, against 52 for
  // 32-bit ones.
  unsigned char head[64] = {};
  std::size_t got = 0;
  // O_NOFOLLOW makes the open fail if the path has become a symbolic link, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return sysError("open " + path);
  // read may return fewer bytes than asked, so the loop goes on until the header is full or the
  // file ends. A shorter file leaves got below 64.
  while (got < sizeof head) {
    auto n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got == 0) return errors::Format("{} is empty; vn was not upgraded", name);
#if !defined(_WIN32) && !defined(__APPLE__)
  const auto notExecutable = errors::Format("{} is not an executable program; vn was not upgraded", name);
  // The length test comes first, as the class and byte order read below lie within these first 16
  // bytes. A shell script or an HTML page fails on the magic bytes.
  if (got < EI_NIDENT || std::memcmp(head, ELFMAG, SELFMAG) != 0) return notExecutable;
  const unsigned char wordSize = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  // An unknown class gets the 32-bit size here, but the next line refuses it whatever the length.
  // A 64-bit file of 60 bytes is refused there as too short.
  const std::size_t headSize = head[EI_CLASS] == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if ((head[EI_CLASS] != ELFCLASS32 && head[EI_CLASS] != ELFCLASS64) || got < headSize) return notExecutable;
  if (head[EI_CLASS] != wordSize)
    return errors::Format("{} is a {}-bit program, not one for {}; vn was not upgraded", name,
                          head[EI_CLASS] == ELFCLASS64 ? 64 : 32, platform);
  const unsigned char order = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  const auto otherProcessor = errors::Format("{} is a program for another processor, not for {}; vn was not upgraded",
                                             name, platform);
  // Has to come before type and machine are used: in a file of the other byte order their two
  // bytes would be read swapped.
  if (head[EI_DATA] != order) return otherProcessor;
  // Type and machine lie at the same place in both header sizes, in the
  // byte order just checked to be ours.
  std::uint16_t type = 0, machine = 0;
  std::memcpy(&type, head + offsetof(Elf64_Ehdr, e_type), sizeof type);
  std::memcpy(&machine, head + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
  // Position-independent executables have the type ET_DYN. Shared libraries have it too, so
  // passing here is no proof of a runnable program; tryBuild settles that.
  if (type != ET_EXEC && type != ET_DYN) return notExecutable;
  if (buildMachine != 0 && machine != buildMachine) return otherProcessor;
#else
  (void)platform;
#endif
  return {};
}

// The environment of the trial run: the basics a program needs, none of the
// user's tokens or other variables, and vn's settings and data in `dir`.
std::vector<std::string> trialEnvironment(const std::vector<std::string>& environ, const std::string& dir) {
  // An allowlist, so a variable that nobody thought of stays out of the trial.
  static constexpr std::string_view kept[] = {"PATH", "HOME", "LANG", "LANGUAGE", "TZ", "TMPDIR"};
  std::vector<std::string> out;
  for (const auto& entry : environ) {
    auto eq = entry.find('=');
    // An entry without "=" has no name to compare and is dropped.
    if (eq == std::string::npos) continue;
    std::string_view name(entry.data(), eq);
    if (text::HasPrefix(name, "LC_") || std::find(std::begin(kept), std::end(kept), name) != std::end(kept))
      out.push_back(entry);
  }
  // The user's own values of this and the next two names were dropped above, so each name occurs
  // once in the result.
  out.push_back("VORNA_CLI_CONFIG_DIR=" + dir);
  out.push_back("VORNA_CLI_DATA_DIR=" + dir);
  out.push_back("VORNA_CLI_NO_UPDATE_NOTIFIER=1");
  return out;
}

// RemoveAbandoned and TempName have to be given the same kind, or leftover trial directories would
// not be recognized.
constexpr std::string_view trialKind = "upgrade-trial";

// Runs the staged build as "vn version" from where it lies; it must answer
// with the version being installed (any version for a nightly build, whose
// version is not known ahead).
Error tryBuild(commandEnv& env, const std::string& path, const std::string& name, const std::string& version) {
  // Named for this process, so that the next trial removes what a killed
  // one left.
  const std::string temp = terminal::tempDir();
  platform::confined::RemoveAbandoned(temp, trialKind);
  std::string dir;
  int made = -1;
  // Only a name that is already taken earns another attempt, up to 100; any other error ends the
  // loop at once. mkdir never reuses an existing entry, so the directory is new. errno still holds
  // the last failure for the message below.
  for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
    dir = temp + "/" + platform::confined::TempName(trialKind);
    made = ::mkdir(dir.c_str(), 0700);
    if (made != 0 && errno != EEXIST) break;
  }
  if (made != 0) return sysError("create a directory to try " + name + " in");
  // A wait of zero or less means that none was set, and the 30 seconds apply.
  auto wait = env.upgradeTrialWait().count() > 0
                  ? env.upgradeTrialWait()
                  : std::chrono::duration_cast<std::chrono::nanoseconds>(defaultTrialWait);
  std::string out, err;
  // Builds a writer that keeps the first 4096 bytes and drops the rest: with 4000 kept and 200
  // arriving, 96 are added. It holds a reference to its string, so out and err have to outlive the
  // run.
  auto keep = [](std::string& into) {
    return [&into](std::string_view s) {
      into.append(s.substr(0, trialOutputLimit - std::min(into.size(), trialOutputLimit)));
    };
  };
  platform::process::Command cmd;
  cmd.Path = path;
  cmd.Args = {"version"};
  cmd.Env = trialEnvironment(env.environment(), dir);
  // The trial also starts in its private directory, so files it writes by relative path vanish
  // with it.
  cmd.Dir = dir;
  cmd.Stdout = platform::process::Stream::Writer(keep(out));
  cmd.Stderr = platform::process::Stream::Writer(keep(err));
  // The answer is the process's: what it leaves running (holding its output
  // open, say) is ended with it.
  cmd.OwnGroup = true;
  // And a vn that is killed takes the trial with it.
  cmd.DieWithParent = true;
  auto [ctx, cancel] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(wait));
  auto run = platform::process::Run(ctx, std::move(cmd));
  // Read before cancel(), so that it reflects the time limit or an outer cancellation and not that
  // call.
  bool late = ctx.Done();
  cancel();
  std::error_code ignored;
  // Runs after the process has ended and before the returns below, so each outcome removes the
  // directory. The error code overload does not throw on a failed removal, and the result is
  // ignored.
  std::filesystem::remove_all(dir, ignored);

  // An outer cancellation also ends the derived context, so it is checked first; otherwise the
  // user's interruption would be reported as a build that did not answer.
  if (env.ctx().Done()) return env.ctx().Err();
  // A run that succeeded just as the time ran out still counts as an answer.
  if (late && !(run && run->Success()))
    return errors::Format("{} did not answer vn version within {}; vn was not upgraded", name,
                          text::FormatDuration(wait));
  if (!run) return errors::Format("{} does not run here: {}; vn was not upgraded", name, run.error().Message());
  // At most 100 bytes up to the first line break, prepared for the terminal. Without a line break
  // find returns npos, and the minimum picks 100.
  auto firstLine = [](const std::string& s) {
    return terminal::SafeLine(s.substr(0, std::min<std::size_t>(s.find('\n'), 100)));
  };
  if (!run->Success()) {
    std::string why = terminal::commandFailure(run).Message();
    if (auto said = firstLine(err); !text::TrimSpace(said).empty()) why += ": " + said;
    return errors::Format("{} failed to run vn version ({}); vn was not upgraded", name, why);
  }
  const std::string answer = out.substr(0, out.find('\n'));
  const std::string want = "vn version " + version;
  // The space after the version keeps longer ones out: for 2.1.0, "vn version 2.1.0" and "vn
  // version 2.1.0 (build)" match, while "vn version 2.1.01" does not. For a nightly build the
  // version is empty, and the prefix "vn version " is enough.
  bool matches = version.empty() ? text::HasPrefix(answer, want)
                                 : answer == want || text::HasPrefix(answer, want + " ");
  if (!matches)
    return errors::Format("{} answers {} instead of {}; vn was not upgraded", name, text::Quote(firstLine(out)),
                          version.empty() ? std::string("a vn version") : want);
  return {};
}

// Elsewhere than on Windows one rename does it, and the path names either the old or the new file
// at every moment. Windows lets a running executable be renamed but not overwritten, so there it
// is first moved aside.
Error replaceExecutable(const std::string& next, const std::string& exe, std::string_view os) {
  if (os != "windows") {
    if (::rename(next.c_str(), exe.c_str()) != 0) return sysError("rename " + next);
    return {};
  }
  const std::string old = oldName(exe);
  if (::rename(exe.c_str(), old.c_str()) != 0) return sysError("rename " + exe);
  if (::rename(next.c_str(), exe.c_str()) != 0) {
    // Kept before the next rename, which may change errno.
    Error moved = sysError("rename " + next);
    // Puts the old executable back under its name. If that fails too, vn remains only under the
    // ".old" name, so the message carries both errors.
    if (::rename(old.c_str(), exe.c_str()) != 0)
      return errors::New(moved.Message() + "\n" + sysError("rename " + old + " back").Message());
    return moved;
  }
  (void)::unlink(old.c_str());
  return {};
}

// The order keeps costly and lasting steps late: local refusals, then the release lookup, the
// checksum, the question, the download, the checks and finally the replacement. Up to the download
// nothing is written beside the executable.
Error installUpgrade(commandEnv& env, upgradeOptions& o) {
  std::string wanted = o.version;
  // "v2.1.0" and "2.1.0" name the same release; file names and the version comparison use the form
  // without "v".
  if (text::HasPrefix(wanted, "v")) wanted.erase(0, 1);

  auto in = version::FindInstallation(env.executable());
  if (!in) return in.error();
  if (auto err = in->NotInstalledByScript()) return err;
  // Refused before any request: checksum and build come from this base.
  auto base = downloadBase([&](std::string_view n) { return env.getenv(n); });
  if (!base) return base.error();
  // Only Windows leaves the replaced executable behind.
  if (version::BuildOS == "windows") (void)::unlink(oldName(in->Path).c_str());

  const std::string current = version::Current();
  std::string target;
  std::string label;
  // checkUpgradeFlags has refused --nightly together with --version, so these branches do not
  // compete.
  if (o.nightly) {
    target = "main-nightly";
    label = "the latest nightly build";
  } else if (!wanted.empty()) {
    target = label = wanted;
    // Only equality stops here, so naming an older release installs it.
    if (target == current && !o.force) {
      env.done(fmt::format("vn {} is already installed", current));
      return {};
    }
  } else {
    auto client = env.anonymousClient(version::ReleaseInstanceURL);
    services::Releases releases{client, version::ReleaseRepository};
    auto latest = releases.Latest(env.ctx());
    if (!latest) return failedAt(latest.error(), "find the latest vn release", "check your network");
    target = latest->Tag;
    if (text::HasPrefix(target, "v")) target.erase(0, 1);
    // The tag becomes part of the URL and the file name, so it has to have the form of a release
    // before it is used.
    if (!version::isRelease(target))
      return errors::Format("the latest vn release has the invalid tag {}",
                            text::Quote(terminal::SafeLine(latest->Tag)));
    // A running version newer than the latest release also counts as up to date; only --force goes
    // back to the release.
    if (!o.force && !version::Older(current, target)) {
      env.done(fmt::format("vn is up to date ({})", current));
      return {};
    }
    label = target;
  }

  auto platform = buildPlatform();
  if (!platform) return platform.error();
  const std::string name = "vorna-cli-" + target + "-" + *platform;
  const std::string fileURL = *base + "/" + target + "/" + name;
  auto client = env.anonymousClient(*base);
  const std::string_view remedy = env.getenv("VORNA_CLI_DOWNLOAD_URL").empty()
                                      ? "check your network"
                                      : "check your network and VORNA_CLI_DOWNLOAD_URL";

  auto expected = publishedChecksum(env.ctx(), client, fileURL + ".sha256", name, remedy);
  if (!expected) return expected.error();
  // With --force nothing depends on the running executable's checksum: it
  // is not read.
  if (!o.force) {
    // Catches what version numbers cannot show, such as a nightly build that has not changed. If
    // the running file cannot be read, the upgrade goes on.
    if (auto running = extensions::FileSHA256(in->Path); running && *running == *expected) {
      env.done(fmt::format("vn is up to date ({})", label));
      return {};
    }
  }
  // Placed after the checksum request, so a dry run also fails when no checksum is published for
  // this system. It prints nothing here when vn is up to date.
  if (o.dryRun) return env.writeOut(fmt::format("vn\t{}\t{}\n", current, target));

  terminal::Confirmation q;
  q.Prompt = fmt::format("Upgrade vn from {} to {}?", current, label);
  q.DefaultYes = true;
  q.NonTTY = "upgrade vn";
  if (auto err = env.confirm(q)) return err;

  auto next = downloadRelease(env.ctx(), client, fileURL, name, *expected, in->Path, remedy);
  if (!next) return next.error();
  // A file that matches its checksum may still be no vn for this system: it
  // must be a program of this machine that answers as the release it is.
  Error unfit = notAProgramHere(*next, name, *platform);
  // An empty version tells tryBuild to accept any release number.
  if (!unfit) unfit = tryBuild(env, *next, name, o.nightly ? std::string() : target);
  if (unfit) {
    // The staged file belongs to this function after downloadRelease, so an unfit one is removed
    // here, and a failed removal is reported along with the reason.
    if (::unlink(next->c_str()) != 0 && errno != ENOENT) return errors::Join({unfit, sysError("remove " + *next)});
    return unfit;
  }
  // The removal below matters when this fails. After a success the staged name no longer exists
  // and the removal has no effect.
  Error replaced = replaceExecutable(*next, in->Path, version::BuildOS);
  (void)::unlink(next->c_str());
  if (replaced) return errors::Wrap(replaced, "replace " + in->Path);
  env.done(fmt::format("Upgraded vn from {} to {}", current, label));
  return {};
}

Error checkUpgradeFlags(commandEnv& env, const upgradeOptions& o) {
  if (o.nightly && !o.version.empty()) return clierr::Usage("--nightly cannot be combined with --version");
  // Asks whether the flag was given, not whether it has a value, so --version "" is refused
  // instead of quietly meaning the latest release.
  if (o.given("version")) {
    std::string v = o.version;
    if (text::HasPrefix(v, "v")) v.erase(0, 1);
    if (!version::isRelease(v))
      return clierr::Usage("--version requires a release such as 1.0.0, not {}", text::Quote(o.version));
  }
  // Refuses up front what could only fail at the question, after two requests might already have
  // been made. A dry run asks nothing and needs no --yes.
  if (!o.dryRun && !env.global().yes && !env.canPrompt())
    return clierr::Usage("confirmation required to upgrade vn; rerun with --yes");
  return {};
}

}  // namespace

Error runUpgrade(commandEnv& env, upgradeOptions& o) {
  if (auto err = checkUpgradeFlags(env, o)) return err;
  return installUpgrade(env, o);
}

std::unique_ptr<cli::Command> upgradeCommand(application& app, runFunc<upgradeOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared, since flag parsing fills these options after this function has returned and the run
  // then reads them.
  auto o = std::make_shared<upgradeOptions>();
  cmd->Use = "upgrade";
  cmd->Long =
      "Upgrade vn to its latest release, to the release --version names, or with --nightly to the latest build of "
      "the main branch.\n\n"
      "vn downloads the build for this system from the download host, as the install script does, verifies its "
      "SHA-256 checksum, runs it once as vn version to see that it is a working vn of that release, and replaces "
      "its own executable with it. VORNA_CLI_DOWNLOAD_URL selects another download "
      "location; it must use https unless it names a loopback host.\n\n"
      "A vn installed with Homebrew, a Linux package or Nix is upgraded the way it was installed, and vn upgrade "
      "names the command for that instead. A vn built from source with the toolchain's install command cannot "
      "upgrade itself: install a release instead.\n\n"
      "After a command, vn tells at most once a day when a newer release is out, asking the release instance for "
      "it. It does not check in CI or when standard output or standard error is not a terminal; "
      "VORNA_CLI_NO_UPDATE_NOTIFIER turns the check off.";
  cmd->Example =
      "$ vn upgrade\n\n"
      "# see whether a newer release is out\n"
      "$ vn upgrade --dry-run\n\n"
      "$ vn upgrade --version 1.0.0 --yes\n\n"
      "$ vn upgrade --nightly";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::text,
                 .reason = "upgrade does not return a resource",
                 .confirms = true,
                 .offline = true,
                 .repoFree = true});
  auto& fl = cmd->Flags();
  fl.StringVar(&o->version, "version", "", "", "Install this `release` instead of the latest one");
  fl.BoolVar(&o->nightly, "nightly", "", false, "Install the latest build of the main branch");
  fl.BoolVar(&o->dryRun, "dry-run", "", false, "Show the upgrade without installing it");
  fl.BoolVar(&o->force, "force", "", false, "Reinstall the current version too");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {
// The constant exists for its initializer, which registers the command during static
// initialization. The builder passes no run function, so the default from the header, runUpgrade,
// applies.
const bool upgradeRegistered = registerCommand({
    .name = "upgrade",
    .summary = "Upgrade vn to its latest release",
    .build = [](application& app) { return upgradeCommand(app); },
});
}  // namespace

}  // namespace vn::app
