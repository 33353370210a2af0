// Putting issues and pull requests on project boards and taking them off:
// the boards a create or edit command names, resolved among the repository's,
// its organisation's and (for the account's own repository) the account's
// open projects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/records/issue.h"
#include "internal/transport/client.h"
#include "sdk/projects.h"

namespace vn::services {

struct ProjectColumn {
  std::int64_t ID = 0;
  std::string Title;
};

// The letters and decimal digits of a text, lower-cased.
std::string squash(std::string_view text);
// The column a text names: by ID, by title, ignoring case, then ignoring
// case, spaces and punctuation when only one title folds that way.
Result<ProjectColumn> FindColumn(const std::vector<ProjectColumn>& columns, std::string_view text);

// One resolved project, ready to take items. Copies made for a project named
// twice share the columns, the default column and the item map.
struct Board {
  struct columns {
    std::vector<ProjectColumn> list;
    std::int64_t defaultColumn = 0;             // 0: the board has no column
    std::map<std::int64_t, std::int64_t> held;  // issue ID to column ID, when loaded
  };
  sdk::ProjectScope scope;
  sdk::Project Project;
  std::shared_ptr<columns> state = std::make_shared<columns>();
};

// The outcome of moving an item between columns.
struct ColumnMove {
  services::Issue Issue;  // as read before the move
  std::string Project;    // the board's title
  std::string Column;     // the column's title as the board spells it
  bool Unchanged = false;
};

struct Projects {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // One board per text, in order; with items, the items already on each.
  Result<std::vector<Board>> Boards(const Ctx& ctx, const std::vector<std::string>& texts, bool items) const;
  // Puts the item (by issue ID) into the board's default column, creating
  // "Uncategorized" on a board without columns. Whether a request was sent.
  Partial<bool> Add(const Ctx& ctx, Board& board, std::int64_t issueID) const;
  // Takes the item off a board loaded with its items.
  Partial<bool> Remove(const Ctx& ctx, const Board& board, std::int64_t issueID) const;
  // Moves the item to the column the text names, on the board of its open
  // projects the column is on (or the board of `project` when not empty).
  Result<ColumnMove> Move(const Ctx& ctx, std::int64_t number, const std::string& column,
                          const std::string& project) const;
  // Fills the board's item map; column failures joined after what was read.
  Error loadIssues(const Ctx& ctx, Board& board) const;
};

}  // namespace vn::services
