#include "internal/app/discussion/issue_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/platform/data/read_as.h"
#include "internal/services/convert.h"
#include "internal/terminal/table.h"
#include "internal/testing/filled_answer.h"
#include "sdk/issues.h"

namespace vn::app {
namespace {

services::Issue listed() {
  services::Issue i;
  i.Number = 12;
  i.Title = "Crash";
  i.Labels = {{1, "bug", "ee0701", "", false, false}};
  i.State = "open";
  i.Kind = "issue";
  i.Author = "alice";
  i.UpdatedAt = "2024-01-02T03:04:05Z";
  return i;
}

std::string table(const listSpec<services::Issue>& spec, bool tty) {
  terminal::Display d;
  d.TTY = tty;
  d.Now = data::ParseTime("2024-01-03T03:04:05Z");
  return terminal::Table(spec.Columns, {spec.Row(listed())}, d);
}

// A listing decodes only the keys its table says it reads: a row of those
// alone is the row of the whole record, but for the link the first column
// has on a terminal with links on, which the keys for links add.
// The record is an answer with every key filled, read as listings read it:
// a field the row shows but its keys leave out is missed.
TEST(IssueList, RowsReadOnlyTheirKeys) {
  std::vector<services::Issue> read;
  data::NullEntries nulls;
  ASSERT_FALSE(data::FromJSONAs(testing::FilledAnswer<sdk::Issue>(), read, nulls, services::discussionKeys()));
  ASSERT_EQ(read.size(), 1u);
  services::Issue whole = read[0];
  services::discussionRead(whole);
  ASSERT_FALSE(whole.Body.empty());
  ASSERT_FALSE(whole.Labels.empty());
  const auto spec = issueListSpec("all", "all", "o/r", false);
  // A nested key ("labels.name") reads its record's field, and of the
  // records inside only what follows the dot.
  ASSERT_EQ(std::count(spec.Reads.begin(), spec.Reads.end(), "labels.name"), 1);
  const auto want = spec.Row(whole);
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "with links" : "without links");
    std::vector<std::string> fields;
    for (const auto& k : spec.Reads) fields.push_back(k.substr(0, k.find('.')));
    if (links) fields.insert(fields.end(), spec.LinkReads.begin(), spec.LinkReads.end());
    data::Object only;
    ASSERT_FALSE(data::RecordTypeOf<services::Issue>().EncodeInto(&whole, only, &fields));
    services::Issue part;
    ASSERT_FALSE(data::FromValue(data::Value(std::move(only)), part));
    EXPECT_TRUE(part.Body.empty());
    for (auto& l : part.Labels) {
      services::Label name;
      name.Name = l.Name;
      l = name;
    }
    const auto got = spec.Row(part);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Text, want[i].Text) << i;
      EXPECT_EQ(got[i].Link, links || i > 0 ? want[i].Link : "") << i;
      EXPECT_EQ(got[i].Color, want[i].Color) << i;
      EXPECT_TRUE(got[i].Time.Equal(want[i].Time)) << i;
    }
  }
}

TEST(IssueList, TableColumns) {
  auto open = issueListSpec("open", "issues", "o/r", false);
  EXPECT_EQ(table(open, false), "12\tCrash\tbug\topen\tissue\talice\t2024-01-02T03:04:05Z\n");
  std::string tty = table(open, true);
  EXPECT_EQ(tty.find("STATE"), std::string::npos) << tty;
  EXPECT_EQ(tty.find("KIND"), std::string::npos) << tty;
  EXPECT_NE(tty.find("#12"), std::string::npos) << tty;
  tty = table(issueListSpec("all", "all", "o/r", false), true);
  EXPECT_NE(tty.find("STATE"), std::string::npos) << tty;
  EXPECT_NE(tty.find("KIND"), std::string::npos) << tty;

  EXPECT_EQ(open.Empty, "no open issues in o/r");
  EXPECT_EQ(issueListSpec("open", "issues", "o/r", true).Empty, "no open issues match your filters in o/r");
  EXPECT_EQ(issueListSpec("all", "pulls", "o/r", false).Empty, "no pull requests in o/r");
  EXPECT_EQ(issueListSpec("closed", "all", "o/r", false).Context, "closed issues and pull requests in o/r");
}

TEST(IssueList, WebAddress) {
  EXPECT_EQ(issuesURL("https://h/", "o/r", "pulls", "closed", "", false), "https://h/o/r/pulls?state=closed");
  EXPECT_EQ(issuesURL("https://h", "o/r", "issues", "open", "a b", true),
            "https://h/o/r/issues?assignee=%28none%29&q=a+b&state=open");
}

}  // namespace
}  // namespace vn::app
