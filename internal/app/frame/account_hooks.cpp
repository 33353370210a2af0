// The account manager and the request signers behind target resolution.
#include "internal/app/frame/app.h"
#include "internal/auth/httpsign.h"
#include "internal/auth/manager.h"

namespace vn::app {

// A hook is filled only while it is empty, so one that was set earlier stands and a second call
// changes nothing. The first two capture this and must not be called once the application has
// gone.
void application::installAccountServices() {
  if (!accounts.checkVornaVersion) {
    accounts.checkVornaVersion = [this](const Context& ctx, const target& t) { return checkVornaVersion(ctx, t); };
  }
  if (!accounts.refresh) {
    accounts.refresh = [this](const Context& ctx, const std::string& instance, const std::string& account,
                              std::shared_ptr<transport::HTTPClient> http,
                              std::chrono::system_clock::time_point now) -> Result<auth::Credential> {
      // The stores are looked up when a refresh runs, not when the hook is installed, so their
      // absence fails the refresh and not the start.
      if (!deps.Settings || !deps.Credentials) return Fail(errors::New("no settings or credential store"));
      // The manager works on raw pointers and lives for this one call, while deps keeps both
      // stores alive.
      auto manager = auth::NewManager(deps.Settings.get(), deps.Credentials.get());
      if (!manager) return Fail(manager.error());
      auto cred = manager->Refresh(ctx, instance, account, std::move(http), false, now);
      if (!cred) {
        // The new token works even when it could not be stored: use it and say so.
        if (const auto* unsaved = errors::As<auth::UnsavedRefreshError>(cred.error())) {
          if (deps.Streams.ErrOut) (void)deps.Streams.ErrOut->Write("! " + cred.error().Message() + "\n");
          return unsaved->Refreshed;
        }
      }
      return cred;
    };
  }
  if (!accounts.signer) {
    // The passphrase is handed on as a function and not called here.
    accounts.signer = [](std::function<Result<std::string>()> passphrase,
                         const settings::Account& account) -> Result<std::shared_ptr<transport::RequestSigner>> {
      auto signer = auth::SignerForAccount(account, passphrase);
      if (!signer) return Fail(signer.error());
      return std::shared_ptr<transport::RequestSigner>(*signer);
    };
  }
}

}  // namespace vn::app
