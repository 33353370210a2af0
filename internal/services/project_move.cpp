// Moving an item between the columns of a board, and matching columns.
#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/name_or_id.h"
#include "internal/services/projects.h"
#include "internal/services/sdk.h"

namespace vn::services {

// Folds a title to its letters and decimal digits in lower case, so "In Progress" and
// "in-progress" both give "inprogress". Spaces, punctuation and combining marks are dropped.
std::string squash(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(r.size));
    const auto c = static_cast<utf8proc_int32_t>(r.r);
    const auto category = utf8proc_category(c);
    // The letter categories are consecutive in utf8proc, from LU to LO, which lets one range test
    // cover them.
    const bool letter = category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
    if (letter || category == UTF8PROC_CATEGORY_ND) text::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(c)));
  }
  return out;
}

Result<ProjectColumn> FindColumn(const std::vector<ProjectColumn>& columns, std::string_view typed) {
  NameOrID<ProjectColumn> byTitle{
      "column", "",   [](const ProjectColumn& c) { return c.ID; }, [](const ProjectColumn& c) { return c.Title; },
      false,    false};
  auto found = byTitle.Find(columns, typed);
  // The folded comparison is a second try for texts not found; any other error, and any direct
  // hit, is final.
  if (found || !errors::As<NotFoundError>(found.error())) return found;
  const std::string folded = squash(typed);
  // A text of signs alone, such as "--", folds to nothing and would equal any title that does too.
  if (folded.empty()) return found;
  const ProjectColumn* hit = nullptr;
  for (const auto& c : columns) {
    if (squash(c.Title) != folded) continue;
    // Several folded matches are no match: the text named none of them.
    if (hit) return found;
    hit = &c;
  }
  if (!hit) return found;
  return *hit;
}

// Gathers the candidate boards, looks for the column on each, and moves the issue if just one
// board has it. The single request that changes the board comes last, after the checks.
Result<ColumnMove> Projects::Move(const Ctx& ctx, std::int64_t number, const std::string& column,
                                  const std::string& project) const {
  auto read = Issues{Client, Repository, false}.viewOnProjects(ctx, number);
  if (!read) return Fail(read.error());
  auto& [onProjects, item] = *read;
  std::vector<std::string> texts;
  if (!project.empty()) {
    texts.push_back(project);
  } else {
    // Boards tries a numeric text as an ID first, so ID 12 passed as "12" finds that board even if
    // another is titled 12.
    for (auto id : onProjects) texts.push_back(std::to_string(id));
  }
  if (texts.empty()) return Fail(errors::Format("issue #{} is not on any open project", number));
  // Issues are left out here and loaded further down for the one matched board.
  auto boards = Boards(ctx, texts, false);
  if (!boards) return Fail(boards.error());
  if (!project.empty()) {
    const auto id = boards->front().Project.ID;
    // Boards resolves a named project without regard to the issue, so membership is checked
    // separately.
    if (std::find(onProjects.begin(), onProjects.end(), id) == onProjects.end()) {
      return Fail(errors::Format("issue #{} is not on project {}", number, text::Quote(boards->front().Project.Title)));
    }
  }
  // Points into boards, which must not grow or shrink from here on.
  Board* matched = nullptr;
  ProjectColumn target;
  for (auto& b : *boards) {
    auto c = FindColumn(b.state->list, column);
    if (!c) {
      if (errors::As<NotFoundError>(c.error())) continue;
      return Fail(errors::Wrapf(c.error(), "project {}", text::Quote(b.Project.Title)));
    }
    // A board named twice is one board.
    if (matched && matched->Project.ID == b.Project.ID) continue;
    if (matched) {
      return Fail(errors::Format("column {} is on several projects of issue #{}; select one with --project",
                                 text::Quote(column), number));
    }
    matched = &b;
    target = *c;
  }
  if (!matched) {
    std::vector<std::string> lines;
    for (const auto& b : *boards) {
      std::vector<std::string> titles;
      for (const auto& c : b.state->list) titles.push_back(c.Title);
      lines.push_back(b.Project.Title + ": " + text::Join(titles, ", "));
    }
    return Fail(errors::Format("no column matches {}; available columns:\n  {}", text::Quote(column),
                               text::Join(lines, "\n  ")));
  }
  // held is still empty for this board, and the current column is needed to tell a move from no
  // change.
  if (Error err = loadIssues(ctx, *matched)) return Fail(err);
  ColumnMove out{item, matched->Project.Title, target.Title, false};
  auto at = matched->state->held.find(item.ID);
  if (at == matched->state->held.end()) {
    return Fail(
        errors::Format("issue #{} is on project {}, but its columns do not list it; moving it needs write access to "
                       "the project",
                       number, text::Quote(matched->Project.Title)));
  }
  // The issue already sits in the target column: report that and send nothing.
  if (at->second == target.ID) {
    out.Unchanged = true;
    return out;
  }
  auto moved = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.MoveProjectIssue(c, matched->scope, matched->Project.ID, item.ID,
                                         sdk::MoveProjectIssueOption{target.ID, std::nullopt});
  });
  if (moved.Err) return Fail(moved.Err);
  return out;
}

}  // namespace vn::services
