// vn release upload (also vn release asset upload): files become assets of
// an existing release. With --clobber the new file goes up before the old
// asset of its name is deleted, so the release never lacks the file.
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/release/release.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// The index finds the opened file and the name is what the release will show; they are kept apart
// because --name can give an asset a name that differs from its file's.
struct uploadItem {
  std::size_t index = 0;  // into the opened files
  std::string name;       // the asset name
};

}  // namespace

// Everything that can refuse the command comes before the first change to the release: the flags,
// the names, opening every file, then name clashes across the whole list. Nothing is sent until
// the batch at the end, so one clashing file holds back all the others too.
Error runReleaseUpload(commandEnv& env, releaseUploadOptions& o) {
  const std::string& tag = o.args[0];
  // The command requires at least two arguments, so the tag and one or more paths are present
  // here.
  const std::vector<std::string> paths(o.args.begin() + 1, o.args.end());
  if (o.given("name") && (paths.size() != 1 || text::TrimSpace(o.name).empty()))
    return clierr::Usage("--name requires exactly one file and a nonempty name");
  if (Error err = checkAssetName(o.given, o.name)) return err;
  if (Error err = requireUniqueAssetNames(paths)) return err;
  openedAssets files;
  if (Error err = files.open(paths)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  auto rel = releases.View(env.ctx(), tag);
  if (!rel) return rel.error();

  std::vector<uploadItem> items;
  // A release can hold several assets of one name. With assets 8 and 9 both called app.zip, the
  // entry app.zip collects both and both are deleted after the upload.
  std::map<std::string, std::vector<services::ReleaseAsset>> replaced;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Without --name only the last path component counts, so dist/vn-linux becomes the asset
    // vn-linux. That is why paths from different directories can clash and are checked above.
    uploadItem item{i, o.given("name") ? o.name : std::filesystem::path(paths[i]).filename().string()};
    for (const auto& a : rel->Assets) {
      if (a.Name != item.name) continue;
      if (!o.clobber)
        return services::conflict("exists", "asset", a.Name, "release " + tag, "pass --clobber to replace it");
      replaced[item.name].push_back(a);
    }
    items.push_back(std::move(item));
  }

  return batchDone(
      env, items, [](const uploadItem& item) { return "upload asset " + item.name; },
      [&](const uploadItem& item) -> Result<services::ReleaseAsset> {
        auto asset = files.upload(env, releases, rel->ID, item.index, item.name);
        // Returning here leaves the old assets of this name in place, as no deletion has been
        // tried yet.
        if (!asset) return Fail(asset.error());
        for (const auto& old : replaced[item.name]) {
          // The first failed deletion ends this item. The new asset stays beside the old ones not
          // yet deleted, so the error says that the upload itself succeeded.
          if (Error derr = releases.DeleteAsset(env.ctx(), rel->ID, old.ID)) {
            return Fail(
                errors::Wrapf(derr, "uploaded {}, but could not delete the replaced asset {}", item.name, old.ID));
          }
        }
        return *asset;
      },
      [&](const services::ReleaseAsset& a) {
        return fmt::format("Uploaded {} ({}) to release {}", a.Name, terminal::Bytes(a.Size), tag);
      });
}

std::unique_ptr<cli::Command> releaseUploadCommand(application& app, runFunc<releaseUploadOptions> run) {
  auto o = std::make_shared<releaseUploadOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "upload <tag> <file>...";
  cmd->Long =
      "Upload files as assets of a release, named after the files unless --name renames a single file.\n"
      "An asset with the same name is replaced only with --clobber.";
  cmd->Example =
      "$ vn release upload v1.0.0 dist/vn-linux dist/vn-darwin\n"
      "$ vn release upload v1.0.0 dist/vn-linux --clobber";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(2), {"tag", "file"});
  cmd->ValidArgsFunction = pathArgs(1, completeReleases(app), true, completeFiles);
  cmd->Flags().StringVar(&o->name, "name", "", "", "Asset name (default: the file's name)");
  cmd->Flags().BoolVar(&o->clobber, "clobber", "", false, "Replace assets with the same name");
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::ReleaseAsset>(), .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
