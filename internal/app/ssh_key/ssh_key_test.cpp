#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

const std::string kSSHKey = "AAAAC3NzaC1lZDI1NTE5AAAAICIiwFubLd0JOJZ6Dh3c4EdQ1MQxBYreb0lcLB31hhPE";
const std::string edFingerprint = "SHA256:jiTSU36d9bOGOw4tYi9t5yQ7CAZRrl4YXu8ebFX/1Rg";

std::string keyJSON(int id, const std::string& owner, const std::string& title = "laptop") {
  return fmt::format(R"({{"id":{},"title":"{}","key":"ssh-ed25519 {}","fingerprint":"{}",)"
                     R"("created_at":"2026-01-02T03:04:05Z","user":{{"login":"{}"}}}})",
                     id, title, kSSHKey, edFingerprint, owner);
}

struct SSHKey : ::testing::Test {
  Harness h;
  SSHKey() {
    h.signIn();
    h.adjust = [](Dependencies& d) { d.Hostname = [] { return std::string("build-box"); }; };
  }
  std::size_t writes() {
    std::size_t n = 0;
    for (const auto& r : h.forge().Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(SSHKey, CreateRefusesBadInputBeforeAnyRequest) {
  const std::string priv = h.dir.Write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n");
  const std::string two = h.dir.Write("two.pub", "ssh-ed25519 " + kSSHKey + " a\nssh-ed25519 " + kSSHKey + " b\n");
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
    int code;
  } cases[] = {
      // clang-format off
      {{priv}, "", priv + " holds a private key; add its public key instead: vn ssh-key create " + priv + ".pub", 2},
      {{}, "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n", "stdin holds a private key; pipe the public key (.pub) instead",
       2},
      {{two}, "", two + " must hold exactly one valid SSH public key", 2},
      {{two, "--title", ""}, "", "must hold exactly one valid SSH public key", 2},
      {{" "}, "", "file cannot be empty", 2},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"ssh-key", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    h.input = c.input;
    auto o = h.run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  h.inTTY = true;
  auto o = h.run({"ssh-key", "create"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("supply a public key file, such as ~/.ssh/id_ed25519.pub, or pipe a key to stdin"));
  EXPECT_EQ(writes(), 0u);
}

TEST_F(SSHKey, CreateTitlesAndNamesAKeyAlreadyHeld) {
  h.forge().Route("POST", "/api/v1/user/keys", Reply::Json(201, keyJSON(3, "alice", "build-box")));
  h.input = "ssh-ed25519 " + kSSHKey + "\n";
  auto o = h.run({"ssh-key", "add", "--json", "id,title"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":3,\"title\":\"build-box\"}\n");
  EXPECT_THAT(h.forge().Requests("POST", "/api/v1/user/keys").at(0).body, HasSubstr(R"("title":"build-box")"));

  h.forge().Route("POST", "/api/v1/user/keys",
                  Reply::Json(422, R"({"message":"Key content has been used as non-deploy key"})"));
  h.forge().Route("GET", "/api/v1/user/keys", Reply::Json(200, "[]"));
  h.forge().Route("GET", "/api/v1/user/keys?page=1", Reply::Json(200, "[" + keyJSON(9, "alice", "old laptop") + "]"));
  h.input = "ssh-ed25519 " + kSSHKey + " me@host\n";
  o = h.run({"ssh-key", "create"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("this SSH key is already registered; it is your SSH key \"old laptop\" (ID 9)"));

  h.forge().Route("GET", "/api/v1/user/keys?page=1", Reply::Json(500, R"({"message":"down"})"));
  o = h.run({"ssh-key", "create"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("this SSH key is already registered\n"));

  h.forge().Route("POST", "/api/v1/user/keys", Reply::Json(422, R"({"message":"Key title has been used"})"));
  o = h.run({"ssh-key", "create", "--title", "dup"});
  EXPECT_THAT(o.err, HasSubstr("another SSH key is titled \"dup\"; pass a different --title"));
}

TEST_F(SSHKey, ViewAndDeleteOnlyTheAccountsOwnKeys) {
  h.forge().Route("GET", "/api/v1/user/keys/7", Reply::Json(200, keyJSON(7, "bob")));
  auto o = h.run({"ssh-key", "view", "7"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("SSH key 7 belongs to bob, not to alice"));
  o = h.run({"ssh-key", "delete", "7", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("SSH key 7 belongs to bob, not to alice"));
  EXPECT_EQ(writes(), 0u);

  h.forge().Route("GET", "/api/v1/user/keys/8", Reply::Json(200, R"({"id":8,"title":"t","key":"ssh-ed25519 x"})"));
  o = h.run({"ssh-key", "view", "8"});
  EXPECT_THAT(o.err, HasSubstr("SSH key 8 belongs to another account, not to alice"));

  h.forge().Route("GET", "/api/v1/user/keys/12", Reply::Json(200, keyJSON(12, "ALICE")));
  o = h.run({"ssh-key", "view", "#12"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("type:\tssh-ed25519"));
  EXPECT_THAT(o.out, HasSubstr("fingerprint:\t" + edFingerprint));
  for (std::string bad : {"0", "x3"}) {
    o = h.run({"ssh-key", "view", bad});
    EXPECT_EQ(o.code, 2) << bad;
    EXPECT_THAT(o.err, HasSubstr("invalid resource number"));
  }

  h.forge().Route("GET", "/api/v1/user/keys/99", Reply::Json(404, R"({"message":"Not Found"})"));
  o = h.run({"ssh-key", "view", "99"});
  EXPECT_THAT(o.err, HasSubstr("SSH key 99 not found"));

  h.forge().Route("DELETE", "/api/v1/user/keys/12", Reply(204, {}, ""));
  o = h.run({"ssh-key", "delete", "12"});
  EXPECT_EQ(o.code, 2);
  o = h.run({"ssh-key", "delete", "12", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.forge().Count("DELETE", "/api/v1/user/keys/12"), 1u);
}

TEST_F(SSHKey, ListNamesTheAccount) {
  h.forge().Route("GET", "/api/v1/user/keys", Reply::Json(200, "[]"));
  auto o = h.run({"ssh-key", "list", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");
  h.outTTY = true;
  o = h.run({"ssh-key", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out + o.err, HasSubstr("no SSH keys for alice; add one with: vn ssh-key create ~/.ssh/id_ed25519.pub"));
}

}  // namespace
}  // namespace vn::app
