#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>
#include <thread>

#include "internal/clierr/clierr.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/loopback.h"
#include "internal/testing/streams.h"
#include "internal/transport/client.h"
#include "internal/transport/layers.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::FakeForge;
using testing::Reply;
using test::readBody;

// Yields `chunks` pieces of `size` bytes with `pause` before each.
class slowBody : public Body {
 public:
  slowBody(int chunks, std::size_t size, std::chrono::milliseconds pause) : left_(chunks), size_(size), pause_(pause) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (left_ == 0) return std::size_t{0};
    std::this_thread::sleep_for(pause_);
    --left_;
    std::size_t k = std::min(n, size_);
    std::memset(buf, 'u', k);
    return k;
  }

 private:
  int left_;
  std::size_t size_;
  std::chrono::milliseconds pause_;
};

// Passes requests down as they are. The timeout cannot see an HTTP transport
// below it, so the response-timeout layer times every request itself
// instead of leaving those without a body to the transfer's own wait.
class opaqueLayer : public Layer {
 public:
  explicit opaqueLayer(LayerPtr base) : base_(std::move(base)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override { return base_->RoundTrip(req); }

 private:
  LayerPtr base_;
};

enum class Timer { kTransfer, kLayer };

// Every case runs with either timer, which must behave alike.
class ResponseTimeoutBoth : public ::testing::TestWithParam<Timer> {
 protected:
  Client client(const std::string& url) const {
    Client c = New(url, "", false);
    if (GetParam() == Timer::kLayer) {
      c.HTTP = std::make_shared<HTTPClient>(*c.HTTP);
      c.HTTP->transport = std::make_shared<opaqueLayer>(c.HTTP->transport);
    }
    return c;
  }
};

INSTANTIATE_TEST_SUITE_P(Timers, ResponseTimeoutBoth, ::testing::Values(Timer::kTransfer, Timer::kLayer),
                         [](const auto& info) { return info.param == Timer::kTransfer ? "transfer" : "layer"; });

TEST_P(ResponseTimeoutBoth, NoAnswerFailsOnceWithTheTimeoutMark) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::WithFault(Fault::kHang));
  testing::StringSink log;
  Client c = client(forge.URL()).Debug(log.Writer()).WithResponseTimeout(300ms);
  auto t0 = Clock::now();
  auto r = c.Send(Context::Background(), "GET", "user");
  auto took = Clock::now() - t0;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "API request failed: no answer within 300ms: context deadline exceeded");
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 1u);
  EXPECT_TRUE(errors::Is(r.error(), context::DeadlineExceeded));
  EXPECT_TRUE(errors::HasRequestTimeout(r.error()));
  EXPECT_EQ(clierr::ExitCode(r.error()), 1);
  EXPECT_NE(log.Text().find("-> error: no answer within 300ms: context deadline exceeded ("), std::string::npos)
      << log.Text();
}

TEST_P(ResponseTimeoutBoth, StalledBodyFailsTheRead) {
  FakeForge forge;
  Reply stall = Reply::Json(200, std::string(200000, 'x'));
  stall.fault = Fault::kStallMidBody;
  forge.Route("GET", "/api/v1/archive", stall);
  Client c = client(forge.URL()).WithResponseTimeout(1s);
  auto r = c.Send(Context::Background(), "GET", "archive");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto all = ReadAll(*(*r)->body);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().Message(), "no data received within 1s: context deadline exceeded");
  EXPECT_TRUE(errors::HasRequestTimeout(all.error()));
  (void)(*r)->body->Close();
}

TEST_P(ResponseTimeoutBoth, SteadyProgressOutlastsManyPeriods) {
  // Each way takes two periods in pieces a twentieth of one apart; the
  // rest of a period is room for a busy machine.
  FakeForge forge;
  Reply trickle = Reply::Text(200, std::string(40, 'd'));
  trickle.chunk_size = 1;
  trickle.chunk_delay = 50ms;
  forge.Route("GET", "/api/v1/slow", trickle);
  forge.Route("POST", "/api/v1/upload",
              [](const testing::RecordedRequest& r) { return Reply::Text(200, std::to_string(r.body.size())); });
  Client c = client(forge.URL()).WithResponseTimeout(1s);
  auto r = c.Send(Context::Background(), "GET", "slow");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(readBody(*r), std::string(40, 'd'));

  auto up = c.Send(Context::Background(), "POST", "upload", std::make_shared<slowBody>(40, 1000, 50ms));
  ASSERT_TRUE(up.has_value()) << up.error().Message();
  EXPECT_EQ(readBody(*up), "40000");
}

TEST(ResponseTimeout, UploadStuckInTheSendQueue) {
  // The peer accepts but never reads: the body's last bytes sit in the queue.
  testing::LoopbackListener deaf(nullptr, 4096);
  Client c = New(deaf.URL(), "", false).WithResponseTimeout(300ms);
  std::string big(16 << 20, 'b');
  auto r = c.Send(Context::Background(), "POST", "upload", BytesBody(big));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "API request failed: no progress sending the request within 300ms: context deadline exceeded");
}

TEST_P(ResponseTimeoutBoth, ServerThinkingAfterTheUploadIsNoAnswer) {
  FakeForge forge;
  Reply slow = Reply::Json(201, "{}");
  slow.delay = 700ms;
  forge.Route("POST", "/api/v1/x", slow);
  forge.Route("GET", "/api/v1/x", slow);
  Client c = client(forge.URL()).WithResponseTimeout(300ms);
  auto r = c.Send(Context::Background(), "POST", "x", BytesBody(R"({"a":1})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "API request failed: no answer within 300ms: context deadline exceeded");

  // So does a request without a body.
  auto g = c.Send(Context::Background(), "GET", "x");
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().Message(), "API request failed: no answer within 300ms: context deadline exceeded");

  // An unbounded request waits as long as it takes.
  auto u = c.Send(UnboundedResponse(Context::Background()), "GET", "x");
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ((*u)->status_code, 201);
  (void)(*u)->body->Close();
}

TEST(ResponseTimeout, EveryWayDownIsTimed) {
  // Without verification the instance's host and every other one go
  // through transports of their own; both limit their waits.
  FakeForge instance, other;
  other.Route("GET", "/file", Reply::WithFault(Fault::kHang));
  Client c = New(instance.URL(), "", true).WithResponseTimeout(300ms);
  auto req = NewRequest(Context::Background(), "GET", other.URL() + "/file", nullptr);
  ASSERT_TRUE(req.has_value());
  auto r = c.HTTP->Do(*req);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errors::HasRequestTimeout(r.error())) << r.error().Message();
}

TEST_P(ResponseTimeoutBoth, CommandDeadlineStaysADeadline) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::WithFault(Fault::kHang));
  Client c = client(forge.URL()).WithResponseTimeout(5s);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 200ms);
  auto r = c.Send(ctx, "GET", "user");
  cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), context::DeadlineExceeded);
  EXPECT_EQ(clierr::ExitCode(r.error()), 3);
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

TEST(ResponseTimeout, DrainingQueueKeepsTheUploadAlive) {
  FakeForge forge;
  Reply later = Reply::Json(201, "{}");
  later.delay = 2s;
  forge.Route("POST", "/api/v1/x", later);
  // A send queue that drains by 100 bytes per look: the upload is still
  // moving when the answer comes, long after one timeout period. The probe
  // owns its state: the drain task may look once more after the answer.
  struct queue {
    std::mutex mu;
    std::vector<Clock::time_point> calls;
    long left = 2000;
  };
  auto q = std::make_shared<queue>();
  auto unsent = [q](int) -> std::optional<long> {
    std::lock_guard lk(q->mu);
    q->calls.push_back(Clock::now());
    q->left = std::max(0L, q->left - 100);
    return q->left;
  };
  Client c = New(forge.URL(), "", false).WithResponseTimeout(800ms, unsent);
  auto r = c.Send(Context::Background(), "POST", "x", BytesBody(R"({"a":1})"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->status_code, 201);
  (void)(*r)->body->Close();
  std::lock_guard lk(q->mu);
  const auto& calls = q->calls;
  // The answer came after two and a half periods, with looks a quarter of
  // one apart (a busy machine only spaces them further).
  ASSERT_GE(calls.size(), 3u);
  auto span = calls.back() - calls[1];
  EXPECT_GE(span, 190ms * static_cast<int>(calls.size() - 2));
  EXPECT_GT(q->left, 0);
}

TEST(ResponseTimeout, DrainLooksAQuarterOfTheTimeoutApart) {
  struct {
    std::chrono::nanoseconds timeout;
    std::chrono::milliseconds want;
  } cases[] = {{800ms, 200ms}, {40ms, 10ms}, {1ms, 10ms}, {1s, 250ms}, {2min, 250ms}};
  for (const auto& c : cases) EXPECT_EQ(drainInterval(c.timeout), c.want) << c.timeout.count();
}

}  // namespace
}  // namespace vn::transport
