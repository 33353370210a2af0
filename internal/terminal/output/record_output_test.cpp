#include <gtest/gtest.h>

#include "internal/platform/data/record.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"

namespace vn::testrecords {

struct User {
  std::string Login;
  std::int64_t ID = 0;
};
VN_RECORD(User, VN_FIELD(Login, "login"), VN_FIELD(ID, "id"));

struct Label {
  std::string Name;
  std::string Color;
};
VN_RECORD(Label, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"));

struct Timestamps {
  vn::data::Time CreatedAt;
  std::optional<vn::data::Time> ClosedAt;
};
VN_RECORD(Timestamps, VN_FIELD(CreatedAt, "created_at"), VN_FIELD(ClosedAt, "closed_at"));

struct Issue {
  std::uint64_t Number = 0;
  std::string Title;
  std::optional<std::string> Body;
  std::vector<Label> Labels;
  std::shared_ptr<User> Assignee;
  Timestamps Times;
  bool Pinned = false;   // tagged "-": never written
  std::string internal;  // not declared: never written
};
VN_RECORD(Issue,
          VN_FIELD(Number, "number"),
          VN_FIELD(Title, "title"),
          VN_FIELD(Body, "body"),
          VN_FIELD(Labels, "labels"),
          VN_FIELD(Assignee, "assignee"),
          VN_EMBED(Times),
          VN_FIELD(Pinned, "-"));

}  // namespace vn::testrecords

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
      {"title,created_at,number,computed,title",
       R"([{"computed":null,"created_at":"2024-01-02T03:04:05Z","number":3,"title":"T"}])"
       "\n",
       ""},
      {"assignee,labels", R"([{"assignee":null,"labels":[]}])"
                          "\n",
       ""},
      {"number,internal", "", "unknown JSON field \"internal\""},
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
