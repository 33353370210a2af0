// vn status, and in pull request mode vn pr status.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/app/frame/command.h"

namespace vn::app {

struct statusOptions : commandOptions {
  std::int64_t limit = 30;
  bool runs = true;
  bool pullMode = false;
};

std::unique_ptr<cli::Command> statusCommand(application& app, bool pullMode, runFunc<statusOptions> run = {});

}  // namespace vn::app
