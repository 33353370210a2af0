// Items leaving a milestone.
#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/issues.h"

namespace vn::services {

std::string NotInMilestoneError::Message() const {
  return fmt::format("#{} is not in milestone {}", Number, text::Quote(Milestone));
}

Partial<Issue> Issues::RemoveMilestone(const Ctx& ctx, std::int64_t number, const Milestone& milestone) const {
  auto item = View(ctx, number);
  if (!item) return {Issue{}, item.error()};
  // Membership is judged by ID, since several milestones can share a title. An issue in no
  // milestone or in another one comes back as it was read, next to the error, and no edit is sent.
  if (!item->Milestone || item->Milestone->ID != milestone.ID) {
    return {*item, Error::Make<NotInMilestoneError>(number, milestone.Title)};
  }
  IssueEdit edit;
  edit.Milestone = 0;
  return Edit(ctx, number, edit);
}

}  // namespace vn::services
