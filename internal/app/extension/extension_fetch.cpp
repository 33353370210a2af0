// The pipeline between a source and the store: what would be installed, and
// fetching it into a private staging directory where it is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/app/extension/extension_sources.h"
#include "internal/app/frame/extensions.h"
#include "internal/auth/sha256.h"
#include "internal/extensions/verify.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/services/stream.h"
#include "internal/terminal/safe_writer.h"
#include "internal/platform/urls/urls.h"
#include "internal/version/order.h"
#include "internal/version/platform.h"
#include "internal/version/version.h"
#include "internal/extensions/launch.h"

namespace vn::app {

namespace {

// Equals 268435456 bytes. The multiplication stays within int before it is widened to 64 bits;
// 2048 << 20 would not.
constexpr std::int64_t maxExecutableBytes = 256 << 20;
constexpr std::int64_t maxChecksumsBytes = 1 << 20;

// Accepts lower-case digits only, so a caller holding a digest in mixed case has to lower it
// first, as publishedDigest does.
bool sha256Hex(const std::string& s) {
  static const RE2 pattern("^[0-9a-f]{64}$");
  return RE2::FullMatch(s, pattern);
}

std::string effectivePort(const urls::URL& u) {
  if (!u.Port().empty()) return u.Port();
  if (u.scheme == "https") return "443";
  if (u.scheme == "http") return "80";
  return "";
}

// git is only pointed at the source's own host: a local path, another
// transport or another server could read or run what the user never chose.
Error checkCloneURL(const std::string& url, const std::string& host) {
  // When the host itself does not parse, the message still shows it as given, and the check below
  // refuses every URL.
  auto home = urls::Parse(host, urls::Dialect::Transport);
  std::string where = home ? home->host : host;
  auto refuse = [&] {
    return errors::Format("refusing to clone {}: the clone URL must use https on {}", terminal::SafeLine(url),
                          terminal::SafeLine(where));
  };
  // A URL that starts with a dash could be read by git as an option, so it is refused before
  // parsing.
  if (!home || url.empty() || url[0] == '-') return refuse();
  auto u = urls::Parse(url, urls::Dialect::Transport);
  // A plain path such as /srv/x.git has no host and stops here.
  if (!u || u->host.empty() || !u->opaque.empty()) return refuse();
  // A source configured with http may hand out http clone URLs; https is accepted for either kind,
  // subject to the port check that follows.
  if (u->scheme != "https" && u->scheme != home->scheme) return refuse();
  if (!text::EqualFold(u->Hostname(), home->Hostname()) || effectivePort(*u) != effectivePort(*home)) return refuse();
  return {};
}

// Copies at most limit bytes of body into fd and the hasher; the count copied.
Result<std::int64_t> copyHashed(services::Stream& body, int fd, auth::Sha256Hasher& hash, std::int64_t limit) {
  std::array<char, 1 << 16> buf{};
  std::int64_t total = 0;
  while (total < limit) {
    // The last read is cut to what remains of limit. With limit 100000, the first read asks for
    // 65536 bytes and, if that is filled, the next for 34464.
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), limit - total));
    auto n = body.Read(buf.data(), want);
    if (!n) return Fail(n.error());
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    hash.Update(std::string_view(buf.data(), *n));
    // write may take fewer bytes than offered, so the loop continues from done until the whole
    // chunk is in the file. A call interrupted by a signal is repeated and does not count as a
    // failure.
    for (std::size_t done = 0; done < *n;) {
      auto w = ::write(fd, buf.data() + done, *n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Fail(errors::New(errors::ErrnoText(errno)));
      done += static_cast<std::size_t>(w);
    }
    total += static_cast<std::int64_t>(*n);
  }
  // A result equal to limit does not say whether the body ended there. Callers that must detect an
  // oversized body pass their maximum plus one.
  return total;
}

}  // namespace

// Turns the DigestSource values set by publishedDigest and cloneExtension into words for messages.
// The value "none" reaches the last line.
std::string digestSourceLabel(std::string_view digestSource) {
  if (digestSource == "server") return "the server";
  if (digestSource == "checksums.txt") return "checksums.txt";
  if (digestSource == "git commit") return "the Git commit";
  return "nothing published";
}

// Compares the declared requirements with the running build. An empty minimum version or one that
// is not a version passes, and so does an empty platform list.
Error checkExtensionMetadata(const std::string& name, const extensions::Metadata& metadata) {
  const std::string current = version::Current();
  if (version::Older(current, metadata.MinVersion))
    return errors::Format("extension {} requires vn {} or newer; this is vn {}", name, metadata.MinVersion, current);
  if (!metadata.Supports(version::OS(), version::Arch()))
    return errors::Format("extension {} does not support {}/{} (platforms: {})", name, version::OS(), version::Arch(),
                          text::Join(metadata.Platforms, ", "));
  return {};
}

// Settles what would be installed without staging anything: repository, release, commit, metadata
// and finally the asset for this platform. The manifest comes back complete except for SHA256,
// which stageExtension fills in once the bytes are there.
Result<extensionCandidate> resolveExtension(commandEnv& env, extensionSourcePtr source, const std::string& pin) {
  const auto ctx = env.ctx();
  extensionCandidate c;
  c.source = std::move(source);
  auto repo = c.source->repository(ctx);
  if (!repo) return Fail(repo.error());
  c.repository = *repo;
  // The extension's name is derived from the repository's name, so vn-hello is stored and looked
  // up as hello.
  auto parsed = extensions::ParseRepositoryName(repo->name);
  if (!parsed) return Fail(parsed.error());
  auto& m = c.manifest;
  m.Name = parsed->Name;
  m.Prefix = parsed->Prefix;
  m.Source = c.source->kind();
  m.Host = c.source->host();
  m.Owner = repo->owner;
  m.Repo = repo->name;
  m.RepoID = repo->id;
  m.Pinned = !pin.empty();

  // The release is asked for before the commit because its tag decides which ref is resolved. An
  // empty result means there is no such release and is not an error.
  auto release = c.source->release(ctx, pin);
  if (!release) return Fail(release.error());
  // Without a release the pin itself is the ref, so a pin of dev can name a branch. With release
  // v1.0.0 the ref becomes v1.0.0, whatever the default branch is.
  std::string ref = pin.empty() ? repo->defaultBranch : pin;
  if (*release) {
    c.release = **release;
    ref = c.release.tag;
    m.Tag = c.release.tag;
  }
  auto commit = c.source->commit(ctx, ref);
  if (!commit) return Fail(commit.error());
  // The ID later becomes an argument of git checkout, so a shortened, upper-case or otherwise
  // malformed one ends the resolution here.
  if (!platform::confined::IsObjectID(*commit))
    return Fail(
        errors::Format("{}/{} did not resolve {} to a valid commit ID", repo->owner, repo->name, text::Quote(ref)));
  m.Commit = *commit;

  // Read at the resolved commit and not at the ref, so a branch that moves in the meantime cannot
  // pair one commit's metadata with another's files. A missing file leaves the default metadata in
  // place.
  auto file = c.source->file(ctx, m.Commit, "vn-extension.yml");
  if (!file) return Fail(file.error());
  if (file->found) {
    auto metadata = extensions::ParseMetadata(file->bytes);
    if (!metadata) return Fail(metadata.error());
    m.Metadata = std::move(*metadata);
  }
  // Runs before an asset is chosen, so an unsuitable extension fails without any download.
  if (auto err = checkExtensionMetadata(m.Name, m.Metadata)) return Fail(err);

  // Stays "script" when there is no release or no asset fits this platform. In the second case Tag
  // remains set, which cloneExtension uses to word its error.
  m.Kind = "script";
  if (*release) {
    std::vector<std::string> names;
    for (const auto& a : c.release.assets) names.push_back(a.name);
    int i = extensions::SelectAsset(names, repo->name, m.Name, version::OS(), version::Arch());
    if (i >= 0) {
      c.asset = c.release.assets[static_cast<std::size_t>(i)];
      m.Kind = "binary";
      m.Asset = c.asset.name;
      if (auto err = publishedDigest(env, c)) return Fail(err);
    }
  }
  return c;
}

// Finds the digest the asset must match. One given by the source itself wins, then an entry in
// checksums.txt, and without either DigestSource is "none" and published stays empty.
Error publishedDigest(commandEnv& env, extensionCandidate& c) {
  const auto ctx = env.ctx();
  auto& m = c.manifest;
  if (!c.asset.digest.empty()) {
    // downloadExtension compares digests as plain strings against lower-case hex, so the case is
    // evened out here.
    std::string digest = text::ToLower(c.asset.digest);
    if (!sha256Hex(digest)) return errors::Format("the source published an invalid digest for {}", c.asset.name);
    c.published = digest;
    m.DigestSource = "server";
    return {};
  }
  const extensionAsset* list = nullptr;
  for (const auto& a : c.release.assets)
    if (text::EqualFold(a.name, "checksums.txt")) {
      list = &a;
      break;
    }
  if (!list) {
    m.DigestSource = "none";
    return {};
  }
  auto tooLarge = [&] {
    return errors::Format("checksums.txt of {} is larger than {} bytes", c.release.tag, maxChecksumsBytes);
  };
  // The declared size is tested first to spare the request. The check after reading covers a body
  // longer than declared.
  if (list->size > maxChecksumsBytes) return tooLarge();
  auto body = c.source->download(ctx, c.release, *list);
  if (!body) return body.error();
  // One byte past the limit tells a list that is too large from one that fits.
  auto bytes = services::ReadAll(**body, static_cast<std::size_t>(maxChecksumsBytes) + 1);
  (void)(*body)->Close();
  if (!bytes) return bytes.error();
  if (static_cast<std::int64_t>(bytes->size()) > maxChecksumsBytes) return tooLarge();
  std::istringstream in(*bytes);
  // A list that cannot be parsed ends the resolution; it does not fall back to "none".
  auto digest = extensions::ChecksumFor(in, c.asset.name);
  if (!digest) return digest.error();
  c.published = *digest;
  m.DigestSource = "checksums.txt";
  return {};
}

// Creates a staging directory and fills it with either the binary itself or a clone under src. On
// success the caller owns the directory and must publish or remove it; on failure it is removed
// here.
Result<std::string> stageExtension(commandEnv& env, extensionCandidate& c) {
  auto store = env.extensionStore();
  auto dir = store.Stage();
  if (!dir) return Fail(dir.error());
  Error err = c.manifest.Kind == "binary" ? downloadExtension(env, c, *dir + "/" + c.manifest.Executable())
                                          : cloneExtension(env, c, *dir + "/src");
  // Joining the two errors keeps a failed cleanup visible next to the original cause.
  if (err) return Fail(errors::Join({err, extensions::RemoveAll(*dir)}));
  return *dir;
}

// Writes the release asset to path while hashing it, then compares the hash with the published
// one. It relies on stageExtension to remove the directory when it fails.
Error downloadExtension(commandEnv& env, extensionCandidate& c, const std::string& path) {
  const auto ctx = env.ctx();
  const std::string& name = c.asset.name;
  auto tooLarge = [&] { return errors::Format("{} is larger than {} MiB", name, maxExecutableBytes >> 20); };
  if (c.asset.size > maxExecutableBytes) return tooLarge();
  auto body = c.source->download(ctx, c.release, c.asset);
  if (!body) return body.error();
  // Closes the stream on every return below, including the early ones.
  struct closer {
    services::StreamPtr b;
    ~closer() { (void)b->Close(); }
  } closeBody{*body};
  const auto slash = path.rfind('/');
  auto root = platform::confined::Root::Open(slash == std::string::npos ? "." : path.substr(0, slash));
  if (!root) return root.error();
  // With no slash in path, npos + 1 wraps around to 0 and the whole path is the file name. For
  // /s/vn-hello the root is /s and the name vn-hello. Mode 0755 makes the result executable.
  auto file = root->Begin(path.substr(slash + 1), "download", 0755);
  if (!file) return file.error();
  auth::Sha256Hasher hash;
  // Allows one byte past the maximum, so an oversized body shows up as a larger count and is not
  // silently cut to size.
  auto copied = copyHashed(**body, file->Fd(), hash, maxExecutableBytes + 1);
  if (!copied) return errors::Wrapf(copied.error(), "download {}", name);
  if (*copied > maxExecutableBytes) return tooLarge();
  // The file is committed before the digest is compared, so on a mismatch it already exists in the
  // staging directory and goes away with it.
  if (Error err = file->Commit(false, ctx)) return errors::Wrapf(err, "download {}", name);
  const std::string digest = extensions::HexDigest(hash.Sum());
  // With nothing published there is nothing to compare, and the computed digest is simply
  // recorded.
  if (!c.published.empty() && c.published != digest)
    return errors::Format("the SHA-256 of {} is {}, but {} lists {}; it was not installed", name, digest,
                          digestSourceLabel(c.manifest.DigestSource), c.published);
  c.manifest.SHA256 = digest;
  return {};
}

// Clones the repository, checks out exactly the resolved commit and requires a runnable script at
// its root. It sets DigestSource and SHA256 from that script.
Error cloneExtension(commandEnv& env, extensionCandidate& c, const std::string& dir) {
  const std::string& url = c.repository.cloneURL;
  if (url.empty()) return errors::New("the source did not return a clone URL");
  if (auto err = checkCloneURL(url, c.source->host())) return err;
  auto args = c.source->cloneArgs();
  if (!args) return args.error();
  git::Args clone = *args;
  // The source's own arguments come first because git expects options such as -c before the
  // subcommand. With --no-checkout no files appear until the wanted commit is checked out, and --
  // ends the options before the URL.
  clone.insert(clone.end(), {"clone", "--quiet", "--no-checkout", "--", url, dir});
  if (auto r = env.gitIn("", clone); !r) return r.error();
  // The commit is named by ID because the branch may have moved since it was resolved.
  if (auto r = env.gitIn(dir,
                         {"-c", "advice.detachedHead=false", "checkout", "--quiet", "--detach", c.manifest.Commit});
      !r)
    return r.error();

  const auto& m = c.manifest;
  const std::string exe = dir + "/" + m.Executable();
  // lstat reports on the link itself; stat would follow it and hide that the script is a link.
  struct stat st {};
  const bool found = ::lstat(exe.c_str(), &st) == 0;
  if (found && S_ISLNK(st.st_mode))
    return errors::Format(
        "{} holds {} as a symbolic link, which vn does not install; the script must be a regular file in the repository",
        m.Repository(), m.Executable());
  // Any one of the three execute bits is enough.
  if (!found || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) {
    std::string wanted = m.Tag.empty() ? "a release"
                                       : fmt::format("a release asset for {}-{}", version::OS(), version::Arch());
    return errors::Format("{} has neither {} nor an executable {} at its root", m.Repository(), wanted, m.Executable());
  }
  auto digest = extensions::FileSHA256(exe);
  if (!digest) return digest.error();
  c.manifest.DigestSource = "git commit";
  c.manifest.SHA256 = *digest;
  return {};
}

// Needs a staged candidate: SHA256 is empty until stageExtension has run.
std::string describeCandidate(const extensionCandidate& c) {
  const auto& m = c.manifest;
  std::string out;
  // Labels are padded to 13 columns after two spaces, so values line up in column 16.
  auto line = [&](std::string_view label, std::string_view value) { out += fmt::format("  {:<13}{}\n", label, value); };
  auto safe = [](std::string_view s) { return terminal::SafeLine(s); };
  const std::string commit = m.Commit.substr(0, 12);
  line("source", safe(extensions::Origin(m)));
  if (!m.Tag.empty()) {
    line("release", safe(fmt::format("{} (commit {})", m.Tag, commit)));
  } else {
    line("commit", safe(commit));
  }
  if (!m.Asset.empty()) {
    line("asset", safe(m.Asset));
  } else {
    line("script", m.Executable());
  }
  if (m.DigestSource == "none") {
    line("sha256", fmt::format("{} (not published; recorded now and checked before each run)", m.SHA256));
  } else {
    line("sha256", fmt::format("{} (verified against {})", m.SHA256, digestSourceLabel(m.DigestSource)));
  }
  if (!m.Metadata.Description.empty()) line("description", safe(m.Metadata.Description));
  if (!m.Metadata.Aliases.empty()) {
    std::vector<std::string> names;
    // The first "vn " stands before the joined list and the separator supplies the rest: hi and
    // bye print as "vn hi, vn bye".
    for (const auto& [name, _] : m.Metadata.Aliases) names.push_back(name);
    line("commands", safe("vn " + text::Join(names, ", vn ")));
  }
  line("credentials", m.Metadata.Credentials ? "requested by vn-extension.yml" : "not requested");
  return out;
}

}  // namespace vn::app
