#include <gtest/gtest.h>

#include "internal/platform/data/record_fixture_test.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"

namespace vn::terminal {
namespace {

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
  allowed.push_back("computed");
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

}  // namespace
}  // namespace vn::terminal
