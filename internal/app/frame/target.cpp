/*
 * Turns a command's flags, environment variables, settings and surrounding clone into one target:
 * an instance, an account, a repository and, on request, a ready client. resolveRequest builds a
 * resolution and runs its connect, which lays the environment's overrides over the configured
 * instances and then picks repository, instance, account and credential. The order matters because
 * each step reads what earlier ones stored: a repository text can fix the instance, and the
 * instance holds the accounts. Errors travel beside the partly filled target, so a caller can
 * still tell which sources were used. The application keeps the last target and its client cache
 * under the mutex mu.
 */
#include "internal/app/frame/target.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/preferences.h"
#include "internal/clierr/clierr.h"
#include "internal/git/discovery.h"
#include "internal/git/selection.h"
#include "internal/platform/bounded/bounded.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/settings/url.h"
#include "internal/terminal/color.h"

namespace vn::app {
namespace {

// The returned function holds a reference to the map, not a copy, so the map must outlive every
// use of it; the same goes for parserOf.
git::ResolveFunc resolverOf(const settings::Instances& instances) {
  return [&instances](const std::string& v) { return settings::ResolveHost(v, instances); };
}

git::ParseRepoFunc parserOf(const settings::Instances& instances) {
  return [&instances](const std::string& text) -> Result<git::RepoRef> {
    auto r = settings::ParseRepository(text, instances);
    if (!r) return Fail(r.error());
    return git::RepoRef{r->Host, r->Owner, r->Name};
  };
}

std::string accountNames(const std::map<std::string, settings::Account>& accounts) {
  std::vector<std::string> names;
  for (const auto& [key, account] : accounts) names.push_back(key);
  return text::Join(names, ", ");  // the map keeps byte order
}

// A shared client always keeps its empty sudo user; writing only a change
// keeps concurrent readers of a cached client undisturbed.
void setSudo(transport::Client& c, const std::string& sudo) {
  if (c.Sudo != sudo) c.Sudo = sudo;
}

// Everything one resolution reads, bound to the application and to the
// instances map with the environment's overrides.
struct resolution {
  application& app;
  // Held by reference like app, so the context passed in must be a named object that outlives the
  // resolution.
  const Context& ctx;
  settings::Snapshot snap;  // the local copy; its instances carry the overrides
  // The instances as the settings give them, kept apart so environmentSSHRemote can tell a
  // configured instance from one that exists only through the environment.
  settings::Instances original;

  std::string env(std::string_view name) const { return app.getenv(name); }
  git::Getenv getenv() const {
    return [this](std::string_view n) { return env(n); };
  }
  const settings::Instances& instances() const { return snap.Hosts.Hosts; }

  // Collects the inputs for choosing an instance. The resolver inside refers to this resolution's
  // instances, so the result must not outlive the resolution.
  git::HostInputs hostInputs(const target& t) const {
    git::HostInputs in;
    in.hostFlag = app.opts.host;
    in.repoFromClone = git::RepoFromClone(t.RepoSource);
    in.env = git::EnvHost(getenv());
    in.envToken = !env("VORNA_TOKEN").empty();
    in.defaultHost = snap.Preferences.DefaultHost;
    // Each selectable instance maps to whether it has at least one stored account.
    for (const auto& [url, host] : git::SelectableInstances(instances())) in.selectable[url] = !host.Users.empty();
    in.resolve = resolverOf(instances());
    return in;
  }

  // The instance named for canActOn: --host, else the token's instance.
  std::string namedInstance() const {
    // The flag wins over the environment. Without a flag or a token the result is empty, meaning
    // that no instance was named.
    if (!app.opts.host.empty()) return app.opts.host;
    if (!env("VORNA_TOKEN").empty()) return git::EnvHost(getenv()).value;
    return {};
  }

  Result<settings::Instances> repositoryHosts() const {
    return git::RepositoryHosts(instances(), app.opts.host, resolverOf(instances()));
  }

  // Finds the clone's repository text. The source goes into t even when discovery fails, so the
  // caller can report where the failing text came from; text is written only on success.
  Error discover(target& t, std::string& text) const {
    auto hosts = repositoryHosts();
    // The lookup function below shares ownership of this map, so it stays valid however long the
    // lookup is kept. When the hosts could not be determined the map is empty and the reason goes
    // along in hostsErr instead of ending the discovery here.
    auto matched = std::make_shared<settings::Instances>(hosts ? *hosts : settings::Instances{});
    git::RepositoryLookup lookup;
    if (!hosts) lookup.hostsErr = hosts.error();
    lookup.withoutCredentials = [](const std::string& u) { return settings::WithoutCredentials(u); };
    lookup.repositoryURL = [matched](const std::string& u) -> Result<std::pair<std::string, std::string>> {
      auto loc = settings::RepositoryURL(u, *matched);
      if (!loc) return Fail(loc.error());
      return std::pair{loc->Host, loc->Slug};
    };
    auto named = namedInstance();
    lookup.canActOn = [this, named](const std::string& instance) {
      return git::CanActOn(instance, named, instances(), resolverOf(instances()));
    };
    git::Discovered found;
    std::shared_ptr<const git::Runner> runner = app.deps.Git;
    auto err = git::DiscoverRepository(ctx, runner, app.opts.cwd, app.opts.remote, snap.Preferences.Remote, lookup,
                                       found);
    if (!found.source.empty()) t.RepoSource = found.source;
    if (err) return err;
    text = found.text;
    return {};
  }

  // An SSH remote of no configured instance, completed for the environment's
  // instance so its text can advise VORNA_INSTANCE_SSH_HOST.
  Error environmentSSHRemote(Error err, const std::string& repoText) const {
    // Any other kind of error, one without an endpoint, or a run without VORNA_TOKEN passes
    // through unchanged. The pointer looks into err, which is why the fields are changed on a copy
    // further down.
    auto* ssh = errors::As<settings::SSHRemoteError>(err);
    if (!ssh || ssh->Endpoint.empty() || env("VORNA_TOKEN").empty()) return err;
    auto envInstance = settings::ResolveHost(git::EnvHost(getenv()).value, instances());
    if (git::EnvHost(getenv()).value.empty() || !envInstance) return err;
    bool configured = original.contains(*envInstance);
    bool envSSH = !env("VORNA_INSTANCE_SSH_HOST").empty();
    // A configured instance with no SSH host override in the environment has nothing to add to the
    // message.
    if (configured && !envSSH) return err;
    auto completed = *ssh;
    if (completed.Instance.empty()) {
      auto instanceURL = settings::url::Parse(*envInstance);
      auto remote = settings::ParseRemote(repoText);
      // The instance is filled in only when the remote's host name equals that of the
      // environment's instance, ignoring letter case.
      if (instanceURL && remote && text::EqualFold(remote->Hostname(), instanceURL->Hostname())) {
        completed.Instance = *envInstance;
      }
    }
    // True when the remote belongs to the environment's instance, or when no instance is known and
    // the environment's one is not configured. With an empty Instance and a configured environment
    // instance it is false.
    completed.Environment = completed.Instance == *envInstance || (completed.Instance.empty() && !configured);
    return Error::Make<settings::SSHRemoteError>(completed.Endpoint, completed.Instance, completed.Environment);
  }

  // Parses the repository text into t. Repo is set on success, while Host changes only if the text
  // names an instance.
  Error selectRepository(target& t, const std::string& repoText) const {
    auto hosts = repositoryHosts();
    if (!hosts) return hosts.error();
    git::SelectInputs in;
    in.parse = parserOf(*hosts);
    in.completeSSH = [this, &repoText](Error e) { return environmentSSHRemote(std::move(e), repoText); };
    // These name their cause better than "names no repository" would.
    in.isSSHError = [](const Error& e) {
      return errors::As<settings::SSHRemoteError>(e) != nullptr || errors::Is(e, settings::ErrSSHRemoteAmbiguous) ||
             errors::Is(e, settings::ErrRepositoryURLAmbiguous);
    };
    in.remoteGiven = !app.opts.remote.empty();
    in.ignoresRemote = app.opts.ignoresRemote;
    auto ref = git::SelectRepository(ctx, *git::Probe(app.deps.Git), app.opts.cwd, repoText, t.RepoSource, in);
    if (!ref) return ref.error();
    t.Repo = ref->Slug();
    if (!ref->Host.empty()) {
      t.Host = ref->Host;
      // The equal source words record that the repository decided the instance; accountError and
      // suggestedRepo later compare the two fields to find this out.
      t.HostSource = t.RepoSource;
    }
    return {};
  }

  // Takes the instance from the clone when nothing else has named one. The clone is only a hint
  // here, so every failure is dropped and t stays as it was. Work happens on a scratch target
  // because just the instance may carry over, not the clone's repository.
  void cloneInstance(target& t) const {
    if (!git::CloneInstanceApplies(hostInputs(t))) return;
    target scratch;
    std::string text;
    if (discover(scratch, text)) return;
    if (selectRepository(scratch, text) || scratch.Host.empty()) return;
    t.Host = scratch.Host;
    t.HostSource = scratch.HostSource;
  }

  // Picks the account in this order: --user or VORNA_CLI_USER, the instance's active account, its
  // sole account, then a question. Finding none is not an error at this point; User stays empty
  // and connect decides later whether that matters.
  Error selectAccount(target& t, bool mayAsk) const {
    auto [name, source] = app.selectedUser();
    t.User = name;
    t.UserSource = source;
    // Replaces the name with the stored key's spelling. An unknown name stays as given, so
    // accountError can quote it.
    if (auto key = findAccountKey(t.host.Users, name)) t.User = *key;
    if (t.User.empty()) {
      t.User = t.host.User;
      t.UserSource = "active instance account";
    }
    if (!t.User.empty() || t.host.Users.empty()) return {};
    if (t.host.Users.size() == 1) {
      t.User = t.host.Users.begin()->first;
      t.UserSource = "sole configured account";
      return {};
    }
    // With a token in the environment no question is needed, since connect asks whose token it is.
    // Otherwise an unanswered choice surfaces in connect as an account error.
    if (!mayAsk || !env("VORNA_TOKEN").empty() || !app.deps.Prompter || !app.canPrompt()) return {};
    auto answer = app.deps.Prompter->Ask(ctx, "account (" + accountNames(t.host.Users) + ")", nullptr);
    if (!answer) return answer.error();
    std::string trimmed(text::TrimSpace(*answer));
    // With accounts Ann and bob, the answer " ann " is trimmed and selects the key Ann; "carl"
    // ends as a usage error.
    auto key = findAccountKey(t.host.Users, trimmed);
    if (!key) return clierr::Wrap(clierr::Exit::Usage, t.accountError(trimmed));
    t.User = *key;
    t.UserSource = "interactive account selection";
    return {};
  }

  // Returns the function that makes a client for the target's instance. It refers to t, so it must
  // run while t is alive and after t.Host and t.host are final.
  std::function<ClientRef(const std::string&)> builder(const target& t) const {
    return [this, &t](const std::string& token) {
      auto c = app.instanceClient(t.Host, token, t.host);
      // The dry-run client replaces the content behind the same pointer, so a client that
      // sharedClient caches is already the dry-run one.
      if (app.opts.dryRun) *c = c->DryRun(app.dryRunRequests);
      return c;
    };
  }

  // Obtains an OAuth credential through the account manager. Requires t.User to be a key of
  // t.host.Users, which connect has checked; at() would throw for a missing key.
  Result<auth::Credential> refreshedCredential(const target& t) const {
    if (!app.deps.Settings) return Fail(errors::New("account manager requires a settings store"));
    if (!app.deps.Credentials) return Fail(errors::New("account manager requires a credential store"));
    auto now = app.deps.Now ? app.deps.Now() : std::chrono::system_clock::now();
    if (!app.accounts.refresh) {
      // Without the account manager the stored token is used as long as it
      // has not expired.
      return storedCredential(t, t.host.Users.at(t.User));
    }
    // A client without a token lends its HTTP layer to the refresh, because the access token may
    // be the very thing that has expired.
    auto tokenless = app.instanceClient(t.Host, "", t.host);
    return app.accounts.refresh(ctx, t.Host, t.User, tokenless->HTTP, now);
  }

  Result<auth::Credential> storedCredential(const target& t, const settings::Account& account) const {
    if (!app.deps.Credentials) return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("no credential store")));
    auto c = app.deps.Credentials->Load(t.Host, t.User, account.CredentialStore);
    if (!c) return Fail(clierr::Wrap(clierr::Exit::Auth, c.error()));
    auto now = app.deps.Now ? app.deps.Now() : std::chrono::system_clock::now();
    // The moment of expiry counts as expired: a token valid until 12:00:00 is refused at 12:00:00
    // and accepted just before. A credential without an expiry time passes.
    if (c->ExpiresAt && !(std::chrono::time_point_cast<std::chrono::nanoseconds>(now) < *c->ExpiresAt)) {
      return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("access token expired")));
    }
    return c;
  }

  // OAuth accounts go through the refresh unless the caller forbids it; other methods use the
  // stored credential. connect forbids it for quiet requests that do not set refresh, so that flag
  // has an effect only together with quiet.
  Result<auth::Credential> loadCredential(bool noRefresh, const target& t, const settings::Account& account) const {
    if (account.AuthMethod == "oauth" && !noRefresh) return refreshedCredential(t);
    return storedCredential(t, account);
  }

  // Gives an empty function when nobody can be asked. Otherwise prompter, context and path are
  // captured by value, so a signer may ask after this resolution is gone.
  std::function<Result<std::string>()> sshPassphrase(const std::string& keyPath) const {
    if (!app.deps.Prompter || !app.canPrompt()) return nullptr;
    auto prompter = app.deps.Prompter;
    return [prompter, c = ctx, keyPath]() { return prompter->SecretInput(c, "Passphrase for " + keyPath); };
  }

  // Runs the whole resolution. Failures while loading settings or applying overrides return an
  // empty target; later ones return what has been resolved so far.
  Partial<target> connect(const targetRequest& req) {
    target t;
    auto [loaded, err] = app.loadSettings();
    if (err) return {target{}, err};
    // Both copies start out equal; once the overrides are stored in snap, instances() shows them
    // while original does not.
    snap = loaded;
    original = loaded.Hosts.Hosts;
    auto overridden = git::EnvironmentHosts(original, getenv(), resolverOf(original), [](const std::string& v) {
      auto r = settings::SSHEndpoint(v);
      return r ? Error() : r.error();
    });
    if (!overridden) return {target{}, overridden.error()};
    snap.Hosts.Hosts = *overridden;

    // The repository: the command's own, --repo, VORNA_CLI_REPO, the clone.
    git::RepoRequest rreq{req.needsRepo, req.repo, req.repoSource, req.explicitRepoOnly};
    git::RepoSourceInputs rin;
    rin.repoFlag = app.opts.repo;
    rin.repoArgument = app.opts.repoArgument;
    rin.envRepo = env("VORNA_CLI_REPO");
    rin.parse = parserOf(instances());
    rin.discover = [this, &t](std::string& source) -> Result<std::string> {
      std::string text;
      auto e = discover(t, text);
      source = t.RepoSource;
      if (e) return Fail(e);
      return text;
    };
    std::string source;
    auto repoText = git::RepositorySource(rreq, rin, source);
    // Stored before the error check so that a failed lookup still returns its source. An empty
    // text without an error means there is no repository, and the instance is then chosen on its
    // own.
    t.RepoSource = source;
    if (!repoText) return {t, repoText.error()};
    if (!repoText->empty()) {
      if (auto e = selectRepository(t, *repoText)) return {t, e};
    }

    // The instance.
    if (t.Host.empty() && app.opts.host.empty()) cloneInstance(t);
    // Starts from the instance the repository or clone may have given, so SelectHost sees it
    // together with the flag, environment and default.
    git::HostChoice choice{t.Host, t.HostSource};
    if (auto e = git::SelectHost(choice, hostInputs(t))) return {t, e};
    t.Host = choice.Host;
    t.HostSource = choice.HostSource;
    // An instance missing from the settings leaves t.host empty, hence without accounts. It can
    // still be used with VORNA_TOKEN, but fails below without one.
    if (auto it = instances().find(t.Host); it != instances().end()) t.host = it->second;
    // The instance's own protocol wins over the general preference.
    t.gitProtocol = !t.host.GitProtocol.empty() ? t.host.GitProtocol : snap.Preferences.GitProtocol;

    // The account.
    if (auto e = selectAccount(t, req.withClient && !req.quiet)) return {t, e};
    if (!req.withClient) return {t, Error()};

    // An invalid preference from the environment stops here, before any
    // client exists.
    if (auto e = app.effectivePreferences(loaded).err) return {t, e};

    // The credential and the client.
    auto envToken = app.environmentToken();
    if (!envToken) return {t, envToken.error()};
    const std::string token = *envToken;
    if (!token.empty()) {
      // The token is sent only to the instance the environment names for it. If the environment
      // names A while --host selects B, or names none, the command stops before a client is built.
      auto tokenHost = settings::ResolveHost(git::EnvHost(getenv()).value, instances());
      if (git::EnvHost(getenv()).value.empty() || !tokenHost || *tokenHost != t.Host) {
        return {t, clierr::Wrap(clierr::Exit::Auth,
                                errors::New("VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL matching "
                                            "the selected instance"))};
      }
      t.client = app.sharedClient(t.Host, token, builder(t));
    } else {
      auto it = t.host.Users.find(t.User);
      // Without an environment token, the account must be stored for this instance; every
      // credential lookup below relies on that.
      if (t.User.empty() || it == t.host.Users.end())
        return {t, clierr::Wrap(clierr::Exit::Auth, t.accountError(t.User))};
      const auto& account = it->second;
      // A tokenless account signs its requests with a key, so there is no credential to load and
      // no client to share.
      if (account.Tokenless()) {
        if (app.deps.Credentials && app.deps.Credentials->Denied) {
          return {t, clierr::Wrap(clierr::Exit::Auth, app.deps.Credentials->Denied)};
        }
        if (!app.accounts.signer) {
          return {t, clierr::Wrap(clierr::Exit::Auth,
                                  errors::New("signing requests with an SSH key is not available in this build"))};
        }
        // A quiet request gets no passphrase question, so it cannot stop to wait for input.
        auto passphrase = req.quiet ? nullptr : sshPassphrase(account.SSHKey);
        auto signer = app.accounts.signer(passphrase, account);
        if (!signer) return {t, signerFailure(signer.error())};
        // Signing clients are never shared: each resolution signs afresh.
        t.client = builder(t)("");
        t.client->Signer = *signer;
        // Set directly, since this fresh client has no other readers.
        t.client->Sudo = app.opts.sudo;
        return {t, Error()};
      }
      auto credential = loadCredential(req.quiet && !req.refresh, t, account);
      if (!credential) return {t, credential.error()};
      t.client = app.sharedClient(t.Host, credential->AccessToken, builder(t));
    }

    // Whose token is VORNA_TOKEN?
    if (!token.empty() && !req.quiet) {
      // Asks before the sudo user is set further down, so that the answer is the token's own
      // account and not the user it acts for. Quiet requests skip this and keep the account chosen
      // from the settings.
      auto current = app.accounts.currentAccount ? app.accounts.currentAccount(ctx, *t.client)
                                                 : currentAccountOf(ctx, *t.client);
      bool explicitUser = t.explicitUser();
      if (!current) {
        bool missing = app.accounts.isMissingScope ? app.accounts.isMissingScope(current.error())
                                                   : isMissingScope(current.error());
        // A token that may not read its own identity is still usable if no account was demanded.
        // User is emptied rather than left at a guess from the settings, and identityErr keeps the
        // reason for accountRepo to report if an owner is needed.
        if (missing && !explicitUser) {
          t.User.clear();
          t.UserSource.clear();
          t.identityErr = current.error();
          setSudo(*t.client, app.opts.sudo);
          return {t, Error()};
        }
        return {t, current.error()};
      }
      // An account the person named must be the token's. If none was named, the token's account
      // replaces the one from the settings, and its source changes with it.
      if (explicitUser && !matchAccount(t.User, *current)) return {t, errTokenAccount};
      if (!explicitUser) t.UserSource = "VORNA_TOKEN authenticated account";
      t.User = *current;
    }
    setSudo(*t.client, app.opts.sudo);
    return {t, Error()};
  }
};

// A symbolic link to a directory counts, because stat follows links. Any failure, such as a
// missing path or no permission, gives false.
bool existingDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// An empty name matches nothing. With the keys Ann and ann, the name ann finds itself, while ANN
// finds Ann, the first in the map's byte order.
std::optional<std::string> findAccountKey(const std::map<std::string, settings::Account>& accounts,
                                          const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (accounts.contains(name)) return name;
  for (const auto& [key, account] : accounts) {
    if (text::EqualFold(key, name)) return key;
  }
  return std::nullopt;
}

constinit const errors::Sentinel errTokenAccount([] {
  return clierr::Wrap(
      clierr::Exit::Auth,
      errors::New("VORNA_TOKEN does not belong to the selected account; supply its matching --user or remove the "
                  "environment token to use stored credentials"));
});

std::string describeSource(std::string_view source) { return git::DescribeSource(source); }

std::pair<std::string, std::string> target::ownerName() const { return git::OwnerName(Repo); }
std::string target::owner() const { return ownerName().first; }
bool target::repoFromClone() const { return git::RepoFromClone(RepoSource); }
bool target::explicitUser() const { return git::ExplicitUser(User, UserSource); }

// Distinguishes four cases by whether a name was given and whether the instance has accounts.
// Existing accounts are listed as choices; without any, the text advises a login.
Error target::accountError(const std::string& name) const {
  const auto& accounts = host.Users;
  if (!name.empty() && !accounts.empty()) {
    return errors::Format("account {} is not logged in on {} (accounts: {})", text::Quote(name), Host,
                          accountNames(accounts));
  }
  if (!name.empty()) {
    return errors::Format("account {} is not logged in on {}; run vn auth login --host {}", text::Quote(name), Host,
                          Host);
  }
  if (!accounts.empty()) {
    return errors::Format("no active account on {} (accounts: {}); pass --user or run vn auth switch", Host,
                          accountNames(accounts));
  }
  std::string out = "no account for " + Host;
  if (HostSource != "--host") out += " (instance from " + describeSource(HostSource) + ")";
  // When the repository decided the instance, the advice offers another repository alone, not
  // --host.
  if (!RepoSource.empty() && RepoSource == HostSource) {
    out += "; run vn auth login --host " + Host + ", or use -R to target another repository";
  } else {
    out += "; run vn auth login --host " + Host + ", or use -R or --host to target another instance";
  }
  return errors::New(out);
}

settings::Instances target::hosts() const { return settings::Instances{{Host, host}}; }

// The map passed here holds just this target's instance, so a URL of another configured instance
// is not attributed to it. The slug is compared without regard to letter case, the instance
// exactly.
bool target::ownsRemote(const std::string& url) const {
  auto loc = settings::RemoteRepository(url, hosts());
  return loc && loc->Host == Host && text::EqualFold(loc->Slug, Repo);
}

Error signerFailure(const Error& err) {
  // A key file past its limit was never read: it is no failure to sign in.
  if (errors::Is(err, terminal::ErrCanceled) || IsContextError(err) || errors::As<bounded::TooLargeError>(err))
    return err;
  return clierr::Wrap(clierr::Exit::Auth, err);
}

Result<std::string> currentAccountOf(const Context& ctx, const transport::Client& client) {
  return services::CurrentAccount(ctx, client);
}
bool isMissingScope(const Error& err) { return services::IsMissingScope(err); }
bool matchAccount(std::string_view name, std::string_view login) { return services::MatchAccount(name, login); }

// Returns the name or plain text, and whether it is a variable. "$KEY" and "${KEY}" both give KEY
// and true; "plain" gives itself and false. An unclosed "${KEY" gives "{KEY" and true, which
// checkHeaderValue then rejects.
std::pair<std::string, bool> headerVariable(std::string_view value) {
  if (!value.starts_with('$')) return {std::string(value), false};
  auto rest = value.substr(1);
  if (rest.size() >= 2 && rest.front() == '{' && rest.back() == '}') rest = rest.substr(1, rest.size() - 2);
  return {std::string(rest), true};
}

// Plain values pass untouched. A variable name needs at least one character, no leading digit, and
// ASCII letters, digits or underscores: "$_K1" passes, "$1K" and a lone "$" do not.
Error checkHeaderValue(std::string_view name, std::string_view value) {
  auto [variable, isVariable] = headerVariable(value);
  if (!isVariable) return {};
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  bool ok = !variable.empty() && !(variable[0] >= '0' && variable[0] <= '9') &&
            std::all_of(variable.begin(), variable.end(), word);
  if (ok) return {};
  // The doubled braces are format escapes and print as ${NAME}.
  return errors::Format("header {} must name an environment variable as $NAME or ${{NAME}}, not {}", name,
                        text::Quote(value));
}

Result<std::string> discoverRepository(application& app, const Context& ctx, const settings::Snapshot& snap) {
  // The snapshot serves as both copies, so instances are matched exactly as the caller supplies
  // them, without applying overrides here.
  resolution r{app, ctx, snap, snap.Hosts.Hosts};
  target scratch;
  std::string text;
  if (auto err = r.discover(scratch, text)) return Fail(err);
  return text;
}

Result<settings::Instances> repositoryHosts(application& app, const settings::Snapshot& snap) {
  // A named variable declared before the resolution, which keeps a reference to it; a temporary
  // would be gone by the time it is used.
  auto bg = Context::Background();
  resolution r{app, bg, snap, snap.Hosts.Hosts};
  return r.repositoryHosts();
}

bool canActOn(application& app, const std::string& instance, const settings::Snapshot& snap) {
  auto bg = Context::Background();
  resolution r{app, bg, snap, snap.Hosts.Hosts};
  return git::CanActOn(instance, r.namedInstance(), snap.Hosts.Hosts, resolverOf(snap.Hosts.Hosts));
}

// False also when the settings cannot be loaded or the text does not parse, so it does not mean
// that the text is a valid bare name.
bool namesInstance(application& app, const std::string& text) {
  auto [snap, err] = app.loadSettings();
  if (err) return false;
  auto r = settings::ParseRepository(text, snap.Hosts.Hosts);
  return r && !r->Host.empty();
}

// Methods of application -------------------------------------------------------

Partial<target> application::resolve(const Context& ctx, bool needsRepo) {
  targetRequest req;
  req.needsRepo = needsRepo;
  req.withClient = true;
  return resolveRequest(ctx, req);
}

// Wraps connect with the checks around it: the editor first, then the owner of a bare repository
// name, then the server version. A command that needs an editor thus fails before any other work.
Partial<target> application::resolveRequest(const Context& ctx, const targetRequest& request) {
  if (opts.editor) {
    auto prefs = preferences();
    if (!prefs) return {target{}, prefs.error()};
    if (prefs->Editor.empty())
      return {target{}, clierr::Usage("configure an editor using vn config set editor or EDITOR")};
  }
  resolution r{*this, ctx, {}, {}};
  auto [t, err] = r.connect(request);
  if (err) return {t, err};
  if (!t.Repo.empty() && t.Repo.find('/') == std::string::npos) {
    // Refers to t.Repo itself, so it must not be read as the bare name after the assignment below.
    const auto& name = t.Repo;
    if (t.RepoSource == "--repo") {
      // With --repo tools and a directory tools under the working directory, either could be
      // meant, so the command stops and shows both spellings. Names from other sources skip this
      // test.
      std::string path = opts.cwd.empty() ? name : opts.cwd + "/" + name;
      if (existingDirectory(path)) {
        return {t, clierr::Usage("{} is both a repository name and a directory here; use OWNER/{} for the "
                                 "repository, or --cwd {} for that checkout",
                                 text::Quote(name), name, name)};
      }
    }
    auto full = accountRepo(name, t);
    if (!full) return {t, full.error()};
    t.Repo = *full;
  }
  {
    // The lock ends with this block, so the version check runs without it. The target is recorded
    // first and stays available through lastTarget even if that check fails.
    std::lock_guard lock(mu);
    resolved = t;
  }
  if (request.withClient && !request.quiet && accounts.checkVornaVersion) {
    if (auto e = accounts.checkVornaVersion(ctx, t)) return {t, e};
  }
  return {t, Error()};
}

target application::lastTarget() {
  std::lock_guard lock(mu);
  return resolved;
}

// Completes a bare name with its owner, the sudo user before the account: tools becomes ann/tools
// for ann, and bob/tools when ann acts as bob. With neither known, the reason the token's identity
// is missing is reported if there is one.
Result<std::string> application::accountRepo(const std::string& name, const target& t) {
  std::string owner = !opts.sudo.empty() ? opts.sudo : t.User;
  if (owner.empty()) {
    if (t.identityErr) return Fail(t.identityErr);
    return Fail(clierr::Usage("cannot tell who owns repository {}; use OWNER/{}", text::Quote(name), name));
  }
  return owner + "/" + name;
}

// The source word comes back even when the variable is empty, so callers must test the name;
// selectAccount overwrites both in that case.
std::pair<std::string, std::string> application::selectedUser() {
  if (!opts.user.empty()) return {opts.user, "--user"};
  return {std::string(text::TrimSpace(getenv("VORNA_CLI_USER"))), "VORNA_CLI_USER"};
}

// Returns the cached client for an instance and token, or builds and stores one. Targets with the
// same pair therefore share one object, and a change to it is seen by all of them.
ClientRef application::sharedClient(const std::string& instance, const std::string& token,
                                    const std::function<ClientRef(const std::string&)>& build) {
  // A client that acts for another user is never shared.
  if (!opts.sudo.empty()) return build(token);
  // The zero byte keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would give
  // the same key.
  std::string key = instance + '\0' + token;
  {
    std::lock_guard lock(mu);
    if (auto it = clients.find(key); it != clients.end()) return it->second;
  }
  // Built without the lock. Two threads that both miss may each build a client; the later one
  // stays in the cache and the other lives on through its caller's pointer.
  auto client = build(token);
  std::lock_guard lock(mu);
  clients[key] = client;
  return client;
}

// Makes a new client on each call and caches nothing; reuse is up to sharedClient. The instance's
// certificate, its headers and the response timeout are added on top of the base client.
ClientRef application::instanceClient(const std::string& instance, const std::string& token,
                                      const settings::Host& host) {
  auto base = deps.Client ? deps.Client(instance, token, host.Insecure)
                          : transport::New(instance, token, host.Insecure);
  base.Secrets = deps.Secrets;
  return std::make_shared<transport::Client>(base.WithClientCertificate(host.ClientCert, host.ClientKey)
                                                 .WithHeaders(instanceHeaders(host))
                                                 .WithResponseTimeout(responseTimeout()));
}

// Unreadable preferences fall back to defaults; a timeout that does not parse or is negative
// becomes zero instead of an error.
std::chrono::nanoseconds application::responseTimeout() {
  auto prefs = preferences().value_or(settings::Preferences{});
  auto d = settings::ParseTimeout(prefs.HTTPTimeout);
  if (!d || d->count() < 0) return std::chrono::nanoseconds{0};
  return *d;
}

transport::HeaderMap application::instanceHeaders(const settings::Host& host) {
  transport::HeaderMap out;
  for (const auto& [name, configured] : host.Headers) {
    std::string value = configured;
    if (auto [variable, isVariable] = headerVariable(configured); isVariable) value = getenv(variable);
    // A header with nothing to send is left out; unsentHeaders uses the same emptiness test to
    // name those whose variable is to blame.
    if (value.empty()) continue;
    // Names with the same canonical form share one entry, and the later one replaces the earlier.
    out[settings::CanonicalHeaderName(name)] = {value};
  }
  return out;
}

// Compares with the instance that would be chosen without a repository, hence the empty target.
// Any failure gives false, which makes suggestedRepo spell the instance out.
bool application::isDefaultHost(const std::string& host) {
  auto [snap, err] = loadSettings();
  if (err) return false;
  auto bg = Context::Background();
  resolution r{*this, bg, snap, snap.Hosts.Hosts};
  git::HostChoice choice;
  target empty;
  if (git::DefaultHost(choice, r.hostInputs(empty))) return false;
  return choice.Host == host;
}

// Builds the -R option to append to a suggested command, with its leading space. It is empty when
// the clone already supplies the repository. If --host or the repository text chose instance H and
// H is not the default, the result is " -R H/ann/tools", otherwise " -R ann/tools".
std::string application::suggestedRepo(const target& t) {
  if (t.repoFromClone()) return "";
  if (t.HostSource == "--host" || (!t.RepoSource.empty() && t.HostSource == t.RepoSource)) {
    if (isDefaultHost(t.Host)) return " -R " + t.Repo;
    return " -R " + t.Host + "/" + t.Repo;
  }
  return " -R " + t.Repo;
}

// The instance and account the auth commands work on: the clone's when it
// has the selected account, else the one --host or the settings name.
Partial<target> application::instanceTarget(const Context& ctx) {
  // An explicit --host skips the clone. Otherwise the clone is tried first, and its errors are
  // dropped in favour of a second resolution that needs no repository.
  if (opts.host.empty()) {
    targetRequest withClone;
    withClone.needsRepo = true;
    auto [t, err] = resolveRequest(ctx, withClone);
    if (!err && !t.host.Users.empty()) {
      auto asked = selectedUser().first;
      // The clone's instance is kept only if no account was asked for or it has that account;
      // asking for bob where only ann is stored falls through to the settings' instance.
      if (asked.empty() || findAccountKey(t.host.Users, asked)) return {t, Error()};
    }
  }
  return resolveRequest(ctx, targetRequest{});
}

// Configured headers that cannot be sent ------------------------------------

std::vector<std::string> application::unsentHeaders(const settings::Host& host) {
  // Lists headers whose variable is unset or empty. A plain value that is empty is not listed,
  // though instanceHeaders leaves it out as well.
  std::vector<std::string> out;
  for (const auto& [name, value] : host.Headers) {
    auto [variable, isVariable] = headerVariable(value);
    if (isVariable && getenv(variable).empty()) out.push_back(name);
  }
  return out;
}

std::string application::unsentHeader(const std::string& name, const settings::Host& host) {
  auto it = host.Headers.find(name);
  std::string value = it == host.Headers.end() ? "" : it->second;
  auto variable = headerVariable(value).first;
  // LookupEnv separates an empty variable from an unset one, which the value alone cannot show. A
  // header X-Key set to $KEY reads "X-Key is not sent: $KEY is not set"; without a LookupEnv the
  // wording is also "is not set".
  bool set = deps.LookupEnv && deps.LookupEnv(variable).second;
  return fmt::format("{} is not sent: {} {}", name, value, set ? "is empty" : "is not set");
}

}  // namespace vn::app
