// vn repo deploy-key: list, add and delete the deploy keys of a repository.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/public_key/public_key.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/deploy_keys.h"

namespace vn::app {

namespace {

services::DeployKeys deployKeysOf(const target& t) { return services::DeployKeys{*t.client}; }

std::string keySubject(const services::DeployKey& k) {
  return fmt::format("deploy key {} ({})", text::Quote(k.Title), k.Fingerprint);
}

cli::CompletionFunc completeDeployKeys(application& app) {
  return apiCompletion(app, true,
                       [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
                         auto page = deployKeysOf(t).List(ctx, t.Repo, 50, 1);
                         if (!page) return Fail(page.error());
                         return describe(page->Items, [](const services::DeployKey& k) {
                           return std::pair{std::to_string(k.ID), k.Title + " (" + k.Fingerprint + ")"};
                         });
                       });
}

}  // namespace

Error runDeployKeyList(commandEnv& env, deployKeyListOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto page = deployKeysOf(t).List(env.ctx(), t.Repo, o.limit, o.page);
  if (!page) return page.error();
  std::string base = t.Host;
  if (base.ends_with('/')) base.pop_back();
  const std::string settings = base + "/" + t.Repo + "/settings/keys";
  listSpec<services::DeployKey> spec;
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Title", .Flex = true},
                  {.Header = "Access"},
                  {.Header = "Fingerprint"},
                  {.Header = "Added"}};
  spec.Row = [settings](const services::DeployKey& k) -> std::vector<terminal::Cell> {
    return {{.Text = std::to_string(k.ID), .Link = settings},
            {.Text = k.Title, .Bold = true},
            {.Text = k.ReadOnly ? "read-only" : "read-write"},
            {.Text = k.Fingerprint, .Muted = true},
            {.Text = k.CreatedAt.value_or(""), .Time = data::ParseTime(k.CreatedAt.value_or(""))}};
  };
  spec.Context = "deploy keys of " + t.Repo;
  spec.Empty = "no deploy keys in " + t.Repo + "; add one with: vn repo deploy-key add key.pub --title NAME";
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runDeployKeyAdd(commandEnv& env, deployKeyAddOptions& o) {
  auto key = readPublicKey(env, o.args[0], "vn " + env.name(), o.given("title"), o.title, "");
  if (!key) return key.error();
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto made = deployKeysOf(t).Create(env.ctx(), t.Repo, key->comment, key->text, !o.allowWrite);
  if (!made) return titleTaken(made.error(), "deploy key", key->comment);
  env.done(fmt::format("Added {} to {}", keySubject(*made), t.Repo));
  return env.jsonResult(*made);
}

Error runDeployKeyDelete(commandEnv& env, deployKeyDeleteOptions& o) {
  auto id = number(o.args[0]);
  if (!id) return id.error();
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto keys = deployKeysOf(t);
  auto key = keys.View(env.ctx(), t.Repo, *id);
  if (!key) return key.error();
  return env.deleteConfirmed(keySubject(*key) + " of " + t.Repo, [&] { return keys.Delete(env.ctx(), t.Repo, *id); });
}

std::unique_ptr<cli::Command> deployKeyListCommand(application& app, runFunc<deployKeyListOptions> run) {
  auto o = std::make_shared<deployKeyListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "List deploy keys";
  cmd->Example = "$ vn repo deploy-key list\n$ vn repo deploy-key list -R OWNER/REPO --json title,read_only";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> deployKeyAddCommand(application& app, runFunc<deployKeyAddOptions> run) {
  auto o = std::make_shared<deployKeyAddOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "add <file>";
  cmd->Short = "Add a deploy key from a public key file or stdin";
  cmd->Long =
      "Add an SSH public key as a deploy key of the repository; - reads it from stdin. The key can\n"
      "only read the repository unless --allow-write lets it push. The title defaults to the key's\n"
      "comment.";
  cmd->Example =
      "$ vn repo deploy-key add ci.pub --title \"Build server\"\n"
      "$ vn repo deploy-key add deploy.pub --title \"Release bot\" --allow-write";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"file"});
  cmd->ValidArgsFunction = firstArg(completeFiles);
  auto& f = cmd->Flags();
  f.StringVar(&o->title, "title", "t", "", "Key title (defaults to the key comment)");
  f.BoolVar(&o->allowWrite, "allow-write", "w", false, "Let the key push to the repository");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> deployKeyDeleteCommand(application& app, runFunc<deployKeyDeleteOptions> run) {
  auto o = std::make_shared<deployKeyDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <key-id>";
  cmd->Short = "Delete a deploy key";
  cmd->Example = "$ vn repo deploy-key delete 4\n$ vn repo deploy-key delete 4 --yes";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeDeployKeys(app));
  declare(*cmd, {.output = outputKind::text,
                 .reason = "deploy key deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> deployKeyCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "deploy-key";
  group->Long =
      "Manage the deploy keys of a repository: SSH keys that grant access to that repository only,\n"
      "such as for a build server. A deploy key can read the repository, and push to it when added\n"
      "with --allow-write.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::DeployKey>()});
  group->AddCommand(deployKeyListCommand(app));
  group->AddCommand(deployKeyAddCommand(app));
  group->AddCommand(deployKeyDeleteCommand(app));
  return group;
}

}  // namespace vn::app
