/*
 * Drives the git executable on one directory, building the environment afresh for each command.
 * After the initial git init, commands go through Try, which adds the directory and the
 * environment; Git turns a non-zero exit into an exception, and Commit, AddRemote and RevParse
 * build on Git. The commit counter feeds the commit dates, so it must advance once per commit
 * made.
 */
#include "internal/testing/git_repo.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vn::testing {

GitRepo::GitRepo(std::string dir, bool bare) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  // An empty home keeps the user's own git configuration out of the test.
  home_ = dir_ + (bare ? "/.vn-test-home" : "/.git/vn-test-home");
  std::vector<std::string> args{"init", "-q", "-b", "main"};
  if (bare) args.push_back("--bare");
  args.push_back(dir_);
  RunOptions o;
  o.args = args;
  o.env = IsolatedEnv(dir_);
  o.env->erase("HOME");
  o.env->emplace("GIT_CONFIG_NOSYSTEM", "1");
  o.env->emplace("GIT_CONFIG_GLOBAL", "/dev/null");
  auto r = RunCommand("git", o);
  if (r.exit_code != 0) throw std::runtime_error("git init: " + r.err);
  // Made after init because it lies inside the directory git sets up; there it never shows as an
  // untracked file of the work tree.
  std::filesystem::create_directories(home_);
}

EnvMap GitRepo::Env() const {
  EnvMap env = IsolatedEnv(home_);
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  env["GIT_AUTHOR_NAME"] = "Test Author";
  env["GIT_AUTHOR_EMAIL"] = "author@example.com";
  env["GIT_COMMITTER_NAME"] = "Test Committer";
  env["GIT_COMMITTER_EMAIL"] = "committer@example.com";
  env["GIT_TERMINAL_PROMPT"] = "0";
  // Successive commits get successive fixed times, so ids are reproducible.
  std::string when = "2026-01-01T00:00:" + std::string(commits_ < 10 ? "0" : "") + std::to_string(commits_ % 60) + "Z";
  // Both dates come from the counter: after seven commits the seconds field is 07.
  env["GIT_AUTHOR_DATE"] = when;
  env["GIT_COMMITTER_DATE"] = when;
  return env;
}

RunResult GitRepo::Try(const std::vector<std::string>& args) const {
  RunOptions o;
  o.args = {"-C", dir_};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = Env();
  return RunCommand("git", o);
}

std::string GitRepo::Git(const std::vector<std::string>& args) const {
  auto r = Try(args);
  if (r.exit_code != 0) {
    std::string cmd = "git";
    for (const auto& a : args) cmd += " " + a;
    throw std::runtime_error(cmd + " failed: " + r.err);
  }
  return r.out;
}

std::string GitRepo::Commit(const std::string& path, const std::string& content, const std::string& message) {
  auto full = std::filesystem::path(dir_) / path;
  std::filesystem::create_directories(full.parent_path());
  {
    // The inner block closes the file, and so flushes it, before git add reads it.
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << content;
  }
  // The "--" keeps a path that begins with a dash from being taken for an option.
  Git({"add", "--", path});
  Git({"commit", "-q", "-m", message});
  // Reached only when the commit succeeded, as Git throws otherwise; a failed attempt leaves the
  // next commit's date unchanged.
  ++commits_;
  return RevParse("HEAD");
}

void GitRepo::AddRemote(const std::string& name, const std::string& url) { Git({"remote", "add", name, url}); }

std::string GitRepo::RevParse(const std::string& rev) const {
  auto out = Git({"rev-parse", rev});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace vn::testing
