/*
 * Reads and changes the milestones of one repository through the SDK and turns its records into
 * the service's own. Lookups, title uniqueness and filter values work on a list of milestones,
 * which AllIn reads or the caller hands in, and leave the matching to NameOrID. Nothing is cached
 * between calls. Create and Edit share deadlineOf and run it before their first request, so a
 * malformed due date changes nothing.
 */
#include "internal/services/milestones.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/name_or_id.h"
#include "internal/services/sdk.h"
#include "sdk/labels.h"

namespace vn::services {

// URL stays empty here, since a link needs the client's base address and the repository;
// Milestones::from adds it.
Milestone milestoneFrom(const sdk::Milestone& m) {
  Milestone out;
  out.ID = m.ID;
  out.Title = m.Title;
  out.Description = m.Description;
  out.State = m.State;
  if (m.Deadline) out.Deadline = timestamp(*m.Deadline);
  out.OpenIssues = m.OpenIssues;
  out.ClosedIssues = m.ClosedIssues;
  return out;
}

Milestone Milestones::from(const sdk::Milestone& m) const {
  Milestone out = milestoneFrom(m);
  std::string base = Client.BaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  out.URL = fmt::format("{}/{}/milestone/{}", base, Repository, m.ID);
  return out;
}

namespace {

std::vector<Milestone> present(const Milestones& ms, const std::vector<sdk::Milestone>& got) {
  std::vector<Milestone> out;
  out.reserve(got.size());
  for (const auto& m : got) {
    out.push_back(ms.from(m));
  }
  return out;
}

// The due date of the options: none when absent; the zero instant stands
// for "no due date".
Result<std::optional<sdk::Time>> deadlineOf(const MilestoneOptions& o) {
  if (!o.Deadline) return std::optional<sdk::Time>();
  // Compared as text, ahead of the parser. The result is a present optional holding a default
  // time, which Edit tells from an absent one, so clearing a date does not trigger its read of the
  // current one.
  if (*o.Deadline == zeroInstant) return std::optional<sdk::Time>(sdk::Time{});
  auto t = data::ParseTimeLayout(data::RFC3339, *o.Deadline);
  if (!t) {
    return Fail(errors::Wrapf(t.error(), "invalid milestone deadline {}", text::Quote(*o.Deadline)));
  }
  return std::optional<sdk::Time>(sdk::Time(*t));
}

}  // namespace

Result<std::vector<Milestone>> Milestones::List(const Ctx& ctx, const std::string& state, std::int64_t limit,
                                                std::int64_t page) const {
  auto got = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                        sdk::ListMilestoneOption opt;
                        opt.List = listOptions(limit, page);
                        opt.State = state;
                        return api.Repositories.ListMilestones(c, owner, name, opt);
                      });
  if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  return present(*this, *got);
}

Result<std::vector<Milestone>> Milestones::AllIn(const Ctx& ctx, const std::string& state) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callAll<sdk::Milestone>(ctx, Client, 100,
                                     [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
                                       sdk::ListMilestoneOption opt;
                                       opt.List = page;
                                       opt.State = state;
                                       return api.Repositories.ListMilestones(c, owner, name, opt);
                                     });
  if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  return present(*this, *got);
}

Result<Milestone> Milestones::Create(const Ctx& ctx, const MilestoneOptions& options) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  auto due = deadlineOf(options);
  if (!due) return Fail(due.error());
  sdk::CreateMilestoneOption opt;
  // Absent texts go out as empty strings and an absent due date as null. The title is sent as
  // given: " v2 " keeps its spaces.
  opt.Title = options.Title.value_or("");
  opt.Description = options.Description.value_or("");
  opt.State = options.State.value_or("");
  opt.Deadline = *due;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Repositories.CreateMilestone(c, parts->first, parts->second, opt);
  });
  if (a.Err) return Fail(a.Err);
  return from(a.Value);
}

// Hands back the raw SDK record, so that Edit can send the stored due date again as a time value
// without going through text.
Result<sdk::Milestone> Milestones::get(const Ctx& ctx, const std::string& owner, const std::string& name,
                                       std::int64_t id) const {
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Repositories.GetMilestone(c, owner, name, id); });
  if (a.Err) return Fail(a.Err);
  return std::move(a.Value);
}

Result<Milestone> Milestones::Edit(const Ctx& ctx, std::int64_t id, const MilestoneOptions& options) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto due = deadlineOf(options);
  if (!due) return Fail(due.error());
  sdk::EditMilestoneOption opt;
  // The title has no absent form here: leaving it out and giving an empty one both send "", while
  // an absent description or state goes out as null.
  opt.Title = options.Title.value_or("");
  opt.Description = options.Description;
  opt.State = options.State;
  // Tests the inner optional, as the Result was checked above. The zero instant counts as present,
  // so it is sent as it is and clears the date.
  if (*due) {
    opt.Deadline = *due;
  } else {
    // The server clears a due date that an edit leaves out.
    auto current = get(ctx, owner, name, id);
    if (!current) return Fail(current.error());
    // A milestone without a due date gets the default time, which goes out as 0001-01-01T00:00:00Z
    // and so keeps it without one.
    opt.Deadline = current->Deadline.value_or(sdk::Time{});
  }
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Repositories.EditMilestone(c, owner, name, id, opt);
  });
  if (a.Err) return Fail(a.Err);
  return from(a.Value);
}

Error Milestones::Delete(const Ctx& ctx, std::int64_t id) const {
  return repoDo(ctx, Client, Repository,
                [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return api.Repositories.DeleteMilestone(c, owner, name, id);
                });
}

NameOrID<Milestone> Milestones::finder(bool byName) const {
  // The closing false leaves Exact off, so a title that no milestone carries exactly may still
  // match in another case.
  return NameOrID<Milestone>{
      "milestone", Repository, [](const Milestone& m) { return m.ID; }, [](const Milestone& m) { return m.Title; },
      byName,      false};
}

Result<std::vector<Milestone>> Milestones::Find(const Ctx& ctx, const std::vector<std::string>& texts,
                                                bool byName) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  return finder(byName).FindAll(*all, texts);
}

Result<Milestone> Milestones::FindIn(const std::vector<Milestone>& all, const std::string& text, bool byName) const {
  return finder(byName).Find(all, text);
}

Result<Milestone> Milestones::FindOne(const Ctx& ctx, const std::string& text, bool byName) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  return finder(byName).Find(*all, text);
}

Created<Milestone> Milestones::CreateUnique(const Ctx& ctx, const MilestoneOptions& options, bool force) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Created<Milestone>{{}, false, all.error()};
  // Matches by title even if it is a number: "12" does not find the milestone with ID 12. At most
  // one of the two callbacks runs, and before this call returns, so they can hold the arguments by
  // reference.
  return finder(true).CreateUnique(
      *all, options.Title.value_or(""), force, [&] { return Create(ctx, options); },
      [&](const Milestone& existing) {
        MilestoneOptions change = options;
        change.Title.reset();  // the milestone keeps its title, in its own case
        return Edit(ctx, existing.ID, change);
      });
}

Result<Milestone> Milestones::EditUnique(const Ctx& ctx, const std::vector<Milestone>& all, const Milestone& m,
                                         MilestoneOptions options) const {
  if (options.Title) {
    // options is a copy, so trimming changes only what is checked and sent. Without the trim "
    // Beta " would pass the check beside another milestone's "beta".
    options.Title = std::string(text::TrimSpace(*options.Title));
    if (Error err = finder(true).RefuseRename(all, m, *options.Title)) return Fail(err);
  }
  return Edit(ctx, m.ID, options);
}

Result<std::string> Milestones::filterValue(const std::vector<Milestone>& all, const Milestone& m) const {
  std::int64_t sameTitle = 0;
  const std::string id = std::to_string(m.ID);
  bool titledLikeID = false;
  for (const auto& other : all) {
    // m is expected in all and counts itself, so 1 means no other has this exact title. With IDs 3
    // and 9 both titled v1, the count is 2 and milestone 9 is filtered by "9".
    sameTitle += other.Title == m.Title ? 1 : 0;
    titledLikeID = titledLikeID || other.Title == id;
  }
  // The server's filter is a comma-separated list of titles or IDs.
  if (sameTitle == 1 && m.Title.find(',') == std::string::npos) return m.Title;
  // An ID that is also a title could select the wrong milestone, so no usable value is left: a
  // third one titled "9" makes the example above fail.
  if (!titledLikeID) return id;
  return Fail(errors::Format("milestone {} (ID {}) cannot filter issues: another milestone of {} is titled {}",
                             text::Quote(m.Title), id, Repository, text::Quote(id)));
}

Result<std::vector<std::string>> Milestones::FilterIDs(const Ctx& ctx, const std::vector<std::string>& texts) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  // One list and one finder serve every text; values come out in the order of the texts, and the
  // first failure drops those already found.
  const auto find = finder(false);
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto m = find.Find(*all, t);
    if (!m) return Fail(m.error());
    auto v = filterValue(*all, *m);
    if (!v) return Fail(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

Result<std::string> Milestones::FilterValue(const Ctx& ctx, const Milestone& m) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  return filterValue(*all, m);
}

}  // namespace vn::services
