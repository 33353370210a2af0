#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

const std::string kDeployKey = "AAAAC3NzaC1lZDI1NTE5AAAAICIiwFubLd0JOJZ6Dh3c4EdQ1MQxBYreb0lcLB31hhPE";
const std::string key4 =
    R"({"id":4,"title":"ci@host","key":"ssh-ed25519 AAAA","fingerprint":"SHA256:abc","read_only":true,)"
    R"("created_at":"2026-01-02T03:04:05Z","key_type":"user","url":"u"})";

struct DeployKey : ::testing::Test {
  Harness h;
  DeployKey() {
    h.signIn();
    h.forge().Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r"})"));
  }
};

TEST_F(DeployKey, AddSendsTheNormalisedKeyAndItsAccess) {
  const std::string file = h.dir.Write("k.pub", "ssh-ed25519 " + kDeployKey + "\tci@host\n");
  h.forge().Route("POST", "/api/v1/repos/o/r/keys", Reply::Json(201, key4));
  auto o = h.run({"repo", "deploy-key", "add", file, "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  o = h.run(
      {"repo", "deploy-key", "add", file, "-R", "o/r", "--allow-write", "--title", "bot", "--json", "id,read_only"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":4,\"read_only\":true}\n");
  auto sent = h.forge().Requests("POST", "/api/v1/repos/o/r/keys");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"title":"ci@host","key":"ssh-ed25519 )" + kDeployKey + R"( ci@host","read_only":true})");
  EXPECT_EQ(sent[1].body, R"({"title":"bot","key":"ssh-ed25519 )" + kDeployKey + R"( ci@host","read_only":false})");
}

TEST_F(DeployKey, AddFromStdinAndRefusalsBeforeAnyRequest) {
  h.forge().Route("POST", "/api/v1/repos/o/r/keys", Reply::Json(201, key4));
  h.input = "ssh-ed25519 " + kDeployKey + " from-stdin\n";
  auto o = h.run({"repo", "deploy-key", "add", "-", "-R", "o/r", "-w"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = h.forge().Requests("POST", "/api/v1/repos/o/r/keys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"title":"from-stdin","key":"ssh-ed25519 )" + kDeployKey + R"( from-stdin","read_only":false})");

  h.input = "";
  const std::string priv = h.dir.Write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n");
  const std::string bare = h.dir.Write("bare.pub", "ssh-ed25519 " + kDeployKey + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int code;
  } cases[] = {
      {{priv}, priv + " holds a private key; add its public key instead: vn repo deploy-key add " + priv + ".pub", 2},
      {{bare}, "key title cannot be empty; pass --title", 2},
      {{h.dir.Join("missing.pub")}, "read public key: ", 1},
      {{" "}, "file cannot be empty", 2},
  };
  for (const auto& c : cases) {
    auto args = std::vector<std::string>{"repo", "deploy-key", "add"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-R", "o/r"});
    o = h.run(args);
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_EQ(h.forge().Requests("POST", "/api/v1/repos/o/r/keys").size(), 1u);
}

TEST_F(DeployKey, AddExplainsATakenTitle) {
  const std::string file = h.dir.Write("k.pub", "ssh-ed25519 " + kDeployKey + " ci\n");
  h.forge().Route(
      "POST", "/api/v1/repos/o/r/keys",
      Reply::Json(422, R"j({"message":"A key with the same name already exists (key title has been used)"})j"));
  auto o = h.run({"repo", "deploy-key", "add", file, "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("already exists in o/r; another deploy key is titled \"ci\"; pass a different --title"));
}

TEST_F(DeployKey, ListShowsAccessAndJSON) {
  h.forge().Route(
      "GET", "/api/v1/repos/o/r/keys",
      Reply::Json(200, "[" + key4 + R"(,{"id":5,"title":"w","fingerprint":"SHA256:d","read_only":false}])"));
  auto o = h.run({"repo", "deploy-key", "list", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("4\tci@host\tread-only\tSHA256:abc\t2026-01-02T03:04:05Z\n"));
  EXPECT_THAT(o.out, HasSubstr("5\tw\tread-write\tSHA256:d\t"));
  o = h.run({"repo", "deploy-key", "ls", "-R", "o/r", "--json", "id,created_at,key"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"created_at":"2026-01-02T03:04:05Z","id":4,"key":"ssh-ed25519 AAAA"},)"
                   R"({"created_at":null,"id":5,"key":""}])"
                   "\n");
}

TEST_F(DeployKey, DeleteReadsTheKeyFirstAndNeedsYesWithoutATerminal) {
  h.forge().Route("GET", "/api/v1/repos/o/r/keys/4", Reply::Json(200, key4));
  h.forge().Route("GET", "/api/v1/repos/o/r/keys/9", Reply::Json(404, R"({"message":"not found"})"));
  h.forge().Route("DELETE", "/api/v1/repos/o/r/keys/4", Reply::Text(204, ""));
  auto o = h.run({"repo", "deploy-key", "delete", "#4", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required"));
  o = h.run({"repo", "deploy-key", "delete", "9", "-R", "o/r", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("deploy key 9 not found in o/r"));
  for (const char* bad : {"0", "x"}) {
    o = h.run({"repo", "deploy-key", "delete", bad, "-R", "o/r"});
    EXPECT_EQ(o.code, 2);
    EXPECT_THAT(o.err, HasSubstr("invalid resource number"));
  }
  EXPECT_TRUE(h.forge().Requests("DELETE", "/api/v1/repos/o/r/keys/4").empty());
  o = h.run({"repo", "deploy-key", "rm", "4", "-R", "o/r", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.forge().Requests("DELETE", "/api/v1/repos/o/r/keys/4").size(), 1u);
}

}  // namespace
}  // namespace vn::app
