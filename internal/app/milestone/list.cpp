// vn milestone list, view and delete.
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/milestone/milestone.h"
#include "internal/app/frame/tables.h"
#include "internal/platform/text/text.h"
#include "internal/services/helpers.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// Fetches all milestones in the wanted state, sorts them here and only then cuts out the page.
// Cutting before sorting would give pages in the order of the server, and a milestone could land
// on the wrong one.
Error runMilestoneList(commandEnv& env, milestoneListOptions& o) {
  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto all = mt->milestones.AllIn(env.ctx(), o.state);
  if (!all) return all.error();
  // The stable sort leaves milestones that compare as equal in the order they were fetched.
  std::stable_sort(all->begin(), all->end(), compareMilestones);
  auto page = services::PageOf(*all, o.limit, o.page);
  if (!page) return page.error();

  // For the state all no word is put in front: "milestones in o/r" as against "open milestones in
  // o/r".
  const std::string noun = (o.state == "all" ? "" : o.state + " ") + "milestones in " + mt->t.Repo;
  listSpec<services::Milestone> spec;
  // The cells built in Row below follow the order of these columns, so change both together. With
  // the filter open every row has the same state, so that column is kept for piped output only.
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Title", .Flex = true},
                  {.Header = "State", .PipedOnly = o.state == "open"},
                  {.Header = "Due"},
                  {.Header = "Progress"}};
  spec.Row = [](const services::Milestone& m) -> std::vector<terminal::Cell> {
    const std::string color(lookup(stateColors, m.State));
    // Without a deadline the cell stays empty but is still returned, which keeps progress in the
    // fifth column.
    terminal::Cell due;
    if (m.Deadline) due.Time = data::ParseTime(*m.Deadline);
    return {{.Text = std::to_string(m.ID), .Color = color},
            {.Text = m.Title, .Link = m.URL},
            {.Text = m.State, .Color = color},
            due,
            {.Text = progress(m.OpenIssues, m.ClosedIssues)}};
  };
  spec.Empty = "no " + noun;
  spec.Context = noun;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Looks up the milestone, then either opens its page or prints it. Terminal and piped output are
// filled from the same View: the badge and the meta line suit a reader, the fields marked
// PipedOnly suit a script.
Error runMilestoneView(commandEnv& env, milestoneViewOptions& o) {
  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto m = findMilestone(env, mt->milestones, o.args[0], o.byName);
  if (!m) return m.error();
  const std::string url = milestoneURL(mt->t, *m);
  // With --web the command ends here and prints no view.
  if (o.web) return env.openBrowser(url);
  const data::Time now = data::Time::From(env.now());
  return env.writeView(*m, [&](const services::Milestone& ms) {
    terminal::View v;
    v.Title = ms.Title;
    v.ID = "#" + std::to_string(ms.ID);
    v.Kind = "milestone";
    v.URL = url;
    v.Body = ms.Description;
    v.Badges = {terminal::stateBadge(ms.State)};
    std::vector<std::string> meta;
    // A milestone without a deadline gets no due part at all, so the meta line then starts with
    // the counts.
    if (ms.Deadline) meta.push_back("due " + terminal::dueText(now, *ms.Deadline));
    const auto counts = countProgress(ms.OpenIssues, ms.ClosedIssues);
    // The percent text brings its own space and brackets and is empty when there is nothing to
    // count: "2 of 3 closed (66%)", but "0 of 0 closed".
    meta.push_back(counts.closed + " of " + counts.total + " closed" + counts.percent);
    v.Meta = text::Join(meta, " \u2022 ");
    v.Fields = {
        {.Label = "State", .Value = ms.State, .PipedOnly = true},
        {.Label = "Due", .Value = ms.Deadline ? data::Timestamp(data::ParseTime(*ms.Deadline)) : "", .PipedOnly = true},
        {.Label = "Progress", .Value = progress(ms.OpenIssues, ms.ClosedIssues), .PipedOnly = true}};
    return v;
  });
}

// The milestone is looked up before the question is asked, so the prompt can show the stored title
// and the ID even when only one of them was typed.
Error runMilestoneDelete(commandEnv& env, milestoneDeleteOptions& o) {
  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto m = findMilestone(env, mt->milestones, o.args[0], o.byName);
  if (!m) return m.error();
  terminal::Confirmation c;
  const std::string subject = fmt::format("milestone {} (ID {}) from {}", text::Quote(m->Title), m->ID, mt->t.Repo);
  c.Prompt = "Delete " + subject + "?";
  // The same subject worded as an action, for when no terminal is there to ask on.
  c.NonTTY = "delete " + subject;
  // Must stay ahead of the delete: a refusal comes back as an error and ends the command before
  // any request to remove the milestone.
  if (Error err = env.confirm(c)) return err;
  // Deletes by ID, so the milestone named in the prompt is the one that goes, however it was
  // addressed.
  if (Error err = mt->milestones.Delete(env.ctx(), m->ID)) return err;
  env.done(fmt::format("Deleted milestone {} from {}", text::Quote(m->Title), mt->t.Repo));
  // Prints the record read before the deletion, as the milestone can no longer be fetched.
  if (!env.global().json.empty()) return env.writeJSON(*m);
  return {};
}

}  // namespace

// An empty run selects runMilestoneList, which is local to this source file and so cannot be named
// by callers. The view and delete builders below work the same way.
std::unique_ptr<cli::Command> milestoneListCommand(application& app, runFunc<milestoneListOptions> run) {
  // The flags keep pointers into this object, so it is shared with bindRun and not left as a local
  // value.
  auto o = std::make_shared<milestoneListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long = "List the milestones of a repository: open ones first, then by due date.";
  cmd->Example =
      "$ vn milestone list\n"
      "$ vn milestone list --state all --json title,due_date,open_issues,closed_issues";
  cmd->Args = usageArgs(cli::NoArgs);
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  if (!run) run = runMilestoneList;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Completion offers milestones in every state, since a closed one can be viewed too.
std::unique_ptr<cli::Command> milestoneViewCommand(application& app, runFunc<milestoneViewOptions> run) {
  auto o = std::make_shared<milestoneViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <milestone>";
  cmd->Example = "$ vn milestone view v1.0\n$ vn milestone view 3 --web";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"milestone title or ID"});
  cmd->ValidArgsFunction = completeMilestonesIn(app, "all");
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, byNameHelp);
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the milestone in the browser");
  declare(*cmd, {.output = outputKind::fields, .arguments = milestoneArguments});
  if (!run) run = runMilestoneView;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Declares both that the command writes and that it confirms, in line with the question asked in
// runMilestoneDelete. Closed milestones are offered in completion here as well.
std::unique_ptr<cli::Command> milestoneDeleteCommand(application& app, runFunc<milestoneDeleteOptions> run) {
  auto o = std::make_shared<milestoneDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <milestone>";
  cmd->Long = "Delete a milestone. Its issues and pull requests stay, without a milestone.";
  cmd->Example = "$ vn milestone delete v0.9\n$ vn milestone delete 7 --yes";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"milestone title or ID"});
  cmd->ValidArgsFunction = completeMilestonesIn(app, "all");
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, byNameHelp);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true, .arguments = milestoneArguments});
  if (!run) run = runMilestoneDelete;
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
