// Test helpers for the command shape: the parse of a command line into one
// command's options, and an environment for calling a run function directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"

namespace vn::app {

template <class O>
using commandBuilder = std::function<std::unique_ptr<cli::Command>(application&, runFunc<O>)>;

// What the parser made of a command line: the options the run received (none
// when parsing or the pre-run checks failed) and the error.
template <class O>
struct parsed {
  std::optional<O> options;
  Error err;
};

// Puts `replacement` in place of the built-in command of its name, below the
// commands the words before that name reach, and finishes it as the frame does.
inline void replaceCommand(application& app, cli::Command& root, const std::vector<std::string>& words,
                           std::unique_ptr<cli::Command> replacement) {
  auto child = [](cli::Command& parent, std::string_view name) -> cli::Command* {
    for (auto* c : parent.Commands())
      if (c->Name() == name) return c;
    return nullptr;
  };
  cli::Command* parent = &root;
  for (const auto& w : words) {
    if (w == replacement->Name()) break;
    auto* next = child(*parent, w);
    if (!next) break;
    parent = next;
  }
  if (auto* builtIn = child(*parent, replacement->Name())) parent->RemoveCommand(builtIn);
  auto* added = parent->AddCommand(std::move(replacement));
  finishCommand(app, *added);
}

// Runs `args` through the real root, with the command `build` makes (given a
// run that only records its options) in place of the built-in one.
template <class O>
parsed<O> parseCommand(Dependencies deps, const std::vector<std::string>& args, const commandBuilder<O>& build) {
  auto [root, app] = newRoot(std::move(deps));
  parsed<O> out;
  auto cmd = build(*app, [&out](commandEnv&, O& o) {
    out.options = o;
    return Error();
  });
  replaceCommand(*app, *root, args, std::move(cmd));
  root->SetArgs(args);
  out.err = root->ExecuteContextC(Context::Background()).err;
  return out;
}

// The command at `words` in a fresh tree, and the application behind it, for
// calling a run function with an environment of its own.
struct directRun {
  std::unique_ptr<cli::Command> root;
  std::unique_ptr<application> app;
  cli::Command* cmd = nullptr;

  directRun(Dependencies deps, const std::vector<std::string>& words) {
    auto made = newRoot(std::move(deps));
    root = std::move(made.first);
    app = std::move(made.second);
    auto found = root->Find(words);
    cmd = found ? found->first : root.get();
  }
  commandEnv env() { return commandEnv(*app, *cmd); }
};

// Calls `run` with a filled options record as the command of `direct` would,
// without a command line: the record stands for the parser's part, the
// global flags are those set on direct.app->opts, and `prepare` may replace
// parts of the environment (its pull request finder) first.
template <class O>
Error callRun(directRun& direct, const runFunc<O>& run, O& o,
              const std::function<void(commandEnv&)>& prepare = nullptr) {
  auto env = direct.env();
  if (prepare) prepare(env);
  return run(env, o);
}

}  // namespace vn::app
