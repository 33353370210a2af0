// Commit, commit status and comparison records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

using StatusState = std::string;
using StatusSortType = std::string;

// Brace initialisation such as {"Ann", "ann@x"} relies on Name standing before Email. Neither key
// has omitempty, so an empty identity still goes out as {"name":"","email":""}.
struct GitIdentity {
  std::string Name;
  std::string Email;
};
VN_RECORD(GitIdentity, VN_FIELD(Name, "name"), VN_FIELD(Email, "email"));

// Embedding puts name, email and date side by side in one JSON object. Date is plain text, unlike
// CommitMeta::Created, so a caller that needs a point in time has to parse it.
struct CommitUser {
  GitIdentity Identity;
  std::string Date;  // as the server sends it
};
VN_RECORD(CommitUser, VN_EMBED(Identity), VN_FIELD(Date, "date"));

// Used both ways: embedded in Commit and FileCommitResponse, and as an object of its own under
// "tree" and in "parents". A key added here therefore appears in all of those places.
struct CommitMeta {
  std::string URL;
  std::string SHA;
  Time Created;
};
VN_RECORD(CommitMeta, VN_FIELD(URL, "url"), VN_FIELD(SHA, "sha"), VN_FIELD(Created, "created"));

struct PayloadCommitVerification {
  bool Verified = false;
  std::string Reason;
  std::string Signature;
  std::string Payload;
};
VN_RECORD(PayloadCommitVerification, VN_FIELD(Verified, "verified"), VN_FIELD(Reason, "reason"),
          VN_FIELD(Signature, "signature"), VN_FIELD(Payload, "payload"));

struct CommitAffectedFiles {
  std::string Filename;
};
VN_RECORD(CommitAffectedFiles, VN_FIELD(Filename, "filename"));

struct CommitStats {
  std::int64_t Total = 0;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
};
VN_RECORD(CommitStats, VN_FIELD(Total, "total"), VN_FIELD(Additions, "additions"), VN_FIELD(Deletions, "deletions"));

// Author and Committer here are git identities with a date, while the fields of the same names in
// Commit are User records.
struct RepoCommit {
  std::string URL;
  std::optional<CommitUser> Author;
  std::optional<CommitUser> Committer;
  std::string Message;
  std::optional<CommitMeta> Tree;
  std::optional<PayloadCommitVerification> Verification;
};
VN_RECORD(RepoCommit, VN_FIELD(URL, "url"), VN_FIELD(Author, "author"), VN_FIELD(Committer, "committer"),
          VN_FIELD(Message, "message"), VN_FIELD(Tree, "tree"), VN_FIELD(Verification, "verification"));

struct Commit {
  CommitMeta Meta;  // its keys stand at the top level
  std::string HTMLURL;
  // The sdk:: prefix is needed because the member shares its type's name; without it the name
  // would change meaning inside the struct, which C++ forbids.
  std::optional<sdk::RepoCommit> RepoCommit;
  std::optional<User> Author;
  std::optional<User> Committer;
  std::vector<CommitMeta> Parents;
  std::vector<CommitAffectedFiles> Files;
  std::optional<CommitStats> Stats;
};
VN_RECORD(Commit, VN_EMBED(Meta), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(RepoCommit, "commit"),
          VN_FIELD(Author, "author"), VN_FIELD(Committer, "committer"), VN_FIELD(Parents, "parents"),
          VN_FIELD(Files, "files"), VN_FIELD(Stats, "stats"));

struct Status {
  std::int64_t ID = 0;
  StatusState State;  // under the key "status"
  std::string TargetURL;
  std::string Description;
  std::string URL;
  std::string Context;
  std::optional<User> Creator;
  Time Created;
  Time Updated;
};
VN_RECORD(Status, VN_FIELD(ID, "id"), VN_FIELD(State, "status"), VN_FIELD(TargetURL, "target_url"),
          VN_FIELD(Description, "description"), VN_FIELD(URL, "url"), VN_FIELD(Context, "context"),
          VN_FIELD(Creator, "creator"), VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"));

struct CombinedStatus {
  // Read from "state", while each entry of Statuses reads its own State from "status".
  StatusState State;
  std::string SHA;
  // A key of its own, not computed from Statuses, so nothing here keeps it equal to
  // Statuses.size().
  std::int64_t TotalCount = 0;
  std::vector<Status> Statuses;
  std::optional<sdk::Repository> Repository;
  std::string CommitURL;
  std::string URL;
};
VN_RECORD(CombinedStatus, VN_FIELD(State, "state"), VN_FIELD(SHA, "sha"), VN_FIELD(TotalCount, "total_count"),
          VN_FIELD(Statuses, "statuses"), VN_FIELD(Repository, "repository"), VN_FIELD(CommitURL, "commit_url"),
          VN_FIELD(URL, "url"));

struct Compare {
  std::int64_t TotalCommits = 0;
  std::vector<Commit> Commits;
};
VN_RECORD(Compare, VN_FIELD(TotalCommits, "total_commits"), VN_FIELD(Commits, "commits"));

// No key has omitempty, so a field left empty is still sent as an empty string.
struct CreateStatusOption {
  StatusState State;
  std::string TargetURL;
  std::string Description;
  std::string Context;
};
VN_RECORD(CreateStatusOption, VN_FIELD(State, "state"), VN_FIELD(TargetURL, "target_url"),
          VN_FIELD(Description, "description"), VN_FIELD(Context, "context"));

// Has no VN_RECORD mapping: QueryEncode produces its text, so a field added here needs a matching
// change there.
struct ListCommitOptions {
  ListOptions List;
  std::string SHA;
  std::string Path;
  bool Stat = false;
  bool Verification = false;
  bool Files = false;
  std::string Not;
  std::string QueryEncode() const;
};

struct ListStatusesOption {
  ListOptions List;
  StatusSortType SortType;
  // StatusState and StatusSortType are both aliases of std::string, so the compiler accepts one in
  // place of the other.
  StatusState State;
  std::string QueryEncode() const;
};

}  // namespace vn::sdk
