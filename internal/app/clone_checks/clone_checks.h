// Small checks and addresses around a resolved target that the groups
// working with branches, tags, releases and web pages share: branch and
// remote name rules, web addresses, the checkout remote and the local refs
// the server may lack.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/app/frame/local_clone.h"
#include "internal/app/frame/target.h"

namespace vn::app {

Error validateBranch(std::string_view name);
Error validateRemoteName(std::string_view flag, std::string_view name);

// One URL path segment escaped.
std::string pathEscape(std::string_view segment);
// A page on the target's instance: Host, "/", the parts path-escaped.
std::string webURL(const target& t, const std::vector<std::string>& parts);
// The branch page below a repository's web page; empty without one.
std::string branchURL(std::string_view branch, std::string_view repositoryURL);
// A ref for compare and tag pages: escaped, slashes kept.
std::string compareRef(std::string_view ref);

// The clone's remotes that point at one of the wanted repositories: those
// the two URLs name, and `repository` on any of `instances`.
Result<std::vector<std::string>> remotesForRepositoryURLs(const localClone& clone, const Context& ctx,
                                                          const settings::Instances& instances,
                                                          const std::string& first, const std::string& second,
                                                          const std::string& repository);
// "no Git remote matches the selected repository; ..." of checkoutRemote.
extern const errors::Sentinel errNoCheckoutRemote;
// The remote a local-clone workflow fetches from and pushes to.
Result<std::string> checkoutRemote(const localClone& clone, const Context& ctx, const target& t,
                                   const settings::Snapshot& snap);
// The full SHA a local ref names, or empty.
std::string localCommit(const localClone& clone, const Context& ctx, const std::string& ref);
bool localRefExists(const localClone& clone, const Context& ctx, const std::string& ref);
std::string pushRefAdvice(std::string_view remote, std::string_view ref, std::string_view repository);
bool isFullSHA(std::string_view s);

// Reads one branch of a repository from the server (the branch service).
using branchViewer = std::function<Error(const Context&, const target&, const std::string& branch)>;
// What to send as the start point of a new branch, tag or release: a local
// commit the server may lack becomes its full SHA.
Result<std::string> serverRef(const localClone& clone, const Context& ctx, bool inClone, const std::string& ref,
                              const target& t, const branchViewer& viewBranch);
// The git command that publishes the commit `ref` names on `remote`: the
// current branch when it holds that commit, else a push to a branch the
// user names; "" without a remote.
std::string pushCommitCommand(const localClone& clone, const Context& ctx, const std::string& remote,
                              const std::string& ref);
// How to make a local ref known to the server; empty when there is nothing
// to say.
std::string pushHint(const localClone& clone, const Context& ctx, const std::string& ref, const target& t);

// The server's refusal of an unknown start point, with how to publish the
// local ref; every other error unchanged.
Error explainTarget(const localClone& clone, const Context& ctx, const Error& err, const std::string& ref,
                    const target& t);

}  // namespace vn::app
