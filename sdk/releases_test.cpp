// Release and release-file endpoints.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

TEST(Releases, Endpoints) {
  const char* kRelease =
      R"({"id":7,"tag_name":"v1","name":"One","draft":true,"author":{"login":"ann"},"published_at":"2024-01-02T03:04:05Z",
          "assets":[{"id":1,"name":"a.tgz","browser_download_url":"https://h/a"}]})";
  // clang-format off
  test::runCases({
      {"list, negative page", [](Client& c, const Context& x) { return out(c.ListReleases(x, "o", "r", ListReleasesOptions{{-1, 20}, {}, {}})); },
       "GET /api/v1/repos/o/r/releases?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, page 0, drafts filtered out", [](Client& c, const Context& x) {
         ListReleasesOptions o{{0, 20}, {}, {}};
         o.IsDraft = false;
         auto a = c.ListReleases(x, "o", "r", o);
         return out(a, std::to_string(a.Value.size()));
       },
       "GET /api/v1/repos/o/r/releases?draft=false&limit=20&page=1", "", Reply::Json(200, R"([{"id":1},{"id":2}])"), {"2", "", 200}},
      {"list, pre-releases only", [](Client& c, const Context& x) {
         ListReleasesOptions o{{2, 5}, {}, {}};
         o.IsPreRelease = true;
         return out(c.ListReleases(x, "o", "r", o));
       },
       "GET /api/v1/repos/o/r/releases?limit=5&page=2&pre-release=true", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, no owner", [](Client& c, const Context& x) { return out(c.ListReleases(x, "", "r", ListReleasesOptions{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"read", [=](Client& c, const Context& x) {
         auto a = c.GetRelease(x, "o", "r", 7);
         return out(a, a.Value.TagName + " " + a.Value.Title + " " + (a.Value.IsDraft ? "draft" : "-") + " " +
                           a.Value.Publisher->UserName + " " + a.Value.Attachments.at(0).DownloadURL + " " +
                           data::Timestamp(a.Value.PublishedAt));
       },
       "GET /api/v1/repos/o/r/releases/7", "", Reply::Json(200, kRelease), {"v1 One draft ann https://h/a 2024-01-02T03:04:05Z", "", 200}},
      {"read, not JSON", [](Client& c, const Context& x) { auto a = c.GetRelease(x, "o", "r", 7); return out(a, a.Err ? "failed" : "ok"); },
       "GET /api/v1/repos/o/r/releases/7", "", Reply::Json(200, "<html>"), {"failed", "invalid character '<' looking for beginning of value", 200}},
      {"latest, none", [](Client& c, const Context& x) { return out(c.GetLatestRelease(x, "o", "r")); },
       "GET /api/v1/repos/o/r/releases/latest", "", Reply::Json(404, R"({"message":"release not found"})"), {"", "release not found", 404}},
      {"by tag, slash escaped", [](Client& c, const Context& x) { auto a = c.GetReleaseByTag(x, "o", "r", "release/v1"); return out(a, std::to_string(a.Value.ID)); },
       "GET /api/v1/repos/o/r/releases/tags/release%2Fv1", "", Reply::Json(200, R"({"id":9})"), {"9", "", 200}},
      {"by tag, no tag", [](Client& c, const Context& x) { return out(c.GetReleaseByTag(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"create", [](Client& c, const Context& x) {
         CreateReleaseOption o{"v2", "main", "Two", "notes <b>", false, true};
         return out(c.CreateRelease(x, "o", "r", o));
       },
       "POST /api/v1/repos/o/r/releases",
       R"({"tag_name":"v2","target_commitish":"main","name":"Two","body":"notes \u003cb\u003e","draft":false,"prerelease":true})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"create, empty tag left to the server", [](Client& c, const Context& x) { return out(c.CreateRelease(x, "o", "r", CreateReleaseOption{"", "", "T", "", false, false})); },
       "POST /api/v1/repos/o/r/releases", "-", Reply::Json(422, R"({"message":"tag_name is required"})"), {"", "tag_name is required", 422}},
      {"create, blank title", [](Client& c, const Context& x) { return out(c.CreateRelease(x, "o", "r", CreateReleaseOption{"v2", "", " \t", "", false, false})); },
       "", "", {}, {"", "title is empty", 0}},
      {"create, no repo wins over the title", [](Client& c, const Context& x) { return out(c.CreateRelease(x, "o", "", CreateReleaseOption{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"edit, only draft set", [](Client& c, const Context& x) {
         EditReleaseOption o;
         o.IsDraft = false;
         return out(c.EditRelease(x, "o", "r", 7, o));
       },
       "PATCH /api/v1/repos/o/r/releases/7",
       R"({"tag_name":"","target_commitish":"","name":"","body":"","draft":false,"prerelease":null})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete, 204", [](Client& c, const Context& x) { return out(c.DeleteRelease(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/releases/7", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete, 200 with a body", [](Client& c, const Context& x) { return out(c.DeleteRelease(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/releases/7", "", Reply::Json(200, R"({"x":1})"), {"", "", 200}},
      {"delete, forbidden", [](Client& c, const Context& x) { return out(c.DeleteRelease(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/releases/7", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"delete by tag", [](Client& c, const Context& x) { return out(c.DeleteReleaseByTag(x, "o", "r", "v 1")); },
       "DELETE /api/v1/repos/o/r/releases/tags/v%201", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete by tag, no tag", [](Client& c, const Context& x) { return out(c.DeleteReleaseByTag(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"files", [](Client& c, const Context& x) { auto a = c.ListReleaseAttachments(x, "o", "r", 7, ListReleaseAttachmentsOptions{{0, 10}}); return out(a, a.Value.at(0).Name); },
       "GET /api/v1/repos/o/r/releases/7/assets?limit=10&page=1", "", Reply::Json(200, R"([{"id":1,"name":"a.zip"}])"), {"a.zip", "", 200}},
      {"file", [](Client& c, const Context& x) { auto a = c.GetReleaseAttachment(x, "o", "r", 7, 3); return out(a, std::to_string(a.Value.Size)); },
       "GET /api/v1/repos/o/r/releases/7/assets/3", "", Reply::Json(200, R"({"id":3,"size":42})"), {"42", "", 200}},
      {"rename file", [](Client& c, const Context& x) { return out(c.EditReleaseAttachment(x, "o", "r", 7, 3, EditAttachmentOptions{"b.zip"})); },
       "PATCH /api/v1/repos/o/r/releases/7/assets/3", R"({"name":"b.zip"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"delete file", [](Client& c, const Context& x) { return out(c.DeleteReleaseAttachment(x, "o", "r", 7, 3)); },
       "DELETE /api/v1/repos/o/r/releases/7/assets/3", "", Reply::Text(204, ""), {"", "", 204}},
      {"upload, no owner: nothing sent", [](Client& c, const Context& x) { return out(c.CreateReleaseAttachment(x, "", "r", 7, transport::BytesBody("x"), "f")); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// A file of `size` bytes made as it is read, never held whole.
class bigFile : public transport::Body {
 public:
  explicit bigFile(std::size_t size) : left_(size) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, left_);
    std::memset(buf, 'z', k);
    left_ -= k;
    return k;
  }
  Error Close() override {
    ++closes;
    return {};
  }
  int closes = 0;

 private:
  std::size_t left_;
};

using test::peakKB;

// The fake forge cannot read multipart bodies, so the upload goes to a
// layer that reads the streamed body as a server would, keeping only its
// head and its length.
TEST(Releases, UploadStreamsALargeFile) {
  struct seenRequest {
    std::string method, path, contentType, head, tail;
    std::size_t length = 0;
  };
  auto seen = std::make_shared<seenRequest>();
  class reading : public transport::Layer {
   public:
    explicit reading(std::shared_ptr<seenRequest> s) : s_(std::move(s)) {}
    Result<transport::ResponsePtr> RoundTrip(const transport::RequestPtr& req) const override {
      s_->method = req->method;
      s_->path = req->url.path;
      s_->contentType = req->header.Get("Content-Type");
      std::vector<char> buf(64 * 1024);
      for (;;) {
        auto n = req->body->Read(buf.data(), buf.size());
        if (!n) return Fail(n.error());
        if (*n == 0) break;
        if (s_->head.size() < 300) s_->head.append(buf.data(), std::min<std::size_t>(*n, 300));
        s_->tail =
            (s_->tail + std::string(buf.data(), *n)).substr(std::max<std::size_t>(s_->tail.size() + *n, 100) - 100);
        s_->length += *n;
      }
      (void)req->body->Close();
      auto resp = std::make_shared<transport::Response>();
      resp->status_code = 201;
      resp->status = "201 Created";
      resp->body = transport::BytesBody(R"({"id":5,"name":"big \"x\".bin","size":52428800})");
      return resp;
    }

   private:
    std::shared_ptr<seenRequest> s_;
  };
  auto http = std::make_shared<transport::HTTPClient>();
  http->transport = std::make_shared<test::routeCheck>(std::make_shared<reading>(seen));
  auto c = *NewClient("https://h", {SetHTTPClient(http), SetVornaVersion("")});

  const std::size_t size = 50u << 20;
  auto file = std::make_shared<bigFile>(size);
  long before = peakKB();
  auto a = c->CreateReleaseAttachment(Context(), "o", "r", 7, file, "big \"x\".bin");
  long grown = peakKB() - before;
  ASSERT_FALSE(a.Err) << a.Err.Message();
  EXPECT_EQ(a.Value.ID, 5);
  EXPECT_EQ(a.Value.Size, 52428800);
  EXPECT_EQ(file->closes, 1);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->path, "/api/v1/repos/o/r/releases/7/assets");
  std::string boundary = seen->contentType.substr(seen->contentType.find('=') + 1);
  ASSERT_FALSE(boundary.empty());
  EXPECT_EQ(seen->contentType, "multipart/form-data; boundary=" + boundary);
  std::string head = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"big \\\"x\\\".bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\nzzz";
  EXPECT_EQ(seen->head.substr(0, head.size()), head);
  std::string end = "z\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(seen->tail.substr(seen->tail.size() - end.size()), end);
  EXPECT_EQ(seen->length, size + head.size() - 3 + end.size() - 1);
  // Well below the file's 50 MB: the form is written as it is read.
  if (!vn::testing::kAddressSanitizer) {
    EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " KB";
  }
}

// Servers before 1.13 have no by-tag path: the release lists are read page
// by page until an empty one.
TEST(Releases, ByTagOnOldServers) {
  struct row {
    std::string version, tag, want;
    int pages;  // list requests sent
  };
  for (const auto& r : std::vector<row>{
           {"1.12.0", "v2", "2 200", 2},
           {"1.12.0", "v1", "1 200", 1},
           {"1.12.0", "V2", "error: release with tag 'V2' not found 404", 3},
           {"1.13.0", "v2", "9 200", 0},
       }) {
    SCOPED_TRACE(r.version + " " + r.tag);
    testing::FakeForge forge;
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":")" + r.version + R"("})"));
    forge.Route("GET", "/api/v1/repos/o/r/releases?page=1",
                Reply::Json(200, R"([{"id":1,"tag_name":"v1"},{"id":5,"tag_name":"v1"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/releases?page=2", Reply::Json(200, R"([{"id":2,"tag_name":"v2"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/releases?page=3", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/repos/o/r/releases/tags/" + r.tag, Reply::Json(200, R"({"id":9})"));
    auto c = test::newTestClient(forge, true);
    auto a = c->GetReleaseByTag(Context(), "o", "r", r.tag);
    std::string got = (a.Err ? "error: " + a.Err.Message() : std::to_string(a.Value.ID)) + " " +
                      std::to_string(a.Resp ? a.Resp->StatusCode() : 0);
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/releases"), static_cast<std::size_t>(r.pages));
    for (const auto& q : forge.Requests("GET", "/api/v1/repos/o/r/releases")) EXPECT_EQ(q.Param("limit"), "0");
  }
}

}  // namespace
}  // namespace vn::sdk
