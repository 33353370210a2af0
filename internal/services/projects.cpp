/*
 * Turns typed project texts into open boards and puts issues on them or takes them off. Boards
 * resolves each text through boardPlaces, then loads the columns and, if asked, the issues into
 * the state of each board. Boards of the same project share one state, so a column made by Add or
 * an item found by loadIssues shows in all of them. Add and Remove go by state->held, which needs
 * loadIssues first, either through Boards with items set or by a direct call.
 */
#include "internal/services/projects.h"

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/identity.h"
#include "internal/services/name_or_id.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

constexpr std::int64_t boardPage = 50;

struct place {
  sdk::ProjectScope scope;
  std::vector<sdk::Project> projects;
};

Result<std::vector<sdk::Project>> listIn(const Ctx& ctx, const transport::Client& client,
                                         const sdk::ProjectScope& scope, const std::string& state) {
  return callAll<sdk::Project>(ctx, client, boardPage,
                               [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
                                 return api.Projects.ListProjects(c, scope, sdk::ListProjectsOptions{page, state});
                               });
}

// The places a repository's command may name boards of, read one at a time
// as the resolution reaches them: the repository, its owner as an
// organisation, and, when the owner is no organisation but the signed-in
// account, the account's own.
class boardPlaces {
 public:
  boardPlaces(const Ctx& ctx, const transport::Client& client, std::string owner, std::string name, std::string state)
      : ctx_(ctx), client_(client), owner_(std::move(owner)), name_(std::move(name)), state_(std::move(state)) {}

  // The place at i; none past the last. A failure is that place's error.
  Result<const place*> at(std::size_t i) {
    // Reads on until place i is there, so places behind the first match cost no request. The
    // returned pointer holds until another place is read, as read_ may then move its elements.
    while (read_.size() <= i) {
      if (ended_) return static_cast<const place*>(nullptr);
      auto next = readNext();
      if (!next) return Fail(next.error());
      if (!*next) {
        // Remembered so that later calls do not repeat the check that found no further place.
        ended_ = true;
        return static_cast<const place*>(nullptr);
      }
      read_.push_back(std::move(**next));
    }
    return &read_[i];
  }

 private:
  Result<std::optional<place>> list(sdk::ProjectScope scope, bool* missing = nullptr) {
    auto got = listIn(ctx_, client_, scope, state_);
    if (!got) {
      // A place that answers 404 counts as one without boards and still takes its slot in read_,
      // whose size selects the next place.
      if (!IsNotFound(got.error())) return Fail(got.error());
      if (missing) *missing = true;
      return std::optional<place>(place{std::move(scope), {}});
    }
    return std::optional<place>(place{std::move(scope), std::move(*got)});
  }

  Result<std::optional<place>> readNext() {
    // The order is fixed: case 2 relies on noOrg_, which reading case 1 sets.
    switch (read_.size()) {
      case 0: return list(sdk::RepoProjectScope(owner_, name_));
      case 1: return list(sdk::OrgProjectScope(owner_), &noOrg_);
      case 2: {
        if (!noOrg_) return std::optional<place>();
        auto login = CurrentAccount(ctx_, client_);
        if (!login) return Fail(login.error());
        // The login may differ in case from the owner as typed; any other account ends the walk.
        if (!text::EqualFold(*login, owner_)) return std::optional<place>();
        return list(sdk::CurrentUserProjectScope());
      }
      default: return std::optional<place>();
    }
  }

  const Ctx& ctx_;
  const transport::Client& client_;
  std::string owner_, name_, state_;
  std::vector<place> read_;
  bool noOrg_ = false;
  bool ended_ = false;
};

// The error for a text no open project matched: closed, or not found.
Error missing(const Ctx& ctx, const transport::Client& client, const std::string& owner, const std::string& name,
              const std::string& repository, const std::string& text) {
  // Runs after the open boards gave no match, and walks the same places for closed ones.
  const std::string trimmed(text::TrimSpace(text));
  const auto number = numericKey(trimmed);
  boardPlaces closed(ctx, client, owner, name, "closed");
  for (std::size_t i = 0;; ++i) {
    auto p = closed.at(i);
    if (!p) return p.error();
    if (!*p) break;
    for (const auto& project : (*p)->projects) {
      if ((number && project.ID == *number) || foldEqual(project.Title, trimmed))
        return conflict("closed", "project", text::Quote(trimmed));
    }
  }
  return notFound("project", text::Quote(trimmed), repository);
}

Error loadBoard(const Ctx& ctx, const transport::Client& client, Board& b) {
  auto cols = callAll<sdk::ProjectColumn>(ctx, client, boardPage,
                                          [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
                                            return api.Projects.ListProjectColumns(c, b.scope, b.Project.ID, page);
                                          });
  if (!cols) return cols.error();
  for (const auto& c : *cols) {
    b.state->list.push_back({c.ID, c.Title});
    // The first column marked default counts; without one, the first column does. With neither, 0
    // remains and tells Add to create a column.
    if (c.Default && b.state->defaultColumn == 0) b.state->defaultColumn = c.ID;
  }
  if (b.state->defaultColumn == 0 && !b.state->list.empty()) b.state->defaultColumn = b.state->list.front().ID;
  return {};
}

}  // namespace

// Resolves all texts before loading any columns, so an unknown text fails before those requests
// are made. The result has one board per text, in the order given.
Result<std::vector<Board>> Projects::Boards(const Ctx& ctx, const std::vector<std::string>& texts, bool items) const {
  if (texts.empty()) return std::vector<Board>{};
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  boardPlaces open(ctx, Client, owner, name, "open");
  NameOrID<sdk::Project> byTitle{
      "project", Repository, [](const sdk::Project& p) { return p.ID; }, [](const sdk::Project& p) { return p.Title; },
      true,      false};
  std::vector<Board> out;
  std::map<std::int64_t, std::size_t> loaded;  // project ID to its first board
  for (const auto& text : texts) {
    std::optional<Board> found;
    // An ID is looked for in all places before titles are tried: "12" means board 12 of the
    // owner's organisation even if the repository has a board titled 12.
    if (auto number = numericKey(text)) {
      for (std::size_t i = 0; !found; ++i) {
        auto p = open.at(i);
        if (!p) return Fail(p.error());
        if (!*p) break;
        for (const auto& project : (*p)->projects) {
          if (project.ID == *number) {
            found = Board{(*p)->scope, project};
            break;
          }
        }
      }
    }
    // The first place with a match wins. Not found leads on to the next place, while any other
    // error ends the call.
    for (std::size_t i = 0; !found; ++i) {
      auto p = open.at(i);
      if (!p) return Fail(p.error());
      if (!*p) break;
      auto hit = byTitle.Find((*p)->projects, text);
      if (hit) {
        found = Board{(*p)->scope, *hit};
      } else if (!errors::As<NotFoundError>(hit.error())) {
        return Fail(hit.error());
      }
    }
    if (!found) return Fail(missing(ctx, Client, owner, name, Repository, text));
    out.push_back(std::move(*found));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto& b = out[i];
    // Texts such as "3" and "Roadmap" may name one board. The second then takes over the state of
    // the first instead of loading it again.
    if (auto it = loaded.find(b.Project.ID); it != loaded.end()) {
      b.state = out[it->second].state;
      continue;
    }
    loaded[b.Project.ID] = i;
    if (auto err = loadBoard(ctx, Client, b)) return Fail(err);
    if (items && !b.state->list.empty()) {
      if (auto err = loadIssues(ctx, b)) return Fail(err);
    }
  }
  return out;
}

// Reads the issues of the columns concurrently. Each task writes to its own slot of read and
// failed, which is why both are sized up front and held is filled afterwards in one thread.
Error Projects::loadIssues(const Ctx& ctx, Board& board) const {
  const auto& columns = board.state->list;
  std::vector<std::vector<sdk::Issue>> read(columns.size());
  std::vector<Error> failed(columns.size());
  (void)concurrently(ctx.ctx(), static_cast<std::int64_t>(columns.size()), [&](std::int64_t k) -> Error {
    const auto i = static_cast<std::size_t>(k);
    auto got = callAll<sdk::Issue>(
        ctx, Client, boardPage, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
          return api.Projects.ListProjectColumnIssues(c, board.scope, board.Project.ID, columns[i].ID, page);
        });
    if (!got) return failed[i] = got.error();
    read[i] = std::move(*got);
    return {};
  });
  // Columns that were read count even if others failed. An issue listed in two columns keeps the
  // later one.
  for (std::size_t i = 0; i < columns.size(); ++i)
    for (const auto& item : read[i])
      if (item.ID != 0) board.state->held[item.ID] = columns[i].ID;
  // A cancelled context is reported as such, ahead of the failures of single columns.
  if (ctx.ctx().Done()) return ctx.ctx().Err();
  return errors::Join(std::move(failed));
}

// The flag tells whether a change was tried, and stays true when it failed.
Partial<bool> Projects::Add(const Ctx& ctx, Board& board, std::int64_t issueID) const {
  if (board.state->held.contains(issueID)) return {false, Error()};
  // A board without columns has nowhere to put the issue, so one is created and made the default
  // first.
  if (board.state->defaultColumn == 0) {
    auto made = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Projects.CreateProjectColumn(c, board.scope, board.Project.ID,
                                              sdk::CreateProjectColumnOption{"Uncategorized", ""});
    });
    if (made.Err) return {true, made.Err};
    auto set = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Projects.SetDefaultProjectColumn(c, board.scope, board.Project.ID, made.Value.ID);
    });
    if (set.Err) return {true, set.Err};
    // Kept in the shared state, so the next Add uses this column instead of creating another.
    board.state->defaultColumn = made.Value.ID;
  }
  auto added = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.AddIssueToProjectColumn(c, board.scope, board.Project.ID, board.state->defaultColumn, issueID);
  });
  return {true, added.Err};
}

Partial<bool> Projects::Remove(const Ctx& ctx, const Board& board, std::int64_t issueID) const {
  auto it = board.state->held.find(issueID);
  if (it == board.state->held.end()) return {false, Error()};
  auto removed = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.RemoveIssueFromProjectColumn(c, board.scope, board.Project.ID, it->second, issueID);
  });
  return {true, removed.Err};
}

}  // namespace vn::services
