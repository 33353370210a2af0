/*
 * Runs the attachment subcommands through the harness and checks exit codes, exact output and the
 * requests that reach two fake servers. The forge answers the API calls, and the storage server
 * sits behind a redirect and holds the file's bytes. Request logs add up across the runs of a test
 * until ClearRequests, so the expected counts depend on the order of the runs. Exit code 2 marks
 * refused arguments or a local file in the way, and 1 a failure that the forge's answers reveal.
 */
#include "internal/app/discussion/issue_attachments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

struct AttachmentCommands : ::testing::Test {
  vn::testing::FakeForge forge;
  // A second server, so that the download's redirect leaves the forge's own address and the header
  // check can tell the two apart.
  vn::testing::FakeForge storage;
  Harness h;

  void SetUp() override {
    serveRepository(forge, h);
    forge.Route("GET", "/api/v1/repos/o/r/issues/12/assets/9",
                Reply::Json(200, R"({"id":9,"name":"crash.log","size":5,"uuid":"u1"})"));
  }
  // Takes the arguments by value, so adding the repository flag leaves the case table below
  // untouched.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
};

TEST_F(AttachmentCommands, DownloadKeepsAnExistingFileUnlessTold) {
  const std::string dir = h.dir.Join("out");
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the command looks at it.
  std::ofstream(dir + "/crash.log") << "mine";
  forge.Route("GET", "/attachments/u1", Reply::Redirect(302, storage.URL() + "/blob/u1"));
  storage.Route("GET", "/blob/u1", Reply::Text(200, "bytes"));

  auto o = run({"issue", "attachment", "download", "12", "9", "-D", dir});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: " + dir +
                       "/crash.log already exists; pass --clobber to replace it or --skip-existing to keep it\n");

  o = run({"issue", "attachment", "download", "12", "9", "-D", dir, "--skip-existing"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "! Skipped attachment 9 (crash.log) on o/r#12: " + dir + "/crash.log exists\n");
  // Also covers the refused run above, since the log was not cleared: neither run may fetch the
  // content once the local file is found.
  EXPECT_EQ(forge.Count("GET", "/attachments/u1"), 0u);

  o = run({"issue", "attachment", "download", "12", "9", "-D", dir, "--clobber"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(readFile(dir + "/crash.log"), "bytes");
  EXPECT_EQ(forge.Count("GET", "/attachments/u1"), 1u);
  auto fetched = storage.Requests("GET", "/blob/u1");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].Header("Authorization"), "");  // the token stays with the instance

  o = run({"issue", "attachment", "download", "12", "9", "--json", "id"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: attachment downloads are binary; --json is not supported\n");
}

TEST_F(AttachmentCommands, UploadListAndRefusals) {
  // 1 << 20 is 1048576 bytes, the size given in the reply. The body check below looks for the
  // whole run of x, so a truncated upload would fail it.
  std::ofstream(h.dir.Join("big.bin")) << std::string(1 << 20, 'x');
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/assets",
              Reply::Json(201, R"({"id":10,"name":"big.bin","size":1048576,"browser_download_url":"http://x/a"})"));
  auto o = run({"issue", "attachment", "upload", "12", h.dir.Join("big.bin")});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "http://x/a\n");
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues/12/assets");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].body.find("filename=\"big.bin\""), std::string::npos);
  EXPECT_NE(posts[0].body.find(std::string(1 << 20, 'x')), std::string::npos);

  // Without this the upload above would still count as 1, and the dry run's check for 0 could not
  // pass.
  forge.ClearRequests();
  o = run({"issue", "attachment", "upload", "12", h.dir.Join("big.bin"), "--dry-run"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Dry run: would send POST"), std::string::npos) << o.out;
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues/12/assets"), 0u);

  forge.Route("GET", "/api/v1/repos/o/r/issues/12/assets",
              Reply::Json(200, R"([{"id":9,"name":"crash.log","size":5,"download_count":2,
                                    "created_at":"2024-01-02T03:04:05Z","browser_download_url":"http://x/a9"}])"));
  o = run({"issue", "attachment", "list", "12"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "9\tcrash.log\t5\t2\t2024-01-02T03:04:05Z\thttp://x/a9\n");

  // Each case must end with exit code 2 and without a POST; a name or parent of one space counts
  // as empty.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "attachment", "view", "12", "x9"}, "invalid resource number \"x9\""},
      {{"issue", "attachment", "edit", "12", "9"}, "supply a nonempty --name"},
      {{"issue", "attachment", "upload", "12", h.dir.path()}, h.dir.path() + " is not a regular file"},
      {{"issue", "attachment", "upload", "12", h.dir.Join("big.bin"), "--name", " "}, "--name cannot be empty"},
      {{"issue", "attachment", "upload", " ", "f"}, "issue cannot be empty"},
  };
  for (const auto& c : cases) {
    forge.ClearRequests();
    o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues/12/assets"), 0u);
  }

  // The pull request group given an issue names the issue command.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, R"({"id":112,"number":12,"title":"T"})"));
  o = run({"pr", "attachment", "list", "12"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: #12 in o/r is an issue, not a pull request; use vn issue attachment list 12 -R o/r\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/12/assets"), 0u);

  forge.Route("GET", "/api/v1/repos/o/r/issues/12/assets/8", Reply::Json(404, R"({"message":"not found"})"));
  // The ID may carry a leading #: "#8" requests assets/8, and the message prints the bare 8.
  o = run({"issue", "attachment", "view", "12", "#8"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: attachment 8 not found in o/r#12\n");
}

}  // namespace
}  // namespace vn::app
