#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"
#include "internal/transport/dryrun.h"
#include "internal/transport/shown.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

TEST(DryRun, ReadsGoOutWritesAreRecorded) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"name":"r","id":7})"));
  forge.Route("GET", "/api/v1/list", Reply::Json(200, "[1,2]"));
  auto rec = std::make_shared<DryRunRecorder>();
  Client c = New(forge.URL(), "tok", false).DryRun(rec);
  auto ctx = Context::Background();
  EXPECT_EQ(readBody(*c.Send(ctx, "GET", "repos/o/r")), R"({"name":"r","id":7})");

  struct Case {
    const char* method;
    const char* endpoint;
    int status;
    const char* body;
  } cases[] = {
      {"PATCH", "repos/o/r", 200, R"({"name":"r","id":7})"},
      {"POST", "repos/o/r", 201, "{}"},
      {"POST", "repos/o/r/issues/5/labels", 200, "[]"},
      {"PUT", "notifications", 205, "[]"},
      {"POST", "repos/o/r/forks", 202, "{}"},
      {"DELETE", "repos/o/r", 204, ""},
      {"POST", "user/repos", 201, "{}"},
      {"PATCH", "repos/o/r/branches/a/b", 200, "{}"},
      {"PATCH", "repos/o/r/branches/main", 204, ""},
  };
  for (const auto& k : cases) {
    auto r = c.Send(ctx, k.method, k.endpoint, BytesBody("{}"));
    ASSERT_TRUE(r.has_value()) << k.endpoint;
    EXPECT_EQ((*r)->status_code, k.status) << k.method << " " << k.endpoint;
    EXPECT_EQ((*r)->status, fmt::format("{} {}", k.status, StatusText(k.status))) << k.method << " " << k.endpoint;
    EXPECT_EQ(readBody(*r), k.body) << k.method << " " << k.endpoint;
  }
  EXPECT_EQ(forge.Requests().size(), 1u);
  auto recs = rec->Requests();
  ASSERT_EQ(recs.size(), std::size(cases));
  EXPECT_EQ(recs[0].Method, "PATCH");
  EXPECT_EQ(recs[0].URL, forge.URL() + "/api/v1/repos/o/r");
  EXPECT_EQ(recs[0].Body, "{}");

  // Arrays are not remembered.
  (void)readBody(*c.Send(ctx, "GET", "list"));
  EXPECT_EQ(readBody(*c.Send(ctx, "PUT", "list", BytesBody("{}"))), "{}");
}

TEST(DryRun, StatusRulesAndPaths) {
  EXPECT_EQ(successStatus("POST", "/forge/api/v1/repos/o/r/transfer"), 202);
  EXPECT_EQ(successStatus("PUT", "/api/v1/repos/o/r/topics"), 204);
  EXPECT_EQ(successStatus("PUT", "/api/v1/repos/o/r/topics/go"), 204);
  EXPECT_EQ(successStatus("DELETE", "/api/v1/user/actions/variables/V"), 201);
  EXPECT_EQ(successStatus("PUT", "/api/v1/other"), 200);
  EXPECT_EQ(apiPath("/forge/api/v1/x/y"), "/x/y");
  EXPECT_EQ(apiPath("/plain"), "/plain");
  EXPECT_TRUE(answersWithList("PUT", "/api/v1/repos/o/r/notifications"));
  EXPECT_FALSE(answersWithList("POST", "/api/v1/repos/o/r/labels"));
}

TEST(DryRun, RecordedBodiesHideSecrets) {
  auto rec = std::make_shared<DryRunRecorder>();
  Client c = New("http://127.0.0.1:1", "tok", false).DryRun(rec);
  auto ctx = WithSecrets(Context::Background(), {"hunter22"});
  (void)c.Send(ctx, "PUT", "repos/o/r/actions/secrets/NAME", BytesBody(R"({"data":"v"})"));
  (void)c.Send(ctx, "POST", "repos/o/r/hooks",
               BytesBody(R"({"name":"n","password":"p","empty":"","Access_Token":5,"data":"kept",)"
                         R"("url":"https://h/x?token=t&a=1","n":1.50,"note":"pw hunter22 <&>"})"));
  (void)c.Send(ctx, "POST", "markdown", BytesBody("not json"));
  std::string exact = R"({"a":")" + std::string(65536 - 8, 'x') + R"("})";
  ASSERT_EQ(exact.size(), 65536u);
  (void)c.Send(ctx, "POST", "big", BytesBody(exact));
  (void)c.Send(ctx, "POST", "bigger", BytesBody(exact + " "));
  (void)c.Send(ctx, "POST", "user/repos?token=abc&hunter22=1");

  auto recs = rec->Requests();
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[0].Body, R"({"data":"[REDACTED]"})");
  EXPECT_EQ(recs[1].Body,
            R"({"Access_Token":"[REDACTED]","data":"kept","empty":"","n":1.50,"name":"n","note":"pw [REDACTED] <&>",)"
            R"("password":"[REDACTED]","url":"https://h/x?a=1&token=REDACTED"})");
  EXPECT_EQ(recs[2].Body, "");
  EXPECT_EQ(recs[3].Body.size(), 65536u);
  EXPECT_EQ(recs[4].Body, "");
  EXPECT_EQ(recs[5].URL, "http://127.0.0.1:1/api/v1/user/repos?[REDACTED]=1&token=REDACTED");
  EXPECT_EQ(recs[5].Body, "");
  EXPECT_EQ(
      EncodeDryRunRequest(recs[0]),
      R"({"method":"PUT","url":"http://127.0.0.1:1/api/v1/repos/o/r/actions/secrets/NAME","body":{"data":"[REDACTED]"}})");
  EXPECT_EQ(EncodeDryRunRequest(recs[2]), R"({"method":"POST","url":"http://127.0.0.1:1/api/v1/markdown"})");
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

// A credential field is a secret of the run whatever its JSON type: a
// number as the body wrote it, each text inside an array or object under
// it; a yes/no is none.
TEST(DryRun, BodyCredentialsOfEveryType) {
  EXPECT_EQ(BodyCredentials("/api/v1/repos/o/r/x",
                            R"({"token":12345678901,"n":5,"password":1.50E3,"auth":{"secret":[7,"s"]},)"
                            R"("api_key":false,"url":"https://h/x?sig=abc"})"),
            (std::vector<std::string>{"12345678901", "1.50E3", "7", "s", "abc"}));
}

// Account bodies: the password is hidden, the yes/no beside it is not.
TEST(DryRun, AccountPasswordsHiddenFlagsShown) {
  auto rec = std::make_shared<DryRunRecorder>();
  Client c = New("http://127.0.0.1:1", "", false).DryRun(rec);
  (void)c.Send(Context::Background(), "PATCH", "admin/users/ann",
               BytesBody(R"({"login_name":"","password":"s3cret-pw","must_change_password":true,"admin":null})"));
  auto recs = rec->Requests();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Body, R"({"admin":null,"login_name":"","must_change_password":true,"password":"[REDACTED]"})");
}

}  // namespace
}  // namespace vn::transport
