// Client certificates presented to an instance's TLS server.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace vn::transport {

// A loaded key pair: the PEM chain (leaf first) and its private key.
class TLSCertificate {
 public:
  TLSCertificate(std::vector<std::shared_ptr<X509>> chain, std::shared_ptr<EVP_PKEY> key,
                 std::chrono::system_clock::time_point not_after)
      : chain_(std::move(chain)), key_(std::move(key)), not_after_(not_after) {}
  const std::vector<std::shared_ptr<X509>>& chain() const { return chain_; }
  EVP_PKEY* key() const { return key_.get(); }
  std::chrono::system_clock::time_point NotAfter() const { return not_after_; }

 private:
  std::vector<std::shared_ptr<X509>> chain_;
  std::shared_ptr<EVP_PKEY> key_;
  std::chrono::system_clock::time_point not_after_;
};

// Loads the certificate chain and key (the key from the certificate file
// when `key_file` is empty) and refuses an expired certificate.
Result<std::shared_ptr<const TLSCertificate>> LoadClientCertificate(const std::string& cert_file,
                                                                    const std::string& key_file);

// Loads a certificate at most once, on the first call, and keeps the
// outcome; concurrent first calls wait for the one load.
class CertLoader {
 public:
  CertLoader(std::string cert_file, std::string key_file)
      : cert_file_(std::move(cert_file)), key_file_(std::move(key_file)) {}
  Result<std::shared_ptr<const TLSCertificate>> Get();
  const std::string& CertFile() const { return cert_file_; }
  int Loads() const;  // how often the files were read (0 or 1)

 private:
  std::string cert_file_, key_file_;
  std::once_flag once_;
  Result<std::shared_ptr<const TLSCertificate>> result_{nullptr};
  int loads_ = 0;
};

}  // namespace vn::transport
