// Git data and server-side git hooks.
#include "sdk/git.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

std::string withoutRefsPrefix(const std::string& ref) {
  if (ref.size() > 4 && text::HasPrefix(ref, "refs/")) return ref.substr(5);
  return ref;
}

}  // namespace

Answer<std::vector<Reference>> GitService::GetRepoRefs(const Context& ctx, std::string owner, std::string repo,
                                                       const std::string& ref) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  auto r = pathEscapeSegments(withoutRefsPrefix(ref));
  if (!r) return {{}, nullptr, r.error()};
  auto a = client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/git/refs/{}", owner, repo, *r), nullptr,
                                       nullptr);
  if (a.Err) return {{}, a.Resp, a.Err};
  Reference one;
  auto v = data::ParseJSON(a.Value);
  Error first = v ? data::FromValue(*v, one) : v.error();
  if (!first) return {{std::move(one)}, a.Resp, {}};
  std::vector<Reference> refs;
  Error second = v ? data::Codec<std::vector<Reference>>::Decode(*v, refs, &a.Resp->Nulls) : v.error();
  if (second)
    return {{},
            a.Resp,
            errors::Format("unmarshalling failed for both single and multiple refs: {} and {}", first.Message(),
                           second.Message())};
  if (refs.empty()) return {{}, a.Resp, errors::New("unexpected response: an array of refs with length 0")};
  return {std::move(refs), a.Resp, {}};
}

Answer<Reference> GitService::GetRepoRef(const Context& ctx, std::string owner, std::string repo,
                                         const std::string& ref) {
  auto a = GetRepoRefs(ctx, std::move(owner), std::move(repo), ref);
  if (a.Err) return {{}, a.Resp, a.Err};
  std::string want = "refs/" + withoutRefsPrefix(ref);
  for (auto& r : a.Value)
    if (r.Ref == want) return {std::move(r), a.Resp, {}};
  return {{}, a.Resp, errors::New("no exact match found for this ref")};
}

Answer<std::vector<Reference>> GitService::ListAllGitRefs(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return parsed<std::vector<Reference>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/git/refs", owner, repo));
}

Answer<GitBlobResponse> GitService::GetBlob(const Context& ctx, std::string owner, std::string repo, std::string sha) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return {{}, nullptr, err};
  return parsed<GitBlobResponse>(*client, ctx, "GET", fmt::format("/repos/{}/{}/git/blobs/{}", owner, repo, sha));
}

Answer<GitNote> GitService::GetRepoNote(const Context& ctx, std::string owner, std::string repo, std::string sha,
                                        const GetRepoNoteOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return {{}, nullptr, err};
  std::string path = fmt::format("/repos/{}/{}/git/notes/{}", owner, repo, sha);
  transport::QueryValues q;
  if (opt.Verification) q["verification"] = {*opt.Verification ? "true" : "false"};
  if (opt.Files) q["files"] = {*opt.Files ? "true" : "false"};
  if (!q.empty()) path += "?" + encodeQuery(q);
  return parsed<GitNote>(*client, ctx, "GET", path);
}

Answer<GitTreeResponse> GitService::GetTrees(const Context& ctx, std::string owner, std::string repo,
                                             ListTreeOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &opt.Ref})) return {{}, nullptr, err};
  opt.List.setDefaults();
  std::string path = fmt::format("/repos/{}/{}/git/trees/{}?{}", owner, repo, opt.Ref,
                                 encodeQuery(opt.List.getURLQuery()));
  if (opt.Recursive) path += "&recursive=1";
  return parsed<GitTreeResponse>(*client, ctx, "GET", path);
}

Answer<std::vector<GitHook>> GitService::ListRepoGitHooks(const Context& ctx, std::string owner, std::string repo,
                                                          ListRepoGitHooksOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  opt.List.setDefaults();
  return parsed<std::vector<GitHook>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/hooks/git?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<GitHook> GitService::GetRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &id})) return {{}, nullptr, err};
  return parsed<GitHook>(*client, ctx, "GET", fmt::format("/repos/{}/{}/hooks/git/{}", owner, repo, id));
}

Answer<> GitService::EditRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id,
                                     const EditGitHookOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &id})) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return client->doRequestWithStatusHandleAuth(ctx, "PATCH", fmt::format("/repos/{}/{}/hooks/git/{}", owner, repo, id),
                                               &jsonHeader(), *body);
}

Answer<> GitService::DeleteRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &id})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/hooks/git/{}", owner, repo, id),
                                               nullptr, nullptr);
}

}  // namespace vn::sdk
