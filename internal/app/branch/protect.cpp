// vn branch protect, unprotect and protection: the rules that guard
// branches from direct pushes.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/branch/rules.h"
#include "internal/app/branch/branch.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// One text for both subcommands of protection, so their help describes the repository argument
// alike.
constexpr const char* kRepositoryArguments =
    "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a URL.\n"
    "Without an argument, the repository of the current Git clone is used.";

}  // namespace

// protect ---------------------------------------------------------------------

Error runBranchProtect(commandEnv& env, branchProtectOptions& o) {
  // With --pattern there are no args and the loop does nothing. The glob itself is not checked,
  // since a branch name may not hold characters such as * that a pattern needs.
  for (const auto& name : o.args) {
    if (auto err = validateBranch(name)) return err;
  }
  // Zero passes, for a rule that needs no approving review.
  if (o.requiredApprovals < 0) return clierr::Usage("--required-approvals cannot be negative");
  // A blank entry, as in "a, ,b", is refused here, so the loop below never sees one. An empty list
  // passes, because that is how the pushers are cleared.
  if (auto err = requireNames("pusher", "", {&o.allowPush})) return err;
  if (auto err = requireNames("status check", "", {&o.statusChecks})) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Known only once the repository is resolved, which is why the team check comes later than the
  // other refusals.
  const std::string owner = t.owner();

  // The settings that all items share; Rule stays unset here and is filled in on a copy for each
  // item.
  services::Protection p;
  p.RequiredApprovals = o.requiredApprovals;
  p.StatusChecks = o.statusChecks;
  p.BlockOnRejected = o.blockOnRejected;
  p.DismissStaleApprovals = o.dismissStaleApprovals;
  for (const auto& value : o.allowPush) {
    // Without a slash the entry is a user. With one, the part before it must be the owner in any
    // letter case, and the rest is the team: in o/r, O/ops gives the team ops.
    auto slash = value.find('/');
    if (slash == std::string::npos) {
      p.PushUsers.push_back(value);
      continue;
    }
    if (!text::EqualFold(value.substr(0, slash), owner)) {
      // Returns before the batch starts, so one foreign team leaves all the rules untouched.
      return clierr::Usage("team {} is not in {}, the owner of {}", value, owner, t.Repo);
    }
    p.PushTeams.push_back(value.substr(slash + 1));
  }
  // Records which settings the user named, by the flag and not by the value: --allow-push= counts
  // although its list is empty, and --required-approvals 1 counts although it equals the default.
  services::ProtectionFields fields;
  fields.RequiredApprovals = o.given("required-approvals");
  fields.Pushers = o.given("allow-push");
  fields.StatusChecks = o.given("status-check");
  fields.BlockOnRejected = o.given("block-on-rejected-reviews");
  fields.DismissStaleApprovals = o.given("dismiss-stale-approvals");
  // A setting added to fields must be added here too, or naming it alone on a protected branch
  // would end in the warning below and change nothing.
  const bool anySetting = fields.RequiredApprovals || fields.Pushers || fields.StatusChecks || fields.BlockOnRejected ||
                          fields.DismissStaleApprovals;

  // A pattern makes a batch of one item; otherwise each branch name is an item.
  const std::vector<std::string> items = o.pattern.empty() ? o.args : std::vector<std::string>{o.pattern};
  services::Branches branches{*t.client};
  auto outcome = applyBatch(
      env, items, [](const std::string& item) { return "protect " + item; },
      [&](const std::string& item) -> Result<bool> {
        // A copy for each item, so that one item's rule name does not end up in the shared
        // settings.
        services::Protection rule = p;
        if (o.pattern.empty()) {
          // The branch must exist, as a rule for a misspelt name would guard nothing. The failure
          // counts for this item.
          auto b = branches.Find(env.ctx(), t.Repo, item);
          if (!b) return Fail(b.error());
          // Rule names are globs, so the special characters of a plain branch name are escaped:
          // a{b} becomes a\{b\}. A pattern skips this step below, since its star has to keep its
          // meaning.
          rule.Rule = protectionRule(item);
        } else {
          rule.Rule = item;
        }
        // Creating is tried first, and the answer settles the rest: Changed means a new rule, and
        // neither Changed nor Err means that one exists already. Err is tested first because the
        // server can create a rule and still leave out a pusher, which must count as a failure.
        auto created = branches.Protect(env.ctx(), t.Repo, rule);
        if (created.Err) return Fail(created.Err);
        if (created.Changed) {
          env.done(fmt::format("Protected {} in {} ({})", item, t.Repo, protectionSummary(p)));
          return true;
        }
        // The rule exists and no flag names a change, so the user gets a warning and the item
        // counts as unchanged, not failed.
        if (!anySetting) {
          env.warn(fmt::format("{} is already protected in {}; pass the settings to change", item, t.Repo));
          return false;
        }
        // rule holds every setting, defaults included, and fields says which of them may be
        // written. Without fields, raising the approvals would also clear the pushers and the
        // checks.
        if (auto eerr = branches.EditProtection(env.ctx(), t.Repo, rule, fields)) return Fail(eerr);
        env.done(fmt::format("Updated the protection of {} in {}", item, t.Repo));
        return true;
      });
  // Only failures are joined into the result; an item that ended in a warning adds nothing to it.
  return errors::Join(std::move(outcome.errors));
}

std::unique_ptr<cli::Command> branchProtectCommand(application& app, runFunc<branchProtectOptions> run) {
  auto o = std::make_shared<branchProtectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "protect <branch>...";
  cmd->Long =
      "Add a protection rule for each existing branch, or with --pattern one rule for every\n"
      "branch matching a glob. By default nobody can push directly and pull requests need\n"
      "one approving review.\n\n"
      "When a branch or pattern has a rule already, only the settings that the flags name\n"
      "change and the others stay; --allow-push replaces those who may push directly. An\n"
      "empty --allow-push= lets nobody push directly again, and an empty --status-check=\n"
      "stops requiring status checks.\n\n"
      "vn branch protection list and view show the rules.";
  cmd->Example =
      "# Two approvals and a passing CI check on main\n"
      "$ vn branch protect main --required-approvals 2 --status-check ci/build\n"
      "# Let a team push to every release branch\n"
      "$ vn branch protect --pattern 'release/*' --allow-push ORG/TEAM\n"
      "# Stop requiring status checks on main\n"
      "$ vn branch protect main --status-check=";
  // Runs once the flags are parsed, so o->pattern is filled in by then; the capture shares
  // ownership of o to reach it. With a pattern no names may follow, and without one at least one
  // is needed. An empty --pattern counts as none, here and in the run.
  cmd->Args = usageArgs([o, count = cli::MinimumNArgs(1)](cli::Command& c, const cli::Args& args) -> Error {
    if (!o->pattern.empty()) {
      if (!args.empty()) return errors::New("--pattern cannot be combined with branch names");
      return {};
    }
    return count(c, args);
  });
  cmd->ValidArgsFunction = completeBranches(app);
  declare(*cmd, {.output = outputKind::text, .reason = "branch protect does not return a resource", .writes = true});
  auto& fl = cmd->Flags();
  fl.StringVar(&o->pattern, "pattern", "", "", "Protect the branches matching this glob, such as release/*");
  // The same default as in branchProtectOptions; keep the two equal, since a run called without
  // flags sees the struct's value.
  fl.Int64Var(&o->requiredApprovals, "required-approvals", "", 1, "Approving reviews that pull requests need");
  // Entries are split at commas, so one flag can name several: a,b gives two pushers.
  fl.StringSliceVar(&o->allowPush, "allow-push", "", {}, "Users, or teams as ORG/TEAM, that may push directly");
  fl.StringSliceVar(&o->statusChecks, "status-check", "", {}, "Status checks that must pass (repeatable)");
  fl.BoolVar(&o->blockOnRejected, "block-on-rejected-reviews", "", false, "Block merging while changes are requested");
  fl.BoolVar(&o->dismissStaleApprovals, "dismiss-stale-approvals", "", false,
             "Dismiss approvals when new commits are pushed");
  cmd->RegisterFlagCompletionFunc("allow-push", commaSeparated(completeUsers(app)));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// unprotect -------------------------------------------------------------------

Error runBranchUnprotect(commandEnv& env, commandOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  terminal::Confirmation q;
  q.Prompt = "Remove the protection of " + text::Join(o.args, ", ") + " in " + t.Repo + "?";
  // One question covers all the names, and it comes before the first removal, so declining leaves
  // all the rules in place.
  if (auto cerr = env.confirm(q)) return cerr;
  services::Branches branches{*t.client};
  auto outcome = applyBatch(
      env, o.args, [](const std::string& item) { return "unprotect " + item; },
      [&](const std::string& item) -> Result<bool> {
        auto removed = branches.Unprotect(env.ctx(), t.Repo, item);
        // No change and no error mean that there is no such rule. The rule of a branch may be
        // stored in the escaped form that protect uses, so that is tried next, but only when it
        // differs: for main both are the same, and a second request would tell nothing new.
        if (!removed.Changed && !removed.Err) {
          if (auto escaped = protectionRule(item); escaped != item)
            removed = branches.Unprotect(env.ctx(), t.Repo, escaped);
        }
        // Covers both attempts, as the second one overwrites the result of the first.
        if (removed.Err) return Fail(removed.Err);
        if (removed.Changed) {
          env.done(fmt::format("Unprotected {} in {}", item, t.Repo));
          return true;
        }
        // Nothing was removed, so the branch itself is read to tell whether it is still protected
        // by other means.
        auto b = branches.View(env.ctx(), t.Repo, item);
        // !b must come first: it keeps Protected from being read where there is no branch, and a
        // branch that cannot be read is reported as not protected.
        if (!b || !b->Protected) {
          env.warn(fmt::format("{} is not protected in {}", item, t.Repo));
        } else {
          env.warn(fmt::format("{} has no protection rule of its own in {}; a pattern rule still protects it", item,
                               t.Repo));
        }
        // Tells the batch that nothing changed; with no error to report, the command still
        // succeeds.
        return false;
      });
  return errors::Join(std::move(outcome.errors));
}

std::unique_ptr<cli::Command> branchUnprotectCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "unprotect <branch>...";
  cmd->Long =
      "Remove the protection rules of branches, or of glob patterns such as release/*.\n\n"
      "vn branch protection list and view show the rules.";
  cmd->Example = "$ vn branch unprotect main\n# Remove the rule of a pattern\n$ vn branch unprotect 'release/*' --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"branch name"});
  cmd->ValidArgsFunction = completeBranches(app);
  declare(*cmd, {.output = outputKind::text,
                 .reason = "branch unprotect does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// protection list and view ----------------------------------------------------

Error runBranchProtectionList(commandEnv& env, commandOptions&) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto rules = services::Branches{*t.client}.Protections(env.ctx(), t.Repo);
  if (!rules) return rules.error();
  listSpec<services::BranchRule> spec;
  spec.Columns = {{.Header = "Rule"},
                  {.Header = "Approvals"},
                  {.Header = "Push"},
                  {.Header = "Checks", .Flex = true},
                  {.Header = "Also"}};
  // Pushers and checks are put in words, as an empty list alone would be unclear: with pushing
  // enabled it means everyone with write access, with pushing disabled nobody.
  spec.Row = [](const services::BranchRule& r) -> std::vector<terminal::Cell> {
    return {{.Text = r.Rule, .Bold = true},
            {.Text = std::to_string(r.RequiredApprovals)},
            {.Text = rulePushers(r)},
            {.Text = ruleChecks(r)},
            {.Text = ruleNotes(r), .Muted = true}};
  };
  spec.Empty = "no protection rules in " + t.Repo;
  spec.Context = "protection rules of " + t.Repo;
  // Protections has read all the pages by now, so the table is reported as page 1, with no more to
  // come and no total.
  return env.writeTable(*rules, spec, 1, false, 0, false);
}

Error runBranchProtectionView(commandEnv& env, commandOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // The name is passed on as typed, with no second attempt in escaped form as in unprotect, so it
  // has to match what the list shows.
  auto rule = services::Branches{*t.client}.Protection(env.ctx(), t.Repo, o.args.at(0));
  if (!rule) return rule.error();
  std::string base = t.Host;
  // A host kept with a slash at its end would put two in a row into the address built below.
  if (base.ends_with('/')) base.pop_back();
  const std::string url = base + "/" + t.Repo + "/settings/branches";
  auto display = env.display();
  return env.writeView(*rule, [&](const services::BranchRule& r) {
    terminal::View v;
    v.Title = r.Rule;
    v.Bodyless = true;
    v.Kind = "protection rule";
    v.URL = url;
    v.Fields.push_back({.Label = "Required approvals", .Value = std::to_string(r.RequiredApprovals)});
    v.Fields.push_back({.Label = "May push", .Value = rulePushers(r)});
    v.Fields.push_back({.Label = "May merge", .Value = ruleMergers(r)});
    v.Fields.push_back({.Label = "Status checks", .Value = ruleChecks(r)});
    // Shown only when approvals are limited to certain people. If nobody is on the list, that is
    // said in words, since a blank value would look like no limit at all.
    if (r.ApprovalsRestricted) {
      std::string who = ruleWho(r.ApprovalUsers, r.ApprovalTeams);
      v.Fields.push_back({.Label = "Approvals count from", .Value = who.empty() ? std::string("nobody") : who});
    }
    // Force pushing matters only where pushing is allowed, so the field needs both settings.
    if (r.PushEnabled && r.ForcePush) v.Fields.push_back({.Label = "May force push", .Value = ruleForcePushers(r)});
    v.Fields.push_back({.Label = "Also", .Value = ruleNotes(r)});
    v.Fields.push_back({.Label = "Protected files", .Value = r.ProtectedFilePatterns});
    v.Fields.push_back({.Label = "Unprotected files", .Value = r.UnprotectedFilePatterns});
    v.Fields.push_back({.Label = "Created", .Value = timeField(display, r.CreatedAt)});
    v.Fields.push_back({.Label = "Updated", .Value = timeField(display, r.UpdatedAt)});
    return v;
  });
}

std::unique_ptr<cli::Command> branchProtectionCommand(application& app, branchProtectionRuns runs) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "protection";
  group->Long =
      "List and view the branch protection rules of a repository. Reading them requires\n"
      "admin access to the repository.\n\n"
      "vn branch protect adds and changes rules; vn branch unprotect removes them.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::BranchRule>()});

  auto list = std::make_unique<cli::Command>();
  list->Use = "list";
  list->Short = "List the branch protection rules";
  list->Long =
      "List the protection rules of a repository in the order the server applies them: for\n"
      "each the branch or pattern it protects, the approvals pull requests need, who may\n"
      "push directly and the status checks that must pass. A branch is protected by the\n"
      "first rule that matches it.\n\n"
      "This requires admin access to the repository. vn branch protection view shows one\n"
      "rule in full.";
  list->Example =
      "$ vn branch protection list\n"
      "$ vn branch protection list --json rule,required_approvals,status_check_required,status_checks";
  list->Args = usageArgs(cli::NoArgs);
  declare(*list, {.output = outputKind::fields, .arguments = kRepositoryArguments});
  // list has no options of its own, so it gets a plain commandOptions. runs was taken by value,
  // which is why its members can be moved out.
  bindRun(app, *list, std::make_shared<commandOptions>(), std::move(runs.list));
  // Ownership passes to the group here, so everything about list has to be set before this line.
  group->AddCommand(std::move(list));

  auto view = std::make_unique<cli::Command>();
  view->Use = "view <rule>";
  view->Short = "View a branch protection rule";
  view->Long =
      "View a protection rule, which requires admin access to the repository. Name the rule\n"
      "as vn branch protection list lists it: a branch, or the pattern that was protected,\n"
      "such as release/*.";
  view->Example =
      "$ vn branch protection view main\n$ vn branch protection view 'release/*' --json push_users,push_teams";
  // Guarantees the one argument that runBranchProtectionView reads with at(0).
  view->Args = nonBlankArgs(cli::ExactArgs(1), {"rule"});
  application* a = &app;
  view->ValidArgsFunction = firstArg(apiCompletion(
      *a, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        auto rules = services::Branches{*t.client}.Protections(ctx, t.Repo);
        if (!rules) return Fail(rules.error());
        // Offers the rule names as the list prints them, patterns included, and leaves the second
        // part of each pair empty.
        return describe(*rules, [](const services::BranchRule& r) { return std::pair{r.Rule, std::string()}; });
      }));
  declare(*view, {.output = outputKind::fields, .arguments = kRepositoryArguments});
  bindRun(app, *view, std::make_shared<commandOptions>(), std::move(runs.view));
  group->AddCommand(std::move(view));
  return group;
}

}  // namespace vn::app
