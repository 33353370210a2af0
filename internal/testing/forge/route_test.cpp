#include "internal/testing/forge/route.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sdk/routes.h"

namespace vn::testing::forge {
namespace {

// A request that a row's path stands for: each "{}" a 1, a final "**" a
// rest that a compare, an archive or a ref would send.
std::string requestOf(const std::string& path) {
  std::string out = path;
  for (auto at = out.find("{}"); at != std::string::npos; at = out.find("{}")) out.replace(at, 2, "1");
  if (out.ends_with("/**")) out.replace(out.size() - 2, 2, "a...b.zip");
  return out;
}

// Every row answers with a function of its own, answers the requests its
// path stands for (no row before it takes them) and is a request the API
// client sends: the model serves only what the client's table holds.
TEST(ForgeRows, EachAnswersItsOwnRequestsAndTheClientSendsThem) {
  std::set<std::string> seen;
  for (const Row* row : rows()) {
    const std::string key = std::string(row->method) + " " + row->path;
    EXPECT_TRUE(seen.insert(key).second) << key << " is in the table twice";
    EXPECT_NE(row->handler, nullptr) << key;
    const std::string request = requestOf(row->path);
    std::vector<std::string> holes;
    EXPECT_EQ(rowFor(row->method, splitPath(request), &holes), row)
        << key << ": " << request << " is answered by an earlier row";
    EXPECT_NE(sdk::FindRoute(row->method, "/api/v1" + request), nullptr)
        << key << " is no route of the API client (sdk/routes.cpp)";
    if (row->access == Access::kIssuePoster || row->access == Access::kCommentPoster) {
      // The poster of the record the first hole below the repository names.
      EXPECT_TRUE(std::string(row->path).starts_with("/repos/{}/{}/")) << key;
    }
  }
}

// A row's holes hand the route what they stood for, escapes decoded, a final
// "**" the rest of the path.
TEST(ForgeRows, HolesCarryWhatTheyStoodFor) {
  struct Case {
    std::string method, path, row;
    std::vector<std::string> holes;
  } cases[] = {
      {"GET", "/repos/o/r/issues/7", "/repos/{}/{}/issues/{}", {"o", "r", "7"}},
      {"GET", "/repos/o/r/issues/pinned", "/repos/{}/{}/issues/pinned", {"o", "r"}},
      {"GET", "/repos/o/r/pulls/2.diff", "/repos/{}/{}/pulls/{}.diff", {"o", "r", "2"}},
      {"GET", "/repos/o/r/pulls/main/feature/x", "/repos/{}/{}/pulls/{}/**", {"o", "r", "main", "feature/x"}},
      {"GET", "/repos/o/r/branches/a%2Fb", "/repos/{}/{}/branches/**", {"o", "r", "a/b"}},
      {"DELETE", "/repos/o/r/issues/7/labels/9", "/repos/{}/{}/issues/{}/labels/{}", {"o", "r", "7", "9"}},
      {"GET", "/repos/o/r/issues/7/nothing", "", {}},
      {"PUT", "/repos/o/r/issues/7", "", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> holes;
    const Row* row = rowFor(c.method, splitPath(c.path), &holes);
    EXPECT_EQ(row ? std::string(row->path) : "", c.row) << c.method << " " << c.path;
    if (row) {
      EXPECT_EQ(holes, c.holes) << c.method << " " << c.path;
    }
  }
}

}  // namespace
}  // namespace vn::testing::forge
