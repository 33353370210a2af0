// vn upgrade: replaces the running executable with the verified build of a
// newer release for this system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sstream>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "internal/app/upgrade/upgrade.h"

#include "internal/app/frame/installation.h"

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/auth/sha256.h"
#include "internal/clierr/clierr.h"
#include "internal/extensions/verify.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/releases.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"
#include "internal/transport/url.h"
#include "internal/version/order.h"
#include "internal/version/version.h"

namespace vn::app {

const char* const defaultDownloadBase = "https://dl.vorna.dev/vn";

namespace {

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
constexpr std::string_view buildArch = "unknown";
#endif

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
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255)
      return false;
  }
  return true;
}

// The leftover of an upgrade on Windows: the replaced executable.
std::string oldName(const std::string& exe) { return exe + ".old"; }

std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Error sysError(std::string_view what) { return errors::Format("{}: {}", what, std::strerror(errno)); }

}  // namespace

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

Result<std::string> buildPlatform() {
#if defined(__ARM_ARCH) && defined(__arm__)
  return releasePlatform(buildOS, buildArch, std::to_string(__ARM_ARCH));
#else
  return releasePlatform(buildOS, buildArch, "");
#endif
}

Result<std::string> downloadBase(const std::function<std::string(std::string_view)>& getenv) {
  std::string base = getenv ? getenv("VORNA_CLI_DOWNLOAD_URL") : std::string();
  if (base.empty()) base = defaultDownloadBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto parsed = transport::ParseURL(base);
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

Result<std::string> publishedChecksum(const Context& ctx, const transport::Client& client, const std::string& url,
                                      const std::string& name) {
  auto resp = client.Download(transport::RequestContext(ctx), url);
  if (!resp) return Fail(errors::Wrap(resp.error(), "download the checksum of " + name));
  auto body = (*resp)->body;
  // A checksum list is small; more than a few pages is not one.
  auto text = transport::ReadAll(*body, 1 << 20);
  (void)body->Close();
  if (!text) return Fail(errors::Wrap(text.error(), "download the checksum of " + name));
  std::istringstream list(*text);
  auto sum = extensions::ChecksumFor(list, name);
  if (!sum) return Fail(errors::Wrap(sum.error(), "read the checksum of " + name));
  return text::ToLower(*sum);
}

// The verified new file beside the executable; the executable is untouched.
Result<std::string> downloadRelease(const Context& ctx, const transport::Client& client, const std::string& url,
                                    const std::string& name, const std::string& expected, const std::string& exe) {
  auto resp = client.Download(transport::RequestContext(ctx), url);
  if (!resp) return Fail(errors::Wrap(resp.error(), "download " + name));
  auto body = (*resp)->body;
  struct closer {
    transport::BodyPtr b;
    ~closer() { (void)b->Close(); }
  } closeBody{body};

  const std::string dir = dirOf(exe);
  const std::string ext = extensionOf(exe.substr(dir.size()));
  // Named for this process, so that the next upgrade removes what a killed
  // one left.
  auto temp = platform::confined::TempFile(dir.empty() ? "." : dir, "upgrade", ext);
  if (!temp) return Fail(errors::Wrap(temp.error(), fmt::format("cannot write to {}, which holds vn", dir)));
  const auto [fd, path] = *temp;

  auth::Sha256Hasher hasher;
  std::int64_t copied = 0;
  Error failure;
  std::vector<char> chunk(64 * 1024);
  while (copied <= maxBuildSize) {
    auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), maxBuildSize + 1 - copied));
    auto n = body->Read(chunk.data(), want);
    if (!n) {
      failure = n.error();
      break;
    }
    if (*n == 0) break;
    hasher.Update(std::string_view(chunk.data(), *n));
    std::size_t off = 0;
    while (off < *n) {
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
  if (!failure && ::fchmod(fd, 0755) != 0) failure = sysError("chmod " + path);
  if (::close(fd) != 0 && !failure) failure = sysError("close " + path);

  Error err;
  if (failure) {
    err = errors::Wrap(failure, "download " + name);
  } else if (copied > maxBuildSize) {
    err = errors::Format("{} is larger than {} MiB", name, maxBuildSize >> 20);
  } else if (auto got = hex(hasher.Sum()); got != expected) {
    err = errors::Format("the SHA-256 of {} is {}, but its checksum file lists {}; vn was not upgraded", name, got,
                         expected);
  }
  if (err) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      err = errors::New(err.Message() + "\n" + sysError("remove " + path).Message());
    return Fail(err);
  }
  return path;
}

Error replaceExecutable(const std::string& next, const std::string& exe, std::string_view os) {
  if (os != "windows") {
    if (::rename(next.c_str(), exe.c_str()) != 0) return sysError("rename " + next);
    return {};
  }
  const std::string old = oldName(exe);
  if (::rename(exe.c_str(), old.c_str()) != 0) return sysError("rename " + exe);
  if (::rename(next.c_str(), exe.c_str()) != 0) {
    Error moved = sysError("rename " + next);
    if (::rename(old.c_str(), exe.c_str()) != 0)
      return errors::New(moved.Message() + "\n" + sysError("rename " + old + " back").Message());
    return moved;
  }
  (void)::unlink(old.c_str());
  return {};
}

Error installUpgrade(commandEnv& env, upgradeOptions& o) {
  std::string wanted = o.version;
  if (text::HasPrefix(wanted, "v")) wanted.erase(0, 1);

  auto in = findInstallation(env.executable());
  if (!in) return in.error();
  if (auto err = in->notInstalledByScript()) return err;
  // Refused before any request: checksum and build come from this base.
  auto base = downloadBase([&](std::string_view n) { return env.getenv(n); });
  if (!base) return base.error();
  // Only Windows leaves the replaced executable behind.
  if (buildOS == "windows") (void)::unlink(oldName(in->path).c_str());

  const std::string current = version::Current();
  std::string target;
  std::string label;
  if (o.nightly) {
    target = "main-nightly";
    label = "the latest nightly build";
  } else if (!wanted.empty()) {
    target = label = wanted;
    if (target == current && !o.force) {
      env.done(fmt::format("vn {} is already installed", current));
      return {};
    }
  } else {
    auto client = env.anonymousClient(releaseInstanceURL);
    services::Releases releases{client, releaseRepository};
    auto latest = releases.Latest(transport::RequestContext(env.ctx()));
    if (!latest) return errors::Wrap(latest.error(), "find the latest vn release");
    target = latest->Tag;
    if (text::HasPrefix(target, "v")) target.erase(0, 1);
    if (!version::isRelease(target))
      return errors::Format("the latest vn release has the invalid tag {}",
                            text::Quote(terminal::SafeLine(latest->Tag)));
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

  auto expected = publishedChecksum(env.ctx(), client, fileURL + ".sha256", name);
  if (!expected) return expected.error();
  if (auto running = extensions::FileSHA256(in->path); running && *running == *expected && !o.force) {
    env.done(fmt::format("vn is up to date ({})", label));
    return {};
  }
  if (o.dryRun) return env.writeOut(fmt::format("vn\t{}\t{}\n", current, target));

  terminal::Confirmation q;
  q.Prompt = fmt::format("Upgrade vn from {} to {}?", current, label);
  q.DefaultYes = true;
  q.NonTTY = "upgrade vn";
  if (auto err = env.confirm(q)) return err;

  auto next = downloadRelease(env.ctx(), client, fileURL, name, *expected, in->path);
  if (!next) return next.error();
  Error replaced = replaceExecutable(*next, in->path, buildOS);
  (void)::unlink(next->c_str());
  if (replaced) return errors::Wrap(replaced, "replace " + in->path);
  env.done(fmt::format("Upgraded vn from {} to {}", current, label));
  return {};
}

Error checkUpgradeFlags(commandEnv& env, const upgradeOptions& o) {
  if (o.nightly && !o.version.empty()) return clierr::Usage("--nightly cannot be combined with --version");
  if (o.given("version")) {
    std::string v = o.version;
    if (text::HasPrefix(v, "v")) v.erase(0, 1);
    if (!version::isRelease(v))
      return clierr::Usage("--version requires a release such as 1.0.0, not {}", text::Quote(o.version));
  }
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
  auto o = std::make_shared<upgradeOptions>();
  cmd->Use = "upgrade";
  cmd->Long =
      "Upgrade vn to its latest release, to the release --version names, or with --nightly to the latest build of "
      "the main branch.\n\n"
      "vn downloads the build for this system from the download host, as the install script does, verifies its "
      "SHA-256 checksum and replaces its own executable with it. VORNA_CLI_DOWNLOAD_URL selects another download "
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
const bool upgradeRegistered = registerCommand({
    .name = "upgrade",
    .summary = "Upgrade vn to its latest release",
    .build = [](application& app) { return upgradeCommand(app); },
});
}  // namespace

}  // namespace vn::app
