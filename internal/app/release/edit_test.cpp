/*
 * Tests vn release publish, delete and edit through the command line, with a fake server that
 * records requests. The first tests set up their own routes on the shared fixture; the edit tests
 * use one that serves two published releases and a draft and echoes changed tags back. What a run
 * sent is judged from the recorded PATCH bodies, in which an empty string or null stands for a
 * field that was not given. Routes do not remember changes: a published or deleted release reads
 * the same in the next run, and request counts add up within a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/release/release_test_support.h"
#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Neither v1 nor the PATCH reply mentions draft, so a missing key has to read as false for the
// JSON below to match.
TEST_F(ReleaseFixture, PublishWarnsForPublishedReleasesAndPublishesDrafts) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v1", Reply::Json(200, R"({"id":1,"tag_name":"v1"})"));
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2",
              Reply::Json(200, R"({"id":2,"tag_name":"v2","draft":true})"));
  forge.Route("PATCH", "/api/v1/repos/o/w/releases/2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  auto o = run({"release", "publish", "v1", "v2", "--json", "tag,draft"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Release v1 is already published"));
  EXPECT_EQ(o.out, R"([{"draft":false,"tag":"v1"},{"draft":false,"tag":"v2"}])"
                   "\n");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/w/releases/2");
  ASSERT_EQ(sent.size(), 1u);
  // The default is true, so the check fails if the key is absent: publishing has to send draft as
  // false explicitly.
  EXPECT_EQ(json(sent[0].body).value("draft", true), false);
  // Null here covers both an absent key and an explicit null; either way the prerelease state is
  // not changed.
  EXPECT_TRUE(json(sent[0].body).value("prerelease", nlohmann::json()).is_null());
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/w/releases/1"), 0u);

  // No route exists for gone. The batch must report it and still go on to v2, which the server
  // keeps describing as a draft, so a second PATCH follows.
  o = run({"release", "publish", "gone", "v2"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release gone: not found in o/w"));
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/w/releases/2"), 2u);
}

TEST_F(ReleaseFixture, DeleteConfirmsFirstThenDeletesEachRelease) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/2", Reply::Json(204, ""));
  // Makes the tag's deletion fail after the release itself was deleted, for the half-done case
  // further down.
  forge.Route("DELETE", "/api/v1/repos/o/w/tags/v2", Reply::Json(500, R"({"message":"tag is protected"})"));

  auto o = run({"release", "delete", "v1", "v2"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to delete 2 releases (v1, v2) from o/w; rerun with --yes"));
  // Without confirmation not even the lookup of a release takes place.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/tags/v2"), 0u);

  // v1 has no route here, so its error must not stop the deletion of v2.
  o = run({"release", "delete", "v1", "v2", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v1: not found in o/w"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/releases/2"), 1u);
  // Without --delete-tag the tag endpoint is left alone.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/tags/v2"), 0u);

  o = run({"release", "delete", "v2", "--yes", "--delete-tag"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v2: release deleted, but tag deletion failed: "));
  EXPECT_THAT(o.err, HasSubstr("tag is protected"));

  // A dry run needs no --yes. It reads the release to learn its ID and prints the two requests
  // instead of sending them, so the count stays at two from the runs before.
  o = run({"release", "delete", "v2", "--delete-tag", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("would send DELETE " + forge.URL() + "/api/v1/repos/o/w/releases/2"));
  EXPECT_THAT(o.out, HasSubstr("would send DELETE " + forge.URL() + "/api/v1/repos/o/w/tags/v2"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/w/releases/2"), 2u);

  o = run({"release", "delete", "v2", "--json", "id"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("release deletion does not return a resource"));
}

TEST_F(ReleaseFixture, DeleteSuccessLinesSayWhatHappenedToTheTag) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, R"({"id":2,"tag_name":"v2"})"));
  forge.Route("DELETE", "/api/v1/repos/o/w/releases/2", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/w/tags/v2", Reply::Json(204, ""));
  // The success lines are expected here with standard output marked as a terminal.
  h.outTTY = true;
  auto o = run({"release", "delete", "v2", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted release v2 from o/w (tag kept; use --delete-tag)"));
  o = run({"release", "delete", "v2", "--yes", "--delete-tag"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted release v2 and its tag from o/w"));
  EXPECT_THAT(o.err, Not(HasSubstr("tag kept")));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// Forty hex digits, the length of a full SHA-1 object ID.
const std::string kReleaseSHA = "0123456789abcdef0123456789abcdef01234567";

// Serves v1 (ID 1), v2 (ID 2) and the draft d1 (ID 3), which share the notes "Notes" and the
// target main. The tag endpoints have no routes, so tags look missing until a test adds them.
struct ReleaseEdit : ReleaseFixture {
  ReleaseEdit() {
    // Answers commit lookups with success and an empty list; the test about a lost target replaces
    // it with a 404.
    forge.Route("GET", "/api/v1/repos/o/w/commits", Reply::Json(200, "[]"));
    for (const auto& [tag, id, draft] : {std::tuple{"v1", 1, false}, {"v2", 2, false}, {"d1", 3, true}}) {
      forge.Route("GET", std::string("/api/v1/repos/o/w/releases/tags/") + tag,
                  Reply::Json(200, nlohmann::json({{"id", id},
                                                   {"tag_name", tag},
                                                   {"name", std::string("Title ") + tag},
                                                   {"body", "Notes"},
                                                   {"target_commitish", "main"},
                                                   {"draft", draft}})
                                       .dump()));
      // The handler runs long after the loop, so tag is captured by value; it points to a string
      // literal and stays valid. An empty tag_name in the request means that the tag is unchanged,
      // and the reply then names the original one.
      forge.Route("PATCH", "/api/v1/repos/o/w/releases/" + std::to_string(id), [tag](const RecordedRequest& r) {
        auto body = json(r.body);
        std::string name = body["tag_name"].get<std::string>();
        return Reply::Json(200, nlohmann::json({{"id", 1}, {"tag_name", name.empty() ? tag : name}}).dump());
      });
    }
  }
  // Bodies of the PATCH requests so far, in the order they were sent. The count grows across the
  // runs of one test.
  std::vector<nlohmann::json> patches() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : forge.Requests())
      if (r.method == "PATCH") out.push_back(json(r.body));
    return out;
  }
};

TEST_F(ReleaseEdit, RefusesBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"v1", "--notes", ""}, "release notes cannot be cleared because Vorna ignores empty notes"},
      {{"v1", "v2", "--tag", "v3"}, "--tag requires one release and a nonempty new tag"},
      {{"v1", "--tag", " "}, "--tag requires one release and a nonempty new tag"},
      {{"v1", "--draft", "false"}, "--draft takes no value; use --draft or --draft=false"},
      {{"v1", "v2", "--editor"}, "--editor requires one release"},
      {{"v1", "--editor", "--notes", "x"}, "--editor cannot be combined with --notes"},
      {{"v1"}, "nothing to edit; pass a flag such as --title or --notes (see --help)"},
      {{"v1", "--title", ""}, "release title cannot be empty"},
  };
  // The plain {"v1"} case reaches "nothing to edit" because this test does not turn on interactive
  // mode, so no form opens.
  for (const auto& c : cases) {
    std::vector<std::string> args{"release", "edit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // The server was not contacted for any of the cases, so the checks rest on the arguments alone.
  EXPECT_EQ(forge.Requests().size(), 0u);
}

TEST_F(ReleaseEdit, SendsOnlyTheGivenFlagsToEachRelease) {
  // A single space as notes is accepted and sent unchanged; only empty text is refused.
  auto o = run({"release", "edit", "v1", "v2", "--prerelease=false", "--notes", " ", "--json", "tag"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"tag":"v1"},{"tag":"v2"}])"
                   "\n");
  auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"], " ");
  EXPECT_EQ(sent[0]["prerelease"], false);
  EXPECT_EQ(sent[0]["name"], "");  // the server keeps what is not given
  EXPECT_TRUE(sent[0]["draft"].is_null());

  o = run({"release", "edit", "v1", "gone", "v2", "--title", "T"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release gone: not found in o/w"));
  // Two requests from the first run and two from this one: gone sent nothing and did not keep v2
  // from being edited.
  EXPECT_EQ(patches().size(), 4u);
}

TEST_F(ReleaseEdit, RetaggingAPublishedReleaseKeepsItsCommit) {
  // Gives v1 a commit, while v9 has no route and so counts as a missing tag. That is the situation
  // in which the old commit must be carried over.
  forge.Route("GET", "/api/v1/repos/o/w/tags/v1",
              Reply::Json(200, R"({"name":"v1","commit":{"sha":")" + kReleaseSHA + R"("}})"));
  auto o = run({"release", "edit", "v1", "--tag", "v9"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/tags/v9"), 1u);  // no other release has it
  EXPECT_EQ(patches().back()["tag_name"], "v9");
  EXPECT_EQ(patches().back()["target_commitish"], kReleaseSHA);

  // An existing tag, or a draft, needs no target.
  o = run({"release", "edit", "d1", "--tag", "v9"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Empty means that no target was sent: a draft is not pinned to a commit, even though v9 is
  // still missing.
  EXPECT_EQ(patches().back()["target_commitish"], "");
  // From here on v9 exists. Its commit x must not turn up as a target, because an existing tag
  // needs none.
  forge.Route("GET", "/api/v1/repos/o/w/tags/v9", Reply::Json(200, R"({"name":"v9","commit":{"sha":"x"}})"));
  o = run({"release", "edit", "v1", "--tag", "v9"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(patches().back()["target_commitish"], "");

  // The tag of another release is refused; a tag gone from the server asks for --target.
  o = run({"release", "edit", "v1", "--tag", "v2"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v1: release v2 already exists in o/w"));
  // Takes v9 away again and removes v1 as well, so there is no commit left to copy.
  forge.Route("GET", "/api/v1/repos/o/w/tags/v9", Reply::Json(404, R"({"message":"Not Found"})"));
  forge.Route("GET", "/api/v1/repos/o/w/tags/v1", Reply::Json(404, R"({"message":"Not Found"})"));
  o = run({"release", "edit", "v1", "--tag", "v9"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("release v1: tag v1 not found in o/w; pass --target to choose the commit of tag v9"));
  // The three successful edits sent one request apiece; the two refused ones stopped before
  // theirs.
  EXPECT_EQ(patches().size(), 3u);
}

TEST_F(ReleaseEdit, PublishingADraftWhoseTargetIsGoneNamesTheTarget) {
  // The reply to the PATCH says nothing about the target, so the command has to find the cause
  // with a lookup of its own.
  forge.Route("PATCH", "/api/v1/repos/o/w/releases/3", Reply::Json(500, R"({"message":"internal error"})"));
  forge.Route("GET", "/api/v1/repos/o/w/commits",
              Reply::Json(404, R"({"message":"object does not exist [id: main, rel_path: ]"})"));
  auto o = run({"release", "publish", "d1"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(release d1: target "main" not found in o/w)"));
  // The lookup used main, the target stored in the draft. runReleasePublish passes the edit error
  // on unchanged, so the explanation is already in it by then.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/w/commits")[0].Param("sha"), "main");
}

TEST_F(ReleaseEdit, TheFormSendsWhatChanged) {
  interactive();
  int calls = 0;
  // One callback covers three outcomes: v1 is changed, v2 comes back untouched and d1 gets notes
  // that are refused.
  prompter->form = [&calls](terminal::ReleaseFormValues v) -> vn::Result<terminal::ReleaseFormValues> {
    ++calls;
    if (v.Tag == "v1") v.Title = "";  // a cleared title becomes the tag
    if (v.Tag == "d1") v.Notes = " ";
    return v;
  };
  h.outTTY = false;  // plain JSON
  auto o = run({"release", "edit", "v1", "v2", "d1", "--json", "tag", "--interactive"});
  // The code comes from d1 alone; the edit of v1 was sent all the same, and all three forms were
  // shown.
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(prompter->asked[0], "form: Editing release v1 in o/w");
  EXPECT_EQ(prompter->shown[0].Notes, "Notes");
  EXPECT_EQ(prompter->shown[0].Editor, "true");
  EXPECT_THAT(o.err, HasSubstr("No changes to release v2 in o/w"));
  EXPECT_THAT(o.err, HasSubstr("release d1: release notes cannot be cleared"));
  // v2 is listed although nothing was sent for it, while d1 failed and is missing.
  EXPECT_EQ(o.out, R"([{"tag":"v1"},{"tag":"v2"}])"
                   "\n");
  auto sent = patches();
  ASSERT_EQ(sent.size(), 1u);
  // The cleared title was replaced by the tag.
  EXPECT_EQ(sent[0]["name"], "v1");
  // Notes that did not change are sent as an empty string, not repeated.
  EXPECT_EQ(sent[0]["body"], "");

  // Leaving the first form edits nothing and ends as cancelled.
  calls = 0;
  // The form now fails with exit code 3, which has to reach the caller as the code of the whole
  // command.
  prompter->form = [&calls](terminal::ReleaseFormValues) -> vn::Result<terminal::ReleaseFormValues> {
    ++calls;
    return vn::Fail(clierr::Wrap(3, errors::New("canceled")));
  };
  o = run({"release", "edit", "v1", "v2"});
  EXPECT_EQ(o.code, 3);
  // The form for v2 did not open, so cancelling ends the batch and is not counted as one failed
  // item.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(patches().size(), 1u);
}

TEST_F(ReleaseEdit, TheEditorStartsFromTheCurrentNotes) {
  interactive();
  // The fake editor returns this text in place of whatever it was given.
  editor->text = "New notes";
  auto o = run({"release", "edit", "v1", "--editor"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The editor was opened once, with the notes the server holds.
  EXPECT_EQ(editor->given, std::vector<std::string>{"Notes"});
  EXPECT_EQ(patches().back()["body"], "New notes");
  // The draft file is removed after a successful edit.
  EXPECT_FALSE(std::filesystem::exists(editor->lastPath));
  // An emptied text is refused like an empty --notes, and the count below shows that no second
  // PATCH was sent.
  editor->text = "";
  o = run({"release", "edit", "v1", "--editor"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("release notes cannot be cleared"));
  EXPECT_EQ(patches().size(), 1u);
}

}  // namespace
}  // namespace vn::app
