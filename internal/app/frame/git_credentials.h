// The git arguments vn's own network git runs carry so they authenticate
// without any lasting configuration; commands reach them through commandEnv.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/target.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// The extra git arguments for a network command to a remote of the target:
// for an SSH remote the account's key arguments, for HTTPS the instance's TLS
// settings and vn as the only credential helper.
Result<std::vector<std::string>> gitTransportArguments(const Dependencies& deps, bool sshRemote, const target& t);
// gitTransportArguments for the URL of remote `name` of the clone in `dir`.
Result<std::vector<std::string>> remoteCredentials(const Dependencies& deps, const std::string& dir, const Context& ctx,
                                                   const std::string& name, const target& t);
// The program's executable and the absolute configuration directory that a
// helper line names.
Result<std::pair<std::string, std::string>> credentialHelper(const Dependencies& deps);
// The helper's -c arguments for an instance and account.
Result<std::vector<std::string>> gitCredentialArguments(const Dependencies& deps, const std::string& instance,
                                                        const std::string& account);

}  // namespace vn::app
