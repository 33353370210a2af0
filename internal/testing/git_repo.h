// Real git repositories in temporary directories.
#pragma once

#include <string>
#include <vector>

#include "internal/testing/process.h"

namespace vn::testing {

// A repository made with the git executable. Commands run with a fixed
// identity, fixed dates and no system or global configuration.
class GitRepo {
 public:
  // Runs `git init` (branch "main") in `dir`, creating it when missing.
  explicit GitRepo(std::string dir, bool bare = false);

  const std::string& dir() const { return dir_; }
  // The environment git commands get here.
  EnvMap Env() const;
  // Runs git with `args` in the repository; throws when git fails.
  std::string Git(const std::vector<std::string>& args) const;
  // Runs git with `args` and returns the whole result, failing or not.
  RunResult Try(const std::vector<std::string>& args) const;
  // Writes `path` (relative), stages it and commits; returns the commit id.
  std::string Commit(const std::string& path, const std::string& content, const std::string& message);
  void AddRemote(const std::string& name, const std::string& url);
  // The commit id of `rev`.
  std::string RevParse(const std::string& rev) const;

 private:
  std::string dir_;
  std::string home_;
  int commits_ = 0;
};

}  // namespace vn::testing
