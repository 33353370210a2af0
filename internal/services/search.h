// Issue and pull request search: in one repository through its issue list,
// or across the instance through the forge's issue search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"
#include "internal/platform/data/time.h"

namespace vn::services {

struct DiscussionSearchOptions {
  std::string Query;
  std::string State;  // "open", "closed", "all"; empty sends none
  std::string Owner;
  std::string Team;
  std::string Author;
  std::string Assignee;    // repository search only
  std::string Mentions;    // repository search only
  std::string Labels;      // names joined by ","
  std::string Milestones;  // names or IDs joined by ","
  std::optional<data::Time> Since;
  std::optional<data::Time> Before;
  bool Pulls = false;
  bool Assigned = false;
  bool Authored = false;
  bool Mentioned = false;
  bool ReviewRequested = false;  // instance-wide only
  bool Reviewed = false;         // instance-wide only
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
};

// One hit.
struct SearchItem {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Title;
  std::string Body;
  std::string URL;
  std::string State;  // "merged" for a merged pull request
  std::string Type;   // "pull" or "issue", from the search
  std::string Repository;
  std::string Author;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(SearchItem, VN_FIELD(ID, "id"), VN_FIELD(Number, "number"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(URL, "url"), VN_FIELD(State, "state"), VN_FIELD(Type, "type"), VN_FIELD(Repository, "repository"),
          VN_FIELD(Author, "author"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

}  // namespace vn::services
