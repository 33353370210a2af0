#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;

// A body read more slowly than it arrives fills the transfer's buffer and
// pauses it again and again; each resumption must go on at once, so a few
// megabytes fit easily within a deadline of seconds.
TEST(PausedBody, ResumesWithoutWaitingOutThePoll) {
  std::string big(8u << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  FakeForge forge;
  forge.Route("GET", "/api/v1/big", Reply::Text(200, big));
  Client c = New(forge.URL(), "", false);
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));
  auto r = c.Send(ctx, "GET", "big");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::string got;
  std::vector<char> buf(32 * 1024);
  for (int i = 0;; ++i) {
    // Now and then the reader lags, so the socket fills up behind it.
    if (i % 64 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto n = (*r)->body->Read(buf.data(), buf.size());
    ASSERT_TRUE(n.has_value()) << n.error().Message() << " after " << got.size() << " bytes";
    if (*n == 0) break;
    got.append(buf.data(), *n);
  }
  (void)(*r)->body->Close();
  cancel();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

// An answer of 8 MB with a letter every 1000 bytes, and a small one.
struct servedAnswers {
  std::string big = [] {
    std::string s(8u << 20, 'x');
    for (std::size_t i = 0; i < s.size(); i += 1000) s[i] = static_cast<char>('a' + (i / 1000) % 26);
    return s;
  }();
  FakeForge forge;
  Client c = New(forge.URL(), "", false);
  servedAnswers() {
    forge.Route("GET", "/api/v1/big", Reply::Text(200, big));
    forge.Route("GET", "/api/v1/small", Reply::Text(200, "small answer"));
  }
};

// Taking the rest of an answer whole gives what reads in turn would, from
// wherever reads left it, up to a limit past which reads go on.
TEST(PausedBody, RestTakenWholeIsWhatReadsGive) {
  servedAnswers served;
  const std::string& big = served.big;
  Client& c = served.c;
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));

  auto r = c.Send(ctx, "GET", "big");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Body& body = *(*r)->body;
  std::vector<char> buf(1000);
  auto n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  std::string got(buf.data(), *n);
  // Let the transfer fill its buffer and pause behind the reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t limit = (3u << 20) + 7;
  ASSERT_FALSE(body.AppendRest(got, limit));
  EXPECT_EQ(got.size(), *n + limit);
  n = body.Read(buf.data(), 10);
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  got.append(buf.data(), *n);
  ASSERT_FALSE(body.AppendRest(got, static_cast<std::size_t>(-1)));
  n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 0u);
  (void)body.Close();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);

  auto s = c.Send(ctx, "GET", "small");
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  std::string small;
  ASSERT_FALSE((*s)->body->AppendRest(small, 5));
  auto rest = ReadAll(*(*s)->body);
  (void)(*s)->body->Close();
  cancel();
  EXPECT_EQ(small, "small");
  ASSERT_TRUE(rest.has_value()) << rest.error().Message();
  EXPECT_EQ(*rest, " answer");
}

// Handing the rest over piece by piece gives what reads in turn would,
// from wherever reads left it, also past a pause; a sink that fails ends
// the transfer with its failure, and the client goes on.
TEST(PausedBody, PiecesHandedOverAreWhatReadsGive) {
  servedAnswers served;
  const std::string& big = served.big;
  Client& c = served.c;
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));

  auto r = c.Send(ctx, "GET", "big");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Body& body = *(*r)->body;
  std::vector<char> buf(1000);
  auto n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  std::string got(buf.data(), *n);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::size_t pieces = 0;
  auto handed = body.WriteTo([&](std::string_view p) {
    ++pieces;
    got.append(p);
    return Error();
  });
  ASSERT_TRUE(handed.has_value()) << handed.error().Message();
  EXPECT_EQ(*handed, static_cast<std::int64_t>(big.size() - *n));
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 0u);
  (void)body.Close();

  auto again = c.Send(ctx, "GET", "big");
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  std::size_t taken = 0;
  auto stopped = (*again)->body->WriteTo([&](std::string_view p) {
    taken += p.size();
    return taken > (1u << 20) ? errors::New("disk full") : Error();
  });
  (void)(*again)->body->Close();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "disk full");
  EXPECT_LT(taken, big.size());

  auto s = c.Send(ctx, "GET", "small");
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  auto rest = ReadAll(*(*s)->body);
  (void)(*s)->body->Close();
  cancel();
  ASSERT_TRUE(rest.has_value()) << rest.error().Message();
  EXPECT_EQ(*rest, "small answer");
}

}  // namespace
}  // namespace vn::transport
