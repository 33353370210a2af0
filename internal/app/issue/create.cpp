// vn issue create: a new issue from flags, a file, standard input, the
// editor, a repository template or the terminal form; everything named is
// resolved before the issue is written, the follow-up steps run after it,
// and what the forge left out is named.
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/follow_up.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/discussion/issue_projects.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/issues.h"
#include "internal/services/labels.h"
#include "internal/services/name_or_id.h"
#include "internal/services/stream.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/settings/snapshot.h"

namespace vn::app {
namespace {

// What the user asked for, to compare with what the forge made.
struct requestedMetadata {
  std::vector<std::int64_t> labels;  // without the template's
  // 0 means that no milestone was asked for.
  std::int64_t milestone = 0;
  std::vector<std::string> assignees;
  // Only whether a date was asked for; metadataLeftOut checks that the issue has one, not which
  // one.
  bool deadline = false;
};

// metadataLeftOut reports in the words the user met: createIssue passes the flag names, the form
// path the field names below.
const leftOutNames flagNames{"--label", "--milestone", "--assignee", "--deadline"};
const leftOutNames formNames{"labels", "milestone", "assignees", "due date"};

// "--add-project 3 --add-project 9": the flags that add the issue later.
std::string projectFlags(const std::vector<services::Board>& boards) {
  // Uses IDs even where the user typed a title, so "--project roadmap" comes back as
  // "--add-project 3".
  std::vector<std::string> parts;
  for (const auto& b : boards) parts.push_back(fmt::format("--add-project {}", b.Project.ID));
  return text::Join(parts, " ");
}

// Both creation paths end here. The confirmation goes out first, then the record or URL that
// scripts read.
Error issueCreated(commandEnv& env, const target& t, const services::Issue& issue) {
  env.done("Created issue " + refLabel(t.Repo, issue.Number, issue.Title));
  return env.created(issue, issue.URL);
}

// The web page of a new issue, with the query keys sorted.
std::string newIssueURL(const target& t, const urls::QueryValues& query) {
  std::string base = t.Host;
  // Without this a host ending in a slash would give "//" before the repository.
  if (base.ends_with('/')) base.pop_back();
  return base + "/" + t.Repo + "/issues/new?" + urls::EncodeQuery(query);
}

// Finds a template by name without regard to case, so "bug REPORT" matches "Bug report", and the
// first match wins. When nothing matches, the error lists the names there are, or says that the
// repository has none.
Result<services::IssueTemplate> issueTemplate(const Context& ctx, const services::Issues& svc,
                                              const std::string& name) {
  auto all = svc.IssueTemplates(ctx);
  if (!all) return Fail(all.error());
  for (const auto& t : *all)
    if (services::foldEqual(t.Name, name)) return t;
  if (all->empty()) {
    return Fail(errors::Format("issue template {} does not exist; {} has no issue templates", text::Quote(name),
                               svc.Repository));
  }
  std::vector<std::string> names;
  for (const auto& t : *all) names.push_back(t.Name);
  return Fail(
      errors::Format("issue template {} does not exist; available: {}", text::Quote(name), text::Join(names, ", ")));
}

// Adds the labels a template names to the IDs the user chose. A name that is missing or stays
// ambiguous is dropped with a warning, because the user did not type it; other lookup errors stop
// the command. With ids {5} and the name "ui" resolving to 6, the result is {5, 6}.
Result<std::vector<std::int64_t>> addTemplateLabels(commandEnv& env, const target& t, std::vector<std::int64_t> ids,
                                                    const std::vector<std::string>& names) {
  std::vector<std::string> wanted;
  for (const auto& n : names)
    if (!text::TrimSpace(n).empty()) wanted.push_back(n);
  // Without template labels the catalog is not fetched at all.
  if (wanted.empty()) return ids;
  auto catalog = services::Labels{*t.client, t.Repo, ""}.IssueCatalog(env.ctx());
  if (!catalog) return Fail(catalog.error());
  for (const auto& name : wanted) {
    auto got = catalog->resolve({name}, false);
    if (!got && errors::As<services::AmbiguousError>(got.error())) {
      // An ambiguous name is tried once more with the repo: prefix, so the repository's own label
      // is preferred over others of the same name.
      got = catalog->resolve({"repo:" + name}, false);
      if (!got) {
        env.warn(fmt::format("label {} of the issue template matches several labels in {}; it was left out",
                             text::Quote(name), t.Repo));
        continue;
      }
    } else if (!got && errors::As<services::NotFoundError>(got.error())) {
      env.warn(fmt::format("label {} of the issue template does not exist in {}; it was left out", text::Quote(name),
                           t.Repo));
      continue;
    } else if (!got) {
      return Fail(got.error());
    }
    // A label that the user and the template both name is sent once, in the place the user gave
    // it.
    for (auto id : *got)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// Warns when a label that came only from the template is absent from the created issue. This is
// not an error: the labels the user named are skipped here and left to metadataLeftOut, which does
// fail the command.
void warnTemplateLabelsLeftOut(commandEnv& env, const std::vector<std::int64_t>& final, const target& t,
                               const services::Issue& created, const requestedMetadata& asked) {
  if (env.global().dryRun) return;
  for (auto id : final) {
    if (std::find(asked.labels.begin(), asked.labels.end(), id) != asked.labels.end()) continue;
    bool onIssue = std::any_of(created.Labels.begin(), created.Labels.end(),
                               [&](const services::Label& l) { return l.ID == id; });
    if (onIssue) continue;
    env.warn(fmt::format("Vorna left out the labels of the issue template, as you cannot write to the issues of {}",
                         t.Repo));
    // One warning covers all the template's labels, so the first one missing is enough.
    return;
  }
}

// Compares what was asked for with what the forge returned and gives an error naming the missing
// parts, or none when everything is there. Asked for label 5 and a due date, with neither on the
// issue, it says "without --label, --deadline" for the flag path.
Error metadataLeftOut(commandEnv& env, const requestedMetadata& asked, const services::Issue& created,
                      const std::string& repository, const leftOutNames& names) {
  // A dry run writes no issue, so there is nothing real to compare with.
  if (env.global().dryRun) return {};
  std::vector<std::string> missing;
  for (auto id : asked.labels) {
    if (std::none_of(created.Labels.begin(), created.Labels.end(),
                     [&](const services::Label& l) { return l.ID == id; })) {
      missing.push_back(names.labels);
      // The field is named once, however many of its labels are missing.
      break;
    }
  }
  if (asked.milestone != 0 && (!created.Milestone || created.Milestone->ID != asked.milestone))
    missing.push_back(names.milestone);
  for (const auto& login : asked.assignees) {
    // Logins are compared without regard to case, as the forge may spell one differently from the
    // user.
    if (std::none_of(created.Assignees.begin(), created.Assignees.end(),
                     [&](const std::string& a) { return text::EqualFold(a, login); })) {
      missing.push_back(names.assignees);
      break;
    }
  }
  if (asked.deadline && !created.Deadline) missing.push_back(names.deadline);
  if (missing.empty()) return {};
  return errors::Format(
      "issue #{} was created without {}: Vorna leaves them out for people who cannot write to the issues of {}",
      created.Number, text::Join(missing, ", "), repository);
}

// The form path: templates and choices from the server, then the form.
Error createIssueInteractively(commandEnv& env, terminal::IssueForm& form, const std::string& templateName) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};
  auto loaded = svc.CreateSelectables(rctx);
  if (!loaded) return loaded.error();
  terminal::IssueFormChoices choices;
  for (const auto& tpl : loaded->Templates)
    choices.Templates.push_back({tpl.Name, tpl.About, tpl.Title, tpl.Content, tpl.Ref, tpl.Labels});
  choices.Assignees = loaded->Assignees;
  for (const auto& m : loaded->Milestones) choices.Milestones.push_back({m.Title, m.ID});
  for (const auto& l : loaded->Labels) choices.Labels.push_back({l.Name, l.ID});
  // The callback is set only when an editor is configured. It refers to env, which outlives the
  // call to the form.
  if (env.editorConfigured()) {
    choices.EditBody = [&env](const Context&, const std::string& current) { return env.editDraft(current); };
  }
  choices.AskNext = true;
  if (!templateName.empty()) {
    // This lookup gives the case-insensitive match and the error for an unknown name; the loop
    // below then finds the same template among the form's choices by its exact name.
    auto found = issueTemplate(env.ctx(), svc, templateName);
    if (!found) return found.error();
    for (const auto& c : choices.Templates) {
      if (c.Name == found->Name) {
        // Points into choices.Templates, so that vector must not grow or be replaced between here
        // and the form call.
        choices.Template = &c;
        break;
      }
    }
  }
  auto [values, formErr] = form.CreateIssue(env.ctx(), choices);
  if (formErr) return formErr;

  // Until the issue exists, a failure keeps what was typed.
  auto beforeCreate = [&](Error e) {
    // A body that already has a draft file is not saved a second time.
    if (values.Draft.Path.empty()) env.keepDraft(values.Body);
    return e;
  };
  // Resolved after the form, since the user may pick the template there. The body has been typed
  // by now, so a failure has to go through beforeCreate.
  auto labels = addTemplateLabels(env, t, values.Labels, values.TemplateLabels);
  if (!labels) return beforeCreate(labels.error());
  services::IssueOptions opt;
  opt.Ref = values.TemplateRef;
  opt.Title = values.Title;
  opt.Body = values.Body;
  opt.Assignees = values.Assignees;
  opt.Labels = *labels;
  opt.Milestone = values.Milestone;
  // The form gives seconds since the epoch. The value is moved to the end of its day, the same
  // meaning --deadline has.
  if (values.Deadline) opt.Deadline = endOfDay(data::Time::From(std::chrono::sys_seconds(*values.Deadline)));
  auto issue = svc.Create(rctx, opt);
  if (!issue) return beforeCreate(issue.error());
  // Takes the labels picked in the form, not the merged list, so that a lost template label only
  // warns.
  const requestedMetadata asked{values.Labels, values.Milestone, values.Assignees, values.Deadline.has_value()};
  warnTemplateLabelsLeftOut(env, *labels, t, *issue, asked);
  // Kept rather than returned, so that the issue is still reported when the forge left something
  // out.
  Error leftOut = metadataLeftOut(env, asked, *issue, t.Repo, formNames);
  Error reported = issueCreated(env, t, *issue);
  return errors::Join({leftOut, reported});
}

// Checks run from cheap to costly: first the flags and local files, then the target, the names and
// the dependencies, and only then the one write that creates the issue. Up to that write an error
// returns at once and nothing exists on the forge. After it the follow-up steps all run, and their
// errors are collected and reported together with the new issue. New checks belong before
// svc.Create, and new steps that need the issue after it.
Error createIssue(commandEnv& env, issueCreateOptions& o, openFiles& attachments) {
  const auto& given = o.given;
  const terminal::TextSource src{"body", "body-file", given("body"), given("body-file"),
                                 o.body, o.bodyFile,  true,          o.editor};
  if (auto err = terminal::validateTextSources(src)) return err;
  auto milestone = milestoneFlag(given, false, false, o.milestone);
  if (!milestone) return milestone.error();
  // Empty names are refused here, before any request: "--label a,,b" splits into three names, the
  // middle one empty.
  if (auto err = requireNames("label", "", {&o.labels})) return err;
  if (auto err = requireNames("assignee", "", {&o.assignees})) return err;
  if (given("template") && text::TrimSpace(o.templateName).empty()) return clierr::Usage("--template cannot be empty");
  const std::string templateName(text::TrimSpace(o.templateName));
  if (auto err = requireNames("project", "", {&o.projects})) return err;
  auto changes = o.dependencies.changes();
  if (!changes) return changes.error();
  // Files are opened before the issue exists, so a wrong path cannot leave an issue without its
  // attachment.
  auto opened = openRegularFiles(o.attachments);
  for (std::size_t i = 0; i < opened.files.size(); ++i)
    attachments.files.push_back({o.attachments[i], opened.files[i]});
  // Checked only after the loop, so that files opened before the failing one are handed to the
  // caller's list too.
  if (opened.err) return opened.err;
  std::optional<data::Time> deadline;
  if (given("deadline")) {
    auto d = parseDeadline(o.deadline);
    if (!d) return d.error();
    deadline = *d;
  }
  if (o.web) {
    if (auto err = onlyFlagsWith(o.given, "web", "the browser only receives the title and body",
                                 {"title", "body", "body-file", "template"}))
      return err;
  }
  auto* form = env.form<terminal::IssueForm>();
  // The form opens only when no flag other than --template was given. Any other flag selects the
  // path below, which asks for a missing title at most.
  if (!o.given.ownBesides({"template"}) && form && env.canPrompt()) {
    return createIssueInteractively(env, *form, templateName);
  }
  if (!o.web && o.title.empty()) {
    // Standard input can serve the body or the answer to a prompt, not both.
    if (given("body-file") && o.bodyFile == "-")
      return clierr::Usage("--body-file - requires --title; stdin cannot also supply a prompt");
    if (!env.canPrompt()) return clierr::Usage(env.name() + " requires --title");
  }

  // The target is resolved on first need and kept. A failure leaves resolved false, so the next
  // call tries again.
  target t;
  bool resolved = false;
  auto resolveTarget = [&]() -> Error {
    if (resolved) return {};
    auto [got, err] = env.resolve(true);
    if (err) return err;
    t = std::move(got);
    resolved = true;
    return {};
  };
  auto instances = [&] { return env.loadSettings().Value.Hosts.Hosts; };
  // Refuses bad dependency references early, before a template is fetched or a title asked for. An
  // unresolved target is passed over here, because the later call to resolveTarget returns that
  // error.
  if (!changes->empty() && !resolveTarget()) {
    auto early = resolveDependencies({}, *changes, t, instances());
    if (!early) return early.error();
  }
  if (!templateName.empty() || o.web) {
    if (auto err = resolveTarget()) return err;
  }
  std::optional<services::IssueTemplate> tpl;
  std::vector<std::string> templateLabels;
  std::string ref = o.ref;
  std::string defaultBody;
  if (!templateName.empty()) {
    auto found = issueTemplate(env.ctx(), services::Issues{*t.client, t.Repo, false}, templateName);
    if (!found) return found.error();
    tpl = std::move(*found);
    // Only the web page gets the template's title, where the user can complete it. Elsewhere it is
    // a mere prefix such as "[bug] ", and a title is still required.
    if (o.web && !given("title") && !text::TrimSpace(tpl->Title).empty()) o.title = tpl->Title;
    // --label replaces the template's labels instead of adding to them, and --ref does the same
    // for its ref.
    if (!given("label")) templateLabels = tpl->Labels;
    if (!given("ref")) ref = tpl->Ref;
    defaultBody = tpl->Content;
  }
  if (o.web) {
    auto body = terminal::readTextSource(src, *env.streams().In);
    if (!body) return body.error();
    urls::QueryValues q;
    // A template with a file name is named in the query and the page applies it, so only a title
    // or body the user gave is sent along. Without one, the template's content has to travel as
    // the body.
    if (tpl && !tpl->FileName.empty()) {
      q["template"] = {tpl->FileName};
      if (given("title")) q["title"] = {o.title};
      if (!body->empty()) q["body"] = {*body};
    } else {
      q["title"] = {o.title};
      q["body"] = {body->empty() ? defaultBody : *body};
    }
    return env.openBrowser(newIssueURL(t, q));
  }
  // Reached with an empty title only where prompting is possible, as the check above refused the
  // other case.
  if (o.title.empty()) {
    auto asked = env.requireInput(&o.title, "title", "Title");
    if (!asked) return asked.error();
  }
  // Catches a title of blanks, which passes the empty() checks above.
  if (text::TrimSpace(o.title).empty()) return clierr::Usage("issue title cannot be empty");
  if (auto err = resolveTarget()) return err;
  // Resolved again now that the target is certain; this is the result used for the checks and
  // after creation.
  auto deps = resolveDependencies({}, *changes, t, instances());
  if (!deps) return deps.error();

  // The template's content is the starting point. The editor opens with it, while --body and
  // --body-file replace it altogether.
  std::string body = defaultBody;
  if (o.editor) {
    auto [edited, err] = env.editDraft(defaultBody);
    if (err) return err;
    body = edited.Body;
  } else if (given("body") || given("body-file")) {
    auto read = terminal::readTextSource(src, *env.streams().In);
    if (!read) return read.error();
    body = std::move(*read);
  }
  const Context& rctx = env.ctx();
  std::int64_t milestoneID = 0;
  if (!milestone->text.empty()) {
    // The qualifier is needed, because the local variable milestoneID hides the function of that
    // name.
    auto id = app::milestoneID(env.ctx(), milestone->text, t);
    if (!id) return id.error();
    milestoneID = *id;
  }
  // An unknown label typed by the user is an error here; one from the template merely warns in the
  // call that follows.
  auto labelIDs = services::Labels{*t.client, t.Repo, ""}.ResolveIssueNames(rctx, o.labels);
  if (!labelIDs) return labelIDs.error();
  auto allLabels = addTemplateLabels(env, t, *labelIDs, templateLabels);
  if (!allLabels) return allLabels.error();
  // Projects are looked up before the issue exists, so a misspelt title stops the command with
  // nothing written.
  auto boards = loadProjectChanges(env.ctx(), o.projects, {}, false, t);
  if (!boards) return boards.error();
  if (auto err = requireDependencies(env.ctx(), *deps, t)) return err;
  // Changes o.assignees in place and must run before the list is copied into opt and asked;
  // otherwise the comparison afterwards would look for "@me" among the logins of the issue.
  if (auto err = t.expandMeAll({&o.assignees})) return err;

  const services::Issues svc{*t.client, t.Repo, false};
  // Filled by position: ref, title, body, assignees, labels, milestone, deadline. A field inserted
  // into the struct would shift these values.
  services::IssueOptions opt{ref, o.title, body, o.assignees, *allLabels, milestoneID, deadline};
  auto issue = svc.Create(rctx, opt);
  if (!issue) return issue.error();
  // Holds the user's own labels. The merged list goes to warnTemplateLabelsLeftOut, which warns
  // about the difference.
  const requestedMetadata asked{*labelIDs, milestoneID, o.assignees, deadline.has_value()};
  warnTemplateLabelsLeftOut(env, *allLabels, t, *issue, asked);

  // The issue exists from here on. An early return would hide its number and URL and skip the
  // remaining steps, so failures are gathered instead.
  auto failures = uploadAttachments<services::IssueAttachment>(
      env.ctx(), attachments.files, issue->Number,
      [&](const Context& ctx, std::int64_t number, const std::string& name, services::StreamPtr reader) {
        return svc.UploadAttachment(ctx, number, name, std::move(reader));
      });
  // Added to the suggested commands so that they reach the same repository, such as " -R o/r"; it
  // brings its own leading space.
  const std::string suffix = env.suggestedRepo(t);
  // Boards take the issue's ID, while attachments and dependencies take its number: for ID 107 and
  // number 7, the request names 107 and the suggested command 7.
  if (auto [sent, err] = boards->apply(env.ctx(), issue->ID); err) {
    // The hint lists every board that was asked for, not just the one that refused.
    failures.push_back(errors::WithCause(fmt::format("{}; add it later with: vn issue edit {} {}{}", err.Message(),
                                                     issue->Number, projectFlags(boards->add), suffix),
                                         err));
  }
  if (auto err = applyDependencies(env.ctx(), *t.client, t.Repo, false, issue->Number, *deps)) {
    failures.push_back(errors::WithCause(fmt::format("{}; set them later with: vn issue edit {} {}{}", err.Message(),
                                                     issue->Number, dependencyHint(*deps), suffix),
                                         err));
  }
  Error leftOut = metadataLeftOut(env, asked, *issue, t.Repo, flagNames);
  Error followUp = followUpError(fmt::format("issue #{}", issue->Number), "created", std::move(failures));
  // Runs whatever failed before it, so the URL is printed even when the command ends with an
  // error.
  Error reported = issueCreated(env, t, *issue);
  return errors::Join({leftOut, followUp, reported});
}

}  // namespace

// The list of open files belongs to this frame, so it stays alive through every return of
// createIssue, including the uploads.
Error runIssueCreate(commandEnv& env, issueCreateOptions& o) {
  openFiles attachments;
  return createIssue(env, o, attachments);
}

std::unique_ptr<cli::Command> issueCreateCommand(application& app, runFunc<issueCreateOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared with the run function: the flags below write into this object through raw pointers, so
  // it has to live as long as the command.
  auto o = std::make_shared<issueCreateOptions>();
  cmd->Use = "create";
  cmd->Long =
      "Create an issue. Without flags on a terminal, a form asks for the title and body, then\n"
      "optionally for assignees, a milestone, labels and a due date.\n"
      "\n"
      "Vorna sets labels, a milestone, assignees and a due date only for people who can write to the\n"
      "issues of the repository, and creates the issue without them for others: vn then names the\n"
      "flags or form fields it left out and fails, and warns about left-out labels of a template.\n"
      "Adding the issue to a project needs write access too; when that fails the issue stays created\n"
      "and the error names the command that adds it later. --blocked-by and --blocking mark the new\n"
      "issue as waiting for, or holding up, other issues (such as 9, owner/repo#9 or an issue URL)\n"
      "once it exists; an issue that cannot be found is refused before the new one is created, and\n"
      "when setting them fails the issue stays created and the error names the command that sets\n"
      "them later.\n"
      "\n"
      "--template starts from a repository issue template (its title, body, labels and ref);\n"
      "--title, --label, --body, --body-file and --ref replace them, and labels the repository lacks\n"
      "are left out. A form (YAML) template starts with an empty body. On a terminal the form opens\n"
      "with the title and body, and a template picked in the form applies its labels too. The title\n"
      "of a template is a prefix to complete, so without the form --template requires --title;\n"
      "--web opens the new-issue page with the whole template applied.";
  cmd->Example =
      "$ vn issue create\n"
      "$ vn issue create --title \"Crash on start\" --body \"Steps to reproduce...\" --label bug --milestone v1.0\n"
      "$ vn issue create --template \"Bug report\" --title \"Crash on start\"\n"
      "$ vn issue create --title \"Split the parser\" --blocked-by 9 --blocking owner/repo#12";
  cmd->Args = usageArgs(cli::NoArgs);
  auto& f = cmd->Flags();
  f.StringVar(&o->title, "title", "t", "", "Issue title");
  f.StringVar(&o->body, "body", "b", "", "Issue body");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Compose the issue body in the configured editor");
  // Takes several names in one value, split at commas, and so does --assignee. Their completions
  // are wrapped in commaSeparated for that reason.
  f.StringSliceVar(&o->labels, "label", "l", {}, "Add labels by `name`; prefix repo: or org: to disambiguate");
  f.StringSliceVar(&o->assignees, "assignee", "a", {}, "Assign people by their `login`; @me for yourself");
  f.StringVar(&o->milestone, "milestone", "m", "",
              "Add the issue to a milestone by `title` or ID, a number being an ID first");
  f.StringVar(&o->templateName, "template", "T", "", "Start from the repository issue template with this `name`");
  f.StringVar(&o->ref, "ref", "", "", "Branch or tag the issue refers to");
  f.StringVar(&o->deadline, "deadline", "", "",
              "Due `date`: YYYY-MM-DD, RFC3339 or Unix timestamp; only the date counts, as the end of that day in UTC");
  f.StringArrayVar(&o->attachments, "attachment", "", {}, "`File` to attach after creation (repeatable)");
  f.StringArrayVar(&o->projects, "project", "p", {},
                   "Add the issue to the repository's or its owner's project with this ID or `title`, a number being "
                   "an ID first (repeatable)");
  o->dependencies.registerAdds(*cmd);
  f.BoolVar(&o->web, "web", "w", false, "Continue in the browser with the new-issue page");
  cmd->RegisterFlagCompletionFunc("label", commaSeparated(completeLabels(app)));
  cmd->RegisterFlagCompletionFunc("assignee", commaSeparated(completeUsers(app)));
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  cmd->RegisterFlagCompletionFunc("ref", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("attachment", completeFiles);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  // Comes after the flags are registered and moves run away, so run must not be used below this
  // line.
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
