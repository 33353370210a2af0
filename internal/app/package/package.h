// `vn package` and the pieces its commands share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/packages.h"

namespace vn::app {

// The owner resolution every subcommand runs first: the registry of --owner,
// else of the repository's owner, else of the account itself.
struct packageTarget {
  target t;
  services::Packages packages;
};
using packageService = std::function<Result<packageTarget>(commandEnv&)>;

// Whether a resolution that failed on the clone's repository may be tried
// again without one.
bool cloneUnusable(const Error& err, const target& t);

// The output record of view: the package's fields and its files.
struct packageDetails {
  services::Package Package;
  std::vector<services::PackageFile> Files;
};
VN_RECORD(packageDetails, VN_EMBED(Package), VN_FIELD(Files, "files"));

struct packageListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string type, search;
};
std::unique_ptr<cli::Command> packageListCommand(application& app, packageService service,
                                                 runFunc<packageListOptions> run = {});

struct packageVersionsOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
std::unique_ptr<cli::Command> packageVersionsCommand(application& app, packageService service,
                                                     runFunc<packageVersionsOptions> run = {});

struct packageViewOptions : commandOptions {};
std::unique_ptr<cli::Command> packageViewCommand(application& app, packageService service,
                                                 runFunc<packageViewOptions> run = {});

struct packageDeleteOptions : commandOptions {
  bool all = false;
};
std::unique_ptr<cli::Command> packageDeleteCommand(application& app, packageService service,
                                                   runFunc<packageDeleteOptions> run = {});

struct packageLinkOptions : commandOptions {};
// link, or with `unlink` the unlinking form.
std::unique_ptr<cli::Command> packageLinkCommand(application& app, packageService service, bool unlink,
                                                 runFunc<packageLinkOptions> run = {});

struct packageUploadOptions : commandOptions {};
std::unique_ptr<cli::Command> packageUploadCommand(application& app, packageService service,
                                                   runFunc<packageUploadOptions> run = {});

}  // namespace vn::app
