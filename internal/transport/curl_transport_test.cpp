/*
 * Sends ten requests in turn through one transport to a fake server, then compares what the server
 * recorded with what was asked. The first loop sends and reads each answer before the next
 * request; the second walks the record by index, so it relies on the server keeping arrival order.
 * Steps with and without a body are mixed, so state left by one would show in the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "internal/testing/fake_forge.h"
#include "internal/transport/curl_transport.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

// One transport reuses one handle for requests in turn: each request must go
// out as asked, with nothing of the one before (method, body, credentials).
TEST(HTTPTransport, RequestsInTurnInheritNothing) {
  FakeForge forge;
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"}) forge.Route(m, "/a", Reply::Text(200, "ok"));
  const std::string url = forge.URL() + "/a";
  const std::string withUser = "http://u:pw@" + url.substr(std::string("http://").size());
  struct Step {
    const char* method;
    std::string url;
    const char* body;  // nullptr: none
  } steps[] = {
      // clang-format off
      {"POST", url, "abc"},    {"GET", withUser, nullptr}, {"HEAD", url, nullptr}, {"GET", url, nullptr},
      {"PUT", url, nullptr},   {"DELETE", url, nullptr},   {"GET", url, nullptr},  {"PATCH", url, "xyz"},
      {"POST", url, nullptr},  {"GET", url, nullptr},
      // clang-format on
  };
  HTTPTransport t(TransportConfig{});
  for (const auto& s : steps) {
    auto req = NewRequest(Context::Background(), s.method, s.url, s.body ? BytesBody(s.body) : nullptr);
    ASSERT_TRUE(req.has_value());
    auto r = t.RoundTrip(*req);
    ASSERT_TRUE(r.has_value()) << s.method << ": " << r.error().Message();
    EXPECT_EQ((*r)->status_code, 200) << s.method;
    readBody(*r);
  }
  auto got = forge.Requests();
  ASSERT_EQ(got.size(), std::size(steps));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& s = steps[i];
    SCOPED_TRACE(std::to_string(i) + " " + s.method);
    EXPECT_EQ(got[i].method, s.method);
    EXPECT_EQ(got[i].body, s.body ? s.body : "");
    // The second step alone carries user information, so the HEAD right after it must go out
    // without an Authorization header.
    EXPECT_EQ(got[i].HasHeader("Authorization"), s.url == withUser);
    bool posts = std::string(s.method) == "POST" || std::string(s.method) == "PUT" || std::string(s.method) == "PATCH";
    // A POST, PUT or PATCH without a body still declares a length: 3 for "abc", 0 for the PUT that
    // has none.
    if (posts) EXPECT_EQ(got[i].Header("Content-Length"), std::to_string(s.body ? std::strlen(s.body) : 0));
    else EXPECT_FALSE(got[i].HasHeader("Content-Length"));
    EXPECT_FALSE(got[i].HasHeader("Content-Type"));
    EXPECT_FALSE(got[i].HasHeader("Expect"));
  }
}

}  // namespace
}  // namespace vn::transport
