/*
 * Checks how declared records are written as JSON or CSV when the caller picks fields. The first
 * test pins exact text and error messages for one Issue. The second hands the same records to
 * Write, and their converted value to WriteValue, and expects the two to agree. In both, Fields
 * holds the comma-separated request and Allowed the names it may use.
 */
#include <gtest/gtest.h>

#include "internal/platform/data/record_fixture_test.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"

namespace vn::terminal {
namespace {

// Keys that leave the record's JSON when empty, and keys of an embedded
// record, one of them also declared by the outer record.
struct Sized {
  std::int64_t Width = 0;
  std::string Note;
};
VN_RECORD(Sized, VN_FIELD(Width, "width"), VN_FIELD(Note, "note"));
struct Shaped {
  std::string Name;
  std::string Hint;
  std::vector<std::string> Tags;
  Sized Size;
  std::string Note;
};
VN_RECORD(Shaped, VN_FIELD(Name, "name"), VN_FIELD(Hint, "hint,omitempty"), VN_FIELD(Tags, "tags,omitempty"),
          VN_EMBED(Size), VN_FIELD(Note, "note"));

using namespace vn::testrecords;
using data::JSONFields;
using data::ParseTime;
using data::RecordTypeOf;

TEST(Record, WriteSelectsFromRecordsAsFromTheirJSON) {
  Issue issue;
  issue.Number = 3;
  issue.Title = "T";
  issue.Times.CreatedAt = ParseTime("2024-01-02T03:04:05Z");
  auto allowed = JSONFields(RecordTypeOf<Issue>());
  // Allowed, but no key of the record, so a request for it passes the name check and prints null.
  allowed.push_back("computed");
  // Keys come out sorted and once each, though the first request is unsorted and names title
  // twice. On an unknown name nothing is written, and the error names the first one in request
  // order: zeta comes before internal.
  struct Case {
    std::string fields, want, err;
  } cases[] = {
      // clang-format off
      {"title,created_at,number,computed,title",
       R"([{"computed":null,"created_at":"2024-01-02T03:04:05Z","number":3,"title":"T"}])"
       "\n",
       ""},
      {"assignee,labels", R"([{"assignee":null,"labels":[]}])"
                          "\n",
       ""},
      {"number,internal", "", "unknown JSON field \"internal\""},
      {"zeta,number,internal", "", "unknown JSON field \"zeta\""},
      // clang-format on
  };
  for (const auto& c : cases) {
    Buffer b;
    JSONOutput o{.Fields = c.fields, .Allowed = allowed};
    EXPECT_EQ(o.Write(b, std::vector<Issue>{issue}).Message(), c.err) << c.fields;
    EXPECT_EQ(b.String(), c.want) << c.fields;
  }
  Buffer b;
  JSONOutput o{.Fields = "number", .Allowed = allowed, .CSV = true};
  ASSERT_FALSE(o.Write(b, issue));
  EXPECT_EQ(b.String(), "number\n3\n");
}

// Records are written without building their value first; what comes out
// is what selecting from their value gives, error or text.
TEST(Record, SelectedKeysReadAsTheSelectedValue) {
  std::vector<Shaped> items(2);
  items[0].Name = "a\"<b>\u00e9";
  items[0].Size = {3, "inner"};
  items[0].Note = "outer";
  items[1].Name = "c";
  items[1].Hint = "h";
  items[1].Tags = {"x", "y"};
  const std::vector<std::string> declared = {"hint", "name", "note", "tags", "width"};
  const std::vector<std::string> lists = {
      "name,hint,tags", "note,width", "width,name,width", "tags", "hint", "name,,name", "name,bogus", "", "*",
  };
  for (const auto& fields : lists) {
    // The shorter list lacks hint and tags, so requests naming them also compare the error path.
    for (const auto& allowed : {declared, std::vector<std::string>{"name", "note", "width"}}) {
      SCOPED_TRACE(fields + " of " + std::to_string(allowed.size()));
      JSONOutput o{.Fields = fields, .Allowed = allowed};
      auto compare = [&](const auto& records) {
        Buffer direct, selected;
        auto value = data::ToValue(records);
        // Guards the dereference below; a failure leaves just this lambda, and the next compare
        // still runs.
        ASSERT_TRUE(value);
        EXPECT_EQ(o.Write(direct, records).Message(), o.WriteValue(selected, *value).Message());
        EXPECT_EQ(direct.String(), selected.String());
      };
      compare(items);
      compare(items[1]);
      compare(std::vector<Shaped>{});
    }
  }
}

}  // namespace
}  // namespace vn::terminal
