// What create and edit commands with long texts share: the run's draft, and
// a title given as the argument instead of --title.
#pragma once

#include <string>

#include "internal/app/frame/command.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::app {

// The draft of a run, removed once the command succeeded and kept (its path
// in the error) when it failed.
struct draftKeeper {
  commandEnv& env;
  terminal::Draft draft;
  Error finish(Error err) {
    terminal::finishDraft(draft, err, [this](const std::string& w) { env.warn(w); });
    return err;
  }
};

// The first argument as `title`: the given flags with "title" added. Both an
// argument and --title is a usage error.
Result<givenFlags> titleArgument(const commandOptions& o, std::string& title);

}  // namespace vn::app
