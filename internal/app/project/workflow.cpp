// vn project workflow: the automations of a board.
#include <fmt/format.h>

#include <array>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/project/project.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/labels.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// These names go out unchanged as the event of a new workflow, and registerFlags offers them as
// the values of --event. Only item_column_changed is treated specially here: runWorkflowCreate
// accepts the two column filters for that event alone.
constexpr std::array<const char*, 8> workflowEvents = {
    "item_added_to_project", "item_removed_from_project", "item_reopened",        "item_closed",
    "item_column_changed",   "code_changes_requested",    "code_review_approved", "pull_request_merged"};
// Flags that make up the filter record. The names must match those in registerFlags, since they
// are looked up by text: resolveFlags sends the filters when one of them was given, and
// runWorkflowEdit counts them as something to edit. A new filter flag belongs here as well.
constexpr std::array<const char*, 4> filterFlags = {"issue-type", "from-column", "to-column", "label"};
// The same for the action record. A flag put in the wrong list would have resolveFlags send the
// other record and drop the new value.
constexpr std::array<const char*, 4> actionFlags = {"column", "add-label", "remove-label", "issue-state"};

// A project argument and the board it names.
struct workflowBoard {
  services::ProjectBoards boards;
  services::Project project;
};
using workflowProject = std::function<Result<workflowBoard>(commandEnv&, const std::string&)>;

// Reads like: workflow 7 (item_column_changed) of project "Roadmap" in o/r. It starts in lower
// case so that it can follow a verb; runWorkflowSwitch raises the first letter where it opens a
// sentence.
std::string workflowLabel(const workflowBoard& b, const services::ProjectWorkflow& w) {
  return fmt::format("workflow {} ({}) of project {} in {}", w.ID, w.Event, text::Quote(b.project.Title),
                     b.boards.ScopeText());
}

// What the human texts need to name IDs.
struct workflowNames {
  std::map<std::int64_t, std::string> columns;
  std::map<std::int64_t, std::string> labels;

  // An ID without a known name is shown with a number sign, so column 12 missing from the map
  // gives "#12". This covers both a column that the board does not list and a list that could not
  // be read.
  std::string column(std::int64_t id) const {
    auto it = columns.find(id);
    return it == columns.end() ? fmt::format("#{}", id) : it->second;
  }
  // Keeps the order of the IDs and falls back for each one separately, so one unknown label does
  // not hide the names of the others.
  std::string list(const std::vector<std::int64_t>& ids) const {
    std::vector<std::string> out;
    for (auto id : ids) {
      auto it = labels.find(id);
      out.push_back(it == labels.end() ? fmt::format("#{}", id) : it->second);
    }
    return text::Join(out, ", ");
  }
};

services::Labels labelsOf(const services::ProjectBoards& b) { return {b.Client, b.Repository, b.Organization}; }

// The names of what the shown workflows refer to, for people only; a failed
// read leaves IDs shown as such.
workflowNames loadNames(commandEnv& env, const workflowBoard& b, const std::vector<services::ProjectWorkflow>& shown) {
  workflowNames names;
  // Machine output carries the IDs themselves, so it must not cost extra requests for names that
  // nobody would see.
  if (machineOutput(env.global())) return names;
  // Decides first which lists are needed, so each is read at most once however many workflows are
  // shown, and not at all when nothing refers to it. A column ID of zero means that no column is
  // set.
  bool columns = false, labels = false;
  for (const auto& w : shown) {
    columns = columns || w.Filters.SourceColumnID || w.Filters.TargetColumnID || w.Actions.ColumnID;
    labels = labels || !w.Filters.LabelIDs.empty() || !w.Actions.AddLabelIDs.empty() ||
             !w.Actions.RemoveLabelIDs.empty();
  }
  if (columns) {
    // An error is dropped here on purpose: the map stays empty and the texts fall back to IDs,
    // while the command itself still succeeds.
    if (auto got = b.boards.Columns(env.ctx(), b.project)) {
      for (const auto& c : *got) names.columns[c.ID] = c.Title;
    }
  }
  if (labels) {
    if (auto catalog = labelsOf(b.boards).IssueCatalog(env.ctx())) names.labels = catalog->names;
  }
  return names;
}

// Builds one phrase per filter that is set and joins them with commas: source column 30 and target
// column 31 give "from Doing, to Done". An empty issue type, which is how "any" is stored, adds
// nothing.
std::string whenText(const services::ProjectWorkflow& w, const workflowNames& n) {
  std::vector<std::string> parts;
  if (w.Filters.IssueType == "issue") parts.emplace_back("issues");
  if (w.Filters.IssueType == "pull_request") parts.emplace_back("pull requests");
  if (w.Filters.SourceColumnID) parts.push_back("from " + n.column(w.Filters.SourceColumnID));
  if (w.Filters.TargetColumnID) parts.push_back("to " + n.column(w.Filters.TargetColumnID));
  if (!w.Filters.LabelIDs.empty()) parts.push_back("labeled " + n.list(w.Filters.LabelIDs));
  // No phrase at all means that no filter is set, which is said in words instead of leaving the
  // cell empty.
  return parts.empty() ? "any item" : text::Join(parts, ", ");
}

// The counterpart of whenText for actions. The issue state is shown as stored, such as "close",
// and a workflow without actions gives an empty text.
std::string thenText(const services::ProjectWorkflow& w, const workflowNames& n) {
  std::vector<std::string> parts;
  if (w.Actions.ColumnID) parts.push_back("move to " + n.column(w.Actions.ColumnID));
  if (!w.Actions.AddLabelIDs.empty()) parts.push_back("add label " + n.list(w.Actions.AddLabelIDs));
  if (!w.Actions.RemoveLabelIDs.empty()) parts.push_back("remove label " + n.list(w.Actions.RemoveLabelIDs));
  if (!w.Actions.IssueState.empty()) parts.push_back(w.Actions.IssueState);
  return text::Join(parts, ", ");
}

// The workflow ID arguments (all after the first).
Result<std::vector<std::int64_t>> workflowIDs(const std::vector<std::string>& args) {
  // Skips the project argument, so args must hold at least one element; the argument counts
  // declared on the commands ensure that. Text that is not a number and repeated IDs are refused
  // with a usage error, before any request.
  return resourceNumbers("workflow", std::vector<std::string>(args.begin() + 1, args.end()));
}

const char* const projectWorkflowArguments =
    "A project can be supplied by its title or ID, as in vn project view; --by-name matches a number\n"
    "as a title only. A workflow is supplied by its ID, which vn project workflow list shows.";

}  // namespace

// Binds the flags to the members of this object, which therefore has to live until the command has
// run; the callers hold it in a shared_ptr. Only create gets --event and --disabled, since edit
// can change neither.
void workflowFlags::registerFlags(cli::Command& cmd, bool create) {
  auto& f = cmd.Flags();
  if (create) {
    enumFlag(cmd, &event, "event", "", "", "Event that runs the workflow",
             std::vector<std::string>(workflowEvents.begin(), workflowEvents.end()));
    f.BoolVar(&disabled, "disabled", "", false, "Create the workflow disabled");
  }
  // The word "any" exists so that edit can remove this filter; resolveFlags stores it as an empty
  // type. The default stays empty and differs from "any" in that the flag was not given.
  enumFlag(cmd, &issueType, "issue-type", "", "", "Run only for issues or pull requests",
           {"issue", "pull_request", "any"});
  f.StringVar(&fromColumn, "from-column", "", "",
              "Run only for items moved from this `column`, by title or ID (event item_column_changed)");
  f.StringVar(&toColumn, "to-column", "", "",
              "Run only for items moved to this `column`, by title or ID (event item_column_changed)");
  f.StringSliceVar(&labels, "label", "l", {}, "Run only for items with all of these label `names`");
  f.StringVar(&column, "column", "", "", "Move the item to this `column`, by title or ID");
  f.StringSliceVar(&addLabels, "add-label", "", {}, "Add these label `names` to the item");
  f.StringSliceVar(&removeLabels, "remove-label", "", {}, "Remove these label `names` from the item");
  // As with "any" above, "none" removes the action on edit. On create it does not count as an
  // action.
  enumFlag(cmd, &issueState, "issue-state", "", "", "Close or reopen the item", {"close", "reopen", "none"});
}

// --label "" gives an empty list.
void workflowFlags::clearEmptyLists() {
  // Only a list whose single element is empty is cleared. A blank next to other names stays in the
  // list and goes on to the name check in checkLabels. Calling this twice does no harm.
  for (auto* list : {&labels, &addLabels, &removeLabels}) {
    if (list->size() == 1 && list->front().empty()) list->clear();
  }
}

// The lists must be cleared before the names are checked, or the empty value that clears a list
// would be judged as a label name. The last check compares names regardless of case: adding "a"
// while removing "A" is refused.
Error workflowFlags::checkLabels() {
  clearEmptyLists();
  if (Error err = requireNames("label", "", {&labels, &addLabels, &removeLabels})) return err;
  return refuseAddedAndRemoved("label", addLabels, removeLabels);
}

namespace {

// Turns column and label names into IDs, reading each list once.
struct workflowResolver {
  // Both references point at objects of the caller, so a resolver must not outlive the call that
  // made it.
  commandEnv& env;
  const workflowBoard& board;
  // Unset means not read yet. A board without columns still sets it, so an empty list is not
  // requested again for the next flag.
  std::optional<std::vector<services::ProjectColumn>> columns;
  std::optional<services::IssueLabelCatalog> catalog;

  Result<std::int64_t> column(const std::string& typed) {
    // A blank value means no column and becomes zero without a request. This is how --column "" on
    // edit removes the move action.
    if (text::TrimSpace(typed).empty()) return std::int64_t{0};
    if (!columns) {
      auto got = board.boards.Columns(env.ctx(), board.project);
      if (!got) return Fail(got.error());
      columns = std::move(*got);
    }
    // Accepts a title in any case or an ID: with columns 30 "Doing" and 31 "Done", "doing" gives
    // 30 and "31" gives 31.
    auto c = services::FindColumn(*columns, typed);
    if (!c) return Fail(c.error());
    return c->ID;
  }
  Result<std::vector<std::int64_t>> labels(const std::vector<std::string>& names) {
    // An empty list clears the labels, so there is nothing to look up and the catalog is not read.
    if (names.empty()) return std::vector<std::int64_t>{};
    if (!catalog) {
      auto got = labelsOf(board.boards).IssueCatalog(env.ctx());
      if (!got) return Fail(got.error());
      catalog = std::move(*got);
    }
    return catalog->resolve(names, true);
  }
};

// A record left unset is one that the request should not mention. It differs from a record that is
// set but has empty members, which is what clearing a filter produces.
struct resolvedParts {
  std::optional<sdk::ProjectWorkflowFilters> filters;
  std::optional<sdk::ProjectWorkflowActions> actions;
};

// Starts from the current records and overwrites only the members whose flags were given, then
// hands back whole records. For a workflow that closes issues and adds label 4, --column Done
// gives actions with column 31, label 4 and "close", and no filters. Create passes a default
// workflow, so members without a flag stay at their defaults.
Result<resolvedParts> resolveFlags(commandEnv& env, const givenFlags& given, const workflowFlags& f,
                                   const workflowBoard& board, const services::ProjectWorkflow& current) {
  workflowResolver r{env, board, std::nullopt, std::nullopt};
  sdk::ProjectWorkflowFilters filters = current.Filters;
  sdk::ProjectWorkflowActions actions = current.Actions;
  // Each given flag in turn; the first failure stops.
  auto column = [&](const char* flag, const std::string& typed, std::int64_t& into) -> Error {
    if (!given(flag)) return {};
    auto id = r.column(typed);
    if (!id) return id.error();
    into = *id;
    return {};
  };
  auto labels = [&](const char* flag, const std::vector<std::string>& names, std::vector<std::int64_t>& into) -> Error {
    if (!given(flag)) return {};
    auto ids = r.labels(names);
    if (!ids) return ids.error();
    into = std::move(*ids);
    return {};
  };
  if (given("issue-type")) filters.IssueType = f.issueType == "any" ? "" : f.issueType;
  if (Error err = column("from-column", f.fromColumn, filters.SourceColumnID)) return Fail(err);
  if (Error err = column("to-column", f.toColumn, filters.TargetColumnID)) return Fail(err);
  if (Error err = labels("label", f.labels, filters.LabelIDs)) return Fail(err);
  if (Error err = column("column", f.column, actions.ColumnID)) return Fail(err);
  if (Error err = labels("add-label", f.addLabels, actions.AddLabelIDs)) return Fail(err);
  if (Error err = labels("remove-label", f.removeLabels, actions.RemoveLabelIDs)) return Fail(err);
  if (given("issue-state")) actions.IssueState = f.issueState == "none" ? "" : f.issueState;
  resolvedParts out;
  // Copies are taken only now, when all flags have been applied; a copy made earlier would miss
  // later members. One given flag is enough to send its whole record, and further ones copy the
  // same values again.
  for (const char* name : filterFlags) {
    if (given(name)) out.filters = filters;
  }
  for (const char* name : actionFlags) {
    if (given(name)) out.actions = actions;
  }
  return out;
}

// Control runs from the project to all its workflows, then through the filter and the paging to
// the table. Errors of each step are returned as they are.
Error runWorkflowList(commandEnv& env, projectWorkflowListOptions& o, const workflowProject& find) {
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  auto all = b->boards.Workflows(env.ctx(), b->project);
  if (!all) return all.error();
  std::vector<services::ProjectWorkflow> kept;
  for (auto& w : *all) {
    // Disabled workflows are dropped before paging, so the limit and the page number count only
    // the rows that can be shown. Filtering a finished page could leave it short or empty while
    // later pages still had rows.
    if (o.all || w.Enabled) kept.push_back(std::move(w));
  }
  auto page = services::PageOf(kept, o.limit, o.page);
  if (!page) return page.error();
  // Looks only at the items of this page, so a column used by a workflow on another page causes no
  // request.
  const workflowNames names = loadNames(env, *b, page->Items);
  const std::string subject = "workflows in project " + text::Quote(b->project.Title);
  listSpec<services::ProjectWorkflow> spec;
  // Without --all every row is enabled, so the State column would tell people nothing. Piped
  // output keeps it in both cases, which gives scripts the same columns with or without --all.
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Event"},
                  {.Header = "State", .PipedOnly = !o.all},
                  {.Header = "When", .Flex = true},
                  {.Header = "Then", .Flex = true}};
  // Holds the names by reference, which works because the table is written before this function
  // returns.
  spec.Row = [&names](const services::ProjectWorkflow& w) -> std::vector<terminal::Cell> {
    return {{.Text = std::to_string(w.ID)},
            {.Text = w.Event},
            {.Text = w.Enabled ? "enabled" : "disabled", .Color = w.Enabled ? "green" : "muted"},
            {.Text = whenText(w, names)},
            {.Text = thenText(w, names)}};
  };
  spec.Empty = "no " + subject;
  spec.Context = subject;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runWorkflowView(commandEnv& env, workflowIDsOptions& o, const workflowProject& find) {
  // The ID is checked before the project is looked up, so a bad number such as "abc" fails without
  // a request.
  auto ids = workflowIDs(o.args);
  if (!ids) return ids.error();
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  // The command takes exactly two arguments, so there is one ID and front() has an element to
  // return.
  auto w = b->boards.Workflow(env.ctx(), ids->front(), b->project);
  if (!w) return w.error();
  const workflowNames names = loadNames(env, *b, {*w});
  return env.writeView(*w, [&](const services::ProjectWorkflow& wf) {
    terminal::View v;
    v.Title = wf.Event;
    v.ID = "#" + std::to_string(wf.ID);
    v.Kind = "workflow";
    // The badge shows the state on a terminal; the State field below repeats it for piped output
    // only.
    v.Badges = {{.Text = wf.Enabled ? "Enabled" : "Disabled", .Color = wf.Enabled ? "green" : "muted"}};
    v.Fields = {{.Label = "Project", .Value = b->project.Title},
                {.Label = "When", .Value = whenText(wf, names)},
                {.Label = "Then", .Value = thenText(wf, names)},
                {.Label = "State", .Value = wf.Enabled ? "enabled" : "disabled", .PipedOnly = true}};
    return v;
  });
}

// The order of the checks matters: all that can be judged from the flags comes before find, so a
// wrong command line costs no request.
Error runWorkflowCreate(commandEnv& env, workflowChangeOptions& o, const workflowProject& find) {
  auto& f = o.flags;
  if (f.event.empty()) return clierr::Usage("workflow creation requires --event");
  // Looks at whether the flags were given rather than at their values, so even an empty
  // --from-column is refused for other events.
  if (f.event != "item_column_changed" && (o.given("from-column") || o.given("to-column")))
    return clierr::Usage("--from-column and --to-column require --event item_column_changed");
  // Has to run before the action test below, or --add-label "" would leave one empty name in the
  // list and pass as an action.
  f.clearEmptyLists();
  // Counts only flags that would do something. A column of spaces is no action, in line with the
  // resolver, which turns it into zero, and neither is --issue-state none.
  const bool action = !text::TrimSpace(f.column).empty() || !f.addLabels.empty() || !f.removeLabels.empty() ||
                      f.issueState == "close" || f.issueState == "reopen";
  if (!action)
    return clierr::Usage(
        "workflow creation requires an action: --column, --add-label, --remove-label or --issue-state");
  if (Error err = f.checkLabels()) return err;
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  auto parts = resolveFlags(env, o.given, f, *b, services::ProjectWorkflow{});
  if (!parts) return parts.error();
  // The fields are set by position: event, enabled, filters, actions. Without filter flags the
  // filters stay unset.
  services::ProjectWorkflowOptions opts{f.event, !f.disabled, parts->filters, parts->actions};
  auto made = b->boards.CreateWorkflow(env.ctx(), b->project, opts);
  if (!made) return made.error();
  env.done("Created " + workflowLabel(*b, *made));
  return env.jsonResult(*made);
}

Error runWorkflowEdit(commandEnv& env, workflowChangeOptions& o, const workflowProject& find) {
  auto ids = workflowIDs(o.args);
  if (!ids) return ids.error();
  // These two lists cover every setting that edit registers. The test asks whether a flag was
  // given, so --label "" alone is a valid edit that clears the labels.
  bool any = false;
  for (const char* name : filterFlags) any = any || o.given(name);
  for (const char* name : actionFlags) any = any || o.given(name);
  if (!any) return clierr::Usage("nothing to edit; pass a flag such as --column or --label (see --help)");
  if (Error err = o.flags.checkLabels()) return err;
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  // The current workflow must be read before the flags are resolved, as its records supply the
  // members that the command line leaves alone.
  auto current = b->boards.Workflow(env.ctx(), ids->front(), b->project);
  if (!current) return current.error();
  auto parts = resolveFlags(env, o.given, o.flags, *b, *current);
  if (!parts) return parts.error();
  // The empty event and the unset enabled state keep both out of the change: an edit that only
  // sets --column sends just the actions.
  services::ProjectWorkflowOptions opts{"", std::nullopt, parts->filters, parts->actions};
  auto edited = b->boards.EditWorkflow(env.ctx(), ids->front(), b->project, opts);
  if (!edited) return edited.error();
  env.done("Edited " + workflowLabel(*b, *edited));
  return env.jsonResult(*edited);
}

// Serves both enable and disable. Each ID is read, compared and, if needed, changed on its own, so
// an ID that fails does not keep the others from being tried.
Error runWorkflowSwitch(commandEnv& env, workflowIDsOptions& o, const workflowProject& find, bool enable) {
  auto ids = workflowIDs(o.args);
  if (!ids) return ids.error();
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  const std::string verb = enable ? "enable" : "disable";
  auto outcome = applyBatch(
      env, *ids, [](std::int64_t id) { return fmt::format("workflow {}", id); },
      [&](std::int64_t id) -> Result<services::ProjectWorkflow> {
        auto w = b->boards.Workflow(env.ctx(), id, b->project);
        if (!w) return w;
        // A workflow already in the wanted state gets a warning but no request, and is returned as
        // a success, so it still appears among the results. The "d" appended to the verb makes
        // "enabled" or "disabled".
        if (w->Enabled == enable) {
          env.warn(fmt::format("{} is already {}d", firstUpper(workflowLabel(*b, *w)), verb));
          return w;
        }
        services::ProjectWorkflowOptions change;
        // Only the enabled state is set, which leaves event, filters and actions out of the
        // request.
        change.Enabled = enable;
        auto edited = b->boards.EditWorkflow(env.ctx(), id, b->project, change);
        if (!edited) return edited;
        env.done(fmt::format("{} {}", enable ? "Enabled" : "Disabled", workflowLabel(*b, *edited)));
        return edited;
      });
  auto errs = std::move(outcome.errors);
  // The JSON is written even when some IDs failed, with the number asked for next to the results
  // that succeeded. Its own error joins those of the IDs.
  errs.push_back(writeBatchJSON(env, ids->size(), outcome.results));
  return errors::Join(std::move(errs));
}

Error runWorkflowDelete(commandEnv& env, workflowIDsOptions& o, const workflowProject& find) {
  auto ids = workflowIDs(o.args);
  if (!ids) return ids.error();
  auto b = find(env, o.args[0]);
  if (!b) return b.error();
  const std::string place = b->boards.ScopeText();
  // One ID is named in the question, as in "workflow 7"; several are only counted, as in "2
  // workflows".
  const std::string subject = ids->size() == 1 ? fmt::format("workflow {}", ids->front())
                                               : fmt::format("{} workflows", ids->size());
  terminal::Confirmation q;
  q.Prompt = fmt::format("Delete {} from project {} in {}?", subject, text::Quote(b->project.Title), place);
  // One answer covers the whole batch and comes before the first deletion. An error from the
  // prompt ends the command with nothing deleted.
  if (Error err = env.confirm(q)) return err;
  return batchDone(
      env, *ids, [](std::int64_t id) { return fmt::format("workflow {}", id); },
      [&](std::int64_t id) -> Result<std::int64_t> {
        if (Error err = b->boards.DeleteWorkflow(env.ctx(), id, b->project)) return Fail(err);
        // Deletion yields no workflow to return, so the ID stands in as the result and feeds the
        // message for that item.
        return id;
      },
      [&](std::int64_t id) {
        return fmt::format("Deleted workflow {} from project {} in {}", id, text::Quote(b->project.Title), place);
      });
}

struct workflowSpec {
  std::string use, shortText, example;
  cli::ArgsFunc args;
};

// Sets what the subcommands have in common. The two argument names are given in the order of the
// command line, and completion covers the first argument, the project.
std::unique_ptr<cli::Command> projectWorkflowCommand(const workflowSpec& s, projectCompletion& complete) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = s.use;
  cmd->Short = s.shortText;
  cmd->Example = s.example;
  cmd->Args = nonBlankArgs(s.args, {"project title or ID", "workflow ID"});
  cmd->ValidArgsFunction = firstArg(complete("all"));
  return cmd;
}

}  // namespace

// Builds the group and its subcommands. Each entry of runs that is empty gets the function from
// above, bound to find; one that the caller filled is used as it is. Since runs is a copy, filling
// and moving its entries does not touch the caller's value.
std::unique_ptr<cli::Command> projectWorkflowCommand(application& app, projectScope scope, projectCompletion complete,
                                                     workflowRuns runs) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "workflow";
  group->Long =
      "Work with the workflows of a project: automations that move, label, close or reopen the issues and\n"
      "pull requests of a project board when something happens to them. Workflows are addressed by ID.";
  // The flag is parsed long after this function has returned, so its value cannot be a local
  // variable. The lambda below shares ownership and reads it when a command runs, not when it is
  // built.
  auto byName = std::make_shared<bool>(false);
  group->PersistentFlags().BoolVar(byName.get(), "by-name", "", false,
                                   "Match a numeric project argument as a title rather than an ID");
  // The minimum version stated here also holds for the subcommands, which declare none themselves:
  // vn project workflow list is refused on 28.2.
  declare(*group, {.output = outputKind::fields,
                   .record = outputRecord<services::ProjectWorkflow>(),
                   .minVersion = "29",
                   .arguments = projectWorkflowArguments});
  workflowProject find = [scope, byName](commandEnv& env, const std::string& arg) -> Result<workflowBoard> {
    auto boards = scope(env);
    if (!boards) return Fail(boards.error());
    auto found = boards->Find(env.ctx(), *byName, {arg});
    if (!found) return Fail(found.error());
    // One argument was passed, so the first project found is the one wanted. The boards travel
    // along because every later request and message needs them.
    return workflowBoard{*boards, found->front()};
  };
  const traits reads{.output = outputKind::fields, .arguments = projectWorkflowArguments};
  const traits writes{.output = outputKind::fields, .writes = true, .arguments = projectWorkflowArguments};

  {
    // The options are shared between the flags, which write into them during parsing, and the run
    // function, which reads them afterwards. The other subcommands follow the same pattern.
    auto o = std::make_shared<projectWorkflowListOptions>();
    auto cmd = projectWorkflowCommand(
        {"list <project>", "List the workflows of a project",
         "$ vn project workflow list Roadmap\n$ vn project workflow list 3 --org ORG --all\n"
         "$ vn project workflow list Roadmap --json id,event,enabled",
         cli::ExactArgs(1)},
        complete);
    cmd->Long = "List the workflows of a project, hiding disabled ones by default.";
    pageFlags(*cmd, &o->limit, &o->page);
    cmd->Flags().BoolVar(&o->all, "all", "a", false, "Include disabled workflows");
    declare(*cmd, reads);
    if (!runs.list)
      runs.list = [find](commandEnv& env, projectWorkflowListOptions& opts) {
        return runWorkflowList(env, opts, find);
      };
    bindRun(app, *cmd, o, std::move(runs.list));
    group->AddCommand(std::move(cmd));
  }
  {
    auto o = std::make_shared<workflowIDsOptions>();
    auto cmd = projectWorkflowCommand({"view <project> <workflow>", "View a project workflow",
                                       "$ vn project workflow view Roadmap 7\n"
                                       "$ vn project workflow view 3 7 --org ORG --json event,filters,actions",
                                       cli::ExactArgs(2)},
                                      complete);
    declare(*cmd, reads);
    if (!runs.view)
      runs.view = [find](commandEnv& env, workflowIDsOptions& opts) { return runWorkflowView(env, opts, find); };
    bindRun(app, *cmd, o, std::move(runs.view));
    group->AddCommand(std::move(cmd));
  }
  {
    auto o = std::make_shared<workflowChangeOptions>();
    auto cmd = projectWorkflowCommand(
        {"create <project>", "Create a project workflow",
         "# move newly added items to the Backlog column\n"
         "$ vn project workflow create Roadmap --event item_added_to_project --column Backlog\n"
         "# move merged pull requests to Done and label them\n"
         "$ vn project workflow create Roadmap --event pull_request_merged --column Done --add-label merged\n"
         "# react to items moved from Doing to Done\n"
         "$ vn project workflow create 3 --org ORG --event item_column_changed --from-column Doing --to-column Done "
         "--issue-state close",
         cli::ExactArgs(1)},
        complete);
    cmd->Aliases = {"new"};
    cmd->Long =
        "Create a workflow that runs on an event and does something to the issue or pull request\n"
        "it concerns. --event and at least one action are required; the filters narrow which items it\n"
        "runs for, and Vorna refuses those the event does not support. Columns are given by title or ID,\n"
        "labels by name or ID.";
    o->flags.registerFlags(*cmd, true);
    declare(*cmd, writes);
    if (!runs.create)
      runs.create = [find](commandEnv& env, workflowChangeOptions& opts) { return runWorkflowCreate(env, opts, find); };
    bindRun(app, *cmd, o, std::move(runs.create));
    group->AddCommand(std::move(cmd));
  }
  {
    auto o = std::make_shared<workflowChangeOptions>();
    auto cmd = projectWorkflowCommand(
        {"edit <project> <workflow>", "Edit a project workflow",
         "$ vn project workflow edit Roadmap 7 --column Done\n"
         "$ vn project workflow edit 3 7 --org ORG --issue-type pull_request --label \"\"\n"
         "$ vn project workflow edit Roadmap 7 --issue-state none",
         cli::ExactArgs(2)},
        complete);
    cmd->Long =
        "Change the filters or actions of a workflow. Only the settings whose flags are passed change;\n"
        "a list flag such as --label replaces the whole list, and an empty value clears it. The event\n"
        "cannot be changed. Use vn project workflow enable or disable to switch a workflow on or off.";
    // Without the create flags, --event is not known to this command at all, so the event cannot
    // be changed by accident.
    o->flags.registerFlags(*cmd, false);
    declare(*cmd, writes);
    if (!runs.edit)
      runs.edit = [find](commandEnv& env, workflowChangeOptions& opts) { return runWorkflowEdit(env, opts, find); };
    bindRun(app, *cmd, o, std::move(runs.edit));
    group->AddCommand(std::move(cmd));
  }
  // Both commands come from one loop, so their arguments, help and behaviour cannot drift apart.
  for (bool enable : {true, false}) {
    const std::string verb = enable ? "enable" : "disable";
    auto o = std::make_shared<workflowIDsOptions>();
    // clang-format off
    auto cmd = projectWorkflowCommand({verb + " <project> <workflow>...", enable ? "Enable project workflows"
                                                                            : "Disable project workflows",
                                fmt::format("$ vn project workflow {0} Roadmap 7\n"
                                            "$ vn project workflow {0} 3 7 8 --org ORG",
                                            verb),
                                cli::MinimumNArgs(2)},
                               complete);
    // clang-format on
    declare(*cmd, writes);
    auto run = enable ? runs.enable : runs.disable;
    // The lambda copies enable, since the loop variable is gone by the time the command runs.
    if (!run)
      run = [find, enable](commandEnv& env, workflowIDsOptions& opts) {
        return runWorkflowSwitch(env, opts, find, enable);
      };
    bindRun(app, *cmd, o, std::move(run));
    group->AddCommand(std::move(cmd));
  }
  {
    auto o = std::make_shared<workflowIDsOptions>();
    auto cmd = projectWorkflowCommand({"delete <project> <workflow>...", "Delete project workflows",
                                       "$ vn project workflow delete Roadmap 7\n"
                                       "$ vn project workflow delete 3 7 8 --org ORG --yes",
                                       cli::MinimumNArgs(2)},
                                      complete);
    // Unlike its siblings this command declares text output, so it gives the reason, and it states
    // that it asks for confirmation.
    declare(*cmd, {.output = outputKind::text,
                   .reason = "workflow deletion does not return a resource",
                   .writes = true,
                   .confirms = true,
                   .arguments = projectWorkflowArguments});
    if (!runs.del)
      runs.del = [find](commandEnv& env, workflowIDsOptions& opts) { return runWorkflowDelete(env, opts, find); };
    bindRun(app, *cmd, o, std::move(runs.del));
    group->AddCommand(std::move(cmd));
  }
  return group;
}

}  // namespace vn::app
