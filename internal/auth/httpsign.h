// Request signatures made with an SSH key, for accounts that authenticate
// without a token: "ssh" signs with a certificate, "httpsign" with a plain
// key registered on the forge account.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/settings/settings.h"
#include "internal/transport/client.h"

namespace vn::auth {

// Asks for the passphrase of an encrypted key file.
using PassphrasePrompt = std::function<Result<std::string>()>;

class HTTPSign : public transport::RequestSigner {
 public:
  HTTPSign(std::shared_ptr<platform::sshsign::Signer> signer, bool cert) : signer_(std::move(signer)), Cert(cert) {}

  Error SignRequest(transport::Request& req, const std::optional<std::string>& body) override;
  const std::string& PublicKey() const { return signer_->PublicKey(); }
  Result<platform::sshsign::Signature> Sign(std::string_view data) { return signer_->Sign(data, ""); }
  Result<platform::sshsign::Signature> SignWithAlgorithm(std::string_view data, std::string_view algorithm) {
    return signer_->Sign(data, algorithm);
  }

 private:
  std::shared_ptr<platform::sshsign::Signer> signer_;

 public:
  bool Cert;  // certificate mode
};

// The signer of an "ssh" or "httpsign" account.
Result<std::shared_ptr<HTTPSign>> SignerForAccount(const settings::Account& account, const PassphrasePrompt& prompt);

// Internal steps.
Result<std::shared_ptr<HTTPSign>> newHTTPSign(const std::string& key_file, bool cert, const std::string& selector,
                                              const PassphrasePrompt& prompt);
Result<std::shared_ptr<platform::sshsign::Signer>> parsePrivateKey(const std::string& key_file,
                                                                   const PassphrasePrompt& prompt);
std::optional<platform::sshsign::Agent::Key> findCertSigner(const std::vector<platform::sshsign::Agent::Key>& keys,
                                                            const std::string& principal,
                                                            std::chrono::system_clock::time_point now);
std::optional<platform::sshsign::Agent::Key> findPubkeySigner(const std::vector<platform::sshsign::Agent::Key>& keys,
                                                              const std::string& selector);

}  // namespace vn::auth
