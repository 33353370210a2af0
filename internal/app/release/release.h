// `vn release` and the pieces its commands share.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/services/name_or_id.h"
#include "internal/services/releases.h"
#include "internal/services/stream.h"
#include "internal/terminal/prompt/form_types.h"

namespace vn::app {

std::unique_ptr<cli::Command> releaseCommand(application& app);
void releaseSubcommands(application& app, subcommandAdder& add);

services::Releases releasesOf(const target& t);
// The release of `tag`, or the latest one for an empty tag.
Result<services::Release> viewRelease(commandEnv& env, const services::Releases& releases, const std::string& tag);
cli::CompletionFunc completeReleases(application& app);
// A missing release named by its batch item: "release v1: not found in o/w".
Error releaseError(const Error& err, const std::string& repository);

// The release flags of create and edit.
struct releaseFields {
  std::string tag;  // the argument of create, the --tag of edit
  std::string title, notes, notesFile, target;
  bool draft = false, prerelease = false, editor = false;

  void registerFlags(application& app, cli::Command& cmd);
  // The notes flags checked against each other and --editor.
  Error validateNotes(const givenFlags& given) const;
  // What the given flags set; the tag is left to the caller.
  Result<services::ReleaseOptions> options(commandEnv& env, const givenFlags& given) const;
};

// What the form changed, exactly compared; cleared notes are refused.
Result<services::ReleaseOptions> changedReleaseFields(const terminal::ReleaseFormValues& before,
                                                      const terminal::ReleaseFormValues& after);

// Replaces a given target by the ref the server is to get: in a clone, a
// local commit the server may lack becomes its full SHA.
Error resolveReleaseTarget(commandEnv& env, bool inClone, services::ReleaseOptions& opt, const target& t);
// "--draft takes no value" when a set switch is followed by true or false.
Error rejectSwitchValue(const givenFlags& given, const cli::Args& args, const std::vector<std::string>& switches);
// Two files that would become assets of one name.
Error requireUniqueAssetNames(const std::vector<std::string>& paths);
// explainTarget in the clone of the command.
Error explainReleaseTarget(commandEnv& env, const Error& err, const std::string& typed, const target& t);
// The editor command in force; "" when the settings cannot be read.
std::string editorCommand(commandEnv& env);
// The release form of the prompter, when it has one and asking is allowed.
terminal::ReleaseForm* releaseForm(commandEnv& env);

// Picks assets of the release of `tag` by exact name or ID (by name only
// with byName).
services::NameOrID<services::ReleaseAsset> assetFinder(const std::string& tag, bool byName);
// A --name given for an asset must be one usable file name.
Error checkAssetName(const givenFlags& given, const std::string& name);
// Release tags for the first argument, the assets of that release after it.
cli::CompletionFunc completeReleaseAssets(application& app);

std::unique_ptr<cli::Command> releaseAssetCommand(application& app);

struct assetListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct assetEditOptions : commandOptions {
  std::string name;
};
struct assetDeleteOptions : commandOptions {
  bool byName = false;
};
Error runAssetList(commandEnv& env, assetListOptions& o);
Error runAssetEdit(commandEnv& env, assetEditOptions& o);
Error runAssetDelete(commandEnv& env, assetDeleteOptions& o);
std::unique_ptr<cli::Command> assetListCommand(application& app, runFunc<assetListOptions> run = runAssetList);
std::unique_ptr<cli::Command> assetEditCommand(application& app, runFunc<assetEditOptions> run = runAssetEdit);
std::unique_ptr<cli::Command> assetDeleteCommand(application& app, runFunc<assetDeleteOptions> run = runAssetDelete);

struct releaseUploadOptions : commandOptions {
  std::string name;
  bool clobber = false;
};
Error runReleaseUpload(commandEnv& env, releaseUploadOptions& o);
// Upload and download are listed both in the release group and under asset.
inline constexpr std::string_view releaseUploadSummary = "Upload release assets";
inline constexpr std::string_view releaseDownloadSummary = "Download release assets";

std::unique_ptr<cli::Command> releaseUploadCommand(application& app,
                                                   runFunc<releaseUploadOptions> run = runReleaseUpload);

// A status line on standard error that follows one long transfer, such as
// "Downloading app.zip  12.5 MiB / 1.0 GiB". It appears only on a terminal
// and only once the transfer has taken a second, is redrawn at most five
// times a second and is cleared when dropped.
class transferProgress {
 public:
  // A negative total is unknown.
  transferProgress(commandEnv& env, std::string what, std::int64_t total);
  ~transferProgress();
  transferProgress(const transferProgress&) = delete;
  transferProgress& operator=(const transferProgress&) = delete;
  void add(std::int64_t n);
  // For the upload of a service: add, called from any task.
  services::uploadProgress callback();

 private:
  commandEnv& env_;
  std::string what_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  bool on_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
  std::mutex mu_;
};

// Opened asset files, closed when dropped.
struct openedAssets {
  std::vector<std::FILE*> files;
  openedAssets() = default;
  openedAssets(const openedAssets&) = delete;
  openedAssets& operator=(const openedAssets&) = delete;
  ~openedAssets();
  // Opens every path in order; a failure keeps what was opened for closing.
  Error open(const std::vector<std::string>& paths);
  // The i-th file as an upload body of its own (a second descriptor).
  Result<services::StreamPtr> body(std::size_t i) const;
  // The i-th file's size; negative when it cannot tell.
  std::int64_t size(std::size_t i) const;
  // Uploads the i-th file as `name`, following it on the terminal.
  Result<services::ReleaseAsset> upload(commandEnv& env, const services::Releases& releases, std::int64_t release,
                                        std::size_t i, const std::string& name) const;
};

struct releaseCreateOptions : commandOptions {
  releaseFields fields;
  std::vector<std::string> assets;
  bool verifyTag = false;
};

struct releaseListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  bool excludeDrafts = false;
  bool excludePrereleases = false;
  std::string order;
  bool select = false;
};
struct releaseViewOptions : commandOptions {
  bool web = false;
};
struct releaseDeleteOptions : commandOptions {
  bool deleteTag = false;
};
struct releasePublishOptions : commandOptions {};
struct releaseEditOptions : commandOptions {
  releaseFields fields;  // fields.tag is --tag
};
struct releaseDownloadOptions : commandOptions {
  std::vector<std::string> patterns;
  std::string archive;
  downloadFlags files;
};

Error runReleaseList(commandEnv& env, releaseListOptions& o);
Error runReleaseCreate(commandEnv& env, releaseCreateOptions& o);
Error runReleaseView(commandEnv& env, releaseViewOptions& o);
Error runReleaseDelete(commandEnv& env, releaseDeleteOptions& o);
Error runReleasePublish(commandEnv& env, releasePublishOptions& o);
Error runReleaseEdit(commandEnv& env, releaseEditOptions& o);
Error runReleaseDownload(commandEnv& env, releaseDownloadOptions& o);

std::unique_ptr<cli::Command> releaseListCommand(application& app, runFunc<releaseListOptions> run = runReleaseList);
std::unique_ptr<cli::Command> releaseViewCommand(application& app, runFunc<releaseViewOptions> run = runReleaseView);
std::unique_ptr<cli::Command> releaseCreateCommand(application& app,
                                                   runFunc<releaseCreateOptions> run = runReleaseCreate);
std::unique_ptr<cli::Command> releaseDeleteCommand(application& app,
                                                   runFunc<releaseDeleteOptions> run = runReleaseDelete);
std::unique_ptr<cli::Command> releaseEditCommand(application& app, runFunc<releaseEditOptions> run = runReleaseEdit);
std::unique_ptr<cli::Command> releasePublishCommand(application& app,
                                                    runFunc<releasePublishOptions> run = runReleasePublish);
std::unique_ptr<cli::Command> releaseDownloadCommand(application& app,
                                                     runFunc<releaseDownloadOptions> run = runReleaseDownload);

}  // namespace vn::app
