// The one gate through which every extension runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/extensions.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/extensions/verify.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"

namespace vn::app {

namespace ext = vn::extensions;

namespace {

Error osError(std::string_view op, const std::string& path, int err) {
  return errors::Format("{} {}: {}", op, path, std::strerror(err));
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
  auto da = ext::FileSHA256(a), db = ext::FileSHA256(b);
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

std::string withoutScheme(std::string url) {
  for (std::string_view scheme : {"https://", "http://"})
    if (text::HasPrefix(url, scheme)) url = url.substr(scheme.size());
  return url;
}

}  // namespace

Result<extensionFlagValues> extensionFlagEnv(cli::Command& root, const std::string& name,
                                             const std::vector<std::string>& globalWords) {
  cli::FlagSet flags = root.PersistentFlags();
  if (auto err = flags.Parse(globalWords)) return Fail(clierr::Wrap(clierr::Exit::Usage, err));
  extensionFlagValues out;
  std::vector<std::string> refused;
  flags.Visit([&](cli::Flag& f) {
    auto known = std::find_if(flagEnvironment.begin(), flagEnvironment.end(),
                              [&](const auto& row) { return row.first == f.Name; });
    if (known == flagEnvironment.end()) {
      refused.push_back("--" + f.Name);
      return;
    }
    if (f.Name == "cwd") out.dir = f.Value->String();
    if (!known->second.empty()) out.env[std::string(known->second)] = f.Value->String();
  });
  if (!refused.empty())
    return Fail(clierr::Wrap(clierr::Exit::Usage, errors::Format("extension {} cannot be combined with {}", name,
                                                                 text::Join(refused, ", "))));
  return out;
}

Error verifyExtension(const ext::Extension& e) {
  if (e.Kind == "local") {
    if (auto err = ext::CheckLocal(e.Path()))
      return errors::WithCause(fmt::format("cannot run extension {}: {}; remove it with vn extension remove {}", e.Name,
                                           err.Message(), e.Name),
                               err);
    return {};
  }
  auto sum = ext::FileSHA256(e.Path());
  if (!sum)
    return errors::WithCause(
        fmt::format("cannot read extension {}: {}; reinstall it with vn extension install --force {}", e.Name,
                    sum.error().Message(), extensionOrigin(e)),
        sum.error());
  if (*sum != e.SHA256)
    return errors::Format(
        "extension {} changed since it was installed; reinstall it with vn extension install --force {}", e.Name,
        extensionOrigin(e));
  return {};
}

Result<std::map<std::string, std::string>> extensionCredentials(application& app, const Context& ctx,
                                                                const ext::Extension& e) {
  std::map<std::string, std::string> lent;
  const std::string token = app.getenv("VORNA_TOKEN");
  if (!token.empty()) {
    auto named = git::EnvHost([&](std::string_view n) { return app.getenv(n); });
    if (named.value.empty())
      return Fail(errors::New("VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL naming its instance"));
    auto [snap, err] = app.loadSettings();
    if (err) return Fail(err);
    auto url = settings::ResolveHost(named.value, snap.Hosts.Hosts);
    if (!url) return Fail(errors::Wrapf(url.error(), "invalid {}", named.name));
    if (!app.opts.host.empty()) {
      auto given = settings::ResolveHost(app.opts.host, snap.Hosts.Hosts);
      if (!given || *given != *url) return lent;
    }
    if (!app.selectedUser().first.empty()) return lent;
    lent = {{"VORNA_TOKEN", token}, {"VORNA_INSTANCE_URL", *url}, {"VORNA_CLI_HOST", *url}};
    for (const char* copied : {"VORNA_INSTANCE_INSECURE", "VORNA_INSTANCE_SSH_HOST"}) {
      auto [value, set] = app.deps.LookupEnv ? app.deps.LookupEnv(copied) : std::pair{app.getenv(copied), false};
      if (set) lent[copied] = value;
    }
  } else {
    targetRequest req;
    req.withClient = true;
    req.quiet = true;
    auto [t, err] = app.resolveRequest(ctx, req);
    if (err) return Fail(err);
    if (!t.client || t.client->Token.empty()) return lent;
    lent = {{"VORNA_TOKEN", t.client->Token}, {"VORNA_INSTANCE_URL", t.Host}};
    if (app.opts.host.empty()) lent["VORNA_CLI_HOST"] = t.Host;
    if (t.host.Insecure) lent["VORNA_INSTANCE_INSECURE"] = "true";
    if (!t.host.SSHHost.empty()) lent["VORNA_INSTANCE_SSH_HOST"] = t.host.SSHHost;
  }
  if (e.Prefix == "gh") {
    lent["GH_HOST"] = withoutScheme(lent["VORNA_INSTANCE_URL"]);
    lent["GH_TOKEN"] = lent["VORNA_TOKEN"];
    lent["GH_ENTERPRISE_TOKEN"] = lent["VORNA_TOKEN"];
  }
  return lent;
}

Result<std::string> ghShim(application& app) {
  auto exe = app.deps.Executable ? app.deps.Executable()
                                 : Result<std::string>(Fail(errors::New("cannot find the running executable")));
  if (!exe) return Fail(exe.error());
  std::string program = *exe;
  if (char resolved[PATH_MAX]; ::realpath(program.c_str(), resolved)) program = resolved;
  const std::string dir = app.deps.DataDir + "/shims", link = dir + "/gh", fresh = dir + "/gh.new";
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

Result<ext::Command> prepareExtension(application& app, const std::vector<std::string>& args,
                                      std::map<std::string, std::string> vars, const ext::Extension& e) {
  vars["VORNA_CLI_EXTENSION"] = e.Name;
  if (app.deps.Executable)
    if (auto exe = app.deps.Executable()) vars["VORNA_CLI_EXECUTABLE"] = *exe;
  auto inherited = app.deps.Environ ? app.deps.Environ() : std::vector<std::string>{};
  if (e.CompatGH) {
    auto dir = ghShim(app);
    if (!dir) return Fail(errors::Wrapf(dir.error(), "prepare the gh shim for extension {}", e.Name));
    std::optional<std::string> path;
    for (const auto& entry : inherited)
      if (text::HasPrefix(entry, "PATH=")) path = entry.substr(5);
    vars["PATH"] = path ? *dir + ":" + *path : *dir;
  }
  ext::Command cmd;
  cmd.Path = e.Path();
  cmd.Args = args;
  cmd.Env = ext::Environ(inherited, vars);
  return cmd;
}

Error runExtension(application& app, const Context& ctx, cli::Command& root,
                   const std::vector<std::string>& globalWords, const extensionAlias& run) {
  const auto& e = run.extension;
  auto flags = extensionFlagEnv(root, e.Name, globalWords);
  if (!flags) return flags.error();
  auto policy = loadExtensionPolicy(app.deps, app.loadSettings());
  if (!policy) return policy.error();
  if (auto refused = policy->allowsInstalled(e)) return errors::Wrapf(refused, "cannot run extension {}", e.Name);
  if (auto err = verifyExtension(e)) return err;
  auto vars = flags->env;
  if (e.Credentials && policy->credentials.empty()) {
    auto lent = extensionCredentials(app, ctx, e);
    if (!lent) {
      app.warn(root,
               fmt::format("Could not pass your credentials to extension {}: {}", e.Name, lent.error().Message()));
    } else {
      for (auto& [k, v] : *lent) vars[k] = v;
    }
  }
  auto cmd = prepareExtension(app, run.args, std::move(vars), e);
  if (!cmd) return cmd.error();
  cmd->Dir = flags->dir;
  cmd->Stdin = app.deps.Streams.In;
  cmd->Stdout = app.deps.Streams.Out;
  cmd->Stderr = app.deps.Streams.ErrOut;
  if (!app.deps.RunExtension) return errors::Format("run extension {}: no runner", e.Name);
  auto [code, err] = app.deps.RunExtension(*cmd);
  if (err) return errors::Wrapf(err, "run extension {}", e.Name);
  if (code != 0) return clierr::Wrap(code, errReported);
  return {};
}

// The root is the running command's: vn extension exec reads the words
// against the global flags as the frame's dispatch does.
std::size_t commandEnv::extensionWords(std::vector<std::string>& words, const ext::Store& store) {
  auto& root = *app_.runningCommand()->Root();
  words = extensionOutputFlags(root, std::move(words), {}, store);
  return commandIndex(root, words);
}

Error commandEnv::runExtension(const std::vector<std::string>& globalWords, const extensionAlias& run) {
  return app::runExtension(app_, ctx_, *app_.runningCommand()->Root(), globalWords, run);
}

}  // namespace vn::app
