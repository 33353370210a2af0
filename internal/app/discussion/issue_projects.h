// The project board flags of issue and pull request create and edit: checked
// before anything is sent, resolved to boards before the item is written,
// applied to the item afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/target.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/projects.h"
#include "internal/services/context.h"

namespace vn::app {

struct projectChanges {
  ClientRef client;
  std::string repository;
  std::vector<services::Board> add;
  std::vector<services::Board> remove;

  // Adds first, then removals; the failures joined, each naming its project.
  // Whether any request was sent.
  Partial<bool> apply(const Context& ctx, std::int64_t issueID);
  // The same for an item named by its number (read first, as a pull request).
  Partial<bool> applyToNumber(const Context& ctx, std::int64_t number);
};

// Trims both lists in place; usage errors for an empty value or a text both
// added and removed.
Error validateProjectChanges(std::vector<std::string>& added, std::vector<std::string>& removed);
Result<projectChanges> loadProjectChanges(const Context& ctx, const std::vector<std::string>& added,
                                          const std::vector<std::string>& removed, bool items, const target& t);
// The first board of each project, in order.
std::vector<services::Board> distinctBoards(const std::vector<services::Board>& boards);

}  // namespace vn::app
