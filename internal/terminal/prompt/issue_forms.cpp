// The issue forms: a new issue from an optional template, with metadata
// added from a "What's next?" menu, and the one-page edit of an existing
// issue or pull request.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/form_parts.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

// The fields keep pointers to this object's members, so the issueFields must stay in place and
// outlive the form built from them. The base question appears only when base holds a value.
forms::Group issueFields::content(bool bodyEditor) {
  forms::Group g;
  g.fields.push_back(requiredLineField("Title", &title));
  if (base) g.fields.push_back(requiredLineField("Base branch", &*base));
  // bodyInput is set only here. Callers must not use it when an editor callback supplies the body.
  if (!bodyEditor) {
    bodyInput = bodyField("Body (markdown):", &body);
    g.fields.push_back(bodyInput);
  }
  return g;
}

// Builds a page for each non-empty list, plus a due date page that is there in every case, so the
// resulting form has something to ask. The answers live in this object, so a second call starts
// from the earlier picks.
std::vector<forms::Group> issueFields::metadata(const std::vector<std::string>& names,
                                                const std::vector<IssueMilestoneChoice>& milestones,
                                                const std::vector<IssueLabelChoice>& labelChoices) {
  std::vector<forms::Group> out;
  if (!names.empty()) {
    std::vector<forms::Option> opts;
    for (const auto& n : names) opts.push_back({n, n});
    out.push_back({{multiSelect("Assignees:", std::move(opts), &assignees)}});
  }
  if (!milestones.empty()) {
    // "0" is the value milestoneID turns into "no milestone", so the two have to change together.
    std::vector<forms::Option> opts{{"[none]", "0"}};
    for (const auto& m : milestones) opts.push_back({SafeLine(m.Title), std::to_string(m.ID)});
    out.push_back({{singleSelect("Milestone:", std::move(opts), &milestone)}});
  }
  if (!labelChoices.empty()) {
    std::vector<IDOption> opts;
    for (const auto& l : labelChoices) opts.push_back({SafeLine(l.Name), l.ID});
    out.push_back({{multiSelectIDs("Labels:", opts, &labels)}});
  }
  out.push_back({{dueDateInput("Due date:", &deadline)}});
  return out;
}

// Text that is not a number counts as 0, the same as choosing [none]; "12" gives 12.
std::int64_t issueFields::milestoneID() const {
  auto n = text::ParseInt(milestone, 10, 64);
  return n ? *n : 0;
}

// The heading goes out before the form starts. A failed write is ignored, since the form itself
// can still run, and an empty heading prints nothing.
vn::Error runHeaded(const FormPrompter& p, const Context& ctx, const std::string& heading, forms::Form& form) {
  if (!heading.empty() && p.Streams.ErrOut) (void)p.Streams.ErrOut->Write(SafeLine(heading) + "\n");
  return p.runForm(ctx, form);
}

// Pads with zeros, so 1 March 2026 becomes 2026-03-01. EditIssue compares this text with the
// answer to see whether the date was changed.
std::string dateText(const Date& d) {
  std::chrono::year_month_day ymd{d};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

Partial<IssueFormValues> FormPrompter::CreateIssue(const Context& ctx, const IssueFormChoices& c) {
  const IssueTemplateChoice* chosen = c.Template;
  if (!chosen && !c.Templates.empty()) {
    // -1 cannot be an index, so it stands for "no template"; the other rows carry their index in
    // c.Templates.
    std::vector<forms::Option> opts{{"[none]", "-1"}};
    for (std::size_t i = 0; i < c.Templates.size(); ++i) {
      const auto& t = c.Templates[i];
      std::string label;
      if (!t.Name.empty() && !t.About.empty()) label = t.Name + " \u2014 " + t.About;
      else if (!t.Name.empty()) label = t.Name;
      else if (!t.About.empty()) label = t.About;
      else label = fmt::format("template {}", i + 1);
      opts.push_back({SafeLine(label), std::to_string(i)});
    }
    std::string picked = "-1";
    forms::Form f({forms::Group{{singleSelect("Issue template:", std::move(opts), &picked)}}});
    if (auto err = runForm(ctx, f)) return {{}, err};
    auto n = text::Atoi(picked);
    // The range check makes both "-1" and an unparseable value fall through with no template
    // chosen.
    if (n && *n >= 0 && static_cast<std::size_t>(*n) < c.Templates.size()) chosen = &c.Templates[*n];
  }
  auto [values, err] = collectIssueProperties(ctx, chosen ? chosen->Title : std::string(),
                                              chosen ? chosen->Body : std::string(), c);
  // Done before looking at err, so a cancelled or failed form still carries the template's labels
  // and ref next to its draft.
  if (chosen) {
    values.TemplateLabels = chosen->Labels;
    values.TemplateRef = chosen->Ref;
  }
  return {std::move(values), err};
}

Partial<IssueFormValues> FormPrompter::collectIssueProperties(const Context& ctx, const std::string& title,
                                                              const std::string& body, const IssueFormChoices& c) {
  issueFields f;
  f.title = title;
  f.body = body;
  {
    forms::Form form({f.content(static_cast<bool>(c.EditBody))});
    if (auto err = runForm(ctx, form)) return {{}, err};
  }
  IssueFormValues v;
  // The body is settled before the menu appears, so each later return, Cancel included, hands back
  // what was written.
  if (!c.EditBody) {
    v.Body = fieldResult(body, f.body);
    v.Draft = f.bodyInput->kept(v.Body);
  } else {
    // The callback gets the original body. If it fails, its draft is still passed on, while Body
    // goes back to the original text.
    auto [draft, err] = c.EditBody(ctx, body);
    v.Draft = draft;
    if (err) {
      v.Body = body;
      return {std::move(v), err};
    }
    v.Body = draft.Body;
  }
  // Each round builds a new menu with Submit preselected. f lives outside the loop, which is why
  // going back to the metadata pages shows the earlier answers.
  for (;;) {
    std::string next = "submit";
    std::vector<forms::Option> opts{{"Submit", "submit"}, {"Add metadata", "metadata"}, {"Cancel", "cancel"}};
    forms::Form menu({forms::Group{{singleSelect("What's next?", std::move(opts), &next)}}});
    if (auto err = runForm(ctx, menu)) return {std::move(v), err};
    if (next == "cancel") return {std::move(v), ErrCanceled};
    if (next == "submit") break;
    forms::Form meta(f.metadata(c.Assignees, c.Milestones, c.Labels));
    if (auto err = runForm(ctx, meta)) return {std::move(v), err};
  }
  // Title and metadata are copied only after Submit. A cancelled result has the body and draft but
  // an empty title.
  v.Title = std::string(text::TrimSpace(f.title));
  v.Assignees = f.assignees;
  v.Milestone = f.milestoneID();
  v.Labels = f.labels;
  auto due = parseDueDate(f.deadline);
  if (!due) return {std::move(v), due.error()};
  if (due->Given) v.Deadline = due->Date;
  return {std::move(v), vn::Error()};
}

Partial<IssueEditFormValues> FormPrompter::EditIssue(const Context& ctx, const IssueEditFormChoices& c) {
  std::string current;
  // A time stamp of exactly zero is treated as no due date, so the field starts empty instead of
  // showing 1970-01-01.
  if (c.Deadline && c.Deadline->time_since_epoch().count() != 0)
    current = dateText(std::chrono::floor<std::chrono::days>(*c.Deadline));
  issueFields f;
  f.title = c.Title;
  f.body = c.Body;
  f.deadline = current;
  f.assignees = c.Assignees;
  f.milestone = std::to_string(c.Milestone ? c.Milestone->ID : 0);
  for (const auto& l : c.Labels) f.labels.push_back(l.ID);
  if (!c.Base.empty()) f.base = c.Base;

  // Values the issue already has may be missing from the lists on offer. They are appended to
  // copies of those lists, because otherwise there would be no row with which to keep them. A
  // match needs both title and ID.
  auto milestones = c.Milestones;
  if (c.Milestone && std::none_of(milestones.begin(), milestones.end(), [&](const IssueMilestoneChoice& m) {
        return m.Title == c.Milestone->Title && m.ID == c.Milestone->ID;
      }))
    milestones.push_back(*c.Milestone);
  auto assignees = c.AvailableAssignees;
  for (const auto& a : c.Assignees)
    if (std::find(assignees.begin(), assignees.end(), a) == assignees.end()) assignees.push_back(a);
  auto labels = c.AvailableLabels;
  for (const auto& l : c.Labels)
    if (std::none_of(labels.begin(), labels.end(),
                     [&](const IssueLabelChoice& o) { return o.Name == l.Name && o.ID == l.ID; }))
      labels.push_back(l);

  std::vector<forms::Group> groups{f.content(static_cast<bool>(c.EditBody))};
  for (auto& g : f.metadata(assignees, milestones, labels)) groups.push_back(std::move(g));
  forms::Form form(std::move(groups));
  if (auto err = runHeaded(*this, ctx, c.Heading, form)) return {{}, err};

  IssueEditFormValues v;
  v.Title = titleResult(c.Title, f.title);
  v.Assignees = f.assignees;
  v.Milestone = f.milestoneID();
  v.Labels = f.labels;
  if (f.base) v.Base = titleResult(c.Base, *f.base);
  // Zero alone is ambiguous. With a milestone of ID 9 before and "0" chosen now this is a removal;
  // with no milestone before, nothing changes.
  v.ClearMilestone = v.Milestone == 0 && c.Milestone.has_value();
  if (!c.EditBody) {
    v.Body = fieldResult(c.Body, f.body);
    v.Draft = f.bodyInput->kept(v.Body);
  } else {
    // The editor opens after the form has succeeded, so leaving the form early does not start it.
    auto [draft, err] = c.EditBody(ctx, c.Body);
    v.Draft = draft;
    if (err) {
      v.Body = c.Body;
      return {std::move(v), err};
    }
    v.Body = draft.Body;
  }
  // Returning here leaves Deadline and ClearDeadline unset. A stored time such as 05:00 on that
  // day is thus not replaced by a bare date.
  if (text::TrimSpace(f.deadline) == current) return {std::move(v), vn::Error()};
  auto due = parseDueDate(f.deadline);
  if (!due) return {std::move(v), due.error()};
  if (due->Given) v.Deadline = due->Date;
  // With a current date of 2026-03-01, an answer that gives no date means clear it. With no
  // current date there is nothing to clear.
  v.ClearDeadline = !due->Given && !current.empty();
  return {std::move(v), vn::Error()};
}

}  // namespace vn::terminal
