/*
 * Sends requests through a client whose debug log goes to a string, then checks the shape of the
 * log and what must stay out of it. One case uses Send with a token and custom headers; the other
 * hands the HTTP client a ready request with user information in its URL.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "internal/platform/text/text.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/streams.h"
#include "internal/transport/client.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

TEST(Debug, OneRedactedLinePerExchange) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  forge.Route("GET", "/api/v1/missing", Reply::Json(404, R"({"message":"repository does not exist"})"));
  forge.Route("GET", "/api/v1/login", Reply::Json(401, R"({"message":"bad token"})"));
  forge.Route("GET", "/api/v1/echo", Reply::Json(500, R"({"message":"header was Sup3rS3cret!"})"));
  forge.Route("GET", "/api/v1/leak", Reply::Json(500, R"({"message":"token tok-123 is wrong"})"));
  testing::StringSink log;
  Client c = New(forge.URL(), "tok-123", false)
                 .Debug(log.Writer())
                 .WithHeaders({{"X-Api-Key", {"Sup3rS3cret!"}}, {"X-Tiny", {"short"}}});
  for (const char* ep : {"user?page=2&access_token=abc&b=1", "missing", "login", "echo", "leak"})
    (void)readBody(*c.Send(Context::Background(), "GET", ep));

  auto lines = text::Split(log.Text(), "\n");
  // Five exchanges each end in a newline, so the split gives five lines and an empty sixth piece.
  ASSERT_EQ(lines.size(), 6u) << log.Text();
  const std::string u = forge.URL();
  // The time is rounded to whole milliseconds: 400,000 ns prints as 0s, 600,000 ns as 1ms.
  RE2 shape(R"(\[debug\] GET \S+ -> 200 OK \((\d+ms|0s)\))");
  EXPECT_TRUE(RE2::FullMatch(lines[0], shape)) << lines[0];
  // The query comes out sorted by name, so page, access_token, b turns into access_token, b, page,
  // with the token's value replaced.
  EXPECT_NE(lines[0].find(u + "/api/v1/user?access_token=REDACTED&b=1&page=2 "), std::string::npos) << lines[0];
  EXPECT_TRUE(text::HasSuffix(lines[1], "): repository does not exist")) << lines[1];
  EXPECT_NE(lines[1].find("-> 404 Not Found ("), std::string::npos);
  // The line must end at the duration: the server's "bad token" is not appended.
  EXPECT_TRUE(text::HasSuffix(lines[2], "Unauthorized (0s)") || text::HasSuffix(lines[2], "ms)")) << lines[2];
  // The server echoed the X-Api-Key value; the rest of its message stays readable around the
  // replacement.
  EXPECT_TRUE(text::HasSuffix(lines[3], "): header was [REDACTED]")) << lines[3];
  // A message that holds the client's own token is left out whole, so this line ends at the
  // duration too.
  EXPECT_TRUE(text::HasSuffix(lines[4], "Error (0s)") || text::HasSuffix(lines[4], "ms)")) << lines[4];
  EXPECT_EQ(lines[5], "");
}

TEST(Debug, UserInformationNeverPrints) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  testing::StringSink log;
  Client c = New(forge.URL(), "", false).Debug(log.Writer());
  auto u = "http://ann:pa55word@" + forge.HostPort() + "/api/v1/user?sig=1";
  auto req = NewRequest(Context::Background(), "GET", u, nullptr);
  auto r = c.HTTP->Do(*req);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  (void)readBody(*r);
  // The user name must vanish along with the password, while the path stays readable.
  EXPECT_EQ(log.Text().find("pa55word"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("ann"), std::string::npos);
  EXPECT_NE(log.Text().find("/api/v1/user?sig=REDACTED "), std::string::npos);
}

}  // namespace
}  // namespace vn::transport
