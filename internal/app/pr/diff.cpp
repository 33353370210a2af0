/*
 * Runs `vn pr diff`: finds the pull request, then opens its files page, lists its file names or
 * streams its diff. pullDiffCommand binds the flags to a pullDiffOptions object and hands that
 * object and the run function to bindRun. In runPullDiff the order matters, because pullNumber
 * fills the target from which later steps take the client and the repository.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/pr/pr.h"

namespace vn::app {

Error runPullDiff(commandEnv& env, pullDiffOptions& o) {
  // Conflicting flags end the run here, before pullNumber or a diff request can reach the server.
  if (Error err = o.diff.validate()) return err;
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  if (o.web) {
    std::string url = t.client->BaseURL;
    while (url.ends_with('/')) url.pop_back();
    return env.openBrowser(fmt::format("{}/{}/pulls/{}/files", url, t.Repo, number));
  }
  const Context& ctx = env.ctx();
  // With --path or --exclude the names come from the diff instead: writeDiffStream below gets the
  // filters and --name-only together in o.diff.
  if (o.diff.nameOnly && !o.diff.filtered()) {
    // The file list is far smaller than the diff.
    auto names = pullsOf(t).Files(ctx, number);
    if (!names) return names.error();
    std::vector<diffFile> files;
    for (auto& n : *names) files.push_back(diffFile{.path = std::move(n)});
    return env.writeOut(o.diff.summarize(files, env.display().TTY));
  }
  auto body = pullsOf(t).Diff(ctx, number);
  if (!body) return body.error();
  return writeDiffStream(env, **body, o.diff);
}

std::unique_ptr<cli::Command> pullDiffCommand(application& app, runFunc<pullDiffOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // The --web flag keeps the address of a field in here, so the object has to outlive this
  // function; passing the shared pointer to bindRun provides for that.
  auto o = std::make_shared<pullDiffOptions>();
  cmd->Use = "diff [<number> | <url> | <branch>]";
  cmd->Long =
      "Show the changes of a pull request as a unified diff.\n\n"
      "On a terminal the diff is colored and paged. Piped, it is written unchanged, so that\n"
      "vn pr diff 13 | git apply works, and --name-only writes the exact file names.\n\n"
      "--path and --exclude narrow the diff to files, as the file tree of the web interface does, and\n"
      "--name-status and --stat summarize it. Vorna's API has no options for what a diff contains, such as\n"
      "ignoring whitespace, so these work on the diff after vn has read it.";
  cmd->Example =
      "$ vn pr diff\n$ vn pr diff 13 --name-only\n$ vn pr diff 13 --path 'internal/' --exclude '*_test.go'\n"
      "$ vn pr diff 13 --stat\n$ vn pr diff 13 | git apply";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "all"));
  o->diff.registerFlags(*cmd);
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the changed files in the browser");
  declare(*cmd, {.output = outputKind::text, .reason = "diff returns patch text", .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
