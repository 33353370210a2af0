/*
 * Converts the client's timeline comments into TimelineEvent records and serves them in pages.
 * Timeline gives instancePage a fetch closure that also works out whether more events follow,
 * converts the resulting page with timelineEventFrom, and lastly lets hideInvisibleDependencies
 * blank references the caller cannot read.
 */
#include "internal/services/timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// The types whose body is the event's text.
constexpr std::string_view bodyTypes[] = {"comment", "code", "review", "dismiss_review"};

}  // namespace

// Optional fields stay null unless the matching pointer is present or the type calls for them, so
// a reader can tell absent from empty.
TimelineEvent timelineEventFrom(const sdk::TimelineComment& c) {
  TimelineEvent e;
  e.ID = c.ID;
  e.Type = c.Type;
  if (c.Poster) e.Author = c.Poster->UserName;
  e.URL = c.HTMLURL;
  e.CreatedAt = timestamp(c.Created);
  if (std::ranges::find(bodyTypes, c.Type) != std::end(bodyTypes)) e.Body = c.Body;
  if (c.Label) {
    e.Label = c.Label->Name;
    // On label events the body is a flag: "1" means added, and other text gives false.
    e.LabelAdded = c.Body == "1";
  }
  if (c.NewMilestone) e.Milestone = c.NewMilestone->Title;
  if (c.OldMilestone) e.OldMilestone = c.OldMilestone->Title;
  if (c.Type == "change_title") {
    e.OldTitle = c.OldTitle;
    e.NewTitle = c.NewTitle;
  }
  if (c.Assignee) e.Assignee = c.Assignee->UserName;
  if (c.AssigneeTeam) e.AssigneeTeam = c.AssigneeTeam->Name;
  // Set only beside an assignee or team, so false means assigned and null means the event concerns
  // neither.
  if (c.Assignee || c.AssigneeTeam) e.RemovedAssignee = c.RemovedAssignee;
  if (c.DependentIssue && c.DependentIssue->Repository)
    e.DependentIssue = fmt::format("{}#{}", c.DependentIssue->Repository->FullName, c.DependentIssue->Index);
  const auto bar = c.Body.find('|');
  if (c.Type == "added_deadline") {
    e.Deadline = c.Body;
  } else if (c.Type == "removed_deadline") {
    e.OldDeadline = c.Body;
  } else if (c.Type == "modified_deadline") {
    // The new deadline comes before the bar: "new|old" has its bar at 3 and gives "new" and "old".
    // Without a bar the whole body is the new deadline and the old one is an empty string, not
    // null.
    e.Deadline = c.Body.substr(0, bar);
    e.OldDeadline = bar == std::string::npos ? std::string() : c.Body.substr(bar + 1);
  } else if (c.Type == "stop_tracking" || c.Type == "add_time_manual" || c.Type == "delete_time_manual") {
    e.Duration = c.Body;
  }
  return e;
}

Result<Page<TimelineEvent>> Issues::Timeline(const Ctx& ctx, std::int64_t number, std::int64_t size,
                                             std::int64_t page) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto read = [&](std::int64_t s, std::int64_t p) {
    return call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      sdk::ListIssueCommentOptions opt;
      opt.List = listOptions(s, p);
      return api.Issues.ListIssueTimeline(c, owner, name, number, opt);
    });
  };
  // The answer's own total is not the listing's: a full page looks one
  // event ahead, and a page cut at the instance's maximum may go on, or, when
  // that maximum cannot be read, a page whose answer links a next one.
  PageFetch<sdk::TimelineComment> fetch = [&](std::int64_t s,
                                              std::int64_t p) -> Result<FetchedPage<sdk::TimelineComment>> {
    auto got = read(s, p);
    if (got.Err) return Fail(got.Err);
    FetchedPage<sdk::TimelineComment> out;
    // Must run before the next line moves the entries out of the answer.
    const auto n = entriesOf(got);
    out.Items = std::move(got.Value);
    if (got.Resp) out.Nulls = std::move(got.Resp->Nulls);
    bool more = false;
    if (n > 0 && n == s) {
      // With pages of one entry, page s * p + 1 is the entry right after this page: for s = 30 and
      // p = 1, entry 31.
      auto next = read(1, s * p + 1);
      if (next.Err) return Fail(next.Err);
      more = entriesOf(next) > 0;
    } else if (n > 0) {
      // A count above zero cannot equal an unreadable maximum of zero or less, so that case rests
      // on the answer's link alone.
      const std::int64_t max = pageSizesOf(ctx, Client).max;
      more = n == max || (max <= 0 && got.Resp && got.Resp->HTTP && pageHints(&got.Resp->HTTP->header).more);
    }
    // Carries the decision as a next link; the target is fixed text, not a usable address.
    if (more) out.Header.Set("Link", "<timeline>; rel=\"next\"");
    return out;
  };
  auto got = instancePage<sdk::TimelineComment>(ctx, Client, size, page, fetch);
  if (!got) return Fail(issueError(ctx, Client, Repository, Pulls, got.error(), number));
  Page<TimelineEvent> out = convertPage<TimelineEvent>(*got, timelineEventFrom);
  if (auto err = hideInvisibleDependencies(ctx, out.Items)) return Fail(err);
  return out;
}

// Looks each foreign reference up once and remembers the outcome by its text. Not found means
// hidden; another error ends the pass and fails the whole Timeline call, though earlier events may
// already be blanked.
Error Issues::hideInvisibleDependencies(const Ctx& ctx, std::vector<TimelineEvent>& events) const {
  std::map<std::string, bool> readable;
  for (auto& e : events) {
    if (!e.DependentIssue) continue;
    const std::string& ref = *e.DependentIssue;
    // "x/hidden#4" splits at the last '#' into "x/hidden" and 4.
    auto hash = ref.rfind('#');
    if (hash == std::string::npos) continue;
    auto n = text::ParseInt(ref.substr(hash + 1), 10, 64);
    const std::string repo = ref.substr(0, hash);
    // References into the issue's own repository, in any letter case, are kept without a request.
    if (!n || text::EqualFold(repo, Repository)) continue;
    auto known = readable.find(ref);
    if (known == readable.end()) {
      auto r = repoCall(ctx, Client, repo,
                        [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& r) {
                          return api.Issues.GetIssue(c, o, r, *n);
                        });
      if (!r && !IsNotFound(r.error())) return r.error();
      known = readable.emplace(ref, bool(r)).first;
    }
    // Blanks the reference but keeps the event. The name ref points into this optional, so it must
    // not be read afterwards.
    if (!known->second) e.DependentIssue.reset();
  }
  return {};
}

}  // namespace vn::services
