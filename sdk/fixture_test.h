// Endpoint tests as tables: each case makes one call against the fake forge
// and states the request it must send (or that it sends none), the reply it
// gets and what the call hands back.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/platform/data/time.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/sanitizer.h"
#include "internal/transport/client.h"
#include "sdk/client.h"
#include "sdk/routes.h"

namespace vn::sdk::test {

// What a call gave: a summary of its value, its error text, the status of
// its Response (0 when there is none).
struct Outcome {
  std::string value;
  std::string err;
  int status = 0;
};

template <class T>
Outcome out(const Answer<T>& a, std::string value = {}) {
  return {std::move(value), a.Err ? a.Err.Message() : std::string(), a.Resp ? a.Resp->StatusCode() : 0};
}

struct Case {
  std::string name;
  std::function<Outcome(Client&, const Context&)> call;
  // "GET /api/v1/path?query" as the forge saw it; empty when nothing may be sent.
  std::string request;
  // The exact body; "-" for any (not checked).
  std::string body = "";
  testing::Reply reply = testing::Reply::Json(200, "{}");
  Outcome want;
  std::string contentType = "application/json";  // of a request with a body
};

// The routes of the table that the requests of this process fitted.
inline std::set<const Route*>& routesSent() {
  static std::set<const Route*> sent;
  return sent;
}

// Holds each API request the client sends to the client's table of routes,
// so that a route built out of the table's sight fails its test, and
// notes the route it fits (routes_test.cpp holds the table the other way).
class routeCheck : public transport::Layer {
 public:
  explicit routeCheck(transport::LayerPtr next) : next_(std::move(next)) {}
  Result<transport::ResponsePtr> RoundTrip(const transport::RequestPtr& req) const override {
    const std::string path = req->url.EscapedPath();
    if (!path.starts_with("/api/")) return next_->RoundTrip(req);
    if (const Route* route = FindRoute(req->method, path)) routesSent().insert(route);
    else ADD_FAILURE() << req->method << " " << path << " is not in sdk/routes.cpp";
    return next_->RoundTrip(req);
  }

 private:
  transport::LayerPtr next_;
};

// As the service layer makes it: the gate off unless `gate`.
inline std::unique_ptr<Client> newTestClient(const testing::FakeForge& forge, bool gate = false) {
  auto tc = transport::New(forge.URL(), "", false);
  auto api = std::make_shared<transport::HTTPClient>(*tc.API());
  api->transport = std::make_shared<routeCheck>(api->transport);
  std::vector<ClientOption> opts = {SetHTTPClient(api), SetStorageHTTPClient(tc.Storage().API())};
  if (!gate) opts.push_back(SetVornaVersion(""));
  auto c = NewClient(forge.URL() + "/", std::move(opts));
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

inline void runCases(const std::vector<Case>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing::FakeForge forge;
    forge.Fallback([&](const testing::RecordedRequest&) { return tc.reply; });
    auto c = newTestClient(forge);
    Outcome got = tc.call(*c, Context());
    auto reqs = forge.Requests();
    if (tc.request.empty()) {
      EXPECT_TRUE(reqs.empty()) << "sent " << reqs.front().method << " " << reqs.front().path;
    } else {
      EXPECT_EQ(reqs.size(), 1u);
      if (!reqs.empty()) {
        const auto& r = reqs.front();
        std::string seen = r.method + " " + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query);
        EXPECT_EQ(seen, tc.request);
        if (tc.body != "-") {
          EXPECT_EQ(r.body, tc.body);
        }
        if (!r.body.empty()) {
          EXPECT_EQ(r.Header("Content-Type"), tc.contentType);
        }
      }
    }
    EXPECT_EQ(got.value, tc.want.value);
    EXPECT_EQ(got.err, tc.want.err);
    EXPECT_EQ(got.status, tc.want.status);
  }
}

// A yes-or-no answer as text, in both spellings the tables use.
inline std::string yesNo(const Answer<bool>& a) { return a.Value ? "yes" : "no"; }
inline std::string trueFalse(const Answer<bool>& a) { return a.Value ? "true" : "false"; }

// An RFC 3339 time.
inline Time at(const char* text) {
  auto t = data::ParseTimeLayout(data::RFC3339, text);
  EXPECT_TRUE(t.has_value());
  return t ? Time(*t) : Time();
}

// The most memory the test process has held so far, in KB; no measure of
// the code under AddressSanitizer (vn::testing::kAddressSanitizer).
inline long peakKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace vn::sdk::test
