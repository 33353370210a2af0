// vn pr review: the group of the review commands.
#include "internal/app/pr/pr.h"

namespace vn::app {

std::unique_ptr<cli::Command> pullReviewCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "review";
  group->Short = "Review a pull request or manage its reviews";
  group->SuggestionsMinimumDistance = 2;
  group->AddCommand(pullReviewRequestCommand(app, true));
  group->AddCommand(pullReviewRequestCommand(app, false));
  return group;
}

}  // namespace vn::app
