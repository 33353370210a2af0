// The built vn started as a process the test keeps hold of, to interrupt or
// kill it while it runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/testing/process.h"

namespace vn {

// Arguments and environment as execve takes them, with the texts they
// point into.
struct execLine {
  execLine(std::vector<std::string> args, const testing::EnvMap& env) : argText(std::move(args)) {
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  execLine(const execLine&) = delete;
  execLine& operator=(const execLine&) = delete;

  // Runs it in a new child with standard input on /dev/null and output and
  // errors on `out` (/dev/null when -1); the child's pid, -1 when no child
  // was made.
  pid_t start(int out = -1) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(out >= 0 ? out : devnull, 1);
    ::dup2(out >= 0 ? out : devnull, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  std::vector<std::string> argText, envText;
  std::vector<char*> argv, envp;
};

}  // namespace vn
