// Lists as the client reads them: a null entry of an answer is no entry.
#include <gtest/gtest.h>

#include <functional>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

template <class T>
std::vector<std::int64_t> idsOf(const std::vector<T>& items) {
  std::vector<std::int64_t> out;
  for (const auto& item : items) out.push_back(item.ID);
  return out;
}

TEST(Lists, NullEntriesAreSkipped) {
  const std::string list = R"([null,{"id":5},null])";
  struct Case {
    const char* name;
    std::string body;
    std::function<std::vector<std::int64_t>(Client&, const Context&)> call;
  } cases[] = {
      {"reviews", list,
       [](Client& c, const Context& x) {
         return idsOf(c.ListPullReviews(x, "o", "r", 7, ListPullReviewsOptions{}).Value);
       }},
      {"review comments", list,
       [](Client& c, const Context& x) { return idsOf(c.ListPullReviewComments(x, "o", "r", 7, 3).Value); }},
      {"issue comments", list,
       [](Client& c, const Context& x) {
         return idsOf(c.ListIssueComments(x, "o", "r", 7, ListIssueCommentOptions{}).Value);
       }},
      {"labels", list,
       [](Client& c, const Context& x) { return idsOf(c.ListRepoLabels(x, "o", "r", ListLabelsOptions{}).Value); }},
      {"runners", R"({"runners":[null,{"id":5}],"total_count":1})",
       [](Client& c, const Context& x) {
         return idsOf(c.ListRepoActionRunners(x, "o", "r", ListActionsRunnersOptions{}).Value.Runners);
       }},
  };
  for (const auto& tc : cases) {
    testing::FakeForge forge;
    forge.Fallback([&](const testing::RecordedRequest&) { return testing::Reply::Json(200, tc.body); });
    auto c = test::newTestClient(forge);
    EXPECT_EQ(tc.call(*c, Context()), std::vector<std::int64_t>{5}) << tc.name;
  }
}

}  // namespace
}  // namespace vn::sdk
