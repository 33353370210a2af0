// vn pr create: a pull request from the terminal form, from flags, or in the
// browser. Every flag and lookup is checked before the first write; the head
// branch is published before the pull request is opened; review requests,
// attachments and projects follow and never undo it.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/follow_up.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/discussion/issue_metadata.h"
#include "internal/app/discussion/issue_projects.h"
#include "internal/app/frame/output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/labels.h"
#include "internal/services/stream.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// The error headAndBase returns when the repository has its pull requests turned off. It is a
// typed UnitError, not plain text.
Error pullsOff(const target& t) {
  auto off = std::make_shared<services::UnitError>();
  off->Repository = t.Repo;
  off->Unit = "pull requests";
  return Error(off);
}

// The head and base from the flags or the clone; the base branch becomes the
// pullBase's.
Error headAndBase(commandEnv& env, pullCreateOptions& o, pullBase& base, const target& t) {
  auto& opts = o.options;
  // Without --head the branch checked out in the clone is used, so a clone that is on no branch
  // needs the flag.
  if (opts.Head.empty()) {
    const auto found = defaultPullHead(env);
    if (found.branch.empty()) return clierr::Usage("pr create requires --head outside a branch checkout");
    opts.Head = found.branch;
    // A branch of another owner gets that owner as a prefix: fix from alice's fork of o/r becomes
    // "alice:fix", while a branch of o/r stays "fix". AGit takes the bare branch name.
    if (!o.agit && !found.owner.empty() && !text::EqualFold(found.owner, ownerOfRepo(t.Repo))) {
      opts.Head = found.owner + ":" + found.branch;
    }
  }
  // The repository is read here only when --base is missing. The test for disabled pull requests
  // uses that same reading, so an explicit --base skips both.
  if (opts.Base.empty()) {
    auto facts = base.repository(env.ctx(), t);
    if (!facts) return facts.error();
    if (!facts->PullsEnabled) return pullsOff(t);
    if (facts->DefaultBranch.empty()) {
      return clierr::Usage("pr create requires --base: the repository has no default branch");
    }
    opts.Base = facts->DefaultBranch;
  }
  // Has to be set on both paths, because ensureHeadPublished is later given the pullBase and not
  // the options.
  base.branch = opts.Base;
  return {};
}

// The title and the body the commits propose.
Result<std::pair<std::string, std::string>> titleAndProposal(commandEnv& env, const pullCreateOptions& o,
                                                             const target& t) {
  const auto& opts = o.options;
  // opts.Head may carry an owner, as in "alice:fix", so the commit lookups use the local name that
  // stands for it.
  const std::string local = localHead(env, opts.Head, t);
  std::vector<commitMessage> commits;
  // checkFlags has ruled out both flags together, so the message can name the one that is set. The
  // empty check also protects the commits.front() calls below.
  if (o.fillFirst || o.fillVerbose) {
    commits = commitMessages(env, opts.Base, local);
    if (commits.empty()) {
      return Fail(errors::Format("{} needs the commits of {} that {} lacks in the local clone",
                                 o.fillFirst ? "--fill-first" : "--fill-verbose", opts.Head, opts.Base));
    }
  }
  std::string title, proposed;
  // The first match wins: --fill-first, then --title, then the only commit of the branch, then a
  // title made from the branch name. --fill itself is not read here, since this order already is
  // its behaviour.
  if (o.fillFirst) {
    // An explicit --title replaces the commit's subject, but the body still comes from that first
    // commit.
    title = o.given("title") ? opts.Title : commits.front().Subject;
    proposed = commits.front().Body;
  } else if (o.given("title")) {
    // No body is proposed next to an explicit title, unless --fill-verbose adds one below.
    title = opts.Title;
  } else if (auto single = singleCommitMessage(env, opts.Base, local)) {
    title = single->Subject;
    proposed = single->Body;
  } else {
    title = terminal::DefaultPullTitle(opts.Head);
    if (title.empty()) return Fail(clierr::Usage("pr create requires --title"));
  }
  // Comes last so that it replaces a body taken from a single commit. With three commits and no
  // --title, the title is made from the branch name and the body from all three.
  if (o.fillVerbose) proposed = verboseCommitBody(commits);
  return std::pair{title, proposed};
}

// Checks of the flags alone, before anything is read.
Error checkFlags(commandEnv& env, pullCreateOptions& o, const terminal::TextSource& src) {
  // Besides checking, this rewrites the options: reviewer names are trimmed and split into users
  // and teams, and createPull relies on that form.
  if (Error err = terminal::validateTextSources(src)) return err;
  if (o.fill && o.fillFirst) return clierr::Usage("--fill cannot be combined with --fill-first");
  if (o.fill && o.fillVerbose) return clierr::Usage("--fill cannot be combined with --fill-verbose");
  if (o.fillFirst && o.fillVerbose) return clierr::Usage("--fill-first cannot be combined with --fill-verbose");
  if (o.agit) {
    if (machineOutput(env.global())) {
      return clierr::Usage(
          "--json, --jq or --csv cannot be combined with --agit; AGit creates the pull request through git push");
    }
    if (o.web) {
      return clierr::Usage(
          "--web cannot be combined with --agit; AGit creates the pull request through git push, without a branch to "
          "compare");
    }
    // A list of what is allowed, so a flag added to the command later is refused with --agit until
    // it is named here.
    if (Error err = onlyFlagsWith(o.given, "agit", "AGit pushes carry only a title and body",
                                  {"title", "body", "body-file", "editor", "head", "base", "draft", "fill",
                                   "fill-first", "fill-verbose", "topic"})) {
      return err;
    }
    // Compares with an explicit --base only; the default branch is not known yet at this point.
    if (!o.topic.empty() && o.topic == o.options.Base) return agitTopicError(o.topic);
  } else if (!o.topic.empty()) {
    return clierr::Usage("--topic requires --agit");
  }
  if (o.web) {
    if (Error err = requireWebFlags(o.given, {"head", "base"})) return err;
  }
  // Only negative numbers are refused. A title such as "v1" does not parse as a number and passes,
  // and 0 passes because createPull takes it as no milestone.
  if (auto n = text::ParseInt(text::TrimSpace(o.milestone), 10, 64); n && *n < 0) {
    return clierr::Usage("--milestone must be a milestone title or a positive ID");
  }
  if (Error err = requireNames("label", "", {&o.labelNames})) return err;
  if (Error err = requireNames("assignee", "", {&o.options.Assignees})) return err;
  for (auto& name : o.reviewers) name = std::string(text::TrimSpace(name));
  // An entry such as "alice" stays in reviewers, while one in the form ORG/TEAM moves to
  // reviewerTeams.
  auto split = splitReviewers("reviewer", o.reviewers);
  if (!split) return split.error();
  o.reviewers = split->users;
  o.reviewerTeams = split->teams;
  for (const auto& user : o.reviewers) {
    if (user == "@me") {
      return clierr::Usage("--reviewer cannot include @me; Vorna does not let the author review their pull request");
    }
  }
  // Builds the same change that createPull sends after the pull request exists, so an invalid one
  // fails while nothing has been written.
  if (!o.reviewers.empty() || !o.reviewerTeams.empty()) {
    services::ReviewRequestChanges asked;
    asked.Add = {o.reviewers, o.reviewerTeams};
    if (Error err = asked.Validate()) return clierr::Usage(err.Message());
  }
  if (Error err = requireNames("project", "", {&o.projects})) return err;
  return {};
}

Error openWeb(commandEnv& env, pullCreateOptions& o, pullBase& base, const target& t, const settings::Snapshot& snap) {
  // The comparison page needs the head branch on the forge, so it is published first. The returned
  // name is used from here on, since it can differ from the one in the options.
  auto head = ensureHeadPublished(env, o.options.Head, base, t, snap);
  if (!head) return head.error();
  std::string host = t.Host;
  // Keeps the joined address from having two slashes before the repository.
  if (host.ends_with('/')) host.pop_back();
  // Base comes first: for o/r with base main and head fix the path is o/r/compare/main...fix.
  return env.openBrowser(host + "/" + t.Repo + "/compare/" + compareRef(o.options.Base) + "..." + compareRef(*head));
}

// Errors up to the creation return at once; those after it are collected, because the pull request
// exists by then. Steps that can refuse therefore belong before ensureHeadPublished, the first
// write on this path.
Error createPull(commandEnv& env, pullCreateOptions& o, openFiles& attachments) {
  auto& opts = o.options;
  const auto& given = o.given;
  const terminal::TextSource src{"body",    "body-file", given("body"), given("body-file"),
                                 opts.Body, o.bodyFile,  true,          o.useEditor};
  if (Error err = checkFlags(env, o, src)) return err;
  auto opened = openRegularFiles(o.attachments);
  // The opened files are handed over before the error is looked at, so the caller's object also
  // holds those that were opened before a failure. The index pairs each file with the path it came
  // from.
  for (std::size_t i = 0; i < opened.files.size(); ++i)
    attachments.files.push_back({o.attachments[i], opened.files[i]});
  if (opened.err) return opened.err;
  if (given("deadline")) {
    auto d = parseDeadline(o.deadline);
    if (!d) return d.error();
    opts.Deadline = *d;
  }
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  // The form is used only if no flag of this command was typed, prompting is possible and a form
  // is available. If one of these fails, the flags and defaults below decide.
  if (!o.given.ownBesides({}) && env.canPrompt()) {
    if (auto* form = env.form<terminal::PullForm>()) {
      return createPullInteractively(env, *form, snap);
    }
  }

  auto [t, terr] = env.resolve(true);
  if (terr) return terr;
  if (Error err = repositoryTeams("reviewer", o.reviewerTeams, ownerOfRepo(t.Repo))) return err;
  const Context& rctx = env.ctx();
  auto labels = services::Labels{*t.client, t.Repo, ""}.ResolveIssueNames(rctx, o.labelNames);
  if (!labels) return labels.error();
  opts.Labels = *labels;
  const std::string milestone(text::TrimSpace(o.milestone));
  // Blank and "0" both leave the milestone unset and cost no lookup.
  if (!milestone.empty() && milestone != "0") {
    auto id = milestoneID(env.ctx(), milestone, t);
    if (!id) return id.error();
    opts.Milestone = *id;
  }
  // Replaces @me among the assignees, so that CheckUsers and the creation below get real names.
  if (Error err = t.expandMeAll({&opts.Assignees})) return err;
  pullBase base;
  if (Error err = headAndBase(env, o, base, t)) return err;
  // AGit creates the pull request through the push, without a head branch to compare, so neither
  // check applies to it.
  if (!o.agit) {
    if (Error err = refuseSameBranch(opts.Head, opts.Base, given("head"))) return err;
    if (Error err = refuseEmptyPull(env, opts.Base, opts.Head, t)) return err;
  }
  // Leaves before a title or body is worked out, since those are entered in the browser.
  // checkFlags has already limited --web to --head and --base.
  if (o.web) return openWeb(env, o, base, t, snap);

  auto proposal = titleAndProposal(env, o, t);
  if (!proposal) return proposal.error();
  opts.Title = proposal->first;
  if (o.useEditor) {
    auto tpl = pullsOf(t).Template(rctx, opts.Base);
    if (!tpl) return tpl.error();
    // The editor starts from the repository's template, or from the commits' text when the
    // template is empty. Only the body is taken back; the title stays as determined above.
    auto [edited, err] = env.editDraft(tpl->empty() ? proposal->second : *tpl);
    if (err) return err;
    opts.Body = edited.Body;
  } else if (given("body") || given("body-file")) {
    auto read = terminal::readTextSource(src, *env.streams().In);
    if (!read) return read.error();
    opts.Body = std::move(*read);
  } else {
    opts.Body = proposal->second;
  }
  // A draft is marked in the title, so this has to come before the AGit push, which sends the
  // title and accepts --draft as well.
  if (o.draft) opts.Title = services::AddDraftPrefix(opts.Title);
  // Labels, reviewers, projects and the like are not passed on here; checkFlags refuses those
  // flags together with --agit.
  if (o.agit) {
    return pushAgit(env, base, t, snap, env.global().remote, opts.Head, opts.Base, o.topic, opts.Title, opts.Body);
  }
  // The flag says no while the option says yes, so leaving the flag out allows maintainers to
  // edit.
  opts.AllowMaintainerEdit = !o.noMaintainerEdit;

  const auto pulls = pullsOf(t);
  const services::Reviews reviews{*t.client, t.Repo};
  // Users, teams and projects are looked up before the branch is published, so a mistyped name
  // does not leave a pushed branch without a pull request.
  if (Error err = pulls.CheckUsers(rctx, opts.Assignees, o.reviewers)) return err;
  if (!o.reviewerTeams.empty()) {
    if (Error err = reviews.CheckRequestTeams(rctx, o.reviewerTeams)) return err;
  }
  // Only resolves the projects; the pull request is added to them by applyToNumber, once it has a
  // number.
  auto boards = loadProjectChanges(env.ctx(), o.projects, {}, false, t);
  if (!boards) return boards.error();
  auto head = ensureHeadPublished(env, opts.Head, base, t, snap);
  if (!head) return head.error();
  // Publishing may settle on another name, for instance one with an owner when the branch went to
  // a fork, so the creation must use the returned head.
  opts.Head = *head;
  auto pull = pulls.Create(rctx, opts);
  if (!pull) return pull.error();

  // From here on a failure is recorded and the next step still runs. If one upload fails, the
  // projects are still applied and the new pull request is still reported.
  std::vector<Error> failures;
  if (!o.reviewers.empty() || !o.reviewerTeams.empty()) {
    services::ReviewRequestChanges asked;
    asked.Add = {o.reviewers, o.reviewerTeams};
    auto requested = reviews.ChangeRequests(rctx, pull->Number, asked);
    if (requested) {
      *pull = *requested;
    } else {
      failures.push_back(errors::Wrap(requested.error(), "request reviews"));
    }
  }
  auto uploads = uploadAttachments<services::IssueAttachment>(
      env.ctx(), attachments.files, pull->Number,
      [&](const Context& ctx, std::int64_t number, const std::string& name, services::StreamPtr reader) {
        // Attachments go through the issues service, which is given the pull request's number as
        // the issue number.
        return services::Issues{*t.client, t.Repo, true}.UploadAttachment(ctx, number, name, std::move(reader));
      });
  failures.insert(failures.end(), uploads.begin(), uploads.end());
  if (auto [sent, err] = boards->applyToNumber(env.ctx(), pull->Number); err) failures.push_back(err);
  Error followUp = followUpError(fmt::format("pull request #{}", pull->Number), "created", std::move(failures));
  // Reported even if a follow-up failed, so the user learns the number and address of what was
  // created. The join afterwards returns both errors, so the command still fails in that case.
  Error reported = reportCreatedPull(env, t, *pull);
  return errors::Join({followUp, reported});
}

}  // namespace

// Text output uses the pull request as it was passed in. Machine output first reads it together
// with its reviews, which can fail even though the pull request exists.
Error reportCreatedPull(commandEnv& env, const target& t, const services::Pull& pull) {
  env.done("Created pull request " + refLabel(t.Repo, pull.Number, pull.Title));
  if (!machineOutput(env.global())) return env.created(pull, pull.URL);
  auto full = pullWithReviews(env, t, pull);
  if (!full) return full.error();
  return env.created(*full, full->URL);
}

Error runPullCreate(commandEnv& env, pullCreateOptions& o) {
  // Declared outside createPull so that the opened files have one owner that outlasts its many
  // early returns.
  openFiles attachments;
  return createPull(env, o, attachments);
}

std::unique_ptr<cli::Command> pullCreateCommand(application& app, runFunc<pullCreateOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // The flags are bound to fields of this object by address, so it must live as long as the
  // command can run; bindRun is given the shared pointer.
  auto o = std::make_shared<pullCreateOptions>();
  cmd->Use = "create";
  cmd->Long =
      "Create a pull request from the current branch, or from --head.\n"
      "\n"
      "On a terminal without flags, vn asks for the title and body, then what to do next: submit, submit\n"
      "as a draft, add metadata or change the branches. Any flag of this command, such as --fill, --head\n"
      "or --base (but not global flags such as --repo), skips the questions: the title is then --title,\n"
      "else the commit message of a single-commit branch, else the branch name. --fill-first takes the\n"
      "title and body from the first commit of the branch even when there are several. --fill-verbose\n"
      "takes the body from the full message of every commit, oldest first, or just the body of a single\n"
      "commit. --fill, --fill-first and --fill-verbose cannot be combined.\n"
      "\n"
      "A branch that is not on the remote yet is pushed first, with its upstream set, after a\n"
      "confirmation; without a terminal, pass --yes to push it. A branch that does not track a branch of\n"
      "the same name yet goes to the fork when origin is a fork of the repository, or, when origin is not\n"
      "the repository itself or you cannot push to it, to the only remote of your own fork; otherwise it\n"
      "goes to the repository's remote. Without push access and a fork remote, vn offers on a terminal to\n"
      "fork the repository and adds the fork as the remote \"fork\", or one named after your login when\n"
      "\"fork\" points elsewhere; elsewhere, run vn repo fork --add-remote first. A missing base branch\n"
      "fails before the push. After a push to a fork, vn pr commands on the branch keep selecting the\n"
      "repository rather than the fork.\n"
      "\n"
      "With --agit, only the author of an AGit pull request can push to it, so on a branch of someone\n"
      "else's, such as from vn pr checkout, pass --topic to open your own.";
  cmd->Example =
      "# Create a pull request for the current branch interactively\n"
      "$ vn pr create\n"
      "\n"
      "# Take the title and body from the commits, without questions\n"
      "$ vn pr create --fill\n"
      "\n"
      "# In a script, also push the branch without asking\n"
      "$ vn pr create --fill --yes\n"
      "\n"
      "$ vn pr create -t \"Add login\" -b \"Closes #1\" -B develop -r alice -l enhancement";
  cmd->Args = usageArgs(cli::NoArgs);
  auto& f = cmd->Flags();
  f.StringSliceVar(&o->options.Assignees, "assignee", "a", {}, "Assign users by username; @me for yourself");
  f.StringSliceVar(&o->labelNames, "label", "l", {},
                   "Apply labels by name; repo: or org: picks between same-named labels");
  f.StringVar(&o->milestone, "milestone", "m", "", "Milestone title or ID");
  f.StringVar(&o->options.Title, "title", "t", "",
              "Pull request title (default: the commit message of a single-commit branch, or the branch name)");
  f.StringVar(&o->deadline, "deadline", "", "",
              "Due `date`: YYYY-MM-DD, RFC3339 or Unix timestamp; only the date counts, as the end of that day in UTC");
  f.StringVar(&o->options.Body, "body", "b", "", "Pull request body");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->useEditor, "editor", "e", false,
            "Write the body in your editor, starting from the repository's template");
  f.StringVar(&o->options.Head, "head", "H", "",
              "Head branch, or OWNER:BRANCH for a fork (default: the current branch)");
  f.StringVar(&o->options.Base, "base", "B", "", "Base branch (default: the repository's default branch)");
  f.BoolVar(&o->draft, "draft", "d", false, "Create a draft pull request");
  // Its main effect is being typed at all: that skips the form in createPull, and the usual order
  // for title and body then applies.
  f.BoolVar(&o->fill, "fill", "f", false, "Skip the questions and take the title and body from the commits");
  f.BoolVar(&o->fillFirst, "fill-first", "", false,
            "Take the title and body from the first commit of the branch, whatever their number");
  f.BoolVar(&o->fillVerbose, "fill-verbose", "", false,
            "Take the body from the full message of every commit of the branch");
  f.BoolVar(&o->web, "web", "w", false,
            "Open the comparison of --head and --base in the browser to create the pull request there");
  f.BoolVar(&o->noMaintainerEdit, "no-maintainer-edit", "", false, "Keep maintainers from pushing to the head branch");
  f.BoolVar(&o->agit, "agit", "", false, "Create the pull request through AGit push (refs/for)");
  f.StringSliceVar(&o->reviewers, "reviewer", "r", {},
                   "Request reviews from users, or teams as ORG/TEAM of the repository's organization");
  f.StringArrayVar(&o->attachments, "attachment", "", {}, "Attach a file to the pull request (repeatable)");
  f.StringArrayVar(&o->projects, "project", "p", {},
                   "Add the pull request to the repository's or its owner's project with this ID or `title`, a number "
                   "being an ID first (repeatable)");
  f.StringVar(&o->topic, "topic", "", "", "AGit topic name (default: head branch); requires --agit");
  // Flags that take several names get their completion through commaSeparated; milestone, base and
  // head take one value and use theirs directly.
  cmd->RegisterFlagCompletionFunc("assignee", commaSeparated(completeUsers(app)));
  cmd->RegisterFlagCompletionFunc("reviewer", commaSeparated(completeUsers(app)));
  cmd->RegisterFlagCompletionFunc("label", commaSeparated(completeLabels(app)));
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  cmd->RegisterFlagCompletionFunc("base", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("head", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("attachment", completeFiles);
  // Declared as confirming because publishing a branch that is not on the remote yet asks first.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Pull>(), .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
