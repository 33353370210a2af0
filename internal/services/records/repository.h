// The output record of a repository: its fields are the --json keys of the
// commands that print one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"

namespace vn::services {

// The service layer's view of one repository.
struct Repository {
  bool ActionsEnabled = false;
  std::string Website;
  std::int64_t ID = 0;
  std::string Name;
  std::string FullName;
  std::string Description;
  std::string URL;  // the web page
  bool Private = false;
  bool Internal = false;
  std::string DefaultBranch;
  std::string CloneURL;
  std::string SSHURL;
  bool Archived = false;
  bool Template = false;
  bool Fork = false;
  bool Mirror = false;
  bool Empty = false;
  std::int64_t Stars = 0;
  std::int64_t Forks = 0;
  std::int64_t OpenIssues = 0;
  std::int64_t OpenPulls = 0;
  std::optional<std::vector<std::string>> Topics;
  std::string Language;
  std::optional<std::string> UpdatedAt;
  std::shared_ptr<Repository> Parent;
  // A mirror's source as the server gave it; it may hold credentials, so it
  // is never written out (Source is its credential-free form).
  std::string OriginalURL;
  std::optional<std::string> Source;
  std::optional<std::string> MirrorInterval;
};
VN_RECORD(Repository, VN_FIELD(ActionsEnabled, "actions_enabled"), VN_FIELD(Website, "website"), VN_FIELD(ID, "id"),
          VN_FIELD(Name, "name"), VN_FIELD(FullName, "full_name"), VN_FIELD(Description, "description"),
          VN_FIELD(URL, "url"), VN_FIELD(Private, "private"), VN_FIELD(Internal, "internal"),
          VN_FIELD(DefaultBranch, "default_branch"), VN_FIELD(CloneURL, "clone_url"), VN_FIELD(SSHURL, "ssh_url"),
          VN_FIELD(Archived, "archived"), VN_FIELD(Template, "template"), VN_FIELD(Fork, "fork"),
          VN_FIELD(Mirror, "mirror"), VN_FIELD(Empty, "empty"), VN_FIELD(Stars, "stars_count"),
          VN_FIELD(Forks, "forks_count"), VN_FIELD(OpenIssues, "open_issues_count"),
          VN_FIELD(OpenPulls, "open_pr_count"), VN_FIELD(Topics, "topics"), VN_FIELD(Language, "language"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(Parent, "parent"), VN_FIELD(OriginalURL, "-"),
          VN_FIELD(Source, "original_url"), VN_FIELD(MirrorInterval, "mirror_interval"));

// A transfer's result: the repository, and whether the new owner still has
// to accept it.
struct RepositoryTransfer : Repository {
  bool Pending = false;
};
VN_RECORD(RepositoryTransfer, VN_BASE(Repository), VN_FIELD(Pending, "transfer_pending"));

struct ForkResult {
  Repository Fork;
  bool Existed = false;  // the owner had forked it before
};

}  // namespace vn::services
