// vn doctor: the setup commands in this directory would use, checked one
// piece after another, each problem with the command that fixes it; and the
// warning about configured headers that would not be sent.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/json_output.h"
#include "internal/clierr/clierr.h"
#include "internal/git/credentials.h"
#include "internal/git/discovery.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/services/context.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/repositories.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/table.h"

namespace vn::app {

// One line of the result. Status is compared as text: doctorTable picks the symbol by it,
// runDoctor counts "failed", and diagnose reads it to decide whether the account can be checked,
// so a new value has to be handled in those places.
struct doctorCheck {
  std::string Name;
  std::string Status;  // ok, warning, failed or skipped
  std::string Detail;
  // Absent, not empty, when there is nothing to fix, so that JSON shows null.
  std::optional<std::string> Fix;
};
VN_RECORD(doctorCheck, VN_FIELD(Name, "name"), VN_FIELD(Status, "status"), VN_FIELD(Detail, "detail"),
          VN_FIELD(Fix, "fix"));

// What the commands would work with, where each value came from, and the checks in the order they
// ran. When settings cannot be read, the fields above the checks stay empty strings.
struct doctorReport {
  std::string Host;
  std::string User;
  std::string Repo;
  std::string HostSource;
  std::string UserSource;
  std::string RepoSource;
  std::vector<doctorCheck> Checks;
};
VN_RECORD(doctorReport, VN_FIELD(Host, "host"), VN_FIELD(User, "user"), VN_FIELD(Repo, "repo"),
          VN_FIELD(HostSource, "host_source"), VN_FIELD(UserSource, "user_source"), VN_FIELD(RepoSource, "repo_source"),
          VN_FIELD(Checks, "checks"));

namespace {

// A limit for one step, not for the whole run: resolving the client, the instance, the account and
// the repository each start a new one. Requests within one step share it.
constexpr auto networkDeadline = std::chrono::seconds(10);

struct doctorOptions : commandOptions {};

// Builds a check and turns an empty fix into an absent one, so callers can pass on whatever remedy
// text they have.
doctorCheck check(std::string name, std::string status, std::string detail, std::string fix = "") {
  doctorCheck c{std::move(name), std::move(status), std::move(detail), std::nullopt};
  if (!fix.empty()) c.Fix = std::move(fix);
  return c;
}

// The text before the first "; " is the problem, the rest its remedy.
std::pair<std::string, std::string> splitRemedy(const std::string& text, const std::string& fallback) {
  // Splits at the first separator only: "a; b; c" gives "a" and "b; c". The fallback is used just
  // when there is no separator.
  auto at = text.find("; ");
  if (at == std::string::npos) return {text, fallback};
  return {text.substr(0, at), text.substr(at + 2)};
}

// Looks only at whether the files exist. diagnose calls it after the settings have loaded, so a
// missing file is worded as not created yet and not as a problem.
std::string settingsFiles(const std::string& dir) {
  auto present = [&](const char* name) {
    struct stat st {};
    return ::stat((dir + "/" + name).c_str(), &st) == 0;
  };
  bool config = present("config.yml"), hosts = present("hosts.yml");
  if (!config && !hosts) return "config.yml and hosts.yml not created yet in " + dir;
  if (config && hosts) return "config.yml and hosts.yml in " + dir;
  return config ? "config.yml in " + dir + ", hosts.yml not created yet"
                : "hosts.yml in " + dir + ", config.yml not created yet";
}

// Meant for a host with a certificate configured, which the caller tests first. The key's name in
// the fix comes from the settings, so the suggested command follows a renamed key.
doctorCheck clientCertificateCheck(const settings::Host& host) {
  if (Error err = services::CheckClientCertificate(host.ClientCert, host.ClientKey)) {
    return check("Client certificate", "failed", err.Message(),
                 fmt::format("use an unencrypted PEM certificate and key: vn config set {} FILE --host URL",
                             settings::InstanceKey("client_cert").name));
  }
  return check("Client certificate", "ok", host.ClientCert);
}

// One set of rows serves both kinds of output. A terminal shows the symbol, the name and the
// detail; piped output replaces the symbol by the status word and adds the fix as a last field.
// Rows therefore need five cells, in the order of the columns.
std::string doctorTable(const std::vector<doctorCheck>& checks, const terminal::Display& display) {
  static const std::map<std::string, terminal::Cell> symbols{
      {"ok", {.Text = "\u2713", .Color = "green"}},
      {"warning", {.Text = "!", .Color = "yellow"}},
      {"failed", {.Text = "X", .Color = "red"}},
      {"skipped", {.Text = "-", .Muted = true}},
  };
  std::vector<terminal::Column> columns{{.TTYOnly = true}, {.PipedOnly = true}, {}, {}, {.PipedOnly = true}};
  std::vector<std::vector<terminal::Cell>> rows;
  for (const auto& c : checks) {
    // A status without a symbol gets an empty cell; at() alone would throw.
    auto symbol = symbols.contains(c.Status) ? symbols.at(c.Status) : terminal::Cell{};
    rows.push_back(
        {symbol, {.Text = c.Status}, {.Text = c.Name, .Bold = true}, {.Text = c.Detail}, {.Text = c.Fix.value_or("")}});
    // The fix column is hidden on a terminal, so the fix gets a row of its own, placed in the
    // detail column to stand right below the problem.
    if (display.TTY && c.Status != "ok" && c.Fix && !c.Fix->empty()) {
      rows.push_back({{}, {}, {}, {.Text = "\u2192 " + *c.Fix, .Muted = true}, {}});
    }
  }
  return terminal::Table(columns, rows, display);
}

// Explain's text of an error, split into problem and remedy.
std::pair<std::string, std::string> explained(commandEnv& env, const Context& ctx, const Error& err,
                                              const std::string& fallback) {
  return splitRemedy(env.explain(ctx, err).Message(), fallback);
}

// Joins a value and where it came from, such as "o/r (--repo)".
std::string labelOf(const std::string& subject, const std::string& source) {
  return subject + " (" + describeSource(source) + ")";
}

// Gives 0 when the error holds no answer from a server, so a failure to connect is never taken for
// a 401 or 403.
int statusOf(const Error& err) {
  auto answer = services::AnswerOf(err);
  return answer ? answer->Status : 0;
}

Result<std::string> versionOf(commandEnv& env, const Context& ctx, const services::Client& client) {
  return env.reportedVersion(ctx, client);
}

// Called when the host has headers configured. Without a problem it lists their names, sorted, and
// leaves out their values.
doctorCheck headersCheck(commandEnv& env, const target& t) {
  auto unsent = env.unsentHeaders(t.host);
  if (unsent.empty()) {
    std::vector<std::string> names;
    for (const auto& [name, value] : t.host.Headers) names.push_back(name);
    std::sort(names.begin(), names.end());
    return check("Headers", "ok", text::Join(names, ", "));
  }
  std::vector<std::string> texts, remedies;
  for (const auto& name : unsent) {
    texts.push_back(env.unsentHeader(name, t.host));
    // A name with nothing after the colon is the form that removes a header. It is quoted so that
    // it can be pasted into a shell as one argument.
    remedies.push_back(fmt::format("vn config set {} {} --host {}", settings::InstanceKey("headers").name,
                                   text::Quote(name + ":"), t.Host));
  }
  if (unsent.size() == 1) {
    return check("Headers", "warning", texts[0], "set the variable, or remove the header: " + remedies[0]);
  }
  return check("Headers", "warning", text::Join(texts, "; "),
               "set the variables, or remove the headers: " + text::Join(remedies, "; "));
}

// Asks the instance for its version, and so tells whether it answers at all, apart from whether
// the credential is good. The client is taken by value because the retry below may replace it.
doctorCheck instanceCheck(commandEnv& env, const Context& ctx, ClientRef client, const target& t) {
  auto [limited, cancel] = vn::WithTimeout(ctx, networkDeadline);
  const auto start = std::chrono::steady_clock::now();
  auto version = versionOf(env, limited, *client);
  auto refused = [](const Error& e) { return statusOf(e) == 401 || statusOf(e) == 403; };
  // A refusal may be due to the credential alone, so the version is asked for again without one.
  // If that works, the instance is reported with its version, and the bad credential is left to
  // accountCheck. A client with neither token nor signer is not retried, since the request would
  // be the same.
  if (!version && refused(version.error()) && (!client->Token.empty() || client->Signer)) {
    auto anonymous = env.instanceClient(t.Host, "", t.host);
    // When the second try fails too, the first error stays in place and the refusal is handled
    // below.
    if (auto again = versionOf(env, limited, *anonymous)) {
      version = again;
      client = anonymous;
    }
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The time covers both tries. A reply in under a millisecond is cut to 0 by the cast and shown
  // as 1ms.
  const long long ms = std::max<long long>(1, elapsed.count());
  const std::string label = labelOf(t.Host, t.HostSource);
  // A refusal still proves that the instance answers, so this is not a failure of the instance.
  if (!version && refused(version.error())) {
    cancel();
    return check("Instance", "ok", fmt::format("{} \u00b7 answers signed-in requests only \u00b7 {}ms", label, ms));
  }
  if (!version) {
    cancel();
    // Explains with the outer context, since the limited one has just been canceled and may have
    // run out before.
    auto [problem, remedy] = explained(env, ctx, version.error(), "check --host, the instance URL and your network");
    return check("Instance", "failed", label + ": " + problem, remedy);
  }
  std::string detail = fmt::format("{} \u00b7 Vorna {} \u00b7 {}ms", label, *version, ms);
  // An extra, asked for after the time was taken. If the limit cannot be read, the detail goes
  // without it and the check stays ok.
  if (auto size = services::MaxPageSize(limited, *client); size && *size > 0) {
    detail += fmt::format(" \u00b7 {} items per page at most", *size);
  }
  cancel();
  return check("Instance", "ok", detail);
}

// Goes from causes found without a request to those that need one: first whether VORNA_TOKEN
// belongs to another instance, then the error from resolving the account, and last a request for
// the login. The arguments first and full are the targets resolved without and with a client.
doctorCheck accountCheck(commandEnv& env, const Context& ctx, const Error& accountErr, const target& first,
                         const settings::Snapshot& snap, const target& full) {
  const bool envToken = !env.getenv("VORNA_TOKEN").empty();
  const std::string fallback = envToken ? "export a valid VORNA_TOKEN, or unset it"
                                        : "vn auth login --host " + first.Host;
  // Looks for the more telling reason before the general error: a token from the environment
  // belongs to the instance the environment names, which may not be the one in use here.
  if (envToken && accountErr) {
    auto named = git::EnvHost(authcmd::envOf(env)).value;
    // No name at all is made into an error, so that it takes the same branch as a name that cannot
    // be resolved.
    auto resolved = named.empty() ? Result<std::string>(Fail(errors::New("none")))
                                  : settings::ResolveHost(named, snap.Hosts.Hosts);
    if (!resolved) {
      return check("Account", "failed",
                   "VORNA_TOKEN is set, but neither VORNA_CLI_HOST nor VORNA_INSTANCE_URL names its instance",
                   "export VORNA_INSTANCE_URL=" + first.Host);
    }
    if (*resolved != first.Host) {
      return check(
          "Account", "failed",
          "VORNA_TOKEN belongs to " + *resolved + ", but the instance here is " + labelOf(first.Host, first.HostSource),
          "pass --host " + *resolved + " or -R a repository there, or unset VORNA_TOKEN");
    }
  }
  if (accountErr) {
    auto [problem, remedy] = explained(env, ctx, accountErr, fallback);
    // With VORNA_TOKEN set, the remedy has to be about the variable, so the one split from the
    // explanation is dropped.
    return check("Account", "failed", problem, envToken ? fallback : remedy);
  }
  auto [limited, cancel] = vn::WithTimeout(ctx, networkDeadline);
  auto login = authcmd::currentLogin(env, limited, *full.client);
  if (!login) {
    cancel();
    // Only the problem is taken from the explanation; the remedy here is the fallback, which fits
    // the credential's source.
    auto problem = explained(env, ctx, login.error(), "").first;
    return check("Account", "failed", full.User.empty() ? problem : full.User + ": " + problem, fallback);
  }
  std::string detail = labelOf(*login, full.UserSource) + " \u00b7 credential valid";
  // Scopes are added when the instance tells them. An error or an empty list leaves the check ok
  // without them.
  if (auto scopes = authcmd::tokenScopes(limited, *full.client); scopes && !scopes->empty()) {
    detail += " \u00b7 scopes: " + text::Join(*scopes, ", ");
  }
  cancel();
  return check("Account", "ok", detail);
}

// Reading the default branch shows that the repository exists and that this account can see it.
// The target must come with a client.
doctorCheck repositoryCheck(commandEnv& env, const Context& ctx, const target& full) {
  auto [limited, cancel] = vn::WithTimeout(ctx, networkDeadline);
  auto branch = services::Repositories{*full.client}.DefaultBranch(limited, full.Repo);
  cancel();
  const std::string label = labelOf(full.Repo, full.RepoSource);
  if (!branch) {
    auto [problem, remedy] = explained(env, ctx, branch.error(), "check the remote URL, or pass -R OWNER/REPO");
    return check("Repository", "failed", label + ": " + problem, remedy);
  }
  return check("Repository", "ok", label + " \u00b7 default branch " + *branch);
}

// With an empty instance just the version is checked, which is how diagnose uses it when settings
// or the instance are missing. Otherwise it also reports whether vn is the credential helper
// there.
doctorCheck gitCheck(commandEnv& env, const Context& ctx, const std::string& instance) {
  auto runner = authcmd::quietGit(env);
  // A missing runner becomes an error here and leaves at the next line, so the runner can be
  // dereferenced further down.
  auto version = runner ? runner->Output(ctx, env.global().cwd, false, {"--version"})
                        : Result<std::string>(Fail(errors::New("no git runner")));
  if (!version) return check("Git", "failed", "Git is not installed or cannot run", "install Git");
  const std::string shown(text::TrimSpace(*version));
  if (instance.empty()) return check("Git", "ok", shown);
  auto scope = git::HelperScope(ctx, *runner, env.global().cwd, instance);
  if (!scope.empty()) return check("Git", "ok", shown + " \u00b7 vn is the credential helper (" + scope + ")");
  // A warning and not a failure: the helper matters only to those who push over HTTPS with this
  // account.
  return check("Git", "warning", shown + " \u00b7 credential helper not configured for " + instance,
               "vn auth setup-git, if pushes over HTTPS should use this account");
}

// Holds both the key's name and its environment variable, so the suggested commands and
// environmentSSHHost speak of the same setting.
constexpr const auto& sshHostKey = settings::InstanceKey("ssh_host");

// Gives no check at all when SSH plays no part: no unknown endpoint, no SSH host configured and a
// protocol other than ssh. The error has to be the one from looking for the repository, as it
// carries the remote's endpoint.
std::optional<doctorCheck> sshCheck(const Error& firstErr, const std::string& source, const target& t) {
  // Comes before the configured SSH host: a remote that led to no repository is the more pressing
  // matter, even if the instance has an SSH host set.
  if (const auto* ssh = errors::As<settings::SSHRemoteError>(firstErr);
      t.Repo.empty() && ssh && !ssh->Endpoint.empty()) {
    std::string fix = ssh->Fix();
    // When the error points to no environment setting and no instance, the fix is worded for the
    // instance in use, with "if" because the endpoint may belong to another.
    if (!ssh->Environment && ssh->Instance.empty())
      fix = fmt::format("vn config set {} {} --host {}, if it is the SSH host of {}", sshHostKey.name, ssh->Endpoint,
                        t.Host, t.Host);
    return check("SSH", "warning", "the Git remote connects to " + ssh->Endpoint + ", which is no instance's SSH host",
                 fix);
  }
  if (!t.host.SSHHost.empty()) return check("SSH", "ok", "remotes connect to " + t.host.SSHHost + " (" + source + ")");
  if (t.gitProtocol == "ssh") {
    return check(
        "SSH", "warning", "remotes connect to the web host on port 22",
        fmt::format("vn config set --host {} {} HOST:PORT, if SSH listens elsewhere", t.Host, sshHostKey.name));
  }
  return std::nullopt;
}

// VORNA_TOKEN and VORNA_INSTANCE_SSH_HOST together, for this instance.
bool environmentSSHHost(commandEnv& env, const std::string& instance, const settings::Snapshot& snap) {
  // Both variables have to be set, and the instance named by the environment has to resolve to
  // this one. In any other case sshCheck shows the settings key as the source.
  if (env.getenv("VORNA_TOKEN").empty() || env.getenv(sshHostKey.environment).empty()) return false;
  auto named = git::EnvHost(authcmd::envOf(env)).value;
  if (named.empty()) return false;
  auto resolved = settings::ResolveHost(named, snap.Hosts.Hosts);
  return resolved && *resolved == instance;
}

// Runs the checks in the order they are shown, later ones relying on what earlier ones found.
// Unreadable settings or no instance end it early, with Git still checked because it needs
// neither.
doctorReport diagnose(commandEnv& env, const Context& ctx) {
  doctorReport report;
  auto& checks = report.Checks;
  auto [snap, serr] = env.loadSettings();
  if (serr) {
    checks.push_back(
        check("Config", "failed", serr.Message(), "repair or move the file; vn config path prints both files"));
    checks.push_back(gitCheck(env, ctx, ""));
    return report;
  }
  checks.push_back(check("Config", "ok", settingsFiles(env.settingsDir())));

  // Finds instance, account and repository without asking for a client, so that a credential
  // problem is left for the second request below.
  targetRequest discover;
  discover.needsRepo = true;
  target first;
  Error firstErr;
  {
    auto resolved = env.resolveRequest(ctx, discover);
    first = std::move(resolved.Value);
    firstErr = resolved.Err;
  }
  // Kept apart because the retry overwrites firstErr, while the repository's detail and sshCheck
  // still need the reason why no repository was found.
  const Error discoveryErr = firstErr;
  // Outside a clone the instance and the account can still be checked, so the request is repeated
  // without a repository. This is not done if --repo or VORNA_CLI_REPO named one, as the error is
  // then about what the user asked for.
  if (firstErr && clierr::ExitCode(firstErr) == 2 && env.global().repo.empty() &&
      env.getenv("VORNA_CLI_REPO").empty()) {
    auto resolved = env.resolveRequest(ctx, targetRequest{});
    first = std::move(resolved.Value);
    firstErr = resolved.Err;
  }
  // Filled in before the next return, so the report holds what is known even without an instance.
  report.Host = first.Host;
  report.User = first.User;
  report.Repo = first.Repo;
  report.HostSource = first.HostSource;
  report.UserSource = first.UserSource;
  report.RepoSource = first.RepoSource;

  if (first.Host.empty()) {
    // The host can be empty without an error. One is made up so that the explanation below has
    // something to work on.
    if (!firstErr) firstErr = errors::New("no instance chosen");
    auto [problem, remedy] = explained(env, ctx, firstErr, "vn auth login --host URL, or pass --host");
    checks.push_back(check("Instance", "failed", problem, remedy));
    checks.push_back(gitCheck(env, ctx, ""));
    return report;
  }
  if (!first.host.ClientCert.empty()) checks.push_back(clientCertificateCheck(first.host));
  if (!first.host.Headers.empty()) checks.push_back(headersCheck(env, first));

  target full;
  Error accountErr;
  {
    auto [limited, cancel] = vn::WithTimeout(ctx, networkDeadline);
    targetRequest connect;
    // Asks for a repository only if one was found before; otherwise its absence would come back as
    // an error and be shown as an account problem.
    connect.needsRepo = !first.Repo.empty();
    connect.withClient = true;
    auto resolved = env.resolveRequest(limited, connect);
    full = std::move(resolved.Value);
    accountErr = resolved.Err;
    cancel();
  }
  // Without a working account the instance is still asked, with a client that has no token, so
  // that the two problems are told apart.
  ClientRef client = !accountErr && full.client ? full.client : env.instanceClient(first.Host, "", first.host);
  checks.push_back(instanceCheck(env, ctx, client, first));

  // The last check is the instance's, pushed just above; another push in between would make this
  // test look at the wrong one.
  if (checks.back().Status == "failed") {
    std::string detail = "not checked while the instance does not answer";
    if (!first.User.empty()) detail = first.User + ": " + detail;
    checks.push_back(check("Account", "skipped", detail));
    // Also makes the repository check below report itself as skipped.
    accountErr = errors::New("instance does not answer");
  } else {
    if (!accountErr) {
      // Takes the user from the second request, the one whose credential is about to be checked.
      report.User = full.User;
      report.UserSource = full.UserSource;
    }
    checks.push_back(accountCheck(env, ctx, accountErr, first, snap, full));
  }

  if (!first.Repo.empty()) {
    if (accountErr) {
      checks.push_back(check("Repository", "skipped",
                             labelOf(first.Repo, first.RepoSource) + "; not checked without a working account"));
    } else {
      checks.push_back(repositoryCheck(env, ctx, full));
    }
  } else {
    std::string detail = "none: not in a clone of a repository on " + first.Host;
    // The general "repository required" message says no more than the detail above. Another
    // discovery error, such as one about the remote, says why and replaces it.
    if (discoveryErr && !text::HasPrefix(discoveryErr.Message(), git::ErrRepositoryRequired.Message())) {
      detail = discoveryErr.Message();
    }
    checks.push_back(check("Repository", "skipped", detail));
  }

  checks.push_back(gitCheck(env, ctx, first.Host));
  const std::string sshSource(environmentSSHHost(env, first.Host, snap) ? sshHostKey.environment : sshHostKey.name);
  if (auto ssh = sshCheck(discoveryErr, sshSource, first)) checks.push_back(*ssh);
  return report;
}

// Writes the report first and fails afterwards, so the checks are printed even when the command
// exits with an error. Only "failed" counts towards that, but the total includes skipped checks
// and warnings: one failure among five gives "1 of 5 checks failed".
Error runDoctor(commandEnv& env, doctorOptions&) {
  auto report = diagnose(env, env.ctx());
  const auto failed = std::count_if(report.Checks.begin(), report.Checks.end(),
                                    [](const doctorCheck& c) { return c.Status == "failed"; });
  Error err = !env.global().json.empty() ? env.writeJSON(report)
                                         : env.writeHuman(doctorTable(report.Checks, env.display()));
  if (err) return err;
  if (failed > 0) return errors::Format("{} of {} checks failed", failed, report.Checks.size());
  return Error();
}

std::unique_ptr<cli::Command> doctorCommand(application& app, runFunc<doctorOptions> run = {}) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<doctorOptions>();
  cmd->Use = "doctor";
  cmd->Long =
      "Check the setup that commands in this directory use: the settings files, the instance, its configured "
      "headers and whether it answers, the account and its credential, the repository, and Git.\n\n"
      "Each problem comes with the command that fixes it. vn doctor fails when a check fails; warnings and "
      "skipped checks do not count.";
  cmd->Example =
      "$ vn doctor\n"
      "# Check another repository on another instance\n"
      "$ vn doctor -R vorna.example.com/OWNER/REPO\n"
      "# Only the failed checks\n"
      "$ vn doctor --jq '.checks[] | select(.status == \"failed\")'";
  cmd->Args = usageArgs(cli::NoArgs);
  declare(*cmd, {.output = outputKind::fields, .offline = true, .reports = true});
  if (!run) run = runFunc<doctorOptions>(runDoctor);
  bindRun(app, *cmd, o, std::move(run));
  return jsonOutput<doctorReport>(std::move(cmd));
}

// The initializer registers the command when the program starts, before main, so nothing here has
// to call doctorCommand by name.
const bool doctorRegistered = registerCommand({
    .name = "doctor",
    .summary = "Check vn's setup for this directory",
    .build = [](application& app) { return doctorCommand(app); },
});

}  // namespace

}  // namespace vn::app
