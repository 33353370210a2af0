// The daily check for a newer release of vn, run beside a command, and the
// notice printed after it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/version/installation.h"
#include "internal/platform/data/time.h"

namespace vn::app {

// The content of update-check.json in the data directory.
struct updateState {
  data::Time CheckedAt;
  std::string Latest;  // without a leading "v"
  std::string URL;
  data::Time Published;
  data::Time NotifiedAt;
};

std::string encodeUpdateState(const updateState& s);
// What could be read; a malformed text gives the empty state.
updateState decodeUpdateState(std::string_view text);
Error saveUpdateState(const std::string& dataDir, const updateState& s);

using clientFactory = std::function<transport::Client(const std::string&, const std::string&, bool)>;
using afterCommandFunc = std::function<void(cli::Command* executed, bool succeeded)>;

// Whether this run may look up and announce a release, with the installation.
std::pair<version::Installation, bool> notifiesUpdates(const Dependencies& deps, const std::vector<std::string>& args);
Result<updateState> latestRelease(const Context& ctx, const clientFactory& client, SystemTime now);
// Prints the notice when it is due; says whether it did.
bool notifyUpdate(application& app, cli::Command* cmd, const version::Installation& in, const updateState& s);
// Starts the lookup when a day has passed; the result is called after the
// command and never waits for the lookup. The lookup builds its client with
// `client`, the factory the run was given: it may outlive the application,
// whose own factory reads the application.
afterCommandFunc checkForUpdate(application& app, const Context& ctx, const std::vector<std::string>& args,
                                clientFactory client);

}  // namespace vn::app
