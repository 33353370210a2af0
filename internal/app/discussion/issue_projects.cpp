/*
 * Turns the project flags into boards and puts an issue or pull request on them or takes it off.
 * validateProjectChanges compares the typed texts, loadProjectChanges looks up the boards and
 * compares project IDs, and projectChanges then applies the outcome. Two different texts can name
 * one project, which is why the clash is checked twice. Loading comes before the item is written,
 * so a bad project name stops the command early.
 */
#include "internal/app/discussion/issue_projects.h"

#include <fmt/format.h>

#include <set>

#include "internal/app/frame/args.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"

namespace vn::app {

// Trimming comes first, so the loops compare cleaned texts. A title and an ID of the same project
// pass here and are caught once the boards are loaded.
Error validateProjectChanges(std::vector<std::string>& added, std::vector<std::string>& removed) {
  if (auto err = requireNames("project", "", {&added, &removed})) return err;
  for (const auto& a : added)
    for (const auto& r : removed)
      if (a == r) {
        return clierr::Usage("--add-project {} cannot be combined with --remove-project {}", text::Quote(a),
                             text::Quote(r));
      }
  return {};
}

std::vector<services::Board> distinctBoards(const std::vector<services::Board>& boards) {
  std::vector<services::Board> out;
  std::set<std::int64_t> seen;
  // insert reports whether the ID was new, so boards of projects 3, 5, 3 come back as the first 3
  // and the 5.
  for (const auto& b : boards)
    if (seen.insert(b.Project.ID).second) out.push_back(b);
  return out;
}

Result<projectChanges> loadProjectChanges(const Context& ctx, const std::vector<std::string>& added,
                                          const std::vector<std::string>& removed, bool items, const target& t) {
  projectChanges out{t.client, t.Repo, {}, {}};
  if (added.empty() && removed.empty()) return out;
  // Both lists go out in one lookup, added texts first. The split below relies on getting one
  // board per text in the same order: with two added and one removed, boards 0 and 1 are adds and
  // board 2 is a removal.
  std::vector<std::string> texts = added;
  texts.insert(texts.end(), removed.begin(), removed.end());
  auto boards = services::Projects{*t.client, t.Repo}.Boards(ctx, texts, items);
  if (!boards) return Fail(boards.error());
  std::vector<services::Board> adds(boards->begin(), boards->begin() + static_cast<std::ptrdiff_t>(added.size()));
  std::vector<services::Board> removes(boards->begin() + static_cast<std::ptrdiff_t>(added.size()), boards->end());
  // Must run before duplicates are dropped, while adds[i] still belongs to added[i] and removes[j]
  // to removed[j]; the message quotes both texts.
  for (std::size_t i = 0; i < adds.size(); ++i)
    for (std::size_t j = 0; j < removes.size(); ++j)
      if (adds[i].Project.ID == removes[j].Project.ID) {
        return Fail(
            errors::Format("--add-project {} cannot be combined with --remove-project {}, which name the same project",
                           text::Quote(added[i]), text::Quote(removed[j])));
      }
  out.add = distinctBoards(adds);
  out.remove = distinctBoards(removes);
  return out;
}

// A failure does not stop the remaining boards. `sent` turns true once any call reports a request,
// so the result can hold both true and an error.
Partial<bool> projectChanges::apply(const Context& ctx, std::int64_t issueID) {
  const services::Projects svc{*client, repository};
  bool sent = false;
  std::vector<Error> failed;
  for (auto& b : add) {
    auto [did, err] = svc.Add(ctx, b, issueID);
    sent = sent || did;
    if (err) {
      failed.push_back(errors::Wrapf(err, "add to project {}", text::Quote(b.Project.Title)));
    }
  }
  for (auto& b : remove) {
    auto [did, err] = svc.Remove(ctx, b, issueID);
    sent = sent || did;
    if (err) {
      failed.push_back(errors::Wrapf(err, "remove from project {}", text::Quote(b.Project.Title)));
    }
  }
  return {sent, errors::Join(std::move(failed))};
}

// The service calls need the item's ID, so the number is looked up first, unless there is nothing
// to change. A failed lookup returns false, since no change was sent.
Partial<bool> projectChanges::applyToNumber(const Context& ctx, std::int64_t number) {
  if (add.empty() && remove.empty()) return {false, Error()};
  auto item = services::Issues{*client, repository, true}.View(ctx, number);
  if (!item) return {false, item.error()};
  return apply(ctx, item->ID);
}

}  // namespace vn::app
