// vn auth: the accounts of each instance, their tokens for scripts and for
// git's credential helper protocol.
#include <array>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/args.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/dependencies.h"
#include "internal/auth/git_credential.h"
#include "internal/auth/manager.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/services/identity.h"
#include "internal/settings/addresses.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace authcmd {

// Accounts of these two methods hold no access token. runAuthToken refuses them, and verifyAccount
// gives their client a signer and reads no token scopes.
bool signing(const settings::Account& account) {
  return account.AuthMethod == "ssh" || account.AuthMethod == "httpsign";
}

Error signingRefusal(const std::string& account, const std::string& instance) {
  return clierr::Wrap(clierr::Exit::Auth,
                      errors::Format("{} on {} signs requests with an SSH key and has no token", account, instance));
}

// The returned lookup keeps a reference to env, so it must not outlive it. In this file it is only
// passed straight into a call.
git::Getenv envOf(commandEnv& env) {
  return [&env](std::string_view n) { return env.getenv(n); };
}

namespace {
// Captures the instances by reference: the map must stay alive as long as the resolver is in use.
git::ResolveFunc authResolverOf(const settings::Instances& instances) {
  return [&instances](const std::string& v) { return settings::ResolveHost(v, instances); };
}
}  // namespace

// Returns the configured instances as extended by the environment. The last callback only
// validates an SSH endpoint: the parsed value is dropped, and an empty Error means the endpoint is
// acceptable.
Result<settings::Instances> environmentHosts(commandEnv& env, const settings::Instances& configured) {
  return git::EnvironmentHosts(configured, envOf(env), authResolverOf(configured), [](const std::string& v) {
    auto r = settings::SSHEndpoint(v);
    return r ? Error() : r.error();
  });
}

// A currentAccount function set in env.accounts() replaces the real lookup; an empty one falls
// back to currentAccountOf. missingScope chooses in the same way.
Result<std::string> currentLogin(commandEnv& env, const Context& ctx, const services::Client& client) {
  return env.accounts().currentAccount ? env.accounts().currentAccount(ctx, client) : currentAccountOf(ctx, client);
}

Result<std::vector<std::string>> tokenScopes(const Context& ctx, const services::Client& client) {
  return services::TokenScopes(ctx, client);
}

bool missingScope(commandEnv& env, const Error& err) {
  return env.accounts().isMissingScope ? env.accounts().isMissingScope(err) : isMissingScope(err);
}

// Two values are fallbacks: a method other than ssh, httpsign or oauth reads as a token, and a
// store other than "file" reads as the keyring. For example, "oauth" with "file" gives "OAuth,
// file store", while an account with both fields empty gives "token, keyring".
std::string methodDescription(const settings::Account& account) {
  if (account.AuthMethod == "ssh") return "SSH certificate";
  if (account.AuthMethod == "httpsign") return account.SSHAgent ? "SSH key in ssh-agent" : "SSH key";
  std::string store = account.CredentialStore == "file" ? "file store" : "keyring";
  return (account.AuthMethod == "oauth" ? "OAuth, " : "token, ") + store;
}

// Null when there is no git runner, so callers must test the result before using it.
std::shared_ptr<const git::Runner> quietGit(commandEnv& env) {
  if (!env.git()) return nullptr;
  return git::Probe(env.git());
}

// An empty function, not a failing one, tells the signer that nobody can be asked. Otherwise the
// prompter, context and path are captured by value, because the signer may ask after this call has
// returned.
std::function<Result<std::string>()> sshPassphrase(commandEnv& env, const Context& ctx, const std::string& keyPath,
                                                   bool allowed) {
  auto prompter = env.sharedPrompter();
  if (!prompter || !allowed) return nullptr;
  return [prompter, ctx, keyPath]() { return prompter->SecretInput(ctx, "Passphrase for " + keyPath); };
}

promptState currentPromptState(commandEnv& env) {
  promptState ps;
  auto [snap, err] = env.loadSettings();
  // Settings that fail to load count as prompts disabled; the load error itself is not reported
  // from here.
  ps.enabled = !err && snap.Preferences.Prompt == "enabled";
  ps.noInput = env.global().noInput;
  ps.json = !env.global().json.empty();
  ps.interactive = env.global().interactive;
  return ps;
}

// Proves that a credential belongs to the named account by asking the instance who it
// authenticates as. On success it returns the token's scopes, or an empty list for a signing
// account or when the scopes cannot be read.
Result<std::vector<std::string>> verifyAccount(commandEnv& env, const Context& ctx, const promptState& ps,
                                               const std::string& instance, const std::string& name,
                                               const settings::Host& host, const settings::Account& account,
                                               const std::string& token) {
  auto client = env.instanceClient(instance, token, host);
  if (signing(account)) {
    if (!env.accounts().signer) return Fail(errors::New("signing requests with an SSH key is not available"));
    const auto& s = env.streams();
    // A passphrase may be asked for only with prompts enabled, no --noInput value set, and both
    // standard input and standard error on a terminal. JSON output also rules it out unless
    // interactive is set: json without interactive gives false even on a full terminal.
    bool allowed = ps.enabled && !ps.noInput && (!ps.json || ps.interactive) && s.InTTY && s.ErrTTY;
    auto signer = env.accounts().signer(sshPassphrase(env, ctx, account.SSHKey, allowed), account);
    if (!signer) return Fail(signer.error());
    // Must be set before currentLogin below, which is the first request and already has to be
    // signed.
    client->Signer = *signer;
  }
  // One ten-second limit covers both the login and the scope request. The passphrase prompt was
  // given the outer ctx, so its own context does not carry this deadline.
  auto [limited, cancel] = vn::WithTimeout(ctx, std::chrono::seconds(10));
  // Calls cancel on every return path below, so the timeout is released on early failures too.
  struct release {
    std::function<void()> f;
    ~release() {
      if (f) f();
    }
  } guard{cancel};
  auto login = currentLogin(env, limited, *client);
  if (!login) return Fail(login.error());
  // Letter case is ignored: "Alice" and "alice" are the same account.
  if (!text::EqualFold(*login, name)) return Fail(errors::New("credential authenticates a different account"));
  if (signing(account)) return std::vector<std::string>{};
  auto scopes = tokenScopes(limited, *client);
  // A failed scope request does not fail the check, since the login has already been confirmed.
  // Callers cannot tell it from a token with no scopes.
  return scopes ? *scopes : std::vector<std::string>{};
}

}  // namespace authcmd

namespace {

using namespace authcmd;

// Git's request is small; a little more than the parser's limit is read so
// that it can refuse an oversized one.
constexpr std::size_t maxRequest = (64 << 10) + 1;

// Reads to the end of input or to maxRequest bytes, whichever comes first. A missing reader gives
// an empty request, and a read error discards what was read so far.
Result<std::string> readRequest(terminal::Reader* in) {
  std::string data;
  if (!in) return data;
  std::array<char, 4096> buf{};
  while (data.size() < maxRequest) {
    // The size is capped by the room left, so data never exceeds maxRequest. After sixteen full
    // reads it holds 65536 bytes, and the next read asks for just 1 byte.
    auto n = in->Read(std::span<char>(buf.data(), std::min(buf.size(), maxRequest - data.size())));
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    data.append(buf.data(), *n);
  }
  return data;
}

// Gets the stored credential for both runGitCredential and runAuthToken. Failures to obtain the
// credential carry the Auth exit code; a failure to create the manager is passed on unchanged.
Result<auth::Credential> gitCredentialOf(commandEnv& env, const Context& ctx, const std::string& instance,
                                         const std::string& account, const settings::Host& record) {
  auto mgr = env.accountManager();
  if (!mgr) return Fail(mgr.error());
  // Built with an empty token because only its HTTP part is handed to the manager.
  auto tokenless = env.instanceClient(instance, "", record);
  auto now = env.now();
  auto cred = mgr->GitCredential(ctx, instance, account, tokenless->HTTP, now);
  if (!cred) return Fail(clierr::Wrap(clierr::Exit::Auth, cred.error()));
  return cred;
}

}  // namespace

namespace authcmd {

// Answers one request of Git's credential helper protocol. Where vn has no matching instance or
// account it returns success and prints nothing, which lets Git go on to its next helper or its
// own prompt; errors are kept for bad requests and real failures.
Error runGitCredential(commandEnv& env, gitCredentialOptions& o) {
  const auto& op = o.args.at(0);
  if (op != "get" && op != "store" && op != "erase")
    return clierr::Usage("Git credential operation must be get, store, or erase");
  // The request is read and parsed before the operation is looked at again, so malformed input
  // fails for store and erase as well.
  auto data = readRequest(env.streams().In.get());
  if (!data) return clierr::Wrap(clierr::Exit::Usage, data.error());
  std::istringstream in(*data);
  auto req = auth::ReadGitRequest(in);
  if (!req) return clierr::Wrap(clierr::Exit::Usage, req.error());
  auto ctx = env.ctx();
  if (auto e = ctx.Err()) return e;
  // Git keeps its own copies; vn never stores or erases on git's behalf.
  if (op != "get") return Error();

  auto [snap, lerr] = env.loadSettings();
  if (lerr) return lerr;
  // Matching uses this extended map, not the settings alone, so an instance known only from the
  // environment can be served too.
  auto hosts = environmentHosts(env, snap.Hosts.Hosts);
  if (!hosts) return hosts.error();
  const auto envToken = env.getenv("VORNA_TOKEN");
  std::string tokenInstance;
  if (!envToken.empty()) {
    tokenInstance = git::EnvHost(envOf(env)).value;
    // When the host cannot be resolved, the value from the environment is kept as it is and
    // compared in that form below.
    if (auto r = settings::ResolveHost(tokenInstance, *hosts)) tokenInstance = *r;
  }
  auto matched = auth::MatchGitInstance(*req, *hosts, env.global().host, tokenInstance);
  if (!matched) return clierr::Wrap(clierr::Exit::Usage, matched.error());
  if (matched->empty()) return Error();
  const auto& instance = *matched;
  settings::Host record;
  // An instance absent from the map leaves the record empty. It then has no stored users, and only
  // the environment token can answer.
  if (auto it = hosts->find(instance); it != hosts->end()) record = it->second;
  // The environment token is used only for its own instance; a request for another one falls
  // through to the stored accounts.
  const bool useEnvToken = !envToken.empty() && tokenInstance == instance;

  // The account comes from the explicit selection, then from Git's request, then from the
  // instance's active user. That last step is skipped with an environment token, because the token
  // itself determines the account.
  std::string name = env.selectedUser().first;
  if (name.empty()) name = req->Username;
  if (name.empty() && !useEnvToken) name = record.User;
  // A selected user that differs from the one in Git's request gives no answer: with alice
  // selected and bob requested, nothing is printed.
  if (!req->Username.empty() && !name.empty() && !text::EqualFold(name, req->Username)) return Error();
  // The lookups below need the exact key of the Users map, so the name is replaced by the stored
  // key where one is found.
  std::string key = findAccountKey(record.Users, name).value_or(name);

  std::string username, password;
  if (useEnvToken) {
    auto client = env.instanceClient(instance, envToken, record);
    auto login = currentLogin(env, ctx, *client);
    if (!login) {
      // A token without the scope to read its own account is still usable when no account was
      // named, as there is nothing to compare. The username sent is then the placeholder "token".
      // With a name given, the error is returned because the match cannot be checked.
      if (!(missingScope(env, login.error()) && name.empty())) return login.error();
      login = std::string("token");
    }
    if (!matchAccount(name, *login)) return Error();
    username = *login;
    password = envToken;
  } else {
    if (name.empty() || !record.Users.contains(key)) return Error();
    auto cred = gitCredentialOf(env, ctx, instance, key, record);
    if (!cred) return cred.error();
    username = key;
    password = cred->AccessToken;
  }
  // The explicit length 3 is needed: without it the view would end at the leading NUL and be
  // empty. The protocol has one key=value pair per line, so a username such as "alice\nhost=x"
  // would add a host line of its own to the answer.
  const std::string_view bad("\0\r\n", 3);
  if (username.find_first_of(bad) != std::string::npos || password.find_first_of(bad) != std::string::npos)
    return clierr::Wrap(clierr::Exit::Auth,
                        errors::New("stored Git credential contains invalid protocol characters; run vn auth login"));
  // Checked again so that a run cancelled during the requests above does not print the password.
  if (auto e = ctx.Err()) return e;
  // The empty line at the end closes the answer in Git's protocol.
  return env.writeOut(fmt::format("username={}\npassword={}\n\n", username, password));
}

// ExactArgs(1) upholds what runGitCredential relies on when it reads its first argument with
// at(0).
std::unique_ptr<cli::Command> gitCredentialCommand(application& app, runFunc<gitCredentialOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "git-credential <get|store|erase>";
  declare(*cmd, {.output = outputKind::text, .reason = "Git credentials use Git's protocol"});
  cmd->Args = usageArgs(cli::ExactArgs(1));
  bindRun(app, *cmd, std::make_shared<gitCredentialOptions>(), std::move(run));
  return cmd;
}

// Prints the environment token if it applies to the target instance, else the stored token of the
// target account. Unlike runGitCredential, it reports an unknown account as an error instead of
// staying silent.
Error runAuthToken(commandEnv& env, authTokenOptions&) {
  auto ctx = env.ctx();
  auto [t, terr] = env.instanceTarget(ctx);
  if (terr) return terr;
  auto [snap, lerr] = env.loadSettings();
  if (lerr) return lerr;
  auto envToken = env.environmentToken();
  if (!envToken) return envToken.error();
  std::string token = *envToken;
  if (!token.empty()) {
    // An environment token for another instance, or with a host that does not resolve, is dropped
    // here, and the stored account is used instead.
    auto envInstance = settings::ResolveHost(git::EnvHost(envOf(env)).value, snap.Hosts.Hosts);
    if (!envInstance || *envInstance != t.Host) token.clear();
  }
  // The owner of the environment token is checked only when the user was named by flag or
  // variable. Otherwise the token is printed without a request to look up its account.
  if (!token.empty() && (t.UserSource == "--user" || t.UserSource == "VORNA_CLI_USER")) {
    auto client = env.instanceClient(t.Host, token, t.host);
    auto login = currentLogin(env, ctx, *client);
    if (!login) return login.error();
    if (!text::EqualFold(*login, t.User)) return errTokenAccount;
  }
  if (token.empty()) {
    auto it = t.host.Users.find(t.User);
    if (t.User.empty() || it == t.host.Users.end()) return clierr::Wrap(clierr::Exit::Auth, t.accountError(t.User));
    // Refused before the account manager is asked, so the user learns that this kind of account
    // has no token at all.
    if (signing(it->second)) return signingRefusal(t.User, t.Host);
    auto cred = gitCredentialOf(env, ctx, t.Host, t.User, t.host);
    if (!cred) return cred.error();
    token = cred->AccessToken;
  }
  return env.writeOut(token + "\n");
}

std::unique_ptr<cli::Command> authTokenCommand(application& app, runFunc<authTokenOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "token";
  cmd->Long =
      "Print the access token that vn uses for the active account, or for --user, so that scripts can call the API "
      "themselves.\n\nThe VORNA_TOKEN of the instance takes precedence, as it does for other commands, and an "
      "expiring OAuth token is refreshed first. Accounts that sign requests with an SSH key have no token.";
  cmd->Example =
      "$ vn auth token\n"
      "$ curl -H \"Authorization: token $(vn auth token)\" https://vorna.example.com/api/v1/user\n"
      "$ vn auth token --host vorna.example.com --user alice";
  declare(*cmd, {.output = outputKind::text, .reason = "auth token prints the token"});
  cmd->Args = usageArgs(cli::NoArgs);
  bindRun(app, *cmd, std::make_shared<authTokenOptions>(), std::move(run));
  return cmd;
}

// Works on the stored account only, without consulting the environment token as runAuthToken does.
// The account must exist and use OAuth before the manager is called, and the new token is not
// printed.
Error runAuthRefresh(commandEnv& env, authRefreshOptions&) {
  auto ctx = env.ctx();
  auto [t, terr] = env.instanceTarget(ctx);
  if (terr) return terr;
  auto it = t.host.Users.find(t.User);
  if (t.User.empty() || it == t.host.Users.end()) return clierr::Wrap(clierr::Exit::Auth, t.accountError(t.User));
  // Pasted tokens and signing accounts both end here, as a usage error that names the login
  // command to run instead.
  if (it->second.AuthMethod != "oauth")
    return clierr::Usage(
        "only OAuth accounts can be refreshed; replace the token of {} with: vn auth login --host {} --with-token",
        t.User, t.Host);
  auto mgr = env.accountManager();
  if (!mgr) return mgr.error();
  auto tokenless = env.instanceClient(t.Host, "", t.host);
  auto now = env.now();
  auto cred = mgr->Refresh(ctx, t.Host, t.User, tokenless->HTTP, true, now);
  if (!cred) return cred.error();
  env.done(fmt::format("Refreshed the OAuth token of {} on {}", t.User, t.Host));
  return Error();
}

std::unique_ptr<cli::Command> authRefreshCommand(application& app, runFunc<authRefreshOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "refresh";
  cmd->Long =
      "Refresh the OAuth token of the active account, or of --user, now. vn refreshes expiring OAuth tokens on its "
      "own; tokens pasted with --with-token cannot be refreshed and are replaced by logging in again.";
  cmd->Example = "$ vn auth refresh\n$ vn auth refresh --host vorna.example.com --user alice";
  declare(*cmd, {.output = outputKind::text, .reason = "refresh does not return a resource"});
  cmd->Args = usageArgs(cli::NoArgs);
  bindRun(app, *cmd, std::make_shared<authRefreshOptions>(), std::move(run));
  return cmd;
}

}  // namespace authcmd

// Only the parent with its help text: it has no run function of its own, and its children come
// from authSubcommands.
std::unique_ptr<cli::Command> authCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "auth";
  cmd->Long =
      "vn keeps the accounts of each instance in hosts.yml and their tokens in the system keyring, under the service "
      "\"vorna-cli:HOST[/PATH]\" (\"vorna-cli:http://HOST\" for plain HTTP) and the account's name, or in a private "
      "file when you choose so. One account per instance is active; --user or VORNA_CLI_USER selects another for a "
      "single command.\n\nVORNA_TOKEN, together with VORNA_CLI_HOST or VORNA_INSTANCE_URL, replaces the stored "
      "credentials of its instance, for the active account too, and must belong to the account that --user or "
      "VORNA_CLI_USER names. See vn help environment for how commands select the instance.";
  declare(*cmd, {.repoFree = true});
  return cmd;
}

// The builders capture app by reference, so it has to be alive whenever one of them is called.
void authSubcommands(application& app, subcommandAdder& add) {
  using namespace authcmd;
  add("login", "Log in to a Vorna instance", [&] { return loginCommand(app); });
  add("logout", "Log out of an account", [&] { return logoutCommand(app); });
  add("status", "Show the accounts vn can use", [&] { return authStatusCommand(app); });
  add("switch", "Switch the active account of an instance", [&] { return authSwitchCommand(app); });
  add("refresh", "Refresh an OAuth token", [&] { return authRefreshCommand(app); });
  add("token", "Print the access token of an account", [&] { return authTokenCommand(app); });
  add("setup-git", "Configure git to use vn for credentials", [&] { return setupGitCommand(app); });
  // Hidden from listings because Git calls it, not the user; it can still be run by name.
  add({.name = "git-credential", .summary = "Serve Git's credential helper protocol", .hidden = true},
      [&] { return gitCredentialCommand(app); });
}

namespace {
// The constant exists for its initialiser, which registers the command during static
// initialisation. Nothing else in this file refers to authCommand or authSubcommands, so without
// it vn would have no auth command.
const bool authRegistered = registerCommand({
    .name = "auth",
    .group = "core",
    .summary = "Authenticate vn and git with Vorna",
    .build = authCommand,
    .eachSubcommand = authSubcommands,
    .suggestFor = "login logins logout whoami",
});
}  // namespace

}  // namespace vn::app
