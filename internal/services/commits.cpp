/*
 * Lists, shows and compares commits and finds what belongs to one: its diff, its checks and its
 * pull request. The last three first turn the given ref into a SHA through sha, which itself goes
 * through View, so each of them costs at least two requests. SDK commits pass through commitFrom,
 * and failures are reworded to quote the ref as the caller typed it, not the resolved SHA.
 */
#include "internal/services/commits.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// A missing user and one with an empty name both give no login, so callers have a single case to
// handle.
std::optional<std::string> loginOf(const std::optional<sdk::User>& u) {
  if (!u || u->UserName.empty()) return std::nullopt;
  return u->UserName;
}

}  // namespace

Commit commitFrom(const sdk::Commit& c) {
  Commit out;
  out.SHA = c.Meta.SHA;
  // The message, names, dates and verification come from this optional part. Without it those
  // fields keep their defaults, while the SHA, logins and URL are still filled.
  if (c.RepoCommit) {
    const auto& rc = *c.RepoCommit;
    out.Message = rc.Message;
    if (rc.Author) {
      out.Author = rc.Author->Identity.Name;
      out.AuthorEmail = rc.Author->Identity.Email;
      out.AuthoredAt = parsedTimestamp(rc.Author->Date);
    }
    if (rc.Committer) {
      out.Committer = rc.Committer->Identity.Name;
      out.CommitterEmail = rc.Committer->Identity.Email;
      out.CommittedAt = parsedTimestamp(rc.Committer->Date);
    }
    if (rc.Verification) {
      out.Verified = rc.Verification->Verified;
      out.VerificationReason = rc.Verification->Reason;
    }
  }
  out.AuthorLogin = loginOf(c.Author);
  out.CommitterLogin = loginOf(c.Committer);
  // Prefers the HTML address and falls back to the one in Meta, so URL is empty only if both are.
  out.URL = c.HTMLURL.empty() ? c.Meta.URL : c.HTMLURL;
  for (const auto& p : c.Parents) {
    // Entries without a SHA are dropped, so the list can be shorter than the one the server sent.
    if (!p.SHA.empty()) out.Parents.push_back(p.SHA);
  }
  // Without stats the counts keep their defaults.
  if (c.Stats) {
    out.Additions = c.Stats->Additions;
    out.Deletions = c.Stats->Deletions;
  }
  for (const auto& f : c.Files) {
    if (!f.Filename.empty()) out.Files.push_back(f.Filename);
  }
  return out;
}

Result<Page<Commit>> Commits::List(const Ctx& ctx, const std::string& repository, std::int64_t size, std::int64_t page,
                                   const CommitQuery& query) const {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::Commit>(ctx, Client, size, page,
                                   [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
                                     sdk::ListCommitOptions o;
                                     o.List = list;
                                     // An empty Ref is passed on as it is; the error handling
                                     // below relies on the same emptiness.
                                     o.SHA = query.Ref;
                                     o.Path = query.Path;
                                     o.Stat = query.Stat;
                                     o.Verification = query.Verification;
                                     o.Files = query.Files;
                                     o.Not = query.Exclude;
                                     return api.ListRepoCommits(c, owner, name, std::move(o));
                                   });
  if (!got) {
    // Without a ref only the repository can be blamed; otherwise the message names the quoted ref.
    if (query.Ref.empty())
      return Fail(repositoryItemError(ctx, Client, repository, got.error(), "repository", repository));
    return Fail(repositoryItemError(ctx, Client, repository, got.error(), "ref", text::Quote(query.Ref)));
  }
  Page<Commit> out;
  // The paging facts are copied as the server page gave them. The loop below may skip entries, so
  // the number of Items must not be used to judge whether more pages follow.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& c : got->Items) {
    // An entry with neither a SHA nor commit data has nothing to show. One of the two is enough to
    // keep it.
    if (c.Meta.SHA.empty() && !c.RepoCommit) continue;
    out.Items.push_back(commitFrom(c));
  }
  return out;
}

Result<Commit> Commits::View(const Ctx& ctx, const std::string& repository, const std::string& ref) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetSingleCommit(c, o, n, ref);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "commit", text::Quote(ref)));
  return commitFrom(*r);
}

Result<std::string> Commits::sha(const Ctx& ctx, const std::string& repository, const std::string& ref) const {
  auto c = View(ctx, repository, ref);
  if (!c) return Fail(c.error());
  // Guarantees callers a non-empty SHA, which matters to Diff because it becomes part of a request
  // path.
  if (c->SHA.empty()) return Fail(errors::New("Vorna did not return the commit SHA"));
  return c->SHA;
}

namespace {

// A commit's diff or patch as it arrives, by the API client's path rules.
sdk::Answer<transport::BodyPtr> commitTextReader(const Ctx& ctx, sdk::Client& api, std::string owner, std::string name,
                                                 const std::string& sha, std::string_view kind) {
  // The server version is tested first, so too old a server yields a clear version error and the
  // diff request is never sent.
  if (auto err = api.checkServerVersionGreaterThanOrEqual(ctx, sdk::versions::V("1.16.0")))
    return {nullptr, nullptr, err};
  // Takes the strings by address to escape them in place, which is why owner and name are passed
  // by value; the caller's strings stay unchanged.
  if (auto err = sdk::escapeValidatePathSegments({&owner, &name})) return {nullptr, nullptr, err};
  // Escaped, so that a "?" or "#" in the commit id cannot cut the path.
  return api.getResponseReader(
      ctx, "GET", fmt::format("/repos/{}/{}/git/commits/{}.{}", owner, name, transport::PathEscape(sha), kind), nullptr,
      nullptr);
}

}  // namespace

Result<transport::BodyPtr> Commits::Diff(const Ctx& ctx, const std::string& repository, const std::string& ref,
                                         bool patch) const {
  // Resolving first lets a branch name work as well: "main" becomes its commit's SHA, and the path
  // ends in that SHA plus ".diff" or ".patch".
  auto full = sha(ctx, repository, ref);
  if (!full) return Fail(full.error());
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return commitTextReader(c, api, o, n, *full, patch ? "patch" : "diff");
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "commit", text::Quote(ref)));
  // The named result is an lvalue, so the move is needed to hand the body reader over to the
  // caller, who then reads from it.
  return std::move(*r);
}

Result<Comparison> Commits::Compare(const Ctx& ctx, const std::string& repository, const std::string& base,
                                    const std::string& head) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.CompareCommits(c, o, n, base, head);
                    });
  // One request covers both ends, so the error quotes the pair, such as "main...topic", and does
  // not say which end failed.
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "ref", text::Quote(base + "..." + head)));
  Comparison out;
  // Base and Head repeat the caller's words; they are not resolved to SHAs.
  out.Base = base;
  out.Head = head;
  // The server's own count, which may differ from the number of Commits kept below.
  out.TotalCommits = r->TotalCommits;
  for (const auto& c : r->Commits) {
    if (c.Meta.SHA.empty() && !c.RepoCommit) continue;
    out.Commits.push_back(commitFrom(c));
  }
  return out;
}

Result<std::vector<Check>> Commits::Status(const Ctx& ctx, const std::string& repository,
                                           const std::string& ref) const {
  auto full = sha(ctx, repository, ref);
  if (!full) return Fail(full.error());
  // A temporary Pulls with the same client does the work, so a commit's checks follow the same
  // rules as those of a pull request.
  return Pulls{Client, repository}.checksForCommit(ctx, *full);
}

Result<Pull> Commits::PullRequestOf(const Ctx& ctx, const std::string& repository, const std::string& ref) const {
  auto full = sha(ctx, repository, ref);
  if (!full) return Fail(full.error());
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetCommitPullRequest(c, o, n, *full);
                    });
  if (!r) {
    return Fail(repositoryItemError(ctx, Client, repository, r.error(), "pull request of commit", text::Quote(ref)));
  }
  // The call succeeded but found no pull request. That is no error: the caller gets a default Pull
  // and must recognize it as empty.
  if (!*r) return Pull{};
  return pullFrom(**r);
}

}  // namespace vn::services
