// vn milestone issue: the issues and pull requests of one milestone, and
// putting them in or taking them out.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/discussion/issue_list.h"
#include "internal/app/milestone/milestone.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"

namespace vn::app {

namespace {

// The defaults of state and kind appear again in the enumFlag calls of milestoneIssueListCommand;
// change both together.
struct milestoneIssueListOptions : commandOptions {
  std::string state = "open", kind = "all";
  bool byName = false;
  std::int64_t limit = 30, page = 1;
};

struct milestoneIssueChangeOptions : commandOptions {
  bool byName = false;
};

// Turns the argument into one milestone first and only then asks for issues, so an unknown title
// ends here and never becomes an empty list. The value to filter by comes from FilterValue and may
// be the title or the ID: v1.0 is sent as "v1.0", but the title "a,b" is sent as 5.
Error runMilestoneIssueList(commandEnv& env, milestoneIssueListOptions& o) {
  auto mt = milestoneService(env);
  if (!mt) return mt.error();
  auto m = findMilestone(env, mt->milestones, o.args[0], o.byName);
  if (!m) return m.error();
  auto filter = mt->milestones.FilterValue(env.ctx(), *m);
  if (!filter) return filter.error();
  services::ListOptions opt;
  opt.State = o.state;
  opt.Kind = o.kind;
  opt.Limit = o.limit;
  opt.Page = o.page;
  opt.Milestones = *filter;
  auto page = services::Issues{*mt->t.client, mt->t.Repo, false}.ListPage(env.ctx(), opt);
  if (!page) return page.error();
  auto spec = issueListSpec(o.state, o.kind, mt->t.Repo, false);
  // Shared by the heading and the empty message, which then reads like: no open issues in
  // milestone "a,b" of o/r.
  const std::string where = fmt::format("in milestone {} of {}", text::Quote(m->Title), mt->t.Repo);
  const std::string noun = issueListNoun(o.state, o.kind);
  spec.Empty = "no " + noun + " " + where;
  spec.Context = noun + " " + where;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// The milestone the server kept, when it is not the one asked for.
Error milestoneLeftOut(const services::Issue& item, std::int64_t want, const std::string& repo) {
  // An item without a milestone counts as ID 0, so one comparison serves both directions: add
  // wants the ID of the milestone, remove wants 0. If item 14 comes back from a removal still in
  // milestone 5, then 5 differs from 0 and the error is returned.
  const std::int64_t got = item.Milestone ? item.Milestone->ID : 0;
  if (got == want) return {};
  return errors::Format("Vorna left out the milestone: it does so for people who cannot write to the {}s of {}",
                        item.Kind == "pull" ? "pull request" : "issue", repo);
}

// What one number of the batch came to. An item that needed no write is a success with changedIt
// false: it appears in the JSON but not in the Added or Removed line.
struct changed {
  services::Issue item;
  bool changedIt = false;
};

// Serves both add and remove. The first argument is the milestone and the rest are issue
// references, so at least one argument must be there before begin() + 1 is taken; the command asks
// for two.
Error runMilestoneIssueChange(commandEnv& env, milestoneIssueChangeOptions& o, bool add) {
  target t;
  const std::vector<std::string> refs(o.args.begin() + 1, o.args.end());
  // Must run before the milestone lookup: it fills t, whose client and repository the code below
  // uses. It also refuses repeated numbers, so such a call fails before any milestone is fetched.
  auto [numbers, rerr] = env.resolveRefs(refs, refKind::issueRef, t);
  if (rerr) return rerr;
  services::Milestones ms{*t.client, t.Repo};
  auto m = findMilestone(env, ms, o.args[0], o.byName);
  if (!m) return m.error();
  const services::Issues issues{*t.client, t.Repo, false};
  const std::string subject = fmt::format("milestone {} in {}", text::Quote(m->Title), t.Repo);
  const bool dry = env.global().dryRun;

  // Runs the function once per number and keeps results and errors apart. With 12, 13 and 15,
  // where 15 does not exist, #12 is still reported as added while 15 ends up among the errors.
  auto outcome = applyBatch(
      env, numbers, [](std::int64_t n) { return issueLabel(n); },
      [&](std::int64_t n) -> Result<changed> {
        if (add) {
          // The item is read first so that one already in this milestone gets a warning instead of
          // a needless write. An item in a different milestone goes on to the edit and is moved.
          auto item = issues.View(env.ctx(), n);
          if (!item) return Fail(itemError(item.error(), t.Repo));
          if (item->Milestone && item->Milestone->ID == m->ID) {
            env.warn(fmt::format("#{} is already in milestone {}", n, text::Quote(m->Title)));
            return changed{*item, false};
          }
          // Only the milestone is set, so the edit asks for no other change to the item.
          services::IssueEdit edit;
          edit.Milestone = m->ID;
          auto [edited, eerr] = issues.Edit(env.ctx(), n, edit);
          if (eerr) return Fail(itemError(eerr, t.Repo));
          // The server can answer with success and still keep the old milestone, so its answer is
          // compared with the wish. In a dry run no change was made that could be compared.
          if (!dry) {
            if (Error left = milestoneLeftOut(edited, m->ID, t.Repo)) return Fail(left);
          }
          return changed{edited, true};
        }
        auto [item, err] = issues.RemoveMilestone(env.ctx(), n, *m);
        // Has to come before the general error check below, which would turn this case into a
        // failure. The item comes back along with the error and is kept for the JSON output.
        if (errors::As<services::NotInMilestoneError>(err)) {
          env.warn(err.Message());
          return changed{item, false};
        }
        if (err) return Fail(itemError(err, t.Repo));
        if (!dry) {
          // After a removal the item must have no milestone, hence the wanted ID 0.
          if (Error left = milestoneLeftOut(item, 0, t.Repo)) return Fail(left);
        }
        return changed{item, true};
      });

  std::vector<std::string> names;
  std::vector<services::Issue> results;
  for (const auto& r : outcome.results) {
    // Only items that were really changed are named, while every successful item goes into the
    // results.
    if (r.changedIt) names.push_back("#" + std::to_string(r.item.Number));
    results.push_back(r.item);
  }
  // If all items were skipped or failed, there is no summary line.
  if (!names.empty()) {
    env.done(
        fmt::format("{} {} {} {}", add ? "Added" : "Removed", text::Join(names, ", "), add ? "to" : "from", subject));
  }
  auto errs = std::move(outcome.errors);
  // The number of references asked for is passed beside the results, because the two differ when
  // some items fail. An error from writing is joined to those of the batch, so neither hides the
  // other.
  errs.push_back(writeBatchJSON(env, refs.size(), results));
  return errors::Join(std::move(errs));
}

std::string milestoneIssueArguments() {
  return std::string(milestoneArguments) + "\n\n" + refArguments(refKind::issueRef);
}

std::unique_ptr<cli::Command> milestoneIssueListCommand(
    application& app, runFunc<milestoneIssueListOptions> run = runMilestoneIssueList) {
  // The flags write through raw pointers into this object, so it must live as long as the command
  // can run; it is shared with bindRun for the run itself.
  auto o = std::make_shared<milestoneIssueListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list <milestone>";
  cmd->Short = "List issues and pull requests in a milestone";
  cmd->Example = "$ vn milestone issue list v1.0\n$ vn milestone issue list v1.0 --state all --kind issues";
  // The label names the argument in the message for a blank value.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"milestone title or ID"});
  cmd->ValidArgsFunction = completeMilestonesIn(app, "all");
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  enumFlag(*cmd, &o->kind, "kind", "", "all",
           "List issues, pull requests or both; the kind field of each reads issue or pull",
           {"issues", "pulls", "all"});
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, byNameHelp);
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields, .arguments = milestoneArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Builds add or remove, depending on the flag. An empty run means the standard one, which is
// filled in further down because it needs the value of add.
std::unique_ptr<cli::Command> milestoneIssueChangeCommand(application& app, bool add,
                                                          runFunc<milestoneIssueChangeOptions> run = {}) {
  const std::string verb = add ? "add" : "remove";
  auto o = std::make_shared<milestoneIssueChangeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = verb + " <milestone> {<number> | <url>}...";
  cmd->Short = add ? "Add issues or pull requests to a milestone" : "Remove issues or pull requests from a milestone";
  cmd->Example = fmt::format("$ vn milestone issue {0} v1.0 12\n$ vn milestone issue {0} v1.0 12 13 '#14'", verb);
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(2), {"milestone title or ID", "issue"});
  auto milestonesFirst = completeMilestonesIn(app, "all");
  auto issuesAfter = completeIssues(app, "open");
  // The completers are copied into the function, but app is held by reference and must outlive the
  // command.
  cmd->ValidArgsFunction = [&app, milestonesFirst, issuesAfter](cli::Command& c, const cli::Args& args,
                                                                std::string_view typed) {
    // The first word is the milestone; each later word is an issue.
    if (args.empty()) return milestonesFirst(c, args, typed);
    // Beside OWNER/REPO#N the numbers mean that repository.
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto r = parseRef(args[i], refKind::issueRef);
      if (r && !r->Repo.empty()) return apiCompletionIn(app, r->Repo, true, listIssues("open"))(c, args, typed);
    }
    return issuesAfter(c, args, typed);
  };
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false,
                       "Match a numeric milestone argument as a title rather than an ID");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = milestoneIssueArguments()});
  if (!run)
    run = [add](commandEnv& env, milestoneIssueChangeOptions& opts) { return runMilestoneIssueChange(env, opts, add); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace

// Add and remove come from the same builder and differ only in the flag. The record type is
// declared here on the group, while the subcommands declare only that they print fields.
std::unique_ptr<cli::Command> milestoneIssueCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "issue";
  group->Long =
      "List the issues and pull requests in a milestone, or add them to it and remove them from\n"
      "it. Milestones are addressed by title or ID; issues and pull requests by number or URL.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Issue>()});
  group->AddCommand(milestoneIssueListCommand(app));
  group->AddCommand(milestoneIssueChangeCommand(app, true));
  group->AddCommand(milestoneIssueChangeCommand(app, false));
  return group;
}

}  // namespace vn::app
