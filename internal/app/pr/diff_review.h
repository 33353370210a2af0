// The annotated diff a reviewer edits: the diff with the existing review
// comments under their lines, and the comments typed into it read back as
// inline comment drafts.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/reviews.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/form_types.h"

namespace vn::app {

// One numbered line of one side of a diff.
struct diffLine {
  std::string path;
  bool old = false;
  std::int64_t line = 0;
  auto operator<=>(const diffLine&) const = default;
};

// Calls visit for every line of the diff (line end included) with the
// numbered lines it stands for.
void walkDiff(std::string_view diff, const std::function<void(std::string_view, const std::vector<diffLine>&)>& visit);
// One side of a hunk header: "12,3" or "12".
std::pair<std::int64_t, std::int64_t> hunkRange(std::string_view text);
std::set<diffLine> diffLines(std::string_view diff);
// The diff with the comments as "###" lines under the lines they are on.
std::string annotateDiff(std::string_view diff, const std::vector<services::ReviewComment>& comments);
// Writes the annotated diff with its explanation to a private file among
// the run's drafts: its path and the text.
Result<std::pair<std::string, std::string>> saveDiffReview(terminal::DraftRecord& drafts, std::int64_t number,
                                                           const std::string& repository, std::string_view diff,
                                                           const std::vector<services::ReviewComment>& comments);
// The comments of the edited file, checked against the text written.
Result<std::vector<terminal::ReviewCommentDraft>> parseDiffComments(std::string_view written, std::string_view edited);

}  // namespace vn::app
