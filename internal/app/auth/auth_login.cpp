// vn auth login: records an account by access token, OAuth in a browser or
// an SSH key that signs every request.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/auth/manager.h"
#include "internal/auth/oauth.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/services/identity.h"
#include "internal/settings/settings.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/services/errors.h"
#include "internal/settings/keys.h"
#include "internal/settings/snapshot.h"

namespace vn::app {
namespace authcmd {

namespace {

// Takes a login from flags or a form to a registered account. The run settles the method first,
// then the instance, and lays the options of this login over the stored host record to build the
// client it talks with. Whichever way the credential is obtained, the instance is asked whose it
// is, and the account is registered under the name it answers. Replacing a stored account needs a
// confirmation before that. Setting the default instance and configuring git come last and can
// only warn.
const std::vector<std::string>& scopeNames() {
  // Built once, on the first call: "all" plus a read and a write name for each of nine areas, 19
  // in total.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v = {"all"};
    for (const char* area :
         {"activitypub", "admin", "issue", "misc", "notification", "organization", "package", "repository", "user"}) {
      v.push_back(std::string("read:") + area);
      v.push_back(std::string("write:") + area);
    }
    return v;
  }();
  return names;
}

// A file path of a flag: "~/" expanded, made absolute.
Result<std::string> settingPath(commandEnv& env, const std::string& path) {
  // An empty path means that the flag was not given and must stay empty; made absolute, it would
  // turn into the working directory.
  if (path.empty()) return path;
  std::string p = path;
  if (p.starts_with("~/")) {
    auto home = env.getenv("HOME");
    // Dropping only the "~" keeps the slash: with HOME=/home/a, "~/k.pem" becomes "/home/a/k.pem".
    // A bare "~" or "~bob/k.pem" is not expanded, and neither is anything when HOME is empty.
    if (!home.empty()) p = home + p.substr(1);
  }
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return Fail(errors::Format("{}: {}", p, ec.message()));
  // Normalising works on the text alone: "/a/b/../k.pem" becomes "/a/k.pem" without looking at the
  // disk, so the file need not exist yet.
  return abs.lexically_normal().string();
}

// Returns the first of the three names that exists, in this order, or an empty string when there
// is no home directory or no such key. It only fills in the form's suggestion.
std::string defaultSSHKey(commandEnv& env) {
  auto home = env.getenv("HOME");
  if (home.empty()) return "";
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    std::string p = home + "/.ssh/" + name;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return p;
  }
  return "";
}

// A 401 answer names what was rejected and how to fix it; the cause stays
// in the chain for the exit code.
Error rejectedLogin(const Error& err, const std::string& subject, const std::string& remedy) {
  auto api = services::AnswerOf(err);
  // Errors that are not an answer from the instance, such as a failed connection, and answers with
  // another status pass through unchanged, since the remedy would not fit them.
  if (!api || api->Status != 401) return err;
  std::string where = api->Instance.empty() ? "the instance" : api->Instance;
  return Error::Make<explainedError>(fmt::format("{} was rejected by {}; {}", subject, where, remedy), err);
}

// Asks before a stored account's credential is replaced; the value says
// whether a question was put.
Result<bool> confirmReplace(commandEnv& env, const std::string& instance, const std::string& name) {
  auto [snap, err] = env.loadSettings();
  if (err) return Fail(err);
  settings::Host host;
  if (auto it = snap.Hosts.Hosts.find(instance); it != snap.Hosts.Hosts.end()) host = it->second;
  auto key = findAccountKey(host.Users, name);
  // Nothing is stored under this name, so no question was put. The caller may then have to ask
  // again once it knows the real login name.
  if (!key) return false;
  terminal::Confirmation q;
  q.Prompt = fmt::format("{} is already logged in to {}. Replace the stored credential?", *key, instance);
  q.DefaultYes = true;
  q.NonTTY = "replace the stored credential of " + *key + " on " + instance;
  // A refusal comes back as an error, so a true result means the question was put and the run may
  // go on.
  if (auto e = env.confirm(q)) return Fail(e);
  return true;
}

// Tries the current clone first and then the target without a clone. Errors are skipped, because
// the result is merely a suggestion in the form and may be empty.
std::string suggestedHost(commandEnv& env, const Context& ctx) {
  targetRequest withClone;
  withClone.needsRepo = true;
  for (const auto& req : {withClone, targetRequest{}}) {
    auto [t, err] = env.resolveRequest(ctx, req);
    if (!err && !t.Host.empty()) return t.Host;
  }
  return "";
}

// The first instance logged in to becomes default_host, unless one is set.
void defaultToFirstInstance(commandEnv& env, const std::string& instance) {
  constexpr auto defaultHost = settings::PreferenceKey("default_host").name;
  if (!env.settingsStore()) return;
  // True while no default is set and no other instance has accounts. The instance itself is left
  // out of the count, because its account has just been registered.
  auto applies = [&instance](const settings::Snapshot& s) {
    if (!s.Preferences.DefaultHost.empty()) return false;
    for (const auto& [url, host] : s.Hosts.Hosts) {
      if (url != instance && !host.Users.empty()) return false;
    }
    return true;
  };
  auto [fresh, err] = env.settingsStore()->Load();
  if (err || !applies(fresh)) return;
  bool changed = false;
  auto uerr = env.settingsStore()->Update(settings::TargetConfig, [&](settings::Snapshot& s) -> Error {
    // Checked again on the snapshot being updated, so a default that was set since the load is not
    // overwritten.
    if (!applies(s)) return Error();
    s.Preferences.DefaultHost = instance;
    changed = true;
    return Error();
  });
  if (uerr) {
    env.warn(fmt::format("Could not set {} to {}: {}", defaultHost, instance, uerr.Message()));
  } else if (changed) {
    env.done(fmt::format("Set {} to {}", defaultHost, instance));
  }
}

// What a login builds up: the stored host record with this login's options on top, which the
// client is made from, and the account record that a signing login fills in and registers.
struct loginState {
  settings::Host applied;
  settings::Account record;
};

// Fills in the account record from an agent certificate's principal, an agent key's fingerprint or
// a key file, in that order of precedence, then proves it with a signed request. Returns the login
// name the instance reports; registering is left to the caller.
Result<std::string> signedLogin(commandEnv& env, const std::string& instance, const std::string& principal,
                                const std::string& fingerprint, loginState& st) {
  auto& r = st.record;
  if (!principal.empty()) {
    r.AuthMethod = "ssh";
    r.SSHAgent = true;
    r.SSHCertPrincipal = principal;
    // An agent login must not keep a key path. The empty path is also what turns off the
    // passphrase question below.
    r.SSHKey.clear();
  } else if (!fingerprint.empty()) {
    r.AuthMethod = "httpsign";
    r.SSHAgent = true;
    r.SSHKeyFingerprint = fingerprint;
    r.SSHKey.clear();
  } else {
    auto path = settingPath(env, r.SSHKey);
    if (!path) return Fail(path.error());
    r.SSHKey = *path;
    struct stat st_ {};
    // A certificate beside the key decides the method: for "id_ed25519" the file
    // "id_ed25519-cert.pub" selects "ssh", and without it the method is "httpsign".
    std::string cert = r.SSHKey + "-cert.pub";
    if (::stat(cert.c_str(), &st_) == 0) {
      r.AuthMethod = "ssh";
    } else if (errno == ENOENT) {
      r.AuthMethod = "httpsign";
    } else {
      return Fail(errors::Format("stat {}: {}", cert, errors::ErrnoText(errno)));
    }
  }
  auto ctx = env.ctx();
  if (!env.accounts().signer)
    return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("signing requests with an SSH key is not available")));
  auto passphrase = r.SSHKey.empty() ? nullptr : sshPassphrase(env, ctx, r.SSHKey, env.canPrompt());
  auto signer = env.accounts().signer(passphrase, r);
  if (!signer) return Fail(signerFailure(signer.error()));
  // The token is empty and the signer is attached afterwards, so the answer about the login name
  // rests on the signature.
  auto client = env.instanceClient(instance, "", st.applied);
  client->Signer = *signer;
  auto login = currentLogin(env, ctx, *client);
  if (!login) {
    return Fail(rejectedLogin(login.error(), "the SSH signature", "check that the key is registered for your account"));
  }
  auto asked = env.selectedUser().first;
  // Without a requested account, whichever one the key belongs to is accepted. Otherwise the names
  // must match, apart from case.
  if (!asked.empty() && !text::EqualFold(asked, *login)) {
    return Fail(clierr::Usage("authenticated account does not match --user or VORNA_CLI_USER"));
  }
  return *login;
}

Result<std::string> tokenFromStdin(commandEnv& env) {
  auto* in = env.streams().In.get();
  std::string data;
  if (in) {
    auto read = terminal::readFileOrStdin(*in, "-", bounded::Secret, env.ctx());
    // Only the size error is passed on as it is; other read failures are replaced by one fixed
    // message.
    if (!read && errors::As<bounded::TooLargeError>(read.error())) return Fail(read.error());
    if (!read) return Fail(errors::New("cannot read token from stdin"));
    data = std::move(*read);
  }
  std::string token(text::TrimSpace(data));
  // Surrounding whitespace is already trimmed, so "abc" with a final newline is accepted, while
  // two lines with text are refused. A missing input stream leaves the data empty and ends here
  // too.
  if (token.empty() || token.find_first_of("\r\n") != std::string::npos) {
    return Fail(clierr::Usage("stdin must contain one nonempty token"));
  }
  return token;
}

// Shows the authorisation URL, and opens it in the browser.
auth::URLHandler authorizationHandler(commandEnv& env) {
  // The handler refers to env and must not outlive it; runLogin uses it only during the OAuth
  // call.
  return [&env](const Context& ctx, const std::string& url) -> Error {
    const bool outTTY = env.streams().OutTTY;
    // With stdout redirected, the URL goes to stderr before the browser is tried. That is why the
    // failure message below can point to the URL above in this case and has to spell it out in the
    // other.
    if (!outTTY) {
      if (auto e = env.writeErr("Open this URL to authorize vn: " + url + "\n")) return e;
    }
    auto prefs = env.preferences();
    Error opened = terminal::openBrowserShowing(ctx, env.browser(), env.streams(), url, terminal::displayURL(url),
                                                prefs ? prefs->Browser : std::string());
    if (opened) {
      (void)env.writeErr(outTTY
                             ? "Could not open a browser automatically; open this URL to authorize vn: " + url + "\n"
                             : std::string("Could not open a browser automatically; open the URL above manually.\n"));
    }
    // A browser that does not open is not a failure of the login, because the user can still open
    // the printed URL by hand.
    return Error();
  };
}

}  // namespace

// The order matters: flag conflicts are found before any question, the account manager is obtained
// before a credential is requested, and nothing is registered until the instance has named the
// account.
Error runLogin(commandEnv& env, loginOptions& f) {
  auto ctx = env.ctx();
  // The copy gets the adjusted paths. The original is still consulted for which flags were given,
  // which their values alone do not tell.
  loginOptions fl = f;
  if (!fl.clientKey.empty() && fl.clientCert.empty()) return clierr::Usage("--client-key requires --client-cert");
  // Made absolute because the paths go into the host options, and a later command may run from
  // another directory.
  for (auto* p : {&fl.clientCert, &fl.clientKey}) {
    if (p->empty()) continue;
    auto abs = settingPath(env, *p);
    if (!abs) return abs.error();
    *p = *abs;
  }
  std::map<std::string, std::string> headers;
  for (const auto& h : fl.headers) {
    auto parsed = settings::ParseHeader(h);
    if (parsed.Err) return clierr::Wrap(clierr::Exit::Usage, parsed.Err);
    if (auto e = checkHeaderValue(parsed.Name, parsed.Value)) return clierr::Wrap(clierr::Exit::Usage, e);
    // When a header name is repeated, the last value wins.
    headers[parsed.Name] = parsed.Value;
  }
  // A temporary record that holds just the headers, so that warnings about them appear before the
  // user is asked for anything.
  settings::Host stored;
  stored.Headers = headers;
  for (const auto& warning : env.unsentHeaderWarnings(stored)) env.warn(warning);

  const bool scopesGiven = f.given("scopes");
  std::vector<std::string> methods;
  if (fl.withToken) methods.push_back("--with-token");
  if (fl.oauth) methods.push_back("--oauth");
  if (!fl.sshKey.empty()) methods.push_back("--ssh-key");
  if (!fl.agentPrincipal.empty()) methods.push_back("--ssh-agent-principal");
  if (!fl.agentKey.empty()) methods.push_back("--ssh-agent-key");
  bool oauth = fl.oauth;
  // "--client-id X" alone selects OAuth. Together with another method flag nothing is implied, and
  // the check below refuses the pair.
  if (methods.empty() && (!fl.clientID.empty() || scopesGiven)) {
    oauth = true;
    methods.push_back("--oauth");
  }
  if (methods.size() >= 2) return clierr::Usage("{} cannot be combined with {}", methods[0], methods[1]);
  if (methods.size() == 1 && methods[0] != "--oauth") {
    if (!fl.clientID.empty()) return clierr::Usage("--client-id cannot be combined with " + methods[0]);
    if (scopesGiven) return clierr::Usage("--scopes cannot be combined with " + methods[0]);
  }
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  const auto& instances = snap.Hosts.Hosts;

  terminal::LoginForm* form = nullptr;
  // The form is used only when no method flag was given. From here on, a non-null form means that
  // the answers come from the user.
  if (methods.empty()) {
    form = env.form<terminal::LoginForm>();
    if (!form || !env.canPrompt()) {
      return clierr::Usage(env.name() +
                           " requires --with-token, --oauth or --ssh-key when it cannot ask on a terminal");
    }
  }

  // --host wins over the host from the environment. If both are empty, the instance is asked for
  // below.
  std::string named = !env.global().host.empty() ? env.global().host : git::EnvHost(envOf(env)).value;
  terminal::LoginAnswers answers;
  if (!named.empty()) {
    auto r = settings::ResolveHost(named, instances);
    if (!r) return clierr::Wrap(clierr::Exit::Usage, r.error());
    answers.Host = *r;
  }
  answers.Store = fl.store;
  answers.SSHKey = fl.sshKey;
  // The three SSH flags all end up as "ssh-key"; signedLogin tells them apart. Without a flag,
  // "token" is just the form's starting value.
  answers.Method = oauth ? "oauth" : (fl.withToken || methods.empty()) ? "token" : "ssh-key";

  if (form) {
    const bool hostKnown = !answers.Host.empty();
    // A suggestion only: the form still asks for the instance, because hostKnown was settled
    // before this line.
    if (!hostKnown) answers.Host = suggestedHost(env, ctx);
    answers.SSHKey = defaultSSHKey(env);
    answers.SetupGit = true;
    terminal::LoginQuestions q;
    q.Host = !hostKnown;
    q.Method = true;
    q.Store = !f.given("credential-store");
    // A store that cannot work here is not offered, so the token typed
    // into the form is never refused after it.
    if (q.Store) {
      // A manager that cannot be obtained is passed over here; the same call further down returns
      // its error.
      if (auto m = env.accountManager(); m) {
        if (Error broken = m->KeyringProblem()) q.KeyringProblem = broken.Message();
      }
    }
    q.SetupGit = true;
    q.ResolveHost = [&instances](const std::string& typed) { return settings::ResolveHost(typed, instances); };
    q.TokenHint = [](const std::string& instance) {
      return "Create one at " + instance + "/user/settings/applications";
    };
    // The form writes its results into answers, replacing the suggested values set above.
    if (auto e = form->Login(ctx, q, &answers)) return e;
  } else if (answers.Host.empty()) {
    std::string typed;
    auto validate = [&instances](const std::string& v) -> Error {
      auto r = settings::ResolveHost(v, instances);
      return r ? Error() : r.error();
    };
    auto asked = env.requireInput(&typed, "host", "Vorna instance", validate);
    if (!asked) return asked.error();
    // The input is validated as typed, so it has to be resolved once more to get the instance's
    // address.
    auto r = settings::ResolveHost(typed, instances);
    if (!r) return clierr::Wrap(clierr::Exit::Usage, r.error());
    answers.Host = *r;
  }
  const std::string instance = answers.Host;

  auth::HostOptions options;
  options.OAuthClientID = fl.clientID;
  options.Insecure = fl.insecure;
  options.Headers = headers;
  options.ClientCert = fl.clientCert;
  options.ClientKey = fl.clientKey;
  // The question whether to replace a stored account is put by confirmReplace, ahead of both
  // registering calls.
  options.Replace = true;
  loginState st;
  // Starts from what is stored for the instance and lays this login's options on top, so the
  // requests that check the credential already use the new TLS and header settings.
  if (auto it = instances.find(instance); it != instances.end()) st.applied = it->second;
  st.applied = options.Apply(st.applied);

  // Keeps the user from being asked twice. With --user the question can come before a token is
  // typed or a browser opens; otherwise the name is known only after the instance has answered.
  bool asked = false;
  const std::string wanted = env.selectedUser().first;
  if (!wanted.empty()) {
    auto r = confirmReplace(env, instance, wanted);
    if (!r) return r.error();
    asked = *r;
  }

  auto mgr = env.accountManager();
  if (!mgr) return mgr.error();

  // A signing login ends inside this branch. It has no token, so neither the credential store nor
  // the git setup below applies to it.
  if (answers.Method == "ssh-key") {
    st.record.SSHKey = answers.SSHKey;
    auto login = signedLogin(env, instance, fl.agentPrincipal, fl.agentKey, st);
    if (!login) return login.error();
    if (!asked) {
      if (auto r = confirmReplace(env, instance, *login); !r) return r.error();
    }
    if (auto e = mgr->RegisterHTTPSign(instance, *login, st.record, options)) return e;
    env.done(fmt::format("Logged in to {} as {} ({})", instance, *login, methodDescription(st.record)));
    defaultToFirstInstance(env, instance);
    return Error();
  }

  auth::Credential credential;
  if (answers.Method == "oauth") {
    if (env.global().noInput)
      return clierr::Usage("OAuth authorization requires interaction; use --with-token with --no-input");
    // The flag comes first, then the ID stored for the instance, then the built-in one. The one
    // chosen goes into the options and so reaches the registration.
    std::string clientID = !fl.clientID.empty()                ? fl.clientID
                           : !st.applied.OAuthClientID.empty() ? st.applied.OAuthClientID
                                                               : std::string(settings::DefaultOAuthClientID);
    options.OAuthClientID = clientID;
    auto client = env.instanceClient(instance, "", st.applied);
    // An instance that does not answer at all fails before a browser opens.
    auto version = services::ServerVersion(ctx, *client);
    // An error that carries an answer, such as a refused request, still proves that the instance
    // can be reached, so the login goes on. Only an error without an answer stops it.
    if (!version && !services::AnswerOf(version.error())) return version.error();
    auto cred = auth::OAuthLogin(ctx, instance, clientID, client->HTTP, authorizationHandler(env), env.loginWait(),
                                 fl.scopes);
    if (!cred) return cred.error();
    // Unlike the token branches, this keeps the whole credential that the OAuth login returned,
    // not just an access token.
    credential = *cred;
  } else if (fl.withToken && env.streams().InTTY) {
    auto prompter = env.sharedPrompter();
    if (!env.canPrompt() || !prompter) {
      return clierr::Usage(
          "--with-token reads the token from stdin; pipe it in, for example: vn auth login --with-token < token.txt");
    }
    auto typed = prompter->SecretInput(ctx, "Paste an access token");
    if (!typed) return typed.error();
    credential.AccessToken = std::string(text::TrimSpace(*typed));
    if (credential.AccessToken.empty()) return clierr::Usage("access token cannot be empty");
  } else if (fl.withToken) {
    auto token = tokenFromStdin(env);
    if (!token) return token.error();
    credential.AccessToken = *token;
  } else {
    // Only the form leads here: a token login without --with-token means that no method flag was
    // given, and that case has already returned unless there is a form.
    credential.AccessToken = answers.Token;
  }

  // The token is tried before it is stored, and the account name is taken from the instance's
  // answer rather than from the user.
  auto client = env.instanceClient(instance, credential.AccessToken, st.applied);
  auto login = currentLogin(env, ctx, *client);
  if (!login) {
    return rejectedLogin(login.error(), "the token", "check it or create a new one under Settings > Applications");
  }
  // Catches a token that belongs to another account than the one asked for, before that token
  // could be stored under the wrong name.
  if (!wanted.empty() && !text::EqualFold(wanted, *login)) {
    return clierr::Usage("token account does not match --user or VORNA_CLI_USER");
  }
  if (!asked) {
    if (auto r = confirmReplace(env, instance, *login); !r) return r.error();
  }
  const std::string method = answers.Method == "oauth" ? "oauth" : "token";
  if (auto e = mgr->Register(instance, *login, answers.Store, method, options, credential)) return e;
  // Made only for the message: it holds the two fields that describe how this login was recorded.
  settings::Account described;
  described.AuthMethod = method;
  described.CredentialStore = answers.Store;
  env.done(fmt::format("Logged in to {} as {} ({})", instance, *login, methodDescription(described)));
  defaultToFirstInstance(env, instance);
  // Git is configured only when the form was used and the user agreed to it. The account is
  // already registered, so a failure here is a warning that names the command to run again.
  if (form && answers.SetupGit) {
    if (auto e = setupGit(env, instance, false, false)) {
      env.warn(fmt::format("Could not configure git: {}; run vn auth setup-git", e.Message()));
    }
  }
  return Error();
}

std::unique_ptr<cli::Command> loginCommand(application& app, runFunc<loginOptions> run) {
  auto f = std::make_shared<loginOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "login";
  cmd->Long = fmt::format(
      "Log in to a Vorna instance. On a terminal without a method flag, vn asks for the instance, how to log in, "
      "where to keep the token and whether git should use vn for the instance. Create a token on the instance under "
      "Settings > Applications.\n\n"
      "Logging in to an account that vn already has replaces its stored credential after a confirmation (or with "
      "--yes). The first instance you log in to becomes {}, unless one is set.\n\n"
      "A token works only for what its scopes allow: read:repository or write:repository for repositories, pull "
      "requests and releases, read:issue or write:issue for issues, labels and milestones, and so on. Logging in "
      "needs read:user, to learn whose token it is. A VORNA_TOKEN without read:user serves the commands that need "
      "not know its account, while @me, --user, a repository named without its owner and commands about your own "
      "account fail with exit code 4.",
      settings::PreferenceKey("default_host").name);
  cmd->Example =
      "$ vn auth login\n"
      "$ vn auth login --host vorna.example.com --with-token < token.txt\n"
      "$ vn auth login --oauth --scopes read:repository,read:user\n"
      "$ vn auth login --with-token --header 'X-Proxy-Id: $PROXY_ID' --header 'X-Proxy-Secret: ${PROXY_SECRET}' < "
      "token.txt";
  // Marked as confirming because replacing a stored credential puts a question.
  declare(*cmd, {.output = outputKind::text, .reason = "login does not return a resource", .confirms = true});
  cmd->Args = usageArgs(cli::NoArgs);
  auto& fs = cmd->Flags();
  fs.BoolVar(&f->oauth, "oauth", "", false, "Authorize in a web browser with OAuth");
  fs.StringVar(&f->clientID, "client-id", "", "",
               "OAuth application `ID` registered on the instance (default: the instance's stored ID, then vn's); "
               "implies --oauth");
  // Takes several scopes separated by commas, as in the example above; giving the flag is enough
  // to select OAuth when no other method flag is present.
  fs.StringSliceVar(&f->scopes, "scopes", "", {},
                    "OAuth token `scopes`, such as read:repository (default: write access to everything but "
                    "administration); implies --oauth");
  fs.BoolVar(&f->insecure, "insecure", "", false, "Skip TLS certificate verification for this instance");
  fs.StringVar(&f->clientCert, "client-cert", "", "",
               "Present the PEM TLS client certificate in `file` to an instance that requires one; convert a PKCS#12 "
               "file with: openssl pkcs12 -in cert.p12 -clcerts -nokeys -out cert.pem");
  fs.StringVar(&f->clientKey, "client-key", "", "",
               "Unencrypted PEM private key `file` of --client-cert (default: the key in the --client-cert file); "
               "convert a PKCS#12 file with: openssl pkcs12 -in cert.p12 -nocerts -nodes -out key.pem");
  fs.StringArrayVar(&f->headers, "header", "", {},
                    "Send the `\"Name: value\"` header with every request to this instance, such as an access proxy "
                    "needs; a value of $NAME or ${NAME} is read from that environment variable (repeatable)");
  fs.BoolVar(&f->withToken, "with-token", "", false, "Read an access token from stdin, or ask for it on a terminal");
  fs.StringVar(&f->sshKey, "ssh-key", "", "", "Sign requests with the SSH private key in `file`");
  fs.StringVar(&f->agentPrincipal, "ssh-agent-principal", "", "",
               "Sign requests with the ssh-agent certificate of `principal`");
  fs.StringVar(&f->agentKey, "ssh-agent-key", "", "", "Sign requests with the ssh-agent key of `fingerprint`");
  // The default means the value is never empty when the flag is left out, so runLogin checks
  // whether the flag was given to decide if the form should ask.
  enumFlag(*cmd, &f->store, "credential-store", "", "keyring", "Where to keep the token", {"keyring", "file"});
  enumValues(*cmd, "scopes", scopeNames());
  bindRun(app, *cmd, f, std::move(run));
  return cmd;
}

}  // namespace authcmd
}  // namespace vn::app
