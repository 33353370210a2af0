// Answers to git's credential helper requests: the request read from git,
// the configured instance it is for.
#pragma once

#include <istream>
#include <map>
#include <string>

#include "internal/platform/errors/errors.h"
#include "internal/settings/settings.h"

namespace vn::auth {

// The routing part of a credential request; fields git did not send are empty.
struct GitRequest {
  std::string Protocol;
  std::string Host;  // host, or host:port
  std::string Path;  // without a leading "/"
  std::string Username;
};

// Reads one request (key=value lines up to an empty line or the end) of at
// most 64 KiB.
Result<GitRequest> ReadGitRequest(std::istream& in);

// The instance a request is for, or "" when the helper must stay silent.
// `selected` (the --host instance) and `token_instance` may be empty.
Result<std::string> MatchGitInstance(const GitRequest& req, const std::map<std::string, settings::Host>& instances,
                                     const std::string& selected, const std::string& token_instance);

}  // namespace vn::auth
