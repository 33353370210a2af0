// vn release: the group, and what its commands share.
#include "internal/app/release/release.h"

#include "internal/app/frame/completion.h"

namespace vn::app {

// Dereferences the client of the target, so the target must have been resolved with one.
services::Releases releasesOf(const target& t) { return services::Releases{*t.client, t.Repo}; }

// A missing release comes back as an error, never as an empty release, so callers can use the
// value once the result is checked.
Result<services::Release> viewRelease(commandEnv& env, const services::Releases& releases, const std::string& tag) {
  if (!tag.empty()) return releases.View(env.ctx(), tag);
  return releases.Latest(env.ctx());
}

cli::CompletionFunc completeReleases(application& app) {
  return apiCompletion(
      app, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        // One request of 50 with no filters: drafts and pre-releases are offered too, while
        // releases beyond the first page are not suggested.
        auto page = releasesOf(t).ListPage(ctx, 50, 1, {});
        if (!page) return Fail(page.error());
        // The tag is what gets completed; the title goes along as its description.
        return describe(page->Items, [](const services::Release& r) { return std::pair{r.Tag, r.Title}; });
      });
}

std::unique_ptr<cli::Command> releaseCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "release";
  group->Long =
      "Work with the releases of a repository: list them and view them with their notes and\n"
      "assets; create, edit, publish and delete them; upload and download their assets.";
  // Declares the release record for the group, while the list and view commands declare only their
  // output kind.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Release>()});
  return group;
}

// The builders capture app by reference, so app must outlive any use of them. A new subcommand has
// to be added here to be part of the group.
void releaseSubcommands(application& app, subcommandAdder& add) {
  add("list", "List releases", [&] { return releaseListCommand(app); });
  add("view", "View a release", [&] { return releaseViewCommand(app); });
  add({.name = "create", .summary = "Create a release", .aliases = "new"}, [&] { return releaseCreateCommand(app); });
  add("edit", "Edit releases", [&] { return releaseEditCommand(app); });
  add("publish", "Publish draft releases", [&] { return releasePublishCommand(app); });
  add("delete", "Delete releases", [&] { return releaseDeleteCommand(app); });
  add("asset", "Manage release assets", [&] { return releaseAssetCommand(app); });
  // Takes its summary from the header because the same command is also listed under asset, which
  // keeps both texts equal.
  add("upload", releaseUploadSummary, [&] { return releaseUploadCommand(app); });
  add("download", releaseDownloadSummary, [&] { return releaseDownloadCommand(app); });
}

namespace {

// The constant exists for its initializer, which registers the group during static initialization,
// before main uses any command. No call elsewhere in this code refers to it.
const bool releaseRegistered = registerCommand({
    .name = "release",
    .group = "core",
    .summary = "Manage releases",
    .build = releaseCommand,
    .eachSubcommand = releaseSubcommands,
    .suggestFor = "assets",
});

}  // namespace

}  // namespace vn::app
