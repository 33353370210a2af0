// Issue, pull request and run references as users type them: 12, #12,
// OWNER/REPO#12 or a web URL; several references of one command agree on
// one repository, which becomes the command's target.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

enum class refKind { issueRef = 0, pullRef = 1, runRef = 2 };

std::string noun(refKind kind);
std::string article(refKind kind);
std::string forms(refKind kind);
// The ARGUMENTS help text of the commands that take issues or pull requests.
std::string refArguments(refKind kind);
// The ARGUMENTS text of commands that act on one pull request; `optional`
// adds the line on the current branch.
std::string pullArguments(bool optional);
// The path of the issue command beside a pull request command's path.
std::string issueCommandPath(std::string path);

struct ref {
  std::int64_t Number = 0;
  std::string Repo;  // empty for a bare number
  std::int64_t Job = 0;
};

// "not a reference": the text is not written as one at all (it may be a
// branch name); compared by identity.
extern const errors::Sentinel errNotReference;
// "no open pull request"; compared by identity.
extern const errors::Sentinel errNoOpenPull;

Result<ref> parseRef(std::string_view text, refKind kind);
Result<ref> parseRefURL(std::string_view text, refKind kind);
bool repositoryLike(std::string_view text);

// The numbers of the references in the order given, and their one target.
Partial<std::vector<std::int64_t>> resolveRefs(application& app, const Context& ctx,
                                               const std::vector<std::string>& texts, refKind kind, target& out);
Partial<std::int64_t> resolveRef(application& app, cli::Command& cmd, const std::string& text, refKind kind,
                                 target& out);
// A bare reference (the clone's repository) mixed with a qualified one must
// mean the same repository.
Error bareRefsAgree(application& app, const Context& ctx, const std::string& bareText, std::int64_t bareNumber,
                    const std::string& repo, const std::string& repoText);

// The pull request among `pulls` whose head is `branch` (of `headOwner` when
// given); 0 for none.
struct pullHead {
  std::int64_t Number = 0;
  std::string Head;
  std::string HeadRepo;  // OWNER/NAME
  std::string State;     // "open" for an open pull request
};
Result<std::int64_t> pullForBranch(const std::vector<pullHead>& pulls, const std::string& headOwner,
                                   const std::string& branch, const std::string& repo);

// What the pull request choice needs of the pull request service of the
// target's repository.
struct pullLookup {
  // Every open pull request.
  std::function<Result<std::vector<pullHead>>(const Context&)> listOpen;
  // One pull request by number.
  std::function<Result<pullHead>(const Context&, std::int64_t)> view;
  // The most recently updated closed pull request that `match` accepts.
  std::function<Result<std::optional<pullHead>>(const Context&, const std::function<bool(const pullHead&)>& match)>
      newestClosed;
};
using pullService = std::function<pullLookup(const target&)>;

Result<std::int64_t> newestClosedForBranch(const Context& ctx, const pullLookup& pulls, const std::string& headOwner,
                                           const std::string& branch, bool sameRepositoryOnly, const std::string& repo);
// The pull request a pull request command acts on: a reference, a branch
// ("OWNER:BRANCH" or BRANCH) or, without an argument, the current branch's.
Partial<std::int64_t> selectPull(application& app, cli::Command& cmd, const std::vector<std::string>& args,
                                 bool includeClosed, const pullService& service, target& out);
Partial<std::int64_t> currentPull(application& app, const Context& ctx, bool includeClosed, const pullService& service,
                                  target& out);

}  // namespace vn::app
