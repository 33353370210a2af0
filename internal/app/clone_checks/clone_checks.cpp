/*
 * Checks branch and remote names, builds web addresses, and relates a local clone to a repository
 * on the server: which remote points at it and which local refs the server may lack. serverRef
 * works before a request and replaces a ref the server would not know by its full SHA.
 * explainTarget works after a refusal: pushHint looks up the remote and the ref, and pushRefAdvice
 * or pushCommitCommand words the git command. Nothing is remembered between calls, so answers
 * follow the clone's present state.
 */
#include "internal/app/clone_checks/clone_checks.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/explain.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"
#include "internal/git/branches.h"
#include "internal/settings/addresses.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/settings/snapshot.h"

namespace vn::app {
namespace {

// CheckGitRef returns an error for a bad name, hence the negation. Remote names are held to the
// same rule as branches.
bool branchNameOK(std::string_view name) { return !platform::confined::CheckGitRef(name); }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (auto i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
  return s;
}

}  // namespace

Error validateBranch(std::string_view name) {
  if (branchNameOK(name)) return {};
  return clierr::Usage("invalid branch name");
}

Error validateRemoteName(std::string_view flag, std::string_view name) {
  if (branchNameOK(name)) return {};
  return clierr::Usage("--{} requires a valid Git remote name", flag);
}

// Works byte by byte, so a two-byte UTF-8 letter such as C3 BC becomes %C3%BC. A slash is escaped
// as well, because it would split the segment in two; callers that want it back restore it
// afterwards.
std::string pathEscape(std::string_view segment) {
  static constexpr std::string_view keep = "-_.~$&+:=@";
  std::string out;
  for (unsigned char c : segment) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string webURL(const target& t, const std::vector<std::string>& parts) {
  std::string base = t.Host;
  // Drops one trailing slash so that the join below does not double it.
  if (base.ends_with('/')) base.pop_back();
  std::vector<std::string> escaped;
  for (const auto& p : parts) escaped.push_back(pathEscape(p));
  return base + "/" + text::Join(escaped, "/");
}

std::string branchURL(std::string_view branch, std::string_view repositoryURL) {
  if (repositoryURL.empty()) return "";
  // Escaping first and restoring slashes second keeps the two apart: a/b becomes a%2Fb and then
  // a/b again, while a literal %2F in the name has become %252F and does not match.
  return std::string(repositoryURL) + "/src/branch/" + replaceAll(pathEscape(branch), "%2F", "/");
}

std::string compareRef(std::string_view ref) { return replaceAll(pathEscape(ref), "%2F", "/"); }

Result<std::vector<std::string>> remotesForRepositoryURLs(const localClone& clone, const Context& ctx,
                                                          const settings::Instances& instances,
                                                          const std::string& first, const std::string& second,
                                                          const std::string& repository) {
  const auto& git = clone.git;
  auto names = git->Output(ctx, clone.dir, false, {"remote"});
  if (!names) return Fail(names.error());
  // The repository name is lowered so that O/R and o/r give the same key; the instance is compared
  // as it stands.
  auto key = [](const std::string& instance, const std::string& repo) { return instance + "\t" + text::ToLower(repo); };
  std::set<std::string> wanted;
  for (const auto* u : {&first, &second}) {
    if (u->empty()) continue;
    // An empty address, or one that names no repository on a known instance, adds nothing to the
    // set and is not an error.
    if (auto loc = settings::RepositoryURL(*u, instances)) wanted.insert(key(loc->Host, loc->Slug));
  }
  if (!repository.empty()) {
    for (const auto& [instance, host] : instances) wanted.insert(key(instance, repository));
  }
  std::vector<std::string> out;
  for (const auto& name : text::Fields(*names)) {
    auto url = git->Output(ctx, clone.dir, false, {"remote", "get-url", name});
    if (!url) return Fail(url.error());
    auto loc = settings::RemoteRepository(*url, instances);
    // Remotes that point elsewhere are skipped. The result keeps the order in which git lists
    // them.
    if (loc && wanted.contains(key(loc->Host, loc->Slug))) out.push_back(name);
  }
  return out;
}

constinit const errors::Sentinel errNoCheckoutRemote(
    "no Git remote matches the selected repository; add its base remote before checkout");

// A remote chosen explicitly is either right or an error; there is no fallback to another. Without
// one, the matching remotes are searched for the preferred name, the current branch's upstream,
// "upstream" and "origin", in that order. After that a single match is taken whatever its name,
// and several are refused rather than guessed at.
Result<std::string> checkoutRemote(const localClone& clone, const Context& ctx, const target& t,
                                   const settings::Snapshot& snap) {
  auto probe = git::Probe(clone.git);
  if (!clone.remote.empty()) {
    const auto& name = clone.remote;
    auto url = probe->Output(ctx, clone.dir, false, {"remote", "get-url", name});
    if (!url) return Fail(clierr::Usage("Git remote {} does not exist", text::Quote(name)));
    if (t.ownsRemote(*url)) return name;
    return Fail(errors::New("selected remote does not match the resolved instance and repository"));
  }
  auto matching = remotesForRepositoryURLs(clone, ctx, t.hosts(), "", "", t.Repo);
  if (!matching) return Fail(matching.error());
  auto upstream = git::CurrentUpstreamRemote(ctx, *probe, clone.dir).second;
  for (const auto& candidate : {snap.Preferences.Remote, upstream, std::string("upstream"), std::string("origin")}) {
    if (candidate.empty()) continue;
    // A candidate counts only if it points at the target, so a preferred remote for another
    // repository is passed over without an error.
    if (std::find(matching->begin(), matching->end(), candidate) != matching->end()) return candidate;
  }
  if (matching->size() == 1) return matching->front();
  if (matching->empty()) {
    return Fail(errNoCheckoutRemote);
  }
  return Fail(errors::New("multiple Git remotes match the selected repository; select --remote"));
}

bool isFullSHA(std::string_view s) { return platform::confined::IsObjectID(s); }

// The ^{commit} suffix follows an annotated tag to its commit and rejects trees and blobs.
// --end-of-options keeps a ref that begins with a dash from being read as an option. A ref that
// does not resolve gives an empty string.
std::string localCommit(const localClone& clone, const Context& ctx, const std::string& ref) {
  auto probe = git::Probe(clone.git);
  auto out = probe->Output(ctx, clone.dir, false,
                           {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (!out || !isFullSHA(*out)) return "";
  return *out;
}

// Passes the ref on as given, so callers add refs/tags/ or refs/heads/ to ask for one kind.
bool localRefExists(const localClone& clone, const Context& ctx, const std::string& ref) {
  auto probe = git::Probe(clone.git);
  return probe->Output(ctx, clone.dir, false, {"rev-parse", "--verify", "--quiet", ref}).has_value();
}

std::string pushRefAdvice(std::string_view remote, std::string_view ref, std::string_view repository) {
  if (!remote.empty()) return fmt::format("push it first: git push {} {}", remote, ref);
  return fmt::format("push it to {} first", repository);
}

Result<std::string> serverRef(const localClone& clone, const Context& ctx, bool inClone, const std::string& ref,
                              const target& t, const branchViewer& viewBranch) {
  if (isFullSHA(ref) || !inClone) return ref;
  auto commit = localCommit(clone, ctx, ref);
  // The clone does not know the ref, but the server may, so it goes out unchanged.
  if (commit.empty()) return ref;
  // HEAD is a matter of this clone's checkout, so it becomes a SHA without asking the server.
  if (ref == "HEAD") return commit;
  // A branch the server has is sent by name. Only "not found" leads to the SHA; any other failure
  // is passed on, since it does not show that the branch is missing.
  auto err = viewBranch(ctx, t, ref);
  if (!err) return ref;
  if (services::IsNotFound(err)) return commit;
  return Fail(err);
}

std::string pushCommitCommand(const localClone& clone, const Context& ctx, const std::string& remote,
                              const std::string& ref) {
  if (remote.empty()) return "";
  if (auto branch = git::CurrentBranch(ctx, *git::Probe(clone.git), clone.dir); branch && !branch->empty()) {
    if (ref == "HEAD") return fmt::format("git push -u {} {}", remote, *branch);
    auto head = localCommit(clone, ctx, "HEAD");
    // Without the check for an empty `head`, two failed lookups would compare equal and suggest
    // the wrong push.
    if (!head.empty() && localCommit(clone, ctx, ref) == head) return fmt::format("git push -u {} {}", remote, *branch);
  }
  return fmt::format("git push {} {}:refs/heads/BRANCH", remote, ref);
}

std::string pushHint(const localClone& clone, const Context& ctx, const std::string& ref, const target& t) {
  // `found` can be true with an empty remote name; the advice then names the repository instead of
  // a git command.
  auto [remote, found] = cloneRemote(clone, ctx, t);
  if (!found) return "";
  // A tag or branch can be pushed under its own name; a bare commit needs a branch to carry it,
  // which is handled below.
  for (const char* prefix : {"refs/tags/", "refs/heads/"}) {
    if (localRefExists(clone, ctx, prefix + ref)) return pushRefAdvice(remote, ref, t.Repo);
  }
  if (ref.empty() || !localRefExists(clone, ctx, ref + "^{commit}")) return "";
  auto command = pushCommitCommand(clone, ctx, remote, ref);
  if (!command.empty()) return "push a branch that has this commit first: " + command;
  return "push a branch that has this commit to " + t.Repo + " first";
}

Error explainTarget(const localClone& clone, const Context& ctx, const Error& err, const std::string& ref,
                    const target& t) {
  const auto* missing = errors::As<services::NotFoundError>(err);
  // Other kinds, such as a missing branch, do not concern the start point and keep their message.
  if (!missing || missing->Kind != "target") return err;
  auto hint = pushHint(clone, ctx, ref, t);
  if (hint.empty()) return err;
  // The original error is kept inside the new one, so callers can still match on it.
  return Error::Make<explainedError>(fmt::format("{}; {}", err.Message(), hint), err);
}

}  // namespace vn::app
