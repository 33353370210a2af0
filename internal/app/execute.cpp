/*
 * Runs one command line: builds the command tree, loads the settings, finds the command word,
 * rewrites the arguments and hands them to the tree. A settings failure stops the run only when
 * the command word is neither a built-in nor a completion request, so built-ins still start.
 * Output held back by a dry run is written last, to the caller's own stream.
 */
#include "internal/app/app.h"
#include "internal/app/output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

std::size_t commandIndex(cli::Command& root, const std::vector<std::string>& args) {
  auto& flags = root.PersistentFlags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& w = args[i];
    if (w == "--") return i + 1;
    if (w.empty() || w[0] != '-' || w == "-") return i;
    std::string_view name = w;
    while (!name.empty() && name[0] == '-') name.remove_prefix(1);
    if (name.find('=') != std::string_view::npos) continue;
    cli::Flag* f = flags.Lookup(name);
    if (!f && !name.empty() && w.size() > 1 && w[1] != '-' && name.size() == 1) f = flags.ShorthandLookup(name.substr(0, 1));
    // A flag that needs a value takes the next word: for `--host h list` the walk skips h and
    // returns 2.
    if (f && f->NoOptDefVal.empty()) ++i;
  }
  return args.size();
}

Error Execute(const Context& ctx, const std::vector<std::string>& argsIn, Dependencies deps) {
  auto [root, app] = newRoot(deps);

  std::pair<settings::Snapshot, Error> loaded{settings::Snapshot{}, Error()};
  if (deps.Settings) {
    loaded = deps.Settings->Load();
  } else {
    loaded.second = errors::New("no settings store");
  }
  auto& loadErr = loaded.second;
  auto known = builtins(*root);

  std::vector<std::string> args = argsIn;
  auto g = commandIndex(*root, args);
  if (g < args.size()) {
    bool completion = args[g] == cli::CompleteRequestCmd || args[g] == cli::CompleteNoDescRequestCmd;
    if (!loadErr) {
      if (!completion) args = emptyFieldList(args);
    } else if (!known.count(args[g]) && !completion) {
      return loadErr;
    }
  }

  root->SetArgs(args);
  auto result = root->ExecuteContextC(ctx);
  Error err = result.err;

  if (app->dryRunHeld) {
    app->deps.Streams.Out = deps.Streams.Out;
    if (auto held = app->dryRunHeld->Take(); !held.empty() && deps.Streams.Out) {
      auto werr = deps.Streams.Out->Write(held);
      // A failed write is reported only if the command itself succeeded.
      if (!err) err = werr;
    }
  }
  return err;
}

}  // namespace vn::app
