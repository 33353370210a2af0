// vn commit view, diff, status and pr.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/branch/branch.h"
#include "internal/app/checks/checks.h"
#include "internal/app/commit/commit.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/output.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/pull_view.h"
#include "internal/app/tag/tag.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Prefers a login that is not empty over the git name and adds the email if there is one. With
// neither login nor name the text would start with a space, which the trim removes. If all three
// are empty the result is too, and commitView drops the field.
std::string person(const std::optional<std::string>& login, const std::string& name, const std::string& email) {
  std::string who = login && !login->empty() ? *login : name;
  if (!email.empty()) who += " <" + email + ">";
  return std::string(text::TrimSpace(who));
}

// Only appends an "s", so it suits regular words: 0 gives "0 files", 1 gives "1 file".
std::string plural(std::size_t n, std::string_view word) {
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

// Fields appear in the order they are pushed. Most are pushed without a check for content, because
// the erase near the end removes those with an empty value.
terminal::View commitView(const services::Commit& c, const terminal::Display& display) {
  terminal::View v;
  v.Title = messageSubject(c.Message);
  // substr clamps the length, so a SHA shorter than 7 characters is taken whole.
  const std::string sha = c.SHA.substr(0, 7);
  v.ID = "(" + sha + ")";
  v.Badges.push_back({.Text = sha});
  if (c.Verified) v.Badges.push_back({.Text = "verified", .Color = "green"});
  // The title and badge carry only 7 characters, so piped output gets the full SHA as a field of
  // its own.
  v.Fields.push_back({.Label = "Commit", .Value = c.SHA, .PipedOnly = true});
  v.Fields.push_back({.Label = "Author", .Value = person(c.AuthorLogin, c.Author, c.AuthorEmail)});
  v.Fields.push_back({.Label = "Authored", .Value = timeField(display, c.AuthoredAt)});
  // A differing name or email is enough to show the committer. If both match, the commit time is
  // left out as well, even where it differs from the authored time.
  if (c.Committer != c.Author || c.CommitterEmail != c.AuthorEmail) {
    v.Fields.push_back({.Label = "Committer", .Value = person(c.CommitterLogin, c.Committer, c.CommitterEmail)});
    v.Fields.push_back({.Label = "Committed", .Value = timeField(display, c.CommittedAt)});
  }
  std::vector<std::string> parents;
  // A merge lists two or more parents. A root commit has none, which joins to an empty string and
  // removes the field.
  for (const auto& p : c.Parents) parents.push_back(p.substr(0, 7));
  v.Fields.push_back({.Label = "Parents", .Value = text::Join(parents, ", ")});
  // Shows why a check failed. An unsigned commit is the ordinary case and gets no line, so its
  // reason is excluded by name.
  if (!c.VerificationReason.empty() && !c.Verified && c.VerificationReason != "gpg.error.not_signed_commit")
    v.Fields.push_back({.Label = "Signature", .Value = c.VerificationReason});
  // Reads like "3 files, +10 -2". It is never empty, so it stays even for a commit without
  // changes, as "0 files, +0 -0".
  v.Fields.push_back({.Label = "Changes",
                      .Value = fmt::format("{}, +{} -{}", plural(c.Files.size(), "file"), c.Additions, c.Deletions)});
  v.Fields.push_back({.Label = "Files", .Value = commitFileList(c.Files)});
  // Has to come after the last push, since a field added later would keep its empty value.
  std::erase_if(v.Fields, [](const terminal::Field& f) { return f.Value.empty(); });
  v.Body = commitBody(c.Message);
  v.Plain = true;
  v.Kind = "commit";
  v.URL = c.URL;
  return v;
}

}  // namespace

// view ------------------------------------------------------------------------

Error runCommitView(commandEnv& env, commitViewOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // args[0] exists because the command demands exactly one argument. Code that calls this function
  // directly must fill it in.
  auto c = services::Commits{*t.client}.View(env.ctx(), t.Repo, o.args[0]);
  if (!c) return c.error();
  // The address of the page comes from the commit just read, so an unknown ref ends in an error
  // before a browser opens.
  if (o.web) return env.openBrowser(c->URL);
  // Read once and captured by reference, so the authored and committed times are formatted for the
  // same display.
  const auto display = env.display();
  return env.writeView(*c, [&](const services::Commit& commit) { return commitView(commit, display); });
}

// The --web flag is stored through a pointer into the options, so they are shared with the run
// binding instead of living on this stack frame.
std::unique_ptr<cli::Command> commitViewCommand(application& app, runFunc<commitViewOptions> run) {
  auto o = std::make_shared<commitViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <ref>";
  cmd->Long =
      "View a commit: its message, author, signature check and the files it changed. For the changes\n"
      "themselves use vn commit diff.";
  cmd->Example =
      "$ vn commit view 3f2a9c1\n$ vn commit view v1.2.0\n$ vn commit view main --json sha,author_login,files";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"ref"});
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the commit in the browser");
  declare(*cmd,
          {.output = outputKind::fields, .record = outputRecord<services::Commit>(), .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// diff ------------------------------------------------------------------------

Error runCommitDiff(commandEnv& env, commitDiffOptions& o) {
  // Both flag checks come before the repository is resolved, so that a wrong combination costs no
  // request.
  if (Error err = o.diff.validate()) return err;
  // A patch is written whole, with message and author, so it excludes the flags that narrow or
  // summarize the diff. For example, --patch --stat ends here with exit status 2.
  if (o.patch && (o.diff.filtered() || o.diff.summary()))
    return clierr::Usage("--patch cannot be combined with --path, --exclude, --name-only, --name-status or --stat");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const Context& ctx = env.ctx();
  services::Commits commits{*t.client};
  // With --web the diff is never fetched: the commit is read for its URL alone, and path filters
  // or summary flags that passed the checks have no effect.
  if (o.web) {
    auto c = commits.View(ctx, t.Repo, o.args[0]);
    if (!c) return c.error();
    return env.openBrowser(c->URL);
  }
  auto diff = commits.Diff(ctx, t.Repo, o.args[0], o.patch);
  if (!diff) return diff.error();
  // The first star unwraps the result and the second the handle inside it. The stream belongs to
  // diff, which must therefore live until the writing is done.
  return writeDiffStream(env, **diff, o.diff);
}

std::unique_ptr<cli::Command> commitDiffCommand(application& app, runFunc<commitDiffOptions> run) {
  auto o = std::make_shared<commitDiffOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "diff <ref>";
  cmd->Long =
      "Show the changes of a commit as a unified diff, the same way vn pr diff does.\n\n"
      "On a terminal the diff is colored and paged. Piped, it is written unchanged, so that\n"
      "vn commit diff 3f2a9c1 | git apply works. --patch writes the patch that git am takes, with the message and\n"
      "author.\n\n"
      "--path and --exclude narrow the diff to files, as the file tree of the web interface does, and\n"
      "--name-only, --name-status and --stat summarize it. Vorna's API has no options for what a diff contains,\n"
      "such as ignoring whitespace, so these work on the diff after vn has read it.";
  cmd->Example =
      "$ vn commit diff 3f2a9c1\n$ vn commit diff v1.2.0 --stat\n"
      "$ vn commit diff main --path 'internal/' --exclude '*_test.go'\n$ vn commit diff 3f2a9c1 --patch > fix.patch";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"ref"});
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  // Binds the shared diff flags to the same object that runCommitDiff validates and passes on to
  // the writer.
  o->diff.registerFlags(*cmd);
  cmd->Flags().BoolVar(&o->patch, "patch", "", false, "Write the patch that git am takes, with the message and author");
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the commit in the browser");
  declare(*cmd, {.output = outputKind::text, .reason = "diff returns patch text", .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// status ----------------------------------------------------------------------

Error runCommitStatus(commandEnv& env, commitStatusOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto checks = services::Commits{*t.client}.Status(env.ctx(), t.Repo, o.args[0]);
  if (!checks) return checks.error();
  // Machine output comes first so that an empty list is still written as JSON. Only the human form
  // replaces it with a notice, which goes to stderr and leaves stdout empty.
  if (machineOutput(env.global())) {
    if (Error werr = env.writeJSON(*checks)) return werr;
  } else if (checks->empty()) {
    env.feedback("!", "yellow", "no statuses reported for " + o.args[0]);
    // A default Error means success, so a commit without statuses exits with 0.
    return Error();
  } else if (Error werr = env.writeHuman(checksText(*checks, env.display()))) {
    return werr;
  }
  // Reached only after the checks are written, so the reader sees them even when the outcome sets
  // exit status 1 or 8. A failed write returns earlier and takes precedence.
  return checksOutcome(*checks);
}

std::unique_ptr<cli::Command> commitStatusCommand(application& app, runFunc<commitStatusOptions> run) {
  auto o = std::make_shared<commitStatusOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status <ref>";
  cmd->Long =
      "Show the latest status of each check that CI and other services reported for a commit, as\n"
      "vn pr checks does for a pull request. The exit status is 1 when a check failed and 8 while one is\n"
      "pending, so vn commit status main && deploy skips the deploy in both cases. A commit with no statuses\n"
      "reports none. It checks once and does not wait.";
  cmd->Example = "$ vn commit status main\n$ vn commit status 3f2a9c1 --json name,state,url";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"ref"});
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  declare(*cmd,
          {.output = outputKind::fields, .record = outputRecord<services::Check>(), .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// pr --------------------------------------------------------------------------

Error runCommitPull(commandEnv& env, commitPullOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto pull = services::Commits{*t.client}.PullRequestOf(env.ctx(), t.Repo, o.args[0]);
  if (!pull) return pull.error();
  // Machine output takes its own path through pullResult, while people get the view that pullView
  // builds. Only the pull request was read here, so the view's last three arguments are empty.
  if (machineOutput(env.global())) return pullResult(env, t, *pull);
  return writeDiscussion(env, false, t, pullView(t.Repo, *pull, {}, {}, {}));
}

std::unique_ptr<cli::Command> commitPullCommand(application& app, runFunc<commitPullOptions> run) {
  auto o = std::make_shared<commitPullOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "pr <sha>";
  cmd->Long =
      "Find the pull request that merged a commit, to learn why a change was made. It takes the SHA of a commit, "
      "which may be abbreviated.";
  cmd->Example = "$ vn commit pr 3f2a9c1\n$ vn commit pr 3f2a9c1 --json number,title,url --jq .url";
  // Unlike view, diff and status, this command sets no branch completion, since it expects a SHA.
  // The name given here is the one a blank argument is reported under.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"sha"});
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Pull>(), .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
