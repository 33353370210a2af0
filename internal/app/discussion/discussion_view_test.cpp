/*
 * Checks the rendered text of issue threads and the order in which their entries merge. Most tests
 * build a view from sampleIssue and render it with the fixed clock of displayFor, so relative
 * times are stable. The merge test instead reads comments from a fake server and adds extra
 * entries through the view's extra hook.
 */
#include "internal/app/discussion/discussion_view.h"

#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// Created three days before the clock in displayFor. The count of 3 is the server's and need not
// match the threads passed in.
services::Issue sampleIssue() {
  services::Issue i;
  i.Number = 12;
  i.Title = "Crash";
  i.Body = "It breaks.";
  i.State = "open";
  i.Author = "alice";
  i.URL = "https://h/o/r/issues/12";
  i.CreatedAt = "2024-01-01T00:00:00Z";
  i.Comments = 3;
  return i;
}

// Color and Markdown keep their defaults; only the layout and the clock are chosen here.
terminal::Display displayFor(bool tty) {
  terminal::Display d;
  d.TTY = tty;
  d.Now = data::ParseTime("2024-01-04T00:00:00Z");
  return d;
}

TEST(DiscussionView, IssueReferencesByRepository) {
  // In turn: the same repository in other letter case, another repository, a number of zero, and
  // no repository at all, which counts as the same one.
  EXPECT_EQ(issueReferences("o/r", {{"O/R", 4}, {"other/repo", 9}, {"o/r", 0}, {"", 5}}),
            "#4, other/repo#9, hidden, #5");
  EXPECT_EQ(issueReferences("o/r", {}), "");
}

TEST(DiscussionView, TerminalViewWithoutComments) {
  auto v = issueView("o/r", {{"o/r", 4}}, {}, sampleIssue());
  std::string out = renderDiscussion(displayFor(true), v, {}, false);
  EXPECT_NE(out.find("alice opened about 3 days ago • 3 comments\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Blocked by: #4\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Milestone"), std::string::npos) << out;  // empty fields are left out
  EXPECT_EQ(out.find("State:"), std::string::npos) << out;     // piped only
  const std::string tail =
      "\n3 comments — use --comments to view them\n\nView this issue on Vorna: https://h/o/r/issues/12\n";
  // Stops the test when the text is too short, since the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;

  auto one = sampleIssue();
  one.Comments = 1;
  out = renderDiscussion(displayFor(true), issueView("o/r", {}, {}, one), {}, false);
  EXPECT_NE(out.find(" • 1 comment\n"), std::string::npos) << out;
  // Zero takes the plural, and the hint about --comments must go, as there is nothing to view.
  one.Comments = 0;
  out = renderDiscussion(displayFor(true), issueView("o/r", {}, {}, one), {}, false);
  EXPECT_NE(out.find(" • 0 comments\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("use --comments"), std::string::npos) << out;
}

TEST(DiscussionView, ThreadEntries) {
  // bob has a blank body and no meta; carol has a meta pair, a time with an offset and an escape
  // code in the body.
  std::vector<discussionComment> thread{
      {"bob", "", "2024-01-02T00:00:00Z", "  ", 7, {}},
      {"carol", "commented on a.go:3", "2024-01-03T00:00:00+01:00", "nit\x1b[31m", 8, {"path", "a.go:3"}},
  };
  auto v = issueView("o/r", {}, {}, sampleIssue());
  std::string tty = renderDiscussion(displayFor(true), v, thread, true);
  // bob's blank body leaves only the empty line between entries, and he shows his ID while carol
  // shows her heading.
  EXPECT_NE(tty.find("\nbob • about 2 days ago • #7\n\ncarol commented on a.go:3 • "), std::string::npos) << tty;
  EXPECT_EQ(tty.find("use --comments"), std::string::npos);

  std::string piped = renderDiscussion(displayFor(false), v, thread, true);
  // Scripts get empty fields too, unlike a terminal, so the set of lines stays the same.
  EXPECT_NE(piped.find("milestone:\t\n"), std::string::npos) << piped;
  EXPECT_NE(piped.find("due:\t\n"), std::string::npos) << piped;
  EXPECT_NE(piped.find("comments:\t3\nnumber:\t12\nurl:\thttps://h/o/r/issues/12\n--\nIt breaks.\n"), std::string::npos)
      << piped;
  // Piped times are in UTC: midnight at +01:00 on the 3rd is 23:00 on the 2nd.
  EXPECT_NE(piped.find("--\nauthor:\tcarol\ncreated_at:\t2024-01-02T23:00:00Z\nid:\t8\npath:\ta.go:3\n--\nnit"),
            std::string::npos)
      << piped;
  EXPECT_EQ(piped.find('\x1b'), std::string::npos) << piped;
  EXPECT_EQ(piped.find("opened"), std::string::npos) << piped;  // no meta line when piped
}

TEST(DiscussionView, ExtraEntriesMergeByTime) {
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/comments",
              testing::Reply::Json(200, R"([{"id":1,"body":"a","created_at":"2024-01-02T00:00:00Z"},
                                           {"id":2,"body":"b","created_at":"2024-01-03T00:00:00Z"}])"));
  target t;
  t.Repo = "o/r";
  t.client = forgeClient(forge.URL(), "secret");
  auto v = issueView("o/r", {}, {}, sampleIssue());
  v.extra = [](const Context&, std::int64_t, const target&) -> Result<std::vector<discussionComment>> {
    return std::vector<discussionComment>{{"r1", "reviewed", "2024-01-02T00:00:00Z", "", 0, {"review", "COMMENT"}},
                                          {"r0", "reviewed", "", "", 0, {"review", "COMMENT"}}};
  };
  auto thread = discussionThread(Context::Background(), t, true, v);
  ASSERT_TRUE(thread) << thread.error().Message();
  std::vector<std::string> order;
  // The served comments carry no author, so their ID stands for them in the order.
  for (const auto& e : *thread) order.push_back(e.author.empty() ? std::to_string(e.id) : e.author);
  // r0 has no time and sorts first. Comment 1 and r1 share a second, and the plain comment stays
  // ahead.
  EXPECT_EQ(order, (std::vector<std::string>{"r0", "1", "r1", "2"}));
  // Without comments the extra hook is not consulted either, though it is set.
  EXPECT_TRUE(discussionThread(Context::Background(), t, false, v).value().empty());
}

}  // namespace
}  // namespace vn::app
