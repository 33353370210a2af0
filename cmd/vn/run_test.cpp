#include "cmd/vn/run.h"

#include <gtest/gtest.h>

TEST(IsCompatName, Names) {
  EXPECT_TRUE(vn::isCompatName("gh"));
  EXPECT_TRUE(vn::isCompatName("/usr/local/bin/GH.EXE"));
  EXPECT_FALSE(vn::isCompatName("gh.exe.exe"));
  EXPECT_FALSE(vn::isCompatName("xgh"));
  EXPECT_FALSE(vn::isCompatName("vn"));
}
