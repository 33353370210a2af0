/*
 * Checks the encoding of push option values and that bad options are refused before git is run. A
 * counting runner stands in for git and shows that it was not called.
 */
#include "internal/git/agit.h"

#include <gtest/gtest.h>

namespace vn::git {
namespace {

TEST(Agit, PushOptionValues) {
  // The encoding works on bytes, not characters: the two bytes c3 a9 become w6k=, and a lone ff,
  // which is not valid UTF-8, is encoded just the same.
  const std::pair<std::string, std::string> cases[] = {
      {"Add login", "Add login"},
      {"two\nlines", "{base64}dHdvCmxpbmVz"},
      {"\xc3\xa9", "{base64}w6k="},
      {"\xff", "{base64}/w=="},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(agitPushOption(in), want) << in;
}

// Refusals come before git runs.
struct noGit : Runner {
  // Mutable because Output is const yet has to count its calls.
  mutable int runs = 0;
  Result<std::string> Output(const Context&, const std::string&, bool, const Args&) const override {
    ++runs;
    return std::string("true");
  }
};

TEST(Agit, RefusesBeforeRunningGit) {
  noGit git;
  AgitPushOptions o;
  o.Remote = "origin";
  o.Head = "feat";
  o.Base = "main";
  o.Topic = "main";
  EXPECT_EQ(PushAgitPR(Context::Background(), git, o).Message(),
            "the AGit topic main must differ from the base branch");
  o.Topic = "";
  EXPECT_EQ(PushAgitPR(Context::Background(), git, o).Message(),
            "AGit pull creation requires remote, head, base, and topic");
  EXPECT_EQ(git.runs, 0);
}

}  // namespace
}  // namespace vn::git
