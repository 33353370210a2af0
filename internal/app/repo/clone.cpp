// vn repo clone, and the clone addresses and set-up that fork and create share.
#include "internal/clierr/clierr.h"
#include "internal/app/repo/clone.h"

#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/repo/repo.h"
#include "internal/git/credentials.h"
#include "internal/git/selection.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Gives the path as seen from this process for a directory that git will read relative to cwd:
// "/tmp" and "work" give "/tmp/work", and "/tmp/" gives the same. An absolute directory, or an
// empty cwd, leaves it unchanged.
std::string joinDir(const std::string& cwd, const std::string& dir) {
  if (dir.starts_with('/') || cwd.empty()) return dir;
  return cwd.ends_with('/') ? cwd + dir : cwd + "/" + dir;
}

// Whether git clone may make or fill the directory: nothing is there, or an
// empty directory (a link to one included).
bool emptyOrAbsent(const std::string& path) {
  std::error_code ec;
  // The status of the link itself is read, so a link pointing nowhere counts as present. It then
  // fails the directory test below and is refused.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  return std::filesystem::is_directory(path, ec) && std::filesystem::is_empty(path, ec);
}

// The directory git clone makes when none is named.
Result<std::string> derivedDirectory(const services::Repository& r, const std::vector<std::string>& gitFlags) {
  std::string name = r.Name;
  // A repository named tools.git is cloned into tools, in the manner of git clone.
  if (name.ends_with(".git")) name.resize(name.size() - 4);
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // Trimming can leave nothing, as it does for a name that is just ".git". The full name is then
  // put back, so the check below judges what the server really sent.
  if (name.empty() || name == "." || name == "/") name = r.Name;
  for (const auto& flag : gitFlags) {
    if (flag == "--bare" || flag == "--mirror") name += ".git";
  }
  // A name from the server never makes git clone into the current or the
  // parent directory, or into a directory git takes for its own.
  if (Error refused = platform::confined::CheckGitArgument(name)) {
    return Fail(clierr::Usage(fmt::format(
        "cannot clone into a directory named after the repository name {} ({}); pass the directory to clone into",
        text::Quote(r.Name), refused.Message())));
  }
  return name;
}

// The clash with the clone's own remote name is checked here only for a name the user gave. For
// the default name it waits in runRepoClone until the repository is known to be a fork, because
// otherwise no such remote is added.
Error checkUpstreamRemoteName(commandEnv& env, const repoCloneOptions& o, const std::vector<std::string>& gitFlags) {
  if (o.upstream.empty()) return clierr::Usage("--upstream-remote-name requires a name; use --no-upstream");
  if (Error err = validateRemoteName("upstream-remote-name", o.upstream)) return err;
  if (o.given("upstream-remote-name") && cloneRemoteName(env, gitFlags) == o.upstream) {
    return clierr::Usage("--upstream-remote-name cannot be the fork's remote name " + o.upstream);
  }
  return Error();
}

// The target stays with the repository found on it, since the clone that follows needs the host
// and account of that same instance.
struct match {
  target t;
  services::Repository item;
};

// The repository on every instance with an account, one after another.
Result<match> findRepository(commandEnv& env, const std::vector<std::string>& instances, const std::string& typed,
                             std::vector<std::shared_ptr<application>>& lookups) {
  std::vector<match> hits;
  std::vector<Error> failures;
  for (const auto& instance : instances) {
    if (env.ctx().Done()) return Fail(env.ctx().Err());
    std::shared_ptr<application> lookup;
    auto [t, err] = env.resolveOn(instance, lookup);
    // Starts as the resolution's error and is replaced by the lookup only if there was none, so
    // both kinds of failure are handled by the same code below.
    Result<services::Repository> r = Fail(err);
    if (!err) r = repositoriesOf(t).View(env.ctx(), t.Repo);
    // The caller owns this list, so the lookups outlive this function while the chosen target is
    // still in use.
    lookups.push_back(std::move(lookup));
    if (r) {
      hits.push_back({t, *r});
      continue;
    }
    const auto* api = services::apiError(r.error());
    // Not found is an ordinary answer here: it counts neither as a hit nor as a failure.
    if (api && api->Status == 404) continue;
    Error e = r.error();
    // Names the instance unless the message already does, so the user can tell which lookup
    // failed.
    if (e.Message().find(instance) == std::string::npos) e = errors::Wrap(e, instance);
    failures.push_back(e);
  }
  if (hits.empty()) {
    // A failed lookup leaves open whether the repository is there, so its error is returned rather
    // than a claim that no instance has it.
    if (!failures.empty()) return Fail(failures.front());
    return Fail(
        errors::Format("repository {} not found on any instance (instances: {})", typed, text::Join(instances, ", ")));
  }
  // With at least one hit the failures no longer stop the clone, but they are shown, since an
  // instance that failed might have had the repository too.
  for (const auto& f : failures) env.warn(fmt::format("Could not look up {}: {}", typed, f.Message()));
  match chosen = hits.front();
  if (hits.size() > 1) {
    std::vector<std::string> labels;
    std::vector<terminal::Choice> choices;
    for (const auto& h : hits) {
      std::string host = h.t.Host;
      if (host.ends_with('/')) host.pop_back();
      // The label is both what the user sees and the value returned as the answer. A host ending
      // in a slash loses it first, so that exactly one stands before OWNER/NAME.
      labels.push_back(host + "/" + h.item.FullName);
      choices.push_back({labels.back(), labels.back()});
    }
    auto* chooser = env.form<terminal::Chooser>();
    if (chooser == nullptr || !env.canPrompt()) {
      return Fail(clierr::Usage(fmt::format("repository {} exists on several instances; select one with --host ({})",
                                            typed, text::Join(labels, ", "))));
    }
    auto answer = chooser->Choose(env.ctx(), "Which instance should " + typed + " be cloned from?", choices, "");
    if (!answer) return Fail(answer.error());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      // Labels and hits were filled in the same order, so equal positions belong together.
      if (labels[i] == *answer) chosen = hits[i];
    }
  }
  env.adopt(chosen.t);
  return chosen;
}

constexpr const auto& sshHostKey = settings::InstanceKey("ssh_host");

}  // namespace

std::string cloneMismatch() {
  return fmt::format(
      "Vorna clone URL does not match the selected instance and repository; check the server root URL and configured "
      "{}",
      sshHostKey.name);
}

// Checks that an address from the server belongs to the selected instance. It is read against a
// list holding just that one host, so it cannot match another configured instance. The host, the
// OWNER/NAME regardless of case, and the kind of transport must all agree.
bool addressOf(const std::string& address, bool ssh, const target& t, const settings::Host& host,
               const std::string& fullName) {
  settings::Instances only{{t.Host, host}};
  auto where = settings::RepositoryURL(address, only);
  return where && where->Host == t.Host && text::EqualFold(where->Slug, fullName) &&
         settings::RemoteIsSSH(address) == ssh;
}

// Any protocol other than "ssh" takes the HTTP clone address. An empty address is an error with no
// fall back to the other one, and the ssh flag is read from the address itself.
Result<cloneURL> cloneURLForProtocol(const std::string& clone, const std::string& ssh, const std::string& protocol) {
  const std::string& chosen = protocol == "ssh" ? ssh : clone;
  if (chosen.empty()) return Fail(errors::New("Vorna did not return a clone URL"));
  return cloneURL{chosen, settings::RemoteIsSSH(chosen)};
}

// An address that is not SSH, cannot be parsed or has no usable endpoint gives an empty string, so
// callers can compare results without handling errors.
std::string apiSSHEndpoint(const std::string& sshURL) {
  if (!settings::RemoteIsSSH(sshURL)) return {};
  auto u = settings::ParseRemote(sshURL);
  if (!u) return {};
  auto endpoint = settings::SSHEndpoint(u->host);
  return endpoint ? *endpoint : std::string();
}

// A configured SSH host wins; otherwise the one in the server's address is filled in. The host is
// taken by value, so the caller can still compare the result with its own to see whether something
// was learned.
settings::Host apiSSHHost(const std::string& sshURL, settings::Host host) {
  if (!host.SSHHost.empty() || apiSSHEndpoint(sshURL).empty()) return host;
  // The address was already parsed successfully inside apiSSHEndpoint, or the line above would
  // have returned, so the result can be used directly.
  host.SSHHost = settings::ParseRemote(sshURL)->host;
  return host;
}

// Runs after the clone exists, so no problem here is returned as an error: it warns or stays
// silent. An SSH host equal to the default for the instance is not stored, as nothing would be
// gained.
void rememberSSHHost(commandEnv& env, const std::string& learned, const target& t) {
  auto endpoint = settings::SSHEndpoint(learned);
  if (!endpoint) return;
  auto defaultEndpoint = settings::SSHEndpoint(settings::DefaultSSHHost(t.Host));
  if (defaultEndpoint && *defaultEndpoint == *endpoint) return;
  auto [snap, err] = env.loadSettings();
  if (err) return;
  auto found = snap.Hosts.Hosts.find(t.Host);
  if (found == snap.Hosts.Hosts.end()) {
    auto envHost = git::EnvHost([&](std::string_view name) { return env.getenv(name); });
    auto resolved = settings::ResolveHost(envHost.value, snap.Hosts.Hosts);
    // The instance has no stored entry to update. If it was selected through the environment
    // together with a token, the user is told which variable to set instead.
    if (!env.getenv("VORNA_TOKEN").empty() && resolved && *resolved == t.Host) {
      env.warn(fmt::format("vn commands in the clone need the SSH host of {}: set {}={}", t.Host,
                           sshHostKey.environment, learned));
    }
    return;
  }
  if (!found->second.SSHHost.empty() || !env.settingsStore()) return;
  bool changed = false;
  Error saved = env.settingsStore()->Update(settings::TargetHosts, [&](settings::Snapshot& fresh) {
    auto it = fresh.Hosts.Hosts.find(t.Host);
    // The settings are looked at again inside the update, because they may have changed since they
    // were loaded above. An SSH host stored in the meantime is kept, and then no success message
    // is printed.
    if (it != fresh.Hosts.Hosts.end() && it->second.SSHHost.empty()) {
      it->second.SSHHost = learned;
      changed = true;
    }
    return Error();
  });
  if (saved) {
    env.warn(fmt::format("Could not save the SSH host of {}: {}; run vn config set {} {} --host {}", t.Host,
                         saved.Message(), sshHostKey.name, learned, t.Host));
  } else if (changed) {
    env.done(fmt::format("Set {} of {} to {}", sshHostKey.name, t.Host, learned));
  }
}

// Works out the remote name git clone will use, from the strongest source to the weakest: -o or
// --origin, then clone.defaultRemoteName given with -c or --config, then git's own configuration,
// then "origin". For the flags "-o mine -c clone.defaultRemoteName=other" the result is "mine".
std::string cloneRemoteName(commandEnv& env, const std::vector<std::string>& flags) {
  std::string origin, config;
  bool originSet = false;
  auto configValue = [&](std::string_view kv) {
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) return;
    if (text::EqualFold(kv.substr(0, eq), "clone.defaultRemoteName")) config = std::string(kv.substr(eq + 1));
  };
  // Both the separate and the joined spellings are read, and a later flag overrides an earlier
  // one: "-o a --origin=b" gives b.
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const std::string& f = flags[i];
    const bool last = i + 1 == flags.size();
    if (f == "-o" || f == "--origin") {
      // Stepping over the value keeps it from being read as a flag in the next round. A trailing
      // -o without a value leaves the name empty, which falls through to the weaker sources.
      origin = last ? "" : flags[++i];
      originSet = true;
    } else if (f.starts_with("--origin=")) {
      origin = f.substr(9);
      originSet = true;
    } else if (f.starts_with("-o")) {
      origin = f.substr(2);
      originSet = true;
    } else if (f == "-c" || f == "--config") {
      if (!last) configValue(flags[++i]);
    } else if (f.starts_with("--config=")) {
      configValue(std::string_view(f).substr(9));
    } else if (f.starts_with("-c")) {
      configValue(std::string_view(f).substr(2));
    }
  }
  if (originSet && !origin.empty()) return origin;
  if (!config.empty()) return config;
  std::string value;
  auto scoped = env.gitProbe()->Output(env.ctx(), env.global().cwd, false,
                                       {"config", "--show-scope", "--get-all", "clone.defaultRemoteName"});
  if (scoped) {
    for (const auto& line : text::Split(*scoped, "\n")) {
      auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      auto scope = line.substr(0, tab);
      // A new clone does not read the configuration of the repository the command happens to run
      // in, so these scopes do not count.
      if (scope == "local" || scope == "worktree") continue;
      // Each match overwrites the one before. Git lists system settings before global ones, so the
      // value left at the end is the one that takes effect.
      value = line.substr(tab + 1);
    }
  }
  return value.empty() ? "origin" : value;
}

// Addresses, directory and transport are checked before git runs. Once the clone has succeeded it
// is never removed, so each later error starts by saying that the repository was cloned and then
// names the step that failed.
Error cloneRepository(commandEnv& env, const target& t, const std::string& protocol, const services::Repository& r,
                      const cloneOptions& o) {
  const bool overSSH = protocol == "ssh";
  // This copy may carry an SSH host learned from the server's own address, so that an instance
  // with none configured can still match. The target keeps its original host for the comparison
  // after the clone.
  settings::Host matching = overSSH ? apiSSHHost(r.SSHURL, t.host) : t.host;
  auto address = cloneURLForProtocol(r.CloneURL, r.SSHURL, protocol);
  if (!address) return address.error();
  // The address comes from the server, so it is compared with the selected instance before a
  // transport is set up for it.
  if (!addressOf(address->url, overSSH, t, matching, r.FullName)) return errors::New(cloneMismatch());
  std::string dir = o.directory;
  if (dir.empty()) {
    auto derived = derivedDirectory(r, o.gitFlags);
    if (!derived) return derived.error();
    dir = *derived;
  }
  auto transport = env.gitTransport(address->ssh, t);
  if (!transport) return transport.error();
  // Zero means full history and becomes an empty string, which leaves --depth out of both the
  // clone and the fetch.
  const std::string depth = o.depth > 0 ? std::to_string(o.depth) : "";
  const std::string& cwd = env.global().cwd;
  const std::string path = joinDir(cwd, dir);
  // git refuses such a directory too, but only after its own error, which the
  // generic advice on a failed git command then points away from.
  if (!emptyOrAbsent(path)) return errors::Format("cannot clone into {}: it exists and is not an empty directory", dir);

  // The transport arguments come first because git reads its own options before the subcommand.
  git::Args clone = *transport;
  clone.push_back("clone");
  if (!depth.empty()) clone.insert(clone.end(), {"--depth", depth});
  clone.insert(clone.end(), o.gitFlags.begin(), o.gitFlags.end());
  // The "--" ends the options, so neither the address nor the directory can be read as a flag.
  clone.insert(clone.end(), {"--", address->url, dir});
  if (auto done = env.gitIn(cwd, clone); !done) return done.error();
  env.done(fmt::format("Cloned {} into {}", r.FullName, dir));

  if (!address->ssh) {
    auto [snap, err] = env.loadSettings();
    // The stored settings are used rather than the target's, so an override from the environment
    // holds for this clone and is not written into its configuration. An instance without a stored
    // entry gets the defaults.
    settings::Host stored;
    if (!err) {
      if (auto it = snap.Hosts.Hosts.find(t.Host); it != snap.Hosts.Hosts.end()) stored = it->second;
    }
    if (!err)
      err = git::SetupTLS(env.ctx(), *env.git(), path, true, t.Host, stored.ClientCert, stored.ClientKey,
                          stored.Insecure);
    if (err) return errors::Wrap(err, "cloned the repository, but could not configure its TLS settings");
  }
  // The two differ only if apiSSHHost filled in a host that was not configured.
  if (matching.SSHHost != t.host.SSHHost) rememberSSHHost(env, matching.SSHHost, t);

  // An empty upstream name stands for --no-upstream.
  if (r.Fork && r.Parent && !o.upstream.empty()) {
    const auto& parent = *r.Parent;
    const std::string& upstream = o.upstream;
    auto parentAddress = cloneURLForProtocol(parent.CloneURL, parent.SSHURL, protocol);
    if (!parentAddress) return errors::New("cloned the fork, but Vorna did not return a parent clone URL");
    if (!addressOf(parentAddress->url, overSSH, t, matching, parent.FullName)) {
      return errors::New("cloned the fork, but its parent clone URL does not match the selected instance");
    }
    auto in = [&](const git::Args& args) { return env.gitIn(path, args); };
    auto remotes = in({"remote"});
    if (!remotes) return errors::Wrap(remotes.error(), "cloned the fork, but could not list its remotes");
    // Must be read before the upstream remote is added: the fresh clone then lists just its own
    // remote, and the first line is its name, whatever flags or configuration chose it.
    const std::string own(text::TrimSpace(text::Split(*remotes, "\n").front()));
    if (auto added = in({"remote", "add", "--", upstream, parentAddress->url}); !added) {
      return errors::Wrap(added.error(), fmt::format("cloned the fork, but could not add the {} remote", upstream));
    }
    git::Args fetch = *transport;
    fetch.insert(fetch.end(), {"fetch", "--quiet"});
    // Repeats the depth so that a shallow clone does not pull in the full history of the parent.
    if (!depth.empty()) fetch.insert(fetch.end(), {"--depth", depth});
    fetch.insert(fetch.end(), {"--", upstream});
    if (auto fetched = in(fetch); !fetched) {
      return errors::Wrap(fetched.error(),
                          fmt::format("cloned the fork and added the {} remote, but could not fetch it", upstream));
    }
    if (const std::string& b = parent.DefaultBranch; !b.empty()) {
      // The parent's branch name from the server becomes part of git's
      // configuration keys.
      if (Error refused = platform::confined::CheckGitRef(b)) {
        return errors::Format("cloned the fork and added {}, but its default branch {} cannot be tracked: {}", upstream,
                              text::Quote(b), refused.Message());
      }
      // The default branch then pulls from the parent and pushes to the fork. For main with the
      // usual names: branch.main.remote is upstream, branch.main.merge is refs/heads/main and
      // branch.main.pushRemote is origin.
      for (const git::Args& set : {git::Args{"config", "branch." + b + ".remote", upstream},
                                   git::Args{"config", "branch." + b + ".merge", "refs/heads/" + b},
                                   git::Args{"config", "branch." + b + ".pushRemote", own}}) {
        if (auto ok = in(set); !ok) {
          return errors::Wrap(
              ok.error(),
              fmt::format("cloned the fork and added {}, but could not configure branch tracking", upstream));
        }
      }
    }
    // With the names upstream and origin nothing has to be saved for vn to target the parent. Any
    // other pair needs the parent written into the clone's own configuration as HOST/OWNER/NAME.
    if (upstream != "upstream" || own != "origin") {
      std::string host = t.Host;
      if (host.ends_with('/')) host.pop_back();
      Error failed;
      // Only a plain OWNER/NAME from the server goes into the clone.
      if (!plainFullName(parent.FullName)) {
        failed = errors::New("Vorna returned the parent name " + text::Quote(parent.FullName));
      } else if (auto saved = in({"config", "--local", "vn.repository", host + "/" + parent.FullName}); !saved) {
        failed = saved.error();
      }
      if (failed) {
        return errors::Wrap(
            failed,
            fmt::format("cloned the fork and added {}, but could not save it as the default repository", upstream));
      }
    }
    env.done(
        fmt::format("Added remote {} for {}; vn commands in the clone target it (change with vn repo "
                    "set-default)",
                    upstream, parent.FullName));
  }
  // --no-upstream also turns this off, through the same empty name. The remote is added but not
  // fetched, and no default repository is saved, so commands keep targeting the mirror.
  if (auto source = mirrorSourceURL(r); !source.empty() && !o.upstream.empty()) {
    if (auto added = env.gitIn(path, {"remote", "add", "--", "source", source}); !added) {
      return errors::Wrap(added.error(), "cloned the mirror, but could not add the source remote");
    }
    env.done("Added remote source for " + source);
  }
  return Error();
}

// Limits only what stands before "--". In "owner/repo work -- --branch develop" there are four
// arguments with the dash at 2, so two are counted. Without a "--" the position is negative and
// all of them count.
cli::ArgsFunc argsBeforeGitFlags(int max, int min) {
  auto inner = nonBlankArgs(cli::MinimumNArgs(min), {"repository", "directory"});
  return [max, inner](cli::Command& cmd, const cli::Args& args) -> Error {
    const int dash = cmd.Flags().ArgsLenAtDash();
    const std::size_t before = dash < 0 ? args.size() : static_cast<std::size_t>(dash);
    if (before > static_cast<std::size_t>(max)) {
      return clierr::Wrap(clierr::Exit::Usage, Error::Make<argumentError>("too many arguments", cmd.UseLine(),
                                                                          cmd.CommandPath(), !cmd.Example.empty()));
    }
    // The flags for git are cut off first, so the checks for blank or missing arguments do not
    // look at them.
    return inner(cmd, cli::Args(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(before)));
  };
}

// Settles the flags first, then the instance, then the repository, and leaves the cloning to
// cloneRepository. The instance can come from plain resolution, from a second attempt for an SSH
// address, or from a search over all instances with an account.
Error runRepoClone(commandEnv& env, repoCloneOptions& o) {
  // The dash position is recorded by the command's Run wrapper. Everything from it on goes to git
  // clone unchanged.
  const std::size_t before = o.dash < 0 ? o.args.size() : static_cast<std::size_t>(o.dash);
  cloneOptions clone;
  clone.gitFlags.assign(o.args.begin() + static_cast<std::ptrdiff_t>(before), o.args.end());
  if (o.depth < 0) return clierr::Usage("--depth must be nonnegative; zero fetches full history");
  clone.depth = o.depth;
  if (!env.global().repo.empty()) return clierr::Usage("a repository argument cannot be combined with --repo");
  if (o.findInstance && !env.global().host.empty()) {
    return clierr::Usage("--find-instance cannot be combined with --host");
  }
  if (o.noUpstream) {
    if (o.given("upstream-remote-name")) {
      return clierr::Usage("--no-upstream cannot be combined with --upstream-remote-name");
    }
    clone.upstream.clear();
  } else {
    if (Error err = checkUpstreamRemoteName(env, o, clone.gitFlags)) return err;
    clone.upstream = o.upstream;
  }
  const std::string typed = o.args[0];
  // The argument is the repository: resolution reads it as --repo would.
  env.repositoryFromArgument(typed, true);

  auto [t, err] = env.resolve(true);
  std::shared_ptr<const settings::SSHRemoteError> sshRemote;
  if (err) {
    // An SSH address whose host is not configured can still come with a likely instance. The
    // argument is then rewritten as an address on that instance: with the path /owner/repo.git it
    // becomes INSTANCE/owner/repo, and resolution runs again.
    sshRemote = errors::AsShared<settings::SSHRemoteError>(err);
    auto parsed = settings::ParseRemote(typed);
    if (sshRemote && !sshRemote->Instance.empty() && parsed) {
      std::string path = parsed->path;
      while (path.starts_with('/')) path.erase(0, 1);
      while (path.ends_with('/')) path.pop_back();
      if (path.size() >= 4 && path.ends_with(".git")) path.resize(path.size() - 4);
      std::string instance = sshRemote->Instance;
      if (instance.ends_with('/')) instance.pop_back();
      env.repositoryFromArgument(instance + "/" + path, true);
      {
        auto again = env.resolve(true);
        t = std::move(again.Value);
        err = std::move(again.Err);
      }
    } else {
      // No second attempt was made, so the endpoint check further down must not apply.
      sshRemote.reset();
    }
  }
  std::vector<std::shared_ptr<application>> lookups;
  std::optional<services::Repository> found;
  if (err) {
    const auto* none = errors::As<git::InstanceRequiredError>(err);
    // Only the case of several instances with an account goes on to the search or its hint. Every
    // other resolution error is returned as it is.
    if (none == nullptr || !none->loggedIn) return err;
    if (!o.findInstance) {
      return clierr::Wrap(
          clierr::Exit::Usage,
          errors::WithCause(err.Message() + "; --find-instance looks the repository up on each of them", err));
    }
    auto hit = findRepository(env, none->instances, typed, lookups);
    if (!hit) return hit.error();
    t = hit->t;
    found = hit->item;
  }
  // The search has already fetched the repository, so it is read here only when plain resolution
  // found the target.
  if (!found) {
    auto r = repositoriesOf(t).View(env.ctx(), t.Repo);
    if (!r) return r.error();
    found = *r;
  }
  // The instance was only presumed from the SSH address. If the repository's own SSH address has
  // another endpoint, the presumption was wrong and the original error is returned.
  if (sshRemote && apiSSHEndpoint(found->SSHURL) != sshRemote->Endpoint) {
    return clierr::Wrap(clierr::Exit::Usage, Error(std::shared_ptr<const ErrorNode>(sshRemote)));
  }
  // Now that the repository is known to be a fork, the default name upstream must not equal the
  // clone's own remote, as it would with "-- -o upstream". A name given by flag was compared
  // earlier.
  if (found->Fork && found->Parent && !clone.upstream.empty() && !o.given("upstream-remote-name") &&
      cloneRemoteName(env, clone.gitFlags) == clone.upstream) {
    return clierr::Usage(
        fmt::format("cloning the fork as Git remote {} requires another --upstream-remote-name", clone.upstream));
  }
  if (before > 1) clone.directory = o.args[1];
  std::string protocol = t.gitProtocol;
  if (settings::RemoteIsSSH(typed)) {
    protocol = "ssh";
  } else if (typed.find("://") != std::string::npos) {
    protocol = "https";
  }
  if (Error e = cloneRepository(env, t, protocol, *found, clone)) return e;
  return env.jsonResult(*found);
}

std::unique_ptr<cli::Command> repoCloneCommand(application& app, runFunc<repoCloneOptions> run) {
  auto o = std::make_shared<repoCloneOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "clone <repository> [<directory>] [-- <gitflags>...]";
  cmd->Long =
      "Clone a repository with your account's credentials, over the protocol of a URL argument or else\n"
      "the configured Git protocol. Flags for git clone can follow \"--\".\n\n"
      "The parent of a fork is added as the \"upstream\" remote (or the --upstream-remote-name one), and\n"
      "vn commands in the clone then target the parent; with remote names other than upstream and origin\n"
      "that choice is saved as vn repo set-default would. The source of a pull mirror is added as the\n"
      "\"source\" remote, while vn commands keep targeting the mirror.\n\n"
      "An HTTPS clone keeps the instance's stored TLS client certificate and --insecure setting in its Git\n"
      "configuration; VORNA_INSTANCE_INSECURE applies to the clone only.\n\n"
      "With --find-instance, when no instance is selected and accounts exist on several, the repository\n"
      "is looked up on each of them: vn asks which to clone from when more than one has it, or fails\n"
      "without prompts. The lookup sends the repository name to every instance with an account.";
  cmd->Example =
      "# Clone a repository into ./repo\n"
      "$ vn repo clone owner/repo\n\n"
      "# Clone into another directory with the last commit only\n"
      "$ vn repo clone owner/repo work --depth 1\n\n"
      "# Clone from whichever instance with an account has the repository\n"
      "$ vn repo clone owner/repo --find-instance\n\n"
      "# Clone over SSH whatever the configured protocol\n"
      "$ vn repo clone git@vorna.example.com:owner/repo.git\n\n"
      "# Pass flags to git clone\n"
      "$ vn repo clone owner/repo -- --branch develop --recurse-submodules";
  // At most a repository and a directory, and at least the repository, which is why the run can
  // read args[0] without a check.
  cmd->Args = argsBeforeGitFlags(2, 1);
  cmd->ValidArgsFunction = pathArgs(1, completeRepos(app), false, completeDirectories);
  auto& f = cmd->Flags();
  f.Int64Var(&o->depth, "depth", "d", 0, "Number of commits to fetch (0: full history)");
  f.StringVar(&o->upstream, "upstream-remote-name", "u", "upstream", "Remote name for the parent of a fork");
  f.BoolVar(&o->findInstance, "find-instance", "", false,
            "Look the repository up on each instance with an account when none is selected");
  f.BoolVar(&o->noUpstream, "no-upstream", "", false,
            "Do not add a remote for the parent of a fork or the source of a mirror");
  declare(*cmd, {.output = outputKind::fields,
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL."});
  bindRun(app, *cmd, o, std::move(run));
  // Wraps the Run that bindRun has just installed, so this must come after it. The dash position
  // is known only once the arguments are parsed, and the run function sees the options but not the
  // command.
  cmd->Run = [o, inner = std::move(cmd->Run)](cli::Command& c, const cli::Args& args) {
    o->dash = c.Flags().ArgsLenAtDash();
    return inner(c, args);
  };
  return cmd;
}

}  // namespace vn::app
