// The records services share, and their conversions from API records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/record.h"
#include "sdk/issues.h"
#include "sdk/repository.h"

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

struct Label {
  std::int64_t ID = 0;
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
  bool Archived = false;
};
VN_RECORD(Label, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Color, "color"),
          VN_FIELD(Description, "description"), VN_FIELD(Exclusive, "exclusive"), VN_FIELD(Archived, "is_archived"));

struct IssueMilestone {
  std::int64_t ID = 0;
  std::string Title;
};
VN_RECORD(IssueMilestone, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"));

// The record shared by issues and pull requests (Kind "issue" or "pull").
struct Issue {
  std::string Author;
  std::vector<Label> Labels;
  std::string Ref;
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Kind;
  std::string Title;
  std::string Body;
  std::string URL;
  std::string State;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  std::optional<std::string> Deadline;
  std::vector<std::string> Assignees;
  std::optional<IssueMilestone> Milestone;
  std::int64_t Comments = 0;
  bool Locked = false;
  bool Pinned = false;
};
VN_RECORD(Issue, VN_FIELD(Author, "author"), VN_FIELD(Labels, "labels"), VN_FIELD(Ref, "ref"), VN_FIELD(ID, "id"),
          VN_FIELD(Number, "number"), VN_FIELD(Kind, "kind"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(URL, "url"), VN_FIELD(State, "state"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(Deadline, "due_date,date-time"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Milestone, "milestone"), VN_FIELD(Comments, "comments"),
          VN_FIELD(Locked, "locked"), VN_FIELD(Pinned, "-"));

// An attachment of an issue, pull request or comment, and a release asset:
// one shape.
struct IssueAttachment {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::int64_t DownloadCount = 0;
};
VN_RECORD(IssueAttachment, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(DownloadCount, "download_count"));

struct ReleaseAsset {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::int64_t DownloadCount = 0;
};
VN_RECORD(ReleaseAsset, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(DownloadCount, "download_count"));

Repository repositoryFrom(const sdk::Repository& r);

// The service record of an API issue or pull request: issueFrom leaves Kind
// empty and keeps the API's State; discussionFrom sets both. Null labels and
// assignees are skipped. From an rvalue, strings and lists are moved.
Issue issueFrom(const sdk::Issue& i);
Issue issueFrom(sdk::Issue&& i);
Issue discussionFrom(const sdk::Issue& i);
Issue discussionFrom(sdk::Issue&& i);

// The number at the end of a URL's path (0 when there is none).
std::int64_t lastPathNumber(std::string_view url);

// "WIP: " before a title that does not already carry a draft marker.
std::string AddDraftPrefix(std::string_view title);

}  // namespace vn::services
