/*
 * Checks which URLs a download accepts and how a signed download crosses from the instance to a
 * storage host. Two fake servers play the two hosts, so the requests recorded by each show which
 * credentials reached it. The redirect cases share one client and both servers, and the count
 * taken on the storage server depends on their order.
 */
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

TEST(Download, TargetsMustLieWithinTheInstance) {
  Client c = New("https://h.example/forge", "", false);
  // The host is compared without regard to case, so the upper-case spelling belongs to the same
  // instance.
  for (const char* ok : {"https://h.example/forge/attachments/x", "https://H.EXAMPLE/forge/attachments/x"})
    EXPECT_TRUE(c.downloadTarget(ok).has_value()) << ok;
  // The rows in turn: outside the base path, another scheme, no host, a base path that matches as
  // letters but not as a whole piece ("/forgery" against "/forge"), user information, and parent
  // steps written as %2e%2e.
  struct Bad {
    const char* url;
    const char* err;
  } bad[] = {
      {"https://h.example/other/x", "download URL must belong to the selected instance and base path"},
      {"http://h.example/forge/attachments/x", "download URL must belong to the selected instance and base path"},
      {"attachments/x", "download URL must belong to the selected instance and base path"},
      {"https://h.example/forgery/x", "download URL must belong to the selected instance and base path"},
      {"https://u:p@h.example/forge/x", "invalid download URL"},
      {"https://h.example/forge/a/%2e%2e/x", "download URL cannot contain path traversal"},
  };
  for (const auto& b : bad) {
    auto t = c.downloadTarget(b.url);
    ASSERT_FALSE(t.has_value()) << b.url;
    EXPECT_EQ(t.error().Message(), b.err) << b.url;
  }
}

TEST(Download, SignedRedirectsReachStorageWithoutCredentials) {
  FakeForge forge, storage;
  const std::string base = forge.URL();
  forge.Route("GET", "/attachments/a", Reply::Redirect(302, storage.URL() + "/bucket/a?X-Sig=1"));
  forge.Route("GET", "/attachments/gone", Reply::Redirect(302, storage.URL() + "/bucket/gone"));
  forge.Route("GET", "/attachments/local", Reply::Redirect(302, "/elsewhere"));
  forge.Route("GET", "/elsewhere", Reply::Json(404, R"({"message":"nothing here"})"));
  forge.Route("GET", "/attachments/bare", Reply::Redirect(302, ""));
  forge.Route("GET", "/attachments/ftp", Reply::Redirect(302, "ftp://files.example/a"));
  forge.Route("GET", "/attachments/plain", Reply::Text(200, "direct"));
  storage.Route("GET", "/bucket/a", Reply::Text(200, "file bytes"));
  storage.Route("GET", "/bucket/gone", Reply::Json(403, R"({"message":"signature expired"})"));

  Client c = New(base, "tok", false);
  // Set so that the storage server's record can show whether this header, like the token, stayed
  // behind.
  c.Sudo = "bob";
  auto ctx = Context::Background();

  auto plain = c.Download(ctx, base + "/attachments/plain");
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(readBody(*plain), "direct");

  // Download does not follow the redirect: the 302 itself is the error, and storage receives
  // nothing.
  auto d = c.Download(ctx, base + "/attachments/a");
  ASSERT_FALSE(d.has_value());
  ASSERT_NE(errors::As<APIError>(d.error()), nullptr);
  EXPECT_EQ(errors::As<APIError>(d.error())->Status, 302);
  EXPECT_TRUE(storage.Requests().empty());

  auto s = c.DownloadSigned(ctx, base + "/attachments/a");
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(readBody(*s), "file bytes");
  // Exactly one request, as the plain Download above did not reach this server.
  auto sent = storage.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].HasHeader("Authorization"));
  EXPECT_FALSE(sent[0].HasHeader("Sudo"));
  // The signature in the redirect's query must arrive unchanged.
  EXPECT_EQ(sent[0].raw_query, "X-Sig=1");
  // Download and DownloadSigned both asked the instance for this path; back() is the signed one.
  auto inst = forge.Requests("GET", "/attachments/a");
  ASSERT_FALSE(inst.empty());
  EXPECT_EQ(inst.back().Header("Authorization"), "token tok");
  EXPECT_EQ(inst.back().Header("Sudo"), "bob");

  // The storage server's "signature expired" must not appear; the message names the host and port
  // instead.
  auto gone = c.DownloadSigned(ctx, base + "/attachments/gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Message(), "storage host " + storage.HostPort() +
                                        " refused the signed download with HTTP 403; the signed URL may have expired, "
                                        "so try again");

  // A relative redirect stays on the instance, so the server's message is kept and Storage stays
  // empty.
  auto local = c.DownloadSigned(ctx, base + "/attachments/local");
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().Message(), "not found (HTTP 404 GET /elsewhere): nothing here");
  EXPECT_EQ(errors::As<APIError>(local.error())->Storage, "");

  auto bare = c.DownloadSigned(ctx, base + "/attachments/bare");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().Message(), "download returned an invalid redirect");

  // ftp is neither HTTPS nor this instance's http, so the redirect is refused before a second
  // request is made.
  auto ftp = c.DownloadSigned(ctx, base + "/attachments/ftp");
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().Message(), "download redirect must use HTTPS or the instance's scheme");
}

}  // namespace
}  // namespace vn::transport
