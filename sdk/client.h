// The forge's REST API (below "/api/v1") as one client with a service object
// per API area; every endpoint is one method of its area's service, and most
// also have a forwarding method of the same name on Client.
//
// Adding an API area:
//   1. Write `sdk/<area>.h` with the area's records (VN_RECORD tables under
//      the forge's JSON keys) and its service class: a class holding only
//      `Client* client`, constructed from it, one method per endpoint. The
//      header forward-declares Client and includes only "sdk/core.h" (and
//      other area headers for shared records).
//   2. Implement the methods in `sdk/<area>.cpp` (which includes this file)
//      with the endpoint pattern: escapeValidatePathSegments /
//      pathEscapeSegments, the version gate, the option's Validate,
//      encodeJSON with jsonHeader(), the path, ListOptions::setDefaults and
//      getURLQuery, one request function below, the result. Return an
//      Answer<T> (value, Response, error) or Answer<> for actions.
//   3. Here: include the header, add the service member in the list below,
//      point it at `this` in initServices(), and add one VN_SDK_FORWARD line
//      per endpoint that has a forwarding method (VN_SDK_FORWARD_AS where
//      the forwarder's name differs).
//   4. Test the area as a table of cases against testing::FakeForge (see
//      client_test.cpp for the fixture).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/transport/http.h"
#include "sdk/actions.h"
#include "sdk/activity.h"
#include "sdk/admin.h"
#include "sdk/attachment.h"
#include "sdk/core.h"
#include "sdk/git.h"
#include "sdk/hooks.h"
#include "sdk/instance.h"
#include "sdk/issues.h"
#include "sdk/notifications.h"
#include "sdk/oauth2.h"
#include "sdk/organizations.h"
#include "sdk/packages.h"
#include "sdk/projects.h"
#include "sdk/pulls.h"
#include "sdk/releases.h"
#include "sdk/repositories.h"
#include "sdk/times.h"
#include "sdk/users.h"
#include "sdk/wiki.h"

namespace vn::sdk {

#define VN_SDK_FORWARD_AS(service, method, name)  \
  template <class... A>                           \
  auto name(A&&... a) {                           \
    initServices();                               \
    return service.method(std::forward<A>(a)...); \
  }
#define VN_SDK_FORWARD(service, method) VN_SDK_FORWARD_AS(service, method, method)

class Client;
// A step of NewClient; it may fail.
using ClientOption = std::function<Error(Client&)>;

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Settings, each under the client's lock.
  void SetHTTPClient(std::shared_ptr<transport::HTTPClient> c);
  void SetStorageHTTPClient(std::shared_ptr<transport::HTTPClient> c);
  void SetBasicAuth(std::string user, std::string password);
  void SetOTP(std::string otp);
  void SetSudo(std::string user);
  void SetUserAgent(std::string ua);
  void SetToken(std::string token);
  void ignoreServerVersion() { ignoreVersion_ = true; }
  // The library's own credential settings, as token management reads them.
  struct OwnCredentials {
    std::string username;
    std::string sudo;
    bool hasToken = false;
  };
  OwnCredentials ownCredentials() const;
  void setServerVersion(Version v) {
    std::lock_guard lk(serverVersionMu_);
    serverVersion_ = std::move(v);
  }

  // (Re)points every area service at this client.
  void initServices();

  // The area services.
  ActionsService Actions{this};
  ActivityService Activity{this};
  ActivityPubService ActivityPub{this};
  AdminService Admin{this};
  GitService Git{this};
  HooksService Hooks{this};
  IssuesService Issues{this};
  MetaService Meta{this};
  NotificationsService Notifications{this};
  OrganizationsService Organizations{this};
  OAuth2Service OAuth2{this};
  PackagesService Packages{this};
  ProjectsService Projects{this};  // reached only through this member
  PullRequestsService PullRequests{this};
  ReleasesService Releases{this};
  RenderService Render{this};
  RepositoriesService Repositories{this};
  SettingsService Settings{this};
  TemplatesService Templates{this};
  UsersService Users{this};
  WikiService Wiki{this};

  const std::string& url() const { return url_; }

  // Request functions. `path` is below the base URL (doRootRequest,
  // getWebResponse) or below "/api/v1" (the others), query attached; a null
  // `body` sends none; `user` asks for basic authentication with the
  // library's own token.
  Result<ResponsePtr> doRootRequest(const Context& ctx, std::string_view method, std::string_view path,
                                    const transport::Header* headers, transport::BodyPtr body,
                                    std::string_view user = {});
  Result<ResponsePtr> doRequest(const Context& ctx, std::string_view method, std::string_view path,
                                const transport::Header* headers, transport::BodyPtr body);
  // Any 2xx succeeds; the body is closed unread.
  Answer<> doRequestWithStatusHandleAuth(const Context& ctx, std::string_view method, std::string_view path,
                                         const transport::Header* headers, transport::BodyPtr body,
                                         std::string_view user = {});
  // Any 2xx succeeds with the body's bytes; an error answer's bytes come
  // back beside its error.
  Answer<std::string> getResponseWithAuth(const Context& ctx, std::string_view method, std::string_view path,
                                          const transport::Header* headers, transport::BodyPtr body,
                                          std::string_view user = {});
  // Any 2xx whose body decodes into `result` succeeds.
  template <class T>
  Answer<> getParsedResponseWithAuth(const Context& ctx, std::string_view method, std::string_view path,
                                     const transport::Header* headers, transport::BodyPtr body, T& result,
                                     std::string_view user = {}, const std::vector<std::string>& keys = {}) {
    auto a = getResponseWithAuth(ctx, method, path, headers, std::move(body), user);
    if (a.Err) return {{}, a.Resp, a.Err};
    if constexpr (requires { data::FromJSON(a.Value, result, a.Resp->Nulls, keys); }) {
      if (a.Resp) return {{}, a.Resp, decodeFailure(data::FromJSON(a.Value, result, a.Resp->Nulls, keys))};
    }
    return {{}, a.Resp, decodeFailure(data::FromJSON(a.Value, result))};
  }
  // The status whatever it is (-1 when no answer came).
  Answer<int> getStatusCode(const Context& ctx, std::string_view method, std::string_view path,
                            const transport::Header* headers, transport::BodyPtr body);
  // An open body for the caller to read and close, after one storage
  // redirect; an error answer comes back as a reader over its bytes.
  Answer<transport::BodyPtr> getResponseReader(const Context& ctx, std::string_view method, std::string_view path,
                                               const transport::Header* headers, transport::BodyPtr body);
  // A page outside the API, without the library's credentials; any status.
  Answer<std::string> getWebResponse(const Context& ctx, std::string_view method, std::string_view path,
                                     transport::BodyPtr body);
  Answer<> followStorageRedirect(const Context& ctx, ResponsePtr resp);
  // Streams `file` as the multipart form field "attachment"; closes it.
  Answer<Attachment> uploadAttachment(const Context& ctx, std::string_view path, transport::BodyPtr file,
                                      std::string_view fileName);

  // No error for 2xx; otherwise the error built from the answer, with the
  // body's bytes.
  static Answer<std::string> statusCodeToErr(Response& resp);

  // The server version gate.
  Error checkServerVersionGreaterThanOrEqual(const Context& ctx, const Version& minimum);
  Error loadServerVersion(const Context& ctx);
  Answer<std::string> getServerVersionForBootstrap(const Context& ctx);
  Answer<std::string> getServerVersionResponse(const Context& ctx);
  Error CheckServerVersionConstraint(const Context& ctx, std::string_view constraint);

  // Forwarding methods: the service method's arguments and results (an
  // option passed as a braced list needs its type named here).
  VN_SDK_FORWARD(Meta, ServerVersion)
  VN_SDK_FORWARD(Meta, GetNodeInfo)
  VN_SDK_FORWARD(Meta, GetSigningKeyGPG)
  VN_SDK_FORWARD(Meta, GetSigningKeySSH)
  VN_SDK_FORWARD_AS(Templates, ListGitignores, ListGitignoresTemplates)
  VN_SDK_FORWARD_AS(Templates, GetGitignore, GetGitignoreTemplateInfo)
  VN_SDK_FORWARD_AS(Templates, ListLabels, ListLabelTemplates)
  VN_SDK_FORWARD_AS(Templates, GetLabel, GetLabelTemplate)
  VN_SDK_FORWARD_AS(Templates, ListLicenses, ListLicenseTemplates)
  VN_SDK_FORWARD_AS(Templates, GetLicense, GetLicenseTemplateInfo)
  VN_SDK_FORWARD(Render, RenderMarkdown)
  VN_SDK_FORWARD(Render, RenderMarkdownRaw)
  VN_SDK_FORWARD(Render, RenderMarkup)
  VN_SDK_FORWARD(Settings, GetGlobalUISettings)
  VN_SDK_FORWARD(Settings, GetGlobalRepoSettings)
  VN_SDK_FORWARD(Settings, GetGlobalAPISettings)
  VN_SDK_FORWARD(Settings, GetGlobalAttachmentSettings)
  VN_SDK_FORWARD(Users, GetUserInfo)
  VN_SDK_FORWARD(Users, GetMyUserInfo)
  VN_SDK_FORWARD(Users, GetUserByID)
  VN_SDK_FORWARD(Users, SearchUsers)
  VN_SDK_FORWARD(Users, UpdateUserAvatar)
  VN_SDK_FORWARD(Users, DeleteUserAvatar)
  VN_SDK_FORWARD(Users, GetUserSettings)
  VN_SDK_FORWARD(Users, UpdateUserSettings)
  VN_SDK_FORWARD(Users, ListMyFollowers)
  VN_SDK_FORWARD(Users, ListFollowers)
  VN_SDK_FORWARD(Users, ListMyFollowing)
  VN_SDK_FORWARD(Users, ListFollowing)
  VN_SDK_FORWARD(Users, IsFollowing)
  VN_SDK_FORWARD(Users, IsUserFollowing)
  VN_SDK_FORWARD(Users, Follow)
  VN_SDK_FORWARD(Users, Unfollow)
  VN_SDK_FORWARD(Users, ListMyBlocks)
  VN_SDK_FORWARD(Users, CheckUserBlock)
  VN_SDK_FORWARD(Users, BlockUser)
  VN_SDK_FORWARD(Users, UnblockUser)
  VN_SDK_FORWARD(Users, ListPublicKeys)
  VN_SDK_FORWARD(Users, ListMyPublicKeys)
  VN_SDK_FORWARD(Users, GetPublicKey)
  VN_SDK_FORWARD(Users, CreatePublicKey)
  VN_SDK_FORWARD(Users, DeletePublicKey)
  VN_SDK_FORWARD(Users, ListGPGKeys)
  VN_SDK_FORWARD(Users, ListMyGPGKeys)
  VN_SDK_FORWARD(Users, GetGPGKey)
  VN_SDK_FORWARD(Users, CreateGPGKey)
  VN_SDK_FORWARD(Users, DeleteGPGKey)
  VN_SDK_FORWARD(Users, GetGPGKeyVerificationToken)
  VN_SDK_FORWARD(Users, VerifyGPGKey)
  VN_SDK_FORWARD(Users, ListEmails)
  VN_SDK_FORWARD(Users, AddEmail)
  VN_SDK_FORWARD(Users, DeleteEmail)
  // Repositories.
  VN_SDK_FORWARD(Repositories, ListMyRepos)
  VN_SDK_FORWARD(Repositories, ListUserRepos)
  VN_SDK_FORWARD(Repositories, ListOrgRepos)
  VN_SDK_FORWARD(Repositories, SearchRepos)
  VN_SDK_FORWARD(Repositories, CreateRepo)
  VN_SDK_FORWARD(Repositories, CreateOrgRepo)
  VN_SDK_FORWARD(Repositories, GetRepo)
  VN_SDK_FORWARD(Repositories, GetRepoByID)
  VN_SDK_FORWARD(Repositories, EditRepo)
  VN_SDK_FORWARD(Repositories, DeleteRepo)
  VN_SDK_FORWARD(Repositories, MirrorSync)
  VN_SDK_FORWARD(Repositories, GetRepoLanguages)
  VN_SDK_FORWARD(Repositories, GetArchive)
  VN_SDK_FORWARD(Repositories, GetArchiveReader)
  VN_SDK_FORWARD(Repositories, UpdateRepoAvatar)
  VN_SDK_FORWARD(Repositories, DeleteRepoAvatar)
  VN_SDK_FORWARD(Repositories, CreateRepoFromTemplate)
  // Topics, stars and watches (the paged starred and watched lists have none).
  VN_SDK_FORWARD(Repositories, ListRepoStargazers)
  VN_SDK_FORWARD(Repositories, GetStarredRepos)
  VN_SDK_FORWARD(Repositories, GetMyStarredRepos)
  VN_SDK_FORWARD(Repositories, IsRepoStarring)
  VN_SDK_FORWARD(Repositories, StarRepo)
  VN_SDK_FORWARD(Repositories, UnStarRepo)
  VN_SDK_FORWARD(Repositories, ListRepoTopics)
  VN_SDK_FORWARD(Repositories, SetRepoTopics)
  VN_SDK_FORWARD(Repositories, AddRepoTopic)
  VN_SDK_FORWARD(Repositories, DeleteRepoTopic)
  VN_SDK_FORWARD(Repositories, SearchTopics)
  VN_SDK_FORWARD(Repositories, GetWatchedRepos)
  VN_SDK_FORWARD(Repositories, GetMyWatchedRepos)
  VN_SDK_FORWARD(Repositories, CheckRepoWatch)
  VN_SDK_FORWARD(Repositories, WatchRepo)
  VN_SDK_FORWARD(Repositories, UnWatchRepo)
  // Branches and tags.
  VN_SDK_FORWARD(Repositories, ListRepoBranches)
  VN_SDK_FORWARD(Repositories, GetRepoBranch)
  VN_SDK_FORWARD(Repositories, CreateBranch)
  VN_SDK_FORWARD(Repositories, RenameRepoBranch)
  VN_SDK_FORWARD(Repositories, UpdateRepoBranchRef)
  VN_SDK_FORWARD(Repositories, DeleteRepoBranch)
  VN_SDK_FORWARD(Repositories, ListRepoTags)
  VN_SDK_FORWARD(Repositories, GetTag)
  VN_SDK_FORWARD(Repositories, GetAnnotatedTag)
  VN_SDK_FORWARD(Repositories, CreateTag)
  VN_SDK_FORWARD(Repositories, DeleteTag)
  // Branch and tag protection.
  VN_SDK_FORWARD(Repositories, ListBranchProtections)
  VN_SDK_FORWARD(Repositories, GetBranchProtection)
  VN_SDK_FORWARD(Repositories, CreateBranchProtection)
  VN_SDK_FORWARD(Repositories, EditBranchProtection)
  VN_SDK_FORWARD(Repositories, DeleteBranchProtection)
  VN_SDK_FORWARD(Repositories, UpdateBranchProtectionPriorities)
  VN_SDK_FORWARD(Repositories, ListTagProtection)
  VN_SDK_FORWARD(Repositories, GetTagProtection)
  VN_SDK_FORWARD(Repositories, CreateTagProtection)
  VN_SDK_FORWARD(Repositories, EditTagProtection)
  VN_SDK_FORWARD(Repositories, DeleteTagProtection)
  // Commits, statuses and comparison (ListStatusesBySHA has none).
  VN_SDK_FORWARD(Repositories, GetSingleCommit)
  VN_SDK_FORWARD(Repositories, ListRepoCommits)
  VN_SDK_FORWARD(Repositories, GetCommitDiff)
  VN_SDK_FORWARD(Repositories, GetCommitPatch)
  VN_SDK_FORWARD(Repositories, CreateStatus)
  VN_SDK_FORWARD(Repositories, ListStatuses)
  VN_SDK_FORWARD(Repositories, GetCombinedStatus)
  VN_SDK_FORWARD(Repositories, CompareCommits)
  // Git data and server-side git hooks.
  VN_SDK_FORWARD(Git, GetRepoRef)
  VN_SDK_FORWARD(Git, GetRepoRefs)
  VN_SDK_FORWARD(Git, ListAllGitRefs)
  VN_SDK_FORWARD(Git, GetBlob)
  VN_SDK_FORWARD(Git, GetRepoNote)
  VN_SDK_FORWARD(Git, GetTrees)
  VN_SDK_FORWARD(Git, ListRepoGitHooks)
  VN_SDK_FORWARD(Git, GetRepoGitHook)
  VN_SDK_FORWARD(Git, EditRepoGitHook)
  VN_SDK_FORWARD(Git, DeleteRepoGitHook)
  // Releases and their files.
  VN_SDK_FORWARD(Releases, ListReleases)
  VN_SDK_FORWARD(Releases, GetRelease)
  VN_SDK_FORWARD(Releases, GetLatestRelease)
  VN_SDK_FORWARD(Releases, GetReleaseByTag)
  VN_SDK_FORWARD(Releases, CreateRelease)
  VN_SDK_FORWARD(Releases, EditRelease)
  VN_SDK_FORWARD(Releases, DeleteRelease)
  VN_SDK_FORWARD(Releases, DeleteReleaseByTag)
  VN_SDK_FORWARD(Releases, ListReleaseAttachments)
  VN_SDK_FORWARD(Releases, GetReleaseAttachment)
  VN_SDK_FORWARD(Releases, CreateReleaseAttachment)
  VN_SDK_FORWARD(Releases, EditReleaseAttachment)
  VN_SDK_FORWARD(Releases, DeleteReleaseAttachment)
  // Labels and milestones.
  VN_SDK_FORWARD(Repositories, ListRepoLabels)
  VN_SDK_FORWARD(Repositories, GetRepoLabel)
  VN_SDK_FORWARD(Repositories, CreateLabel)
  VN_SDK_FORWARD(Repositories, EditLabel)
  VN_SDK_FORWARD(Repositories, DeleteLabel)
  VN_SDK_FORWARD_AS(Repositories, ListMilestones, ListRepoMilestones)
  VN_SDK_FORWARD(Repositories, GetMilestone)
  VN_SDK_FORWARD(Repositories, GetMilestoneByName)
  VN_SDK_FORWARD(Repositories, CreateMilestone)
  VN_SDK_FORWARD(Repositories, EditMilestone)
  VN_SDK_FORWARD(Repositories, EditMilestoneByName)
  VN_SDK_FORWARD(Repositories, DeleteMilestone)
  VN_SDK_FORWARD(Repositories, DeleteMilestoneByName)
  // Webhooks.
  VN_SDK_FORWARD(Hooks, ListOrgHooks)
  VN_SDK_FORWARD(Hooks, GetOrgHook)
  VN_SDK_FORWARD(Hooks, CreateOrgHook)
  VN_SDK_FORWARD(Hooks, EditOrgHook)
  VN_SDK_FORWARD(Hooks, DeleteOrgHook)
  VN_SDK_FORWARD(Hooks, ListMyHooks)
  VN_SDK_FORWARD(Hooks, GetMyHook)
  VN_SDK_FORWARD(Hooks, CreateMyHook)
  VN_SDK_FORWARD(Hooks, EditMyHook)
  VN_SDK_FORWARD(Hooks, DeleteMyHook)
  VN_SDK_FORWARD(Hooks, ListRepoHooks)
  VN_SDK_FORWARD(Hooks, GetRepoHook)
  VN_SDK_FORWARD(Hooks, CreateRepoHook)
  VN_SDK_FORWARD(Hooks, EditRepoHook)
  VN_SDK_FORWARD(Hooks, DeleteRepoHook)
  VN_SDK_FORWARD(Hooks, TestWebhook)
  VN_SDK_FORWARD_AS(Hooks, ListGlobalHooks, ListAdminHooks)
  VN_SDK_FORWARD_AS(Hooks, GetGlobalHook, GetAdminHook)
  VN_SDK_FORWARD_AS(Hooks, CreateGlobalHook, CreateAdminHook)
  VN_SDK_FORWARD_AS(Hooks, EditGlobalHook, EditAdminHook)
  VN_SDK_FORWARD_AS(Hooks, DeleteGlobalHook, DeleteAdminHook)
  // Deploy keys and tokens.
  VN_SDK_FORWARD(Repositories, ListDeployKeys)
  VN_SDK_FORWARD(Repositories, ListDeployTokens)
  VN_SDK_FORWARD(Repositories, GetDeployKey)
  VN_SDK_FORWARD(Repositories, CreateDeployKey)
  VN_SDK_FORWARD(Repositories, DeleteDeployKey)
  VN_SDK_FORWARD(Repositories, CreateDeployToken)
  // Contents and files.
  VN_SDK_FORWARD(Repositories, GetFile)
  VN_SDK_FORWARD(Repositories, GetFileReader)
  VN_SDK_FORWARD(Repositories, GetContents)
  VN_SDK_FORWARD(Repositories, ListContents)
  VN_SDK_FORWARD(Repositories, CreateFile)
  VN_SDK_FORWARD(Repositories, UpdateFile)
  VN_SDK_FORWARD(Repositories, DeleteFile)
  VN_SDK_FORWARD(Repositories, ChangeFiles)
  VN_SDK_FORWARD(Repositories, GetRepoFileContents)
  VN_SDK_FORWARD(Repositories, PostRepoFileContents)
  VN_SDK_FORWARD(Repositories, GetContentsExt)
  VN_SDK_FORWARD(Repositories, GetEditorConfig)
  VN_SDK_FORWARD(Repositories, GetRawFileOrLFS)
  VN_SDK_FORWARD(Repositories, GetRawFile)
  // Collaborators, reviewers, assignees and teams (CheckRepoIssueAssignee
  // has none).
  VN_SDK_FORWARD(Repositories, ListCollaborators)
  VN_SDK_FORWARD(Repositories, IsCollaborator)
  VN_SDK_FORWARD(Repositories, CollaboratorPermission)
  VN_SDK_FORWARD(Repositories, AddCollaborator)
  VN_SDK_FORWARD(Repositories, DeleteCollaborator)
  VN_SDK_FORWARD(Repositories, GetReviewers)
  VN_SDK_FORWARD(Repositories, GetAssignees)
  VN_SDK_FORWARD(Repositories, GetRepoTeams)
  VN_SDK_FORWARD(Repositories, AddRepoTeam)
  VN_SDK_FORWARD(Repositories, RemoveRepoTeam)
  VN_SDK_FORWARD(Repositories, CheckRepoTeam)
  // Repository miscellany.
  VN_SDK_FORWARD(Repositories, GetIssueConfig)
  VN_SDK_FORWARD(Repositories, ValidateIssueConfig)
  VN_SDK_FORWARD(Repositories, CheckPinAllowed)
  VN_SDK_FORWARD(Repositories, GetRepoLicenses)
  VN_SDK_FORWARD(Repositories, GetRepoSigningKeyGPG)
  VN_SDK_FORWARD(Repositories, GetRepoSigningKeySSH)
  VN_SDK_FORWARD(Repositories, ListRepoSubscribers)
  VN_SDK_FORWARD(Repositories, ApplyRepoDiffPatch)
  // Migration, push mirrors, transfers and forks.
  VN_SDK_FORWARD(Repositories, MigrateRepo)
  VN_SDK_FORWARD(Repositories, PushMirrors)
  VN_SDK_FORWARD(Repositories, ListPushMirrors)
  VN_SDK_FORWARD(Repositories, GetPushMirrorByRemoteName)
  VN_SDK_FORWARD(Repositories, DeletePushMirror)
  VN_SDK_FORWARD(Repositories, TriggerPushMirrorsSync)
  VN_SDK_FORWARD(Repositories, TransferRepo)
  VN_SDK_FORWARD(Repositories, AcceptRepoTransfer)
  VN_SDK_FORWARD(Repositories, RejectRepoTransfer)
  VN_SDK_FORWARD(Repositories, ListForks)
  VN_SDK_FORWARD(Repositories, CreateFork)
  VN_SDK_FORWARD(Repositories, MergeUpstream)
  // Wiki pages.
  VN_SDK_FORWARD_AS(Wiki, CreatePage, CreateWikiPage)
  VN_SDK_FORWARD_AS(Wiki, GetPage, GetWikiPage)
  VN_SDK_FORWARD_AS(Wiki, EditPage, EditWikiPage)
  VN_SDK_FORWARD_AS(Wiki, DeletePage, DeleteWikiPage)
  VN_SDK_FORWARD_AS(Wiki, ListPages, ListWikiPages)
  VN_SDK_FORWARD_AS(Wiki, GetPageRevisions, GetWikiPageRevisions)

  // Issues.
  VN_SDK_FORWARD(Issues, ListIssues)
  VN_SDK_FORWARD(Issues, ListRepoIssues)
  VN_SDK_FORWARD(Issues, GetIssue)
  VN_SDK_FORWARD(Issues, CreateIssue)
  VN_SDK_FORWARD(Issues, EditIssue)
  VN_SDK_FORWARD(Issues, DeleteIssue)
  VN_SDK_FORWARD(Issues, ListIssueBlocks)
  VN_SDK_FORWARD(Issues, CreateIssueBlocking)
  VN_SDK_FORWARD(Issues, RemoveIssueBlocking)
  VN_SDK_FORWARD(Issues, ListIssueDependencies)
  VN_SDK_FORWARD(Issues, CreateIssueDependency)
  VN_SDK_FORWARD(Issues, RemoveIssueDependency)
  VN_SDK_FORWARD(Issues, LockIssue)
  VN_SDK_FORWARD(Issues, UnlockIssue)
  VN_SDK_FORWARD(Issues, UpdateIssueDeadline)
  VN_SDK_FORWARD(Issues, ListIssueComments)
  VN_SDK_FORWARD(Issues, ListRepoIssueComments)
  VN_SDK_FORWARD(Issues, GetIssueComment)
  VN_SDK_FORWARD(Issues, CreateIssueComment)
  VN_SDK_FORWARD(Issues, EditIssueComment)
  VN_SDK_FORWARD(Issues, DeleteIssueComment)
  // Administration.
  VN_SDK_FORWARD_AS(Admin, ListUsers, AdminListUsers)
  VN_SDK_FORWARD_AS(Admin, CreateUser, AdminCreateUser)
  VN_SDK_FORWARD_AS(Admin, EditUser, AdminEditUser)
  auto AdminDeleteUser(const Context& ctx, std::string user) {
    initServices();
    return Admin.DeleteUserWithOption(ctx, std::move(user), DeleteUserOption{});
  }
  VN_SDK_FORWARD_AS(Admin, RenameUser, AdminRenameUser)
  VN_SDK_FORWARD_AS(Admin, CreateUserPublicKey, AdminCreateUserPublicKey)
  VN_SDK_FORWARD_AS(Admin, DeleteUserPublicKey, AdminDeleteUserPublicKey)
  VN_SDK_FORWARD_AS(Admin, CreateRepo, AdminCreateRepo)
  VN_SDK_FORWARD_AS(Admin, CreateOrg, AdminCreateOrg)
  VN_SDK_FORWARD_AS(Admin, ListOrgs, AdminListOrgs)
  VN_SDK_FORWARD(Admin, ListUnadoptedRepos)
  VN_SDK_FORWARD(Admin, AdoptUnadoptedRepo)
  VN_SDK_FORWARD(Admin, DeleteUnadoptedRepo)
  VN_SDK_FORWARD(Admin, ListCronTasks)
  VN_SDK_FORWARD(Admin, RunCronTasks)
  VN_SDK_FORWARD_AS(Admin, ListEmails, ListAdminEmails)
  VN_SDK_FORWARD_AS(Admin, SearchEmails, SearchAdminEmails)
  VN_SDK_FORWARD(Admin, ListUserBadges)
  VN_SDK_FORWARD(Admin, AddUserBadges)
  VN_SDK_FORWARD(Admin, DeleteUserBadge)
  // OAuth2 applications and access tokens (the current token has none).
  VN_SDK_FORWARD_AS(OAuth2, CreateApplication, CreateOauth2)
  VN_SDK_FORWARD_AS(OAuth2, UpdateApplication, UpdateOauth2)
  VN_SDK_FORWARD_AS(OAuth2, GetApplication, GetOauth2)
  VN_SDK_FORWARD_AS(OAuth2, ListApplications, ListOauth2)
  VN_SDK_FORWARD_AS(OAuth2, DeleteApplication, DeleteOauth2)
  VN_SDK_FORWARD(Users, ListAccessTokens)
  VN_SDK_FORWARD(Users, CreateAccessToken)
  VN_SDK_FORWARD(Users, DeleteAccessToken)
  // Issue timeline, labels, pins, subscriptions, reactions, templates and
  // attachments (the assignee endpoints have none).
  VN_SDK_FORWARD(Issues, ListIssueTimeline)
  VN_SDK_FORWARD(Issues, GetIssueLabels)
  VN_SDK_FORWARD(Issues, AddIssueLabels)
  VN_SDK_FORWARD(Issues, ReplaceIssueLabels)
  VN_SDK_FORWARD(Issues, DeleteIssueLabel)
  VN_SDK_FORWARD(Issues, ClearIssueLabels)
  VN_SDK_FORWARD(Issues, ListRepoPinnedIssues)
  VN_SDK_FORWARD(Issues, PinIssue)
  VN_SDK_FORWARD(Issues, UnpinIssue)
  VN_SDK_FORWARD(Issues, MoveIssuePin)
  VN_SDK_FORWARD(Issues, ListIssueSubscribers)
  VN_SDK_FORWARD(Issues, AddIssueSubscription)
  VN_SDK_FORWARD(Issues, DeleteIssueSubscription)
  VN_SDK_FORWARD(Issues, CheckIssueSubscription)
  VN_SDK_FORWARD(Issues, IssueSubscribe)
  VN_SDK_FORWARD(Issues, IssueUnSubscribe)
  VN_SDK_FORWARD(Issues, ListIssueReactions)
  VN_SDK_FORWARD(Issues, GetIssueCommentReactions)
  VN_SDK_FORWARD(Issues, PostIssueReaction)
  VN_SDK_FORWARD(Issues, DeleteIssueReaction)
  VN_SDK_FORWARD(Issues, PostIssueCommentReaction)
  VN_SDK_FORWARD(Issues, DeleteIssueCommentReaction)
  VN_SDK_FORWARD(Issues, GetIssueTemplates)
  VN_SDK_FORWARD(Issues, ListIssueAttachments)
  VN_SDK_FORWARD(Issues, GetIssueAttachment)
  VN_SDK_FORWARD(Issues, CreateIssueAttachment)
  VN_SDK_FORWARD(Issues, EditIssueAttachment)
  VN_SDK_FORWARD(Issues, DeleteIssueAttachment)
  VN_SDK_FORWARD(Issues, ListIssueCommentAttachments)
  VN_SDK_FORWARD(Issues, GetIssueCommentAttachment)
  VN_SDK_FORWARD(Issues, CreateIssueCommentAttachment)
  VN_SDK_FORWARD(Issues, EditIssueCommentAttachment)
  VN_SDK_FORWARD(Issues, DeleteIssueCommentAttachment)
  // Packages (deleting every version and the generic upload have none).
  VN_SDK_FORWARD(Packages, ListPackages)
  VN_SDK_FORWARD(Packages, ListPackageVersions)
  VN_SDK_FORWARD(Packages, GetPackage)
  VN_SDK_FORWARD(Packages, GetLatestPackage)
  VN_SDK_FORWARD(Packages, ListPackageFiles)
  VN_SDK_FORWARD(Packages, DeletePackage)
  VN_SDK_FORWARD(Packages, LinkPackage)
  VN_SDK_FORWARD(Packages, UnlinkPackage)
  // Tracked time and stopwatches.
  VN_SDK_FORWARD(Issues, ListRepoTrackedTimes)
  VN_SDK_FORWARD(Issues, ListMyTrackedTimes)
  VN_SDK_FORWARD(Issues, ListIssueTrackedTimes)
  VN_SDK_FORWARD(Issues, GetUserTrackedTimes)
  VN_SDK_FORWARD(Issues, AddTime)
  VN_SDK_FORWARD(Issues, ResetIssueTime)
  VN_SDK_FORWARD(Issues, DeleteTime)
  VN_SDK_FORWARD(Issues, ListMyStopwatches)
  VN_SDK_FORWARD(Issues, StartIssueStopWatch)
  VN_SDK_FORWARD(Issues, StopIssueStopWatch)
  VN_SDK_FORWARD(Issues, DeleteIssueStopwatch)
  // Notifications.
  VN_SDK_FORWARD_AS(Notifications, List, ListNotifications)
  VN_SDK_FORWARD_AS(Notifications, ListByRepo, ListRepoNotifications)
  VN_SDK_FORWARD_AS(Notifications, GetByID, GetNotification)
  VN_SDK_FORWARD_AS(Notifications, Check, CheckNotifications)
  VN_SDK_FORWARD_AS(Notifications, MarkRead, ReadNotifications)
  VN_SDK_FORWARD_AS(Notifications, MarkReadByID, ReadNotification)
  VN_SDK_FORWARD_AS(Notifications, MarkReadByRepo, ReadRepoNotifications)
  // Activity feeds and ActivityPub.
  VN_SDK_FORWARD(Activity, GetUserHeatmap)
  VN_SDK_FORWARD_AS(Activity, ListUserFeeds, ListUserActivityFeeds)
  VN_SDK_FORWARD_AS(Activity, ListRepoFeeds, ListRepoActivityFeeds)
  VN_SDK_FORWARD_AS(Activity, ListOrgFeeds, ListOrgActivityFeeds)
  VN_SDK_FORWARD_AS(Activity, ListTeamFeeds, ListTeamActivityFeeds)
  VN_SDK_FORWARD_AS(ActivityPub, GetPerson, GetActivityPubPerson)
  VN_SDK_FORWARD_AS(ActivityPub, GetPersonResponse, GetActivityPubPersonResponse)
  VN_SDK_FORWARD_AS(ActivityPub, SendInbox, SendActivityPubInbox)

  // Pull requests.
  VN_SDK_FORWARD(PullRequests, ListRepoPullRequests)
  VN_SDK_FORWARD(PullRequests, GetPullRequest)
  VN_SDK_FORWARD(PullRequests, GetPullRequestByBaseHead)
  VN_SDK_FORWARD(PullRequests, CreatePullRequest)
  VN_SDK_FORWARD(PullRequests, EditPullRequest)
  VN_SDK_FORWARD(PullRequests, MergePullRequest)
  VN_SDK_FORWARD(PullRequests, IsPullRequestMerged)
  VN_SDK_FORWARD(PullRequests, GetPullRequestDiff)
  VN_SDK_FORWARD(PullRequests, GetPullRequestDiffReader)
  VN_SDK_FORWARD(PullRequests, GetPullRequestPatch)
  VN_SDK_FORWARD(PullRequests, CancelScheduledAutoMerge)
  VN_SDK_FORWARD(PullRequests, ListPullRequestCommits)
  VN_SDK_FORWARD(PullRequests, ListPullRequestFiles)
  VN_SDK_FORWARD(PullRequests, ListRepoPinnedPullRequests)
  VN_SDK_FORWARD(PullRequests, GetCommitPullRequest)
  VN_SDK_FORWARD(PullRequests, UpdatePullRequest)
  // Pull request reviews.
  VN_SDK_FORWARD(PullRequests, ListPullReviews)
  VN_SDK_FORWARD(PullRequests, GetPullReview)
  VN_SDK_FORWARD(PullRequests, ListPullReviewComments)
  VN_SDK_FORWARD(PullRequests, DeletePullReview)
  VN_SDK_FORWARD(PullRequests, CreatePullReview)
  VN_SDK_FORWARD(PullRequests, SubmitPullReview)
  VN_SDK_FORWARD(PullRequests, DismissPullReview)
  VN_SDK_FORWARD(PullRequests, UnDismissPullReview)
  VN_SDK_FORWARD(PullRequests, CreateReviewRequests)
  VN_SDK_FORWARD(PullRequests, DeleteReviewRequests)
  VN_SDK_FORWARD(PullRequests, CreatePullReviewCommentReply)
  VN_SDK_FORWARD(PullRequests, ResolvePullReviewComment)
  VN_SDK_FORWARD(PullRequests, UnresolvePullReviewComment)
  // Organisations (UpdateOrg and DeleteOrgRepos have none), their members,
  // labels and teams (UpdateTeam has none).
  VN_SDK_FORWARD(Organizations, ListOrgs)
  VN_SDK_FORWARD(Organizations, ListMyOrgs)
  VN_SDK_FORWARD(Organizations, ListUserOrgs)
  VN_SDK_FORWARD(Organizations, GetOrg)
  VN_SDK_FORWARD(Organizations, CreateOrg)
  VN_SDK_FORWARD(Organizations, EditOrg)
  VN_SDK_FORWARD(Organizations, DeleteOrg)
  VN_SDK_FORWARD(Organizations, UpdateOrgAvatar)
  VN_SDK_FORWARD(Organizations, DeleteOrgAvatar)
  VN_SDK_FORWARD(Organizations, RenameOrg)
  VN_SDK_FORWARD(Organizations, ListOrgBlocks)
  VN_SDK_FORWARD(Organizations, CheckOrgBlock)
  VN_SDK_FORWARD(Organizations, BlockOrgUser)
  VN_SDK_FORWARD(Organizations, UnblockOrgUser)
  VN_SDK_FORWARD(Organizations, GetOrgPermissions)
  VN_SDK_FORWARD(Organizations, ListOrgMembership)
  VN_SDK_FORWARD(Organizations, ListPublicOrgMembership)
  VN_SDK_FORWARD(Organizations, CheckOrgMembership)
  VN_SDK_FORWARD(Organizations, CheckPublicOrgMembership)
  VN_SDK_FORWARD(Organizations, SetPublicOrgMembership)
  VN_SDK_FORWARD(Organizations, DeleteOrgMembership)
  VN_SDK_FORWARD(Organizations, ListOrgLabels)
  VN_SDK_FORWARD(Organizations, CreateOrgLabel)
  VN_SDK_FORWARD(Organizations, GetOrgLabel)
  VN_SDK_FORWARD(Organizations, EditOrgLabel)
  VN_SDK_FORWARD(Organizations, DeleteOrgLabel)
  VN_SDK_FORWARD(Organizations, ListOrgTeams)
  VN_SDK_FORWARD(Organizations, ListMyTeams)
  VN_SDK_FORWARD(Organizations, GetTeam)
  VN_SDK_FORWARD(Organizations, SearchOrgTeams)
  VN_SDK_FORWARD(Organizations, CreateTeam)
  VN_SDK_FORWARD(Organizations, EditTeam)
  VN_SDK_FORWARD(Organizations, DeleteTeam)
  VN_SDK_FORWARD(Organizations, ListTeamMembers)
  VN_SDK_FORWARD(Organizations, GetTeamMember)
  VN_SDK_FORWARD(Organizations, AddTeamMember)
  VN_SDK_FORWARD(Organizations, RemoveTeamMember)
  VN_SDK_FORWARD(Organizations, ListTeamRepositories)
  VN_SDK_FORWARD(Organizations, GetTeamRepository)
  VN_SDK_FORWARD(Organizations, AddTeamRepository)
  VN_SDK_FORWARD(Organizations, RemoveTeamRepository)

  // CI: runs, jobs, logs and artifacts.
  VN_SDK_FORWARD_AS(Actions, ListRepoRuns, ListRepoActionRuns)
  VN_SDK_FORWARD_AS(Actions, ListOrgRuns, ListOrgActionRuns)
  VN_SDK_FORWARD_AS(Actions, ListUserRuns, ListUserActionRuns)
  VN_SDK_FORWARD_AS(Actions, ListRuns, ListAdminActionRuns)
  VN_SDK_FORWARD_AS(Actions, GetRepoRun, GetRepoActionRun)
  VN_SDK_FORWARD_AS(Actions, ListRepoTasks, ListRepoActionTasks)
  VN_SDK_FORWARD_AS(Actions, DeleteRepoRun, DeleteRepoActionRun)
  VN_SDK_FORWARD_AS(Actions, RerunRepoRun, RerunRepoActionRun)
  VN_SDK_FORWARD_AS(Actions, ListRepoJobsByRun, ListRepoActionRunJobs)
  VN_SDK_FORWARD_AS(Actions, ListRepoRunJobs, ListRepoActionJobs)
  VN_SDK_FORWARD_AS(Actions, ListOrgRunJobs, ListOrgActionJobs)
  VN_SDK_FORWARD_AS(Actions, ListUserRunJobs, ListUserActionJobs)
  VN_SDK_FORWARD_AS(Actions, ListRunJobs, ListAdminActionJobs)
  VN_SDK_FORWARD_AS(Actions, GetRepoRunJob, GetRepoActionJob)
  VN_SDK_FORWARD_AS(Actions, RerunRepoRunJob, RerunRepoActionJob)
  VN_SDK_FORWARD_AS(Actions, RerunRepoRunFailedJobs, RerunRepoActionRunFailedJobs)
  VN_SDK_FORWARD_AS(Actions, GetRepoRunJobLogs, GetRepoActionJobLogs)
  VN_SDK_FORWARD_AS(Actions, ListRepoArtifacts, ListRepoActionArtifacts)
  VN_SDK_FORWARD_AS(Actions, ListRepoRunArtifacts, ListRepoActionRunArtifacts)
  VN_SDK_FORWARD_AS(Actions, GetRepoArtifact, GetRepoActionArtifact)
  VN_SDK_FORWARD_AS(Actions, DeleteRepoArtifact, DeleteRepoActionArtifact)
  VN_SDK_FORWARD_AS(Actions, GetRepoArtifactArchive, GetRepoActionArtifactArchive)
  VN_SDK_FORWARD_AS(Actions, GetRepoArtifactArchiveReader, GetRepoActionArtifactArchiveReader)
  // CI workflows.
  VN_SDK_FORWARD_AS(Actions, ListRepoWorkflows, ListRepoActionWorkflows)
  VN_SDK_FORWARD_AS(Actions, GetRepoWorkflow, GetRepoActionWorkflow)
  VN_SDK_FORWARD_AS(Actions, DisableRepoWorkflow, DisableRepoActionWorkflow)
  VN_SDK_FORWARD_AS(Actions, EnableRepoWorkflow, EnableRepoActionWorkflow)
  VN_SDK_FORWARD_AS(Actions, DispatchRepoWorkflow, DispatchRepoActionWorkflow)
  // CI runners (the instance scope as Admin).
  VN_SDK_FORWARD_AS(Actions, CreateRepoRunnerRegistrationToken, CreateRepoActionRunnerRegistrationToken)
  VN_SDK_FORWARD_AS(Actions, ListRepoRunners, ListRepoActionRunners)
  VN_SDK_FORWARD_AS(Actions, GetRepoRunner, GetRepoActionRunner)
  VN_SDK_FORWARD_AS(Actions, DeleteRepoRunner, DeleteRepoActionRunner)
  VN_SDK_FORWARD_AS(Actions, UpdateRepoRunner, UpdateRepoActionRunner)
  VN_SDK_FORWARD_AS(Actions, CreateOrgRunnerRegistrationToken, CreateOrgActionRunnerRegistrationToken)
  VN_SDK_FORWARD_AS(Actions, ListOrgRunners, ListOrgActionRunners)
  VN_SDK_FORWARD_AS(Actions, GetOrgRunner, GetOrgActionRunner)
  VN_SDK_FORWARD_AS(Actions, DeleteOrgRunner, DeleteOrgActionRunner)
  VN_SDK_FORWARD_AS(Actions, UpdateOrgRunner, UpdateOrgActionRunner)
  VN_SDK_FORWARD_AS(Actions, CreateGlobalRunnerRegistrationToken, CreateAdminActionRunnerRegistrationToken)
  VN_SDK_FORWARD_AS(Actions, ListGlobalRunners, ListAdminActionRunners)
  VN_SDK_FORWARD_AS(Actions, GetGlobalRunner, GetAdminActionRunner)
  VN_SDK_FORWARD_AS(Actions, DeleteGlobalRunner, DeleteAdminActionRunner)
  VN_SDK_FORWARD_AS(Actions, UpdateGlobalRunner, UpdateAdminActionRunner)
  VN_SDK_FORWARD_AS(Actions, CreateUserRunnerRegistrationToken, CreateUserActionRunnerRegistrationToken)
  VN_SDK_FORWARD_AS(Actions, ListUserRunners, ListUserActionRunners)
  VN_SDK_FORWARD_AS(Actions, GetUserRunner, GetUserActionRunner)
  VN_SDK_FORWARD_AS(Actions, DeleteUserRunner, DeleteUserActionRunner)
  VN_SDK_FORWARD_AS(Actions, UpdateUserRunner, UpdateUserActionRunner)
  // CI secrets and variables; the repository variable forwarders take the
  // bare value.
  VN_SDK_FORWARD_AS(Actions, ListRepoSecrets, ListRepoActionSecret)
  VN_SDK_FORWARD_AS(Actions, CreateRepoSecret, CreateRepoActionSecret)
  VN_SDK_FORWARD_AS(Actions, DeleteRepoSecret, DeleteRepoActionSecret)
  VN_SDK_FORWARD_AS(Actions, ListOrgSecrets, ListOrgActionSecret)
  VN_SDK_FORWARD_AS(Actions, CreateOrgSecret, CreateOrgActionSecret)
  VN_SDK_FORWARD_AS(Actions, DeleteOrgSecret, DeleteOrgActionSecret)
  VN_SDK_FORWARD_AS(Actions, CreateUserSecret, CreateUserActionSecret)
  VN_SDK_FORWARD_AS(Actions, DeleteUserSecret, DeleteUserActionSecret)
  VN_SDK_FORWARD_AS(Actions, ListRepoVariables, ListRepoActionVariable)
  VN_SDK_FORWARD_AS(Actions, GetRepoVariable, GetRepoActionVariable)
  VN_SDK_FORWARD_AS(Actions, CreateRepoVariable, CreateRepoActionVariable)
  VN_SDK_FORWARD_AS(Actions, UpdateRepoVariable, UpdateRepoActionVariable)
  VN_SDK_FORWARD_AS(Actions, DeleteRepoVariable, DeleteRepoActionVariable)
  VN_SDK_FORWARD_AS(Actions, ListOrgVariables, ListOrgActionVariable)
  VN_SDK_FORWARD_AS(Actions, GetOrgVariable, GetOrgActionVariable)
  VN_SDK_FORWARD_AS(Actions, CreateOrgVariable, CreateOrgActionVariable)
  VN_SDK_FORWARD_AS(Actions, UpdateOrgVariable, UpdateOrgActionVariable)
  VN_SDK_FORWARD_AS(Actions, DeleteOrgVariable, DeleteOrgActionVariable)
  VN_SDK_FORWARD_AS(Actions, ListUserVariables, ListUserActionVariable)
  VN_SDK_FORWARD_AS(Actions, GetUserVariable, GetUserActionVariable)
  VN_SDK_FORWARD_AS(Actions, CreateUserVariable, CreateUserActionVariable)
  VN_SDK_FORWARD_AS(Actions, UpdateUserVariable, UpdateUserActionVariable)
  VN_SDK_FORWARD_AS(Actions, DeleteUserVariable, DeleteUserActionVariable)

 private:
  friend Result<std::unique_ptr<Client>> NewClient(std::string url, std::vector<ClientOption> options);
  explicit Client(std::string url);
  // Adds the library's own credentials to `req`; called with mu_ held.
  std::shared_ptr<transport::HTTPClient> applyRequestAuth(transport::Request& req, std::string_view user) const;

  std::string url_;
  std::string accessToken_;
  std::string username_;
  std::string password_;
  std::string otp_;
  std::string sudo_;
  std::string userAgent_;
  std::shared_ptr<transport::HTTPClient> client_;
  std::shared_ptr<transport::HTTPClient> storageClient_;
  mutable std::shared_mutex mu_;
  std::optional<Version> serverVersion_;
  std::mutex serverVersionMu_;
  bool ignoreVersion_ = false;
};

// A client for the instance at `url` (one trailing "/" cut), after running
// the option steps in order.
Result<std::unique_ptr<Client>> NewClient(std::string url, std::vector<ClientOption> options = {});

ClientOption SetHTTPClient(std::shared_ptr<transport::HTTPClient> c);
ClientOption SetStorageHTTPClient(std::shared_ptr<transport::HTTPClient> c);
// An empty text switches every version gate off; otherwise the text is the
// server's version, taken without asking the server.
ClientOption SetVornaVersion(std::string version);

// Room reserved for a list answer: the page size, at most what one page of
// the server can hold.
std::size_t listCapacity(std::int64_t pageSize);

// The common endpoint step: send and decode into a new T (a list with room
// for `capacity` items, whose records get only the fields `keys` name).
template <class T>
Answer<T> parsed(Client& c, const Context& ctx, std::string_view method, std::string_view path,
                 const transport::Header* headers = nullptr, transport::BodyPtr body = nullptr,
                 std::size_t capacity = 0, const std::vector<std::string>& keys = {}) {
  T out{};
  if constexpr (requires { out.reserve(capacity); }) out.reserve(capacity);
  auto a = c.getParsedResponseWithAuth(ctx, method, path, headers, std::move(body), out, {}, keys);
  return {std::move(out), a.Resp, a.Err};
}

// A label's colour: an optional "#" and six hexadecimal digits.
bool validLabelColor(std::string_view c);

// `path` with "?query" when the query is not empty.
std::string withQuery(std::string path, std::string_view query);

// The version gate of an endpoint: no error when the server is at least `v`.
Error gate(Client& c, const Context& ctx, std::string_view v);
// Whether the server is older than `v`; a version that cannot be read at
// all is an error of its own.
Result<bool> older(Client& c, const Context& ctx, std::string_view v);

// A request body holding `opt` as JSON.
template <class T>
Result<transport::BodyPtr> jsonBody(const T& opt) {
  auto text = encodeJSON(opt);
  if (!text) return Fail(text.error());
  return transport::BytesBody(std::move(*text));
}

}  // namespace vn::sdk
