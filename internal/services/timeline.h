// The history of an issue or pull request as the forge records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"

namespace vn::services {

// One event; nullable fields are null when the event does not carry them.
struct TimelineEvent {
  std::int64_t ID = 0;
  // The forge's own type text; it decides whether body, title, deadline and duration fields are
  // filled.
  std::string Type;
  // Empty, not null, when the event has no poster.
  std::string Author;
  std::string URL;
  std::optional<std::string> CreatedAt;
  // Null for label and deadline events, whose raw body is read into other fields.
  std::optional<std::string> Body;
  std::optional<std::string> Label;
  // True for added, false for removed; null without a label.
  std::optional<bool> LabelAdded;
  std::optional<std::string> Milestone;
  std::optional<std::string> OldMilestone;
  std::optional<std::string> OldTitle;
  std::optional<std::string> NewTitle;
  std::optional<std::string> Assignee;
  std::optional<std::string> AssigneeTeam;
  std::optional<bool> RemovedAssignee;
  // Written "owner/name#number". Null also when the caller cannot read that issue, so null does
  // not prove the event had no dependency.
  std::optional<std::string> DependentIssue;
  std::optional<std::string> Deadline;
  // For a changed deadline this may be an empty string.
  std::optional<std::string> OldDeadline;
  // The body as sent, not parsed into a number.
  std::optional<std::string> Duration;
};
VN_RECORD(TimelineEvent, VN_FIELD(ID, "id"), VN_FIELD(Type, "type"), VN_FIELD(Author, "author"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(Body, "body"), VN_FIELD(Label, "label"),
          VN_FIELD(LabelAdded, "label_added"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(OldMilestone, "old_milestone"), VN_FIELD(OldTitle, "old_title"), VN_FIELD(NewTitle, "new_title"),
          VN_FIELD(Assignee, "assignee"), VN_FIELD(AssigneeTeam, "assignee_team"),
          VN_FIELD(RemovedAssignee, "removed_assignee"), VN_FIELD(DependentIssue, "dependent_issue"),
          VN_FIELD(Deadline, "deadline"), VN_FIELD(OldDeadline, "old_deadline"), VN_FIELD(Duration, "duration"));

}  // namespace vn::services
