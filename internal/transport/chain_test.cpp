/*
 * Drives the request chain from both ends: most tests send through a Client to a local fake forge
 * or a raw loopback listener, while the retry timing tests put retryTransport directly on a stub
 * layer. The fake forge records what arrived, so a test can check both the result the caller sees
 * and the requests that were or were not made. Raw listeners stand in where the connection itself
 * has to misbehave. The later tests follow secrets through redirects, echoed answers, the debug
 * log and the client's record. Expected counts rest on a client from New making two retries, so
 * three attempts in all.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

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
using testing::FakeForge;
using testing::Fault;
using testing::Reply;
using test::readBody;

TEST(Retry, TransientAnswersAreRetriedForBodylessReads) {
  FakeForge forge;
  // Two 503 answers use up both retries, so the 200 comes on the last attempt allowed.
  forge.RouteSequence("GET", "/api/v1/user", {Reply::Json(503, "{}"), Reply::Json(503, "{}"), Reply::Json(200, "{}")});
  // A sequence of one reply has to serve every later request too, as the counts of 3 and 4 below
  // rely on.
  forge.RouteSequence("GET", "/api/v1/always", {Reply::Json(503, R"({"message":"down"})")});
  forge.Route("POST", "/api/v1/user/repos", Reply::Json(503, "{}"));
  Client c = New(forge.URL(), "", false);

  auto r = c.Send(Context::Background(), "GET", "user");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->status_code, 200);
  auto sent = forge.Requests("GET", "/api/v1/user");
  ASSERT_EQ(sent.size(), 3u);
  // The waits themselves are checked below; a busy machine only stretches them.
  EXPECT_GE(sent[1].at - sent[0].at, 95ms);
  EXPECT_GE(sent[2].at - sent[1].at, 195ms);

  auto d = c.Do(Context::Background(), "GET", "always");
  ASSERT_FALSE(d.has_value());
  // The message "down" survives because the last 503 is returned with its body open, and the
  // capture layer above the retries reads it.
  EXPECT_EQ(d.error().Message(), "Vorna API returned HTTP 503 for GET /api/v1/always: down");
  EXPECT_EQ(forge.Count("GET", "/api/v1/always"), 3u);

  auto p = c.Send(Context::Background(), "POST", "user/repos", BytesBody("{}"));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ((*p)->status_code, 503);
  // A POST may already have taken effect on the server, so it is sent once even for a 503.
  EXPECT_EQ(forge.Count("POST", "/api/v1/user/repos"), 1u);

  // A GET that carries a body is not repeated either.
  auto g = c.Send(Context::Background(), "GET", "always", BytesBody("{}"));
  ASSERT_TRUE(g.has_value());
  // The three attempts of the earlier Do plus this single one.
  EXPECT_EQ(forge.Count("GET", "/api/v1/always"), 4u);
}

TEST(Retry, DroppedConnectionsAreRetriedAndTheFailureNamesTheServer) {
  // Accepts and closes at once: the client sees the connection end unanswered.
  testing::LoopbackListener closer([](int fd, const std::atomic<bool>&) {
    // The request is read before the handler returns, because closing a socket with unread data
    // can send a reset, and the client would then report something other than a clean end.
    char buf[4096];
    (void)!::read(fd, buf, sizeof buf);
  });
  Client c = New(closer.URL(), "", false);
  auto r = c.Send(Context::Background(), "GET", "user");
  ASSERT_FALSE(r.has_value());
  // One connection for the first attempt and one for each of the two retries.
  EXPECT_EQ(closer.Accepted(), 3);
  EXPECT_EQ(r.error().Message(),
            "API request failed: the server at " + closer.URL().substr(7) + " closed the connection without answering");
  // The friendlier wording must not hide the cause: transient looks for this very error further
  // down the chain.
  EXPECT_TRUE(errors::Is(r.error(), errs::EndOfInput));
  auto* f = errors::As<RequestFailure>(r.error());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Server, closer.URL());

  // A refused connection is transient too (about 300 ms of waits).
  Client refused = New("http://127.0.0.1:" + std::to_string(testing::ClosedPort()), "", false);
  auto t0 = Clock::now();
  auto rr = refused.Send(Context::Background(), "GET", "user");
  ASSERT_FALSE(rr.has_value());
  // Two waits of 100 and 200 ms make 300, checked with 10 ms to spare.
  EXPECT_GE(Clock::now() - t0, 290ms);
  EXPECT_NE(rr.error().Message().find("API request failed: dial tcp 127.0.0.1:"), std::string::npos)
      << rr.error().Message();
  EXPECT_NE(rr.error().Message().find(": connect: connection refused"), std::string::npos);
  EXPECT_EQ(clierr::ExitCode(rr.error()), 1);
}

TEST(Retry, TransientTable) {
  // The NetError arguments after the message are the timeout flag, the errno and the not-found
  // flag. The timeout and the unknown host both carry "dial", so they show that the first pass of
  // transient overrules the second. "tls" matches neither pass, and the wrapped cases show that
  // the whole chain is searched.
  struct Case {
    const char* name;
    Error err;
    bool want;
  } cases[] = {
      {"refused", Error::Make<NetError>("dial", "dial tcp: connect: connection refused", false, ECONNREFUSED), true},
      {"dial timeout", Error::Make<NetError>("dial", "dial tcp: i/o timeout", true), false},
      {"no such host", Error::Make<NetError>("dial", "lookup x: no such host", false, 0, true), false},
      {"reset while reading",
       errors::Wrap(Error::Make<NetError>("read", "read: connection reset by peer", false, ECONNRESET), "x"), true},
      {"eof", errors::Wrap(errs::EndOfInput, "Get"), true},
      {"unexpected eof", errs::UnexpectedEndOfInput, true},
      {"canceled", errors::Wrap(context::Canceled, "Get"), false},
      {"tls", Error::Make<NetError>("tls", "tls: bad certificate"), false},
      {"other", errors::New("boom"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(transient(c.err), c.want) << c.name;
}

// Answers every request with 503 and counts them.
class unavailable : public Layer {
 public:
  // Builds a new answer for each call, because the retry layer closes the body of each one it
  // drops.
  Result<ResponsePtr> RoundTrip(const RequestPtr&) const override {
    ++calls;
    auto r = std::make_shared<Response>();
    r->status_code = 503;
    r->body = BytesBody("{}");
    return r;
  }
  // Mutable because RoundTrip is const.
  mutable std::atomic<int> calls = 0;
};

TEST(Retry, WaitsDoubleFromATenthOfASecond) {
  auto below = std::make_shared<unavailable>();
  std::vector<Clock::duration> waits;
  retryTransport retry(below, 3, [&](const Context&, Clock::duration d) {
    waits.push_back(d);
    return false;
  });
  // Nothing connects to this address: the stub below the retry layer answers by itself.
  auto req = NewRequest(Context::Background(), "GET", "http://127.0.0.1:1/api/v1/user", nullptr);
  ASSERT_TRUE(req.has_value());
  auto r = retry.RoundTrip(*req);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->status_code, 503);
  // Three retries make four calls, with a wait between each two, and the fourth answer is returned
  // without another wait.
  EXPECT_EQ(below->calls, 4);
  EXPECT_EQ(waits, (std::vector<Clock::duration>{100ms, 200ms, 400ms}));
}

TEST(Retry, ContextEndDuringTheWaitWins) {
  // The wait is stretched far beyond the deadline: only the context's end
  // can cut it short.
  auto below = std::make_shared<unavailable>();
  retryTransport retry(below, 2, [](const Context& ctx, Clock::duration) { return ctx.WaitFor(60s); });
  auto [ctx, cancel] = WithTimeout(Context::Background(), 50ms);
  auto req = NewRequest(ctx, "GET", "http://127.0.0.1:1/api/v1/user", nullptr);
  ASSERT_TRUE(req.has_value());
  auto t0 = Clock::now();
  auto r = retry.RoundTrip(*req);
  cancel();
  ASSERT_FALSE(r.has_value());
  // The 503 that led to the wait is given up for the context's error, so callers can tell a
  // deadline from a failing server.
  EXPECT_EQ(r.error(), context::DeadlineExceeded);
  EXPECT_EQ(below->calls, 1);
  // Far above the 50 ms deadline and well below the 60 s wait, so a slow machine passes and an
  // ignored deadline does not.
  EXPECT_LT(Clock::now() - t0, 30s);
}

TEST(Redirects, PolicyFollowsOnlyInstanceAPIHops) {
  FakeForge forge, other;
  const std::string base = forge.URL();
  // This Location is absolute and the one for POST is relative; both must be resolved against the
  // request before they are judged.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Redirect(301, base + "/api/v1/repos/new/r"));
  forge.Route("GET", "/api/v1/repos/new/r", Reply::Json(200, R"({"name":"r"})"));
  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Redirect(301, "/api/v1/repos/new/r/issues"));
  forge.Route("GET", "/api/v1/away", Reply::Redirect(302, other.URL() + "/api/v1/away"));
  forge.Route("GET", "/api/v1/web", Reply::Redirect(302, base + "/web/page"));
  // hop0 to hop6 each point to the next and hop7 would answer 200, so a missing limit would show
  // up as a success.
  for (int i = 0; i < 7; ++i)
    forge.Route("GET", "/api/v1/hop" + std::to_string(i), Reply::Redirect(302, "/api/v1/hop" + std::to_string(i + 1)));
  forge.Route("GET", "/api/v1/hop7", Reply::Json(200, "{}"));

  Client c = New(base, "tok", false);
  auto r = c.Do(Context::Background(), "GET", "repos/o/r");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(readBody(*r), R"({"name":"r"})");
  auto hop = forge.Requests("GET", "/api/v1/repos/new/r");
  ASSERT_EQ(hop.size(), 1u);
  // The transport runs again for the new hop, so the token is sent there too.
  EXPECT_EQ(hop[0].Header("Authorization"), "token tok");

  auto moved = c.Do(Context::Background(), "POST", "repos/o/r/issues", BytesBody("{}"));
  ASSERT_FALSE(moved.has_value());
  // The POST is not followed, and the error names the new repository because "o/r" and "new/r"
  // differ between the request path and Location.
  EXPECT_EQ(moved.error().Message(), "repository moved to new/r; address it by its new name to change it");
  // Had the redirect been followed as a GET, it would have landed here.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/new/r/issues"), 0u);

  auto away = c.Send(Context::Background(), "GET", "away");
  ASSERT_TRUE(away.has_value());
  EXPECT_EQ((*away)->status_code, 302);
  // The other server sees no request at all, so the token does not reach it.
  EXPECT_TRUE(other.Requests().empty());
  auto aw = c.Do(Context::Background(), "GET", "away");
  ASSERT_FALSE(aw.has_value());
  // Location holds no repository path, so this reads as an ordinary failed status and not as a
  // move.
  EXPECT_EQ(aw.error().Message(), "Vorna API returned HTTP 302 for GET /api/v1/away");

  auto web = c.Send(Context::Background(), "GET", "web");
  ASSERT_TRUE(web.has_value());
  // The host is the right one, but the path lies outside /api/v1/, which is enough to stop.
  EXPECT_EQ((*web)->status_code, 302);

  auto hops = c.Send(Context::Background(), "GET", "hop0");
  ASSERT_TRUE(hops.has_value());
  EXPECT_EQ((*hops)->status_code, 302);
  // hop0 to hop5 are six requests, so the check for hop6 finds six entries in via, more than five,
  // and hop5's own answer comes back.
  EXPECT_EQ((*hops)->header.Get("Location"), "/api/v1/hop6");
  EXPECT_EQ(forge.Count("GET", "/api/v1/hop6"), 0u);

  auto none = c.Send(WithoutRedirects(Context::Background()), "GET", "repos/o/r");
  ASSERT_TRUE(none.has_value());
  // The same route was followed at the start of this test, so the mark on the context is what
  // makes the difference here.
  EXPECT_EQ((*none)->status_code, 301);
}

// Keeps what the signer was shown at the moment of signing, then adds a header so that the test
// can see whether its change reached the server. A default Error counts as success; setting fail
// makes signing fail.
class recordingSigner : public RequestSigner {
 public:
  Error SignRequest(Request& req, const std::optional<std::string>& body) override {
    ++calls;
    got_body = body;
    digest = req.header.Get("Digest");
    sudo = req.header.Get("Sudo");
    req.header.Set("Signature", "sig");
    return fail;
  }
  int calls = 0;
  std::optional<std::string> got_body;
  std::string digest, sudo;
  Error fail;
};

// A body without a way to open it again, so Send gives the request no get_body and authTransport
// has to read it into memory.
class oneShot : public Body {
 public:
  explicit oneShot(std::string s) : s_(std::move(s)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    // At the end this is 0, which readers take as the end of the body.
    std::size_t k = std::min(n, s_.size() - off_);
    std::memcpy(buf, s_.data() + off_, k);
    off_ += k;
    return k;
  }
  Error Close() override {
    closed = true;
    return {};
  }
  bool closed = false;

 private:
  std::string s_;
  std::size_t off_ = 0;
};

TEST(Auth, TokenWinsAndSignersSeeTheDigest) {
  FakeForge forge;
  forge.Route("POST", "/api/v1/x", Reply::Json(201, "{}"));
  Client c = New(forge.URL(), "tok", false);
  auto signer = std::make_shared<recordingSigner>();
  c.Signer = signer;
  ASSERT_TRUE(c.Send(Context::Background(), "POST", "x", BytesBody("{}")).has_value());
  // With both a token and a signer set, the signer must not even be called.
  EXPECT_EQ(signer->calls, 0);
  EXPECT_EQ(forge.Requests()[0].Header("Authorization"), "token tok");
  EXPECT_FALSE(forge.Requests()[0].HasHeader("Signature"));

  // The token is part of what apiChain compares, so clearing it makes the next Send build a chain
  // that uses the signer.
  c.Token.clear();
  c.Sudo = "bob";
  ASSERT_TRUE(c.Send(Context::Background(), "POST", "x", BytesBody(R"({"a":1})")).has_value());
  EXPECT_EQ(signer->calls, 1);
  // BytesBody can be opened again, so the signer gets a digest and no bytes.
  EXPECT_FALSE(signer->got_body.has_value());
  // SHA-512 of {"a":1}
  EXPECT_EQ(signer->digest,
            "SHA-512=77eoKY+QWudD2+IVLhYkFfYqFtLVrFx4gW3NVxFOeldHKbgTmI8dCYTPbzjE/Mmjfqn+w9o1GYNTb3J4XXq3Bw==");
  // Shows that Sudo is set before signing, so that a signature can cover it.
  EXPECT_EQ(signer->sudo, "bob");
  auto sent = forge.Requests()[1];
  EXPECT_EQ(sent.Header("Digest"), signer->digest);
  EXPECT_EQ(sent.Header("Signature"), "sig");
  EXPECT_FALSE(sent.HasHeader("Authorization"));

  // A one-shot body is read into memory and handed to the signer.
  auto body = std::make_shared<oneShot>("stream");
  ASSERT_TRUE(c.Send(Context::Background(), "POST", "x", body).has_value());
  EXPECT_EQ(signer->got_body, "stream");
  // Reading the body for the signer must not leave the server with an empty one.
  EXPECT_EQ(forge.Requests()[2].body, "stream");

  // A failing signer sends nothing and closes the body.
  signer->fail = errors::New("agent refused");
  auto shut = std::make_shared<oneShot>("x");
  auto r = c.Send(Context::Background(), "POST", "x", shut);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "API request failed: agent refused");
  EXPECT_TRUE(shut->closed);
  // The three requests are the ones that succeeded above; the refused one adds none.
  EXPECT_EQ(forge.Requests().size(), 3u);
}

TEST(SendAndDo, HeadersCaptureAndNotFound) {
  FakeForge forge;
  forge.Route("POST", "/api/v1/upload", Reply::Json(201, "{}"));
  forge.Route("GET", "/api/v1/missing", Reply::Json(404, R"({"message":"Not Found"})"));
  // Longer than the 4096 bytes the capture reads, so the JSON is cut inside its string.
  std::string big = R"({"message":")" + std::string(5000, 'm') + R"("})";
  forge.Route("GET", "/api/v1/big", Reply::Json(500, big));
  Client c = New(forge.URL(), "", false);

  Header h;
  h.Set("Content-Type", "multipart/form-data; boundary=x");
  ASSERT_TRUE(c.Send(Context::Background(), "POST", "upload", BytesBody("--x--"), &h).has_value());
  // The caller's own type must survive, as application/json is filled in only where a Content-Type
  // is missing.
  EXPECT_EQ(forge.Requests()[0].Header("Content-Type"), "multipart/form-data; boundary=x");

  auto nf = c.Do(Context::Background(), "GET", "missing");
  ASSERT_FALSE(nf.has_value());
  // The server's "Not Found" matches the wording regardless of case, so it is not added a second
  // time.
  EXPECT_EQ(nf.error().Message(), "not found (HTTP 404 GET /api/v1/missing)");
  auto* api = errors::As<APIError>(nf.error());
  ASSERT_NE(api, nullptr);
  // Instance is the request URL up to /api/v1/, which here leaves just the forge's address.
  EXPECT_EQ(api->Instance, forge.URL());

  // The capture reads only the head of the body; the caller still gets all of it.
  auto [ctx, captured] = CaptureErrors(Context::Background());
  auto b = c.Send(ctx, "GET", "big");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(readBody(*b), big);
  ASSERT_NE(captured(), nullptr);
  // The cut JSON does not parse and the type is not text/plain, so no message is taken, while the
  // status is still kept.
  EXPECT_EQ(captured()->ServerMessage, "");
  EXPECT_EQ(captured()->Status, 500);
}

TEST(SendAndDo, ReplayableBodiesFollowPermanentRedirects) {
  FakeForge forge;
  forge.Route("PUT", "/api/v1/repos/o/r/contents/f", Reply::Redirect(308, "/api/v1/repos/o/r/contents/g"));
  // Echoing the body lets the test see that the second hop carried it and not an empty one.
  forge.Route("PUT", "/api/v1/repos/o/r/contents/g",
              [](const testing::RecordedRequest& r) { return Reply::Json(200, r.body); });
  Client c = New(forge.URL(), "", false);
  int opens = 0;
  auto body = Replayable(BytesBody("payload"), [&opens]() -> Result<BodyPtr> {
    ++opens;
    return BytesBody("payload");
  });
  auto r = c.Do(Context::Background(), "PUT", "repos/o/r/contents/f", body);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(readBody(*r), "payload");
  // The first hop sends the original body and only the second opens a new one. No signer is set,
  // so no extra opening is needed for a digest.
  EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

// An answer head the library refuses is named as such, not as memory running out.
TEST(Bodies, OversizedHeaderIsNamed) {
  testing::LoopbackListener server([](int fd, const std::atomic<bool>&) {
    char buf[4096];
    (void)::recv(fd, buf, sizeof buf, 0);
    // The client may hang up before it has taken all of this. MSG_NOSIGNAL makes the send fail in
    // that case instead of ending the test process with SIGPIPE.
    const std::string head = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200000, 'a') + "\r\nContent-Length: 0\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  });
  Client c = New(server.URL(), "", false).WithResponseTimeout(std::chrono::seconds(5));
  auto r = c.Send(Context::Background(), "GET", "user");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("the answer from 127.0.0.1:" + std::to_string(server.Port()) +
                                     " has a header that is too large"),
            std::string::npos)
      << r.error().Message();
}

TEST(Bodies, DroppedAndAbandonedAnswers) {
  FakeForge forge;
  Reply cut = Reply::Json(200, std::string(100000, 'c'));
  // The answer starts as a normal 200 and breaks off later, so the failure belongs to reading the
  // body and not to Send.
  cut.fault = Fault::kDropMidBody;
  forge.Route("GET", "/api/v1/cut", cut);
  forge.Route("GET", "/api/v1/big", Reply::Json(200, std::string(2 << 20, 'b')));
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  Client c = New(forge.URL(), "", false).WithResponseTimeout(std::chrono::seconds(5));

  auto r = c.Send(Context::Background(), "GET", "cut");
  // The retry layer has already returned by the time the body breaks off, so this failure is not
  // retried; it reaches whoever reads the body.
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto all = ReadAll(*(*r)->body);
  ASSERT_FALSE(all.has_value());
  // The new wording still wraps the unexpected end of input that transient looks for.
  EXPECT_TRUE(transient(all.error())) << all.error().Message();
  EXPECT_EQ(all.error().Message(),
            "the answer from 127.0.0.1:" + std::to_string(forge.Port()) + " was cut short: unexpected EOF");
  auto failure = ResponseError(Context::Background(), r->get(), all.error());
  // rfind with position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(failure.Message().rfind("reading the API response failed: ", 0), 0u);
  EXPECT_EQ(errors::As<RequestFailure>(failure)->Server, forge.URL());
  (void)(*r)->body->Close();

  // Closing an answer half read ends it; the client goes on working.
  auto big = c.Send(Context::Background(), "GET", "big");
  ASSERT_TRUE(big.has_value());
  char buf[1000];
  ASSERT_TRUE((*big)->body->Read(buf, sizeof buf).has_value());
  (void)(*big)->body->Close();
  // After Close a read must fail; a plain end would make the cut answer look complete.
  EXPECT_FALSE((*big)->body->Read(buf, sizeof buf).has_value());
  auto after = c.Send(Context::Background(), "GET", "user");
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(readBody(*after), "{}");
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

// The account's token is a secret of every request: a redirect that puts it
// in the path shows it neither in the debug log nor in the error, and the
// client's record keeps it and the configured header value for the outputs
// made after the requests.
TEST(Auth, TheTokenIsASecretOfEveryRequest) {
  FakeForge forge;
  const std::string token = "tok-0123456789";
  // The redirect stays on the instance and under /api/v1/, so the policy follows it and the token
  // ends up in the path of the failing request.
  forge.Route("GET", "/api/v1/go", Reply::Redirect(302, "/api/v1/login/" + token + "/x"));
  forge.Route("GET", "/api/v1/login/" + token + "/x", Reply::Json(404, R"({"message":"nope"})"));
  testing::StringSink log;
  Client c = New(forge.URL(), token, false).Debug(log.Writer());
  c.Secrets = std::make_shared<SecretRecord>();
  c = c.WithHeaders({{"X-Api-Key", {"sekritvalue123"}}});
  auto r = c.Do(Context::Background(), "GET", "go");
  ASSERT_FALSE(r.has_value());
  // Endpoint keeps the real path; the token is replaced only when the message is built, using the
  // secrets stored with the error.
  EXPECT_EQ(r.error().Message(), "not found (HTTP 404 GET /api/v1/login/[REDACTED]/x): nope");
  EXPECT_EQ(log.Text().find(token), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("/api/v1/login/[REDACTED]/x -> 404"), std::string::npos) << log.Text();
  auto kept = c.Secrets->List();
  std::sort(kept.begin(), kept.end());
  // The token is noted both as the account's token and as a sent credential, yet the record must
  // list it once.
  EXPECT_EQ(kept, (std::vector<std::string>{"sekritvalue123", token}));
}

// Every credential a request sends is a secret of the run, in a real run
// as in a dry run: the Authorization value and the password a Basic one
// encodes, and the body's credential fields (those a dry-run record hides).
// An answer that echoes them shows none, and the record keeps them all.
TEST(Auth, EveryCredentialSentIsASecretOfTheRun) {
  FakeForge forge;
  forge.Route("POST", "/api/v1/admin/users", [](const testing::RecordedRequest& r) {
    // Puts a backslash before quotes and backslashes, so that the echoed text is valid JSON and
    // its message is really parsed.
    std::string echoed;
    for (char ch : r.body + " " + r.Header("Authorization")) {
      if (ch == '"' || ch == '\\') echoed += '\\';
      echoed += ch;
    }
    return Reply::Json(422, R"({"message":")" + echoed + R"("})");
  });
  Client c = New(forge.URL(), "", false);
  c.Secrets = std::make_shared<SecretRecord>();
  const std::string password = "pw\"Zq7xKvW\"9\\9<&>", hook = "hooksecret-123456", basic = "basicpass-98765";
  const std::string encoded = "eDpiYXNpY3Bhc3MtOTg3NjU=";  // x:basicpass-98765
  Header h;
  h.Set("Authorization", "Basic " + encoded);
  std::string body = R"({"login":"ann","password":"pw\"Zq7xKvW\"9\\9\u003c\u0026\u003e","hook":{"secret":")" + hook +
                     R"("},"must_change_password":true})";
  auto r = c.Do(Context::Background(), "POST", "admin/users", BytesBody(body), &h);
  ASSERT_FALSE(r.has_value());
  // The message is dropped whole, not shown with gaps. That takes the context of the request as
  // sent, because the caller's own context knows none of these secrets.
  EXPECT_EQ(r.error().Message(), "Vorna API returned HTTP 422 for POST /api/v1/admin/users");
  auto kept = c.Secrets->List();
  // The Basic value is checked both as sent and as the password inside it, since either could turn
  // up in an output.
  for (const auto& s : {password, hook, encoded, basic})
    EXPECT_NE(std::find(kept.begin(), kept.end(), s), kept.end()) << s;
}

}  // namespace
}  // namespace vn::transport
