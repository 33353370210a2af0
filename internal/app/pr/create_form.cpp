// The terminal road of vn pr create: what the form offers is loaded in one
// go, then the pull request is opened (or pushed through AGit) from the
// answers alone.
#include <fmt/format.h>

#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/services/pull_create_choices.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Turns the submitted answers into one pull request. The local refusals come first, then the
// publishing of the head branch, then the create request, so an answer refused by these checks
// leaves neither a pushed branch nor a pull request behind.
Error createFromForm(commandEnv& env, const terminal::PullFormValues& values, const target& t,
                     const services::PullCreateChoices& loaded, const settings::Snapshot& snap) {
  if (values.Base.empty()) {
    return clierr::Usage("pr create requires a target branch: the repository has no default branch");
  }
  if (values.Agit && machineOutput(env.global())) {
    return clierr::Usage(
        "--json, --jq or --csv cannot be combined with AGit create; AGit creates the pull request through git push");
  }
  pullBase base;
  base.branch = values.Base;
  base.loaded = loaded.Base;
  // Draft state travels in the title, so both roads below get the same prefixed text.
  const std::string title = values.AsDraft ? services::AddDraftPrefix(values.Title) : values.Title;
  // This road leaves before the options are filled: assignees, milestone, labels, deadline and the
  // maintainer edit choice are not handed to pushAgit.
  if (values.Agit) {
    return pushAgit(env, base, t, snap, env.global().remote, values.Head, values.Base, values.Topic, title,
                    values.Body);
  }
  services::PullOptions opts;
  opts.Title = title;
  opts.Body = values.Body;
  opts.Assignees = values.Assignees;
  opts.Milestone = values.Milestone;
  opts.Labels = values.Labels;
  if (values.Deadline) opts.Deadline = endOfDay(data::Time::From(std::chrono::sys_seconds(*values.Deadline)));
  opts.Base = values.Base;
  opts.Head = values.Head;
  opts.AllowMaintainerEdit = values.AllowMaintainerEdits;
  // false selects the wording for a head that no --head flag named.
  if (Error err = refuseSameBranch(opts.Head, opts.Base, false)) return err;
  if (Error err = refuseEmptyPull(env, opts.Base, opts.Head, t)) return err;
  auto head = ensureHeadPublished(env, opts.Head, base, t, snap);
  if (!head) return head.error();
  // The name that came back from publishing replaces the one from the form, so the request names
  // the head as published.
  opts.Head = *head;
  auto pull = pullsOf(t).Create(env.ctx(), opts);
  if (!pull) return pull.error();
  return reportCreatedPull(env, t, *pull);
}

}  // namespace

// A failure to resolve the target or load the choices ends the call before the form is shown. The
// clone's facts are optional: without a single commit over the default base, the title starts
// empty.
Error createPullInteractively(commandEnv& env, terminal::PullForm& form, const settings::Snapshot& snap) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const auto pulls = pullsOf(t);
  auto loaded = pulls.CreateChoices(env.ctx());
  if (!loaded) return loaded.error();
  const std::string defaultBase = loaded->Base.DefaultBranch;
  const auto head = defaultPullHead(env);
  const auto single = singleCommitMessage(env, defaultBase, head.branch);

  terminal::PullFormChoices c;
  c.Repo = t.Repo;
  c.BaseOwner = t.Repo.substr(0, t.Repo.find('/'));
  c.Base = defaultBase;
  c.HeadOwner = head.owner;
  c.HeadBranch = head.branch;
  c.Title = single ? single->Subject : "";
  // The repository's template wins over the commit body; with neither, the body starts empty.
  c.Body = !loaded->Template.empty() ? loaded->Template : single ? single->Body : "";
  c.AllowMaintainerEdits = true;
  c.Assignees = loaded->Assignees;
  for (const auto& m : loaded->Milestones) c.Milestones.push_back({m.Title, m.ID});
  for (const auto& l : loaded->Labels) c.Labels.push_back({l.Name, l.ID});
  c.CanPush = loaded->CanPush;
  c.EditBody = env.bodyEditor("Body (markdown):");
  // env and t are captured by reference, so this callback must not run after the function returns;
  // the rest is copied.
  c.SeedBody = [&env, &t, pulls, defaultBase, tpl = loaded->Template](
                   const Context& ctx, const std::string& base, const std::string& branch) -> Result<std::string> {
    std::string seeded = tpl;
    // The loaded template belongs to the default base. Another base needs its own read, and a
    // failed read is reported instead of falling through to the commit body.
    if (base != defaultBase) {
      auto read = pulls.Template(ctx, base);
      if (!read) return Fail(read.error());
      seeded = *read;
    }
    if (!seeded.empty()) return seeded;
    auto commit = singleCommitMessage(env, base, localHead(env, branch, t));
    return commit ? commit->Body : "";
  };
  auto [values, formErr] = form.CreatePull(env.ctx(), c);
  return formErr ? formErr : createFromForm(env, values, t, *loaded, snap);
}

}  // namespace vn::app
