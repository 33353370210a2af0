#include <gtest/gtest.h>

#include <fstream>

#include "internal/services/files.h"
#include "internal/services/issues.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"

namespace vn::services {
namespace {

using testing::Reply;

TEST(IssueAttachments, UploadGoesToTheIssuesAssetsOnly) {
  testing::FakeForge forge;
  testing::TempDir dir;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  std::ofstream(dir.Join("a.png")) << "bytes";
  forge.Route("POST", "/api/v1/repos/o/r/issues/7/assets", Reply::Json(201, R"({"id":1,"name":"a.png"})"));
  auto file = [&] { return transport::BodyPtr(*File::Open(dir.Join("a.png"))); };
  auto got = Issues{client, "o/r", false}.UploadAttachment(Ctx(), 7, "a.png", file());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Name, "a.png");
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/issues/7/assets");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("bytes"), std::string::npos);

  // A repository text cannot move the upload elsewhere.
  forge.ClearRequests();
  for (const char* repo : {"o/..", "o/r?x=1", "o/r#7", "o/r/issues", "../r"}) {
    auto bad = Issues{client, repo, false}.UploadAttachment(Ctx(), 7, "a.png", file());
    EXPECT_FALSE(bad) << repo;
  }
  for (const auto& r : forge.Requests()) {
    EXPECT_TRUE(r.path.starts_with("/api/v1/repos/o/r%3F") || r.path.starts_with("/api/v1/repos/o/r%23")) << r.path;
  }

  forge.Route("POST", "/api/v1/repos/o/r/issues/8/assets", Reply::Json(404, R"({"message":"issue does not exist"})"));
  auto missing = Issues{client, "o/r", false}.UploadAttachment(Ctx(), 8, "a.png", file());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "issue #8 not found in o/r");
}

}  // namespace
}  // namespace vn::services
