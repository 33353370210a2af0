#include "internal/app/discussion/issue_list.h"

#include <gtest/gtest.h>

#include "internal/terminal/table.h"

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
