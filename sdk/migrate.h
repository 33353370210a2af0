// Bringing a repository in from elsewhere, moving and copying it: migration,
// push mirrors, transfers, forks and the update of a fork from upstream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"

namespace vn::sdk {

class Client;

// The kind of source service: "git", "vorna", "gitlab", "gogs", "github".
using GitServiceType = std::string;

struct MigrateRepoOption {
  std::string RepoName;
  std::string RepoOwner;
  std::int64_t RepoOwnerID = 0;
  std::string CloneAddr;
  GitServiceType Service;
  std::string AuthUsername;
  std::string AuthPassword;
  std::string AuthToken;
  bool Mirror = false;
  bool Private = false;
  std::string Description;
  bool Wiki = false;
  bool Milestones = false;
  bool Labels = false;
  bool Issues = false;
  bool PullRequests = false;
  bool Releases = false;
  std::string MirrorInterval;
  bool LFS = false;
  std::string LFSEndpoint;
  // The client answers the version questions of the service rules.
  Error Validate(const Context& ctx, Client& c) const;
};
VN_RECORD(MigrateRepoOption, VN_FIELD(RepoName, "repo_name"), VN_FIELD(RepoOwner, "repo_owner"),
          VN_FIELD(RepoOwnerID, "uid"), VN_FIELD(CloneAddr, "clone_addr"), VN_FIELD(Service, "service"),
          VN_FIELD(AuthUsername, "auth_username"), VN_FIELD(AuthPassword, "auth_password"),
          VN_FIELD(AuthToken, "auth_token"), VN_FIELD(Mirror, "mirror"), VN_FIELD(Private, "private"),
          VN_FIELD(Description, "description"), VN_FIELD(Wiki, "wiki"), VN_FIELD(Milestones, "milestones"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Issues, "issues"), VN_FIELD(PullRequests, "pull_requests"),
          VN_FIELD(Releases, "releases"), VN_FIELD(MirrorInterval, "mirror_interval"), VN_FIELD(LFS, "lfs"),
          VN_FIELD(LFSEndpoint, "lfs_endpoint"));

struct CreatePushMirrorOption {
  std::string Interval;
  std::string RemoteAddress;
  std::string RemotePassword;
  std::string RemoteUsername;
  bool SyncONCommit = false;
};
VN_RECORD(CreatePushMirrorOption, VN_FIELD(Interval, "interval"), VN_FIELD(RemoteAddress, "remote_address"),
          VN_FIELD(RemotePassword, "remote_password"), VN_FIELD(RemoteUsername, "remote_username"),
          VN_FIELD(SyncONCommit, "sync_on_commit"));

struct PushMirrorResponse {
  std::string Created;
  std::string Interval;
  std::string LastError;
  std::string LastUpdate;
  std::string RemoteAddress;
  std::string RemoteName;
  std::string RepoName;
  bool SyncONCommit = false;
};
VN_RECORD(PushMirrorResponse, VN_FIELD(Created, "created"), VN_FIELD(Interval, "interval"),
          VN_FIELD(LastError, "last_error"), VN_FIELD(LastUpdate, "last_update"),
          VN_FIELD(RemoteAddress, "remote_address"), VN_FIELD(RemoteName, "remote_name"),
          VN_FIELD(RepoName, "repo_name"), VN_FIELD(SyncONCommit, "sync_on_commit"));

struct TransferRepoOption {
  std::string NewOwner;
  std::optional<std::vector<std::int64_t>> TeamIDs;
};
VN_RECORD(TransferRepoOption, VN_FIELD(NewOwner, "new_owner"), VN_FIELD(TeamIDs, "team_ids"));

struct CreateForkOption {
  std::optional<std::string> Organization;
  std::optional<std::string> Name;
};
VN_RECORD(CreateForkOption, VN_FIELD(Organization, "organization"), VN_FIELD(Name, "name"));

struct ListForksOptions {
  ListOptions List;
};

struct MergeUpstreamRequest {
  std::string Branch;
  bool FfOnly = false;
};
VN_RECORD(MergeUpstreamRequest, VN_FIELD(Branch, "branch"), VN_FIELD(FfOnly, "ff_only"));

struct MergeUpstreamResponse {
  std::string MergeStyle;
};
VN_RECORD(MergeUpstreamResponse, VN_FIELD(MergeStyle, "merge_type"));

}  // namespace vn::sdk
