#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/gpg_key/gpg_key.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

const std::string keyBlock =
    "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGabc\n=AbCd\n-----END PGP PUBLIC KEY BLOCK-----";
const std::string sigBlock = "-----BEGIN PGP SIGNATURE-----\n\niQIzBAAB\n-----END PGP SIGNATURE-----";

TEST(GPGArmor, BlocksAreCheckedBeforeSending) {
  auto crlf = armoredPublicKey(
      "\r\n\r\n-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmQINBGabc\r\n"
      "-----END PGP PUBLIC KEY BLOCK-----\r\n\r\n",
      "key.asc");
  ASSERT_TRUE(crlf) << crlf.error().Message();
  EXPECT_EQ(*crlf, "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGabc\n-----END PGP PUBLIC KEY BLOCK-----\n");

  const std::string notOne =
      " must hold exactly one ASCII-armored GPG public key; export it with: gpg --armor --export KEYID";
  struct Case {
    std::string input, source, err;
  } cases[] = {
      {keyBlock + "\n" + keyBlock, "k", "k" + notOne},
      {keyBlock + "\ntrailing", "k", "k" + notOne},
      {std::string("\x99\x01\x0d", 3), "-", "stdin" + notOne},
      {"-----BEGIN PGP PUBLIC KEY BLOCK-----\n" + std::string("a\0b", 3) + "\n-----END PGP PUBLIC KEY BLOCK-----", "k",
       "k holds binary data; export it with: gpg --armor --export KEYID"},
      {keyBlock + "\n-----BEGIN PGP PRIVATE KEY BLOCK-----\nx\n-----END PGP PRIVATE KEY BLOCK-----", "k",
       "k holds a private key; export the public key with: gpg --armor --export KEYID"},
  };
  for (const auto& c : cases) {
    auto r = armoredPublicKey(c.input, c.source);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

struct GPGKey : ::testing::Test {
  Harness h;
  GPGKey() { h.signIn("alice", "gpg-test-credential"); }
  std::size_t writes() {
    std::size_t n = 0;
    for (const auto& r : h.forge().Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(GPGKey, CreateSendsOneLFBlockAndExplainsAMissingAddress) {
  const std::string file = h.dir.Write("key.asc",
                                       "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmQINBGabc\r\n"
                                       "-----END PGP PUBLIC KEY BLOCK-----\r\n");
  h.forge().Route("POST", "/api/v1/user/gpg_keys",
                  Reply::Json(404, R"({"message":"no valid signature for the token was found"})"));
  auto o = h.run({"gpg-key", "create", file});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("the key names no activated email address of your account; add it with "
                               "--signature-file and a signature of what vn gpg-key token prints"));
  auto sent = h.forge().Requests("POST", "/api/v1/user/gpg_keys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"armored_public_key":"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGabc\n)"
                          R"(-----END PGP PUBLIC KEY BLOCK-----\n"})");

  h.forge().Route("POST", "/api/v1/user/gpg_keys",
                  Reply::Json(201, R"({"id":4,"key_id":"ABCD1234","verified":false,"emails":null,"subkeys":null})"));
  h.input = sigBlock + "\n";
  h.outTTY = h.errTTY = true;
  o = h.run({"gpg-key", "create", file, "--signature-file", "-"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("vn gpg-key verify ABCD1234"));
  EXPECT_THAT(
      h.forge().Requests("POST", "/api/v1/user/gpg_keys").back().body,
      HasSubstr(R"("armored_signature":"-----BEGIN PGP SIGNATURE-----\n\niQIzBAAB\n-----END PGP SIGNATURE-----\n")"));
  h.outTTY = h.errTTY = false;
  o = h.run({"gpg-key", "create", file, "--json", "emails,subkeys,expires_at"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"emails\":[],\"expires_at\":null,\"subkeys\":[]}\n");

  h.forge().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create", "--signature-file", "-"}, "--signature-file - requires the public key in a file"},
      {{"create", file, "--signature-file", file},
       file + " must hold exactly one ASCII-armored signature; create it with: gpg --armor --detach-sign"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"gpg-key"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    o = h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_EQ(writes(), 0u);
}

TEST_F(GPGKey, VerifyFindsTheKeyEitherWayAndTokenPrintsOneLine) {
  h.forge().Route("GET", "/api/v1/user/gpg_keys", Reply::Json(200, "[]"));
  h.forge().Route("GET", "/api/v1/user/gpg_keys?page=1",
                  Reply::Json(200, R"([{"id":3,"key_id":"12"},{"id":12,"key_id":"ABCDEF"}])"));
  h.forge().Route("POST", "/api/v1/user/gpg_key_verify",
                  Reply::Json(200, R"({"id":12,"key_id":"ABCDEF","verified":true})"));
  const std::string sig = h.dir.Write("token.sig", sigBlock);
  auto o = h.run({"gpg-key", "verify", "abcdef", sig, "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":12}\n");
  EXPECT_THAT(h.forge().Requests("POST", "/api/v1/user/gpg_key_verify").at(0).body, HasSubstr(R"("key_id":"ABCDEF")"));
  o = h.run({"gpg-key", "verify", "12", sig});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(h.forge().Requests("POST", "/api/v1/user/gpg_key_verify").back().body, HasSubstr(R"("key_id":"12")"));
  o = h.run({"gpg-key", "verify", "FFFF", sig});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("GPG key FFFF not found"));
  EXPECT_EQ(h.forge().Count("POST", "/api/v1/user/gpg_key_verify"), 2u);

  h.forge().Route("GET", "/api/v1/user/gpg_key_token", Reply::Text(200, "tok3n-abc"));
  o = h.run({"gpg-key", "token"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "tok3n-abc\n");
  o = h.run({"gpg-key", "token", "--json", "token"});
  EXPECT_EQ(o.out, "{\"token\":\"tok3n-abc\"}\n");
}

TEST_F(GPGKey, ListMarksUnverifiedAddressesAndKeysWithoutExpiry) {
  h.forge().Route(
      "GET", "/api/v1/user/gpg_keys",
      Reply::Json(200, R"([{"id":3,"key_id":"AB12","verified":true,"emails":[{"email":"a@x.y","verified":true},)"
                       R"({"email":"b@x.y","verified":false}],"created_at":"2024-01-02T03:04:05Z"}])"));
  auto o = h.run({"gpg-key", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("AB12\ta@x.y, b@x.y (unverified)\tverified\tnever\t"));
}

}  // namespace
}  // namespace vn::app
