/*
 * Builds the text of an issue's or pull request's thread and prints it in one write. issueView
 * turns a record into a discussionView whose meta and fields are closures, run only once
 * renderDiscussion has settled the current time. writeDiscussion ties the steps together:
 * discussionThread reads and merges the entries, renderDiscussion lays them out for a terminal or
 * for scripts, and the result goes to the command's output. checkSummary stands apart and only
 * counts check results.
 */
#include "internal/app/discussion/discussion_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/markdown.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {
namespace {

std::string countText(std::int64_t n) { return n == 1 ? "1 comment" : fmt::format("{} comments", n); }

std::string muted(const terminal::Display& d, std::string_view text) {
  if (!d.Color) return std::string(text);
  return terminal::Colorize("muted", text);
}

// Empty text gets no escape codes, so an entry without an author does not print a bare on/off
// pair.
std::string bold(const terminal::Display& d, std::string_view text) {
  if (!d.Color || text.empty()) return std::string(text);
  return "\x1b[1m" + std::string(text) + "\x1b[0m";
}

// Leaves exactly one newline at the end, however many there were: "a\n\n" becomes "a\n", and empty
// text becomes "\n".
std::string withLineEnd(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s + "\n";
}

}  // namespace

// heading and meta stay empty, which is how renderDiscussion tells a plain comment from an extra
// entry.
discussionComment discussionCommentFrom(const services::Comment& c) {
  discussionComment out;
  out.author = c.Author;
  out.createdAt = c.CreatedAt.value_or("");
  out.body = c.Body;
  out.id = c.ID;
  return out;
}

// A zero result from ParseTime means the text was not readable, so empty text comes back empty.
std::string whenText(const data::Time& now, std::string_view text) {
  data::Time t = data::ParseTime(text);
  if (t.IsZero()) return std::string(text);
  return terminal::RelativeTime(now, t);
}

std::string issueReferences(std::string_view repository, const std::vector<services::IssueReference>& refs) {
  std::string out;
  for (const auto& r : refs) {
    if (!out.empty()) out += ", ";
    // Tested before the repository, so a reference without a usable number prints "hidden" even
    // when its repository is known.
    if (r.Number <= 0) {
      out += "hidden";
    } else if (r.Repository.empty() || text::EqualFold(r.Repository, repository)) {
      out += fmt::format("#{}", r.Number);
    } else {
      out += fmt::format("{}#{}", r.Repository, r.Number);
    }
  }
  return out;
}

// The closures capture by value or through a shared pointer, because the view outlives this call
// and may be copied. Nothing in them refers to the parameters.
discussionView issueView(const std::string& repository, const std::vector<services::IssueReference>& blockedBy,
                         const std::vector<services::IssueReference>& blocks, services::Issue issue) {
  discussionView v;
  v.view.Title = issue.Title;
  v.view.ID = fmt::format("#{}", issue.Number);
  v.view.Badges = {terminal::stateBadge(issue.State)};
  // The body, often long, is the view's alone; the printers share the rest.
  v.view.Body = std::move(issue.Body);
  v.view.URL = issue.URL;
  v.view.Kind = "issue";
  v.number = issue.Number;
  v.comments = issue.Comments;
  // The issue is moved from here, so all direct reads of it must stay above this line.
  auto shared = std::make_shared<const services::Issue>(std::move(issue));
  v.meta = [shared](const data::Time& now) {
    return shared->Author + " opened " + whenText(now, shared->CreatedAt.value_or(""));
  };
  v.fields = [repository, blockedBy, blocks, shared](const data::Time& now) {
    const services::Issue& issue = *shared;
    std::vector<terminal::Cell> labels;
    for (const auto& l : issue.Labels) labels.push_back(terminal::Cell{.Text = l.Name, .Color = l.Color});
    std::string assignees;
    for (const auto& a : issue.Assignees) assignees += (assignees.empty() ? "" : ", ") + a;
    const std::string due = issue.Deadline.value_or("");
    std::vector<terminal::Field> f;
    // A terminal shows the state as a badge and the author in the meta line, so these two rows are
    // for scripts only.
    f.push_back({.Label = "State", .Value = issue.State, .PipedOnly = true});
    f.push_back({.Label = "Author", .Value = issue.Author, .PipedOnly = true});
    f.push_back({.Label = "Labels", .Cells = labels});
    f.push_back({.Label = "Assignees", .Value = assignees});
    f.push_back({.Label = "Milestone", .Value = issue.Milestone ? issue.Milestone->Title : ""});
    // Due is listed twice: worded relative to now for a terminal, and as the stored text for
    // scripts. An empty deadline must not reach dueText.
    f.push_back({.Label = "Due", .Value = due.empty() ? "" : terminal::dueText(now, due), .TTYOnly = true});
    f.push_back({.Label = "Due", .Value = due, .PipedOnly = true});
    f.push_back({.Label = "Ref", .Value = issue.Ref});
    f.push_back({.Label = "Blocked by", .Value = issueReferences(repository, blockedBy)});
    f.push_back({.Label = "Blocks", .Value = issueReferences(repository, blocks)});
    f.push_back({.Label = "Comments", .Value = std::to_string(issue.Comments), .PipedOnly = true});
    f.push_back({.Label = "Number", .Value = std::to_string(issue.Number), .PipedOnly = true});
    return f;
  };
  return v;
}

// Either read failing fails the whole thread, so a caller never gets the comments without the
// extra entries.
Result<std::vector<discussionComment>> discussionThread(const Context& ctx, const target& t, bool withComments,
                                                        const discussionView& v) {
  std::vector<discussionComment> thread;
  if (!withComments) return thread;
  // Checked only once comments are wanted, so a view without them needs no client. The next line
  // dereferences it.
  if (!t.client) return Fail(errors::New("no client for the target's instance"));
  auto comments = services::Comments{*t.client, t.Repo}.List(ctx, v.number);
  if (!comments) return Fail(comments.error());
  thread.reserve(comments->size());
  for (const auto& c : *comments) thread.push_back(discussionCommentFrom(c));
  // Without extra entries nothing is sorted and the server's order stands.
  if (!v.extra) return thread;
  auto extra = v.extra(ctx, v.number, t);
  if (!extra) return Fail(extra.error());
  for (auto& e : *extra) thread.push_back(std::move(e));
  // An unreadable time counts as the zero time and sorts first; entries of
  // one second keep their order, plain comments ahead of the extra ones.
  std::stable_sort(thread.begin(), thread.end(), [](const discussionComment& a, const discussionComment& b) {
    // Compares instants, not text, so offsets count: 2024-01-03T00:00:00+01:00 sorts as 23:00 UTC
    // on the 2nd.
    return data::ParseTime(a.createdAt).Before(data::ParseTime(b.createdAt));
  });
  return thread;
}

// Takes the view by value because it fills in fields and meta and clears the URL on its own copy.
std::string renderDiscussion(const terminal::Display& display, discussionView v,
                             const std::vector<discussionComment>& thread, bool withComments, const Context& ctx) {
  // Read once, so that all relative times in one text are measured from the same moment.
  const data::Time now = display.Now.IsZero() ? data::Time::Now() : display.Now;
  if (v.fields) v.view.Fields = v.fields(now);
  std::string out;
  if (!display.TTY) {
    out = v.view.Render(display);
    for (const auto& e : thread) {
      // A "--" line opens the entry's header and another one ends it, before the body. The id and
      // meta lines appear only when the entry has them.
      out += fmt::format("--\nauthor:\t{}\ncreated_at:\t{}\n", terminal::SafeLine(e.author),
                         terminal::SafeLine(terminal::pipedTime(e.createdAt)));
      if (e.id > 0) out += fmt::format("id:\t{}\n", e.id);
      if (!e.meta.first.empty()) {
        out += fmt::format("{}:\t{}\n", terminal::SafeLine(e.meta.first), terminal::SafeLine(e.meta.second));
      }
      out += fmt::format("--\n{}\n", terminal::SafeText(e.body));
    }
    return out;
  }

  // The count is the server's, not the size of the thread, so it is right even when no comments
  // were read.
  v.view.Meta = (v.meta ? v.meta(now) : std::string()) + " • " + countText(v.comments);
  const std::string url = v.view.URL;
  v.view.URL.clear();  // the footer below carries the link
  out = v.view.Render(display);
  if (!withComments && v.comments > 0) {
    out += "\n" + muted(display, countText(v.comments) + " — use --comments to view them") + "\n";
  }
  for (const auto& e : thread) {
    // Checked before each entry. After a break the footer is still added, so the text alone does
    // not show that it was cut short.
    if (ctx.Done()) break;
    std::string who = bold(display, terminal::SafeLine(e.author));
    if (!e.heading.empty()) who += " " + terminal::SafeLine(e.heading);
    std::vector<std::string> parts{who, whenText(now, e.createdAt)};
    // An entry with meta, such as a comment on a line of code, shows its heading and no ID here;
    // the piped form prints both.
    if (e.id > 0 && e.meta.first.empty()) parts.push_back(fmt::format("#{}", e.id));
    out += "\n" + fmt::format("{}", fmt::join(parts, " • ")) + "\n";
    const std::string body(text::TrimSpace(e.body));
    std::string shown = display.Markdown && !body.empty() ? terminal::Markdown(body, display, ctx)
                                                          : terminal::SafeText(body);
    // A blank body adds nothing, so the entry is its header line alone.
    if (!text::TrimSpace(shown).empty()) out += withLineEnd(std::move(shown));
  }
  out += "\n" + muted(display, "View this " + v.view.Kind + " on Vorna: " + terminal::SafeLine(url)) + "\n";
  return out;
}

// The thread must be read before the view is moved into the renderer, since discussionThread uses
// its number and extra.
Error writeDiscussion(commandEnv& env, bool withComments, const target& t, discussionView v) {
  auto thread = discussionThread(env.ctx(), t, withComments, v);
  if (!thread) return thread.error();
  return env.writeHuman(renderDiscussion(env.display(), std::move(v), *thread, withComments, env.ctx()));
}

std::string checkSummary(const std::vector<services::Check>& checks) {
  int failing = 0, pending = 0, passed = 0;
  for (const auto& c : checks) {
    // Pending is asked first, and a check that is neither pending nor passed counts as failing, so
    // an unfamiliar outcome is not reported as a success.
    if (c.Pending()) {
      ++pending;
    } else if (c.Passed()) {
      ++passed;
    } else {
      ++failing;
    }
  }
  // Failures come first and zero counts are dropped: 1 failing and 3 passed give "1 failing, 3
  // successful".
  std::vector<std::string> parts;
  if (failing > 0) parts.push_back(fmt::format("{} failing", failing));
  if (pending > 0) parts.push_back(fmt::format("{} pending", pending));
  if (passed > 0) parts.push_back(fmt::format("{} successful", passed));
  return text::Join(parts, ", ");
}

}  // namespace vn::app
