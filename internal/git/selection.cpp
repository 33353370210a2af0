/*
 * Picks the instance and the repository by walking fixed orders of precedence, and records the
 * name of the winning source beside the value so that later messages can say where it came from.
 * SelectHost settles --host and leaves the rest to DefaultHost; both write into the caller's
 * HostChoice, which may already hold an instance named by the repository. RepositorySource finds a
 * repository text, and SelectRepository parses such a text and refuses a bare remote name. No
 * state is kept between calls.
 */
#include "internal/git/selection.h"

#include <fmt/format.h>

#include "internal/settings/keys.h"

namespace vn::git {

std::string DescribeSource(std::string_view source) {
  if (source.size() >= 7 && source.starts_with("remote ")) {
    // "remote " is 7 characters long, so the rest is the name, which may be empty. The word
    // "remote" without the space is returned unchanged.
    return "git remote " + text::Quote(source.substr(7));
  }
  if (source == "argument") return "the repository argument";
  return std::string(source);
}

bool RepoFromClone(std::string_view repoSource) {
  return repoSource.starts_with("remote ") || repoSource.starts_with("git config");
}

bool ExplicitUser(std::string_view user, std::string_view userSource) {
  return !user.empty() && (userSource == "--user" || userSource == "VORNA_CLI_USER");
}

std::pair<std::string, std::string> OwnerName(std::string_view repo) {
  auto slash = repo.find('/');
  if (slash == std::string_view::npos) return {std::string(repo), ""};
  return {std::string(repo.substr(0, slash)), std::string(repo.substr(slash + 1))};
}

EnvInstance EnvHost(const Getenv& getenv) {
  // An empty variable counts as unset and the next one is tried, but a value of spaces is taken as
  // it is.
  for (const char* name : {"VORNA_CLI_HOST", "VORNA_INSTANCE_URL"}) {
    if (auto v = getenv(name); !v.empty()) return {v, name};
  }
  if (getenv("VORNA_ACTIONS") == "true" && !getenv("VORNA_TOKEN").empty()) {
    for (const char* name : {"VORNA_SERVER_URL", "GITHUB_SERVER_URL"}) {
      if (auto v = getenv(name); !v.empty()) return {v, name};
    }
  }
  return {};
}

std::string InstanceRequiredError::Message() const {
  return fmt::format("instance required: select --host or set {} (instances: {})",
                     settings::PreferenceKey("default_host").name, text::Join(instances, ", "));
}

Error SelectHost(HostChoice& choice, const HostInputs& in) {
  if (!in.hostFlag.empty()) {
    auto resolved = in.resolve(in.hostFlag);
    if (!resolved) return clierr::Wrap(clierr::Exit::Usage, resolved.error());
    if (!choice.Host.empty() && choice.Host != *resolved) {
      if (in.repoFromClone) {
        return clierr::Usage("--host {} does not match the instance {} of {}", *resolved, choice.Host,
                             choice.HostSource);
      }
      return clierr::Usage("--host {} cannot be combined with {} from {}", *resolved, choice.Host, choice.HostSource);
    }
    choice.Host = *resolved;
    choice.HostSource = "--host";
  }
  // After --host this changes nothing, because each step of DefaultHost first checks that Host is
  // still empty.
  return DefaultHost(choice, in);
}

Error DefaultHost(HostChoice& choice, const HostInputs& in) {
  if (choice.Host.empty() && !in.env.value.empty()) {
    auto resolved = in.resolve(in.env.value);
    if (!resolved) {
      return clierr::Wrap(clierr::Exit::Usage, errors::Wrapf(resolved.error(), "invalid {}", in.env.name));
    }
    choice.Host = *resolved;
    choice.HostSource = in.env.name;
  }
  // Checked before default_host and the sole instance, so neither of them can supply the instance
  // for a token from the environment.
  if (choice.Host.empty() && in.envToken) {
    return clierr::Usage("VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL naming its instance");
  }
  if (choice.Host.empty() && !in.defaultHost.empty()) {
    // Unlike the flag and the environment value, this one is not passed through resolve.
    choice.Host = in.defaultHost;
    choice.HostSource = fmt::format("config.yml {}", settings::PreferenceKey("default_host").name);
  }
  if (choice.Host.empty() && in.selectable.size() == 1) {
    choice.Host = in.selectable.begin()->first;
    choice.HostSource = SoleInstanceSource(in.selectable.begin()->second);
  }
  if (!choice.Host.empty()) return {};
  // Having no instance is a matter of logging in and gets the Auth code; having several is a
  // matter of choosing and gets Usage.
  if (in.selectable.empty()) {
    return clierr::Wrap(clierr::Exit::Auth,
                        errors::New("no instance selected; log in with vn auth login, or pass --host"));
  }
  std::vector<std::string> names;
  for (const auto& [url, hasAccounts] : in.selectable) names.push_back(url);  // the map keeps byte order
  // One entry can speak for the whole map when it was built from SelectableInstances, which keeps
  // either just the instances with accounts or, if there are none, all of them.
  bool loggedIn = in.selectable.begin()->second;
  return clierr::Wrap(clierr::Exit::Usage, Error::Make<InstanceRequiredError>(std::move(names), loggedIn));
}

bool CloneInstanceApplies(const HostInputs& in) {
  // The size test lets both none and several through.
  return in.env.value.empty() && in.defaultHost.empty() && in.selectable.size() != 1;
}

Error AgreesWithRepoFlag(const std::string& repoFlag, const RepoRequest& request, const ParseRepoFunc& parse) {
  if (repoFlag.empty()) return {};
  auto flag = parse(repoFlag);
  if (!flag) return clierr::Wrap(clierr::Exit::Usage, flag.error());
  auto own = parse(request.repo);
  if (!own) return {};  // reported by the later steps
  // An instance missing on either side agrees with anything. An owner may be missing only from the
  // flag: "r" agrees with "o/r", but "o/r" does not agree with a bare "r" of the command.
  bool hostsAgree = flag->Host.empty() || own->Host.empty() || flag->Host == own->Host;
  bool namesAgree = text::EqualFold(flag->Name, own->Name);
  bool ownersAgree = flag->Owner.empty() || text::EqualFold(flag->Owner, own->Owner);
  if (hostsAgree && namesAgree && ownersAgree) return {};
  return clierr::Usage("{} points to {} but --repo is {}", request.repoSource, own->Slug(), repoFlag);
}

Result<std::string> RepositorySource(const RepoRequest& request, const RepoSourceInputs& in, std::string& source) {
  if (!request.repo.empty()) {
    if (auto err = AgreesWithRepoFlag(in.repoFlag, request, in.parse)) return Fail(err);
    if (!in.repoFlag.empty()) {
      auto own = in.parse(request.repo);
      auto flag = in.parse(in.repoFlag);
      bool ownNames = own && !own->Host.empty();
      bool flagNames = flag && !flag->Host.empty();
      // Both texts name the same repository here, so the one that also names the instance is more
      // use: "O/R" with --repo h.example/o/r gives "h.example/o/r" and the flag's source word.
      if (!ownNames && flagNames) {
        source = RepoOptionSource(in.repoArgument);
        return in.repoFlag;
      }
    }
    source = request.repoSource;
    return request.repo;
  }
  if (!in.repoFlag.empty()) {
    source = RepoOptionSource(in.repoArgument);
    return in.repoFlag;
  }
  // Stops ahead of the environment and the clone, even when needsRepo is set.
  if (request.explicitRepoOnly) return std::string();
  // Used even when the command does not need a repository; the clone is searched only for one that
  // does.
  if (!in.envRepo.empty()) {
    source = "VORNA_CLI_REPO";
    return in.envRepo;
  }
  if (request.needsRepo) return in.discover(source);
  return std::string();
}

Result<RepoRef> SelectRepository(const Context& ctx, const Runner& probe, const std::string& dir,
                                 const std::string& repoText, const std::string& repoSource, const SelectInputs& in) {
  auto ref = in.parse(repoText);
  if (!ref) {
    // Both SSH callbacks may be left empty; the error then stays as it is and counts as no SSH
    // error.
    Error err = in.completeSSH ? in.completeSSH(ref.error()) : ref.error();
    bool ssh = in.isSSHError && in.isSSHError(err);
    // The user did not type this text, so the message names the remote it came from. SSH errors
    // are left out because they carry their own advice.
    if (repoSource.starts_with("remote ") && !ssh) {
      return Fail(RemoteRepositoryError(repoSource.substr(7), repoText, in.remoteGiven));
    }
    return Fail(clierr::Wrap(clierr::Exit::Usage, err));
  }
  // The two cheap tests come first, so the clone's remotes are looked up for a bare NAME alone.
  if (ref->Host.empty() && ref->Owner.empty() && IsGitRemote(ctx, probe, dir, ref->Name)) {
    std::string head = "invalid repository " + text::Quote(repoText) + ": use OWNER/REPO, HOST/OWNER/REPO or a URL";
    if (in.ignoresRemote) return Fail(clierr::Usage(head));
    return Fail(clierr::Usage(head + "; did you mean --remote " + ref->Name + "?"));
  }
  return *ref;
}

}  // namespace vn::git
