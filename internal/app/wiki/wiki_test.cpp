/*
 * Runs the wiki commands in process against a fake forge and checks exit codes, both output
 * streams and the requests that were sent. The fixture serves a repository with its wiki switched
 * on and one page whose title has a blank where the path has a dash; tests then add or replace
 * routes before the run that needs them. Requests pile up in the forge during a test, so counts
 * cover everything since its start or the last clearing. Two tests need no forge and check how
 * arguments are quoted and how a follow-up edit command is built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/wiki/wiki.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using vn::testing::Reply;

constexpr const char* kWikiMissing = R"({"message":"wiki page not found"})";

struct WikiFixture : ::testing::Test {
  Harness h;
  // Refers into h, so h has to stay declared above it: members are initialised in declaration
  // order.
  vn::testing::FakeForge& forge = h.forge();
  WikiFixture() {
    serveRepository(forge, h);
    wikiOn(true);
    // The path ending in .- answers 404 while the plain path returns a page titled with a blank,
    // so "Getting-Started" has a near match but no exact one.
    forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Getting-Started.-", Reply::Json(404, kWikiMissing));
    forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Getting-Started",
                Reply::Json(200, R"({"title":"Getting Started","content_base64":"SGk="})"));
  }
  // Routes the repository again with the other has_wiki value; the later route takes over from the
  // earlier one, which lets a test flip the switch between two runs.
  void wikiOn(bool on) {
    forge.Route(
        "GET", "/api/v1/repos/o/r",
        Reply::Json(200, std::string(R"({"id":1,"full_name":"o/r","has_wiki":)") + (on ? "true" : "false") + "}"));
  }
  // Callers pass just the subcommand and its arguments; "wiki" goes in front and the repository
  // flag at the end, so {"view", "Home"} runs as wiki view Home -R o/r.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "wiki");
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(std::move(args));
  }
  // Counts requests with any method but GET, each comparison adding 0 or 1, so a refusal can be
  // shown to have changed nothing on the server.
  std::size_t writes() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST(ArgumentQuote, SingleQuotesUnlessAControlCharacterNeedsTheDollarForm) {
  EXPECT_EQ(argumentQuote("Home"), "'Home'");
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote is added and the string is opened again.
  EXPECT_EQ(argumentQuote("It's"), R"('It'\''s')");
  EXPECT_EQ(argumentQuote("a\tb"), R"($'a\tb')");
  EXPECT_EQ(argumentQuote("it's\n\\\x01\xc2\x85z"), R"($'it\'s\n\\\x01\u0085z')");
  // Being outside ASCII is no reason for the dollar form: a printable letter stays as it is.
  EXPECT_EQ(argumentQuote("é"), "'é'");
}

TEST(WikiEditCommand, NamesTheContentWhereTheUserCanFindItAgain) {
  terminal::Draft none;
  terminal::DraftRecord drafts;
  wikiContent c;
  c.title = " -draft ";
  c.body = "Hello";
  // The title is trimmed and, because it starts with a dash, placed last behind --, where it
  // cannot be read as a flag.
  EXPECT_EQ(c.editCommand(drafts, givenFlags({"title", "body"}), none, "Hello", " -R o/r"),
            "vn wiki edit -b 'Hello' -R o/r -- '-draft'");
  c.title = "Notes";
  c.file = "notes.md";
  c.message = "why";
  // Content that came from a file is named by that file and not repeated, so the command stays
  // short even when the text has several lines.
  EXPECT_EQ(c.editCommand(drafts, givenFlags({"title", "body-file", "message"}), none, "text\nmore", ""),
            "vn wiki edit 'Notes' -F 'notes.md' -m 'why'");
  // Neither call had to save a draft, since the body fitted on the command line or was already in
  // a file.
  EXPECT_TRUE(none.Path.empty());
}

TEST_F(WikiFixture, ViewFindsADashedTitleByItsBlanks) {
  auto o = run({"view", "Getting-Started", "--json", "title"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The output carries the title the server returned, not the dashed one that was typed.
  EXPECT_EQ(o.out, "{\"title\":\"Getting Started\"}\n");

  o = run({"view", "Getting-Started"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Getting Started"));
  EXPECT_THAT(o.out, HasSubstr("Hi"));
}

TEST_F(WikiFixture, DeleteRefusesTheNearMatchAndNamesASwitchedOffWiki) {
  // Viewing accepts the near match, but deleting only suggests it: --yes confirms the page that
  // was named, not a similar one.
  auto o = run({"delete", "Getting-Started", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(wiki page "Getting-Started" not found in o/r; did you mean "Getting Started"?)"));
  // The page routes are unchanged, so the different message in the next run comes from has_wiki
  // alone.
  wikiOn(false);
  o = run({"delete", "Getting-Started", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("the wiki of o/r is disabled; turn it on with: vn repo edit --enable-wiki -R o/r"));
  // Checked before the successful delete below, whose DELETE would count as a write; it covers
  // both refusals.
  EXPECT_EQ(writes(), 0u);

  wikiOn(true);
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Home", Reply::Json(200, R"({"title":"Home","content_base64":""})"));
  forge.Expect("DELETE", "/api/v1/repos/o/r/wiki/page/Home", Reply::Text(204, ""));
  h.outTTY = true;
  o = run({"delete", "Home", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Deleted wiki page "Home" from o/r)"));
}

TEST_F(WikiFixture, CreatingAnExistingPageSuggestsTheEditThatKeepsTheContent) {
  forge.Route("POST", "/api/v1/repos/o/r/wiki/new", Reply::Json(409, R"({"message":"wiki page already exists"})"));
  auto o = run({"create", "Home", "-b", "Hello"});
  EXPECT_EQ(o.code, 1);
  // The suggested command repeats the body given to create, so nothing typed is lost when the page
  // turns out to exist.
  EXPECT_THAT(o.err, HasSubstr(R"(Error: wiki page "Home" already exists in o/r; edit it with: )"
                               R"(vn wiki edit 'Home' -b 'Hello' -R o/r)"
                               "\n"));
  EXPECT_THAT(o.err, Not(HasSubstr("draft")));
  // The conflict is learned from the server's 409, so exactly one POST goes out, with the content
  // encoded.
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/wiki/new");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"Home","content_base64":"SGVsbG8="})");

  // The five characters of "Hello" fit in the suggestion, while these 81 are moved to a draft file
  // that the command names instead.
  const std::string long_(81, 'x');
  o = run({"create", "Home", "-b", long_});
  EXPECT_EQ(o.code, 1);
  const std::string marker = "; draft saved at ";
  auto at = o.err.find(marker);
  ASSERT_NE(at, std::string::npos) << o.err;
  // The path runs from the end of the marker to the end of that line.
  std::string path = o.err.substr(at + marker.size());
  path = path.substr(0, path.find('\n'));
  // The file named after -F has to be the one reported as saved, or the suggested command would
  // not find the text.
  EXPECT_THAT(o.err, HasSubstr("-F '" + path + "' -R o/r" + marker));
  EXPECT_THAT(path, HasSubstr("vn-draft-"));
  EXPECT_EQ(readFile(path), long_);
  // The command leaves the draft behind for the user, so the test removes it.
  std::filesystem::remove(path);
}

TEST_F(WikiFixture, CreateAndEditRefuseBadInputBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"edit", "Home"}, "nothing to edit; pass a flag such as --title or --body (see --help)"},
      {{"edit", "Home", "--title", " "}, "wiki title cannot be empty"},
      {{"edit", "Home", "-b", " "}, "wiki content cannot be empty"},
      {{"create", "Home", "--title", "Other"}, "a title argument cannot be combined with --title"},
      {{"create", "--body-file", "-"}, "--body-file - requires a title; stdin cannot also supply a prompt"},
      {{"create", "Home", "-b", "x", "-F", "f"}, "body"},
      {{"create", "--title", " ", "-b", "x"}, "wiki title cannot be empty"},
  };
  // Drops whatever was recorded earlier; the single check after the loop then covers the runs of
  // all cases together.
  forge.ClearRequests();
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.want << "\n" << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(WikiFixture, RenamingAloneKeepsTheContent) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Home",
              Reply::Json(200, R"({"title":"Home","content_base64":"SGk="})"));
  // The new title answers 404, so no page stands in the way of the rename.
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Start", Reply::Json(404, kWikiMissing));
  forge.Expect("PATCH", "/api/v1/repos/o/r/wiki/page/Home",
               Reply::Json(200, R"({"title":"Start","content_base64":"SGk="})"));
  h.outTTY = true;
  auto o = run({"edit", "Home", "--title", "Start"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Renamed wiki page "Home" to "Start" in o/r)"));
  EXPECT_EQ(o.out, "");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/wiki/page/Home");
  ASSERT_EQ(sent.size(), 1u);
  // The update carries the existing content along with the new title, although only --title was
  // given.
  EXPECT_EQ(sent[0].body, R"({"title":"Start","content_base64":"SGk="})");
}

TEST_F(WikiFixture, ListAndRevisionsPrintTheirTables) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/pages",
              Reply::Json(200, R"([{"title":"Home","html_url":"u","last_commit":{"sha":"a",
                "author":{"name":"Ann","date":"2024-01-02T03:04:05Z"}}}])"));
  auto o = run({"list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Home\tAnn\t2024-01-02T03:04:05Z"));
  // A field that list does not offer is a usage error, hence 2 and not 1.
  o = run({"list", "--json", "body"});
  EXPECT_EQ(o.code, 2);

  forge.Route("GET", "/api/v1/repos/o/r/wiki/revisions/Home",
              Reply::Json(200, R"({"count":1,"commits":[{"sha":"0123456789abcdef","message":"First\nmore",
                "author":{"name":"Ann","date":"2024-01-02T03:04:05Z"}}]})"));
  o = run({"revisions", "Home"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The hash is cut to its first 12 characters and the message to its first line, so "First\nmore"
  // shows as First.
  EXPECT_THAT(o.out, HasSubstr("0123456789ab\tAnn\t2024-01-02T03:04:05Z\tFirst\n"));
  o = run({"revisions", "Home", "--page", "0"});
  EXPECT_EQ(o.code, 2);
}

}  // namespace
}  // namespace vn::app
