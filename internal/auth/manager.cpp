/*
 * Keeps the host settings and the separately stored credentials in step. Registration and logout
 * run inside a settings transaction: the callback changes the credential store first, edits the
 * snapshot after that, and hands back a rollback that restores the credential if the settings
 * cannot be written. Refresh checks the token once outside the settings lock and again under it,
 * so that processes sharing an account do not each spend the refresh token. Requests from git take
 * that same path for OAuth accounts and read the store directly for token accounts.
 */
#include "internal/auth/manager.h"

#include <utility>
#include <vector>

#include "internal/auth/oauth.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/settings/snapshot.h"

namespace vn::auth {
namespace {

// Everything but the two signing methods counts as stored, so an empty or unknown method also
// leads to a credential lookup and delete.
bool hasStoredCredential(const settings::Account& a) { return a.AuthMethod != "ssh" && a.AuthMethod != "httpsign"; }

// Undo steps run last first; every one runs, and all failures are reported.
struct Undo {
  // A step is pushed before an old credential is deleted or overwritten, and after a new one is
  // saved.
  std::vector<std::function<Error()>> steps;
  // The reverse order matters when old and new share one slot: the steps are then "save old,
  // delete new", and running them forwards would delete the credential just restored.
  Error run() const {
    std::vector<Error> errs;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (auto err = (*it)()) errs.push_back(err);
    }
    return errs.empty() ? Error() : errors::Join(std::move(errs));
  }
};

}  // namespace

std::string UnsavedRefreshError::Message() const {
  return "OAuth token was refreshed but could not be saved, so the stored credential may be stale; "
         "run vn auth login if later commands are refused: " +
         Err.Message();
}

// Null is refused before the dereference, since the constructor takes references. The manager
// keeps pointers to both stores, so they must outlive it.
Result<Manager> NewManager(settings::Store* settings, const Store* credentials) {
  if (!settings) return Fail(errors::New("account manager requires a settings store"));
  if (!credentials) return Fail(errors::New("account manager requires a credential store"));
  return Manager(*settings, *credentials);
}

bool needsRefresh(const Credential& c, std::chrono::system_clock::time_point now) {
  if (!c.ExpiresAt) return false;
  // The bound is inclusive: at 12:00 an expiry of 12:05 needs a refresh and one of 12:06 does not.
  // An expiry already past needs one too.
  return !(now + std::chrono::minutes(5) < *c.ExpiresAt);
}

settings::Host HostOptions::Apply(const settings::Host& host) const {
  settings::Host h = host;
  if (!OAuthClientID.empty()) h.OAuthClientID = OAuthClientID;
  // A login can turn this on but not off; false leaves the host's value as it was.
  h.Insecure = h.Insecure || Insecure;
  // Certificate and key change as a pair, so an old key does not stay beside a new certificate. A
  // key given without a certificate is ignored.
  if (!ClientCert.empty()) {
    h.ClientCert = ClientCert;
    h.ClientKey = ClientKey;
  }
  return h.WithHeaders(Headers);
}

Error Manager::Register(const std::string& instance, const std::string& account, const std::string& store_kind,
                        const std::string& auth_method, const HostOptions& options, const Credential& credential) {
  settings::Account record;
  record.AuthMethod = auth_method;
  record.CredentialStore = store_kind;
  return registerAccount(instance, account, options, &credential, record);
}

Error Manager::RegisterHTTPSign(const std::string& instance, const std::string& account, settings::Account record,
                                const HostOptions& options) {
  if (record.AuthMethod != "ssh" && record.AuthMethod != "httpsign")
    return errors::New("HTTP signature registration requires auth_method ssh or httpsign");
  // These accounts have no stored credential, so a store kind passed in by the caller is dropped
  // instead of reaching the settings.
  record.CredentialStore.clear();
  return registerAccount(instance, account, options, nullptr, record);
}

// Shared by both kinds of registration; a null credential means a signing account. The snapshot is
// edited last, after the credential steps that can fail.
Error Manager::registerAccount(const std::string& instance, const std::string& account, const HostOptions& options,
                               const Credential* credential, const settings::Account& record) {
  const Store& creds = *credentials_;
  return settings_->Transaction(settings::TargetHosts, [&](settings::Snapshot& snap) -> Partial<settings::Rollback> {
    settings::Host host;
    if (auto it = snap.Hosts.Hosts.find(instance); it != snap.Hosts.Hosts.end()) host = it->second;

    // An exact key first; else the last key equal ignoring case in the
    // map's (byte) order.
    std::string old_key = account;
    const settings::Account* old = nullptr;
    if (auto it = host.Users.find(account); it != host.Users.end()) {
      old = &it->second;
    } else {
      for (const auto& [key, acc] : host.Users) {
        if (text::EqualFold(key, account)) {
          old_key = key;
          old = &acc;
        }
      }
    }
    if (old && !options.Replace) return {nullptr, errors::New("account already configured")};

    auto undo = std::make_shared<Undo>();
    // Made while the list is still empty, yet steps pushed later do run, because the lambda shares
    // the Undo. That also keeps the steps alive after this callback returns.
    settings::Rollback rollback = [undo] { return undo->run(); };

    const bool old_stored = old && hasStoredCredential(*old);
    if (old_stored) {
      const settings::Account old_rec = *old;
      // An old credential that cannot be loaded does not block the replacement; there is just
      // nothing to restore later.
      if (auto prev = creds.Load(instance, old_key, old_rec.CredentialStore)) {
        Credential saved = *prev;
        undo->steps.push_back([&creds, instance, old_key, old_rec, saved] {
          return creds.Save(instance, old_key, old_rec.CredentialStore, saved);
        });
      }
      // A save under the same name and store replaces the old secret in place. Another spelling,
      // another store or a change to a signing account would leave it behind, so then it is
      // deleted.
      bool overwritten = credential && old_key == account && old_rec.CredentialStore == record.CredentialStore;
      if (!overwritten) {
        if (auto err = creds.Delete(instance, old_key, old_rec.CredentialStore)) return {nullptr, err};
      }
    }
    if (credential) {
      if (auto err = creds.Save(instance, account, record.CredentialStore, *credential)) {
        // This path returns no rollback, so the undo has to run here.
        auto rerr = undo->run();
        return {nullptr, rerr ? errors::Join({err, rerr}) : err};
      }
      undo->steps.push_back(
          [&creds, instance, account, kind = record.CredentialStore] { return creds.Delete(instance, account, kind); });
    }

    settings::Account next = record;
    // Between two accounts with stored credentials the old record's other fields carry over,
    // unknown keys included. If either side is a signing account, the new record is used as given.
    if (credential && old_stored) {
      next = *old;
      next.AuthMethod = record.AuthMethod;
      next.CredentialStore = record.CredentialStore;
    }
    // old points into host.Users, so next must be copied before this. For a new account the call
    // erases nothing.
    host.Users.erase(old_key);
    host = options.Apply(host);
    host.Users[account] = next;
    host.User = account;
    snap.Hosts.Hosts[instance] = host;
    return {rollback, Error()};
  });
}

Result<Credential> Manager::Logout(const std::string& instance, const std::string& account) {
  const Store& creds = *credentials_;
  Credential kept;
  // clang-format off
  auto err = settings_->Transaction(settings::TargetHosts, [&](settings::Snapshot& snap) -> Partial<settings::Rollback> {
    kept = Credential();
    settings::Host host;
    if (auto it = snap.Hosts.Hosts.find(instance); it != snap.Hosts.Hosts.end()) host = it->second;
    auto acc = host.Users.find(account);
    if (acc == host.Users.end()) return {nullptr, errors::New("account is not configured")};

    settings::Rollback rollback;
    if (hasStoredCredential(acc->second)) {
      const std::string kind = acc->second.CredentialStore;
      // A failed load does not stop the logout: kept stays empty and the rollback stays unset.
      if (auto prev = creds.Load(instance, account, kind)) {
        kept = *prev;
        rollback = [&creds, instance, account, kind, saved = *prev] { return creds.Save(instance, account, kind, saved); };
      }
      if (auto derr = creds.Delete(instance, account, kind)) return {nullptr, derr};
    }

    host.Users.erase(acc);
    if (host.User == account) {
      host.User.clear();
      // A sole remaining account becomes active. With two or more left, none is picked and User
      // stays empty.
      if (host.Users.size() == 1) host.User = host.Users.begin()->first;
    }
    if (host.Users.empty() && !host.HasSettings()) {
      snap.Hosts.Hosts.erase(instance);
    } else {
      snap.Hosts.Hosts[instance] = host;
    }
    return {rollback, Error()};
  });
  // clang-format on
  if (err) return Fail(err);
  return kept;
}

Result<Credential> Manager::Refresh(const Context& ctx, const std::string& instance, const std::string& account,
                                    std::shared_ptr<transport::HTTPClient> http, bool force,
                                    std::chrono::system_clock::time_point now) {
  // This first look is made outside Locked, so a token that is still good returns early. acc
  // points into snap, which must stay alive while it is used.
  auto [snap, lerr] = settings_->Load();
  if (lerr) return Fail(lerr);
  const settings::Account* acc = nullptr;
  if (auto h = snap.Hosts.Hosts.find(instance); h != snap.Hosts.Hosts.end()) {
    if (auto a = h->second.Users.find(account); a != h->second.Users.end()) acc = &a->second;
  }
  if (!acc) return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("account is not configured")));
  auto loaded = credentials_->Load(instance, account, acc->CredentialStore);
  if (!loaded) return Fail(clierr::Wrap(clierr::Exit::Auth, loaded.error()));
  if (acc->AuthMethod != "oauth") return *loaded;
  if (!force && !needsRefresh(*loaded, now)) return *loaded;

  // Compared under the lock to tell whether the token was replaced in the meantime.
  const std::string first_token = loaded->AccessToken;
  Result<Credential> result = Fail(errors::New("OAuth refresh did not run"));
  auto err = settings_->Locked([&](const settings::Snapshot& fresh) -> Error {
    if (ctx.Done()) return ctx.Err();
    const settings::Host* host = nullptr;
    const settings::Account* cur = nullptr;
    if (auto h = fresh.Hosts.Hosts.find(instance); h != fresh.Hosts.Hosts.end()) {
      host = &h->second;
      if (auto a = h->second.Users.find(account); a != h->second.Users.end()) cur = &a->second;
    }
    if (!cur || cur->AuthMethod != "oauth")
      return clierr::Wrap(clierr::Exit::Auth, errors::New("OAuth account changed while waiting to refresh"));
    auto again = credentials_->Load(instance, account, cur->CredentialStore);
    if (!again) return clierr::Wrap(clierr::Exit::Auth, again.error());
    result = *again;
    // Another process may have refreshed it while this one waited.
    if (again->AccessToken != first_token && !needsRefresh(*again, now)) return Error();
    // With force set, an unchanged token goes on to the exchange even when its expiry is far off.
    if (!force && !needsRefresh(*again, now)) return Error();
    if (again->RefreshToken.empty())
      return clierr::Wrap(clierr::Exit::Auth, errors::New("OAuth token cannot be refreshed; run vn auth login"));
    auto next = refreshExchange(ctx, instance, host->OAuthClientID, http, *again, now, RefreshTimeout);
    if (!next) return next.error();
    result = *next;
    // Saving under the lock lets the next holder load the new token instead of exchanging again.
    // If it fails, result is not returned, so the error carries the token.
    if (auto serr = credentials_->Save(instance, account, cur->CredentialStore, *next))
      return clierr::Wrap(clierr::Exit::Auth, Error::Make<UnsavedRefreshError>(*next, serr));
    return Error();
  });
  if (err) return Fail(err);
  return result;
}

Result<Credential> Manager::GitCredential(const Context& ctx, const std::string& instance, const std::string& account,
                                          std::shared_ptr<transport::HTTPClient> http,
                                          std::chrono::system_clock::time_point now) {
  if (ctx.Done()) return Fail(ctx.Err());
  auto [snap, lerr] = settings_->Load();
  if (lerr) return Fail(lerr);
  const settings::Account* acc = nullptr;
  if (auto h = snap.Hosts.Hosts.find(instance); h != snap.Hosts.Hosts.end()) {
    if (auto a = h->second.Users.find(account); a != h->second.Users.end()) acc = &a->second;
  }
  if (!acc) return Fail(errors::New("selected Git account is not configured; run vn auth login"));
  if (acc->AuthMethod == "oauth") return Refresh(ctx, instance, account, std::move(http), false, now);
  if (acc->AuthMethod == "ssh" || acc->AuthMethod == "httpsign")
    return Fail(
        errors::New("HTTP signature accounts cannot supply Git HTTPS credentials; use SSH remotes or a token account"));
  return credentials_->Load(instance, account, acc->CredentialStore);
}

}  // namespace vn::auth
