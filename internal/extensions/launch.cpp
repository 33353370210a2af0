#include "internal/extensions/launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "internal/extensions/verify.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/settings/keys.h"
#include "internal/settings/policy.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::extensions {

namespace {

std::string systemPolicySource(const std::string& file) { return "the system policy " + file; }

Error osError(std::string_view op, const std::string& path, int err) {
  return errors::Format("{} {}: {}", op, path, errors::ErrnoText(err));
}

Error mkdirAll(const std::string& dir, mode_t mode) {
  std::string path;
  for (const auto& part : text::Split(dir, "/")) {
    if (part.empty()) {
      if (path.empty()) path = "";
      continue;
    }
    path += "/" + part;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return osError("mkdir", path, errno);
  }
  return {};
}

// Both paths name one file: the same inode, or failing that the same bytes.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  auto da = FileSHA256(a), db = FileSHA256(b);
  return da && db && *da == *db;
}

Error copyExecutable(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return osError("open", from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return osError("create", to, e);
  }
  char buf[1 << 16];
  Error err;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = osError("read", from, errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = osError("write", to, errno);
        break;
      }
      done += w;
    }
    if (err) break;
  }
  ::close(in);
  if (::close(out) != 0 && !err) err = osError("close", to, errno);
  return err;
}

constexpr const auto& extensionsKey = settings::PreferenceKey("extensions");
constexpr const auto& hostsKey = settings::PreferenceKey("extension_hosts");
constexpr const auto& ownersKey = settings::PreferenceKey("extension_owners");

}  // namespace

Result<Policy> PolicyInForce(const std::string& policyFile, const std::function<std::string(std::string_view)>& getenv,
                             const settings::Preferences& prefs) {
  auto policy = settings::LoadPolicy(policyFile);
  if (!policy) return Fail(policy.error());
  const std::string system = systemPolicySource(policyFile);
  Policy p;
  if (policy->Extensions == "disabled") {
    p.disabled = system;
  } else if (getenv && !getenv(extensionsKey.environment).empty()) {
    p.disabled = extensionsKey.environment;
  } else if (prefs.Extensions == "disabled") {
    p.disabled = fmt::format("{} in config.yml", extensionsKey.name);
  }
  if (policy->ExtensionCredentials == "denied") p.credentials = system;
  if (!prefs.ExtensionHosts.empty()) p.hosts.push_back({"config.yml", prefs.ExtensionHosts});
  if (!prefs.ExtensionOwners.empty()) p.owners.push_back({"config.yml", prefs.ExtensionOwners});
  if (!policy->ExtensionHosts.empty()) p.hosts.push_back({system, policy->ExtensionHosts});
  if (!policy->ExtensionOwners.empty()) p.owners.push_back({system, policy->ExtensionOwners});
  return p;
}

Error Policy::allows(const std::string& host, const std::string& owner) const {
  if (!disabled.empty()) return errors::Format("extensions are disabled by {}", disabled);
  for (const auto& list : hosts) {
    if (std::find(list.entries.begin(), list.entries.end(), host) == list.entries.end())
      return errors::Format("extensions from {} are not allowed by {} in {}", host, hostsKey.name, list.source);
  }
  for (const auto& list : owners) {
    bool found = std::any_of(list.entries.begin(), list.entries.end(), [&](const std::string& entry) {
      auto parsed = settings::ParseExtensionOwner(entry);
      return parsed && parsed->Host == host && text::ToLower(parsed->Owner) == text::ToLower(owner);
    });
    if (!found)
      return errors::Format("extensions from {}/{} are not allowed by {} in {}", host, owner, ownersKey.name,
                            list.source);
  }
  return {};
}

Error Policy::allowsInstalled(const Extension& e) const {
  if (e.Kind != "local") return allows(e.Host, e.Owner);
  if (!disabled.empty()) return errors::Format("extensions are disabled by {}", disabled);
  if (!hosts.empty() || !owners.empty())
    return errors::Format("local extensions are not allowed while {} or {} are set", hostsKey.name, ownersKey.name);
  return {};
}

std::string Origin(const Manifest& m) {
  if (m.Kind == "local") {
    auto slash = m.Path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : m.Path.substr(0, slash);
  }
  std::string host = m.Host;
  if (!host.empty() && host.back() == '/') host.pop_back();
  return host + "/" + m.Repository();
}

Error VerifyInstalled(const Extension& e) {
  if (e.Kind == "local") {
    if (auto err = CheckLocal(e.Path()))
      return errors::WithCause(fmt::format("cannot run extension {}: {}; remove it with vn extension remove {}", e.Name,
                                           err.Message(), e.Name),
                               err);
    return {};
  }
  auto sum = FileSHA256(e.Path());
  if (!sum)
    return errors::WithCause(
        fmt::format("cannot read extension {}: {}; reinstall it with vn extension install --force {}", e.Name,
                    sum.error().Message(), Origin(e)),
        sum.error());
  if (*sum != e.SHA256)
    return errors::Format(
        "extension {} changed since it was installed; reinstall it with vn extension install --force {}", e.Name,
        Origin(e));
  return {};
}

Result<std::string> GHShim(const std::string& running, const std::string& dataDir) {
  std::string program = running;
  if (char resolved[PATH_MAX]; ::realpath(program.c_str(), resolved)) program = resolved;
  const std::string dir = dataDir + "/shims", link = dir + "/gh", fresh = dir + "/gh.new";
  if (sameFile(program, link)) return dir;
  if (auto err = mkdirAll(dir, 0700)) return Fail(err);
  ::unlink(fresh.c_str());
  int rc;
  do rc = ::link(program.c_str(), fresh.c_str());
  while (rc != 0 && errno == EINTR);
  if (rc != 0)
    if (auto err = copyExecutable(program, fresh)) return Fail(err);
  if (::rename(fresh.c_str(), link.c_str()) != 0) return Fail(osError("rename", fresh, errno));
  return dir;
}

Result<Command> Prepare(const Launch& launch, const std::vector<std::string>& args,
                        std::map<std::string, std::string> vars, const Extension& e) {
  vars["VORNA_CLI_EXTENSION"] = e.Name;
  if (launch.executable) vars["VORNA_CLI_EXECUTABLE"] = *launch.executable;
  if (e.CompatGH) {
    auto dir = launch.executable ? GHShim(*launch.executable, launch.dataDir)
                                 : Result<std::string>(Fail(launch.executable.error()));
    if (!dir) return Fail(errors::Wrapf(dir.error(), "prepare the gh shim for extension {}", e.Name));
    std::optional<std::string> path;
    for (const auto& entry : launch.inherited)
      if (text::HasPrefix(entry, "PATH=")) path = entry.substr(5);
    vars["PATH"] = path ? *dir + ":" + *path : *dir;
  }
  Command cmd;
  cmd.Path = e.Path();
  cmd.Args = args;
  cmd.Env = Environ(launch.inherited, vars);
  return cmd;
}

}  // namespace vn::extensions
