/*
 * Exercises the client at two levels. Helpers such as path escaping, paging, JSON encoding and
 * link parsing are called directly, while request behaviour runs against a FakeForge, whose routes
 * give canned replies and whose recorded requests show what was really sent. Most networked tests
 * get their client from test::newTestClient, where passing true turns the version gate on. A route
 * has to be registered before the call that needs it. Uploads go to a recording transport layer
 * instead, fed by a file stub that counts its closes.
 */
#include "sdk/client.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using testing::FakeForge;
using testing::Reply;
using ::testing::HasSubstr;

TEST(NewClient, CutsOneTrailingSlash) {
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"https://h/sub/", "https://h/sub"}, {"https://h//", "https://h/"}, {"https://h", "https://h"}, {"", ""}}) {
    auto c = NewClient(in);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ((*c)->url(), want);
  }
  // An option step reports through the Error it returns. A set one makes NewClient fail as a
  // whole, so the caller gets the step's own message and no client.
  auto failing = NewClient("https://h", {[](Client&) { return errors::New("step failed"); }});
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error().Message(), "step failed");
}

TEST(PathSegments, EscapedOneByOneAndRefusedWhenEmptyOrDots) {
  std::string a = "a b", b = "x/y?z#w", c = "";
  // The strings are rewritten in place through the pointers. Both segments ahead of the refused
  // one are already escaped when the call fails, so after an error the arguments must not be
  // escaped again.
  Error err = escapeValidatePathSegments({&a, &b, &c});
  EXPECT_EQ(err.Message(), "path segment [2] is empty");
  EXPECT_EQ(a, "a%20b");
  EXPECT_EQ(b, "x%2Fy%3Fz%23w");
  // A segment of one or two dots would act as a relative step in the URL path. The index in the
  // message counts from 0, so the second argument is [1].
  for (std::string dots : {".", ".."}) {
    std::string o = "o", d = dots;
    EXPECT_EQ(escapeValidatePathSegments({&o, &d}).Message(), "path segment [1] is \"" + dots + "\"");
  }
  // These characters may stand unescaped inside a path segment, so the text must come back
  // unchanged.
  std::string keep = "$&+:=@-_.~";
  EXPECT_FALSE(escapeValidatePathSegments({&keep}));
  EXPECT_EQ(keep, "$&+:=@-_.~");

  // This variant takes a whole path: a slash stays a separator and the pieces between are escaped,
  // whereas above "x/y" became "x%2Fy". An empty path is allowed here, dot pieces are still
  // refused wherever they stand, and "..." is an ordinary name.
  EXPECT_EQ(*pathEscapeSegments("feature/a b?"), "feature/a%20b%3F");
  EXPECT_EQ(*pathEscapeSegments(""), "");
  EXPECT_FALSE(pathEscapeSegments("a/../b").has_value());
  EXPECT_FALSE(pathEscapeSegments("./x").has_value());
  EXPECT_EQ(*pathEscapeSegments("a/.../b"), "a/.../b");
}

TEST(ListOptions, PageAdjustmentAndQuery) {
  struct C {
    int page, size;
    std::string want;
  };
  // A negative page zeroes both values, so {-1, 50} loses its size of 50. Page 0 becomes page 1
  // and keeps its limit of 30. A size of 0 is passed on as it is next to page 4.
  for (auto c : std::vector<C>{{-1, 50, "limit=0&page=0"}, {0, 30, "limit=30&page=1"}, {4, 0, "limit=0&page=4"}}) {
    ListOptions o{c.page, c.size};
    // The defaults are applied to the object itself, so this has to run before the query is built
    // from it.
    o.setDefaults();
    EXPECT_EQ(encodeQuery(o.getURLQuery()), c.want) << c.page << "/" << c.size;
  }
}

TEST(JSONBody, FieldOrderHTMLEscapesAndNulls) {
  data::Value v = data::Value::MakeObject();
  v.Append("zeta", "<a&b>");
  v.Append("alpha", data::Value());
  v.Append("list", data::Value::MakeArray());
  EXPECT_EQ(*encodeJSONBody(v), R"({"zeta":"\u003ca\u0026b\u003e","alpha":null,"list":[]})");
}

// Builds a Response with nothing but a Link header and runs the parser on it, so no server is
// needed. The header must be set before parsing. Each call returns a fresh object, so page numbers
// from an earlier case cannot linger.
Response linked(std::string link) {
  Response r;
  r.HTTP = std::make_shared<transport::Response>();
  r.HTTP->header.Set("Link", std::move(link));
  r.parseLinkHeader();
  return r;
}

TEST(Response, LinkHeaderPages) {
  auto r = linked(R"(<https://h/api/v1/x?page=3&limit=2>; rel="next", <https://h/api/v1/x?page=9>; rel="last")");
  // Relations that the header does not name leave their page at 0.
  EXPECT_EQ(r.FirstPage, 0);
  EXPECT_EQ(r.PrevPage, 0);
  EXPECT_EQ(r.NextPage, 3);
  EXPECT_EQ(r.LastPage, 9);

  r = linked(R"(<https://h/x?page=1>; rel="first", <https://h/x?page=2>; rel="prev")");
  EXPECT_EQ(r.FirstPage, 1);
  EXPECT_EQ(r.PrevPage, 2);

  // rel not first, no page, no ";": nothing.
  r = linked(R"(<https://h/x?page=4>; type="a"; rel="next", <https://h/x>; rel="last", <https://h/x?page=5>)");
  EXPECT_EQ(r.NextPage, 0);
  EXPECT_EQ(r.LastPage, 0);

  // The query ends at a fragment; a "?" in the fragment starts none.
  r = linked(R"(<https://h/x?page=4#top>; rel="next", <https://h/x#a?page=7>; rel="last")");
  EXPECT_EQ(r.NextPage, 4);
  EXPECT_EQ(r.LastPage, 0);

  // A comma inside the brackets belongs to the link.
  r = linked(R"(<https://h/x?labels=a,b&page=4>; rel="next", <https://h/x?labels=a,b&page=7>; rel="last")");
  // Cutting the header at each comma would split the first URL after "labels=a" and lose both its
  // page and its rel.
  EXPECT_EQ(r.NextPage, 4);
  EXPECT_EQ(r.LastPage, 7);
}

TEST(Response, TotalCountAndPagesFromTheServer) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, "[]")
                  .Header("X-Total-Count", "42")
                  .Header("Link", "<" + forge.URL() + "/api/v1/user/repos?page=2&limit=1>; rel=\"next\""));
  auto c = test::newTestClient(forge);
  auto a = c->ListMyRepos(Context(), ListReposOptions{{1, 1}});
  ASSERT_FALSE(a.Err) << a.Err.Message();
  // TotalCount is optional, and an empty optional never equals 42, so this line also proves that
  // the header was found.
  EXPECT_EQ(a.Resp->TotalCount(), 42);
  EXPECT_EQ(a.Resp->NextPage, 2);

  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  auto b = c->GetMyUserInfo(Context());
  // Without the header the count is absent, which a caller can tell apart from a total of 0.
  EXPECT_FALSE(b.Resp->TotalCount().has_value());
}

// The error text depends on the shape of the body. An object with a message yields that message,
// formatted even when it is a number or null. A body that is no JSON object is quoted together
// with status, path and method. An object without a message gives the status line followed by the
// raw body. A 204 is an error too, because there is no record to parse; its "-" only skips the
// text comparison.
TEST(RequestFunctions, ErrorTextsFromAnswers) {
  struct C {
    std::string name;
    Reply reply;
    std::string want;
  };
  // clang-format off
  std::vector<C> cases = {
      {"message", Reply::Json(404, R"({"message":"not found"})"), "not found"},
      {"numeric message", Reply::Json(400, R"({"message":12})"), "12"},
      {"null message", Reply::Json(400, R"({"message":null})"), "<nil>"},
      {"not json", Reply::Text(500, "oops"), "unknown API error: 500\nRequest: '/api/v1/repos/o/r' with 'GET' method and 'oops' body"},
      {"array", Reply::Json(500, "[1]"), "unknown API error: 500\nRequest: '/api/v1/repos/o/r' with 'GET' method and '[1]' body"},
      {"object without message", Reply::Json(422, R"({"errors":[]})"), R"(422 Unprocessable Entity: {"errors":[]})"},
      {"no content for a record", Reply::Text(204, ""), "-"},
  };
  // clang-format on
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeForge forge;
    forge.Route("GET", "/api/v1/repos/o/r", tc.reply);
    auto c = test::newTestClient(forge);
    auto a = c->GetRepo(Context(), "o", "r");
    ASSERT_TRUE(a.Err);
    // The response comes back next to the error, so callers can still branch on the status.
    ASSERT_TRUE(a.Resp);
    EXPECT_EQ(a.Resp->StatusCode(), tc.reply.status);
    if (tc.want != "-") {
      EXPECT_EQ(a.Err.Message(), tc.want);
    }
  }
}

// An HTTP error status is a plain value here, not an error: 404 comes back as 404.
TEST(RequestFunctions, StatusCodeWithoutAnswer) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(404, "{}"));
  auto c = test::newTestClient(forge);
  auto a = c->getStatusCode(Context(), "GET", "/version", nullptr, nullptr);
  EXPECT_FALSE(a.Err);
  EXPECT_EQ(a.Value, 404);
  // With the server stopped no answer arrives at all. The result is then -1, which no HTTP status
  // can equal, along with an error and no response.
  forge.Stop();
  auto b = c->getStatusCode(Context(), "GET", "/version", nullptr, nullptr);
  EXPECT_TRUE(b.Err);
  EXPECT_EQ(b.Value, -1);
  EXPECT_FALSE(b.Resp);
}

TEST(RequestFunctions, StorageRedirects) {
  FakeForge forge, storage;
  storage.Route("GET", "/blob", Reply::Text(200, "archive bytes"));
  forge.Route("GET", "/api/v1/repos/o/r/archive/main.zip", Reply::Redirect(302, storage.URL() + "/blob"));
  forge.Route("GET", "/api/v1/repos/o/r/archive/tls.zip", Reply::Redirect(302, "ftp://elsewhere/blob"));
  forge.Route("POST", "/api/v1/markdown", Reply::Redirect(302, "ftp://elsewhere/blob"));
  auto c = test::newTestClient(forge);

  auto a = c->GetArchiveReader(Context(), "o", "r", "main", ".zip");
  ASSERT_FALSE(a.Err) << a.Err.Message();
  // The value is an open stream, so it is read to the end first and closed by the caller
  // afterwards.
  EXPECT_EQ(*transport::ReadAll(*a.Value), "archive bytes");
  (void)a.Value->Close();
  ASSERT_EQ(storage.Requests().size(), 1u);
  // The blob lies on a second host, and the credentials for the forge must not travel there with
  // the redirect.
  EXPECT_FALSE(storage.Requests().front().HasHeader("Authorization"));

  auto b = c->GetArchiveReader(Context(), "o", "r", "tls", ".zip");
  // The ftp target is neither https nor the scheme of the instance, so it is refused, and the
  // caller still receives the 302 that named it.
  EXPECT_EQ(b.Err.Message(), "storage redirect must use https or the scheme of the instance");
  EXPECT_EQ(b.Resp->StatusCode(), 302);

  auto r = c->doRequest(Context(), "POST", "/markdown", nullptr, nullptr);
  ASSERT_TRUE(r.has_value());
  // The same ftp target in the answer to a POST raises no error: the response is handed back as
  // the very same object.
  auto f = c->followStorageRedirect(Context(), *r);
  EXPECT_FALSE(f.Err);
  EXPECT_EQ(f.Resp, *r);
}

TEST(VersionGate, OffPassesEverythingWithoutAsking) {
  FakeForge forge;
  auto c = test::newTestClient(forge);
  // No version route is registered and the minimum is 29.0.0, so a pass together with a request
  // count of 0 shows that the check ended before any lookup.
  EXPECT_FALSE(c->checkServerVersionGreaterThanOrEqual(Context(), versions::V("29.0.0")));
  EXPECT_EQ(forge.Count("GET", "/api/v1/version"), 0u);
}

TEST(VersionGate, ComparesWithTheServerOnce) {
  struct C {
    std::string server, minimum;
    std::string want;  // error text after the instance URL, "" for a pass
  };
  // Text after "+" does not lower a version, so 1.22.0+dev-5 meets 1.22.0, while a pre-release
  // sorts below its release, so 1.23.0-rc1 fails 1.23.0. A leading "v" and a missing patch number
  // are accepted: v1.24 counts as 1.24.0.
  std::vector<C> cases = {
      {"1.22.0+dev-5", "1.22.0", ""},
      {"1.23.0-rc1", "1.23.0", " is older than 1.23.0"},
      {"1.21.3", "1.22.0", " is older than 1.22.0"},
      {"v1.24", "1.24.0", ""},
      {"30.1.0", "29.0.0", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.server);
    FakeForge forge;
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":")" + tc.server + R"("})"));
    auto c = test::newTestClient(forge, true);
    // The second round must give the same verdict from the remembered version. The count of 1
    // below holds for refusals as well as passes.
    for (int i = 0; i < 2; ++i) {
      Error err = c->checkServerVersionGreaterThanOrEqual(Context(), versions::V(tc.minimum));
      EXPECT_EQ(err ? err.Message() : "", tc.want.empty() ? "" : "vorna server at " + forge.URL() + tc.want);
    }
    EXPECT_EQ(forge.Count("GET", "/api/v1/version"), 1u);
  }
}

// Gates that arrive while the version is still being fetched have to wait for that result. Sending
// their own request would raise the count, and giving up early would lower the number passed.
TEST(VersionGate, ConcurrentGatesShareOneVersionRequest) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.24.0"})"));
  auto c = test::newTestClient(forge, true);
  std::vector<std::thread> gates;
  std::atomic<int> passed{0};
  for (int i = 0; i < 4; ++i)
    gates.emplace_back([&] {
      if (!c->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.23.0"))) ++passed;
    });
  // The threads hold references to locals of this test, so all are joined before the counter is
  // read and before anything goes out of scope.
  for (auto& t : gates) t.join();
  EXPECT_EQ(passed.load(), 4);
  EXPECT_EQ(forge.Count("GET", "/api/v1/version"), 1u);
}

TEST(VersionGate, RefusedEndpointSendsNothing) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.21.0"})"));
  auto c = test::newTestClient(forge, true);
  auto a = c->CompareCommits(Context(), "o", "r", "a", "b");
  EXPECT_EQ(a.Err.Message(), "vorna server at " + forge.URL() + " is older than 1.22.0");
  EXPECT_FALSE(a.Resp);
  // The single request is the version lookup; the comparison itself was never sent, which is why
  // there is no response either.
  EXPECT_EQ(forge.Requests().size(), 1u);
}

TEST(VersionGate, UnparsableAndBlankVersions) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"main-dev"})"));
  auto c = test::newTestClient(forge, true);
  // The check that first meets the unreadable version reports it, even though the fallback of
  // 1.11.0 would satisfy this minimum.
  Error first = c->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.11.0"));
  EXPECT_EQ(first.Message(), "unknown version: main-dev");
  // The match goes by error type, not by text: "other" still matches an error about main-dev.
  EXPECT_TRUE(errors::Is(first, Error::Make<ErrUnknownVersion>("other")));
  // Treated as 1.11.0 from now on, without asking again.
  EXPECT_FALSE(c->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.11.0")));
  // The fallback is a real lower bound: 1.11.0 does not reach 1.12.0.
  EXPECT_TRUE(c->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.12.0")));
  EXPECT_EQ(forge.Count("GET", "/api/v1/version"), 1u);

  FakeForge blank;
  blank.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":" "})"));
  auto b = test::newTestClient(blank, true);
  EXPECT_TRUE(b->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.11.0")));
  EXPECT_TRUE(b->checkServerVersionGreaterThanOrEqual(Context(), versions::V("1.11.0")));
  // A blank version is an error that is not remembered, so two checks cost two requests, unlike
  // the unparsable version above, which was asked for once.
  EXPECT_EQ(blank.Count("GET", "/api/v1/version"), 2u);
}

TEST(VersionGate, Constraints) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.22.1"})"));
  // The gate is off for this client, yet an explicit constraint check still asks the server and
  // compares.
  auto c = test::newTestClient(forge);
  // The comma joins the conditions, and both must hold: 1.22.1 lies between 1.20.0 and 1.24.0.
  EXPECT_FALSE(c->CheckServerVersionConstraint(Context(), ">= 1.20.0, < 1.24.0"));
  EXPECT_EQ(c->CheckServerVersionConstraint(Context(), ">= 1.23.0").Message(),
            "vorna server at " + forge.URL() + " does not satisfy version constraint >= 1.23.0");
  // A constraint that cannot be parsed is reported as an error, not taken as satisfied.
  EXPECT_TRUE(c->CheckServerVersionConstraint(Context(), ">= banana"));
}

TEST(ServerVersion, TextAsSent) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.22.0+dev-5-gabc","x":1})"));
  auto c = test::newTestClient(forge);
  auto a = c->ServerVersion(Context());
  ASSERT_FALSE(a.Err);
  // The text comes back whole, with its "+" suffix, and the extra field "x" in the answer does no
  // harm.
  EXPECT_EQ(a.Value, "1.22.0+dev-5-gabc");
}

}  // namespace
}  // namespace vn::sdk

namespace vn::sdk {
namespace {

// A file that yields `data` and then fails, when `fail` is set.
class testFile : public transport::Body {
 public:
  testFile(std::string data, bool fail) : data_(std::move(data)), fail_(fail) {}
  // Hands out the data in pieces and moves the offset along, so a reader has to loop until it gets
  // 0. A failing file delivers all its data first and reports the error only on the read after
  // that.
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (off_ == data_.size()) {
      if (fail_) return Fail(errors::New("disk gone"));
      return std::size_t{0};
    }
    // The smallest of buffer room, bytes left and 1000 wins. With a large buffer, 5000 bytes take
    // five reads, and the sixth ends or fails.
    std::size_t k = std::min<std::size_t>({n, data_.size() - off_, 1000});
    std::memcpy(buf, data_.data() + off_, k);
    off_ += k;
    return k;
  }
  Error Close() override {
    // Counts instead of setting a flag, so a test can tell a double close from a single one.
    ++closes;
    return {};
  }
  int closes = 0;

 private:
  std::string data_;
  bool fail_;
  std::size_t off_ = 0;
};

TEST(Attachments, StreamedAsOneFormPart) {
  auto mp = multipartFile(std::make_shared<testFile>("abc", false), "a\"b\\c.txt", "BOUNDARY");
  ASSERT_TRUE(mp);
  EXPECT_EQ(mp->ContentType, "multipart/form-data; boundary=BOUNDARY");
  // The fixed boundary makes the whole body comparable. The quote and backslash in the name each
  // get a backslash, so neither can end the quoted file name early.
  EXPECT_EQ(*transport::ReadAll(*mp->Body),
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"a\\\"b\\\\c.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nabc\r\n--BOUNDARY--\r\n");
  // A line break would start a part header of the file name's choosing.
  // clang-format off
  for (std::string bad : {"a\r\nX-Evil: 1.txt", "a\nb", "a\tb", "a\x01" "b", "a\x7f", "a\xc2\x85" "b"}) {
    // clang-format on
    auto refused = multipartFile(std::make_shared<testFile>("abc", false), bad, "BOUNDARY");
    // Tab, 0x01, 0x7f and the byte pair c2 85, which is U+0085 in UTF-8, are refused just like
    // line breaks.
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().Message(), "attachment file name cannot contain control characters");
  }
  // Accented letters and a long dash pass, so bytes above 0x7f are not refused as such.
  EXPECT_TRUE(multipartFile(std::make_shared<testFile>("abc", false), "r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 x.pdf", "B"));

  // The fake forge's server cannot read multipart bodies, so the upload
  // goes to a layer that reads the streamed body as a server would.
  struct seenRequest {
    std::string contentType, body, path;
    std::string readError;
  };
  // Shared by the test and the layer: RoundTrip is const, so it can record only through this
  // pointer.
  auto seen = std::make_shared<seenRequest>();
  class reading : public transport::Layer {
   public:
    explicit reading(std::shared_ptr<seenRequest> s) : s_(std::move(s)) {}
    Result<transport::ResponsePtr> RoundTrip(const transport::RequestPtr& req) const override {
      s_->contentType = req->header.Get("Content-Type");
      s_->path = req->url.path;
      auto body = transport::ReadAll(*req->body);
      (void)req->body->Close();
      // The body is closed before this check, so a failed read releases the file as well. The read
      // error is then returned as the transport's own failure.
      if (!body) {
        s_->readError = body.error().Message();
        return Fail(body.error());
      }
      s_->body = *body;
      auto resp = std::make_shared<transport::Response>();
      resp->status_code = 201;
      resp->status = "201 Created";
      resp->body = transport::BytesBody(R"({"id":5,"name":"f.bin","size":20000,"browser_download_url":"https://h/f"})");
      return resp;
    }

   private:
    std::shared_ptr<seenRequest> s_;
  };
  auto http = std::make_shared<transport::HTTPClient>();
  http->transport = std::make_shared<reading>(seen);
  auto c = *NewClient("https://h", {SetHTTPClient(http), SetVornaVersion("")});
  // At 1000 bytes a read this file needs twenty reads, so a lost piece would show in the
  // comparison below.
  auto file = std::make_shared<testFile>(std::string(20000, 'x'), false);
  auto a = c->uploadAttachment(Context(), "/repos/o/r/releases/1/assets", file, "f.bin");
  ASSERT_FALSE(a.Err) << a.Err.Message();
  EXPECT_EQ(a.Value.ID, 5);
  EXPECT_EQ(a.Value.DownloadURL, "https://h/f");
  EXPECT_EQ(file->closes, 1);
  EXPECT_EQ(seen->path, "/api/v1/repos/o/r/releases/1/assets");
  // The client picks this boundary itself, so it is taken from the header and then looked for in
  // the body.
  std::string boundary = seen->contentType.substr(seen->contentType.find('=') + 1);
  EXPECT_EQ(seen->contentType, "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_THAT(seen->body, HasSubstr("filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                    std::string(20000, 'x') + "\r\n--" + boundary + "--\r\n"));

  // The failure comes after 5000 good bytes, in the middle of the streamed request. The call must
  // end with an error and no response, and still close the file once.
  auto broken = std::make_shared<testFile>(std::string(5000, 'y'), true);
  auto b = c->uploadAttachment(Context(), "/repos/o/r/releases/1/assets", broken, "f.bin");
  EXPECT_TRUE(b.Err);
  EXPECT_FALSE(b.Resp);
  EXPECT_EQ(seen->readError, "disk gone");
  EXPECT_EQ(broken->closes, 1);

  // Emptied because earlier uploads left their path here; only then does an empty path prove that
  // the layer was not reached.
  seen->path.clear();
  auto named = std::make_shared<testFile>("x", false);
  auto c2 = c->uploadAttachment(Context(), "/repos/o/r/releases/1/assets", named, "a\r\nb");
  EXPECT_EQ(c2.Err.Message(), "attachment file name cannot contain control characters");
  // The upload closes the file even when it refuses the name before sending, so the caller has
  // nothing left to release.
  EXPECT_EQ(named->closes, 1);
  EXPECT_EQ(seen->path, "");  // nothing was sent
}

TEST(Lists, ReserveAtMostOnePage) {
  // The requested page size is only a hint for reserving memory: 30 is taken as it is, a huge
  // value is cut to 50, and a negative one gives 0 instead of wrapping to a large unsigned number.
  EXPECT_EQ(listCapacity(30), 30u);
  EXPECT_EQ(listCapacity(1 << 30), 50u);
  EXPECT_EQ(listCapacity(-5), 0u);
}

}  // namespace
}  // namespace vn::sdk

namespace vn::sdk {
namespace {

TEST(RequestFunctions, LibraryCredentialsOnlyWhenSet) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  forge.Route("GET", "/o/r/pulls/1.diff", Reply::Text(404, "page text"));
  // The default HTTP client, no option steps: nothing of the library's own.
  auto plain = *NewClient(forge.URL());
  ASSERT_FALSE(plain->GetMyUserInfo(Context()).Err);
  auto r0 = forge.Requests().back();
  EXPECT_FALSE(r0.HasHeader("Authorization"));
  EXPECT_FALSE(r0.HasHeader("Sudo"));

  // The setters work on a client already in use, and the next request carries the new values.
  plain->SetToken("tok");
  plain->SetOTP("123456");
  plain->SetSudo("admin");
  plain->SetUserAgent("agent/1");
  ASSERT_FALSE(plain->GetMyUserInfo(Context()).Err);
  auto r1 = forge.Requests().back();
  EXPECT_EQ(r1.Header("Authorization"), "token tok");
  EXPECT_EQ(r1.Header("X-VORNA-OTP"), "123456");
  EXPECT_EQ(r1.Header("Sudo"), "admin");
  EXPECT_EQ(r1.Header("User-Agent"), "agent/1");

  // The token is still set at this point, but basic credentials win the single Authorization
  // header.
  plain->SetBasicAuth("u", "p");
  ASSERT_FALSE(plain->GetMyUserInfo(Context()).Err);
  EXPECT_EQ(forge.Requests().back().Header("Authorization"), "Basic dTpw");

  // Pages outside the API carry none of it and come back whatever the status.
  auto w = plain->getWebResponse(Context(), "GET", "/o/r/pulls/1.diff", nullptr);
  EXPECT_FALSE(w.Err);
  EXPECT_EQ(w.Value, "page text");
  EXPECT_EQ(w.Resp->StatusCode(), 404);
  // Basic credentials are still set on the client, so the missing header is down to the kind of
  // request.
  EXPECT_FALSE(forge.Requests().back().HasHeader("Authorization"));
}

}  // namespace
}  // namespace vn::sdk
