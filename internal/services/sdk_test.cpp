/*
 * Runs the call wrapper against a local fake server and checks which error form each kind of
 * failure takes, and whether it counts as a passing one. The Calls tests set a route, make one
 * request through the fixture's client and inspect the mapped error. The later tests need no
 * server route: they cover a refused connection, the small converters, and the retry decision
 * during an outage, which is driven by a hand-moved clock.
 */
#include "internal/services/sdk.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/services/errors.h"
#include "internal/services/fixture_test.h"
#include "internal/services/poll.h"

namespace vn::services {
namespace {

using namespace std::chrono_literals;

// The order of the members matters: `client` is built from `forge.URL()`, so `forge` has to be
// declared before it.
struct Calls : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;

  sdk::Answer<std::vector<test::Item>> list(const Ctx& c) {
    return call(c, client, [](const Ctx& cc, sdk::Client& api) {
      return sdk::parsed<std::vector<test::Item>>(api, cc, "GET", "/items");
    });
  }
};

TEST_F(Calls, FailedAnswersComeBackInTheirFixedForms) {
  forge.Route("GET", "/api/v1/items", testing::Reply::Json(404, R"({"message":"no such items"})"));
  auto a = list(ctx);
  auto* api = errors::As<transport::APIError>(a.Err);
  ASSERT_NE(api, nullptr) << a.Err.Message();
  EXPECT_EQ(api->Status, 404);
  EXPECT_EQ(api->ServerMessage, "no such items");
  ASSERT_NE(a.Resp, nullptr);  // the answer is handed back on failure too

  forge.Route("GET", "/api/v1/items", testing::Reply::Json(200, "{not json"));
  EXPECT_EQ(list(ctx).Err, ErrInvalidJSON);

  // An endpoint's own refusal of a success answer is no passing failure.
  auto refused = call(ctx, client, [](const Ctx& c, sdk::Client& api) {
    auto a = sdk::parsed<std::vector<test::Item>>(api, c, "GET", "/items");
    a.Err = errors::New("already subscribed");
    return a;
  });
  // The body `[]` decodes without trouble and the operation then sets an error of its own.
  // sdkError sees a 200 answer that was read in full, so the text is kept and the failure is not
  // one to retry.
  forge.Route("GET", "/api/v1/items", testing::Reply::Json(200, "[]"));
  refused = call(ctx, client, [](const Ctx& c, sdk::Client& api) {
    auto a = sdk::parsed<std::vector<test::Item>>(api, c, "GET", "/items");
    a.Err = errors::New("already subscribed");
    return a;
  });
  EXPECT_EQ(refused.Err.Message(), "already subscribed");
  EXPECT_FALSE(passingFailure(refused.Err));

  auto ok = list(ctx);
  EXPECT_FALSE(ok.Err);
}

TEST_F(Calls, OnlyAnAnswerThatFailsToDecodeIsInvalidJSON) {
  // Well-formed JSON of the wrong shape is as invalid as a broken body.
  forge.Route("GET", "/api/v1/items", testing::Reply::Json(200, R"({"id":1})"));
  EXPECT_EQ(list(ctx).Err, ErrInvalidJSON);

  // A failure before any answer keeps its own text, whatever words it uses.
  auto local = call(ctx, client, [](const Ctx&, sdk::Client&) {
    // The operation hands back no response, so sdkError falls through to its last return.
    return sdk::noSend<std::vector<test::Item>>(errors::New("cannot read API request body for signing"));
  });
  EXPECT_EQ(local.Err.Message(), "cannot read API request body for signing");
}

TEST_F(Calls, BodyCutShortIsAPassingFailure) {
  // The padding keeps the body valid JSON while making it long enough to be cut part way. The cut
  // has to surface as a read failure and not as ErrInvalidJSON, since the same request may succeed
  // later.
  auto reply = testing::Reply::Json(200, "[" + std::string(4000, ' ') + "]");
  reply.fault = testing::Fault::kDropMidBody;
  forge.Route("GET", "/api/v1/items", reply);
  auto a = list(ctx);
  auto* f = errors::As<transport::RequestFailure>(a.Err);
  ASSERT_NE(f, nullptr) << a.Err.Message();
  EXPECT_EQ(f->Action, "reading the API response failed");
  EXPECT_TRUE(passingFailure(a.Err));
}

TEST_F(Calls, CancellationWinsOverTheServersAnswer) {
  auto reply = testing::Reply::Json(500, R"({"message":"boom"})");
  // The delay outlasts the 30 seconds the thread may wait, so the cancellation comes before the
  // 500 even if that wait runs out.
  reply.delay = 60s;
  forge.Route("GET", "/api/v1/items", reply);
  auto [c, cancel] = WithCancel(Context::Background());
  // Cancelled once the server holds the request, long before it answers.
  std::thread t([cancel = cancel, this] {
    (void)forge.WaitForRequests(1, 30s);
    cancel();
  });
  auto a = list(Ctx(c));
  // The thread uses the fixture's `forge` through `this`, so it must end before the fixture is
  // torn down.
  t.join();
  EXPECT_TRUE(errors::Is(a.Err, context::Canceled)) << a.Err.Message();
}

TEST_F(Calls, StorageHostRefusalNamesTheHost) {
  testing::FakeForge storage;
  // The instance redirects to a second server with another host and port, which is the difference
  // markStorage looks for when it fills in `Storage`.
  forge.Route("GET", "/api/v1/repos/o/r/media/big.bin",
              testing::Reply::Redirect(302, storage.URL() + "/bucket/big.bin?sig=abc"));
  storage.Route("GET", "/bucket/big.bin", testing::Reply::Text(403, "expired"));
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) {
    return api.getResponseReader(c, "GET", "/repos/o/r/media/big.bin", nullptr, nullptr);
  });
  auto* api = errors::As<transport::APIError>(a.Err);
  ASSERT_NE(api, nullptr) << a.Err.Message();
  EXPECT_EQ(api->Status, 403);
  EXPECT_EQ(api->Storage, storage.HostPort());
  ASSERT_EQ(storage.Requests().size(), 1u);
  // The instance's token must not follow the redirect to another host.
  EXPECT_FALSE(storage.Requests().front().HasHeader("Authorization"));
  EXPECT_FALSE(passingFailure(a.Err));
}

TEST(CallsOffline, RefusedConnectionIsARequestFailure) {
  std::string url;
  {
    // The server is destroyed at the end of this block, which leaves a well-formed URL with
    // nothing listening behind it.
    testing::FakeForge gone;
    url = gone.URL();
  }
  auto client = transport::New(url, "secret", false);
  auto a = call(Ctx(), client, [](const Ctx& c, sdk::Client& api) { return api.Meta.ServerVersion(c); });
  auto* f = errors::As<transport::RequestFailure>(a.Err);
  ASSERT_NE(f, nullptr) << a.Err.Message();
  EXPECT_EQ(f->Action, "API request failed");
  EXPECT_EQ(f->Server, url);
  EXPECT_TRUE(passingFailure(a.Err));
}

TEST(CallHelpers, SplitRepository) {
  auto ok = splitRepository("a/b");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, "a");
  EXPECT_EQ(ok->second, "b");
  // Only slashes and empty halves are checked, so a leading space stays part of the owner.
  EXPECT_EQ(splitRepository(" a/b")->first, " a");
  for (std::string bad : {"a", "/b", "a/", "a/b/c", ""}) {
    auto r = splitRepository(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "invalid repository \"" + bad + "\"; use owner/name");
  }
}

TEST(CallHelpers, TimesAndCounts) {
  // 03:04:05.999 at +02:00 is 01:04:05 in UTC. The fraction is cut off; rounding would give
  // 01:04:06.
  auto t = data::ParseTime("2024-01-02T03:04:05.999+02:00");
  EXPECT_EQ(timestamp(t), "2024-01-02T01:04:05Z");
  EXPECT_EQ(timestamp(data::Time{}), std::nullopt);
  EXPECT_EQ(parsedTimestamp(""), std::nullopt);
  EXPECT_EQ(parsedTimestamp("not a date"), "not a date");
  EXPECT_EQ(parsedTimestamp("2024-01-02T05:04:05.5+02:00"), "2024-01-02T03:04:05Z");

  auto resp = std::make_shared<sdk::Response>();
  resp->HTTP = std::make_shared<transport::Response>();
  resp->HTTP->header.Set("X-Total-Count", "9");
  // A total of 0 covers 0 entries, so an empty list gets its header even without a response.
  EXPECT_EQ(bodyCounted(nullptr, 0, 0).Get("X-Total-Count"), "0");
  EXPECT_EQ(bodyCounted(resp, 3, 5).Get("X-Total-Count"), "9");
  EXPECT_EQ(bodyCounted(resp, 12, 5).Get("X-Total-Count"), "12");
  // bodyCounted works on a copy, so the response shared with others still says 9.
  EXPECT_EQ(resp->HTTP->header.Get("X-Total-Count"), "9");
}

TEST(Poll, OutageRetriesOnlyPassingFailuresForFiveMinutes) {
  Error failure = Error::Make<transport::RequestFailure>("API request failed", "http://h", errors::New("refused"));
  auto status = [](int s, std::string storage = {}) {
    auto e = std::make_shared<transport::APIError>();
    e->Status = s;
    e->Storage = std::move(storage);
    return transport::AsError(std::move(e));
  };
  auto now = std::chrono::system_clock::now();
  outage o;
  // Replacing the clock lets the test cross the five-minute limit without sleeping.
  o.now = [&] { return now; };
  auto bg = Context::Background();
  EXPECT_FALSE(o.retry(bg, failure));  // the first request failed
  // An empty error stands for a success. Once one has been seen, the same failure that was refused
  // above is retried.
  EXPECT_FALSE(o.retry(bg, Error()));
  EXPECT_TRUE(o.retry(bg, failure));
  // 299 seconds after the first retried failure is still inside the window of 300; the 2 seconds
  // added next make 301, and the retry is refused.
  now += 299s;
  EXPECT_TRUE(o.retry(bg, status(503)));
  now += 2s;
  EXPECT_FALSE(o.retry(bg, failure));
  // Clearing this starts a new window, so the 504 is retried although the clock has not moved
  // back.
  o.failingSince.reset();  // the loop's reset after a success
  EXPECT_TRUE(o.retry(bg, status(504)));
  // A 500 is final where 503 and 504 are passing, and a 503 that names a storage host is final
  // too.
  EXPECT_FALSE(o.retry(bg, status(500)));
  EXPECT_FALSE(o.retry(bg, status(503, "storage.example")));
  auto [c, cancel] = WithCancel(bg);
  cancel();
  EXPECT_FALSE(o.retry(c, failure));
}

}  // namespace
}  // namespace vn::services
