/*
 * Checks uploads, asset addresses, downloads and some raw issue and pull request calls. The upload
 * tests replace the HTTP transport with a layer that records each request in a shared `seen` and
 * answers from it, so a test sets the answer first and reads the recorded form afterwards. The
 * download and raw tests talk to a FakeForge instead, with routes registered before the call and
 * its request log checked after it.
 */
#include "internal/services/attachments.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "internal/services/files.h"
#include "internal/services/issues.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/transport/api_error.h"

namespace vn::services {
namespace {

using ::testing::HasSubstr;
using testing::Reply;

// Reads each request's body as a server would and answers from a script.
struct seen {
  std::vector<std::string> bodies;
  std::vector<std::string> replays;  // the re-created body, where the request has one
  std::string contentType;
  int status = 201;
  // Has no creation time, which is why the upload test expects a null CreatedAt.
  std::string answer = R"({"id":5,"name":"f.bin","size":6,"browser_download_url":"https://h/f"})";
};

class reading : public transport::Layer {
 public:
  explicit reading(std::shared_ptr<seen> s) : s_(std::move(s)) {}
  Result<transport::ResponsePtr> RoundTrip(const transport::RequestPtr& req) const override {
    s_->contentType = req->header.Get("Content-Type");
    // The first body is drained before the replay is opened, so a replay that shared its read
    // position would come out short or empty.
    if (req->body) {
      auto body = transport::ReadAll(*req->body);
      if (!body) return Fail(body.error());
      s_->bodies.push_back(*body);
    }
    // A streamed form adds nothing to `replays`, so a test can tell from its size whether the
    // request could be sent again.
    if (req->get_body) {
      auto again = req->get_body();
      if (again) s_->replays.push_back(*transport::ReadAll(**again));
    }
    auto resp = std::make_shared<transport::Response>();
    resp->status_code = s_->status;
    resp->status = std::to_string(s_->status);
    resp->header.Set("Content-Type", "application/json");
    resp->body = transport::BytesBody(s_->answer);
    resp->request = req;
    return resp;
  }

 private:
  std::shared_ptr<seen> s_;
};

struct Upload : ::testing::Test {
  vn::testing::TempDir dir;
  std::shared_ptr<seen> s = std::make_shared<seen>();
  // The initializer reads `s`, and members are initialized in the order they are declared, so `s`
  // must stay above `client`.
  transport::Client client = [this] {
    auto c = transport::New("https://h", "tok", false);
    c.HTTP = std::make_shared<transport::HTTPClient>();
    c.HTTP->transport = std::make_shared<reading>(s);
    return c;
  }();

  // Takes all that follows the first '=' of the recorded Content-Type, so it has a meaning only
  // after a request has gone through.
  std::string boundary() const { return s->contentType.substr(s->contentType.find('=') + 1); }
  // Builds the expected form byte for byte. `name` is inserted as given, so a caller passes it
  // already escaped.
  static std::string form(const std::string& b, const std::string& name, const std::string& bytes) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
  }
};

TEST_F(Upload, ARegularFileGoesFromItsPositionAndCanBeSentAgain) {
  std::ofstream(dir.Join("f")) << "0123456789";
  int fd = ::open(dir.Join("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char skip[4];
  // Moves the file position to 4 of 10, so the upload should carry "456789" alone.
  ASSERT_EQ(::read(fd, skip, 4), 4);
  // A second descriptor shares the file position with `fd`.
  auto got = uploadAttachment(Ctx(), client, "repos/o/r/issues/1/assets", "f.bin", std::make_shared<File>(::dup(fd)));
  ASSERT_TRUE(got) << got.error().Message();
  // Still 4 although the upload read to the end through the duplicate: the file is read by offset,
  // without moving the shared position.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4);
  ::close(fd);
  ASSERT_EQ(s->bodies.size(), 1u);
  EXPECT_EQ(s->bodies[0], form(boundary(), "f.bin", "456789"));
  ASSERT_EQ(s->replays.size(), 1u);
  // Equality includes the boundary, so a replay has to reuse the framing of the first send; a new
  // boundary would not match the Content-Type already set.
  EXPECT_EQ(s->replays[0], s->bodies[0]);
  EXPECT_EQ(got->ID, 5);
  EXPECT_EQ(got->URL, "https://h/f");
  EXPECT_EQ(got->CreatedAt, std::nullopt);  // the zero time is null
}

TEST_F(Upload, AStreamMakesTheSameForm) {
  auto got = uploadAttachment(Ctx(), client, "repos/o/r/releases/1/assets", "a \"b\".txt",
                              transport::BytesBody("456789"));
  ASSERT_TRUE(got) << got.error().Message();
  // Quotes in a file name arrive escaped with a backslash, since a bare one would end the quoted
  // filename early.
  EXPECT_EQ(s->bodies[0], form(boundary(), "a \\\"b\\\".txt", "456789"));
  EXPECT_EQ(boundary().size(), 60u);
}

TEST_F(Upload, ProgressCountsTheFileBytesOnly) {
  std::ofstream(dir.Join("f")) << "0123456789";
  // Covers both ways of uploading: the File takes the replayable form and the byte body the
  // streamed one.
  for (transport::BodyPtr reader :
       {transport::BodyPtr(*File::Open(dir.Join("f"))), transport::BytesBody("0123456789")}) {
    std::int64_t seen = 0;
    auto got = uploadAttachment(Ctx(), client, "repos/o/r/releases/1/assets", "f", reader,
                                [&seen](std::int64_t n) { seen += n; });
    ASSERT_TRUE(got) << got.error().Message();
    // The transport also reads the replay of the file form, so its reports add up as 10, then -10,
    // then 10 again. The sum stays 10 only because the second opening takes back the first count.
    EXPECT_EQ(seen, 10);
  }
}

TEST_F(Upload, Failures) {
  s->status = 413;
  s->answer = R"({"message":"too large"})";
  auto refused = uploadAttachment(Ctx(), client, "repos/o/r/issues/1/assets", "f", transport::BytesBody("x"));
  auto* e = errors::As<transport::APIError>(refused.error());
  ASSERT_NE(e, nullptr) << refused.error().Message();
  EXPECT_EQ(e->Status, 413);

  s->status = 201;
  // The status is a success here, so the failure comes from decoding the empty answer.
  s->answer = "";
  auto empty = uploadAttachment(Ctx(), client, "repos/o/r/issues/1/assets", "f", transport::BytesBody("x"));
  EXPECT_EQ(empty.error(), ErrInvalidJSON);

  // A line break in the name would write a part header of its own.
  s->bodies.clear();
  std::ofstream(dir.Join("g")) << "x";
  // The name is checked on each path separately, by sdk::multipartFrame for the file and
  // sdk::multipartFile for the byte body, so both are tried.
  for (transport::BodyPtr reader : {transport::BytesBody("x"), transport::BodyPtr(*File::Open(dir.Join("g")))}) {
    auto bad = uploadAttachment(Ctx(), client, "repos/o/r/issues/1/assets", "a\r\nContent-Type: text/html", reader);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Message(), "attachment file name cannot contain control characters");
  }
  // `bodies` was cleared before the loop, so this shows that a bad name fails before anything is
  // sent.
  EXPECT_TRUE(s->bodies.empty());
}

TEST(Assets, URLs) {
  struct Case {
    std::string url, uuid, want;
  };
  // In order: a base path that is kept, a UUID that needs escaping, no UUID, an address without
  // the release path, and a relative address whose prefix "r" has no slash to cut at. The last
  // three come back unchanged.
  std::vector<Case> cases = {
      {"https://h/base/o/r/releases/download/v1/a.zip", "u", "https://h/base/attachments/u"},
      {"https://h/o/r/releases/download/v1/a.zip", "a b", "https://h/attachments/a%20b"},
      {"https://h/base/o/r/releases/download/v1/a.zip", "", "https://h/base/o/r/releases/download/v1/a.zip"},
      {"https://h/attachments/u", "u", "https://h/attachments/u"},
      {"r/releases/download/v1/a.zip", "u", "r/releases/download/v1/a.zip"},
  };
  for (const auto& c : cases) {
    sdk::Attachment a;
    a.DownloadURL = c.url;
    a.UUID = c.uuid;
    EXPECT_EQ(assetURL(a), c.want) << c.url;
  }
}

// Leaves requests as they are and reports success; for these tests it matters only that the client
// has a signer.
class noSigner : public transport::RequestSigner {
 public:
  Error SignRequest(transport::Request&, const std::optional<std::string>&) override { return {}; }
};

TEST(Downloads, AttachmentsByTheWebRoute) {
  vn::testing::FakeForge forge;
  forge.Route("GET", "/attachments/abc", Reply::Text(200, "bytes"));
  // The trailing slash must be trimmed when the address is built, or the request would go to
  // "//attachments/abc" and miss the route.
  auto client = transport::New(forge.URL() + "/", "tok", false);
  sdk::Attachment a;
  a.UUID = "abc";
  auto body = downloadAttachment(Ctx(), client, a);
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(*transport::ReadAll(**body), "bytes");
  (void)(*body)->Close();

  for (std::string bad : {"", "a.b", "a/b", "a\\b", ".."}) {
    a.UUID = bad;
    EXPECT_EQ(downloadAttachment(Ctx(), client, a).error().Message(), "invalid attachment identifier from Vorna");
  }
  // The one request is the download of "abc"; the refused identifiers sent none.
  EXPECT_EQ(forge.Requests().size(), 1u);

  // The instance's own 404 to an account that signs with an SSH key.
  a.UUID = "private";
  // With a token the plain error stays. The same 404 below turns into the login hint once the
  // client has a signer.
  EXPECT_THAT(downloadAttachment(Ctx(), client, a).error().Message(), HasSubstr("not found"));
  client.Token.clear();
  client.Signer = std::make_shared<noSigner>();
  EXPECT_EQ(downloadAttachment(Ctx(), client, a).error().Message(),
            "Vorna does not accept SSH key accounts for attachment downloads from private repositories; log in with "
            "a token: vn auth login --with-token");

  forge.Route("GET", "/api/v1/repos/o/r/actions/artifacts/3/zip", Reply::Text(200, "zip"));
  auto zip = downloadAPI(Ctx(), client, "repos/o/r/actions/artifacts/3/zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  EXPECT_EQ(*transport::ReadAll(**zip), "zip");
  (void)(*zip)->Close();
  // An absolute URL on another host is refused by client.URL, before a download is started.
  EXPECT_EQ(downloadAPI(Ctx(), client, "http://elsewhere/api/v1/x").error().Message(),
            "API URL must belong to the selected instance and its API base path");
}

// Raw issue and pull request calls ------------------------------------------

struct Raw : ::testing::Test {
  // Declared first because `client` takes its URL, and `issues` in turn takes `client`.
  vn::testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok", false);
  Issues issues{client, "o/r", false};
};

TEST_F(Raw, PinPositionAndProjects) {
  struct Case {
    std::string extra;
    bool pinned;
    std::vector<std::int64_t> projects;
  };
  // A zero position and null projects count the same as absent fields. In the last case project 5
  // is dropped as closed, while 4 is listed twice and stays twice.
  std::vector<Case> cases = {
      {"", false, {}},
      {R"(,"pin_order":0,"projects":null)", false, {}},
      {R"(,"pin_order":2,"projects":[{"id":4},{"id":5,"is_closed":true},{"id":4,"is_closed":false}])", true, {4, 4}},
  };
  for (const auto& c : cases) {
    // `extra` is spliced in before the closing brace, which is why the cases that are not empty
    // start with a comma.
    forge.Route(
        "GET", "/api/v1/repos/o/r/issues/7",
        Reply::Json(200, R"({"number":7,"title":"t","state":"open","pull_request":{"merged":true})" + c.extra + "}"));
    auto pinned = issues.ViewPinned(Ctx(), 7);
    ASSERT_TRUE(pinned) << pinned.error().Message();
    EXPECT_EQ(pinned->Pinned, c.pinned) << c.extra;
    EXPECT_EQ(pinned->Kind, "pull");
    // The merged flag of the pull request wins over the "open" state in the answer.
    EXPECT_EQ(pinned->State, "merged");
    auto on = issues.viewOnProjects(Ctx(), 7);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->first, c.projects) << c.extra;
  }
}

TEST_F(Raw, Failures) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/7", Reply::Json(200, ""));
  EXPECT_EQ(issues.ViewPinned(Ctx(), 7).error(), ErrInvalidJSON);

  // Clears the request made above, so that the later check for no requests covers just the
  // malformed repository names.
  forge.ClearRequests();
  Issues bad{client, "nope", false};
  EXPECT_EQ(bad.ViewPinned(Ctx(), 7).error().Message(), "invalid repository \"nope\"; use owner/name");
  Pulls badPulls{client, "nope"};
  EXPECT_EQ(badPulls.rebaseBranch(Ctx(), 1).Message(), "invalid repository \"nope\"; use owner/name");
  EXPECT_TRUE(forge.Requests().empty());

  // A missing issue is named, never a bare 404.
  forge.Route("GET", "/api/v1/repos/o/r/issues/8", Reply::Json(404, R"({"message":"not found"})"));
  // The repository itself is found, so the 404 can be put down to the issue.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"name":"r","has_issues":true})"));
  EXPECT_THAT(issues.ViewPinned(Ctx(), 8).error().Message(), HasSubstr("#8"));
}

TEST_F(Raw, RebaseUpdate) {
  forge.Route("POST", "/api/v1/repos/o/r/pulls/3/update?style=rebase", Reply::Text(200, "whatever"));
  Pulls pulls{client, "o/r"};
  // A false Error means success: the answer is not JSON, and that must not make the call fail.
  EXPECT_FALSE(pulls.rebaseBranch(Ctx(), 3));
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/pulls/3/update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raw_query, "style=rebase");
  EXPECT_EQ(sent[0].body, "");

  forge.Route("POST", "/api/v1/repos/o/r/pulls/3/update?style=rebase", Reply::Json(409, R"({"message":"conflict"})"));
  // Held in a variable because `e` points into this error and would dangle if it were a temporary.
  const Error refused = pulls.rebaseBranch(Ctx(), 3);
  auto* e = errors::As<transport::APIError>(refused);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 409);
}

}  // namespace
}  // namespace vn::services
