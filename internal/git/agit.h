// Opening a pull request by pushing its head to refs/for/BASE/TOPIC of the
// base repository, with the title and description as push options.
#pragma once

#include <string>
#include <vector>

#include "internal/git/runner.h"

namespace vn::git {

struct AgitPushOptions {
  std::string Dir;
  std::string Remote;
  std::string Head;  // a branch, or a full ref beginning with "refs/"
  std::string Base;
  std::string Topic;
  std::string Title;
  std::string Body;
  std::vector<std::string> CredentialArgs;  // before the git command
  bool Interactive = false;
};

// A push option value: unchanged when it is one line of ASCII, else
// "{base64}" and the padded base64 of its bytes.
std::string agitPushOption(std::string_view value);
// git's output goes to the program's error stream.
Error PushAgitPR(const Context& ctx, const Runner& runner, const AgitPushOptions& o);

}  // namespace vn::git
