/*
 * Tests the label file format and the export command built on it. The first tests call the row
 * parser, file parser and formatter directly with tables of cases, covering rows that are
 * accepted, rows that are refused with their number, and labels that cannot be written. The
 * fixture tests then run the command against a fake server and check its output, exit code and the
 * file it leaves. Their routes must be set before each run, since the command reads its labels
 * from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/label/label.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct row {
  std::string name, color, description;
  bool exclusive = false, archived = false;
  bool operator==(const row&) const = default;
};

// Dereferences all five optional fields, so the parser has to set each of them even when the row
// leaves it out.
row rowOf(const services::LabelOptions& o) { return {*o.Name, *o.Color, *o.Description, *o.Exclusive, *o.Archived}; }

TEST(LabelFile, RowsReadAsTheirLabels) {
  struct Case {
    std::string line;
    row want;
  };
  // The cases include blanks around and between words, a "\r" at the end, a repeated flag, and a
  // ";" inside a description. "Exclusive" with a capital is no flag word, so it stays as
  // description text.
  for (const auto& c : std::vector<Case>{
           {"#7057ff priority/high ;exclusive", {"priority/high", "7057ff", "", true, false}},
           {"  7057FF   priority/high ; ;exclusive\r", {"priority/high", "7057FF", "", true, false}},
           {"#ee0701 needs  more   info", {"needs more info", "ee0701", "", false, false}},
           {"#ee0701 bug ;broken; badly ", {"bug", "ee0701", "broken; badly", false, false}},
           {"#ee0701 bug ;archived , exclusive,archived", {"bug", "ee0701", "", true, true}},
           {"#ee0701 bug ;Exclusive", {"bug", "ee0701", "Exclusive", false, false}},
           {"#ee0701 bug ;", {"bug", "ee0701", "", false, false}},
       }) {
    auto got = parseLabelRow(c.line, 1);
    ASSERT_TRUE(got) << c.line << ": " << got.error().Message();
    ASSERT_TRUE(*got) << c.line;
    EXPECT_EQ(rowOf(**got), c.want) << c.line;
  }
  // These give success without a label, which differs from an error: the Result holds an empty
  // optional.
  for (const char* noLabel : {"", "   ", "#", "# a comment", "#\ttabbed", "## heading"}) {
    auto got = parseLabelRow(noLabel, 1);
    ASSERT_TRUE(got) << noLabel;
    EXPECT_FALSE(*got) << noLabel;
  }
}

TEST(LabelFile, BadRowsNameTheirRow) {
  struct Case {
    std::string line;
    std::string message;
  };
  // "#ee0701 ;bug" fails because only one word stands before the ";". "zzzzzz bug" has enough
  // words and so gets as far as the colour check. The last case has a bad colour as well, and pins
  // that the misplaced flags are reported first.
  for (const auto& c : std::vector<Case>{
           {"#ee0701", "invalid label row 5"},
           {"#ee0701 ;bug", "invalid label row 5"},
           {"#abc bug", "invalid color on row 5"},
           {"#ee07g1 bug", "invalid color on row 5"},
           {"zzzzzz bug", "invalid color on row 5"},
           {"#ee0701 bug ;exclusive ;text",
            "invalid label row 5: write the flags as one last field, such as \" ;exclusive,archived\""},
           {"#zzz bug ;exclusive ;text", "invalid label row 5: write the flags"},
       }) {
    auto got = parseLabelRow(c.line, 5);
    ASSERT_FALSE(got) << c.line;
    EXPECT_THAT(got.error().Message(), HasSubstr(c.message)) << c.line;
  }
}

TEST(LabelFile, FilesCountEveryLine) {
  // The comment and the blank line count as rows 1 and 2, so the bad colour is on row 3, the
  // number an editor would show.
  auto got = parseLabelFile("# c\n\nzzzzzz bug\n");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "invalid color on row 3");
  got = parseLabelFile("# only\n\n## comments\r\n");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "label file contains no labels");
  // Mixes line endings and leaves out the last newline; the final row must still be read.
  got = parseLabelFile("#ee0701 a\r\n# c\n#00ff00 b");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(*(*got)[1].Name, "b");
  // The second line has 9 + 70000 bytes, above the limit of 65536, and its number must appear in
  // the message.
  got = parseLabelFile("#ee0701 a\n#ee0701 " + std::string(70000, 'x') + "\n");
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Message(), HasSubstr("line 2"));
}

TEST(LabelFile, OnlyLabelsThatReadBackAreWritten) {
  struct Case {
    services::Label label;
    std::string line;  // empty: refused
  };
  // From the fourth case on, each label breaks one rule of the format. A description of
  // "exclusive", or one ending in ";archived", would turn into flags; doubled or leading blanks in
  // a name would be lost; a ";" would cut the name short. An empty colour gives "# x", which reads
  // as a comment, and an empty name leaves a row of one word.
  for (const auto& c : std::vector<Case>{
           {{1, "bug", "ee0701", "Something is broken"}, "#ee0701 bug ;Something is broken\n"},
           {{2, "priority/high", "#7057ff", "", true}, "#7057ff priority/high ; ;exclusive\n"},
           {{3, "old", "000000", "gone; really", true, true}, "#000000 old ;gone; really ;exclusive,archived\n"},
           {{4, "x", "ee0701", "exclusive"}, ""},
           {{5, "x", "ee0701", "see ;archived"}, ""},
           {{6, "two  spaces", "ee0701", ""}, ""},
           {{7, " edge", "ee0701", ""}, ""},
           {{8, "a;b", "ee0701", ""}, ""},
           {{9, "x", "", ""}, ""},
           {{10, "x", "red", ""}, ""},
           {{11, "x", "ee0701", "two\nlines"}, ""},
           {{12, "", "ee0701", ""}, ""},
       }) {
    auto got = formatLabel(c.label);
    if (c.line.empty()) {
      ASSERT_FALSE(got) << c.label.ID;
      EXPECT_EQ(got.error().Message(),
                "label " + text::Quote(c.label.Name) +
                    " cannot be represented in the import format; use label export --json to preserve its text");
    } else {
      ASSERT_TRUE(got) << c.label.ID << ": " << got.error().Message();
      EXPECT_EQ(*got, c.line);
    }
  }
}

struct LabelExport : ::testing::Test {
  // The harness must be declared before `forge`, because members are initialised in order and the
  // reference comes from it.
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  LabelExport() {
    serveRepository(forge, h);
    std::filesystem::create_directories(h.dir.Join("work"));
  }
  // `count` goes into the total header and should equal the number of labels in `json`.
  void labels(const std::string& json, int count) {
    forge.Route("GET", "/api/v1/repos/o/r/labels",
                Reply::Json(200, json).Header("X-Total-Count", std::to_string(count)));
  }
  // Puts the command in front and the repository and working directory behind, so tests pass just
  // the arguments that differ.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"label", "export"});
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
};

TEST_F(LabelExport, WritesRowsOrRefusesALabelThatWouldNotReadBack) {
  labels(R"([{"id":1,"name":"bug","color":"ee0701","description":"Something is broken"},)"
         R"({"id":2,"name":"priority/high","color":"7057ff","exclusive":true}])",
         2);
  auto o = run({});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "#ee0701 bug ;Something is broken\n#7057ff priority/high ; ;exclusive\n");
  // JSON output has no row format to satisfy, and its keys come out in alphabetical order whatever
  // order was asked for.
  o = run({"--json", "name,exclusive"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"exclusive":false,"name":"bug"},{"exclusive":true,"name":"priority/high"}])"
                   "\n");

  // The first label could be written and the second could not. Empty output and no file show that
  // all rows are formed before anything is written.
  labels(R"([{"id":1,"name":"bug","color":"ee0701"},{"id":3,"name":"x","color":"ee0701","description":"exclusive"}])",
         2);
  const std::string file = h.dir.Join("work/labels.txt");
  o = run({"--output", file});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(label "x" cannot be represented in the import format; use label export --json)"));
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LabelExport, OutputGoesToANewPrivateFileOnly) {
  labels(R"([{"id":1,"name":"bug","color":"ee0701"}])", 1);
  const std::string file = h.dir.Join("work/labels.txt");
  auto o = run({"-O", file});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(readFile(file), "#ee0701 bug\n");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);
  // Clearing the record makes the count below cover the second run alone. It must be zero: the
  // existing file is noticed before labels are requested, and its content stays as it was.
  forge.ClearRequests();
  o = run({"-O", file});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u);
  EXPECT_EQ(readFile(file), "#ee0701 bug\n");
}

}  // namespace
}  // namespace vn::app
