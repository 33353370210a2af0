// The issue service value: issues (and pull requests in their issue form)
// of one repository, and the dependencies between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/convert.h"
#include "internal/services/helpers.h"
#include "internal/services/raw.h"
#include "internal/services/sdk.h"
#include "internal/transport/client.h"
#include "sdk/issues.h"

namespace vn::services {

// The filters of an issue listing.
struct ListOptions {
  std::string State;  // "open", "closed", "all"; empty: the server's default
  std::int64_t Limit = 0;
  std::int64_t Page = 0;
  std::string Search;
  std::string Assignee;
  std::string Labels;      // names joined by ","
  std::string Milestones;  // titles or IDs joined by ","
  std::string Kind;        // "issues", "pulls", "all"; empty: "issues"
  std::string Author;
  std::string Mentions;
  std::optional<data::Time> Since;
  std::optional<data::Time> Before;
  bool NoAssignee = false;  // filtered here: the server has no such filter
};

// A new issue.
struct IssueOptions {
  std::string Ref;
  std::string Title;
  std::string Body;
  std::vector<std::string> Assignees;
  std::vector<std::int64_t> Labels;
  std::int64_t Milestone = 0;
  std::optional<data::Time> Deadline;
};

// One issue on the other side of a dependency.
struct IssueReference {
  std::string Repository;  // "owner/name"; empty when the server named none
  std::int64_t Number = 0;

  bool operator==(const IssueReference&) const = default;
};
VN_RECORD(IssueReference, VN_FIELD(Repository, "repository"), VN_FIELD(Number, "number"));

struct IssueDependencies {
  std::vector<IssueReference> BlockedBy;  // the issues that block the item
  std::vector<IssueReference> Blocks;     // the issues the item blocks
};

struct Issues {
  transport::Client Client;
  std::string Repository;  // "owner/name"
  bool Pulls = false;      // the items are meant as pull requests (wording only)

  Result<std::vector<Issue>> List(const Ctx& ctx, const ListOptions& opt) const;
  Result<Page<Issue>> ListPage(const Ctx& ctx, const ListOptions& opt) const;
  Result<Issue> View(const Ctx& ctx, std::int64_t number) const;
  // "pull", "issue", or "" when the number does not exist.
  Result<std::string> Kind(const Ctx& ctx, std::int64_t number) const;
  // Kind, with a missing number explained (tolerated only where an external
  // tracker serves the repository's issues).
  Result<std::string> Find(const Ctx& ctx, std::int64_t number) const;
  // The error of a failed listing of `kind` ("issues", "pulls", "all").
  Error listError(const Ctx& ctx, const Error& err, const std::string& kind) const;

  Result<Issue> Create(const Ctx& ctx, const IssueOptions& opt) const;
  Result<Issue> SetState(const Ctx& ctx, std::int64_t number, const std::string& state) const;
  // Absent fields are sent as null and stay as they are; an empty title
  // means no change of title.
  Result<Issue> edit(const Ctx& ctx, std::int64_t number, const sdk::EditIssueOption& fields) const;
  Error SetLocked(const Ctx& ctx, std::int64_t number, bool locked, const std::string& reason) const;
  Error SetPinned(const Ctx& ctx, std::int64_t number, bool pinned) const;
  Error Delete(const Ctx& ctx, std::int64_t number) const;

  // Dependencies (issue_dependencies.cpp).
  Result<IssueDependencies> Dependencies(const Ctx& ctx, std::int64_t number) const;
  Result<std::vector<IssueReference>> OpenBlockers(const Ctx& ctx, std::int64_t number) const;
  Error SetBlockedBy(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const;
  Error SetBlocks(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const;

  // Reads without the API client's decoding (raw.cpp).
  // One GET of the issue with the keys the API client does not decode; a
  // failure is explained by issueError.
  Result<rawIssue> viewRaw(const Ctx& ctx, std::int64_t number) const;
  // The IDs of the open projects the issue is on, in the answer's order.
  Result<std::pair<std::vector<std::int64_t>, Issue>> viewOnProjects(const Ctx& ctx, std::int64_t number) const;
  // The issue with its Pinned flag.
  Result<Issue> ViewPinned(const Ctx& ctx, std::int64_t number) const;

 private:
  enum class relation { dependencies, blocks };
  Error changeDependency(const Ctx& ctx, std::int64_t number, relation rel, bool add,
                         const IssueReference& other) const;
  Error dependencyRefusal(const Ctx& ctx, std::int64_t number, const Error& notFound) const;
};

// The reference of an API issue record in a dependency list.
IssueReference referenceFrom(const sdk::Issue& i);

}  // namespace vn::services
