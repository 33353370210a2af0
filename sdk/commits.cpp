// Commits, commit statuses and comparison.
#include "sdk/commits.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {

// SHA, Path and Not are left out when empty, but stat, verification and files are sent even when
// false, so the server's own defaults never decide them.
std::string ListCommitOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!SHA.empty()) q["sha"] = {SHA};
  if (!Path.empty()) q["path"] = {Path};
  q["stat"] = {Stat ? "true" : "false"};
  q["verification"] = {Verification ? "true" : "false"};
  q["files"] = {Files ? "true" : "false"};
  if (!Not.empty()) q["not"] = {Not};
  return encodeQuery(q);
}

// SortType and State are passed on as given, with no check of the words; an empty one is left out.
std::string ListStatusesOption::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!SortType.empty()) q["sort"] = {SortType};
  if (!State.empty()) q["state"] = {State};
  return encodeQuery(q);
}

// All three names are escaped in place, so sha also has to be a by-value parameter. A slash in it
// becomes %2F and stays within its segment.
Answer<Commit> RepositoriesService::GetSingleCommit(const Context& ctx, std::string owner, std::string repo,
                                                    std::string sha) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return {{}, nullptr, err};
  return parsed<Commit>(*client, ctx, "GET", fmt::format("/repos/{}/{}/git/commits/{}", owner, repo, sha));
}

Answer<std::vector<Commit>> RepositoriesService::ListRepoCommits(const Context& ctx, std::string owner,
                                                                 std::string repo, ListCommitOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  // Must come before QueryEncode and listCapacity, which both read the paging; it changes only
  // this method's copy of opt.
  opt.List.setDefaults();
  return parsed<std::vector<Commit>>(*client, ctx, "GET",
                                     fmt::format("/repos/{}/{}/commits?{}", owner, repo, opt.QueryEncode()), nullptr,
                                     nullptr, listCapacity(opt.List.PageSize));
}

// Fetches a commit as text, with kind as the file extension: sha "abc" and kind "diff" ask for
// "abc.diff". The version is checked before the names, so a server below 1.16.0 is reported first.
// sha is not passed to the segment check; with the suffix added, even ".." becomes "...diff",
// which is an ordinary name and not a dot segment.
Answer<std::string> RepositoriesService::commitAs(const Context& ctx, std::string owner, std::string repo,
                                                  const std::string& sha, std::string_view kind) {
  if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.16.0"))) return {{}, nullptr, err};
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  // Escaped, so that a "?" or "#" in the commit id cannot cut the path.
  return client->getResponseWithAuth(
      ctx, "GET", fmt::format("/repos/{}/{}/git/commits/{}.{}", owner, repo, transport::PathEscape(sha), kind), nullptr,
      nullptr);
}

Answer<std::string> RepositoriesService::GetCommitDiff(const Context& ctx, std::string owner, std::string repo,
                                                       std::string sha) {
  // Hands over owner and repo by move and unescaped, since commitAs escapes its own copies;
  // escaping them here as well would escape them twice.
  return commitAs(ctx, std::move(owner), std::move(repo), sha, "diff");
}

Answer<std::string> RepositoriesService::GetCommitPatch(const Context& ctx, std::string owner, std::string repo,
                                                        std::string sha) {
  return commitAs(ctx, std::move(owner), std::move(repo), sha, "patch");
}

// Unlike in the status listings, sha is form-escaped and not passed to the segment check, so the
// dot names are refused by hand and reported as segment [2], counting owner as [0].
Answer<Status> RepositoriesService::CreateStatus(const Context& ctx, std::string owner, std::string repo,
                                                 const std::string& sha, const CreateStatusOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  // Form escaping leaves dots alone, and a dot segment would move the request.
  if (sha == "." || sha == "..") return {{}, nullptr, errors::Format("path segment [2] is {}", text::Quote(sha))};
  // The option is encoded before anything is sent, so an encoding failure comes back with no
  // response and no request made.
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<Status>(*client, ctx, "POST",
                        fmt::format("/repos/{}/{}/statuses/{}", owner, repo, transport::QueryEscape(sha)),
                        &jsonHeader(), *body);
}

// ref may be a branch name, and one with a slash goes in as a single segment: "feature/x" becomes
// "feature%2Fx".
Answer<std::vector<Status>> RepositoriesService::ListStatuses(const Context& ctx, std::string owner, std::string repo,
                                                              std::string ref, ListStatusesOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &ref})) return {{}, nullptr, err};
  opt.List.setDefaults();
  return parsed<std::vector<Status>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/commits/{}/statuses?{}", owner, repo, ref, opt.QueryEncode()),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// Returns the same record type as ListStatuses but asks under /statuses/ with a commit id instead
// of under /commits/.
Answer<std::vector<Status>> RepositoriesService::ListStatusesBySHA(const Context& ctx, std::string owner,
                                                                   std::string repo, std::string sha,
                                                                   ListStatusesOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return {{}, nullptr, err};
  opt.List.setDefaults();
  return parsed<std::vector<Status>>(*client, ctx, "GET",
                                     fmt::format("/repos/{}/{}/statuses/{}?{}", owner, repo, sha, opt.QueryEncode()),
                                     nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<CombinedStatus> RepositoriesService::GetCombinedStatus(const Context& ctx, std::string owner, std::string repo,
                                                              std::string ref) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &ref})) return {{}, nullptr, err};
  return parsed<CombinedStatus>(*client, ctx, "GET", fmt::format("/repos/{}/{}/commits/{}/status", owner, repo, ref));
}

// Needs a server of 1.22.0 or later, which is checked before the names are looked at.
Answer<Compare> RepositoriesService::CompareCommits(const Context& ctx, std::string owner, std::string repo,
                                                    std::string base, std::string head) {
  if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.22.0"))) return {{}, nullptr, err};
  // base and head are escaped one by one before the three dots join them, so "main" and
  // "feature/x" give "main...feature%2Fx", and the separator itself stays unescaped.
  if (auto err = escapeValidatePathSegments({&owner, &repo, &base, &head})) return {{}, nullptr, err};
  return parsed<Compare>(*client, ctx, "GET", fmt::format("/repos/{}/{}/compare/{}...{}", owner, repo, base, head));
}

}  // namespace vn::sdk
