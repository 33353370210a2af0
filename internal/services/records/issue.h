// The output record of an issue or pull request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/services/records/label.h"

namespace vn::services {

// Issue holds this as an optional, so an issue without a milestone differs from one whose
// milestone has an empty title.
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
  // Tells the two uses of the record apart, since all the other fields are shared.
  std::string Kind;
  std::string Title;
  std::string Body;
  std::string URL;
  std::string State;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  // Written under the key due_date, not under its own name.
  std::optional<std::string> Deadline;
  std::vector<std::string> Assignees;
  std::optional<IssueMilestone> Milestone;
  std::int64_t Comments = 0;
  bool Locked = false;
  bool Pinned = false;
};
// A field added to the struct needs an entry here to appear in the output. The "-" keeps Pinned
// out of it: the value is for callers in the program, such as those of Issues::ViewPinned, which
// sets it.
VN_RECORD(Issue, VN_FIELD(Author, "author"), VN_FIELD(Labels, "labels"), VN_FIELD(Ref, "ref"), VN_FIELD(ID, "id"),
          VN_FIELD(Number, "number"), VN_FIELD(Kind, "kind"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(URL, "url"), VN_FIELD(State, "state"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(Deadline, "due_date,date-time"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Milestone, "milestone"), VN_FIELD(Comments, "comments"),
          VN_FIELD(Locked, "locked"), VN_FIELD(Pinned, "-"));

}  // namespace vn::services
