// vn browse: the web page of a repository, or of one of its issues, pull
// requests, files, commits or sections.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/command.h"

namespace vn::app {

struct browseOptions : commandOptions {
  std::string branch;
  std::string commit;
  bool noBrowser = false;
  // One per row of the section table, in its order.
  std::array<bool, 5> sections{};
};

Error runBrowse(commandEnv& env, browseOptions& o);
std::unique_ptr<cli::Command> browseCommand(application& app, runFunc<browseOptions> run = runBrowse);

// The commit a value typed after a bare --commit stands for, and the
// arguments left.
std::pair<std::string, cli::Args> spacedCommit(const localClone& clone, const Context& ctx, bool commitGiven,
                                               const std::string& commit, const cli::Args& args);
// The path, with each segment escaped for a URL.
std::string escapePath(std::string_view path);

}  // namespace vn::app
