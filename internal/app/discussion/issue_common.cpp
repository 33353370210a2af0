/*
 * Words discussion items for messages and turns a missing item's error into one that names its
 * repository.
 */
#include "internal/app/discussion/issue_common.h"

#include <fmt/format.h>

#include "internal/app/frame/explain.h"
#include "internal/services/errors.h"

namespace vn::app {

std::string discussionNoun(const std::string& kind) { return kind == "pull" ? "pull request" : "issue"; }

std::string issueLabel(std::int64_t number) { return fmt::format("issue {}", number); }

Error itemError(const Error& err, const std::string& repository) {
  if (!err) return err;
  // Checked before IsNotFound, so that a missing repository keeps its own error instead of reading
  // as a missing item.
  if (auto* nf = errors::As<services::NotFoundError>(err); nf && nf->Kind == "repository") return err;
  if (!services::IsNotFound(err)) return err;
  return Error::Make<explainedError>("not found in " + repository, err);
}

}  // namespace vn::app
