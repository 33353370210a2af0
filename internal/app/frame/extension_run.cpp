// A run of an extension as the command line asks it: the global flags it
// takes as variables, the credentials lent to it, and the start through the
// extension store's gate.
#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/extensions.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace ext = vn::extensions;

namespace {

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

ext::Launch extensionLaunch(const Dependencies& deps) {
  ext::Launch launch;
  if (deps.Executable) launch.executable = deps.Executable();
  if (deps.Environ) launch.inherited = deps.Environ();
  launch.dataDir = deps.DataDir;
  return launch;
}

Error runExtension(application& app, const Context& ctx, cli::Command& root,
                   const std::vector<std::string>& globalWords, const extensionAlias& run) {
  const auto& e = run.extension;
  auto flags = extensionFlagEnv(root, e.Name, globalWords);
  if (!flags) return flags.error();
  auto policy = loadExtensionPolicy(app.deps, app.loadSettings());
  if (!policy) return policy.error();
  if (auto refused = policy->allowsInstalled(e)) return errors::Wrapf(refused, "cannot run extension {}", e.Name);
  if (auto err = ext::VerifyInstalled(e)) return err;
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
  auto cmd = ext::Prepare(extensionLaunch(app.deps), run.args, std::move(vars), e);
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
