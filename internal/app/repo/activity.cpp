// vn repo activity: the feed of a repository.
#include "internal/app/activity/activity.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"

namespace vn::app {

namespace {

// The positional argument is handed over before resolving, since the target that comes out of
// env.resolve names the repository to list. The date is checked before that as well, so a
// malformed --date is refused before the feed is requested.
Error runRepoActivity(commandEnv& env, activityOptions& o) {
  if (Error err = repositoryArgument(env, o.args)) return err;
  if (Error err = checkActivityDate(o.date)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto page = services::Activities{*t.client}.ListPage(env.ctx(), o.limit, o.page, t.Repo, "", o.date, false);
  if (!page) return page.error();
  // The page number goes along with the entries because the writer receives just this one page,
  // already fetched.
  return writeActivity(env, *page, static_cast<int>(o.page), t.Repo);
}

}  // namespace

std::unique_ptr<cli::Command> repoActivityCommand(application& app, runFunc<activityOptions> run) {
  // Shared ownership lets the flags fill the same options object that the bound run reads later,
  // after this function has returned.
  auto o = std::make_shared<activityOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "activity [<repository>]";
  cmd->Long =
      "Show what happened lately in a repository, newest first: issues and pull requests opened,\n"
      "closed and commented on, pushes, tags and releases. --date keeps one day in the server's\n"
      "time zone.";
  cmd->Example =
      "$ vn repo activity\n"
      "$ vn repo activity OWNER/REPO --date 2024-03-05 --json type,actor,created_at";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = completeRepos(app);
  activityFlags(*cmd, *o);
  declare(*cmd,
          {.output = outputKind::fields,
           .record = outputRecord<services::Activity>(),
           .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a URL.\n"
                        "Without an argument, the repository of the current Git clone is used."});
  // The default is filled in here because runRepoActivity is local to this file, so callers
  // elsewhere cannot name it; they pass an empty function to get it, or their own to replace it.
  if (!run) run = runRepoActivity;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
