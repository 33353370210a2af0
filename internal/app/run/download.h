// vn run download and its pieces: choosing artifacts, checking their names
// before anything is fetched, and extracting archives confined to their
// directory.
#pragma once

#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/download.h"
#include "internal/app/run/run.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/ziparchive/ziparchive.h"
#include "internal/services/actions.h"

namespace vn::app {

struct runDownloadOptions : runCommandOptions {
  downloadFlags download;
  std::vector<std::string> names;
  bool zip = false;
};
Error runRunDownload(commandEnv& env, runDownloadOptions& o);
std::unique_ptr<cli::Command> runDownloadCommand(application& app, runFunc<runDownloadOptions> run = runRunDownload);

// How one invocation saves artifacts: archives as they are, and whether each
// goes into a directory of its own (unless exactly one --name was given).
struct artifactMode {
  bool zip = false;
  bool perArtifact = true;
};

// The artifacts the names choose, in the order of the names; all without.
Result<std::vector<services::Artifact>> selectArtifacts(const std::vector<services::Artifact>& artifacts,
                                                        const std::vector<std::string>& names, std::int64_t run);
// The refusals that need no download: names unusable as files or
// directories, names that differ only in case.
Error checkArtifactNames(const std::vector<services::Artifact>& selected, const downloadFlags& flags,
                         const artifactMode& mode);
// Saves or extracts one artifact; the path written, or empty when an
// existing file was kept.
Result<std::string> downloadArtifact(commandEnv& env, const services::Actions& actions, const artifactMode& mode,
                                     const services::Artifact& artifact, const downloadFlags& flags);

// Extracts the archive the reader gives into `base`, or into its
// subdirectory `into` (a name from the server): every entry checked first
// (names, types, existing files, the space they need), then written beneath
// the opened base only.
Error extractZip(const Context& ctx, terminal::Reader& reader, const std::string& base, const std::string& into,
                 bool clobber, bool skipExisting);
// One file entry written to `name` beneath the root; the context is checked
// between chunks, and nothing takes the name unless the entry is complete.
Error extractFile(const Context& ctx, platform::confined::Root& root, platform::ziparchive::Archive& archive,
                  const platform::ziparchive::Entry& entry, const std::string& name, bool clobber, bool skipExisting);

cli::CompletionFunc completeArtifactNames(application& app);

}  // namespace vn::app
