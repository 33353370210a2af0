/*
 * Reads a client certificate chain and its private key from PEM files, checks that the two belong
 * together and that the leaf has not expired, and keeps the outcome per loader.
 * LoadClientCertificate works through OpenSSL functions resolved at run time, so that library must
 * load before either file is read. CertLoader::Get runs it under a once flag and returns the
 * stored result to each caller, whether it is a certificate or an error.
 */
#include "internal/transport/client_cert.h"

#include <fmt/format.h>

#include <ctime>

#include "internal/platform/bounded/bounded.h"
#include "internal/transport/curl_shim.h"

namespace vn::transport {

Result<std::shared_ptr<const TLSCertificate>> LoadClientCertificate(const std::string& cert_file,
                                                                    const std::string& key_file_in) {
  // With no key path, the certificate file must hold both PEM blocks, and a failure message names
  // that file twice.
  const std::string key_file = key_file_in.empty() ? cert_file : key_file_in;
  auto fail = [&](Error cause) -> Result<std::shared_ptr<const TLSCertificate>> {
    return Fail(errors::Wrapf(cause, "cannot load the client certificate {} with key {}", cert_file, key_file));
  };
  auto ssl = shim::LoadSSL();
  if (!ssl) return fail(ssl.error());
  const shim::SSLLib& s = **ssl;
  auto cert_pem = bounded::ReadFile(cert_file, bounded::Key);
  if (!cert_pem) return fail(cert_pem.error());
  auto key_pem = bounded::ReadFile(key_file, bounded::Key);
  if (!key_pem) return fail(key_pem.error());

  // Each entry carries X509_free as its deleter, so the early returns below release whatever was
  // parsed.
  std::vector<std::shared_ptr<X509>> chain;
  {
    // The BIO reads the PEM text in place without copying it, so cert_pem has to outlive the BIO.
    BIO* bio = s.BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size()));
    while (X509* x = s.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) chain.emplace_back(x, s.X509_free);
    s.BIO_free(bio);
    // Running out of certificates ends the loop by a failed read, which leaves an entry in
    // OpenSSL's per-thread error queue. Left there, it could be taken for the failure of a later
    // TLS call on this thread.
    s.ERR_clear_error();
  }
  if (chain.empty()) return fail(errors::New("tls: failed to find any PEM data in certificate input"));
  std::shared_ptr<EVP_PKEY> key;
  {
    BIO* bio = s.BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size()));
    EVP_PKEY* k = s.PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    s.BIO_free(bio);
    s.ERR_clear_error();
    if (!k) return fail(errors::New("tls: failed to find any PEM data in key input"));
    key.reset(k, s.EVP_PKEY_free);
  }
  // Only the first certificate is compared with the key, so a file that lists an intermediate
  // before the leaf is refused here.
  if (s.X509_check_private_key(chain.front().get(), key.get()) != 1) {
    s.ERR_clear_error();
    return fail(errors::New("tls: private key does not match public key"));
  }
  std::tm tm{};
  if (s.ASN1_TIME_to_tm(s.X509_get0_notAfter(chain.front().get()), &tm) != 1)
    return fail(errors::New("x509: malformed validity"));
  // timegm takes the fields as UTC, which is how certificates state their validity; mktime would
  // shift the expiry by the local zone.
  auto not_after = std::chrono::system_clock::from_time_t(timegm(&tm));
  if (not_after < std::chrono::system_clock::now()) {
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    // An expired certificate skips the fail wrapper: both files loaded well, so the message gives
    // just the certificate and its date.
    return Fail(errors::Format("the client certificate {} expired on {}", cert_file, date));
  }
  return std::make_shared<const TLSCertificate>(std::move(chain), std::move(key), not_after);
}

Result<std::shared_ptr<const TLSCertificate>> CertLoader::Get() {
  // A failure is kept like a success, so a file repaired later is not noticed by this loader.
  std::call_once(once_, [this] {
    ++loads_;
    result_ = LoadClientCertificate(cert_file_, key_file_);
  });
  return result_;
}

int CertLoader::Loads() const { return loads_; }

}  // namespace vn::transport
