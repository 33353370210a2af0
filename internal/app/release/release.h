// `vn release` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/command.h"
#include "internal/app/download.h"
#include "internal/app/target.h"
#include "internal/services/releases.h"

namespace vn::app {

std::unique_ptr<cli::Command> releaseCommand(application& app);
void releaseSubcommands(application& app, cli::Command& group);

services::Releases releasesOf(const target& t);
// The release of `tag`, or the latest one for an empty tag.
Result<services::Release> viewRelease(commandEnv& env, const services::Releases& releases, const std::string& tag);
cli::CompletionFunc completeReleases(application& app);
// A missing release named by its batch item: "release v1: not found in o/w".
Error releaseError(const Error& err, const std::string& repository);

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
struct releaseDownloadOptions : commandOptions {
  std::vector<std::string> patterns;
  std::string archive;
  downloadFlags files;
};

Error runReleaseList(commandEnv& env, releaseListOptions& o);
Error runReleaseView(commandEnv& env, releaseViewOptions& o);
Error runReleaseDelete(commandEnv& env, releaseDeleteOptions& o);
Error runReleasePublish(commandEnv& env, releasePublishOptions& o);
Error runReleaseDownload(commandEnv& env, releaseDownloadOptions& o);

std::unique_ptr<cli::Command> releaseListCommand(application& app, runFunc<releaseListOptions> run = runReleaseList);
std::unique_ptr<cli::Command> releaseViewCommand(application& app, runFunc<releaseViewOptions> run = runReleaseView);
std::unique_ptr<cli::Command> releaseDeleteCommand(application& app,
                                                   runFunc<releaseDeleteOptions> run = runReleaseDelete);
std::unique_ptr<cli::Command> releasePublishCommand(application& app,
                                                    runFunc<releasePublishOptions> run = runReleasePublish);
std::unique_ptr<cli::Command> releaseDownloadCommand(application& app,
                                                     runFunc<releaseDownloadOptions> run = runReleaseDownload);

}  // namespace vn::app
