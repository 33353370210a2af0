// Issue and comment attachment endpoints, and the streamed upload.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "internal/testing/process.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

// Rows give the call, the expected request line and body, the canned reply, and the expected
// value, error and status. The issue and comment reads are deliberately unlike on a null reply:
// the first yields a record with ID 0, the second "none". The last three rows expect an empty
// request line and status 0, meaning no request went out.
TEST(IssueAttachments, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, none", [](Client& c, const Context& x) { auto a = c.ListIssueAttachments(x, "o", "r", 7);
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/issues/7/assets", "", Reply::Json(200, "[]"), {"0", "", 200}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetIssueAttachment(x, "o", "r", 7, 3);
         return out(a, a.Value.Name + " " + std::to_string(a.Value.Size) + " " + a.Value.DownloadURL); },
       "GET /api/v1/repos/o/r/issues/7/assets/3", "",
       Reply::Json(200, R"({"id":3,"name":"a.png","size":42,"uuid":"u","browser_download_url":"https://h/attachments/u"})"),
       {"a.png 42 https://h/attachments/u", "", 200}},
      {"read, null is an empty record", [](Client& c, const Context& x) { auto a = c.GetIssueAttachment(x, "o", "r", 7, 3);
         return out(a, std::to_string(a.Value.ID)); },
       "GET /api/v1/repos/o/r/issues/7/assets/3", "", Reply::Json(200, "null"), {"0", "", 200}},
      {"rename", [](Client& c, const Context& x) { return out(c.EditIssueAttachment(x, "o", "r", 7, 3, EditAttachmentOptions{"b&c"})); },
       "PATCH /api/v1/repos/o/r/issues/7/assets/3", R"({"name":"b\u0026c"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteIssueAttachment(x, "o", "r", 7, 3)); },
       "DELETE /api/v1/repos/o/r/issues/7/assets/3", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, not found", [](Client& c, const Context& x) { return out(c.DeleteIssueAttachment(x, "o", "r", 7, 3)); },
       "DELETE /api/v1/repos/o/r/issues/7/assets/3", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
      {"comment's list", [](Client& c, const Context& x) { auto a = c.ListIssueCommentAttachments(x, "o", "r", 12);
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/issues/comments/12/assets", "", Reply::Json(200, R"([{"id":1},{"id":2}])"), {"2", "", 200}},
      {"comment's, null is none", [](Client& c, const Context& x) { auto a = c.GetIssueCommentAttachment(x, "o", "r", 12, 3);
         // Value is an optional for comments, so it is tested before Name is read; the null reply
         // takes the "none" branch.
         return out(a, a.Value ? a.Value->Name : "none"); },
       "GET /api/v1/repos/o/r/issues/comments/12/assets/3", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"comment's", [](Client& c, const Context& x) { auto a = c.GetIssueCommentAttachment(x, "o", "r", 12, 3);
         return out(a, a.Value ? a.Value->Name : "none"); },
       "GET /api/v1/repos/o/r/issues/comments/12/assets/3", "", Reply::Json(200, R"({"name":"f"})"), {"f", "", 200}},
      {"comment's rename", [](Client& c, const Context& x) { return out(c.EditIssueCommentAttachment(x, "o", "r", 12, 3, EditAttachmentOptions{"n"})); },
       "PATCH /api/v1/repos/o/r/issues/comments/12/assets/3", R"({"name":"n"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"comment's delete", [](Client& c, const Context& x) { return out(c.DeleteIssueCommentAttachment(x, "o", "r", 12, 3)); },
       "DELETE /api/v1/repos/o/r/issues/comments/12/assets/3", "", Reply::Json(204, ""), {"", "", 204}},
      {"comment's delete, dot owner", [](Client& c, const Context& x) { return out(c.DeleteIssueCommentAttachment(x, ".", "r", 12, 3)); },
       "", "", {}, {"", "path segment [0] is \".\"", 0}},
      {"upload, no repository: nothing sent", [](Client& c, const Context& x) {
         // The repo is the second path segment, hence index 1 in the expected error; the owner is
         // index 0.
         return out(c.CreateIssueAttachment(x, "o", "", 7, transport::BytesBody("x"), "f")); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"comment upload, no owner: nothing sent", [](Client& c, const Context& x) {
         return out(c.CreateIssueCommentAttachment(x, "", "r", 12, transport::BytesBody("x"), "f")); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// A file descriptor read as it goes (a regular file or a pipe's end).
class fdBody : public transport::Body {
 public:
  // Takes ownership of the descriptor, which Close or the destructor releases.
  explicit fdBody(int fd) : fd_(fd) {}
  ~fdBody() override { (void)Close(); }
  // Returns the byte count, with 0 meaning end of input. A short read is normal, above all on a
  // pipe, so callers have to loop.
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t k = ::read(fd_, buf, n);
      if (k >= 0) return static_cast<std::size_t>(k);
      // EINTR only means a signal cut the call short, so the loop tries again; any other errno
      // becomes the body's error.
      if (errno != EINTR) return Fail(errors::New(std::strerror(errno)));
    }
  }
  Error Close() override {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a second Close, such as the destructor's, cannot close a
    // number the process has since reused.
    fd_ = -1;
    // Counts calls and not real closes, so a repeated Close shows up in the test even though it
    // does nothing to the descriptor.
    ++closes;
    return {};
  }
  int closes = 0;

 private:
  int fd_;
};

// Gives `good` bytes, then fails.
class failingBody : public transport::Body {
 public:
  explicit failingBody(std::size_t good) : left_(good) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    // Reports an error and not 0, because 0 would look like a normal end of file and the upload
    // would count as complete.
    if (left_ == 0) return Fail(errors::New("disk read failed"));
    // Never hands out more than is left: 100000 good bytes read through a 65536-byte buffer come
    // as 65536, then 34464, and the next call fails.
    std::size_t k = std::min(n, left_);
    std::memset(buf, 'y', k);
    left_ -= k;
    return k;
  }
  Error Close() override { return {}; }

 private:
  std::size_t left_;
};

using test::peakKB;

// What a server saw of one upload: the head of the form, its end and its
// length, read as it streams in (never kept whole).
struct seenUpload {
  std::string method, path, query, contentType, jsonHeader, head, tail;
  // Total bytes of the request body, form framing included, so it is larger than the file itself.
  std::size_t length = 0;
};

// Stands in for the network: it drains the request body in place, records it and answers 201.
// RoundTrip is const, so what it sees is written through the shared pointer, which the test holds
// as well.
class readingServer : public transport::Layer {
 public:
  explicit readingServer(std::shared_ptr<seenUpload> s) : s_(std::move(s)) {}
  Result<transport::ResponsePtr> RoundTrip(const transport::RequestPtr& req) const override {
    s_->method = req->method;
    s_->path = req->url.EscapedPath();
    s_->query = req->url.raw_query;
    s_->contentType = req->header.Get("Content-Type");
    std::vector<char> buf(64 * 1024);
    for (;;) {
      auto n = req->body->Read(buf.data(), buf.size());
      // A failed body read ends the round trip with that error, as no full request was received.
      if (!n) return Fail(n.error());
      if (*n == 0) break;
      // Keeps the first 400 bytes at most, filling up over several reads if the first ones are
      // short. That has to be enough for the form's opening part and one byte of the file.
      if (s_->head.size() < 400) s_->head.append(buf.data(), std::min<std::size_t>(*n, 400 - s_->head.size()));
      s_->tail = (s_->tail + std::string(buf.data(), *n));
      // Trims to the last 200 bytes after each read, so the closing boundary is caught even when
      // it is split across reads, and memory use stays flat.
      if (s_->tail.size() > 200) s_->tail.erase(0, s_->tail.size() - 200);
      s_->length += *n;
    }
    auto resp = std::make_shared<transport::Response>();
    resp->status_code = 201;
    resp->status = "201 Created";
    resp->body = transport::BytesBody(R"({"id":5,"name":"a b.txt"})");
    return resp;
  }

 private:
  std::shared_ptr<seenUpload> s_;
};

// The client shares seen with the caller, so one client can serve several uploads as long as the
// test resets the record between them.
std::unique_ptr<Client> readingClient(std::shared_ptr<seenUpload> seen) {
  auto http = std::make_shared<transport::HTTPClient>();
  // Held to the table of routes as every request of these tests is.
  http->transport = std::make_shared<test::routeCheck>(std::make_shared<readingServer>(std::move(seen)));
  return *NewClient("https://h", {SetHTTPClient(http), SetVornaVersion("")});
}

// Takes what follows the first "=". With no "=" at all, npos + 1 wraps to 0 and the whole header
// is returned, which the content type check in expectForm then rejects.
std::string boundaryOf(const seenUpload& s) { return s.contentType.substr(s.contentType.find('=') + 1); }

// Rebuilds the exact framing from the boundary and compares both ends, the file's first and last
// byte, and the total length. For "hello" that is head + 5 + end, with 'h' right after the head
// and 'o' right before the end. An ASSERT in here leaves only this helper, not the calling test.
void expectForm(const seenUpload& s, std::string_view name, std::size_t fileSize, char first, char last) {
  std::string boundary = boundaryOf(s);
  ASSERT_FALSE(boundary.empty());
  EXPECT_EQ(s.contentType, "multipart/form-data; boundary=" + boundary);
  std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"" +
                     std::string(name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(s.head.substr(0, head.size()), head);
  EXPECT_EQ(s.head.at(head.size()), first);
  std::string end = "\r\n--" + boundary + "--\r\n";
  // Guards the subtractions below: a shorter tail would make the unsigned sizes wrap around.
  ASSERT_GE(s.tail.size(), end.size() + 1);
  EXPECT_EQ(s.tail.substr(s.tail.size() - end.size()), end);
  EXPECT_EQ(s.tail.at(s.tail.size() - end.size() - 1), last);
  EXPECT_EQ(s.length, head.size() + fileSize + end.size());
}

TEST(IssueAttachments, UploadNamesTheFile) {
  auto seen = std::make_shared<seenUpload>();
  auto c = readingClient(seen);
  auto a = c->CreateIssueAttachment(Context(), "o", "r", 7, transport::BytesBody("hello"), "a b.txt");
  ASSERT_FALSE(a.Err) << a.Err.Message();
  EXPECT_EQ(a.Value.ID, 5);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->path, "/api/v1/repos/o/r/issues/7/assets");
  // In the query a space becomes "+", while the form's filename keeps it as it is and the path of
  // the next upload has it as %20.
  EXPECT_EQ(seen->query, "name=a+b.txt");
  expectForm(*seen, "a b.txt", 5, 'h', 'o');

  *seen = {};
  auto b = c->CreateIssueCommentAttachment(Context(), "o w", "r", 12, transport::BytesBody("x"), "report final.pdf");
  ASSERT_FALSE(b.Err) << b.Err.Message();
  EXPECT_EQ(seen->path, "/api/v1/repos/o%20w/r/issues/comments/12/assets");
  EXPECT_EQ(seen->query, "name=report+final.pdf");
}

// A 50 MB file and the same from a pipe go out as they are read: the
// process's peak memory grows far less than the file.
TEST(IssueAttachments, UploadStreamsAFileAndAPipe) {
  // 50 << 20 is 52428800 bytes: 50 chunks of 1 MiB for the file, 800 chunks of 64 KiB for the
  // pipe. It has to be a multiple of both for the length checks to hold.
  constexpr std::size_t size = 50u << 20;
  testing::TempDir dir;
  std::string path = dir.Join("big.bin");
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string chunk(1 << 20, 'f');
    for (std::size_t i = 0; i < size / chunk.size(); ++i)
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), (ssize_t)chunk.size());
    ::close(fd);
  }
  auto seen = std::make_shared<seenUpload>();
  auto c = readingClient(seen);

  // Read after the file is written and the client is built, so that their memory is not counted as
  // growth caused by the uploads.
  long before = peakKB();
  auto file = std::make_shared<fdBody>(::open(path.c_str(), O_RDONLY));
  auto a = c->CreateIssueAttachment(Context(), "o", "r", 7, file, "big.bin");
  ASSERT_FALSE(a.Err) << a.Err.Message();
  // The test still holds file, so its destructor has not run and the one Close counted came from
  // the upload.
  EXPECT_EQ(file->closes, 1);
  expectForm(*seen, "big.bin", size, 'f', 'f');

  *seen = {};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The writer needs its own thread: a pipe holds far less than 50 MB, so writing it all before
  // the upload starts would block forever. Closing the write end is what gives the reader its end
  // of input.
  std::thread writer([w = fds[1]] {
    std::string chunk(64 * 1024, 'p');
    for (std::size_t sent = 0; sent < size; sent += chunk.size())
      if (::write(w, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    ::close(w);
  });
  auto pipeEnd = std::make_shared<fdBody>(fds[0]);
  auto b = c->CreateIssueCommentAttachment(Context(), "o", "r", 12, pipeEnd, "piped.bin");
  // Joined before the next ASSERT, since a failed ASSERT returns from the test and destroying a
  // thread that is still joinable terminates the process.
  writer.join();
  ASSERT_FALSE(b.Err) << b.Err.Message();
  expectForm(*seen, "piped.bin", size, 'p', 'p');
  // A peak does not go down, so this one difference covers both uploads.
  long grown = peakKB() - before;
  // AddressSanitizer adds memory of its own and holds back freed blocks, so the limit would not
  // measure the upload there.
  if (!vn::testing::kAddressSanitizer) {
    // The limit is 16384 KB against a file of 51200 KB, so holding even one whole copy in memory
    // would fail.
    EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " KB";
  }
}

// A file that cannot be read to its end fails the upload over a real
// connection, with the read error in the chain.
TEST(IssueAttachments, UnreadableFileFails) {
  testing::FakeForge forge;
  // The server would answer 201 with id 5, so the ID of 0 expected at the end shows that no such
  // reply was taken as the result.
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(201, R"({"id":5})"); });
  auto c = test::newTestClient(forge);
  auto a = c->CreateIssueAttachment(Context(), "o", "r", 7, std::make_shared<failingBody>(100000), "f.bin");
  ASSERT_TRUE(a.Err);
  // Searches for the text and does not compare the whole message, because the layers above may
  // wrap the read error in their own words.
  EXPECT_NE(a.Err.Message().find("disk read failed"), std::string::npos) << a.Err.Message();
  EXPECT_EQ(a.Value.ID, 0);
}

}  // namespace
}  // namespace vn::sdk
