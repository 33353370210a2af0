// Branches and tags, and their protection rules.
#include "sdk/branches.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

// Puts an object around the bare id list for UpdateBranchProtectionPriorities, so the ids 4 and 1
// go out as {"ids":[4,1]}.
struct priorities {
  std::vector<std::int64_t> IDs;
};
VN_RECORD(priorities, VN_FIELD(IDs, "ids"));

}  // namespace

// An empty Error means valid, which is why callers can write if (auto err = opt.Validate()). The
// limits count bytes, not characters: 100 passes and 101 fails, and 34 characters of three UTF-8
// bytes each make 102 and fail. The two old names may both be empty, since only their length is
// checked.
Error CreateBranchOption::Validate() const {
  if (BranchName.empty()) return errors::New("BranchName is empty");
  if (BranchName.size() > 100) return errors::New("BranchName to long");
  if (OldBranchName.size() > 100) return errors::New("OldBranchName to long");
  if (OldRefName.size() > 100) return errors::New("OldRefName too long");
  return {};
}

Error RenameRepoBranchOption::Validate() const {
  if (Name.empty()) return errors::New("empty Name field");
  return {};
}

// OldCommitID and Force are not looked at, so an empty old commit id goes out as given.
Error UpdateRepoBranchRefOption::Validate() const {
  if (NewCommitID.empty()) return errors::New("empty NewCommitID field");
  return {};
}

// Message and Target may be empty here and are still written to the body.
Error CreateTagOption::Validate() const {
  if (TagName.empty()) return errors::New("TagName is required");
  return {};
}

// owner and repo are taken by value because escapeValidatePathSegments works on them through
// pointers, and the URL is then built from the same variables; the caller's strings stay
// untouched. A bad segment comes back through noSend before anything else happens. The other
// methods of the service here begin the same way.
Answer<std::vector<Branch>> RepositoriesService::ListRepoBranches(const Context& ctx, std::string owner,
                                                                  std::string repo, ListRepoBranchesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Branch>>(err);
  // Defaults go in before the query is built, as both the query string and the capacity hint read
  // opt.List and have to see the same page size.
  opt.List.setDefaults();
  return parsed<std::vector<Branch>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/branches?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<Branch> RepositoriesService::GetRepoBranch(const Context& ctx, std::string owner, std::string repo,
                                                  std::string branch) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Branch>(err);
  // The branch name is escaped apart from owner and repo, by a function that returns its text or
  // an error instead of editing its argument, so b must be tested before *b is used in the path.
  auto b = pathEscapeSegments(branch);
  if (!b) return noSend<Branch>(b.error());
  return parsed<Branch>(*client, ctx, "GET", fmt::format("/repos/{}/{}/branches/{}", owner, repo, *b));
}

// Checks run in the order path, version gates, options, JSON, and the first failure ends the call.
// With both a failing gate and an empty BranchName, the caller sees the gate's error.
Answer<Branch> RepositoriesService::CreateBranch(const Context& ctx, std::string owner, std::string repo,
                                                 const CreateBranchOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Branch>(err);
  if (auto err = gate(*client, ctx, "1.13.0")) return noSend<Branch>(err);
  // OldRefName brings a higher gate of its own. Its key is left out of the JSON when empty, so a
  // call without it needs just 1.13.0, while one naming an old ref must pass both 1.13.0 and
  // 1.20.0.
  if (!opt.OldRefName.empty())
    if (auto err = gate(*client, ctx, "1.20.0")) return noSend<Branch>(err);
  if (auto err = opt.Validate()) return noSend<Branch>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Branch>(body.error());
  return parsed<Branch>(*client, ctx, "POST", fmt::format("/repos/{}/{}/branches", owner, repo), &jsonHeader(), *body);
}

// The path carries the current name and the JSON body the new one: renaming dev to main sends a
// PATCH to the path ending in branches/dev with {"name":"main"}. The bool comes from the status
// code through statusIs; no branch record is parsed.
Answer<bool> RepositoriesService::RenameRepoBranch(const Context& ctx, std::string owner, std::string repo,
                                                   std::string branch, const RenameRepoBranchOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<bool>(err);
  auto b = pathEscapeSegments(branch);
  if (!b) return noSend<bool>(b.error());
  if (auto err = gate(*client, ctx, "1.24.0")) return noSend<bool>(err);
  if (auto err = opt.Validate()) return noSend<bool>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<bool>(body.error());
  return statusIs(client->getStatusCode(ctx, "PATCH", fmt::format("/repos/{}/{}/branches/{}", owner, repo, *b),
                                        &jsonHeader(), *body));
}

// Uses the same URL as the rename and differs by the method, PUT, and by the body. It has no
// version gate, so the options check follows directly on the path checks.
Answer<bool> RepositoriesService::UpdateRepoBranchRef(const Context& ctx, std::string owner, std::string repo,
                                                      std::string branch, const UpdateRepoBranchRefOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<bool>(err);
  auto b = pathEscapeSegments(branch);
  if (!b) return noSend<bool>(b.error());
  if (auto err = opt.Validate()) return noSend<bool>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<bool>(body.error());
  return statusIs(client->getStatusCode(ctx, "PUT", fmt::format("/repos/{}/{}/branches/{}", owner, repo, *b),
                                        &jsonHeader(), *body));
}

Answer<bool> RepositoriesService::DeleteRepoBranch(const Context& ctx, std::string owner, std::string repo,
                                                   std::string branch) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<bool>(err);
  auto b = pathEscapeSegments(branch);
  if (!b) return noSend<bool>(b.error());
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<bool>(err);
  return statusIs(
      client->getStatusCode(ctx, "DELETE", fmt::format("/repos/{}/{}/branches/{}", owner, repo, *b), nullptr, nullptr));
}

Answer<std::vector<Tag>> RepositoriesService::ListRepoTags(const Context& ctx, std::string owner, std::string repo,
                                                           ListRepoTagsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Tag>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Tag>>(*client, ctx, "GET",
                                  fmt::format("/repos/{}/{}/tags?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
                                  nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// Unlike a branch name, the tag goes through the same check as owner and repo, so tag itself, not
// a separate result, is put in the URL.
Answer<Tag> RepositoriesService::GetTag(const Context& ctx, std::string owner, std::string repo, std::string tag) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &tag})) return noSend<Tag>(err);
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<Tag>(err);
  return parsed<Tag>(*client, ctx, "GET", fmt::format("/repos/{}/{}/tags/{}", owner, repo, tag));
}

// Looks up by sha under git/tags, where GetTag uses the name under tags. The sha is handled purely
// as a path segment; its length and digits are not checked here.
Answer<AnnotatedTag> RepositoriesService::GetAnnotatedTag(const Context& ctx, std::string owner, std::string repo,
                                                          std::string sha) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return noSend<AnnotatedTag>(err);
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<AnnotatedTag>(err);
  return parsed<AnnotatedTag>(*client, ctx, "GET", fmt::format("/repos/{}/{}/git/tags/{}", owner, repo, sha));
}

// The tag name travels in the body, so it needs the Validate check but no path escaping. An empty
// TagName is reported after the gate and before any JSON is made.
Answer<Tag> RepositoriesService::CreateTag(const Context& ctx, std::string owner, std::string repo,
                                           const CreateTagOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Tag>(err);
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<Tag>(err);
  if (auto err = opt.Validate()) return noSend<Tag>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Tag>(body.error());
  return parsed<Tag>(*client, ctx, "POST", fmt::format("/repos/{}/{}/tags", owner, repo), &jsonHeader(), *body);
}

// Its gate, 1.14.0, is lower than the 1.15.0 of the other gated tag calls, so sharing one constant
// among them would change what this call accepts. No record is parsed, hence the None result.
Answer<> RepositoriesService::DeleteTag(const Context& ctx, std::string owner, std::string repo, std::string tag) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &tag})) return noSend<None>(err);
  if (auto err = gate(*client, ctx, "1.14.0")) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/tags/{}", owner, repo, tag),
                                               nullptr, nullptr);
}

// Protection rules -------------------------------------------------------------

Answer<std::vector<BranchProtection>> RepositoriesService::ListBranchProtections(const Context& ctx, std::string owner,
                                                                                 std::string repo,
                                                                                 ListBranchProtectionsOptions opt) {
  using L = std::vector<BranchProtection>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<L>(err);
  // Get, create, edit and delete below use this same gate; the priority update has none.
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<L>(err);
  // The page goes out as given: callers pass a zero one to get every rule.
  return parsed<L>(*client, ctx, "GET",
                   fmt::format("/repos/{}/{}/branch_protections?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
                   nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// A rule is addressed by name, which joins owner and repo in the path check because it becomes the
// last segment of the URL.
Answer<BranchProtection> RepositoriesService::GetBranchProtection(const Context& ctx, std::string owner,
                                                                  std::string repo, std::string name) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<BranchProtection>(err);
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<BranchProtection>(err);
  return parsed<BranchProtection>(*client, ctx, "GET",
                                  fmt::format("/repos/{}/{}/branch_protections/{}", owner, repo, name));
}

// CreateBranchProtectionOption has no Validate, so the options go out unchecked and refusing an
// unusable rule is left to the server. The names sit in the body, not in the path.
Answer<BranchProtection> RepositoriesService::CreateBranchProtection(const Context& ctx, std::string owner,
                                                                     std::string repo,
                                                                     const CreateBranchProtectionOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<BranchProtection>(err);
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<BranchProtection>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<BranchProtection>(body.error());
  return parsed<BranchProtection>(*client, ctx, "POST", fmt::format("/repos/{}/{}/branch_protections", owner, repo),
                                  &jsonHeader(), *body);
}

// name selects the rule through the URL alone: the edit options hold neither a branch name nor a
// rule name, so this call has no way to rename a rule.
Answer<BranchProtection> RepositoriesService::EditBranchProtection(const Context& ctx, std::string owner,
                                                                   std::string repo, std::string name,
                                                                   const EditBranchProtectionOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<BranchProtection>(err);
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<BranchProtection>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<BranchProtection>(body.error());
  return parsed<BranchProtection>(*client, ctx, "PATCH",
                                  fmt::format("/repos/{}/{}/branch_protections/{}", owner, repo, name), &jsonHeader(),
                                  *body);
}

Answer<> RepositoriesService::DeleteBranchProtection(const Context& ctx, std::string owner, std::string repo,
                                                     std::string name) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<None>(err);
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/branch_protections/{}", owner, repo, name), nullptr, nullptr);
}

// Sends the ids in the order given, with no check here for duplicates or an empty list. The reply
// is judged by its status code through expectStatus, and no rules are read back.
Answer<> RepositoriesService::UpdateBranchProtectionPriorities(const Context& ctx, std::string owner, std::string repo,
                                                               const std::vector<std::int64_t>& ids) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto body = jsonBody(priorities{ids});
  if (!body) return noSend<None>(body.error());
  return expectStatus(client->getStatusCode(
      ctx, "POST", fmt::format("/repos/{}/{}/branch_protections/priority", owner, repo), &jsonHeader(), *body));
}

// The page is sent as the caller set it: setDefaults is not called, in contrast to ListRepoTags. A
// caller that wants particular paging has to fill in opt.List beforehand.
Answer<std::vector<TagProtection>> RepositoriesService::ListTagProtection(const Context& ctx, std::string owner,
                                                                          std::string repo,
                                                                          ListRepoTagProtectionsOptions opt) {
  using L = std::vector<TagProtection>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<L>(err);
  if (auto err = gate(*client, ctx, "1.23.0")) return noSend<L>(err);
  return parsed<L>(*client, ctx, "GET",
                   fmt::format("/repos/{}/{}/tag_protections?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
                   nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// A tag rule is addressed by number, so id needs no escaping: 7 gives a path ending in
// tag_protections/7. Zero and negative values are not refused here and reach the URL as they are.
Answer<TagProtection> RepositoriesService::GetTagProtection(const Context& ctx, std::string owner, std::string repo,
                                                            std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<TagProtection>(err);
  if (auto err = gate(*client, ctx, "1.23.0")) return noSend<TagProtection>(err);
  return parsed<TagProtection>(*client, ctx, "GET", fmt::format("/repos/{}/{}/tag_protections/{}", owner, repo, id));
}

Answer<TagProtection> RepositoriesService::CreateTagProtection(const Context& ctx, std::string owner, std::string repo,
                                                               const CreateTagProtectionOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<TagProtection>(err);
  if (auto err = gate(*client, ctx, "1.23.0")) return noSend<TagProtection>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<TagProtection>(body.error());
  return parsed<TagProtection>(*client, ctx, "POST", fmt::format("/repos/{}/{}/tag_protections", owner, repo),
                               &jsonHeader(), *body);
}

// Unlike the edit of a branch rule, this one can carry a new pattern, since the id in the URL and
// not the pattern identifies the rule.
Answer<TagProtection> RepositoriesService::EditTagProtection(const Context& ctx, std::string owner, std::string repo,
                                                             std::int64_t id, const EditTagProtectionOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<TagProtection>(err);
  if (auto err = gate(*client, ctx, "1.23.0")) return noSend<TagProtection>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<TagProtection>(body.error());
  return parsed<TagProtection>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/tag_protections/{}", owner, repo, id),
                               &jsonHeader(), *body);
}

// Goes through the same client call as DeleteTag and DeleteBranchProtection, so a failed delete is
// reported in the same way by all three.
Answer<> RepositoriesService::DeleteTagProtection(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  if (auto err = gate(*client, ctx, "1.23.0")) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/tag_protections/{}", owner, repo, id), nullptr, nullptr);
}

}  // namespace vn::sdk
