/*
 * Feeds label files to the label import command, from disk or standard input, and checks the
 * requests a fake forge receives. The fixture starts from an empty label list and answers each
 * POST with a fresh ID and the name it was sent. The tests show that a bad file stops everything
 * before the first request, that flags and descriptions survive parsing, and that rows of one file
 * see the labels made by earlier rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

struct LabelImport : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  // Keeps counting across runs within one test: the first label made gets 100, the next 101.
  int nextID = 100;
  LabelImport() {
    serveRepository(forge, h);
    std::filesystem::create_directories(h.dir.Join("work"));
    forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, "[]").Header("X-Total-Count", "0"));
    // The created label echoes the name it was sent.
    forge.Route("POST", "/api/v1/repos/o/r/labels", [this](const RecordedRequest& r) {
      // The search text is 8 characters long, so at lands on the first character of the name, and
      // the name runs up to the next quote.
      auto at = r.body.find(R"("name":")") + 8;
      std::string name = r.body.substr(at, r.body.find('"', at) - at);
      return Reply::Json(201, R"({"id":)" + std::to_string(nextID++) + R"(,"name":")" + name + R"("})");
    });
  }
  // Overwrites the same path on each call, so a test holds one label file at a time. Binary mode
  // keeps the line ends exactly as given.
  std::string file(const std::string& text) {
    const std::string path = h.dir.Join("work/labels.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"label", "import"});
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
};

// The row numbers in the messages count every line of the file: the bad colour sits on row 3,
// after a comment and a blank line.
TEST_F(LabelImport, ABadFileStopsBeforeAnyRequest) {
  struct Case {
    std::string text;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"# c\n\nzzzzzz bug\n", "invalid color on row 3"},
           {"# only\n\n## comments\n", "label file contains no labels"},
           {"#ee0701 ok\n#ee0701\n", "invalid label row 2"},
       }) {
    auto o = run({file(c.text)});
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  auto o = run({" "});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("file cannot be empty"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u);
}

TEST_F(LabelImport, StandardInputRecreatesEveryLabelWithItsFlags) {
  // The three rows cover a description alone, an empty description before a flag, and two flags
  // with no description at all.
  h.input = "#ee0701 bug ;Something is broken\n#7057ff priority/high ; ;exclusive\n#000000 old ;exclusive,archived\n";
  auto o = run({"-", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"name":"bug"},{"name":"priority/high"},{"name":"old"}])"
                   "\n");
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/labels");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_THAT(sent[0].body, HasSubstr(R"("color":"ee0701")"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("description":"Something is broken")"));
  // A row without flags still sends exclusive as false rather than leaving it out.
  EXPECT_THAT(sent[0].body, HasSubstr(R"("exclusive":false)"));
  EXPECT_THAT(sent[1].body, HasSubstr(R"("exclusive":true)"));
  EXPECT_THAT(sent[1].body, HasSubstr(R"("description":"")"));
  EXPECT_THAT(sent[2].body, HasSubstr(R"("is_archived":true)"));
}

TEST_F(LabelImport, ALaterRowFindsTheLabelAnEarlierOneMade) {
  // The names differ only in case, so the second row conflicts with the label the first one has
  // just made.
  const std::string f = file("#ee0701 bug\n#00ff00 Bug ;now\n");
  auto o = run({f, "--json", "name"});
  EXPECT_EQ(o.code, 1);
  // The label that was created is still printed, although the command ends with code 1.
  EXPECT_EQ(o.out, "[{\"name\":\"bug\"}]\n");
  EXPECT_THAT(o.err, HasSubstr(R"(label "Bug": already exists in o/r; pass --force to update it)"));
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/labels"), 1u);

  // The list route always answers with no labels, so the second run creates "bug" afresh as ID
  // 101, and its second row must then update that one.
  forge.Route("PATCH", "/api/v1/repos/o/r/labels/101", Reply::Json(200, R"({"id":101,"name":"bug"})"));
  h.outTTY = true;
  o = run({f, "--force"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Created label "bug" in o/r)"));
  EXPECT_THAT(o.err, HasSubstr(R"(Updated label "bug" in o/r)"));
  auto patched = forge.Requests("PATCH", "/api/v1/repos/o/r/labels/101");
  ASSERT_EQ(patched.size(), 1u);
  EXPECT_THAT(patched[0].body, HasSubstr(R"("color":"00ff00")"));
  EXPECT_THAT(patched[0].body, HasSubstr(R"("description":"now")"));
  EXPECT_THAT(patched[0].body, HasSubstr(R"("exclusive":false)"));
  // "Bug" differs from the existing "bug" only in case, and the update leaves the name out of the
  // body.
  EXPECT_THAT(patched[0].body, ::testing::Not(HasSubstr(R"("name":")")));
}

}  // namespace
}  // namespace vn::app
