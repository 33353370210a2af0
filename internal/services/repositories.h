// The repository service: one repository's reads, and pages of
// repositories with filters the forge's listings lack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/repository.h"

namespace vn::sdk {
struct CreateRepoOption;
}

namespace vn::services {

// The records of records/repository.h: only what reads or makes one needs
// their fields.
struct Repository;
struct RepositoryTransfer;
struct ForkResult;

// The output record of an API repository.
Repository repositoryFrom(const sdk::Repository& r);

// One user that can be assigned in a repository.
struct Assignee {
  std::string Username;
  std::string FullName;
};
VN_RECORD(Assignee, VN_FIELD(Username, "username"), VN_FIELD(FullName, "full_name"));

// What ListPage lists. Kind, Visibility, Archived, Topics and Language are
// applied on the client.
struct RepositoryListOptions {
  std::string Owner;
  std::string Kind;  // "fork", "source", "mirror"
  bool Starred = false;
  bool Watched = false;
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
  std::string Visibility;  // "public", "internal", "private"
  std::optional<bool> Archived;
  std::vector<std::string> Topics;
  std::string Language;

  bool filtered() const;
  bool keeps(const Repository& repository) const;
};

struct RepositorySearchOptions {
  std::string Query;
  std::string Owner;
  std::string Kind;
  std::string Sort;
  std::string Order;
  bool Topic = false;
  std::optional<bool> Private;
  std::optional<bool> Archived;
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
};

struct OwnerKind {
  std::int64_t ID = 0;
  bool Organization = false;
};

struct ReadmeFile {
  std::string Path;  // empty: the repository has none
  std::string Text;
};

// What Create makes; every field goes into the request as it is.
struct RepositoryOptions {
  std::string Name{};
  std::string Description{};
  bool Private = false;
  bool AutoInit = false;
  std::string DefaultBranch{};
  std::string Labels{};  // the name of a label set
  std::string Gitignores{};
  std::string License{};
  std::string Readme{};
  bool Template = false;
  std::string TrustModel{};
  std::string ObjectFormat{};
};

// What Edit changes; an absent value leaves its setting alone.
struct RepositoryEdit {
  std::optional<bool> ActionsEnabled;
  std::optional<std::string> Name;
  std::optional<std::string> Website;
  std::optional<std::string> DefaultBranch;
  std::optional<std::string> Description;
  std::optional<bool> Private;
  std::optional<bool> Archived;
  std::optional<bool> Template;
  std::optional<bool> Issues;
  std::optional<bool> Wiki;
  std::optional<bool> PullRequests;
  std::optional<bool> Projects;
  std::optional<bool> MergeCommits;
  std::optional<bool> Squash;
  std::optional<bool> Rebase;
  std::optional<bool> ManualMerge;
  std::optional<bool> DetectMerge;
  std::optional<std::string> MergeStyle;
  std::optional<bool> DeleteBranch;

  bool empty() const;
};

struct ForkOptions {
  std::string Organization;  // empty: the acting account
  std::string Name;          // empty: the source's name
};

// The source of a generation exists but is not marked as a template.
class NotTemplateError : public ErrorNode {
 public:
  NotTemplateError(std::string repository, Error err) : Repository(std::move(repository)), Err(std::move(err)) {}
  std::string Message() const override { return Repository + " is not a template repository"; }
  std::vector<Error> Causes() const override { return {Err}; }
  std::string Repository;
  Error Err;
};

// What a repository generated from a template gets.
struct RepositoryTemplateOptions {
  std::string Name{};
  std::string Owner{};  // empty: the acting account
  std::string Description{};
  std::string DefaultBranch{};
  bool Private = false;
  bool Content = false;
  bool GitHooks = false;
  bool Avatar = false;
  bool Labels = false;
  bool Topics = false;
  bool Webhooks = false;
};
VN_RECORD(RepositoryTemplateOptions, VN_FIELD(Name, "name"), VN_FIELD(Owner, "owner"),
          VN_FIELD(Description, "description"), VN_FIELD(DefaultBranch, "default_branch,omitempty"),
          VN_FIELD(Private, "private"), VN_FIELD(Content, "git_content"), VN_FIELD(GitHooks, "git_hooks"),
          VN_FIELD(Avatar, "avatar"), VN_FIELD(Labels, "labels"), VN_FIELD(Topics, "topics"),
          VN_FIELD(Webhooks, "webhooks"));

// What the creation form offers, in server order.
struct RepositoryCreateChoices {
  std::vector<std::string> Organizations;
  std::vector<std::string> Licenses;
  std::vector<std::string> Gitignores;
};

// One import request; Timeout bounds it and is never sent.
struct RepositoryMigrationOptions {
  std::string Name{};
  std::string Owner{};  // empty: the acting account
  std::string CloneURL{};
  std::string Service = "git";
  std::string AuthUser{};
  std::string AuthPassword{};
  std::string AuthToken{};
  bool Mirror = false;
  bool Private = false;
  std::string Description{};
  bool Wiki = false;
  bool Milestones = false;
  bool Labels = false;
  bool Issues = false;
  bool PullRequests = false;
  bool Releases = false;
  std::string MirrorInterval{};
  bool LFS = false;
  std::string LFSEndpoint{};
  Clock::duration Timeout{};  // zero or less: no bound
};

struct RepositoryFile {
  std::string Bytes;
  bool Found = false;
};

// The repository service over one instance client; it keeps no state.
struct Repositories {
  transport::Client Client;

  // One request per call; a missing repository reads "repository o/r not found".
  Result<Repository> View(const Ctx& ctx, const std::string& repository) const;
  // The repository's default branch alone: for the callers that need no
  // other field of the record.
  Result<std::string> DefaultBranch(const Ctx& ctx, const std::string& repository) const;
  Result<sdk::Repository> get(const Ctx& ctx, const std::string& repository) const;

  // The preferred README at `ref` (empty: the default branch).
  Result<ReadmeFile> Readme(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
  Result<std::vector<Assignee>> Assignees(const Ctx& ctx, const std::string& repository) const;
  Result<std::vector<std::string>> assignees(const Ctx& ctx, const std::string& repository) const;
  Result<std::vector<std::string>> Tags(const Ctx& ctx, const std::string& repository, std::int64_t size,
                                        std::int64_t page) const;
  // The full SHA of the commit `ref` names.
  Result<std::string> Commit(const Ctx& ctx, const std::string& repository, const std::string& ref) const;
  // One file at `ref`, at most 1 MiB of it; a file that does not exist there is
  // not found (no error), a repository that is gone is its not-found error.
  Result<RepositoryFile> File(const Ctx& ctx, const std::string& repository, const std::string& ref,
                              const std::string& path) const;

  Result<Page<Repository>> ListPage(const Ctx& ctx, const RepositoryListOptions& options) const;
  // The full name and description of each repository of the page, for
  // callers that need no other field.
  Result<std::vector<std::pair<std::string, std::string>>> Names(const Ctx& ctx,
                                                                 const RepositoryListOptions& options) const;
  Result<Page<Repository>> Search(const Ctx& ctx, const RepositorySearchOptions& options) const;
  // Whether `name` is an organisation or a user, with its ID.
  Result<OwnerKind> ownerID(const Ctx& ctx, const std::string& name) const;

  // Changes. An empty owner creates for the acting account.
  Result<Repository> Create(const Ctx& ctx, const std::string& owner, const RepositoryOptions& options) const;
  Result<sdk::Repository> createForUser(const Ctx& ctx, const std::string& owner, const Error& first,
                                        const sdk::CreateRepoOption& option) const;
  Result<Repository> Edit(const Ctx& ctx, const std::string& repository, const RepositoryEdit& edit) const;
  // The first 50 topics only.
  Result<std::vector<std::string>> Topics(const Ctx& ctx, const std::string& repository) const;
  Error SetTopics(const Ctx& ctx, const std::string& repository, const std::vector<std::string>& topics) const;
  Error Delete(const Ctx& ctx, const std::string& repository) const;
  Result<RepositoryTransfer> Transfer(const Ctx& ctx, const std::string& repository, const std::string& newOwner,
                                      const std::vector<std::int64_t>& teamIDs) const;
  // An owner that forked the repository before gets that fork back.
  Result<ForkResult> Fork(const Ctx& ctx, const std::string& repository, const ForkOptions& options) const;
  // The forge's merge type text.
  Result<std::string> MergeUpstream(const Ctx& ctx, const std::string& repository, const std::string& branch) const;
  Error MirrorSync(const Ctx& ctx, const std::string& repository) const;

  // Setting up new repositories. An empty owner generates for the acting
  // account; a source not marked as a template is a NotTemplateError.
  Result<Repository> Generate(const Ctx& ctx, const std::string& templateRepository,
                              const RepositoryTemplateOptions& options) const;
  // Keys, names and label sets, in server order.
  Result<std::vector<std::string>> Licenses(const Ctx& ctx) const;
  Result<std::vector<std::string>> Gitignores(const Ctx& ctx) const;
  Result<std::vector<std::string>> LabelTemplates(const Ctx& ctx) const;
  // The three lists loaded side by side: whatever loaded, and the failures
  // joined in the order organisations, licences, .gitignore templates.
  Partial<RepositoryCreateChoices> CreateChoices(const Ctx& ctx) const;
  // The import, outside the instance's response timeout and bounded by
  // options.Timeout; the credentials are secrets of the request.
  Result<Repository> Migrate(const Ctx& ctx, const RepositoryMigrationOptions& options) const;
};

// 0 for README.md ... 4 for any other readme.*, -1 for no README.
int readmeRank(std::string_view name);

}  // namespace vn::services
