// The repository service's changes: create, edit, topics, delete, transfer,
// fork, and the server-side updates of forks and mirrors.
#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/lookups.h"
#include "internal/services/name_or_id.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// The edit as sent: only the values present, under the forge's keys.
struct editBody {
  // The fields must keep the order in which bodyOf lists its values. Most are optional booleans,
  // so two swapped ones would still compile and send the wrong setting.
  std::optional<bool> ActionsEnabled;
  std::optional<std::string> Name;
  std::optional<std::string> Website;
  std::optional<std::string> DefaultBranch;
  std::optional<std::string> Description;
  std::optional<bool> Private;
  std::optional<bool> Archived;
  std::optional<bool> Template;
  std::optional<bool> Issues;
  std::optional<bool> Wiki;
  std::optional<bool> PullRequests;
  std::optional<bool> Projects;
  std::optional<bool> MergeCommits;
  std::optional<bool> Squash;
  std::optional<bool> Rebase;
  std::optional<bool> ManualMerge;
  std::optional<bool> DetectMerge;
  std::optional<sdk::MergeStyle> MergeStyle;
  std::optional<bool> DeleteBranch;
};
// An absent optional is left out, but a present one is sent even when it is false or an empty
// string; that is how a wiki is turned off or a description cleared. A new field needs its entry
// here, in the struct, in bodyOf and in RepositoryEdit::empty.
VN_RECORD(editBody, VN_FIELD(ActionsEnabled, "has_actions,omitempty"), VN_FIELD(Name, "name,omitempty"),
          VN_FIELD(Website, "website,omitempty"), VN_FIELD(DefaultBranch, "default_branch,omitempty"),
          VN_FIELD(Description, "description,omitempty"), VN_FIELD(Private, "private,omitempty"),
          VN_FIELD(Archived, "archived,omitempty"), VN_FIELD(Template, "template,omitempty"),
          VN_FIELD(Issues, "has_issues,omitempty"), VN_FIELD(Wiki, "has_wiki,omitempty"),
          VN_FIELD(PullRequests, "has_pull_requests,omitempty"), VN_FIELD(Projects, "has_projects,omitempty"),
          VN_FIELD(MergeCommits, "allow_merge_commits,omitempty"), VN_FIELD(Squash, "allow_squash_merge,omitempty"),
          VN_FIELD(Rebase, "allow_rebase,omitempty"), VN_FIELD(ManualMerge, "allow_manual_merge,omitempty"),
          VN_FIELD(DetectMerge, "autodetect_manual_merge,omitempty"),
          VN_FIELD(MergeStyle, "default_merge_style,omitempty"),
          VN_FIELD(DeleteBranch, "default_delete_branch_after_merge,omitempty"));

// Copies by position through aggregate initialization, not by name, so this list follows the field
// order of editBody.
editBody bodyOf(const RepositoryEdit& e) {
  return {e.ActionsEnabled, e.Name,        e.Website,     e.DefaultBranch, e.Description, e.Private,      e.Archived,
          e.Template,       e.Issues,      e.Wiki,        e.PullRequests,  e.Projects,    e.MergeCommits, e.Squash,
          e.Rebase,         e.ManualMerge, e.DetectMerge, e.MergeStyle,    e.DeleteBranch};
}

// The same "exists" conflict naming another key.
Error rekeyed(const Error& err, const std::string& key) {
  const auto* c = errors::As<ConflictError>(err);
  // Any other error, and a conflict for another reason, passes through unchanged.
  if (c == nullptr || c->Reason != "exists") return err;
  // Kind, scope, hint and cause are carried over; only the key changes, for example from o/r to
  // o/taken after a refused rename.
  return conflict(c->Reason, c->Kind, key, c->Scope, c->Hint, c->Err);
}

// A response can be null, for instance when the request never got an answer, and then matches no
// status.
bool statusIs(const sdk::ResponsePtr& resp, int status) { return resp && resp->StatusCode() == status; }

// Returns the forge's own wording, or an empty string when the error did not come from its API.
// Searching the empty string finds nothing, so callers need no separate check.
std::string serverMessage(const Error& err) {
  const auto* a = apiError(err);
  return a ? a->RawMessage : std::string();
}

}  // namespace

// Tests presence and not value: an edit that sets Wiki to false is not empty.
bool RepositoryEdit::empty() const {
  return !ActionsEnabled && !Name && !Website && !DefaultBranch && !Description && !Private && !Archived && !Template &&
         !Issues && !Wiki && !PullRequests && !Projects && !MergeCommits && !Squash && !Rebase && !ManualMerge &&
         !DetectMerge && !MergeStyle && !DeleteBranch;
}

// An empty owner creates under the signed-in account. A named owner is first taken for an
// organization, and a 404 there leads to the administration route in createForUser, as the name
// may belong to a user.
Result<Repository> Repositories::Create(const Ctx& ctx, const std::string& owner, const RepositoryOptions& o) const {
  sdk::CreateRepoOption opt;
  opt.Name = o.Name;
  opt.Description = o.Description;
  opt.Private = o.Private;
  opt.AutoInit = o.AutoInit;
  opt.DefaultBranch = o.DefaultBranch;
  opt.IssueLabels = o.Labels;
  opt.Gitignores = o.Gitignores;
  opt.License = o.License;
  opt.Readme = o.Readme;
  opt.Template = o.Template;
  opt.TrustModel = o.TrustModel;
  opt.ObjectFormatName = o.ObjectFormat;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return owner.empty() ? api.Repositories.CreateRepo(c, opt) : api.Repositories.CreateOrgRepo(c, owner, opt);
  });
  if (!a.Err) return repositoryFrom(a.Value);
  // Only a 404 for a named owner triggers the second attempt; other failures, such as a name
  // already in use, are classified as they stand.
  if (!owner.empty() && hasStatus(a.Err, 404)) {
    // The first error goes along so that a later not-found answer can keep it as its cause.
    auto made = createForUser(ctx, owner, a.Err, opt);
    if (!made) return Fail(made.error());
    return repositoryFrom(*made);
  }
  return Fail(Classify(a.Err, "repository", "", ""));
}

// Second attempt of Create, through the administration route, which needs site administrator
// rights. It returns the raw record, and the caller converts it.
Result<sdk::Repository> Repositories::createForUser(const Ctx& ctx, const std::string& owner, const Error& first,
                                                    const sdk::CreateRepoOption& option) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.CreateRepo(c, owner, option); });
  if (!a.Err) return a.Value;
  if (hasStatus(a.Err, 403) && !userExists(ctx, Client, owner)) {
    return Fail(errors::Format(
        "{} is a user, not an organization; only site administrators can create repositories for other users", owner));
  }
  // What remains of the 403 and 404 answers is reported as an unknown organization, with the
  // organization route's error as the cause. The 403 check above has to come first, since this
  // condition would take those answers too.
  if (hasStatus(a.Err, 404) || hasStatus(a.Err, 403))
    return Fail(notFound("organization", text::Quote(owner), "", first));
  return Fail(Classify(a.Err, "repository", "", ""));
}

// Sends the PATCH with its own editBody instead of a typed option struct, so that exactly the
// present values reach the forge. The lambda fills an Answer by hand, as repoCall expects one from
// its callback.
Result<Repository> Repositories::Edit(const Ctx& ctx, const std::string& repository, const RepositoryEdit& e) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      // Local copies, because the escaping step works through pointers and the
                      // parameters are const.
                      std::string o = owner, n = name;
                      sdk::Answer<sdk::Repository> out;
                      // The assignment inside the condition is intended: a segment that cannot be
                      // escaped ends the call before any request is made.
                      if ((out.Err = sdk::escapeValidatePathSegments({&o, &n}))) return out;
                      auto body = sdk::jsonBody(bodyOf(e));
                      if (!body) {
                        out.Err = body.error();
                        return out;
                      }
                      auto a = api.getParsedResponseWithAuth(c, "PATCH", fmt::format("/repos/{}/{}", o, n),
                                                             &sdk::jsonHeader(), std::move(*body), out.Value);
                      out.Resp = a.Resp;
                      out.Err = a.Err;
                      return out;
                    });
  if (r) return repositoryFrom(*r);
  // For a malformed name the error already says what is wrong, and it did not come from the forge,
  // so it is not classified.
  if (!splitRepository(repository)) return Fail(r.error());
  Error err = Classify(r.error(), "repository", repository, "");
  // A name conflict concerns the new name, not the repository being edited: renaming o/r to taken
  // must report o/taken. The slash is sure to be there, because splitRepository succeeded above.
  if (e.Name) err = rekeyed(err, repository.substr(0, repository.find('/')) + "/" + *e.Name);
  return Fail(err);
}

// Reads a single page of at most 50 topics and follows no further page.
Result<std::vector<std::string>> Repositories::Topics(const Ctx& ctx, const std::string& repository) const {
  return repoCall(ctx, Client, repository,
                  [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                    return api.Repositories.ListRepoTopics(c, owner, name, {listOptions(50, 1)});
                  });
}

// Passes the given list on whole; the current topics are not read or merged first.
Error Repositories::SetTopics(const Ctx& ctx, const std::string& repository,
                              const std::vector<std::string>& topics) const {
  return repoDo(ctx, Client, repository,
                [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return api.Repositories.SetRepoTopics(c, owner, name, topics);
                });
}

Error Repositories::Delete(const Ctx& ctx, const std::string& repository) const {
  Error err = repoDo(ctx, Client, repository,
                     [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Repositories.DeleteRepo(c, owner, name);
                     });
  // An Error that tests false means success. Success and a malformed name return as they are, and
  // only a failure for a well-formed name is classified.
  if (!err || !splitRepository(repository)) return err;
  return Classify(err, "repository", repository, "");
}

Result<RepositoryTransfer> Repositories::Transfer(const Ctx& ctx, const std::string& repository,
                                                  const std::string& newOwner,
                                                  const std::vector<std::int64_t>& teamIDs) const {
  // Split here rather than through repoCall, since the name part is needed again for the conflict
  // key at the end.
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  sdk::TransferRepoOption opt;
  opt.NewOwner = newOwner;
  // Left unset without teams, which goes out as null and not as an empty array.
  if (!teamIDs.empty()) opt.TeamIDs = teamIDs;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Repositories.TransferRepo(c, parts->first, parts->second, opt);
  });
  if (!a.Err) {
    RepositoryTransfer out;
    // RepositoryTransfer extends Repository, so the cast fills the base part and leaves Pending to
    // the next line.
    static_cast<Repository&>(out) = repositoryFrom(a.Value);
    // A 201 means the new owner still has to accept; any other success counts as done.
    out.Pending = statusIs(a.Resp, 201);
    return out;
  }
  // A 404 can mean either the new owner or the repository, and only the message tells them apart.
  // Without "new owner" in it, the classification below blames the repository.
  if (hasStatus(a.Err, 404) && serverMessage(a.Err).find("new owner") != std::string::npos) {
    return Fail(notFound("user or organization", text::Quote(newOwner), "", a.Err));
  }
  if (hasStatus(a.Err, 409)) {
    return Fail(Error::Make<RefusedError>(
        "a transfer of " + repository + " is already pending; its new owner must accept or reject it first", a.Err));
  }
  // A name conflict arises at the target, so moving o/r to n reports n/r as the existing
  // repository.
  return Fail(rekeyed(Classify(a.Err, "repository", repository, ""), newOwner + "/" + parts->second));
}

// Creates a fork or, when the forge says one exists already, finds it and returns it with the flag
// true. Callers can thus repeat the call and get the same fork.
Result<ForkResult> Repositories::Fork(const Ctx& ctx, const std::string& repository, const ForkOptions& o) const {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  sdk::CreateForkOption opt;
  // Empty strings leave the options unset, which sends null and lets the forge choose the account
  // and the name.
  if (!o.Organization.empty()) opt.Organization = o.Organization;
  if (!o.Name.empty()) opt.Name = o.Name;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Repositories.CreateFork(c, parts->first, parts->second, opt);
  });
  if (!a.Err) return ForkResult{repositoryFrom(a.Value), false};
  if (hasStatus(a.Err, 404)) {
    // With an organization given, a 404 may concern it or the source repository, so a further look
    // at the repository decides which one is named.
    if (!o.Organization.empty() && !missingRepository(ctx, Client, repository)) {
      return Fail(notFound("organization", text::Quote(o.Organization), "", a.Err));
    }
    return Fail(Classify(a.Err, "repository", repository, ""));
  }
  // Both the status and the wording must match; any other conflict, such as a name in use, is
  // returned as it is.
  if (!hasStatus(a.Err, 409) || serverMessage(a.Err).find("already forked") == std::string::npos) return Fail(a.Err);
  std::string owner = o.Organization;
  // No organization means the fork belongs to the signed-in account, whose login is needed for the
  // search.
  if (owner.empty()) {
    auto me = CurrentAccount(ctx, Client);
    if (!me) return Fail(me.error());
    owner = *me;
  }
  // Reads every page of forks, 50 at a time, as the wanted one may be anywhere in the list.
  auto forks = callAll<sdk::Repository>(ctx, Client, 50,
                                        [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
                                          return api.Repositories.ListForks(c, parts->first, parts->second, {l});
                                        });
  if (!forks) return Fail(forks.error());
  for (const auto& f : *forks) {
    // The owner can be null in a listing, so it is tested before use. Logins are compared without
    // regard to case: "Al" matches "al".
    if (!f.Owner || !foldEqual(f.Owner->UserName, owner)) continue;
    // The name comes from the listing, not from o.Name, because the earlier fork may be called
    // something else, such as al/r2 for o/r.
    auto fork = View(ctx, f.FullName);
    if (!fork) return Fail(fork.error());
    return ForkResult{std::move(*fork), true};
  }
  // No fork of this owner was found, so the original refusal stands.
  return Fail(a.Err);
}

// Asks for a fast-forward only (the true below), so a fork with commits of its own is not given a
// merge commit. Returns how the forge updated the branch, such as "fast-forward".
Result<std::string> Repositories::MergeUpstream(const Ctx& ctx, const std::string& repository,
                                                const std::string& branch) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.MergeUpstream(c, owner, name, sdk::MergeUpstreamRequest{branch, true});
                    });
  if (!r) return Fail(r.error());
  return r->MergeStyle;
}

// Asks the forge to sync the mirror. An error that tests false means the request was accepted.
Error Repositories::MirrorSync(const Ctx& ctx, const std::string& repository) const {
  return repoDo(ctx, Client, repository,
                [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return api.Repositories.MirrorSync(c, owner, name);
                });
}

}  // namespace vn::services
