// vn release edit, publish and delete: batches over tags, each release read
// right before it is changed.
#include <fmt/format.h>

#include "internal/app/args.h"
#include "internal/app/batch.h"
#include "internal/app/completion.h"
#include "internal/app/explain.h"
#include "internal/app/release/release.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

std::string itemName(const std::string& tag) { return "release " + tag; }

}  // namespace

Error releaseError(const Error& err, const std::string& repository) {
  const auto* missing = errors::As<services::NotFoundError>(err);
  if (!missing || missing->Kind != "release") return err;
  return Error::Make<explainedError>("not found in " + repository, err);
}

// publish ---------------------------------------------------------------------

Error runReleasePublish(commandEnv& env, releasePublishOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  auto outcome = applyBatch(env, o.args, itemName, [&](const std::string& tag) -> Result<services::Release> {
    auto r = releases.View(env.ctx(), tag);
    if (!r) return Fail(releaseError(r.error(), t.Repo));
    if (!r->Draft) {
      env.warn(fmt::format("Release {} is already published", tag));
      return *r;
    }
    services::ReleaseOptions publish;
    publish.Draft = false;
    auto edited = releases.Edit(env.ctx(), *r, publish);
    if (!edited) return Fail(edited.error());
    env.done(fmt::format("Published release {} in {}", edited->Tag, t.Repo));
    return *edited;
  });
  auto errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, o.args.size(), outcome.results));
  return errors::Join(std::move(errs));
}

std::unique_ptr<cli::Command> releasePublishCommand(application& app, runFunc<releasePublishOptions> run) {
  auto o = std::make_shared<releasePublishOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "publish <tag>...";
  cmd->Short = "Publish draft releases";
  cmd->Example = "$ vn release publish v1.1.0";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = completeReleases(app);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ----------------------------------------------------------------------

Error runReleaseDelete(commandEnv& env, releaseDeleteOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  std::string subject = o.args.size() == 1
                            ? "release " + o.args[0]
                            : fmt::format("{} releases ({})", o.args.size(), text::Join(o.args, ", "));
  if (o.deleteTag) subject += o.args.size() == 1 ? " and its tag" : " with their tags";
  terminal::Confirmation c;
  c.Prompt = "Delete " + subject + " from " + t.Repo + "?";
  c.NonTTY = "delete " + subject + " from " + t.Repo;
  if (Error cerr = env.confirm(c)) return cerr;
  auto releases = releasesOf(t);
  return batchDone(
      env, o.args, itemName,
      [&](const std::string& tag) -> Result<services::Release> {
        auto r = releases.View(env.ctx(), tag);
        if (!r) return Fail(releaseError(r.error(), t.Repo));
        if (Error derr = releases.Delete(env.ctx(), o.deleteTag, *r)) return Fail(derr);
        return *r;
      },
      [&](const services::Release& r) {
        if (o.deleteTag) return "Deleted release " + r.Tag + " and its tag from " + t.Repo;
        return "Deleted release " + r.Tag + " from " + t.Repo + " (tag kept; use --delete-tag)";
      });
}

std::unique_ptr<cli::Command> releaseDeleteCommand(application& app, runFunc<releaseDeleteOptions> run) {
  auto o = std::make_shared<releaseDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <tag>...";
  cmd->Short = "Delete releases";
  cmd->Long = "Delete releases. Their tags stay unless --delete-tag removes them too.";
  cmd->Example = "$ vn release delete v1.0.0\n$ vn release delete v1.0.0-rc.1 v1.0.0-rc.2 --delete-tag --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = completeReleases(app);
  cmd->Flags().BoolVar(&o->deleteTag, "delete-tag", "", false, "Delete the release's Git tag too");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "release deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
