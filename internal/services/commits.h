// Commits of a repository read on the server, without a clone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/checks.h"
#include "internal/services/helpers.h"
#include "internal/services/pulls.h"
#include "internal/transport/client.h"
#include "sdk/commits.h"

namespace vn::services {

// One commit as the output shows it. The names and emails come from the commit itself, while the
// two logins come from the accounts the API ties to it, so they can differ or be absent.
struct Commit {
  std::string SHA;
  std::string Message;
  std::string Author;
  std::string AuthorEmail;
  // Null when the API gives no account: in the Conversion test "author":null leaves this null
  // although the commit itself names its author "A".
  std::optional<std::string> AuthorLogin;
  std::string Committer;
  std::string CommitterEmail;
  std::optional<std::string> CommitterLogin;
  // In UTC when the API's text is a time, so 05:04:05+02:00 becomes 03:04:05Z. Text that is no
  // time, such as "yesterday", is kept as written.
  std::optional<std::string> AuthoredAt;
  std::optional<std::string> CommittedAt;
  // The API's own URL of the commit when the answer's html_url is empty.
  std::string URL;
  std::vector<std::string> Parents;
  bool Verified = false;
  std::string VerificationReason;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::vector<std::string> Files;
};
// The quoted names are the keys of the output. An empty list is written as [] and a missing login
// as null; neither key is dropped.
VN_RECORD(Commit, VN_FIELD(SHA, "sha"), VN_FIELD(Message, "message"), VN_FIELD(Author, "author"),
          VN_FIELD(AuthorEmail, "author_email"), VN_FIELD(AuthorLogin, "author_login"),
          VN_FIELD(Committer, "committer"), VN_FIELD(CommitterEmail, "committer_email"),
          VN_FIELD(CommitterLogin, "committer_login"), VN_FIELD(AuthoredAt, "authored_at,date-time"),
          VN_FIELD(CommittedAt, "committed_at,date-time"), VN_FIELD(URL, "url"), VN_FIELD(Parents, "parents"),
          VN_FIELD(Verified, "verified"), VN_FIELD(VerificationReason, "verification_reason"),
          VN_FIELD(Additions, "additions"), VN_FIELD(Deletions, "deletions"), VN_FIELD(Files, "files"));

struct Comparison {
  std::string Base;
  std::string Head;
  std::int64_t TotalCommits = 0;
  std::vector<Commit> Commits;
};
VN_RECORD(Comparison, VN_FIELD(Base, "base"), VN_FIELD(Head, "head"), VN_FIELD(TotalCommits, "total_commits"),
          VN_FIELD(Commits, "commits"));

struct CommitQuery {
  std::string Ref;      // empty for the default branch
  std::string Path;     // only commits that changed it
  std::string Exclude;  // commits this ref has are left out
  // The three switches are sent even when off, as stat=false, files=false and verification=false,
  // rather than left out of the query.
  bool Stat = false;
  bool Files = false;
  bool Verification = false;
};

Commit commitFrom(const sdk::Commit& c);

// The client is the only state and the methods are const, so one value can serve many calls.
struct Commits {
  transport::Client Client;

  // With an empty Ref no sha parameter is sent, which leaves the choice of branch to the server.
  Result<Page<Commit>> List(const Ctx& ctx, const std::string& repository, std::int64_t size, std::int64_t page,
                            const CommitQuery& query) const;
  // A repository that is not of the form owner/name is an error that quotes it, as for "bad".
  Result<Commit> View(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
  // The full SHA of a ref.
  Result<std::string> sha(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
  // The unified diff, or with `patch` the mail-form patch, as it arrives;
  // the caller closes it.
  Result<transport::BodyPtr> Diff(const Ctx& ctx, const std::string& repository, const std::string& ref,
                                  bool patch) const;
  Result<Comparison> Compare(const Ctx& ctx, const std::string& repository, const std::string& base,
                             const std::string& head) const;
  Result<std::vector<Check>> Status(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
  // The pull request that merged the commit.
  Result<Pull> PullRequestOf(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
};

}  // namespace vn::services
