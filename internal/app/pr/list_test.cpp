#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/app/pr/pr.h"
#include "internal/testing/filled_answer.h"
#include "sdk/pulls.h"
#include "sdk/repository.h"

namespace vn::app {
namespace {

// The pull request as the listing reads it for `keys` of ours (every key
// when empty), from an answer with every key filled, its branches'
// repositories too.
services::Pull readFor(const std::vector<std::string>& keys) {
  static const std::string page = testing::FilledAnswer<sdk::PullRequest>(
      {{"repo", &data::RecordTypeOf<sdk::Repository>()}});
  std::vector<sdk::PullRequest> read;
  data::NullEntries nulls;
  EXPECT_FALSE(data::FromJSON(page, read, nulls, keys.empty() ? keys : services::pullSources(keys)));
  if (read.size() != 1) return {};
  auto p = services::pullFrom(std::move(read[0]));
  return p ? *p : services::Pull{};
}

// A row read for the keys its table says it reads is the row of the whole
// record, but for the link of the first column, which the keys for links
// add: a field the row shows but its keys leave out is missed.
TEST(PullList, RowsReadOnlyTheirKeys) {
  const auto spec = pullListSpec("o/r", "all", false);
  const auto want = spec.Row(readFor({}));
  ASSERT_FALSE(want[1].Text.empty());
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "with links" : "without links");
    std::vector<std::string> keys = spec.Reads;
    if (links) keys.insert(keys.end(), spec.LinkReads.begin(), spec.LinkReads.end());
    const auto got = spec.Row(readFor(keys));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Text, want[i].Text) << i;
      EXPECT_EQ(got[i].Link, links || i > 0 ? want[i].Link : "") << i;
      EXPECT_EQ(got[i].Color, want[i].Color) << i;
      EXPECT_EQ(got[i].Muted, want[i].Muted) << i;
      EXPECT_TRUE(got[i].Time.Equal(want[i].Time)) << i;
    }
  }
}

}  // namespace
}  // namespace vn::app
