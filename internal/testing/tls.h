// Certificates for tests of TLS, made with the openssl executable.
#pragma once

#include <string>

namespace vn::testing {

struct TestCertificates {
  std::string ca;           // the test CA (PEM)
  std::string server_cert;  // for 127.0.0.1 and localhost, signed by the CA
  std::string server_key;
  std::string client_cert;  // signed by the CA
  std::string client_key;
  std::string client_combined;  // client certificate and key in one file
  std::string expired_cert;     // a client certificate that expired in 2020
  std::string expired_key;
};

// Writes a fresh set into `dir`; throws when openssl fails.
TestCertificates MakeTestCertificates(const std::string& dir);

}  // namespace vn::testing
