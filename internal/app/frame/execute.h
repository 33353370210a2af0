// The program's entries: the run of one command line, and the tree of
// commands to read (help pages, the schema, the manual).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// Runs one command line (the arguments without the program name).
Error Execute(const Context& ctx, const std::vector<std::string>& args, Dependencies deps);
// The whole tree, without the application: for reading it, not for running.
std::unique_ptr<cli::Command> NewRoot(Dependencies deps);
// The tree for reading, built as words name its commands (one manual page
// builds the commands on its path only), with the application its builders
// refer to.
class commandTree {
 public:
  explicit commandTree(Dependencies deps);
  ~commandTree();
  commandTree(const commandTree&) = delete;
  commandTree& operator=(const commandTree&) = delete;
  cli::Command& root() { return *root_; }

 private:
  std::unique_ptr<application> app_;
  std::unique_ptr<cli::Command> root_;
};
// Builds every command below `cmd` that its builders still hold back.
void buildTree(cli::Command& cmd);

}  // namespace vn::app
