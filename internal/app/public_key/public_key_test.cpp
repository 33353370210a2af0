#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/public_key/public_key.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;

const std::string ed = "AAAAC3NzaC1lZDI1NTE5AAAAICIiwFubLd0JOJZ6Dh3c4EdQ1MQxBYreb0lcLB31hhPE";
const std::string ec =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBBJfo5075YMTarPILnTGLU+OVwj8Qo1w82r5Va2B+Er5xxkPyeIBD0rtBegcC"
    "BBhLe7taBsn9IIs32oV4TToyXI=";
const std::string block =
    "---- BEGIN SSH2 PUBLIC KEY ----\r\n"
    "Comment: \"256-bit ED25519, \\\r\n"
    "converted\"\r\n"
    "x-Note: Comment: not this\r\n"
    "AAAAC3NzaC1lZDI1NTE5AAAAICIiwFubLd0JO\r\n"
    "JZ6Dh3c4EdQ1MQxBYreb0lcLB31hhPE\r\n"
    "---- END SSH2 PUBLIC KEY ----\r\n";

TEST(PublicKey, AcceptsOneKeyInEitherForm) {
  struct Case {
    std::string input;
    std::string comment;
    std::string text;
  } cases[] = {
      {"ssh-ed25519 " + ed + "\tci@host\n", "ci@host", "ssh-ed25519 " + ed + " ci@host"},
      {"\n# deploy\nssh-ed25519   " + ed + "   two words \n\n", "two words", "ssh-ed25519 " + ed + " two words"},
      {"no-pty,command=\"echo a b\" ecdsa-sha2-nistp256 " + ec + " e@h", "e@h", "ecdsa-sha2-nistp256 " + ec + " e@h"},
      {"garbage line\nssh-ed25519 " + ed, "", "ssh-ed25519 " + ed},
      {block, "256-bit ED25519, \\", std::string(block.substr(0, block.size() - 2))},
  };
  for (const auto& c : cases) {
    auto k = publicKey(c.input, "k.pub", "vn repo deploy-key add");
    ASSERT_TRUE(k) << c.input << ": " << k.error().Message();
    EXPECT_EQ(k->comment, c.comment) << c.input;
    EXPECT_EQ(k->text, c.text) << c.input;
  }
}

TEST(PublicKey, Refusals) {
  const std::string one = "k.pub must hold exactly one valid SSH public key";
  struct Case {
    std::string input;
    std::string source;
    std::string err;
  } cases[] = {
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n", "id_ed25519",
       "id_ed25519 holds a private key; add its public key instead: vn repo deploy-key add id_ed25519.pub"},
      {"ssh-ed25519 " + ed + "\n-----BEGIN RSA PRIVATE KEY-----\n", "-",
       "stdin holds a private key; pipe the public key (.pub) instead"},
      {"ssh-rsa " + ed + " x", "k.pub", one},
      {"ssh-ed25519 " + ed + "\nssh-ed25519 " + ed, "k.pub", one},
      {"ssh-ed25519 " + ed + "\n# trailing comment", "k.pub", one},
      {"ssh-ed25519 " + ed.substr(0, ed.size() - 4), "k.pub", one},
      {"---- BEGIN SSH2 PUBLIC KEY ---- \n" + ed + "\n---- END SSH2 PUBLIC KEY ----", "k.pub", one},
      {"", "-", "stdin must hold exactly one valid SSH public key"},
  };
  for (const auto& c : cases) {
    auto k = publicKey(c.input, c.source, "vn repo deploy-key add");
    ASSERT_FALSE(k) << c.input;
    EXPECT_EQ(k.error().Message(), c.err);
    EXPECT_EQ(clierr::ExitCode(k.error()), 2);
  }
}

TEST(PublicKey, TitleAndTakenTitle) {
  EXPECT_EQ(*keyTitle(false, "", "ci@host", "fb"), "ci@host");
  EXPECT_EQ(*keyTitle(false, "", "", "fb"), "fb");
  EXPECT_EQ(*keyTitle(true, "mine", "ci@host", ""), "mine");
  for (auto [given, title] : {std::pair{false, ""}, std::pair{true, "  "}}) {
    auto t = keyTitle(given, title, "", "");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().Message(), "key title cannot be empty; pass --title");
  }
  services::ConflictError c;
  c.Reason = "exists";
  c.Kind = "deploy key";
  c.Scope = "o/r";
  auto err = titleTaken(Error::Make<services::ConflictError>(c), "deploy key", "ci");
  EXPECT_THAT(err.Message(), HasSubstr("; another deploy key is titled \"ci\"; pass a different --title"));
  auto other = errors::New("boom");
  EXPECT_EQ(titleTaken(other, "deploy key", "ci").Message(), "boom");
}

}  // namespace
}  // namespace vn::app
