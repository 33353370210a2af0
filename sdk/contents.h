// Repository contents: file and directory entries, file writes and the
// records of their answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/commits.h"
#include "sdk/core.h"

namespace vn::sdk {

// Each link is optional, so a caller has to test it before use.
struct FileLinksResponse {
  std::optional<std::string> Self;
  std::optional<std::string> GitURL;
  std::optional<std::string> HTMLURL;
};
VN_RECORD(FileLinksResponse, VN_FIELD(Self, "self"), VN_FIELD(GitURL, "git"), VN_FIELD(HTMLURL, "html"));

// One entry of the repository tree.
struct ContentsResponse {
  std::string Name;
  std::string Path;
  std::string SHA;
  // The optional fields tell an absent value from an empty one. Reading them needs a test or a
  // fallback such as value_or.
  std::optional<std::string> LastCommitSHA;
  std::optional<Time> LastCommitterDate;
  std::optional<Time> LastAuthorDate;
  std::optional<std::string> LastCommitMessage;
  std::string Type;  // "file", "dir", "symlink" or "submodule"
  std::int64_t Size = 0;
  std::optional<std::string> Encoding;
  // Kept exactly as the server sent it; nothing here decodes it. For a file answered with "aGk=",
  // this field holds "aGk=".
  std::optional<std::string> Content;
  std::optional<std::string> Target;
  std::optional<std::string> URL;
  std::optional<std::string> HTMLURL;
  std::optional<std::string> GitURL;
  std::optional<std::string> DownloadURL;
  std::optional<std::string> SubmoduleGitURL;
  std::optional<FileLinksResponse> Links;
  std::optional<std::string> LfsOid;
  std::optional<std::int64_t> LfsSize;
};
VN_RECORD(ContentsResponse, VN_FIELD(Name, "name"), VN_FIELD(Path, "path"), VN_FIELD(SHA, "sha"),
          VN_FIELD(LastCommitSHA, "last_commit_sha,omitempty"),
          VN_FIELD(LastCommitterDate, "last_committer_date,omitempty"),
          VN_FIELD(LastAuthorDate, "last_author_date,omitempty"),
          VN_FIELD(LastCommitMessage, "last_commit_message,omitempty"), VN_FIELD(Type, "type"), VN_FIELD(Size, "size"),
          VN_FIELD(Encoding, "encoding"), VN_FIELD(Content, "content"), VN_FIELD(Target, "target"),
          VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(GitURL, "git_url"),
          VN_FIELD(DownloadURL, "download_url"), VN_FIELD(SubmoduleGitURL, "submodule_git_url"),
          VN_FIELD(Links, "_links"), VN_FIELD(LfsOid, "lfs_oid,omitempty"), VN_FIELD(LfsSize, "lfs_size,omitempty"));

// Flatter than Commit: the message, tree and git identities stand at the top level and not under a
// nested "commit" object, and Author and Committer are CommitUser, not User.
struct FileCommitResponse {
  CommitMeta Meta;  // its keys stand at the top level
  std::string HTMLURL;
  std::optional<CommitUser> Author;
  std::optional<CommitUser> Committer;
  std::vector<CommitMeta> Parents;
  std::string Message;
  std::optional<CommitMeta> Tree;
};
VN_RECORD(FileCommitResponse, VN_EMBED(Meta), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(Author, "author"),
          VN_FIELD(Committer, "committer"), VN_FIELD(Parents, "parents"), VN_FIELD(Message, "message"),
          VN_FIELD(Tree, "tree"));

// The answer of every file write.
struct FileResponse {
  // All three parts are optional, and an answer of {} leaves them all unset even though the write
  // succeeded. Test each before dereferencing it.
  std::optional<ContentsResponse> Content;
  std::optional<FileCommitResponse> Commit;
  std::optional<PayloadCommitVerification> Verification;
};
VN_RECORD(FileResponse, VN_FIELD(Content, "content"), VN_FIELD(Commit, "commit"),
          VN_FIELD(Verification, "verification"));

// Separates the two shapes that GetContents and ListContents have to guess at: an answer with just
// "dir_contents" leaves FileContents unset.
struct ContentsExtResponse {
  std::vector<ContentsResponse> DirContents;
  std::optional<ContentsResponse> FileContents;
};
VN_RECORD(ContentsExtResponse, VN_FIELD(DirContents, "dir_contents,omitempty"),
          VN_FIELD(FileContents, "file_contents,omitempty"));

// An unset time is sent as the zero time.
struct CommitDateOptions {
  // Each time stands alone: Author may be set while Committer goes out as 0001-01-01T00:00:00Z. A
  // set time keeps its offset, so +02:00 is sent as +02:00.
  Time Author;
  Time Committer;
};
VN_RECORD(CommitDateOptions, VN_FIELD(Author, "author"), VN_FIELD(Committer, "committer"));

// The commit that a file write makes.
struct FileOptions {
  std::string Message;
  // Sent as "branch". When it is empty, the single-file writes fill it with the repository's
  // default branch on servers older than 1.12 and leave it empty on newer ones.
  std::string BranchName;
  std::string NewBranchName;
  bool ForcePush = false;
  GitIdentity Author;
  GitIdentity Committer;
  CommitDateOptions Dates;
  bool Signoff = false;
};
// No key has omitempty, so every single-file write sends the full set, including
// "force_push":false and empty branch names. ChangeFilesOptions maps the same fields differently.
VN_RECORD(FileOptions, VN_FIELD(Message, "message"), VN_FIELD(BranchName, "branch"),
          VN_FIELD(NewBranchName, "new_branch"), VN_FIELD(ForcePush, "force_push"), VN_FIELD(Author, "author"),
          VN_FIELD(Committer, "committer"), VN_FIELD(Dates, "dates"), VN_FIELD(Signoff, "signoff"));

struct CreateFileOptions {
  // Embedded, so the commit's keys stand beside "content" in one object. The member name matters
  // as well: writeFile reaches the branch through opt.FileOptions for both option types it serves.
  sdk::FileOptions FileOptions;
  std::string Content;  // base64
};
VN_RECORD(CreateFileOptions, VN_EMBED(FileOptions), VN_FIELD(Content, "content"));

// "sha" and "from_path" are sent even when empty, whereas ChangeFileOperation leaves its empty
// ones out.
struct UpdateFileOptions {
  sdk::FileOptions FileOptions;
  std::string SHA;
  std::string Content;  // base64
  std::string FromPath;
};
VN_RECORD(UpdateFileOptions, VN_EMBED(FileOptions), VN_FIELD(SHA, "sha"), VN_FIELD(Content, "content"),
          VN_FIELD(FromPath, "from_path"));

// Goes out as the JSON body of a DELETE request, with the commit's keys first and "sha" last.
struct DeleteFileOptions {
  sdk::FileOptions FileOptions;
  std::string SHA;
};
VN_RECORD(DeleteFileOptions, VN_EMBED(FileOptions), VN_FIELD(SHA, "sha"));

// One change of a multi-file commit; the operation word and the content's
// encoding are the server's.
struct ChangeFileOperation {
  // Field order matters to positional initialisers such as {"update", "b", "eQ==", "s2", "c"},
  // where all five values are strings and a swap would still compile.
  std::string Operation;
  std::string Path;
  std::string Content;
  std::string SHA;
  std::string FromPath;
};
// An empty SHA or FromPath drops its key, so a plain create sends just operation, path and
// content. Content has no omitempty and is sent even when empty.
VN_RECORD(ChangeFileOperation, VN_FIELD(Operation, "operation"), VN_FIELD(Path, "path"), VN_FIELD(Content, "content"),
          VN_FIELD(SHA, "sha,omitempty"), VN_FIELD(FromPath, "from_path,omitempty"));

// Carries the same commit fields as FileOptions, but as its own members with its own mapping. A
// commit option added to one does not reach the other.
struct ChangeFilesOptions {
  std::vector<ChangeFileOperation> Files;
  std::string Message;
  std::string BranchName;
  std::string NewBranchName;
  bool ForcePush = false;
  GitIdentity Author;
  GitIdentity Committer;
  CommitDateOptions Dates;
  bool Signoff = false;
};
// Empty branch names and false flags are left out here, while the message, both identities and the
// dates are always written. An empty Files list still appears as "files":[].
VN_RECORD(ChangeFilesOptions, VN_FIELD(Files, "files"), VN_FIELD(Message, "message"),
          VN_FIELD(BranchName, "branch,omitempty"), VN_FIELD(NewBranchName, "new_branch,omitempty"),
          VN_FIELD(ForcePush, "force_push,omitempty"), VN_FIELD(Author, "author"), VN_FIELD(Committer, "committer"),
          VN_FIELD(Dates, "dates"), VN_FIELD(Signoff, "signoff,omitempty"));

// The paths of a multi-file read.
struct GetFilesOptions {
  std::vector<std::string> Files;
  // Checks only that the list is not empty; the paths themselves are not examined.
  Error Validate() const;
};
VN_RECORD(GetFilesOptions, VN_FIELD(Files, "files"));

// Query only.
struct GetContentsExtOptions {
  // Each field becomes one query key and is left out when empty, so default options give a URL
  // without a query.
  std::string Ref;
  std::string Includes;
};

}  // namespace vn::sdk
