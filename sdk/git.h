// Git data (references, trees, blobs, notes) and server-side git hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/commits.h"
#include "sdk/core.h"

namespace vn::sdk {

class Client;

struct GitObject {
  std::string Type;
  std::string SHA;
  std::string URL;
};
VN_RECORD(GitObject, VN_FIELD(Type, "type"), VN_FIELD(SHA, "sha"), VN_FIELD(URL, "url"));

struct Reference {
  std::string Ref;
  std::string URL;
  std::optional<GitObject> Object;
};
VN_RECORD(Reference, VN_FIELD(Ref, "ref"), VN_FIELD(URL, "url"), VN_FIELD(Object, "object"));

struct GitBlobResponse {
  std::string Content;
  std::string Encoding;
  std::string URL;
  std::string SHA;
  std::int64_t Size = 0;
};
VN_RECORD(GitBlobResponse, VN_FIELD(Content, "content"), VN_FIELD(Encoding, "encoding"), VN_FIELD(URL, "url"),
          VN_FIELD(SHA, "sha"), VN_FIELD(Size, "size"));

struct GitNote {
  std::string Message;
  std::optional<sdk::Commit> Commit;
};
VN_RECORD(GitNote, VN_FIELD(Message, "message"), VN_FIELD(Commit, "commit"));

struct GetRepoNoteOptions {
  std::optional<bool> Verification;
  std::optional<bool> Files;
};

struct GitEntry {
  std::string Path;
  std::string Mode;
  std::string Type;
  std::int64_t Size = 0;
  std::string SHA;
  std::string URL;
};
VN_RECORD(GitEntry, VN_FIELD(Path, "path"), VN_FIELD(Mode, "mode"), VN_FIELD(Type, "type"), VN_FIELD(Size, "size"),
          VN_FIELD(SHA, "sha"), VN_FIELD(URL, "url"));

struct GitTreeResponse {
  std::string SHA;
  std::string URL;
  std::vector<GitEntry> Entries;
  bool Truncated = false;
  std::int64_t Page = 0;
  std::int64_t TotalCount = 0;
};
VN_RECORD(GitTreeResponse, VN_FIELD(SHA, "sha"), VN_FIELD(URL, "url"), VN_FIELD(Entries, "tree"),
          VN_FIELD(Truncated, "truncated"), VN_FIELD(Page, "page"), VN_FIELD(TotalCount, "total_count"));

struct ListTreeOptions {
  ListOptions List;
  std::string Ref;
  bool Recursive = false;
};

struct GitHook {
  std::string Name;
  bool IsActive = false;
  std::string Content;
};
VN_RECORD(GitHook, VN_FIELD(Name, "name"), VN_FIELD(IsActive, "is_active"), VN_FIELD(Content, "content,omitempty"));

struct EditGitHookOption {
  std::string Content;
};
VN_RECORD(EditGitHookOption, VN_FIELD(Content, "content"));

struct ListRepoGitHooksOptions {
  ListOptions List;
};

class GitService {
 public:
  explicit GitService(Client* c) : client(c) {}
  Client* client;

  // The reference named exactly `ref` (with or without its "refs/").
  Answer<Reference> GetRepoRef(const Context& ctx, std::string owner, std::string repo, const std::string& ref);
  // The references starting with `ref`.
  Answer<std::vector<Reference>> GetRepoRefs(const Context& ctx, std::string owner, std::string repo,
                                             const std::string& ref);
  Answer<std::vector<Reference>> ListAllGitRefs(const Context& ctx, std::string owner, std::string repo);
  Answer<GitBlobResponse> GetBlob(const Context& ctx, std::string owner, std::string repo, std::string sha);
  Answer<GitNote> GetRepoNote(const Context& ctx, std::string owner, std::string repo, std::string sha,
                              const GetRepoNoteOptions& opt);
  Answer<GitTreeResponse> GetTrees(const Context& ctx, std::string owner, std::string repo, ListTreeOptions opt);
  Answer<std::vector<GitHook>> ListRepoGitHooks(const Context& ctx, std::string owner, std::string repo,
                                                ListRepoGitHooksOptions opt);
  Answer<GitHook> GetRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id);
  Answer<> EditRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id,
                           const EditGitHookOption& opt);
  Answer<> DeleteRepoGitHook(const Context& ctx, std::string owner, std::string repo, std::string id);
};

}  // namespace vn::sdk
