// The activity feeds of vn activity and vn repo activity.
#pragma once

#include <string>

#include "internal/app/frame/command.h"
#include "internal/services/activity.h"

namespace vn::app {

std::string activityPhrase(const services::Activity& a);
std::string activityDetail(const services::Activity& a);
// "--date requires a day as YYYY-MM-DD, got %q"; the empty text passes.
Error checkActivityDate(const std::string& day);
Error writeActivity(commandEnv& env, const services::Page<services::Activity>& page, int number,
                    const std::string& label);

struct activityOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string date;
  bool onlyPerformedBy = false;
};
// The flags both feeds take.
void activityFlags(cli::Command& cmd, activityOptions& o);

}  // namespace vn::app
