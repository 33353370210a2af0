// vn release asset: list, rename and delete the files of a release. Every
// command works on the asset list that comes with the release.
#include <fmt/format.h>

#include <set>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/release/release.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

services::NameOrID<services::ReleaseAsset> assetFinder(const std::string& tag, bool byName) {
  services::NameOrID<services::ReleaseAsset> f;
  f.Kind = "asset";
  f.Scope = "release " + tag;
  f.ID = [](const services::ReleaseAsset& a) { return a.ID; };
  f.Name = [](const services::ReleaseAsset& a) { return a.Name; };
  f.ByName = byName;
  f.Exact = true;
  return f;
}

Error checkAssetName(const givenFlags& given, const std::string& name) {
  if (!given("name")) return Error();
  if (name.find_first_of("/\\") != std::string::npos)
    return clierr::Usage("--name {} cannot contain / or \\", text::Quote(name));
  if (!isFileName(name)) return clierr::Usage("--name {} is not a valid file name", text::Quote(name));
  return Error();
}

cli::CompletionFunc completeReleaseAssets(application& app) {
  auto tags = completeReleases(app);
  return [&app, tags](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    if (args.empty()) return tags(cmd, args, typed);
    const std::string tag = args[0];
    auto assets = apiCompletion(
        app, true, [tag](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
          auto r = releasesOf(t).View(ctx, tag);
          if (!r) return Fail(r.error());
          return describe(r->Assets, [](const services::ReleaseAsset& a) {
            return std::pair{a.Name, terminal::Bytes(a.Size)};
          });
        });
    return assets(cmd, args, typed);
  };
}

namespace {

Result<std::pair<target, services::Release>> releaseOfArgument(commandEnv& env, const std::string& tag) {
  auto [t, err] = env.resolve(true);
  if (err) return Fail(err);
  auto r = releasesOf(t).View(env.ctx(), tag);
  if (!r) return Fail(r.error());
  return std::pair{t, std::move(*r)};
}

}  // namespace

// list ------------------------------------------------------------------------

Error runAssetList(commandEnv& env, assetListOptions& o) {
  const std::string& tag = o.args[0];
  auto got = releaseOfArgument(env, tag);
  if (!got) return got.error();
  const auto& [t, rel] = *got;
  auto page = services::PageOf(rel.Assets, o.limit, o.page);
  if (!page) return page.error();
  const bool tty = env.display().TTY;
  listSpec<services::ReleaseAsset> spec;
  spec.Columns = {{.Header = "ID"},      {.Header = "Name", .Flex = true},
                  {.Header = "Size"},    {.Header = "Downloads"},
                  {.Header = "Created"}, {.Header = "URL", .PipedOnly = true}};
  spec.Row = [tty](const services::ReleaseAsset& a) -> std::vector<terminal::Cell> {
    const std::string created = a.CreatedAt.value_or("");
    return {{.Text = std::to_string(a.ID), .Link = a.URL},
            {.Text = a.Name},
            {.Text = tty ? terminal::Bytes(a.Size) : std::to_string(a.Size)},
            {.Text = std::to_string(a.DownloadCount)},
            {.Text = created, .Time = data::ParseTime(created)},
            {.Text = a.URL}};
  };
  spec.Empty = "no assets in release " + tag + " of " + t.Repo;
  spec.Context = "assets of release " + tag + " in " + t.Repo;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> assetListCommand(application& app, runFunc<assetListOptions> run) {
  auto o = std::make_shared<assetListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list <tag>";
  cmd->Short = "List release assets";
  cmd->Example = "$ vn release asset list v1.0.0";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"tag"});
  cmd->ValidArgsFunction = firstArg(completeReleases(app));
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// edit ------------------------------------------------------------------------

Error runAssetEdit(commandEnv& env, assetEditOptions& o) {
  const std::string& tag = o.args[0];
  if (text::TrimSpace(o.name).empty()) return clierr::Usage("release asset edit requires --name");
  if (Error err = checkAssetName(o.given, o.name)) return err;
  auto got = releaseOfArgument(env, tag);
  if (!got) return got.error();
  const auto& [t, rel] = *got;
  auto asset = assetFinder(tag, false).Find(rel.Assets, o.args[1]);
  if (!asset) return asset.error();
  for (const auto& other : rel.Assets) {
    if (other.ID != asset->ID && other.Name == o.name)
      return services::conflict("exists", "asset", o.name, "release " + tag, "delete it first");
  }
  auto renamed = releasesOf(t).RenameAsset(env.ctx(), rel.ID, asset->ID, o.name);
  if (!renamed) return renamed.error();
  env.done(fmt::format("Renamed asset {} to {} in release {}", asset->Name, renamed->Name, tag));
  return env.jsonResult(*renamed);
}

std::unique_ptr<cli::Command> assetEditCommand(application& app, runFunc<assetEditOptions> run) {
  auto o = std::make_shared<assetEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <tag> <asset>";
  cmd->Short = "Rename a release asset";
  cmd->Example = "$ vn release asset edit v1.0.0 vn-linux --name vn-linux-amd64";
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"tag", "asset name"});
  cmd->ValidArgsFunction = completeReleaseAssets(app);
  cmd->Flags().StringVar(&o->name, "name", "", "", "New asset name");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ----------------------------------------------------------------------

Error runAssetDelete(commandEnv& env, assetDeleteOptions& o) {
  const std::string& tag = o.args[0];
  auto got = releaseOfArgument(env, tag);
  if (!got) return got.error();
  const auto& [t, rel] = *got;
  auto finder = assetFinder(tag, o.byName);
  std::vector<services::ReleaseAsset> picked;
  std::set<std::int64_t> seen;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    auto a = finder.Find(rel.Assets, o.args[i]);
    if (!a) return a.error();
    if (!seen.insert(a->ID).second) return clierr::Usage("asset {} is selected more than once", a->Name);
    picked.push_back(std::move(*a));
  }
  std::vector<std::string> names;
  for (const auto& a : picked) names.push_back(a.Name);
  const std::string subject = picked.size() == 1
                                  ? "asset " + picked[0].Name
                                  : fmt::format("{} assets ({})", picked.size(), text::Join(names, ", "));
  terminal::Confirmation c;
  c.Prompt = "Delete " + subject + " from release " + tag + " in " + t.Repo + "?";
  c.NonTTY = "delete " + subject;
  if (Error cerr = env.confirm(c)) return cerr;
  auto releases = releasesOf(t);
  return batchDone(
      env, picked, [](const services::ReleaseAsset& a) { return "delete asset " + a.Name; },
      [&](const services::ReleaseAsset& a) -> Result<services::ReleaseAsset> {
        if (Error err = releases.DeleteAsset(env.ctx(), rel.ID, a.ID)) return Fail(err);
        return a;
      },
      [&](const services::ReleaseAsset& a) {
        return fmt::format("Deleted asset {} (ID {}) from release {}", a.Name, a.ID, tag);
      });
}

std::unique_ptr<cli::Command> assetDeleteCommand(application& app, runFunc<assetDeleteOptions> run) {
  auto o = std::make_shared<assetDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <tag> <asset>...";
  cmd->Short = "Delete release assets";
  cmd->Example = "$ vn release asset delete v1.0.0 vn-linux\n$ vn release asset delete v1.0.0 12 13 --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(2), {"tag", "asset name"});
  cmd->ValidArgsFunction = completeReleaseAssets(app);
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match assets by name only, also when numeric");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "asset deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// the group -------------------------------------------------------------------

std::unique_ptr<cli::Command> releaseAssetCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "asset";
  group->Long =
      "List, upload, download, rename and delete the files attached to a release. Assets are addressed by their "
      "exact, case-sensitive name or by ID.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::ReleaseAsset>()});
  group->AddCommand(assetListCommand(app));
  group->AddCommand(releaseUploadCommand(app))->Short = releaseUploadSummary;
  group->AddCommand(releaseDownloadCommand(app))->Short = releaseDownloadSummary;
  group->AddCommand(assetEditCommand(app));
  group->AddCommand(assetDeleteCommand(app));
  return group;
}

}  // namespace vn::app
