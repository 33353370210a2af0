// The repository record of the API client and its parts, and the records of
// topics and watches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/teams.h"
#include "sdk/users.h"

namespace vn::sdk {

// String types passed through as the server names them.
using MergeStyle = std::string;
using ProjectsMode = std::string;
using TrustModel = std::string;
using RepoType = std::string;
// The suffix of a source archive with its dot (".zip", ".tar.gz").
using ArchiveType = std::string;

// A key missing from the block leaves its flag false: the test's {"admin":true} sets Admin, while
// Push and Pull keep their defaults.
struct Permission {
  bool Admin = false;
  bool Push = false;
  bool Pull = false;
};
VN_RECORD(Permission, VN_FIELD(Admin, "admin"), VN_FIELD(Push, "push"), VN_FIELD(Pull, "pull"));

// Repository holds this as an optional part, so a null or missing block can be told from one with
// the three switches off.
struct InternalTracker {
  bool EnableTimeTracker = false;
  bool AllowOnlyContributorsToTrackTime = false;
  bool EnableIssueDependencies = false;
};
VN_RECORD(InternalTracker, VN_FIELD(EnableTimeTracker, "enable_time_tracker"),
          VN_FIELD(AllowOnlyContributorsToTrackTime, "allow_only_contributors_to_track_time"),
          VN_FIELD(EnableIssueDependencies, "enable_issue_dependencies"));

struct ExternalTracker {
  std::string ExternalTrackerURL;
  std::string ExternalTrackerFormat;
  std::string ExternalTrackerStyle;
};
VN_RECORD(ExternalTracker, VN_FIELD(ExternalTrackerURL, "external_tracker_url"),
          VN_FIELD(ExternalTrackerFormat, "external_tracker_format"),
          VN_FIELD(ExternalTrackerStyle, "external_tracker_style"));

// The edit options use this type too and send it as a nested object. The tests build it from one
// positional value, so a new member placed before this one would take that value instead.
struct ExternalWiki {
  std::string ExternalWikiURL;
};
VN_RECORD(ExternalWiki, VN_FIELD(ExternalWikiURL, "external_wiki_url"));

// Doer and Recipient are empty when the answer does not name them; the test's transfer has a
// recipient but no doer.
struct RepoTransfer {
  std::optional<User> Doer;
  std::optional<User> Recipient;
  // A null entry keeps its place as an empty optional, so [null, team] has size 2. Test an entry
  // before reading it.
  std::vector<std::optional<Team>> Teams;
};
VN_RECORD(RepoTransfer, VN_FIELD(Doer, "doer"), VN_FIELD(Recipient, "recipient"), VN_FIELD(Teams, "teams"));

// Plain members keep the defaults below when the answer leaves their key out, so false, 0 or an
// empty text may mean that the server said so or that it said nothing. The optional members and
// Parent can tell a missing part from a present one and must be tested before use.
struct Repository {
  std::int64_t ID = 0;
  std::optional<User> Owner;
  std::string Name;
  std::string FullName;
  std::string Description;
  bool Empty = false;
  bool Private = false;
  bool Fork = false;
  bool Template = false;
  // A pointer, because a type that is still being defined cannot hold itself by value or in
  // std::optional. It is null when the answer names no parent. Copies of a Repository share the
  // same parent object, so a change made through one copy shows in the others.
  std::shared_ptr<Repository> Parent;
  bool Mirror = false;
  std::int64_t Size = 0;
  std::string Language;
  std::string LanguagesURL;
  std::string HTMLURL;
  std::string URL;
  std::string Link;
  std::string SSHURL;
  std::string CloneURL;
  std::string OriginalURL;
  std::string Website;
  std::int64_t Stars = 0;
  std::int64_t Forks = 0;
  std::int64_t Watchers = 0;
  std::int64_t OpenIssues = 0;
  std::int64_t OpenPulls = 0;
  std::int64_t Releases = 0;
  std::string DefaultBranch;
  bool Archived = false;
  Time ArchivedAt;
  Time Created;
  Time Updated;
  // Absent is not the same as no rights: the block may simply not have been sent. repoSummary in
  // the tests prints "n" for both cases.
  std::optional<Permission> Permissions;
  bool HasIssues = false;
  bool HasCode = false;
  // The sdk:: prefix is needed because the member has the same name as its type; inside the struct
  // the bare name would refer to the member. The same holds for the other members below that are
  // named after their type.
  std::optional<sdk::InternalTracker> InternalTracker;
  std::optional<sdk::ExternalTracker> ExternalTracker;
  bool HasWiki = false;
  std::optional<sdk::ExternalWiki> ExternalWiki;
  bool HasPullRequests = false;
  bool HasProjects = false;
  bool HasReleases = false;
  bool HasPackages = false;
  bool HasActions = false;
  bool IgnoreWhitespaceConflicts = false;
  bool AllowFastForwardOnlyMerge = false;
  bool AllowMerge = false;
  bool AllowRebase = false;
  bool AllowRebaseMerge = false;
  bool AllowRebaseUpdate = false;
  bool AllowSquash = false;
  bool DefaultAllowMaintainerEdit = false;
  std::string AvatarURL;
  bool Internal = false;
  std::string MirrorInterval;
  Time MirrorUpdated;
  MergeStyle DefaultMergeStyle;
  // Unset and empty text are different states here, unlike in the plain string members; value_or
  // gives a fallback for the unset one.
  std::optional<sdk::ProjectsMode> ProjectsMode;
  bool DefaultDeleteBranchAfterMerge = false;
  std::string ObjectFormatName;
  std::vector<std::string> Topics;
  std::vector<std::string> Licenses;
  std::optional<sdk::RepoTransfer> RepoTransfer;
};
// The quoted key, not the member name, is what has to match the JSON, and several differ:
// OpenPulls reads "open_pr_counter", Releases "release_counter", AllowMerge "allow_merge_commits"
// and AllowRebaseMerge "allow_rebase_explicit". Renaming a member leaves the wire format alone;
// changing a key does not.
VN_RECORD(
    Repository, VN_FIELD(ID, "id"), VN_FIELD(Owner, "owner"), VN_FIELD(Name, "name"), VN_FIELD(FullName, "full_name"),
    VN_FIELD(Description, "description"), VN_FIELD(Empty, "empty"), VN_FIELD(Private, "private"),
    VN_FIELD(Fork, "fork"), VN_FIELD(Template, "template"), VN_FIELD(Parent, "parent"), VN_FIELD(Mirror, "mirror"),
    VN_FIELD(Size, "size"), VN_FIELD(Language, "language"), VN_FIELD(LanguagesURL, "languages_url"),
    VN_FIELD(HTMLURL, "html_url"), VN_FIELD(URL, "url"), VN_FIELD(Link, "link"), VN_FIELD(SSHURL, "ssh_url"),
    VN_FIELD(CloneURL, "clone_url"), VN_FIELD(OriginalURL, "original_url"), VN_FIELD(Website, "website"),
    VN_FIELD(Stars, "stars_count"), VN_FIELD(Forks, "forks_count"), VN_FIELD(Watchers, "watchers_count"),
    VN_FIELD(OpenIssues, "open_issues_count"), VN_FIELD(OpenPulls, "open_pr_counter"),
    VN_FIELD(Releases, "release_counter"), VN_FIELD(DefaultBranch, "default_branch"), VN_FIELD(Archived, "archived"),
    VN_FIELD(ArchivedAt, "archived_at"), VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"),
    VN_FIELD(Permissions, "permissions,omitempty"), VN_FIELD(HasIssues, "has_issues"), VN_FIELD(HasCode, "has_code"),
    VN_FIELD(InternalTracker, "internal_tracker,omitempty"), VN_FIELD(ExternalTracker, "external_tracker,omitempty"),
    VN_FIELD(HasWiki, "has_wiki"), VN_FIELD(ExternalWiki, "external_wiki,omitempty"),
    VN_FIELD(HasPullRequests, "has_pull_requests"), VN_FIELD(HasProjects, "has_projects"),
    VN_FIELD(HasReleases, "has_releases,omitempty"), VN_FIELD(HasPackages, "has_packages,omitempty"),
    VN_FIELD(HasActions, "has_actions,omitempty"), VN_FIELD(IgnoreWhitespaceConflicts, "ignore_whitespace_conflicts"),
    VN_FIELD(AllowFastForwardOnlyMerge, "allow_fast_forward_only_merge"), VN_FIELD(AllowMerge, "allow_merge_commits"),
    VN_FIELD(AllowRebase, "allow_rebase"), VN_FIELD(AllowRebaseMerge, "allow_rebase_explicit"),
    VN_FIELD(AllowRebaseUpdate, "allow_rebase_update"), VN_FIELD(AllowSquash, "allow_squash_merge"),
    VN_FIELD(DefaultAllowMaintainerEdit, "default_allow_maintainer_edit"), VN_FIELD(AvatarURL, "avatar_url"),
    VN_FIELD(Internal, "internal"), VN_FIELD(MirrorInterval, "mirror_interval"),
    VN_FIELD(MirrorUpdated, "mirror_updated,omitempty"), VN_FIELD(DefaultMergeStyle, "default_merge_style"),
    VN_FIELD(ProjectsMode, "projects_mode"),
    VN_FIELD(DefaultDeleteBranchAfterMerge, "default_delete_branch_after_merge"),
    VN_FIELD(ObjectFormatName, "object_format_name"), VN_FIELD(Topics, "topics"), VN_FIELD(Licenses, "licenses"),
    VN_FIELD(RepoTransfer, "repo_transfer,omitempty"));

// A topic with its details, as the topic search returns it; Repository::Topics holds bare names
// instead. Name is read from "topic_name", not "name".
struct TopicResponse {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t RepoCount = 0;
  Time Created;
  Time Updated;
};
VN_RECORD(TopicResponse, VN_FIELD(ID, "id"), VN_FIELD(Name, "topic_name"), VN_FIELD(RepoCount, "repo_count"),
          VN_FIELD(Created, "created"), VN_FIELD(Updated, "updated"));

struct TopicSearchResult {
  // Entries may be null in the answer, so each is an optional to test before reading; the list
  // itself may be empty.
  std::vector<std::optional<TopicResponse>> Topics;
};
VN_RECORD(TopicSearchResult, VN_FIELD(Topics, "topics"));

// The subscription record (the issue area's subscription check returns it).
struct WatchInfo {
  bool Subscribed = false;
  bool Ignored = false;
  // Held as a generic value and not as a string, so this record does not fix which JSON type the
  // server sends.
  data::Value Reason;
  Time CreatedAt;
  std::string URL;
  std::string RepositoryURL;
};
VN_RECORD(WatchInfo, VN_FIELD(Subscribed, "subscribed"), VN_FIELD(Ignored, "ignored"), VN_FIELD(Reason, "reason"),
          VN_FIELD(CreatedAt, "created_at"), VN_FIELD(URL, "url"), VN_FIELD(RepositoryURL, "repository_url"));

}  // namespace vn::sdk
