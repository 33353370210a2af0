#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

TEST(FinalTopics, KeepsFirstSeenOrderInLowerCase) {
  EXPECT_EQ(finalTopics({"CLI", "go", "x"}, {"Tools", "cli", "new"}, {"X"}),
            (std::vector<std::string>{"cli", "go", "tools", "new"}));
  EXPECT_EQ(finalTopics({}, {}, {"a"}), std::vector<std::string>{});
}

struct RepoEdit : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  RepoEdit() {
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("al");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":3,"full_name":"o/r"})"));
    forge.Route("PATCH", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":3,"full_name":"o/r"})"));
    forge.Route("GET", "/api/v1/repos/o/r/topics", Reply::Json(200, R"({"topics":["CLI","go"]})"));
    forge.Route("PUT", "/api/v1/repos/o/r/topics", Reply::Text(204, ""));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"repo", "edit", "o/r"});
    args.insert(args.end(), {"--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path + " " + r.body);
    }
    return out;
  }
};

TEST_F(RepoEdit, SendsOnlyTheGivenSettings) {
  auto o = run({"--enable-wiki=false"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{"PATCH /api/v1/repos/o/r {\"has_wiki\":false}"});
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/topics"), 0u);

  forge.ClearRequests();
  h.outTTY = true;
  o = run({"--website", "", "--visibility", "private", "-d", "é", "--default-merge-style", "squash"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{"PATCH /api/v1/repos/o/r "
                                               R"({"website":"","description":"é","private":true,)"
                                               R"("default_merge_style":"squash"})"});
  EXPECT_THAT(o.err, HasSubstr("Edited repository o/r (default-merge-style, description, visibility, website)"));
}

TEST_F(RepoEdit, TopicsChangeOnlyWhenTheListDoes) {
  auto o = run({"--add-topic", "cli", "--remove-topic", "missing"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(writes().empty());

  o = run({"--add-topic", "Tools,cli", "--remove-topic", "GO"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{R"(PUT /api/v1/repos/o/r/topics {"topics":["cli","tools"]})"});

  forge.ClearRequests();
  forge.Route("PUT", "/api/v1/repos/o/r/topics", Reply::Json(500, R"({"message":"boom"})"));
  o = run({"--add-topic", "new"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("set topics: "));
  o = run({"--add-topic", "new", "--enable-issues"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("repository settings were changed, but setting the topics failed: "));

  std::vector<std::string> many{"--add-topic", ""};
  for (int i = 0; i < 24; ++i) many[1] += (i ? ",t" : "t") + std::to_string(i);
  forge.ClearRequests();
  o = run(many);
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("a repository has at most 25 topics, the edit would leave 26"));
  EXPECT_TRUE(writes().empty());
}

TEST_F(RepoEdit, DefaultBranchMustExistUnlessTheRepositoryIsEmpty) {
  forge.Route("GET", "/api/v1/repos/o/r/branches/next", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"--default-branch", "next"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("branch \"next\" not found in o/r"));
  EXPECT_TRUE(writes().empty());

  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":3,"full_name":"o/r","empty":true})"));
  o = run({"--default-branch", "next"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), std::vector<std::string>{R"(PATCH /api/v1/repos/o/r {"default_branch":"next"})"});
}

TEST_F(RepoEdit, RefusalsSendNothing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "nothing to edit; pass a flag such as --description (see --help)"},
      {{"--add-topic=-cli"},
       "invalid topic \"-cli\": use up to 35 letters, digits, - or ., starting with a letter or digit"},
      {{"--add-topic", std::string(36, 'a')}, "invalid topic"},
      {{"--add-topic", "a", "--remove-topic", "A"}, "--add-topic \"a\" cannot be combined with --remove-topic \"A\""},
      {{"--add-topic", " "}, "topic names cannot be empty"},
      {{"--default-branch", " "}, "--default-branch cannot be empty"},
      {{"-d", std::string(2049, 'x')}, "description cannot exceed 2048 characters"},
      {{"--visibility", "internal"}, "--visibility must be public or private"},
      {{"-R", "o/r", "--enable-wiki"}, "a repository argument cannot be combined with --repo"},
  };
  for (const auto& [args, want] : cases) {
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
    EXPECT_TRUE(forge.Requests().empty()) << want;
  }
  std::string longest;
  for (int i = 0; i < 2048; ++i) longest += "é";
  EXPECT_EQ(run({"-d", longest}).code, 0);
}

TEST_F(RepoEdit, DryRunWithholdsTheWrite) {
  auto o = run({"--enable-issues", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(writes().empty());
  EXPECT_THAT(o.out, HasSubstr("PATCH"));
}

}  // namespace
}  // namespace vn::app
