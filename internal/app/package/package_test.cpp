/*
 * Runs the package commands end to end through the test harness against a fake forge, then checks
 * the exit code, the output streams and the requests that reached the forge. The fixture signs in
 * first and gives commands a plain working directory, so without `--owner` the registry falls back
 * to the signed-in account, alice. Cases register the forge's answers by method and path before
 * running a command. A route can be registered again within a case to change the server's answer
 * between two runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct PackageFixture : ::testing::Test {
  // Must stay the first member: forge and work are initialized from it, and members are
  // initialized in declaration order.
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  std::string work = h.dir.Join("work");
  PackageFixture() {
    h.signIn();
    std::filesystem::create_directories(work);
  }
  // Turns {"list"} into `package list --cwd <work>`. A case that needs another directory, such as
  // a clone, calls h.run itself.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "package");
    args.insert(args.end(), {"--cwd", work});
    return h.run(std::move(args));
  }
  // Counts the requests that could change something: each comparison adds 1 for a method other
  // than GET and 0 for a GET.
  std::size_t writes() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(PackageFixture, UsageErrorsComeBeforeAnyRequestOrOpenedFile) {
  // Each row pairs a command line with a part of the error it must give. In the first, a/Tool.bin
  // and b/tool.BIN differ in directory and case, yet clash because only the file name is sent and
  // case is ignored.
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"upload", "tool", "1.0", "a/Tool.bin", "b/tool.BIN"},
       "a/Tool.bin and b/tool.BIN would both be uploaded as tool.BIN, ignoring case; rename one of them"},
      {{"upload", "tool", "1.0", "."}, ". is not a regular file"},
      {{"delete", "generic", "tool", "1.0", "--all"}, "--all cannot be combined with a version"},
      {{"delete", "generic", "tool"}, "package delete requires a version or --all"},
      {{"link", "generic", "tool", "bob/r"}, R"(a package of alice links only to a repository of alice; got "bob/r")"},
      {{"link", "generic", "tool", "alice/a/b"}, "got \"alice/a/b\""},
      {{"link", "generic", "tool", "alice/"}, "got \"alice/\""},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.want << "\n" << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  // Looking up the account is the one request allowed, as the link errors have to name alice as
  // the package's owner.
  for (const auto& r : forge.Requests()) EXPECT_EQ(r.path, "/api/v1/user");
}

TEST_F(PackageFixture, ListsTheAccountsOwnRegistryOutsideAClone) {
  forge.Expect("GET", "/api/v1/packages/alice",
               Reply::Json(200, R"([{"id":1,"type":"generic","name":"tool","version":"1.0",
                 "repository":{"full_name":"alice/r"},"created_at":"2024-01-02T03:04:05Z"}])"));
  auto o = run({"list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Output that is not for a terminal is one line per version with tab-separated columns and the
  // time exactly as the server sent it.
  EXPECT_EQ(o.out, "generic\ttool\t1.0\talice/r\t2024-01-02T03:04:05Z\n");
}

TEST_F(PackageFixture, InACloneTheOwnerIsTheRepositorysOwnerUnlessTheCloneIsOfNoUse) {
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  // The remote points at the fake forge, so the owner becomes org and alice's registry is not
  // asked.
  clone.AddRemote("origin", forge.URL() + "/org/r.git");
  forge.Route("GET", "/api/v1/repos/org/r", Reply::Json(200, R"({"id":1,"full_name":"org/r"})"));
  forge.Route("GET", "/api/v1/packages/org", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/packages/alice", Reply::Json(200, "[]"));
  auto o = h.run({"package", "list", "--cwd", clone.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/org"), 1u);

  // Neither remote is on the forge's host, so the clone cannot name a repository and the list
  // falls back to alice.
  vn::testing::GitRepo elsewhere(h.dir.Join("elsewhere"));
  elsewhere.AddRemote("origin", "https://other.example/x/y.git");
  elsewhere.AddRemote("upstream", "https://third.example/x/y.git");
  o = h.run({"package", "list", "--cwd", elsewhere.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/alice"), 1u);
  // A named repository is never traded for the account's own registry.
  h.env["VORNA_CLI_REPO"] = "x/y";
  // The directory is the same unusable clone as before, so only the named repository differs. The
  // count for alice must stay at the 1 left by the previous run.
  forge.Route("GET", "/api/v1/packages/x", Reply::Json(200, "[]"));
  o = h.run({"package", "list", "--cwd", elsewhere.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/x"), 1u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/alice"), 1u);
}

TEST_F(PackageFixture, ViewShowsTheLatestVersionWithItsFiles) {
  // No version is given to view, so it asks for the latest one first; the 2.0 in this reply is
  // what forms the path of the files request below.
  forge.Route(
      "GET", "/api/v1/packages/org/generic/tool/-/latest",
      Reply::Json(200, R"({"id":1,"type":"generic","name":"tool","version":"2.0","creator":{"login":"alice"}})"));
  forge.Expect("GET", "/api/v1/packages/org/generic/tool/2.0/files",
               Reply::Json(200, R"([{"id":5,"name":"tool.bin","size":2048,"sha256":"ab"}])"));
  auto o = run({"view", "generic", "tool", "--owner", "org"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("version:\t2.0\n"));
  // Sizes are shown in units of 1024 bytes: 2048 / 1024 gives 2.0 KiB.
  EXPECT_THAT(o.out, HasSubstr("file:\ttool.bin (2.0 KiB)\n"));
  o = run({"view", "generic", "tool", "--owner", "org", "--json", "version,files"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Only the requested fields appear, with keys in alphabetical order at both levels: files comes
  // before version although it was asked for second, and sha256 before size although the server
  // sent size first.
  EXPECT_EQ(o.out, R"({"files":[{"id":5,"name":"tool.bin","sha256":"ab","size":2048}],"version":"2.0"})"
                   "\n");
}

TEST_F(PackageFixture, LinkingAndUnlinkingWithoutAChangeOnlyWarn) {
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/link/r", Reply::Json(400, R"({"message":"x"})"));
  forge.Route("POST", "/api/v1/packages/alice/generic/tool/-/unlink", Reply::Json(400, R"({"message":"x"})"));
  // The 400 replies do not say what was wrong. The repository in this reply is what shows that the
  // package is linked to alice/r already.
  forge.Route("GET", "/api/v1/packages/alice/generic/tool/-/latest",
              Reply::Json(200, R"({"id":1,"type":"generic","name":"tool","repository":{"full_name":"alice/r"}})"));
  // The owner is matched without regard to case, so ALICE passes as alice, and only the repository
  // name goes into the link path.
  auto o = run({"link", "generic", "tool", "ALICE/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("generic package tool is already linked to alice/r"));
  o = run({"unlink", "generic", "tool"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("generic package tool is not linked to a repository"));
}

TEST_F(PackageFixture, UploadsEachFileAndNamesWhatWasSentWhenOneIsRefused) {
  const std::string one = h.dir.Write("work/tool.bin", "bytes"), two = h.dir.Write("work/notes.txt", "n");
  // A 404 for the file list does not stop the upload: the version need not exist yet, and the PUT
  // below is still sent.
  forge.Route("GET", "/api/v1/packages/alice/generic/tool/1.0/files", Reply::Json(404, R"({"message":"nope"})"));
  forge.Route("PUT", "/api/packages/alice/generic/tool/1.0/tool.bin", Reply::Json(409, R"({"message":"exists"})"));
  auto o = run({"upload", "tool", "1.0", one, "--owner", "alice"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("file tool.bin already exists in tool@1.0"));
  EXPECT_EQ(forge.Requests("PUT", "/api/packages/alice/generic/tool/1.0/tool.bin")[0].body, "bytes");

  // Forgets the requests of the first run but keeps the routes, so the counts below cover the dry
  // run alone.
  forge.ClearRequests();
  o = run({"upload", "tool", "1.0", one, "--owner", "alice", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out,
              HasSubstr("Dry run: would send PUT " + forge.URL() + "/api/packages/alice/generic/tool/1.0/tool.bin"));
  // A dry run still reads the version's files, and only the writing request is held back.
  EXPECT_EQ(forge.Count("GET", "/api/v1/packages/alice/generic/tool/1.0/files"), 1u);
  EXPECT_EQ(writes(), 0u);

  // Replaces the 409 from the first run. Now tool.bin is accepted and notes.txt fails, so the
  // error has to name both the file that arrived and the one that did not.
  forge.Route("PUT", "/api/packages/alice/generic/tool/1.0/tool.bin", Reply::Text(201, ""));
  forge.Route("PUT", "/api/packages/alice/generic/tool/1.0/notes.txt", Reply::Json(500, R"({"message":"disk full"})"));
  o = run({"upload", "tool", "1.0", one, two, "--owner", "alice"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("uploaded tool.bin to generic package tool@1.0, but not notes.txt: "));
}

}  // namespace
}  // namespace vn::app
