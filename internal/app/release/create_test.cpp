/*
 * Runs vn release create through the fixture against a fake forge and checks the exit code, both
 * output streams and the requests the forge recorded. The base struct routes the creation so that
 * it echoes the request, and a test adds or replaces routes where it needs another answer. Routing
 * the same method and path again replaces the earlier reply. Recorded requests add up over the
 * runs within a test, so later counts and indexes include those of earlier runs, and the order of
 * runs matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/app/release/release_test_support.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// Body for the 404 replies that tell the command a tag or commit is absent from the server.
const char* kMissing = R"({"message":"Not Found"})";

struct ReleaseCreate : ReleaseFixture {
  // Echoing tag, name and draft lets one route serve whatever tag a test creates. The id is fixed
  // at 5, which is why the upload routes below use releases/5/assets.
  ReleaseCreate() {
    forge.Route("POST", "/api/v1/repos/o/w/releases", [](const RecordedRequest& r) {
      auto body = json(r.body);
      nlohmann::json out = {{"id", 5},
                            {"tag_name", body["tag_name"]},
                            {"name", body["name"]},
                            {"draft", body["draft"]},
                            {"html_url", "http://x/o/w/releases/tag/" + body["tag_name"].get<std::string>()}};
      return Reply::Json(201, out.dump());
    });
  }
  // A clone of o/w on the forge, its origin remote and one commit on main.
  std::unique_ptr<vn::testing::GitRepo> clone() {
    auto repo = std::make_unique<vn::testing::GitRepo>(work);
    repo->Commit("a.txt", "a\n", "first");
    // The origin URL points at the fake forge and at the same o/w the routes are registered for,
    // so what the command learns from the clone agrees with what the server answers.
    repo->AddRemote("origin", forge.URL() + "/o/w.git");
    repoFlag = false;
    return repo;
  }
  // Counts creations since the test began. Asset uploads go to a longer path and are not included.
  std::size_t posts() const { return forge.Count("POST", "/api/v1/repos/o/w/releases"); }
};

// Rows with code 2 are mistakes in the arguments; the rows with code 1 name a path that does not
// exist. The expected text is matched as a part of stderr.
TEST_F(ReleaseCreate, RefusesBadInputBeforeAnyRequest) {
  h.dir.Write("work/a/app.zip", "A");
  h.dir.Write("work/b/app.zip", "B");
  std::filesystem::create_directories(work + "/dir");
  // Opening a FIFO for reading blocks until a writer appears, so the file type has to be checked
  // before the open, or this row would hang. The assertion keeps a failed mkfifo from turning the
  // row into a missing file case.
  ASSERT_EQ(::mkfifo((work + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"v1.0.0", work + "/a/app.zip", work + "/b/app.zip"},
       2,
       work + "/a/app.zip and " + work + "/b/app.zip would both be uploaded as app.zip; rename one of them"},
      {{"v1", "--asset", work + "/a/app.zip", work + "/dir"}, 2, work + "/dir is not a regular file"},
      {{"v1", work + "/none.zip"}, 1, "none.zip"},
      {{"v1", work + "/pipe"}, 2, work + "/pipe is not a regular file"},
      {{"v1", "--title", " "}, 2, "release title cannot be empty"},
      {{"v1", "--notes", "x", "--notes-file", "f"}, 2, "--notes cannot be combined with --notes-file"},
      {{"v1", "--editor", "--notes-file", "f"}, 2, "--editor cannot be combined with --notes-file"},
      {{"v1", "--notes-file", ""}, 2, "--notes-file must name a file or -"},
      {{"--notes-file", "-"}, 2, "--notes-file - requires a tag; stdin cannot also supply a prompt"},
      {{"--title", "T"}, 2, "release create requires a tag argument"},
      {{" "}, 2, "tag cannot be empty"},
      {{"v1", "--notes-file", work + "/none.md"}, 1, "read notes: open " + work + "/none.md"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    // The expected message is printed on failure because it is what identifies the row.
    EXPECT_EQ(o.code, c.code) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Checked once after the loop, so a write sent by any row fails here, without telling which row
  // sent it.
  EXPECT_EQ(writes().size(), 0u);
}

TEST_F(ReleaseCreate, SendsTheReleaseThenUploadsTheFilesInOrder) {
  h.dir.Write("work/notes.md", "## Changes\n");
  h.dir.Write("work/one.bin", "11");
  h.dir.Write("work/two.bin", "2222");
  forge.Route("POST", "/api/v1/repos/o/w/releases/5/assets", [](const RecordedRequest& r) {
    // The multipart body is searched for the file name, since both uploads arrive on the same
    // path. A body without one.bin is answered as two.bin.
    bool one = r.body.find("filename=\"one.bin\"") != std::string::npos;
    return Reply::Json(201, one ? R"({"id":31,"name":"one.bin","size":2})" : R"({"id":32,"name":"two.bin","size":4})");
  });
  // One file is given as an argument and the other through --asset, so the order checked below
  // spans both ways of naming files.
  auto o = run({"release", "create", "v1.0.0", work + "/one.bin", "--asset", work + "/two.bin", "--notes-file",
                work + "/notes.md", "--prerelease", "--json", "tag,title,assets"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("POST", "/api/v1/repos/o/w/releases");
  ASSERT_EQ(sent.size(), 1u);
  // Whole objects are compared, so an extra or missing field fails too. Without --title the name
  // falls back to the tag v1.0.0, and without --target the target_commitish is sent empty.
  EXPECT_EQ(json(sent[0].body), nlohmann::json::parse(R"({"tag_name":"v1.0.0","target_commitish":"","name":"v1.0.0",
                                      "body":"## Changes\n","draft":false,"prerelease":true})"));
  auto uploads = forge.Requests("POST", "/api/v1/repos/o/w/releases/5/assets");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_THAT(uploads[0].body, HasSubstr("name=\"attachment\"; filename=\"one.bin\""));
  EXPECT_THAT(uploads[1].body, HasSubstr("filename=\"two.bin\""));
  EXPECT_THAT(uploads[1].body, HasSubstr("2222"));
  auto out = json(o.out);
  EXPECT_EQ(out["title"], "v1.0.0");
  // Asserted rather than expected, because the next line reads index 1.
  ASSERT_EQ(out["assets"].size(), 2u);
  EXPECT_EQ(out["assets"][1]["name"], "two.bin");

  // A failed upload is a follow-up failure: the release is still printed.
  forge.Route("POST", "/api/v1/repos/o/w/releases/5/assets", [](const RecordedRequest& r) {
    // Only the first file is refused, which shows whether the second is still tried.
    if (r.body.find("filename=\"one.bin\"") != std::string::npos)
      return Reply::Json(413, R"({"message":"file too large"})");
    return Reply::Json(201, R"({"id":32,"name":"two.bin","size":4})");
  });
  o = run({"release", "create", "v1.0.1", work + "/one.bin", work + "/two.bin", "--title", "One"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "http://x/o/w/releases/tag/v1.0.1\n");
  EXPECT_THAT(o.err, HasSubstr("release v1.0.1 was created, but follow-up steps failed: attachment one.bin: "));
  EXPECT_THAT(o.err, HasSubstr("file too large"));
  // Two uploads from the first run and two from this one: the failure of one.bin did not stop
  // two.bin.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/w/releases/5/assets"), 4u);
}

// The planned request goes to stdout with its full URL and body, and the forge must record no
// creation.
TEST_F(ReleaseCreate, DryRunListsTheCreationAndSendsNothing) {
  auto o = run({"release", "create", "v1.0.0", "--target", "main", "--title", "First", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(posts(), 0u);
  EXPECT_THAT(o.out, HasSubstr("Dry run: would send POST " + forge.URL() + "/api/v1/repos/o/w/releases"));
  // The fields are matched one by one, so their order is free, but there must be no space after
  // the colon.
  for (const char* field :
       {R"("tag_name":"v1.0.0")", R"("target_commitish":"main")", R"("name":"First")", R"("draft":false)"})
    EXPECT_THAT(o.out, HasSubstr(field));
  EXPECT_THAT(o.err, Not(HasSubstr("Created")));
}

TEST_F(ReleaseCreate, DraftAtAMissingTargetFailsBeforeTheCreation) {
  // The route names only the path; the query the command adds, sha=nope and limit=1, is checked
  // through Param below.
  forge.Route("GET", "/api/v1/repos/o/w/commits",
              Reply::Json(404, R"({"message":"object does not exist [id: nope, rel_path: ]"})"));
  auto o = run({"release", "create", "v1", "--target", "nope", "--draft"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(target "nope" not found in o/w)"));
  EXPECT_EQ(posts(), 0u);
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/commits");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("sha"), "nope");
  EXPECT_EQ(sent[0].Param("limit"), "1");
}

TEST_F(ReleaseCreate, ChecksTheTagAgainstTheClone) {
  auto repo = clone();
  // The full commit id, used both in the server's replies and as the expected target further down.
  const std::string head = repo->RevParse("HEAD");
  // v1.0.0 now exists in the clone but not on the server, while v2.0.0 exists in neither. The two
  // lead to different refusals.
  repo->Git({"tag", "v1.0.0"});
  forge.Route("GET", "/api/v1/repos/o/w/tags/v1.0.0", Reply::Json(404, kMissing));
  forge.Route("GET", "/api/v1/repos/o/w/tags/v2.0.0", Reply::Json(404, kMissing));

  auto o = run({"release", "create", "v1.0.0"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("tag v1.0.0 not found in o/w; push it first: git push origin v1.0.0, or pass --target "
                               "to create it on the server"));
  o = run({"release", "create", "v1.0.0", "--verify-tag", "--target", "main"});
  EXPECT_EQ(o.code, 1);
  // The newline right after the push command proves that the hint about --target is left out: with
  // --verify-tag, naming a target does not get around a missing tag.
  EXPECT_THAT(o.err, HasSubstr("tag v1.0.0 not found in o/w; push it first: git push origin v1.0.0\n"));
  EXPECT_EQ(posts(), 0u);

  // A new tag lands on the default branch's head on the server: refused
  // unless that is HEAD.
  forge.Route("GET", "/api/v1/repos/o/w/branches/main",
              Reply::Json(200, R"({"name":"main","commit":{"id":"1111111111111111111111111111111111111111"}})"));
  // The server does not know the local commit either, so the advice expected below starts with
  // pushing HEAD. Its 1111111 is the first seven digits of the id given for main.
  forge.Route("GET", "/api/v1/repos/o/w/git/commits/" + head, Reply::Json(404, kMissing));
  o = run({"release", "create", "v2.0.0"});
  EXPECT_EQ(o.code, 1);
  // clang-format off
  EXPECT_THAT(o.err, HasSubstr("tag v2.0.0 not found in o/w, and Vorna would create it at main (1111111), not at "
                               "HEAD (" + head.substr(0, 7) + "); push HEAD first (git push -u origin main), then "
                               "pass --target HEAD to create it at HEAD, or --target main"));
  // clang-format on
  EXPECT_EQ(posts(), 0u);

  // Now main on the server is at the local HEAD, so the tag would land where the user stands and
  // the same command goes through.
  forge.Route("GET", "/api/v1/repos/o/w/branches/main",
              Reply::Json(200, R"({"name":"main","commit":{"id":")" + head + R"("}})"));
  o = run({"release", "create", "v2.0.0"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(posts(), 1u);

  // HEAD names its commit; a branch the server has is sent by name.
  o = run({"release", "create", "v2.0.0", "--target", "HEAD"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = run({"release", "create", "v2.0.0", "--target", "main"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("POST", "/api/v1/repos/o/w/releases");
  ASSERT_EQ(sent.size(), 3u);
  // Index 0 is the creation without a target above, so the HEAD run is at 1 and the main run at 2.
  EXPECT_EQ(json(sent[1].body)["target_commitish"], head);
  EXPECT_EQ(json(sent[2].body)["target_commitish"], "main");
}

TEST_F(ReleaseCreate, AsksOnATerminal) {
  interactive();
  // Nothing given: the form, and no confirmation after it.
  prompter->form = [](terminal::ReleaseFormValues v) -> vn::Result<terminal::ReleaseFormValues> {
    // The form returns the values it was given with these three changed. The title stays unset, so
    // the request below carries v3 as its name.
    v.Tag = "v3";
    v.Notes = "From the form";
    v.Draft = true;
    return v;
  };
  auto o = run({"release", "create"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The prompter logs its questions in order, so a single entry means no confirmation followed the
  // form.
  EXPECT_EQ(prompter->asked, std::vector<std::string>{"form: "});
  ASSERT_EQ(prompter->shown.size(), 1u);
  EXPECT_EQ(prompter->shown[0].Target, "");  // not in a clone
  EXPECT_EQ(prompter->shown[0].Editor, "true");
  EXPECT_THAT(o.err, HasSubstr("Created draft release v3 in o/w"));
  auto sent = forge.Requests("POST", "/api/v1/repos/o/w/releases");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json(sent[0].body),
            nlohmann::json::parse(R"({"tag_name":"v3","target_commitish":"","name":"v3","body":"From the form",
                                      "draft":true,"prerelease":false})"));

  // A flag but no tag: the tag is asked, then the creation confirmed.
  prompter->asked.clear();
  // The answer feeds the tag prompt and the false declines the confirmation. That ends with exit
  // code 3, and the creation count stays at the 1 left by the form run.
  prompter->answers = {"v4"};
  prompter->confirm = false;
  o = run({"release", "create", "--title", "Four"});
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(prompter->asked, (std::vector<std::string>{"Tag (required):", "Create release v4 in o/w?"}));
  EXPECT_EQ(posts(), 1u);

  // The editor's draft goes once the release exists, and stays when it fails.
  editor->text = "Edited notes";
  o = run({"release", "create", "v5", "--editor"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(json(forge.Requests("POST", "/api/v1/repos/o/w/releases").back().body)["body"], "Edited notes");
  EXPECT_FALSE(std::filesystem::exists(editor->lastPath));
  // Replaces the echoing route from the constructor, so the second v5 run meets a conflict after
  // the editor has already written its text.
  forge.Route("POST", "/api/v1/repos/o/w/releases", Reply::Json(409, R"({"message":"release tag already exists"})"));
  o = run({"release", "create", "v5", "--editor"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v5 already exists in o/w"));
  // The message has to name the kept draft, so that the user can find the notes again. lastPath
  // now refers to this second run.
  EXPECT_THAT(o.err, HasSubstr(editor->lastPath));
  EXPECT_TRUE(std::filesystem::exists(editor->lastPath));
}

}  // namespace
}  // namespace vn::app
