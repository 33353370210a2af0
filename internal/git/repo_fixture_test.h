// Temporary repositories made with the real git executable, and a git on
// PATH that logs every start, for the tests of this package.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"

namespace vn::git::testing {

namespace fs = std::filesystem;

// A scratch directory with its own HOME, no system configuration and a
// logging git first on PATH; removed at the end.
class GitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vn-git-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto realGit = platform::process::LookPath("git");
    ASSERT_TRUE(realGit);
    {
      std::ofstream w(root_ / "bin" / "git");
      w << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (root_ / "git.log").string() << "'\nexec '" << *realGit
        << "' \"$@\"\n";
    }
    fs::permissions(root_ / "bin" / "git", fs::perms::owner_all);
    ::setenv("PATH", ((root_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Test", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "test@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "test@example.com", 1);
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_SSH", "GIT_SSH_COMMAND", "GIT_SSH_VARIANT"}) {
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  // Runs git for the test's own set-up (not through the runner under test).
  std::string sh(const std::string& dir, std::vector<std::string> args) {
    platform::process::Command c;
    c.Path = "git";
    c.Args = std::move(args);
    c.Dir = dir;
    c.Stdout = platform::process::Stream::Capture();
    c.Stderr = platform::process::Stream::Capture();
    auto r = platform::process::Run(Context::Background(), c);
    EXPECT_TRUE(r && r->Success()) << text::Join(c.Args, " ") << ": " << (r ? r->Err : "");
    return r ? std::string(text::TrimSpace(r->Out)) : "";
  }

  // A repository with one commit on "main".
  std::string repo(const std::string& rel, bool commit = true) {
    auto dir = path(rel);
    fs::create_directories(dir);
    sh(dir, {"init", "-q", "-b", "main"});
    if (commit) sh(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
  }

  // The git starts logged since the last call, one line of arguments each.
  std::vector<std::string> takeLog() {
    std::vector<std::string> out;
    std::ifstream in(root_ / "git.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fs::remove(root_ / "git.log");
    return out;
  }

  fs::path root_;
  std::string savedPath_;
};

}  // namespace vn::git::testing
