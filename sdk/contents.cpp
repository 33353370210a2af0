// Repository contents: raw and media reads, tree entries and file writes.
#include "sdk/contents.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

// Every file path is escaped piece by piece, so "?", "#" and "%" in a name
// stay part of the path and "." or ".." cannot climb out of it.
Result<std::string> filePath(std::string_view path) { return pathEscapeSegments(path); }

// The path of a read whose only query is an optional ref.
std::string withRef(std::string path, const std::string& ref) {
  // No ref means no "?" at all, so a read of "a b" through media ends in media/a%20b.
  if (ref.empty()) return path;
  // The path must not carry a query yet, since "?" is added unconditionally. With ref "v1",
  // ".../file-contents" becomes ".../file-contents?ref=v1".
  return path + "?" + encodeQuery({{"ref", {ref}}});
}

}  // namespace

// An empty Error means the options are usable. Both multi-file reads call this before they encode
// anything, so an empty list is refused without a request.
Error GetFilesOptions::Validate() const {
  if (Files.empty()) return errors::New("empty Files field");
  return {};
}

// Hands back the open body stream, which the caller has to close, as GetFile does. An error status
// still comes with a stream, over the error answer's bytes, so Err and Value can both be set; a
// failed check gives no stream.
Answer<transport::BodyPtr> RepositoriesService::GetFileReader(const Context& ctx, std::string owner, std::string repo,
                                                              std::string ref, std::string filepath, bool resolveLFS) {
  // Both names are rewritten in place with their escaped form, which is why they are taken by
  // value. An empty owner fails here with "path segment [0] is empty".
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<transport::BodyPtr>(err);
  // Only the media route depends on the server's version; a raw read skips this check.
  if (resolveLFS)
    if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.17.0")))
      return noSend<transport::BodyPtr>(err);
  auto fp = filePath(filepath);
  if (!fp) return noSend<transport::BodyPtr>(fp.error());
  // The ref key is sent even when ref is empty, giving "?ref=", unlike the reads that go through
  // withRef. A slash in the ref is escaped, so "feature/x" becomes "feature%2Fx".
  return client->getResponseReader(ctx, "GET",
                                   fmt::format("/repos/{}/{}/{}/{}?ref={}", owner, repo, resolveLFS ? "media" : "raw",
                                               *fp, transport::QueryEscape(ref)),
                                   nullptr, nullptr);
}

Answer<std::string> RepositoriesService::GetFile(const Context& ctx, std::string owner, std::string repo,
                                                 std::string ref, std::string filepath, bool resolveLFS) {
  // Path checks, the version check and escaping all happen in GetFileReader; this method adds
  // reading the stream to its end.
  auto r = GetFileReader(ctx, std::move(owner), std::move(repo), std::move(ref), std::move(filepath), resolveLFS);
  // Tests Value and not Err, because an error answer also has a stream worth reading. Without a
  // stream there is nothing to read or close.
  if (!r.Value) return {{}, r.Resp, r.Err};
  // The whole file is held in memory. The stream is closed before the result is examined, so a
  // failed read releases it too.
  auto data = transport::ReadAll(*r.Value);
  (void)r.Value->Close();
  // A read failure takes the place of any error the answer itself carried.
  if (!data) return {{}, r.Resp, data.error()};
  // Err is passed on beside the data: a 404 with the body {"message":"gone"} returns those bytes
  // together with the error "gone".
  return {std::move(*data), r.Resp, r.Err};
}

namespace {

// Shared fetch of GetContents and ListContents. One URL serves both a file (a JSON object) and a
// directory (a JSON array), so the text is returned undecoded and each caller tries the shape it
// expects.
Answer<std::string> dirOrFile(Client& c, const Context& ctx, std::string owner, std::string repo,
                              const std::string& ref, std::string_view filepath) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  // Cuts one slash at most: "/docs/a b.md" becomes "docs/a b.md" and is then escaped to
  // "docs/a%20b.md". The emptiness test must come first, since front() on an empty view is
  // undefined.
  if (!filepath.empty() && filepath.front() == '/') filepath.remove_prefix(1);
  auto fp = filePath(filepath);
  if (!fp) return noSend<std::string>(fp.error());
  return c.getResponseWithAuth(
      ctx, "GET", fmt::format("/repos/{}/{}/contents/{}?ref={}", owner, repo, *fp, transport::QueryEscape(ref)),
      nullptr, nullptr);
}

}  // namespace

Answer<ContentsResponse> RepositoriesService::GetContents(const Context& ctx, std::string owner, std::string repo,
                                                          std::string ref, std::string filepath) {
  auto a = dirOrFile(*client, ctx, std::move(owner), std::move(repo), ref, filepath);
  // Has to precede decoding: an error body such as {"message":"not found"} is a JSON object as
  // well and could pass for a file entry.
  if (a.Err) return {{}, a.Resp, a.Err};
  ContentsResponse out;
  // FromJSON returns an error on failure, and any decoding failure is reported with this text. The
  // usual case is an array such as [{"name":"a"}], which does not fit a single record.
  if (data::FromJSON(a.Value, out)) return {{}, a.Resp, errors::New("expect file, got directory")};
  return {std::move(out), a.Resp, {}};
}

Answer<std::vector<ContentsResponse>> RepositoriesService::ListContents(const Context& ctx, std::string owner,
                                                                        std::string repo, std::string ref,
                                                                        std::string filepath) {
  auto a = dirOrFile(*client, ctx, std::move(owner), std::move(repo), ref, filepath);
  if (a.Err) return {{}, a.Resp, a.Err};
  std::vector<ContentsResponse> out;
  // The mirror image of GetContents: an object does not fit a vector. Resp is dereferenced here,
  // so this line relies on the a.Err return above.
  if (data::FromJSON(a.Value, out, a.Resp->Nulls)) return {{}, a.Resp, errors::New("expect directory, got file")};
  return {std::move(out), a.Resp, {}};
}

// Chooses the branch name that a write sends. The callers pass owner and repo as they were before
// escaping, because the names go on to GetRepo.
Result<std::string> RepositoriesService::setDefaultBranchForOldVersions(const Context& ctx, const std::string& owner,
                                                                        const std::string& repo, std::string branch) {
  // The version is looked up before the branch is considered, so a write with a named branch goes
  // through this check too.
  auto old = older(*client, ctx, "1.12.0");
  if (!old) return Fail(old.error());
  // With 1.20.0 and an empty branch the result is empty; with 1.11.0 and "dev" it is "dev". Only
  // an old server with an empty branch goes on to the lookup.
  if (!*old || !branch.empty()) return branch;
  // Servers before 1.12 did not pick the default branch themselves.
  auto r = GetRepo(ctx, owner, repo);
  // A failed lookup stops the write, so no request goes out with an unresolved branch.
  if (r.Err) return Fail(r.Err);
  return r.Value.DefaultBranch;
}

// Common path of CreateFile and UpdateFile. Opt needs a FileOptions member and a JSON mapping, and
// is taken by value because its branch is overwritten. Names and path are checked first, so a bad
// path fails before any version or repository lookup.
template <class Opt>
Answer<FileResponse> RepositoriesService::writeFile(const Context& ctx, std::string_view method, std::string owner,
                                                    std::string repo, const std::string& filepath, Opt opt) {
  // The copies must be taken before the next line, which rewrites owner and repo in place. The
  // lookup needs the real names, while the URL needs the escaped ones.
  auto plainOwner = owner, plainRepo = repo;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<FileResponse>(err);
  auto fp = filePath(filepath);
  if (!fp) return noSend<FileResponse>(fp.error());
  auto branch = setDefaultBranchForOldVersions(ctx, plainOwner, plainRepo, opt.FileOptions.BranchName);
  if (!branch) return noSend<FileResponse>(branch.error());
  // Must come before jsonBody, which encodes the options as they stand at that moment.
  opt.FileOptions.BranchName = *branch;
  auto body = jsonBody(opt);
  if (!body) return noSend<FileResponse>(body.error());
  return parsed<FileResponse>(*client, ctx, method, fmt::format("/repos/{}/{}/contents/{}", owner, repo, *fp),
                              &jsonHeader(), *body);
}

Answer<FileResponse> RepositoriesService::CreateFile(const Context& ctx, std::string owner, std::string repo,
                                                     std::string filepath, CreateFileOptions opt) {
  return writeFile(ctx, "POST", std::move(owner), std::move(repo), filepath, std::move(opt));
}

// The URL is built as in CreateFile; the PUT method and the extra "sha" and "from_path" keys set
// the update apart.
Answer<FileResponse> RepositoriesService::UpdateFile(const Context& ctx, std::string owner, std::string repo,
                                                     std::string filepath, UpdateFileOptions opt) {
  return writeFile(ctx, "PUT", std::move(owner), std::move(repo), filepath, std::move(opt));
}

// Takes the same steps as writeFile up to the request, then judges the answer by its status code
// instead of decoding a body.
Answer<> RepositoriesService::DeleteFile(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                         DeleteFileOptions opt) {
  auto plainOwner = owner, plainRepo = repo;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto fp = filePath(filepath);
  if (!fp) return noSend<None>(fp.error());
  auto branch = setDefaultBranchForOldVersions(ctx, plainOwner, plainRepo, opt.FileOptions.BranchName);
  if (!branch) return noSend<None>(branch.error());
  opt.FileOptions.BranchName = *branch;
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  auto a = client->getStatusCode(ctx, "DELETE", fmt::format("/repos/{}/{}/contents/{}", owner, repo, *fp),
                                 &jsonHeader(), *body);
  // Covers requests that failed outright. An error status is not an Err here, so a 404 passes this
  // line and is caught by the next one.
  if (a.Err) return {{}, a.Resp, a.Err};
  // Only 200 and 204 count as success; even 201 gives "unexpected Status: 201". The server's own
  // message is not part of the error, but Resp is still returned.
  if (a.Value != 200 && a.Value != 204) return {{}, a.Resp, errors::Format("unexpected Status: {}", a.Value)};
  return {{}, a.Resp, {}};
}

// File paths travel inside the JSON body, so they do not go through filePath. There is no
// default-branch lookup either: an empty BranchName is left out of the body. An empty Files list
// is sent as "files":[].
Answer<FileResponse> RepositoriesService::ChangeFiles(const Context& ctx, std::string owner, std::string repo,
                                                      const ChangeFilesOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<FileResponse>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<FileResponse>(body.error());
  return parsed<FileResponse>(*client, ctx, "POST", fmt::format("/repos/{}/{}/contents", owner, repo), &jsonHeader(),
                              *body);
}

// Sends the path list as JSON text inside the query key "body", so the request stays a GET without
// a body. PostRepoFileContents takes the same options in a real body, which keeps the list out of
// the URL.
Answer<std::vector<ContentsResponse>> RepositoriesService::GetRepoFileContents(const Context& ctx, std::string owner,
                                                                               std::string repo, std::string ref,
                                                                               const GetFilesOptions& opt) {
  using Out = std::vector<ContentsResponse>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Out>(err);
  if (auto err = opt.Validate()) return noSend<Out>(err);
  auto text = encodeJSON(opt);
  if (!text) return noSend<Out>(text.error());
  // For the paths "a" and "b c" the text is {"files":["a","b c"]}; encodeQuery then escapes the
  // punctuation and turns the blank into "+".
  transport::QueryValues q{{"body", {*text}}};
  if (!ref.empty()) q["ref"] = {ref};
  return parsed<Out>(*client, ctx, "GET", fmt::format("/repos/{}/{}/file-contents?{}", owner, repo, encodeQuery(q)),
                     nullptr, nullptr, opt.Files.size());
}

Answer<std::vector<ContentsResponse>> RepositoriesService::PostRepoFileContents(const Context& ctx, std::string owner,
                                                                                std::string repo, std::string ref,
                                                                                const GetFilesOptions& opt) {
  using Out = std::vector<ContentsResponse>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Out>(err);
  if (auto err = opt.Validate()) return noSend<Out>(err);
  // Only the path list moves into the body; ref remains a query key and is dropped when empty.
  auto body = jsonBody(opt);
  if (!body) return noSend<Out>(body.error());
  return parsed<Out>(*client, ctx, "POST", withRef(fmt::format("/repos/{}/{}/file-contents", owner, repo), ref),
                     &jsonHeader(), *body, opt.Files.size());
}

Answer<ContentsExtResponse> RepositoriesService::GetContentsExt(const Context& ctx, std::string owner, std::string repo,
                                                                std::string filepath,
                                                                const GetContentsExtOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ContentsExtResponse>(err);
  auto fp = filePath(filepath);
  if (!fp) return noSend<ContentsExtResponse>(fp.error());
  transport::QueryValues q;
  if (!opt.Ref.empty()) q["ref"] = {opt.Ref};
  if (!opt.Includes.empty()) q["includes"] = {opt.Includes};
  std::string path = fmt::format("/repos/{}/{}/contents-ext/{}", owner, repo, *fp);
  // The "?" is added only when at least one option is set. Keys come out sorted and not in the
  // order set above, so "includes" precedes "ref".
  if (!q.empty()) path += "?" + encodeQuery(q);
  return parsed<ContentsExtResponse>(*client, ctx, "GET", path);
}

namespace {

// Common path of the three text reads below. kind goes into the URL without escaping, so it has to
// be a fixed word like those the callers pass.
Answer<std::string> rawRead(Client& c, const Context& ctx, std::string owner, std::string repo, std::string_view kind,
                            std::string_view filepath, const std::string& ref) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  auto fp = filePath(filepath);
  if (!fp) return noSend<std::string>(fp.error());
  return c.getResponseWithAuth(ctx, "GET", withRef(fmt::format("/repos/{}/{}/{}/{}", owner, repo, kind, *fp), ref),
                               nullptr, nullptr);
}

}  // namespace

// filepath comes before ref here, the reverse of GetFile and GetFileReader. Both are strings, so
// the compiler does not notice a swap.
Answer<std::string> RepositoriesService::GetEditorConfig(const Context& ctx, std::string owner, std::string repo,
                                                         std::string filepath, std::string ref) {
  return rawRead(*client, ctx, std::move(owner), std::move(repo), "editorconfig", filepath, ref);
}

// Uses the same media route as GetFile with resolveLFS, but makes no version check of its own and
// leaves an empty ref out of the URL.
Answer<std::string> RepositoriesService::GetRawFileOrLFS(const Context& ctx, std::string owner, std::string repo,
                                                         std::string filepath, std::string ref) {
  return rawRead(*client, ctx, std::move(owner), std::move(repo), "media", filepath, ref);
}

Answer<std::string> RepositoriesService::GetRawFile(const Context& ctx, std::string owner, std::string repo,
                                                    std::string filepath, std::string ref) {
  return rawRead(*client, ctx, std::move(owner), std::move(repo), "raw", filepath, ref);
}

}  // namespace vn::sdk
