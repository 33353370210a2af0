// The git arguments vn's own network git runs carry so they authenticate
// without any lasting configuration.
#include "internal/app/frame/git_credentials.h"

#include <filesystem>

#include "internal/git/credentials.h"
#include "internal/settings/addresses.h"

namespace vn::app {

Result<std::pair<std::string, std::string>> credentialHelper(const Dependencies& deps) {
  // With no Executable hook the result is a failure holding an empty Error. The check below
  // discards that error, as it does one from the hook, so callers see a single message.
  Result<std::string> exe = deps.Executable ? deps.Executable() : Result<std::string>(Fail(Error()));
  if (!exe || exe->empty()) return Fail(errors::New("cannot locate vn's executable for Git authentication"));
  std::error_code ec;
  std::filesystem::path dir;
  // The error_code overload reports a failure through ec instead of throwing. An empty Dir is
  // refused separately below, whatever absolute makes of it.
  if (deps.Settings) dir = std::filesystem::absolute(deps.Settings->Dir, ec);
  if (!deps.Settings || ec || deps.Settings->Dir.empty()) {
    return Fail(errors::New("cannot resolve configuration directory for Git authentication"));
  }
  // Normalizing works on the text alone: /a/./b/../c becomes /a/c, no link is resolved and the
  // directory need not exist.
  return std::pair{*exe, dir.lexically_normal().string()};
}

Result<std::vector<std::string>> gitCredentialArguments(const Dependencies& deps, const std::string& instance,
                                                        const std::string& account) {
  auto helper = credentialHelper(deps);
  if (!helper) return Fail(helper.error());
  return git::CredentialArguments(instance, helper->first, account, helper->second);
}

Result<std::vector<std::string>> gitTransportArguments(const Dependencies& deps, bool sshRemote, const target& t) {
  // This branch returns before credentialHelper is asked, so an SSH remote needs neither the
  // executable nor a configuration directory.
  if (sshRemote) {
    settings::Account account;
    // A user without an entry on the host keeps the default-made account, whose key settings are
    // passed on as they are.
    if (auto it = t.host.Users.find(t.User); it != t.host.Users.end()) account = it->second;
    return git::SSHArguments(account.SSHKey, account.SSHAgent);
  }
  auto cred = gitCredentialArguments(deps, t.Host, t.User);
  if (!cred) return Fail(cred.error());
  auto tls = git::TLSArguments(t.Host, t.host.ClientCert, t.host.ClientKey, t.host.Insecure);
  if (!tls) return Fail(tls.error());
  std::vector<std::string> args = *tls;
  args.insert(args.end(), cred->begin(), cred->end());
  return args;
}

Result<std::vector<std::string>> remoteCredentials(const Dependencies& deps, const std::string& dir, const Context& ctx,
                                                   const std::string& name, const target& t) {
  if (!deps.Git) return Fail(errors::New(std::string(git::kFailedText)));
  // The URL only decides between SSH and HTTPS; host and account still come from t, even if the
  // remote points elsewhere.
  auto url = deps.Git->Output(ctx, dir, false, {"remote", "get-url", name});
  if (!url) return Fail(url.error());
  return gitTransportArguments(deps, settings::RemoteIsSSH(*url), t);
}

}  // namespace vn::app
