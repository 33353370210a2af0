/*
 * Lists, reads, creates, renames and deletes a repository's branches through the server's API.
 * Requests go out through shared call helpers, each given a lambda with the one API call, and the
 * server's record is turned into a Branch by branchFrom. Most of the work lies in the failures: a
 * raw API error is rewritten to name the branch, tag or repository at fault, and the order of
 * those tests decides which message wins. The methods are const and keep nothing between calls.
 */
#include "internal/services/branches.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// A failed create that the server answered with 500.
Error refusedBranch(const std::string& repository, const std::string& name, const Error& err,
                    const transport::APIError& a) {
  // This test must come before the ServerMessage one, which would hand the server's raw text back
  // unchanged. The match is case-sensitive.
  if (a.RawMessage.find("protected branch") != std::string::npos) {
    return Error::Make<RefusedError>(
        fmt::format("a protection rule of {} refuses to create branch {}", repository, name), err);
  }
  // A server that gave its own reason, such as "disk full", is quoted as it is; the guess below is
  // only for a 500 with no message.
  if (!a.ServerMessage.empty()) return err;
  return Error::Make<RefusedError>(
      fmt::format("Vorna refused to create branch {} in {} without saying why (HTTP 500); a protection rule "
                  "matching the name, or a pre-receive hook, may forbid it",
                  name, repository),
      err);
}

}  // namespace

Branch branchFrom(const sdk::Branch& b) {
  Branch out;
  out.Name = b.Name;
  // Without a commit the SHA and message stay empty and UpdatedAt stays unset, so a branch that
  // has only a name still converts.
  if (b.Commit) {
    out.SHA = b.Commit->ID;
    out.Message = b.Commit->Message;
    out.UpdatedAt = timestamp(b.Commit->Timestamp);
  }
  out.Protected = b.Protected;
  out.RequiredApprovals = b.RequiredApprovals;
  out.CanPush = b.UserCanPush;
  out.CanMerge = b.UserCanMerge;
  return out;
}

Result<Page<Branch>> Branches::ListPage(const Ctx& ctx, const std::string& repository, std::int64_t size,
                                        std::int64_t page) const {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::Branch>(ctx, Client, size, page,
                                   [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                     return api.Repositories.ListRepoBranches(c, owner, name, {opt});
                                   });
  if (!got) return Fail(got.error());
  Page<Branch> out;
  // The paging figures are carried over as callPage reported them, not recounted from Items.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  out.Items.reserve(got->Items.size());
  for (const auto& b : got->Items) {
    out.Items.push_back(branchFrom(b));
  }
  return out;
}

// Returns the raw API error, which lets View, Find and RequireAll each word a failure in their own
// way.
Result<sdk::Branch> Branches::get(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  return repoCall(ctx, Client, repository,
                  [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                    return api.Repositories.GetRepoBranch(c, owner, repo, name);
                  });
}

Result<Branch> Branches::View(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  auto r = get(ctx, repository, name);
  if (!r) return Fail(Classify(r.error(), "branch", text::Quote(name), repository));
  return branchFrom(*r);
}

Result<Branch> Branches::Find(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  auto r = get(ctx, repository, name);
  // View classifies the same failure directly; this helper also gets the client, as it may have to
  // ask whether the repository itself exists.
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "branch", text::Quote(name)));
  return branchFrom(*r);
}

Error Branches::RequireAll(const Ctx& ctx, const std::string& repository, const std::vector<std::string>& names) const {
  if (names.empty()) return {};
  // One slot per name: the calls write to different elements and need no lock, and the index keeps
  // the argument order whichever reply comes first.
  std::vector<Error> slots(names.size());
  Error stopped = concurrently(ctx.ctx(), static_cast<std::int64_t>(names.size()), [&](std::int64_t i) -> Error {
    const auto k = static_cast<std::size_t>(i);
    auto r = get(ctx, repository, names[k]);
    // The failure is stored and not returned, so one missing branch does not keep the other names
    // from being checked.
    if (!r) slots[k] = r.error();
    return {};
  });
  if (stopped) return stopped;
  // A missing repository makes every name look missing. It is asked about once, after all replies
  // are in, and its error then replaces the whole list.
  if (std::any_of(slots.begin(), slots.end(), [](const Error& e) { return IsNotFound(e); })) {
    if (Error gone = missingRepository(ctx, Client, repository)) return gone;
  }
  std::vector<Error> errs;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (slots[k]) errs.push_back(Classify(slots[k], "branch", text::Quote(names[k]), repository));
  }
  return errors::Join(std::move(errs));
}

Result<Branch> Branches::Create(const Ctx& ctx, const std::string& repository, const std::string& name,
                                const std::string& source) const {
  // The source is checked before anything is written, so an unknown one fails with an error about
  // the source and no branch is requested.
  if (!source.empty()) {
    if (Error err = requireRef(ctx, Client, repository, source, "branch, tag or commit")) return Fail(err);
  }
  sdk::CreateBranchOption opt;
  opt.BranchName = name;
  opt.OldRefName = source;
  auto r = repoConvert(
      ctx, Client, repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
        return api.Repositories.CreateBranch(c, owner, repo, opt);
      },
      [](const sdk::Branch& b) { return branchFrom(b); });
  if (r) return r;
  const Error& err = r.error();
  const transport::APIError* a = apiError(err);
  // A 500 is handled before the general classification, which does not get to see it.
  if (a != nullptr && a->Status == 500) return Fail(refusedBranch(repository, name, err, *a));
  // An empty repository can answer 404 too, so this comes before the 404 test, which would
  // otherwise look for a missing repository.
  if (Error empty = emptyRepository(err, repository, "first")) return Fail(empty);
  if (a != nullptr && a->Status == 404) {
    // When the repository does exist, the 404 falls through to Classify below.
    if (Error gone = missingRepository(ctx, Client, repository)) return Fail(gone);
  }
  Error classified = Classify(err, "branch", text::Quote(name), repository);
  // A 409 can also mean that a tag holds the name: "The branch with the same tag already exists."
  // becomes a conflict of kind "tag" instead of "branch".
  if (auto c = errors::As<ConflictError>(classified);
      c && a && text::ToLower(a->RawMessage).find("same tag") != std::string::npos) {
    // The classified error is held as const, so a copy is changed and wrapped in a new Error.
    auto tag = std::make_shared<ConflictError>(*c);
    tag->Kind = "tag";
    tag->Hint = "choose another branch name";
    return Fail(Error(std::shared_ptr<const ErrorNode>(std::move(tag))));
  }
  return Fail(classified);
}

Error Branches::Rename(const Ctx& ctx, const std::string& repository, const std::string& name,
                       const std::string& newName) const {
  sdk::RenameRepoBranchOption opt;
  opt.Name = newName;
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                       return api.Repositories.RenameRepoBranch(c, owner, repo, name, opt);
                     });
  if (!err) return {};
  // A not-found is about the old name, the one in the request path; other failures, such as a
  // conflict, are reported against the new name.
  if (IsNotFound(err)) return repositoryItemError(ctx, Client, repository, err, "branch", text::Quote(name));
  return Classify(err, "branch", text::Quote(newName), repository);
}

Error Branches::Delete(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                       return api.Repositories.DeleteRepoBranch(c, owner, repo, name);
                     });
  if (!err) return {};
  return repositoryItemError(ctx, Client, repository, err, "branch", text::Quote(name));
}

}  // namespace vn::services
