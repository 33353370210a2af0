/*
 * Runs the release list and view commands against a fake server and checks their output, exit
 * codes and the requests they send. The fixture signs in, answers the repository lookup and
 * appends the repository and working directory to each command line it runs. A test registers its
 * replies before running a command, and registering the same path again replaces the earlier reply
 * for the runs that follow. Request counts add up over a whole test, so a later count includes the
 * earlier runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/release/release.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// A stable release with a title, an author and an asset. Its creation and publication times differ
// by an hour, so the output shows which one was used.
const char* kTwo = R"({"id":2,"tag_name":"v2","name":"Two","draft":false,"html_url":"http://x/o/w/releases/tag/v2",
  "created_at":"2024-05-02T11:00:00Z","published_at":"2024-05-02T12:00:00Z","author":{"login":"ann"},
  "assets":[{"id":9,"name":"app.zip","size":2048}]})";
// An untitled draft whose publication time is later than that of kTwo while its creation time is
// earlier, so sorting or printing it by the wrong time changes the result.
const char* kOneDraft = R"({"id":1,"tag_name":"v1","name":"","draft":true,
  "created_at":"2024-05-01T10:00:00Z","published_at":"2024-06-01T00:00:00Z"})";

struct ReleaseCommands : ::testing::Test {
  Harness h;
  // Refers into h, so h has to be declared, and thereby constructed, first.
  vn::testing::FakeForge& forge = h.forge();
  ReleaseCommands() {
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":7,"full_name":"o/w"})"));
  }
  // Appends -R and --cwd to every call. A test that needs another repository calls h.run directly.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/w", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  std::string list(const std::string& items) { return "[" + items + "]"; }
};

TEST_F(ReleaseCommands, ListMarksTheFirstPublishedReleaseOfPageOneWithoutAsking) {
  forge.Route("GET", "/api/v1/repos/o/w/releases", Reply::Json(200, list(std::string(kTwo) + "," + kOneDraft)));
  auto o = run({"release", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The draft takes its tag as title and shows its creation time, 2024-05-01, not the later
  // publication time it carries.
  EXPECT_EQ(o.out, "Two\tLatest\tv2\t2024-05-02T12:00:00Z\nv1\tDraft\tv1\t2024-05-01T10:00:00Z\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/releases");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "30");
  EXPECT_EQ(sent[0].Param("page"), "1");
  // The first stable row of an unsorted page 1 is taken as the latest, so nothing was asked.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/latest"), 0u);

  // JSON passes on the stored published_at of the draft, 2024-06-01, where the table showed its
  // creation time.
  o = run({"release", "list", "--json", "tag,draft,published_at"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"draft":false,"published_at":"2024-05-02T12:00:00Z","tag":"v2"},)"
                   R"({"draft":true,"published_at":"2024-06-01T00:00:00Z","tag":"v1"}])"
                   "\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/latest"), 0u);
}

TEST_F(ReleaseCommands, ListAsksForTheLatestReleaseBeyondPageOneOrWhenSorted) {
  forge.Route("GET", "/api/v1/repos/o/w/releases", Reply::Json(200, list(kTwo)));
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"release", "list", "--page", "2", "--exclude-drafts", "--exclude-pre-releases"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The 404 for the latest release leaves the type cell empty, hence the two tabs in a row, and
  // does not fail the command.
  EXPECT_EQ(o.out, "Two\t\tv2\t2024-05-02T12:00:00Z\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/w/releases");
  ASSERT_EQ(sent.size(), 1u);
  // Leaving a kind out is sent to the server as "false" for that kind, so the filtering is not
  // done on the fetched page.
  EXPECT_EQ(sent[0].Param("draft"), "false");
  EXPECT_EQ(sent[0].Param("pre-release"), "false");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/latest"), 1u);

  // Unlike the 404 above, a server error on the latest release must fail the listing. --order
  // forces that request even on page 1.
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(500, R"({"message":"boom"})"));
  forge.Route("GET", "/api/v1/repos/o/w/releases", Reply::Json(200, list(kTwo)).Header("X-Total-Count", "1"));
  o = run({"release", "list", "--order", "asc"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("boom"));
}

// A draft sorts by its creation time even when it carries a publication
// time; a release without any time is the earliest; equal times go by ID.
TEST_F(ReleaseCommands, SortedListingOrdersByWhenThenID) {
  // By time, v0 has none and comes first, v1 counts from its creation on May 1, and v2 and v3 tie
  // at 12:00 on May 2, where IDs 2 and 3 decide.
  forge.Route("GET", "/api/v1/repos/o/w/releases",
              Reply::Json(200, list(std::string(kOneDraft) + "," + kTwo +
                                    R"(,{"id":3,"tag_name":"v3","published_at":"2024-05-02T12:00:00Z"})"
                                    R"(,{"id":4,"tag_name":"v0"})"))
                  .Header("X-Total-Count", "4"));
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(200, R"({"id":3,"tag_name":"v3"})"));
  // Pages are cut after sorting: of four releases, limit 3 leaves only v3 for page 2, and limit 4
  // leaves nothing, which is still a success and prints an empty line.
  struct Case {
    std::vector<std::string> args;
    std::string tags;
  } cases[] = {
      {{"--order", "asc"}, "v0 v1 v2 v3"},
      {{"--order", "desc"}, "v3 v2 v1 v0"},
      {{"--order", "desc", "--limit", "1"}, "v3"},
      {{"--order", "asc", "--limit", "3", "--page", "2"}, "v3"},
      {{"--order", "asc", "--limit", "4", "--page", "2"}, ""},
  };
  for (const auto& c : cases) {
    // The filter joins the tags into one line, so each case compares the order and the paging at
    // once.
    std::vector<std::string> args{"release", "list", "--json", "tag", "--jq", "[.[].tag] | join(\" \")"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    // args[1] is the sort direction, printed to tell the cases apart on a failure.
    EXPECT_EQ(o.out, c.tags + "\n") << c.args[1];
  }
}

TEST_F(ReleaseCommands, ViewShowsTheLatestBadgeOnlyForTheLatestRelease) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v2", Reply::Json(200, kTwo));
  // The latest release is another one, ID 5, so v2 must not get the badge.
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(200, R"({"id":5,"tag_name":"v5"})"));
  auto o = run({"release", "view", "v2"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Output off a terminal has the state fields but neither the author line nor a badge. The notes
  // after the dashes are empty because kTwo has no body.
  EXPECT_EQ(o.out,
            "title:\tTwo\ntag:\tv2\ndraft:\tfalse\nprerelease:\tfalse\nassets:\tapp.zip (2.0 KiB)\n"
            "url:\thttp://x/o/w/releases/tag/v2\n--\n\n");
  // From here on output counts as a terminal, which is where the author line and the badges are
  // looked for.
  h.outTTY = true;
  o = run({"release", "view", "v2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("ann released this"));
  EXPECT_THAT(o.out, Not(HasSubstr("Latest")));

  // Now v2 itself is the latest, and a view without a tag must mark it.
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(200, kTwo));
  o = run({"release", "view"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Latest"));
  // One request for each of the two views by tag, to decide the badge, and one for the view
  // without a tag, which fetches the release itself and needs no second.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/latest"), 3u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/releases/tags/v2"), 2u);  // none for the latest
}

TEST_F(ReleaseCommands, ViewErrors) {
  forge.Route("GET", "/api/v1/repos/o/w/releases/latest", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/repos/o/w/releases/tags/v9", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/repos/o/gone/releases/tags/v1", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/repos/o/gone", Reply::Json(404, R"({"message":"not found"})"));
  // A release the server does not have exits with 1, a wrong command line with 2.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"release", "view"}, 1, "latest release not found in o/w"},
      {{"release", "view", "v9"}, 1, "release v9 not found in o/w"},
      {{"release", "view", " "}, 2, "tag cannot be empty"},
      {{"release", "view", "a", "b"}, 2, "too many arguments"},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args.back();
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // The tag and its repository are both answered with 404, and the message has to name the
  // repository as the missing thing, not the tag.
  auto o = h.run({"release", "view", "v1", "-R", "o/gone", "--cwd", h.dir.Join("work")});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("repository o/gone not found"));
}

}  // namespace
}  // namespace vn::app
