// Routines the issue commands share: the wording of one item, the
// explanation of a missing one, and a state change preceded by a comment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/comments.h"
#include "internal/services/context.h"

namespace vn::app {

// "pull request" for the kind "pull", else "issue".
std::string discussionNoun(const std::string& kind);
// "issue 12": how a batch names one failed item.
std::string issueLabel(std::int64_t number);
// A 404 of one item reads "not found in OWNER/REPO"; a missing repository
// and every other error stay as they are.
Error itemError(const Error& err, const std::string& repository);

// Posts the comment (when there is one), runs the action, and withdraws the
// comment again when the action fails.
template <class R>
Result<R> withComment(const Context& ctx, const services::Client& client, const std::string& repository,
                      std::int64_t number, const std::string& comment, const std::function<Result<R>()>& action) {
  if (comment.empty()) return action();
  services::Comments comments{client, repository};
  auto posted = comments.Create(ctx, number, comment);
  if (!posted) return Fail(posted.error());
  auto result = action();
  if (result) return result;
  if (Error gone = comments.Delete(ctx, posted->ID)) {
    return Fail(errors::WithCause(result.error().Message() + "; the comment was posted anyway: " + posted->URL,
                                  result.error()));
  }
  return result;
}

}  // namespace vn::app
