/*
 * Runs real TLS handshakes between a Client and local FakeForge servers, using certificates
 * generated once for the suite. The tests cover which hosts may skip verification, when a client
 * certificate is read and sent, and how LoadClientCertificate rejects unusable files. Failures are
 * matched on their message text, by prefix or fragment where the rest comes from the TLS library
 * or the system.
 */
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/testing/tls.h"
#include "internal/transport/client.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

// The directory and certificates are static, so the tests share one set of key files and must not
// alter them.
class TLS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    certs_ = new testing::TestCertificates(testing::MakeTestCertificates(dir_->path()));
  }
  static void TearDownTestSuite() {
    // The certificates were made inside the directory, so they are released before it.
    delete certs_;
    delete dir_;
  }
  static testing::TempDir* dir_;
  static testing::TestCertificates* certs_;
};
testing::TempDir* TLS::dir_ = nullptr;
testing::TestCertificates* TLS::certs_ = nullptr;

// Both servers present the same certificate, so a difference in outcome comes from the host asked
// and the client's setting, not from the certificate.
TEST_F(TLS, VerificationIsSkippedOnlyForTheInsecureInstance) {
  // The empty third field leaves out the CA for client certificates, so this server asks for none.
  FakeForge forge({certs_->server_cert, certs_->server_key, ""});
  FakeForge storage({certs_->server_cert, certs_->server_key, ""});
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"ann"})"));
  forge.Route("GET", "/attachments/a",
              Reply::Redirect(302, "https://localhost:" + std::to_string(storage.Port()) + "/a"));
  storage.Route("GET", "/a", Reply::Text(200, "bytes"));

  // The test CA is nobody's trust anchor, so a verifying client refuses it.
  auto strict = New(forge.URL(), "", false).Send(Context::Background(), "GET", "user");
  ASSERT_FALSE(strict.has_value());
  // rfind from position 0 is a prefix test; the text after "tls: " is left open.
  EXPECT_EQ(strict.error().Message().rfind("API request failed: tls: ", 0), 0u) << strict.error().Message();
  ASSERT_NE(errors::As<RequestFailure>(strict.error()), nullptr);
  EXPECT_EQ(errors::As<RequestFailure>(strict.error())->Server, forge.URL());

  // The last argument turns verification off for the instance's own host.
  Client insecure = New(forge.URL(), "", true);
  auto ok = insecure.Send(Context::Background(), "GET", "user");
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(readBody(*ok), R"({"login":"ann"})");

  // The storage host is another host: it is verified.
  auto signed_ = insecure.DownloadSigned(Context::Background(), forge.URL() + "/attachments/a");
  ASSERT_FALSE(signed_.has_value());
  EXPECT_EQ(signed_.error().Message().rfind("download failed: tls: ", 0), 0u) << signed_.error().Message();
  // The handshake fails before any HTTP is sent, so the storage server has recorded nothing.
  EXPECT_TRUE(storage.Requests().empty());
}

TEST_F(TLS, ClientCertificatesAreLoadedWhenAskedFor) {
  // With a CA in the third field the server demands a client certificate. The client skips
  // verification of the server, so only its own certificate decides the result.
  FakeForge forge({certs_->server_cert, certs_->server_key, certs_->ca});
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  Client base = New(forge.URL(), "", true);

  auto without = base.Send(Context::Background(), "GET", "user");
  EXPECT_FALSE(without.has_value());

  // The two accepted forms: certificate and key in separate files, or both in one file with an
  // empty key path.
  for (auto [cert, key] :
       {std::pair{certs_->client_cert, certs_->client_key}, std::pair{certs_->client_combined, std::string()}}) {
    Client c = base.WithClientCertificate(cert, key);
    // The second round checks that the same client can send again after its certificate has been
    // used.
    for (int i = 0; i < 2; ++i) {
      auto r = c.Send(Context::Background(), "GET", "user");
      ASSERT_TRUE(r.has_value()) << cert << ": " << r.error().Message();
      EXPECT_EQ(readBody(*r), "{}");
    }
  }

  // Setting a missing file does not fail by itself; the error appears on the first request to a
  // server that asks. With no key path, the message names the certificate file in both places.
  Client missing = base.WithClientCertificate(dir_->Join("nope.pem"), "");
  auto m = missing.Send(Context::Background(), "GET", "user");
  ASSERT_FALSE(m.has_value());
  EXPECT_NE(m.error().Message().find("cannot load the client certificate " + dir_->Join("nope.pem") + " with key " +
                                     dir_->Join("nope.pem") + ": open "),
            std::string::npos)
      << m.error().Message();

  // A server that asks for no certificate never makes the client read it.
  FakeForge plain;
  plain.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  auto lazy = New(plain.URL(), "", false)
                  .WithClientCertificate(dir_->Join("nope.pem"), "")
                  .Send(Context::Background(), "GET", "user");
  EXPECT_TRUE(lazy.has_value());
}

TEST_F(TLS, LoadClientCertificateChecks) {
  EXPECT_TRUE(LoadClientCertificate(certs_->client_cert, certs_->client_key).has_value());
  EXPECT_TRUE(LoadClientCertificate(certs_->client_combined, "").has_value());
  // An expired pair loads as files but is refused by its end date, which the message gives as a
  // plain day.
  auto old = LoadClientCertificate(certs_->expired_cert, certs_->expired_key);
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().Message(), "the client certificate " + certs_->expired_cert + " expired on 2020-01-02");
  // Each file is valid alone; the key belongs to the server's certificate, so the pair does not
  // match.
  auto mismatch = LoadClientCertificate(certs_->client_cert, certs_->server_key);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().Message(), "cannot load the client certificate " + certs_->client_cert + " with key " +
                                            certs_->server_key + ": tls: private key does not match public key");
  // A file that never ends is a key's size and no more.
  for (const auto& [cert, key] :
       {std::pair<std::string, std::string>{"/dev/zero", ""}, {certs_->client_cert, "/dev/zero"}}) {
    // The first pair has an endless certificate file, the second a good certificate with an
    // endless key. Reading must stop at 1048576 bytes (1024 * 1024), or this call would not
    // return. The final part of the message names /dev/zero in both cases.
    auto endless = LoadClientCertificate(cert, key);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().Message(), "cannot load the client certificate " + cert + " with key " +
                                             (key.empty() ? cert : key) +
                                             ": /dev/zero is over the limit of 1048576 bytes for a key");
  }
}

}  // namespace
}  // namespace vn::transport
