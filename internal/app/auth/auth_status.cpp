// vn auth status: every account vn can use, whether its credential is there
// and, with --verify, whether its instance still accepts it.
#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/frame/json_output.h"
#include "internal/auth/oauth.h"
#include "internal/clierr/clierr.h"
#include "internal/git/credentials.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/time_text.h"
#include "internal/services/errors.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// One row per stored account or environment token. accountStatus and environmentStatus fill it,
// runAuthStatus merges and sorts the rows, then they go out as JSON, a table or text, and the text
// and table paths read them again to choose the exit error. An empty optional means "not known":
// Verified stays empty unless --verify ran, which differs from false.
struct authStatusRow {
  std::string Host;
  std::string User;
  bool Active = false;
  std::string Method;
  std::string Store;
  bool Available = false;
  std::optional<data::Time> ExpiresAt;
  std::optional<bool> Verified;
  std::optional<std::vector<std::string>> Scopes;
  std::optional<std::string> Error;
  std::optional<std::string> GitHelper;

  // Not written: the account's settings and the verification error.
  std::optional<settings::Account> account;
  // Keeps the typed error beside the text in Error, because unanswered() classifies by type and
  // status and could not do so from a message.
  vn::Error err;
  bool environment = false;

  // Without --verify, Verified is empty and the presence of the credential decides. With it,
  // Available true and Verified false gives not usable.
  bool usable() const { return Available && (!Verified || *Verified); }
  bool unanswered() const;
};
// These keys are what --json selects and what the help text tells scripts to read, so renaming one
// breaks callers.
VN_RECORD(authStatusRow, VN_FIELD(Host, "host"), VN_FIELD(User, "user"), VN_FIELD(Active, "active"),
          VN_FIELD(Method, "method"), VN_FIELD(Store, "credential_store"), VN_FIELD(Available, "credential_available"),
          VN_FIELD(ExpiresAt, "expires_at"), VN_FIELD(Verified, "verified"), VN_FIELD(Scopes, "scopes"),
          VN_FIELD(Error, "error"), VN_FIELD(GitHelper, "git_credential_helper"));

// Separates "the instance gave no verdict" from "the credential was refused", which decides the
// exit error in runAuthStatus. A row without err is never unanswered, so a credential found
// missing without --verify counts as rejected.
bool authStatusRow::unanswered() const {
  if (!err) return false;
  if (services::IsUnanswered(err) || errors::As<auth::outageError>(err)) return true;
  if (auto api = services::AnswerOf(err)) {
    // Rate limiting and server errors are replies, but say nothing about the credential: 503
    // returns true here, while 401 goes on to the timeout checks.
    if (api->Status == 429 || api->Status >= 500) return true;
  }
  return errors::HasRequestTimeout(err) || expired(err) || errors::Is(err, context::DeadlineExceeded);
}

namespace authcmd {
namespace {

data::Time timeOf(const std::chrono::sys_time<std::chrono::nanoseconds>& at) { return data::Time::From(at); }

// Explain's text for a stored credential: the environment token is out of
// the picture.
std::string explainStored(commandEnv& env, const Context& ctx, const Error& err) {
  return env.explain(ctx, err, true).Message();
}

// Works in two steps: look up the credential locally, then, if verify is set, refresh and test it
// against the instance. Failures reported by these calls go into the row rather than to the
// caller, so one bad account does not stop the listing.
authStatusRow accountStatus(commandEnv& env, const Context& ctx, const std::string& instance,
                            const settings::Host& host, const std::string& name, bool verify) {
  // at() throws for an unknown name; the caller takes name from iterating host.Users, so the entry
  // exists.
  const auto& account = host.Users.at(name);
  authStatusRow row;
  row.Host = instance;
  row.User = name;
  row.Active = name == host.User;
  row.Method = account.AuthMethod;
  row.Store = account.CredentialStore;
  row.account = account;
  std::string token;
  std::optional<auth::Credential> loaded;
  // A signing account counts as available without asking the credential store, so its token stays
  // empty when it reaches verifyAccount.
  if (signing(account)) {
    row.Available = true;
  } else if (!env.credentialStore()) {
    row.Error = "no credential store";
  } else {
    auto cred = env.credentialStore()->Load(instance, name, account.CredentialStore);
    if (cred) {
      row.Available = true;
      loaded = *cred;
      token = cred->AccessToken;
      if (account.AuthMethod == "oauth" && cred->ExpiresAt) row.ExpiresAt = timeOf(*cred->ExpiresAt);
    } else {
      // Any load failure lands here, with Available left false and the store's own message as the
      // reason.
      row.Error = cred.error().Message();
    }
  }
  if (!verify) return row;

  vn::Error verr;
  if (!row.Available) {
    verr = errors::New("credential unavailable");
  } else {
    bool ready = true;
    // OAuth accounts are refreshed before the check, so the token being verified is the one the
    // refresh returned, not the one loaded above. If the refresh fails, ready stays false and
    // verifyAccount is skipped.
    if (account.AuthMethod == "oauth") {
      if (!env.accounts().refresh) {
        verr = errors::New("OAuth refresh is not available");
        ready = false;
      } else {
        // Built with an empty token because only its HTTP member is needed for the refresh.
        auto tokenless = env.instanceClient(instance, "", host);
        auto fresh = env.accounts().refresh(ctx, instance, name, tokenless->HTTP, env.now());
        if (!fresh) {
          verr = fresh.error();
          ready = false;
        } else {
          token = fresh->AccessToken;
          // The expiry read from the store belongs to the previous token. Clearing it first keeps
          // it from surviving when the fresh credential has no expiry.
          row.ExpiresAt.reset();
          if (fresh->ExpiresAt) row.ExpiresAt = timeOf(*fresh->ExpiresAt);
        }
      }
    }
    if (ready) {
      auto scopes = verifyAccount(env, ctx, currentPromptState(env), instance, name, host, account, token);
      if (scopes) {
        row.Scopes = *scopes;
      } else {
        verr = scopes.error();
      }
    }
  }
  // False covers both a refusal and no answer; err, set next, is what tells them apart.
  row.Verified = !verr;
  row.err = verr;
  if (verr) row.Error = explainStored(env, ctx, verr);
  return row;
}

// Returns nothing when VORNA_TOKEN is unset or empty. The owner of the token is learned only by
// asking the instance, so User stays empty without --verify or when that request fails.
std::optional<authStatusRow> environmentStatus(commandEnv& env, const Context& ctx, bool verify,
                                               const settings::Instances& instances) {
  auto token = env.getenv("VORNA_TOKEN");
  if (token.empty()) return std::nullopt;
  authStatusRow row;
  row.Method = "token";
  row.Store = "environment";
  row.Active = true;
  row.Available = true;
  row.environment = true;
  auto named = git::EnvHost(envOf(env)).value;
  // No host named and a host that does not resolve both become a failed result, so one branch
  // handles them.
  auto resolved = named.empty() ? Result<std::string>(Fail(errors::New("none")))
                                : settings::ResolveHost(named, instances);
  if (!resolved) {
    // Host stays empty on this path, which runAuthStatus later uses to pick the remedy. err stays
    // empty too, so the row counts as rejected, not unanswered.
    row.Available = false;
    row.Error = "VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL naming its instance";
    return row;
  }
  row.Host = *resolved;
  if (!verify) return row;
  settings::Host host;
  if (auto it = instances.find(row.Host); it != instances.end()) host = it->second;
  auto client = env.instanceClient(row.Host, token, host);
  // The ten seconds are shared by the login and scope requests: a login that takes eight leaves
  // two for the scopes.
  auto [limited, cancel] = vn::WithTimeout(ctx, std::chrono::seconds(10));
  auto login = currentLogin(env, limited, *client);
  if (login) {
    row.User = *login;
    row.Verified = true;
    auto scopes = tokenScopes(limited, *client);
    // Failing to read the scopes does not undo the verification; the row just shows none.
    if (scopes) row.Scopes = *scopes;
  } else {
    row.Verified = false;
    row.err = login.error();
    // Uses ctx rather than limited, whose deadline may be what caused the error.
    row.Error = env.explain(ctx, login.error()).Message();
  }
  cancel();
  return row;
}

std::string colored(bool on, std::string_view color, const std::string& s) {
  // The closing reset ends all styling, so styled pieces are placed side by side and not nested.
  if (!on) return s;
  return fmt::format("\x1b[{}m{}\x1b[0m", terminal::ColorCode(color), s);
}
std::string bold(bool on, const std::string& s) { return on ? "\x1b[1m" + s + "\x1b[0m" : s; }

// Joins a subject and its notes with middle dots, as in "Using VORNA_TOKEN from the environment ·
// verified". Names, scopes and errors pass through SafeLine before color codes are added around
// them.
std::string statusLine(const terminal::Display& d, const authStatusRow& row) {
  std::string subject;
  if (!row.environment) {
    subject = "Logged in as " + bold(d.Color, terminal::SafeLine(row.User)) + " " +
              colored(d.Color, "muted", "(" + methodDescription(row.account.value_or(settings::Account{})) + ")");
  } else if (!row.User.empty()) {
    subject = "Using VORNA_TOKEN from the environment as " + bold(d.Color, terminal::SafeLine(row.User));
  } else {
    subject = "Using VORNA_TOKEN from the environment";
  }
  std::vector<std::string> notes;
  if (!row.environment && row.Active) notes.push_back("active");
  if (row.ExpiresAt) {
    auto nowT = d.Now.IsZero() ? data::Time::Now() : d.Now;
    // Before is strict, so a token whose expiry equals the current time is shown as expired.
    // ExpiresAt is set only for OAuth accounts, which is why the other note can promise a refresh.
    if (nowT.Before(*row.ExpiresAt)) {
      notes.push_back("token expires " + terminal::RelativeTime(nowT, *row.ExpiresAt));
    } else {
      notes.push_back("token expired; vn refreshes it when used");
    }
  }
  // A failed check adds no note here; its reason appears through Error below.
  if (row.Verified && *row.Verified) {
    if (row.Scopes && !row.Scopes->empty()) {
      notes.push_back("verified, scopes: " + terminal::SafeLine(text::Join(*row.Scopes, ", ")));
    } else {
      notes.push_back("verified");
    }
  }
  if (row.Error) notes.push_back(colored(d.Color, "red", terminal::SafeLine(*row.Error)));
  if (notes.empty()) return subject;
  return subject + " \u00b7 " + text::Join(notes, " \u00b7 ");
}

// Off a terminal it writes a plain table, one line per row; on a terminal it writes a block per
// host. The blocks rely on rows being sorted by Host, otherwise the same heading would appear more
// than once.
Error writeAuthStatus(commandEnv& env, const std::vector<authStatusRow>& rows,
                      const std::function<std::string(const std::string&)>& helperScope) {
  auto d = env.display();
  if (!d.TTY) {
    listSpec<authStatusRow> spec;
    // Must match the number of cells built below. The columns get no titles here, so a cell is
    // known by its position, and an empty Verified cell means not checked.
    spec.Columns.resize(9);
    spec.Row = [](const authStatusRow& r) {
      auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
      return std::vector<terminal::Cell>{
          {.Text = r.Host},
          {.Text = r.User},
          {.Text = flag(r.Active)},
          {.Text = r.Method},
          {.Text = r.Store},
          {.Text = flag(r.Available)},
          {.Text = r.Verified ? flag(*r.Verified) : ""},
          {.Text = r.ExpiresAt ? data::Timestamp(*r.ExpiresAt) : ""},
          {.Text = r.Error.value_or("")},
      };
    };
    return env.writeTable(rows, spec, 1, false, 0, false);
  }
  std::string out;
  // The inner loop advances i, always by at least one because the first row matches its own host.
  // With hosts a, a, b the passes cover rows 0 to 1, then row 2.
  for (std::size_t i = 0; i < rows.size();) {
    const std::string& host = rows[i].Host;
    if (i > 0) out += "\n";
    out += bold(d.Color, host.empty() ? std::string("unknown instance") : terminal::SafeLine(host)) + "\n";
    bool tokenAccounts = false;
    for (; i < rows.size() && rows[i].Host == host; ++i) {
      const auto& r = rows[i];
      auto mark = r.usable() ? colored(d.Color, "green", "\u2713") : colored(d.Color, "red", "X");
      out += "  " + mark + " " + statusLine(d, r) + "\n";
      // Only stored accounts that use a token make the Git helper line relevant; environment and
      // signing rows do not.
      if (!r.environment && r.account && !signing(*r.account)) tokenAccounts = true;
    }
    if (tokenAccounts) {
      auto scope = helperScope(host);
      std::string line = scope.empty() ? "Git credential helper: not configured; run vn auth setup-git"
                                       : "Git credential helper: configured (" + scope + ")";
      out += "  " + colored(d.Color, "muted", "- " + line) + "\n";
    }
  }
  return env.writeHuman(out);
}

}  // namespace

// Gathers stored accounts, then the environment token, sorts and prints, and only afterwards turns
// bad rows into an error, so the listing appears even when the command fails.
Error runAuthStatus(commandEnv& env, authStatusOptions& o) {
  const bool verify = o.verify;
  auto ctx = env.ctx();
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  auto instances = environmentHosts(env, snap.Hosts.Hosts);
  if (!instances) return instances.error();
  std::string hostFilter;
  if (!env.global().host.empty()) {
    auto r = settings::ResolveHost(env.global().host, *instances);
    if (!r) return clierr::Wrap(clierr::Exit::Usage, r.error());
    hostFilter = *r;
  }
  const std::string asked = env.selectedUser().first;

  std::vector<authStatusRow> rows;
  for (const auto& [url, host] : *instances) {
    if (!hostFilter.empty() && url != hostFilter) continue;
    for (const auto& [name, account] : host.Users) {
      // Account names match without regard to case, so asking for "Ann" finds "ann".
      if (!asked.empty() && !text::EqualFold(name, asked)) continue;
      rows.push_back(accountStatus(env, ctx, url, host, name, verify));
    }
  }
  auto fromEnv = environmentStatus(env, ctx, verify, *instances);
  // The filter comes after the call because the token's host is known only once resolved. A row
  // with no host is therefore kept only when no host was asked for.
  if (fromEnv && (hostFilter.empty() || fromEnv->Host == hostFilter)) {
    for (auto& r : rows) {
      if (r.Host != fromEnv->Host) continue;
      // Has to run before Active is cleared below, since it reads it. User is filled only by a
      // successful --verify, so there is no warning without one.
      if (r.Active && !fromEnv->User.empty() && !text::EqualFold(r.User, fromEnv->User)) {
        env.warn(fmt::format("VORNA_TOKEN authenticates as {}, not the active account {}; commands on {} act as {}",
                             terminal::SafeLine(fromEnv->User), terminal::SafeLine(r.User), fromEnv->Host,
                             terminal::SafeLine(fromEnv->User)));
      }
      // The environment token takes the place of the active account on its instance, even when its
      // own row is dropped by the account filter below.
      r.Active = false;
    }
    // A token with an unknown owner is kept, as it may be the account asked for. Asking for "ann"
    // keeps "" and "Ann" but drops "bob".
    if (asked.empty() || fromEnv->User.empty() || text::EqualFold(asked, fromEnv->User)) rows.push_back(*fromEnv);
  }
  // Grouping by host is what writeAuthStatus depends on. Within a host the environment row comes
  // first, and a row with an empty Host sorts ahead of all named ones.
  std::stable_sort(rows.begin(), rows.end(), [](const authStatusRow& x, const authStatusRow& y) {
    if (x.Host != y.Host) return x.Host < y.Host;
    if (x.environment != y.environment) return x.environment;
    return x.User < y.User;
  });

  std::map<std::string, std::string> scopes;
  // Remembers the answer per host, including an empty one, so accounts sharing an instance cause a
  // single lookup. A missing Git runner reads as "not configured".
  auto helperScope = [&](const std::string& host) -> std::string {
    if (auto it = scopes.find(host); it != scopes.end()) return it->second;
    auto runner = quietGit(env);
    std::string s = runner ? git::HelperScope(ctx, *runner, env.global().cwd, host) : "";
    scopes[host] = s;
    return s;
  };

  // Returns before the empty check and the tally below, so missing or rejected credentials show up
  // in the data and not as a failure.
  if (!env.global().json.empty()) {
    for (auto& r : rows) {
      if (r.Host.empty()) continue;
      auto s = helperScope(r.Host);
      if (!s.empty()) r.GitHelper = s;
    }
    return env.writeJSON(rows);
  }
  if (rows.empty()) {
    if (!asked.empty()) {
      // An empty error means no instance has any accounts and none was named, so the more general
      // messages below apply.
      if (auto e = unknownAccountError(*instances, hostFilter, asked)) return clierr::Wrap(clierr::Exit::Auth, e);
    }
    if (!hostFilter.empty()) {
      return clierr::Wrap(clierr::Exit::Auth,
                          errors::Format("not logged in to {}; run vn auth login --host {}", hostFilter, hostFilter));
    }
    return clierr::Wrap(clierr::Exit::Auth, errors::New("not logged in to any Vorna instance; run vn auth login"));
  }
  if (auto e = writeAuthStatus(env, rows, helperScope)) return e;

  // Points into rows, which must not be changed or reordered from here on.
  std::vector<const authStatusRow*> rejected;
  int unanswered = 0;
  for (const auto& r : rows) {
    if (r.usable()) continue;
    if (r.unanswered()) {
      ++unanswered;
    } else {
      rejected.push_back(&r);
    }
  }
  const int total = static_cast<int>(rows.size());
  if (rejected.empty() && unanswered == 0) return Error();
  if (rejected.empty()) {
    // Left without Exit::Auth, unlike the rejected case: no credential was refused, and the help
    // text documents exit code 1 for this.
    return errors::Format(
        "{} of {} credentials could not be checked because their instance did not answer; check --host or your "
        "network",
        unanswered, total);
  }
  const authStatusRow* envRow = nullptr;
  for (const auto* r : rejected) {
    if (r->environment) envRow = r;
  }
  std::string remedy = "log in again with vn auth login";
  if (envRow) {
    remedy = envRow->Host.empty() ? "set VORNA_INSTANCE_URL to the instance of VORNA_TOKEN"
                                  : "fix or unset VORNA_TOKEN";
    // There is at most one environment row, so a second rejected row must be a stored account that
    // needs its own login.
    if (rejected.size() > 1) remedy += ", or log in again with vn auth login";
  }
  if (unanswered > 0) {
    remedy += fmt::format("; {} more could not be checked because their instance did not answer", unanswered);
  }
  // One rejection outweighs any number of unanswered rows. With four rows, one usable, two
  // rejected and one unanswered, the message says "2 of 4" and the remedy ends with "1 more could
  // not be checked".
  return clierr::Wrap(clierr::Exit::Auth, errors::Format("{} of {} credentials cannot authenticate; {}",
                                                         static_cast<int>(rejected.size()), total, remedy));
}

std::unique_ptr<cli::Command> authStatusCommand(application& app, runFunc<authStatusOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the flag below writes into it through a raw pointer and bindRun takes the same
  // object, both needed after this function returns.
  auto o = std::make_shared<authStatusOptions>();
  cmd->Use = "status";
  cmd->Long =
      "Show the accounts vn can use on each instance, which one is active, and how they authenticate. A "
      "VORNA_TOKEN in the environment replaces the active account of its instance.\n\nThe command fails with exit "
      "code 4 when there is no account, or when a credential is missing or rejected, and with exit code 1 when "
      "--verify gets no answer from an instance. With --json it exits 0 either way; scripts read "
      "credential_available, verified and error.";
  cmd->Example =
      "$ vn auth status\n"
      "# Check the credentials against their instances\n"
      "$ vn auth status --verify\n"
      "$ vn auth status --host vorna.example.com --json user,credential_available,verified";
  cmd->Args = usageArgs(cli::NoArgs);
  cmd->Flags().BoolVar(&o->verify, "verify", "", false, "Check each credential against its instance");
  bindRun(app, *cmd, o, std::move(run));
  return jsonOutput<authStatusRow>(std::move(cmd));
}

}  // namespace authcmd

// Explains why an asked account was not found. A named instance is used as is; otherwise a sole
// instance with accounts is blamed, several give a general message, and none gives an empty error
// for the caller to handle.
Error unknownAccountError(const settings::Instances& instances, const std::string& instance,
                          const std::string& account) {
  std::vector<std::string> candidates;
  for (const auto& [url, host] : instances) {
    if (!host.Users.empty() && (instance.empty() || url == instance)) candidates.push_back(url);
  }
  auto errorOn = [&](const std::string& url) {
    target t;
    t.Host = url;
    // An instance absent from the settings leaves t.host at its default, so the error is built as
    // for a host with no known accounts.
    if (auto it = instances.find(url); it != instances.end()) t.host = it->second;
    t.HostSource = "--host";
    return t.accountError(account);
  };
  if (!instance.empty()) return errorOn(instance);
  if (candidates.size() == 1) return errorOn(candidates.front());
  if (candidates.size() >= 2) {
    return errors::Format("account {} is not logged in on any instance", text::Quote(account));
  }
  return Error();
}

}  // namespace vn::app
