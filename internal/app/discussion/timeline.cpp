// vn issue timeline and vn pr timeline: one page of an item's history,
// oldest first.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/discussion/comments.h"
#include "internal/app/frame/flags.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"
#include "internal/services/timeline.h"

namespace vn::app {
namespace {

// Stands in for a field the event lacks. The sentence keeps its words and shows nothing in that
// place, so a due date changed from an empty old value reads "changed the due date from  to
// 2026-05-01".
std::string value(const std::optional<std::string>& v) { return v.value_or(""); }

// Walks the lines in order and stops at the first that has more than whitespace, trimmed at both
// ends: "\n\n  First line \nsecond" gives "First line". A body of blank lines gives an empty
// string.
std::string firstLine(const std::string& body) {
  for (const auto& line : text::Split(body, "\n")) {
    auto trimmed = text::TrimSpace(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

}  // namespace

// The type is matched by name from top to bottom and the first match returns, so the general
// wording at the end is reached only by types not named before it. The sentence leaves out who
// acted, as the table shows the author in its own column.
std::string timelineText(const std::string& repository, const services::TimelineEvent& e) {
  const std::string& t = e.Type;
  if (t == "close") return "closed";
  if (t == "reopen") return "reopened";
  if (t == "review") return "reviewed";
  if (t == "merge_pull") return "merged";
  if (t == "comment") return "commented: " + firstLine(value(e.Body));
  if (t == "pull_ref" || t == "issue_ref" || t == "commit_ref" || t == "comment_ref")
    return "referenced this from elsewhere";
  if (t == "pull_push") return "pushed commits";
  if (t == "delete_branch") return "deleted the head branch";
  // An event that does not say whether the label was added reads as a removal.
  if (t == "label")
    return fmt::format("{} label {}", e.LabelAdded.value_or(false) ? "added" : "removed", text::Quote(value(e.Label)));
  // The new milestone is looked at first: when one replaces another and both are present, the text
  // names just the new one. An old one alone means removal.
  if (t == "milestone") {
    if (e.Milestone) return "set milestone " + text::Quote(*e.Milestone);
    if (e.OldMilestone) return "removed milestone " + text::Quote(*e.OldMilestone);
    return "changed the milestone";
  }
  // The test for a missing name must come first, since both sentences below dereference it. A
  // missing removal flag counts as an assignment.
  if (t == "assignees") {
    if (!e.Assignee) return "changed the assignees";
    if (e.RemovedAssignee.value_or(false)) return "unassigned " + *e.Assignee;
    return "assigned " + *e.Assignee;
  }
  if (t == "review_request") {
    std::optional<std::string> reviewer = e.Assignee;
    // A team takes precedence over a person when the event carries both: Assignee "bob" with
    // AssigneeTeam "core" gives "team core".
    if (e.AssigneeTeam) reviewer = "team " + *e.AssigneeTeam;
    if (!reviewer) return "changed the review requests";
    if (e.RemovedAssignee.value_or(false)) return "removed the review request for " + *reviewer;
    return "requested a review from " + *reviewer;
  }
  if (t == "change_title")
    return fmt::format("renamed {} to {}", text::Quote(value(e.OldTitle)), text::Quote(value(e.NewTitle)));
  if (t == "start_tracking") return "started the stopwatch";
  if (t == "stop_tracking") return "stopped the stopwatch, logging " + value(e.Duration);
  if (t == "cancel_tracking") return "canceled the stopwatch";
  if (t == "add_time_manual") return "logged " + value(e.Duration);
  if (t == "delete_time_manual") return "deleted " + value(e.Duration) + " of logged time";
  if (t == "added_deadline") return "set the due date to " + value(e.Deadline);
  if (t == "removed_deadline") return "removed the due date " + value(e.OldDeadline);
  if (t == "modified_deadline")
    return fmt::format("changed the due date from {} to {}", value(e.OldDeadline), value(e.Deadline));
  if (t == "add_dependency" || t == "remove_dependency") {
    const std::string verb = t == "add_dependency" ? "added" : "removed";
    if (!e.DependentIssue) return verb + " a dependency";
    std::string shown = *e.DependentIssue;
    // Shortens a reference inside the same repository: with "o/r", "o/r#4" becomes "#4". The "#"
    // in the compared prefix keeps "o/r2#4" from matching, and cutting by repository.size() leaves
    // it in the text. The comparison is case-sensitive, so "O/r#4" stays whole.
    if (shown.starts_with(repository + "#")) shown = shown.substr(repository.size());
    return verb + " dependency " + shown;
  }
  // An event type not handled above still gets a readable row: "some_new_event" becomes "some new
  // event".
  std::string other = t;
  for (auto& c : other)
    if (c == '_') c = ' ';
  return other;
}

std::unique_ptr<cli::Command> timelineCommand(application& app, refKind kind, runFunc<timelineOptions> run) {
  const bool pull = kind == refKind::pullRef;
  auto cmd = std::make_unique<cli::Command>();
  // The page flags write through pointers into this object and bindRun receives the same one, so
  // the run function sees the parsed limit and page.
  auto o = std::make_shared<timelineOptions>();
  cmd->Use = std::string("timeline ") + (pull ? "[<number> | <url> | <branch>]" : "{<number> | <url>}");
  cmd->Long = fmt::format(
      "Show what happened on {}, oldest first: comments, and changes such as labels,\nmilestones, titles, assignees, "
      "references, logged time and state changes.",
      article(kind));
  cmd->Example = fmt::format("$ vn {0} timeline {1}\n$ vn {0} timeline {1} --json type,author,created_at",
                             pull ? "pr" : "issue", pull ? "13" : "12");
  // A pull request may be left out, while an issue has to be named.
  cmd->Args = usageArgs(pull ? cli::MaximumNArgs(1) : cli::ExactArgs(1));
  pageFlags(*cmd, &o->limit, &o->page);
  cmd->ValidArgsFunction = completeDiscussions(app, kind);
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::TimelineEvent>(),
                 .arguments = pull ? pullArguments(true) : refArguments(kind)});
  // A caller may pass its own run function to replace this one. The lambda outlives this call, so
  // it takes kind by value.
  if (!run)
    run = [kind](commandEnv& env, timelineOptions& opt) -> Error {
      target t;
      auto [number, err] = discussionRef(env, opt.args, kind, t);
      if (err) return err;
      // A pull request is looked up first, so that a failed lookup ends the command before its
      // timeline is requested. The item found is not used further.
      if (kind == refKind::pullRef) {
        auto item = discussion(env, number, kind, t);
        if (!item) return item.error();
      }
      auto page = services::Issues{*t.client, t.Repo, false}.Timeline(env.ctx(), number, opt.limit, opt.page);
      if (!page) return page.error();
      const std::string repo = t.Repo;
      listSpec<services::TimelineEvent> spec;
      spec.Columns = {{.Header = "When"}, {.Header = "Author"}, {.Header = "Event", .Flex = true}};
      // Holds its own copy of the repository name for timelineText, and hands a missing time to
      // the parser as an empty string.
      spec.Row = [repo](const services::TimelineEvent& e) {
        return std::vector<terminal::Cell>{{.Time = data::ParseTime(e.CreatedAt.value_or(""))},
                                           {.Text = e.Author, .Bold = true},
                                           {.Text = timelineText(repo, e)}};
      };
      spec.Empty = fmt::format("no activity on {}#{}", repo, number);
      spec.Context = fmt::format("events on {}#{}", repo, number);
      return env.writeTable(page->Items, spec, static_cast<int>(opt.page), page->More, page->Total, page->Counted);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
