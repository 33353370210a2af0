// The repository area: repositories, topics, stars and watches, branches and
// tags with their protection rules, commits, statuses and comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/branches.h"
#include "sdk/collaborators.h"
#include "sdk/commits.h"
#include "sdk/contents.h"
#include "sdk/core.h"
#include "sdk/keys.h"
#include "sdk/labels.h"
#include "sdk/migrate.h"
#include "sdk/miscellany.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

struct ListReposOptions {
  ListOptions List;
};
struct ListOrgReposOptions {
  ListOptions List;
};

struct SearchRepoOptions {
  ListOptions List;
  std::string Keyword;
  bool KeywordIsTopic = false;
  bool KeywordInDescription = false;
  std::int64_t OwnerID = 0;
  std::int64_t StarredByUserID = 0;
  std::optional<bool> IsPrivate;
  std::optional<bool> IsArchived;
  bool ExcludeTemplate = false;
  RepoType Type;
  std::string Sort;
  std::string Order;
  std::int64_t PrioritizedByOwnerID = 0;
  std::string RawQuery;  // a complete query that replaces the encoded one
  std::string QueryEncode() const;
};

struct CreateRepoOption {
  std::string Name;
  std::string Description;
  bool Private = false;
  std::string IssueLabels;
  bool AutoInit = false;
  bool Template = false;
  std::string Gitignores;
  std::string License;
  std::string Readme;
  std::string DefaultBranch;
  sdk::TrustModel TrustModel;
  std::string ObjectFormatName;
  Error Validate(const Context& ctx, Client& c) const;
};
VN_RECORD(CreateRepoOption, VN_FIELD(Name, "name"), VN_FIELD(Description, "description"), VN_FIELD(Private, "private"),
          VN_FIELD(IssueLabels, "issue_labels"), VN_FIELD(AutoInit, "auto_init"), VN_FIELD(Template, "template"),
          VN_FIELD(Gitignores, "gitignores"), VN_FIELD(License, "license"), VN_FIELD(Readme, "readme"),
          VN_FIELD(DefaultBranch, "default_branch"), VN_FIELD(TrustModel, "trust_model"),
          VN_FIELD(ObjectFormatName, "object_format_name"));

// Absent fields leave the setting unchanged.
struct EditRepoOption {
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::optional<std::string> Website;
  std::optional<bool> Private;
  std::optional<bool> Template;
  std::optional<bool> HasIssues;
  std::optional<sdk::InternalTracker> InternalTracker;
  std::optional<sdk::ExternalTracker> ExternalTracker;
  std::optional<bool> HasWiki;
  std::optional<sdk::ExternalWiki> ExternalWiki;
  std::optional<std::string> DefaultBranch;
  std::optional<bool> HasPullRequests;
  std::optional<bool> HasProjects;
  std::optional<bool> HasReleases;
  std::optional<bool> HasPackages;
  std::optional<bool> HasActions;
  std::optional<bool> IgnoreWhitespaceConflicts;
  std::optional<bool> AllowFastForwardOnlyMerge;
  std::optional<bool> AllowMerge;
  std::optional<bool> AllowRebase;
  std::optional<bool> AllowRebaseMerge;
  std::optional<bool> AllowSquash;
  std::optional<bool> Archived;
  std::optional<std::string> MirrorInterval;
  std::optional<bool> AllowManualMerge;
  std::optional<bool> AutodetectManualMerge;
  std::optional<MergeStyle> DefaultMergeStyle;
  std::optional<sdk::ProjectsMode> ProjectsMode;
  std::optional<bool> DefaultDeleteBranchAfterMerge;
};
VN_RECORD(EditRepoOption, VN_FIELD(Name, "name,omitempty"), VN_FIELD(Description, "description,omitempty"),
          VN_FIELD(Website, "website,omitempty"), VN_FIELD(Private, "private,omitempty"),
          VN_FIELD(Template, "template,omitempty"), VN_FIELD(HasIssues, "has_issues,omitempty"),
          VN_FIELD(InternalTracker, "internal_tracker,omitempty"),
          VN_FIELD(ExternalTracker, "external_tracker,omitempty"), VN_FIELD(HasWiki, "has_wiki,omitempty"),
          VN_FIELD(ExternalWiki, "external_wiki,omitempty"), VN_FIELD(DefaultBranch, "default_branch,omitempty"),
          VN_FIELD(HasPullRequests, "has_pull_requests,omitempty"), VN_FIELD(HasProjects, "has_projects,omitempty"),
          VN_FIELD(HasReleases, "has_releases,omitempty"), VN_FIELD(HasPackages, "has_packages,omitempty"),
          VN_FIELD(HasActions, "has_actions,omitempty"),
          VN_FIELD(IgnoreWhitespaceConflicts, "ignore_whitespace_conflicts,omitempty"),
          VN_FIELD(AllowFastForwardOnlyMerge, "allow_fast_forward_only_merge"),
          VN_FIELD(AllowMerge, "allow_merge_commits,omitempty"), VN_FIELD(AllowRebase, "allow_rebase,omitempty"),
          VN_FIELD(AllowRebaseMerge, "allow_rebase_explicit,omitempty"),
          VN_FIELD(AllowSquash, "allow_squash_merge,omitempty"), VN_FIELD(Archived, "archived,omitempty"),
          VN_FIELD(MirrorInterval, "mirror_interval,omitempty"),
          VN_FIELD(AllowManualMerge, "allow_manual_merge,omitempty"),
          VN_FIELD(AutodetectManualMerge, "autodetect_manual_merge,omitempty"),
          VN_FIELD(DefaultMergeStyle, "default_merge_style,omitempty"), VN_FIELD(ProjectsMode, "projects_mode"),
          VN_FIELD(DefaultDeleteBranchAfterMerge, "default_delete_branch_after_merge"));

struct CreateRepoFromTemplateOption {
  std::string Owner;
  std::string Name;
  std::string Description;
  bool Private = false;
  bool GitContent = false;
  bool Topics = false;
  bool GitHooks = false;
  bool Webhooks = false;
  bool Avatar = false;
  bool Labels = false;
  std::string DefaultBranch;
  Error Validate() const;
};
VN_RECORD(CreateRepoFromTemplateOption, VN_FIELD(Owner, "owner"), VN_FIELD(Name, "name"),
          VN_FIELD(Description, "description"), VN_FIELD(Private, "private"), VN_FIELD(GitContent, "git_content"),
          VN_FIELD(Topics, "topics"), VN_FIELD(GitHooks, "git_hooks"), VN_FIELD(Webhooks, "webhooks"),
          VN_FIELD(Avatar, "avatar"), VN_FIELD(Labels, "labels"), VN_FIELD(DefaultBranch, "default_branch,omitempty"));

struct UpdateRepoAvatarOption {
  std::string Image;
};
VN_RECORD(UpdateRepoAvatarOption, VN_FIELD(Image, "image"));

struct ListStargazersOptions {
  ListOptions List;
};
struct ListRepoTopicsOptions {
  ListOptions List;
};
struct TopicSearchOptions {
  ListOptions List;
  std::string Query;
};

class RepositoriesService {
 public:
  explicit RepositoriesService(Client* c) : client(c) {}
  Client* client;

  // Repositories.
  Answer<std::vector<Repository>> ListMyRepos(const Context& ctx, ListReposOptions opt);
  Answer<std::vector<Repository>> ListUserRepos(const Context& ctx, std::string user, ListReposOptions opt);
  Answer<std::vector<Repository>> ListOrgRepos(const Context& ctx, std::string org, ListOrgReposOptions opt);
  Answer<std::vector<Repository>> SearchRepos(const Context& ctx, SearchRepoOptions opt);
  Answer<Repository> CreateRepo(const Context& ctx, CreateRepoOption opt);
  Answer<Repository> CreateOrgRepo(const Context& ctx, std::string org, CreateRepoOption opt);
  Answer<Repository> GetRepo(const Context& ctx, std::string owner, std::string repo);
  Answer<Repository> GetRepoByID(const Context& ctx, std::int64_t id);
  Answer<Repository> EditRepo(const Context& ctx, std::string owner, std::string repo, const EditRepoOption& opt);
  Answer<> DeleteRepo(const Context& ctx, std::string owner, std::string repo);
  Answer<> MirrorSync(const Context& ctx, std::string owner, std::string repo);
  Answer<std::map<std::string, std::int64_t>> GetRepoLanguages(const Context& ctx, std::string owner, std::string repo);
  Answer<std::string> GetArchive(const Context& ctx, std::string owner, std::string repo, std::string ref,
                                 const ArchiveType& ext);
  // The caller reads and closes the stream.
  Answer<transport::BodyPtr> GetArchiveReader(const Context& ctx, std::string owner, std::string repo, std::string ref,
                                              const ArchiveType& ext);
  Answer<> UpdateRepoAvatar(const Context& ctx, std::string owner, std::string repo, const UpdateRepoAvatarOption& opt);
  Answer<> DeleteRepoAvatar(const Context& ctx, std::string owner, std::string repo);
  Answer<std::optional<Repository>> CreateRepoFromTemplate(const Context& ctx, std::string owner, std::string repo,
                                                           const CreateRepoFromTemplateOption& opt);

  // Topics, stars and watches.
  Answer<std::vector<User>> ListRepoStargazers(const Context& ctx, std::string owner, std::string repo,
                                               ListStargazersOptions opt);
  Answer<std::vector<Repository>> GetStarredRepos(const Context& ctx, std::string user);
  Answer<std::vector<Repository>> GetMyStarredRepos(const Context& ctx);
  Answer<std::vector<Repository>> ListMyStarredRepos(const Context& ctx, ListOptions opt);
  Answer<bool> IsRepoStarring(const Context& ctx, std::string owner, std::string repo);
  Answer<> StarRepo(const Context& ctx, std::string owner, std::string repo);
  Answer<> UnStarRepo(const Context& ctx, std::string owner, std::string repo);
  // An answer without "topics" is an error: callers replace the topics with
  // what they read.
  Answer<std::vector<std::string>> ListRepoTopics(const Context& ctx, std::string owner, std::string repo,
                                                  ListRepoTopicsOptions opt);
  Answer<> SetRepoTopics(const Context& ctx, std::string owner, std::string repo,
                         const std::vector<std::string>& topics);
  Answer<> AddRepoTopic(const Context& ctx, std::string owner, std::string repo, std::string topic);
  Answer<> DeleteRepoTopic(const Context& ctx, std::string owner, std::string repo, std::string topic);
  Answer<std::optional<TopicSearchResult>> SearchTopics(const Context& ctx, TopicSearchOptions opt);
  Answer<std::vector<Repository>> GetWatchedRepos(const Context& ctx, std::string user);
  Answer<std::vector<Repository>> GetMyWatchedRepos(const Context& ctx);
  Answer<std::vector<Repository>> ListMyWatchedRepos(const Context& ctx, ListOptions opt);
  Answer<bool> CheckRepoWatch(const Context& ctx, std::string owner, std::string repo);
  Answer<> WatchRepo(const Context& ctx, std::string owner, std::string repo);
  Answer<> UnWatchRepo(const Context& ctx, std::string owner, std::string repo);

  // Branches and tags. A branch name keeps its slashes; a tag name is one
  // path segment.
  Answer<std::vector<Branch>> ListRepoBranches(const Context& ctx, std::string owner, std::string repo,
                                               ListRepoBranchesOptions opt);
  Answer<Branch> GetRepoBranch(const Context& ctx, std::string owner, std::string repo, std::string branch);
  Answer<Branch> CreateBranch(const Context& ctx, std::string owner, std::string repo, const CreateBranchOption& opt);
  Answer<bool> RenameRepoBranch(const Context& ctx, std::string owner, std::string repo, std::string branch,
                                const RenameRepoBranchOption& opt);
  Answer<bool> UpdateRepoBranchRef(const Context& ctx, std::string owner, std::string repo, std::string branch,
                                   const UpdateRepoBranchRefOption& opt);
  Answer<bool> DeleteRepoBranch(const Context& ctx, std::string owner, std::string repo, std::string branch);
  Answer<std::vector<Tag>> ListRepoTags(const Context& ctx, std::string owner, std::string repo,
                                        ListRepoTagsOptions opt);
  Answer<Tag> GetTag(const Context& ctx, std::string owner, std::string repo, std::string tag);
  Answer<AnnotatedTag> GetAnnotatedTag(const Context& ctx, std::string owner, std::string repo, std::string sha);
  Answer<Tag> CreateTag(const Context& ctx, std::string owner, std::string repo, const CreateTagOption& opt);
  Answer<> DeleteTag(const Context& ctx, std::string owner, std::string repo, std::string tag);

  // Branch and tag protection.
  Answer<std::vector<BranchProtection>> ListBranchProtections(const Context& ctx, std::string owner, std::string repo,
                                                              ListBranchProtectionsOptions opt);
  Answer<BranchProtection> GetBranchProtection(const Context& ctx, std::string owner, std::string repo,
                                               std::string name);
  Answer<BranchProtection> CreateBranchProtection(const Context& ctx, std::string owner, std::string repo,
                                                  const CreateBranchProtectionOption& opt);
  Answer<BranchProtection> EditBranchProtection(const Context& ctx, std::string owner, std::string repo,
                                                std::string name, const EditBranchProtectionOption& opt);
  Answer<> DeleteBranchProtection(const Context& ctx, std::string owner, std::string repo, std::string name);
  Answer<> UpdateBranchProtectionPriorities(const Context& ctx, std::string owner, std::string repo,
                                            const std::vector<std::int64_t>& ids);
  Answer<std::vector<TagProtection>> ListTagProtection(const Context& ctx, std::string owner, std::string repo,
                                                       ListRepoTagProtectionsOptions opt);
  Answer<TagProtection> GetTagProtection(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<TagProtection> CreateTagProtection(const Context& ctx, std::string owner, std::string repo,
                                            const CreateTagProtectionOption& opt);
  Answer<TagProtection> EditTagProtection(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                          const EditTagProtectionOption& opt);
  Answer<> DeleteTagProtection(const Context& ctx, std::string owner, std::string repo, std::int64_t id);

  // Commits, statuses and comparison.
  Answer<Commit> GetSingleCommit(const Context& ctx, std::string owner, std::string repo, std::string sha);
  Answer<std::vector<Commit>> ListRepoCommits(const Context& ctx, std::string owner, std::string repo,
                                              ListCommitOptions opt);
  Answer<std::string> GetCommitDiff(const Context& ctx, std::string owner, std::string repo, std::string sha);
  Answer<std::string> GetCommitPatch(const Context& ctx, std::string owner, std::string repo, std::string sha);
  Answer<Status> CreateStatus(const Context& ctx, std::string owner, std::string repo, const std::string& sha,
                              const CreateStatusOption& opt);
  Answer<std::vector<Status>> ListStatuses(const Context& ctx, std::string owner, std::string repo, std::string ref,
                                           ListStatusesOption opt);
  Answer<std::vector<Status>> ListStatusesBySHA(const Context& ctx, std::string owner, std::string repo,
                                                std::string sha, ListStatusesOption opt);
  Answer<CombinedStatus> GetCombinedStatus(const Context& ctx, std::string owner, std::string repo, std::string ref);
  Answer<Compare> CompareCommits(const Context& ctx, std::string owner, std::string repo, std::string base,
                                 std::string head);

  // Labels.
  Answer<std::vector<Label>> ListRepoLabels(const Context& ctx, std::string owner, std::string repo,
                                            ListLabelsOptions opt);
  Answer<Label> GetRepoLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<Label> CreateLabel(const Context& ctx, std::string owner, std::string repo, CreateLabelOption opt);
  Answer<Label> EditLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                          const EditLabelOption& opt);
  Answer<> DeleteLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t id);

  // Milestones.
  Answer<std::vector<Milestone>> ListMilestones(const Context& ctx, std::string owner, std::string repo,
                                                ListMilestoneOption opt);
  Answer<Milestone> GetMilestone(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<Milestone> GetMilestoneByName(const Context& ctx, std::string owner, std::string repo, std::string name);
  // A milestone asked for as closed is closed by a follow-up edit when the
  // server created it open.
  Answer<Milestone> CreateMilestone(const Context& ctx, std::string owner, std::string repo,
                                    const CreateMilestoneOption& opt);
  Answer<Milestone> EditMilestone(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                  const EditMilestoneOption& opt);
  Answer<Milestone> EditMilestoneByName(const Context& ctx, std::string owner, std::string repo, std::string name,
                                        const EditMilestoneOption& opt);
  Answer<> DeleteMilestone(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<> DeleteMilestoneByName(const Context& ctx, std::string owner, std::string repo, std::string name);

  // Deploy keys and tokens (a list of tokens is the key list filtered, so a
  // page may hold fewer tokens than its size).
  Answer<std::vector<DeployKey>> ListDeployKeys(const Context& ctx, std::string owner, std::string repo,
                                                ListDeployKeysOptions opt);
  Answer<std::vector<DeployKey>> ListDeployTokens(const Context& ctx, std::string owner, std::string repo,
                                                  ListDeployKeysOptions opt);
  Answer<DeployKey> GetDeployKey(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<DeployKey> CreateDeployKey(const Context& ctx, std::string owner, std::string repo,
                                    const CreateKeyOption& opt);
  Answer<> DeleteDeployKey(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<DeployKey> CreateDeployToken(const Context& ctx, std::string owner, std::string repo,
                                      const CreateDeployKeyTokenOption& opt);

  // Contents and files. A file path keeps its slashes; every other
  // character that means something in a URL is escaped.
  Answer<std::string> GetFile(const Context& ctx, std::string owner, std::string repo, std::string ref,
                              std::string filepath, bool resolveLFS = false);
  // The caller reads and closes the stream; an error answer comes back as a
  // stream over its body beside the error.
  Answer<transport::BodyPtr> GetFileReader(const Context& ctx, std::string owner, std::string repo, std::string ref,
                                           std::string filepath, bool resolveLFS = false);
  Answer<ContentsResponse> GetContents(const Context& ctx, std::string owner, std::string repo, std::string ref,
                                       std::string filepath);
  Answer<std::vector<ContentsResponse>> ListContents(const Context& ctx, std::string owner, std::string repo,
                                                     std::string ref, std::string filepath);
  Answer<FileResponse> CreateFile(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                  CreateFileOptions opt);
  Answer<FileResponse> UpdateFile(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                  UpdateFileOptions opt);
  Answer<> DeleteFile(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                      DeleteFileOptions opt);
  Answer<FileResponse> ChangeFiles(const Context& ctx, std::string owner, std::string repo,
                                   const ChangeFilesOptions& opt);
  Answer<std::vector<ContentsResponse>> GetRepoFileContents(const Context& ctx, std::string owner, std::string repo,
                                                            std::string ref, const GetFilesOptions& opt);
  Answer<std::vector<ContentsResponse>> PostRepoFileContents(const Context& ctx, std::string owner, std::string repo,
                                                             std::string ref, const GetFilesOptions& opt);
  Answer<ContentsExtResponse> GetContentsExt(const Context& ctx, std::string owner, std::string repo,
                                             std::string filepath, const GetContentsExtOptions& opt);
  Answer<std::string> GetEditorConfig(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                      std::string ref = {});
  Answer<std::string> GetRawFileOrLFS(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                      std::string ref = {});
  Answer<std::string> GetRawFile(const Context& ctx, std::string owner, std::string repo, std::string filepath,
                                 std::string ref = {});

  // Collaborators, reviewers, assignees and teams.
  Answer<std::vector<User>> ListCollaborators(const Context& ctx, std::string owner, std::string repo,
                                              ListCollaboratorsOptions opt);
  // True on 204, false on any other answer but a server failure, which is
  // an error.
  Answer<bool> IsCollaborator(const Context& ctx, std::string owner, std::string repo, std::string collaborator);
  // No record (and no error) for a 2xx answer other than 200.
  Answer<std::optional<CollaboratorPermissionResult>> CollaboratorPermission(const Context& ctx, std::string owner,
                                                                             std::string repo,
                                                                             std::string collaborator);
  Answer<> AddCollaborator(const Context& ctx, std::string owner, std::string repo, std::string collaborator,
                           AddCollaboratorOption opt);
  Answer<> DeleteCollaborator(const Context& ctx, std::string owner, std::string repo, std::string collaborator);
  Answer<std::vector<User>> GetReviewers(const Context& ctx, std::string owner, std::string repo);
  Answer<std::vector<User>> GetAssignees(const Context& ctx, std::string owner, std::string repo);
  Answer<std::vector<Team>> GetRepoTeams(const Context& ctx, std::string owner, std::string repo);
  Answer<> AddRepoTeam(const Context& ctx, std::string owner, std::string repo, std::string team);
  Answer<> RemoveRepoTeam(const Context& ctx, std::string owner, std::string repo, std::string team);
  // No team and no error when the team has no access (404).
  Answer<std::optional<Team>> CheckRepoTeam(const Context& ctx, std::string owner, std::string repo, std::string team);
  Answer<bool> CheckRepoIssueAssignee(const Context& ctx, std::string owner, std::string repo, std::string assignee);

  // Issue configuration, pins, licences, signing keys, subscribers, patches.
  Answer<IssueConfig> GetIssueConfig(const Context& ctx, std::string owner, std::string repo);
  Answer<IssueConfigValidation> ValidateIssueConfig(const Context& ctx, std::string owner, std::string repo);
  Answer<NewIssuePinsAllowed> CheckPinAllowed(const Context& ctx, std::string owner, std::string repo);
  Answer<std::vector<std::string>> GetRepoLicenses(const Context& ctx, std::string owner, std::string repo);
  // The key as text; after an error answer, that answer's body.
  Answer<std::string> GetRepoSigningKeyGPG(const Context& ctx, std::string owner, std::string repo);
  Answer<std::string> GetRepoSigningKeySSH(const Context& ctx, std::string owner, std::string repo);
  Answer<std::vector<User>> ListRepoSubscribers(const Context& ctx, std::string owner, std::string repo,
                                                ListOptions opt);
  Answer<FileResponse> ApplyRepoDiffPatch(const Context& ctx, std::string owner, std::string repo,
                                          const ApplyDiffPatchFileOptions& opt);

  // Migration, push mirrors, transfers and forks.
  Answer<Repository> MigrateRepo(const Context& ctx, MigrateRepoOption opt);
  Answer<PushMirrorResponse> PushMirrors(const Context& ctx, std::string owner, std::string repo,
                                         const CreatePushMirrorOption& opt);
  Answer<std::vector<PushMirrorResponse>> ListPushMirrors(const Context& ctx, std::string owner, std::string repo,
                                                          ListOptions opt);
  Answer<PushMirrorResponse> GetPushMirrorByRemoteName(const Context& ctx, std::string owner, std::string repo,
                                                       std::string remote);
  Answer<> DeletePushMirror(const Context& ctx, std::string owner, std::string repo, std::string remote);
  Answer<> TriggerPushMirrorsSync(const Context& ctx, std::string owner, std::string repo);
  Answer<Repository> TransferRepo(const Context& ctx, std::string owner, std::string repo,
                                  const TransferRepoOption& opt);
  Answer<Repository> AcceptRepoTransfer(const Context& ctx, std::string owner, std::string repo);
  Answer<Repository> RejectRepoTransfer(const Context& ctx, std::string owner, std::string repo);
  Answer<std::vector<Repository>> ListForks(const Context& ctx, std::string owner, std::string repo,
                                            ListForksOptions opt);
  Answer<Repository> CreateFork(const Context& ctx, std::string owner, std::string repo, const CreateForkOption& opt);
  Answer<MergeUpstreamResponse> MergeUpstream(const Context& ctx, std::string owner, std::string repo,
                                              const MergeUpstreamRequest& opt);

 private:
  Answer<std::string> commitAs(const Context& ctx, std::string owner, std::string repo, const std::string& sha,
                               std::string_view kind);
  // The branch of a file write; older servers need the default branch
  // named (owner and repo unescaped).
  Result<std::string> setDefaultBranchForOldVersions(const Context& ctx, const std::string& owner,
                                                     const std::string& repo, std::string branch);
  // A file create (POST) or update (PUT): the same checks and branch choice.
  template <class Opt>
  Answer<FileResponse> writeFile(const Context& ctx, std::string_view method, std::string owner, std::string repo,
                                 const std::string& filepath, Opt opt);
  // The first milestone whose title matches `name` (blanks around both
  // ignored, letter case folded), for servers without by-name paths.
  Answer<Milestone> resolveMilestoneByName(const Context& ctx, const std::string& owner, const std::string& repo,
                                           const std::string& name);
};

}  // namespace vn::sdk
