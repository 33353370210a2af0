// vn branch: list, view, create, rename and delete the branches of a
// repository on the server. No clone is changed.
#include "internal/app/branch/branch.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"

namespace vn::app {

namespace {

// Dereferences the target's client, so call it only with a target that env.resolve returned
// without an error.
services::Branches branchService(const target& t) { return services::Branches{*t.client}; }

}  // namespace

// list ------------------------------------------------------------------------

Error runBranchList(commandEnv& env, branchListOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const bool machine = !env.global().json.empty();
  services::Repository repo;
  // The repository supplies the default branch and the base of the links, which only the table
  // uses, so JSON output saves this request.
  if (!machine) {
    auto r = services::Repositories{*t.client}.View(env.ctx(), t.Repo);
    if (!r) return r.error();
    repo = std::move(*r);
  }
  auto page = branchService(t).ListPage(env.ctx(), t.Repo, o.limit, o.page);
  if (!page) return page.error();
  const bool tty = env.display().TTY;
  listSpec<services::Branch> spec;
  spec.Columns = {{.Header = "Name"},
                  {.Header = "Commit"},
                  {.Header = "Protected"},
                  {.Header = "Updated"},
                  {.Header = "Message", .Flex = true}};
  // Captures repo and tty by reference, so the spec must not be used after this function returns.
  spec.Row = [&](const services::Branch& b) -> std::vector<terminal::Cell> {
    // The mark is for terminals alone: a script that reads the piped rows gets main, not "main
    // (default)".
    const bool isDefault = tty && b.Name == repo.DefaultBranch;
    terminal::Cell updated;
    // A branch without a time leaves the cell empty, which keeps the message in its column.
    if (b.UpdatedAt) updated.Time = data::ParseTime(*b.UpdatedAt);
    return {
        {.Text = isDefault ? b.Name + " (default)" : b.Name, .Link = branchURL(b.Name, repo.URL), .Bold = isDefault},
        {.Text = tty ? shortSHA(b.SHA) : pipedSHA(b.SHA), .Muted = true},
        {.Text = b.Protected ? "protected" : "", .Color = "yellow"},
        updated,
        {.Text = messageSubject(b.Message)}};
  };
  spec.Empty = "no branches in " + t.Repo;
  spec.Context = "branches in " + t.Repo;
  // The rows alone do not tell whether more follow, so the page number and what the service
  // learned about further pages go along.
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> branchListCommand(application& app, runFunc<branchListOptions> run) {
  // The flags write into this object when the command line is parsed, after this function has
  // returned, and the run then reads it. It therefore lives on the heap under shared ownership; a
  // local would be gone by then.
  auto o = std::make_shared<branchListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example = "$ vn branch list\n$ vn branch list -R OWNER/REPO --limit 100 --json name,sha";
  cmd->Args = usageArgs(cli::NoArgs);
  declare(*cmd, {.output = outputKind::fields});
  pageFlags(*cmd, &o->limit, &o->page);
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

Error runBranchView(commandEnv& env, branchViewOptions& o) {
  // at(0) relies on the command's ExactArgs(1); a caller that skips the command must fill args
  // itself, or this throws.
  const std::string& name = o.args.at(0);
  // Stands before resolve, so a malformed name is refused before any work on the repository.
  if (auto err = validateBranch(name)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto repo = services::Repositories{*t.client}.View(env.ctx(), t.Repo);
  if (!repo) return repo.error();
  auto b = branchService(t).Find(env.ctx(), t.Repo, name);
  if (!b) return b.error();
  const std::string url = branchURL(b->Name, repo->URL);
  // Comes after the lookup on purpose: a branch that does not exist gives an error here, not a
  // browser page for a missing branch.
  if (o.web) return env.openBrowser(url);
  auto display = env.display();
  return env.writeView(*b, [&](const services::Branch& br) {
    terminal::View v;
    v.Title = br.Name;
    if (br.Name == repo->DefaultBranch) v.Badges.push_back({.Text = "default", .Color = "green"});
    if (br.Protected) v.Badges.push_back({.Text = "protected", .Color = "yellow"});
    if (br.UpdatedAt) {
      auto at = data::ParseTime(*br.UpdatedAt);
      // A zero time leaves Meta empty, as a relative time counted from it would be meaningless.
      if (!at.IsZero()) v.Meta = "updated " + terminal::RelativeTime(display.Now, at);
    }
    // Stays empty for an unprotected branch even when the server sends an approval count, so a
    // requirement shows only where it applies.
    std::string protection;
    if (br.Protected) {
      // One approval has its own wording and every other count gets a plural s: 2 gives "2
      // required approvals", and 0 gives "0 required approvals".
      protection = br.RequiredApprovals == 1 ? std::string("1 required approval")
                                             : fmt::format("{} {}s", br.RequiredApprovals, "required approval");
    }
    v.Fields = {{.Label = "Commit", .Value = br.SHA},
                {.Label = "Protection", .Value = protection},
                {.Label = "You can push", .Value = br.CanPush ? "yes" : "no"}};
    v.Body = br.Message;
    v.Plain = true;
    v.Kind = "branch";
    v.URL = url;
    return v;
  });
}

std::unique_ptr<cli::Command> branchViewCommand(application& app, runFunc<branchViewOptions> run) {
  auto o = std::make_shared<branchViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <branch>";
  cmd->Example =
      "$ vn branch view main\n# Open a branch with a slash in its name in the browser\n"
      "$ vn branch view feature/login --web";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  declare(*cmd, {.output = outputKind::fields});
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the branch in the browser");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// create ----------------------------------------------------------------------

Error runBranchCreate(commandEnv& env, branchCreateOptions& o) {
  const std::string& name = o.args.at(0);
  if (auto err = validateBranch(name)) return err;
  // given tells an explicit empty value from an absent flag. Without this check, an empty --source
  // would quietly branch off the default branch.
  if (o.given("source") && text::TrimSpace(o.source).empty()) return clierr::Usage("--source cannot be empty");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto branches = branchService(t);
  std::string ref;
  if (!o.source.empty()) {
    // Decides what a source such as HEAD can mean: in a clone it becomes the commit it points to,
    // elsewhere it goes to the server as typed.
    const bool inClone = cloneRemote(cloneOf(env), env.ctx(), t).second;
    // Reports only whether the server has the branch: an empty Error when it can be read,
    // otherwise the service's own error.
    auto viewer = [&](const Context& ctx, const target& tt, const std::string& branch) -> Error {
      auto r = branches.View(ctx, tt.Repo, branch);
      return r ? Error() : r.error();
    };
    // Settles what is sent in place of the typed source. On failure the run ends here, before
    // anything is created.
    auto sent = serverRef(cloneOf(env), env.ctx(), inClone, o.source, t, viewer);
    if (!sent) return sent.error();
    ref = *sent;
  }
  auto b = branches.Create(env.ctx(), t.Repo, name, ref);
  if (!b) {
    const auto* missing = errors::As<services::NotFoundError>(b.error());
    // Only a missing source can earn the push hint; other failures are returned as they are. The
    // text must equal the Kind that the service puts in its error: if the two drift apart, the
    // hint disappears without any error.
    if (missing && missing->Kind == "branch, tag or commit") {
      auto hint = pushHint(cloneOf(env), env.ctx(), o.source, t);
      // The hint is empty when there is no push to suggest, and the plain error is returned.
      // Otherwise the new error joins both texts and carries the first error along.
      if (!hint.empty())
        return Error::Make<explainedError>(fmt::format("{}; {}", b.error().Message(), hint), b.error());
    }
    return b.error();
  }
  // substr stops at the end of a shorter string, so a reply without a SHA gives an empty text and
  // no exception.
  const std::string commit = b->SHA.substr(0, 7);
  if (o.source.empty()) {
    env.done(fmt::format("Created branch {} in {} at {}", name, t.Repo, commit));
  } else {
    env.done(fmt::format("Created branch {} from {} in {} at {}", name, o.source, t.Repo, commit));
  }
  return env.jsonResult(*b);
}

std::unique_ptr<cli::Command> branchCreateCommand(application& app, runFunc<branchCreateOptions> run) {
  auto o = std::make_shared<branchCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <branch>";
  cmd->Long =
      "Create a branch on the server from another branch, a tag or a commit; the default\n"
      "branch unless --source names one.\n\n"
      "In a clone, a --source that is no branch on the server, such as HEAD or a short SHA,\n"
      "names the commit it resolves to in the clone. vn never pushes, so that commit must\n"
      "be pushed first.";
  cmd->Example =
      "# Branch off the default branch\n$ vn branch create feature/login\n"
      "# Branch off a tag\n$ vn branch create hotfix --source v1.0.0\n"
      "# Branch off a commit\n$ vn branch create bisect --source 1a2b3c4";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  // The argument is a name still to be made, so there is nothing to offer; the directive also
  // keeps the shell from proposing file names.
  cmd->ValidArgsFunction = [](cli::Command&, const cli::Args&, std::string_view) {
    return cli::Completions{{}, cli::CompNoFileComp};
  };
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  cmd->Flags().StringVar(&o->source, "source", "s", "",
                         "Branch, tag or commit to start from (default: the default branch)");
  // Branches and tags are both offered, as either can be a source; a commit has to be typed.
  cmd->RegisterFlagCompletionFunc("source", mergeCompletions({completeBranches(app), completeTags(app)}));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// rename ----------------------------------------------------------------------

Error runBranchRename(commandEnv& env, commandOptions& o) {
  const std::string& from = o.args.at(0);
  const std::string& to = o.args.at(1);
  if (auto err = validateBranch(from)) return err;
  if (auto err = validateBranch(to)) return err;
  // An exact comparison, so Main and main count as different names and go on to the server.
  if (from == to) return clierr::Usage("new branch name must differ from the current name");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // No lookup comes first: if the old name is missing or the new one taken, it is left to this
  // call to report it.
  if (auto rerr = branchService(t).Rename(env.ctx(), t.Repo, from, to)) return rerr;
  env.done(fmt::format("Renamed branch {} to {} in {}", from, to, t.Repo));
  return {};
}

std::unique_ptr<cli::Command> branchRenameCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "rename <branch> <new-name>";
  cmd->Example = "# Correct a misspelt branch name\n$ vn branch rename feature/lgoin feature/login";
  cmd->Args = usageArgs(cli::ExactArgs(2));
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  declare(*cmd, {.output = outputKind::text, .reason = "branch rename does not return a resource", .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// delete ----------------------------------------------------------------------

Error runBranchDelete(commandEnv& env, commandOptions& o) {
  // Every name is checked before the first request, so one malformed name stops the batch with
  // nothing deleted.
  for (const auto& name : o.args) {
    if (auto err = validateBranch(name)) return err;
  }
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto branches = branchService(t);
  // With several names, a missing one would otherwise show up halfway, after others were deleted,
  // so all are looked up first. A single name saves that request; its own deletion reports that it
  // is missing.
  if (o.args.size() > 1) {
    if (auto missing = branches.RequireAll(env.ctx(), t.Repo, o.args)) return missing;
  }
  terminal::Confirmation q;
  // One name gives "branch a"; two give "2 branches (a, b)", so the question lists whatever is
  // about to go.
  const std::string what = o.args.size() == 1
                               ? "branch " + o.args[0]
                               : fmt::format("{} branches ({})", o.args.size(), text::Join(o.args, ", "));
  q.Prompt = "Delete " + what + " from " + t.Repo + "?";
  // Asked after the lookup and before the first deletion, so with several names nobody confirms a
  // missing branch, and declining leaves the server as it was.
  if (auto cerr = env.confirm(q)) return cerr;
  // The first function labels an item's failure, the second deletes it, and the third words its
  // success.
  return batchDone(
      env, o.args, [](const std::string& name) { return "delete branch " + name; },
      [&](const std::string& name) -> Result<std::string> {
        // The failure belongs to this one item and gets its label, such as "delete branch c", in
        // front.
        if (auto derr = branches.Delete(env.ctx(), t.Repo, name)) return Fail(derr);
        return name;
      },
      [&](const std::string& name) { return "Deleted branch " + name + " from " + t.Repo; });
}

std::unique_ptr<cli::Command> branchDeleteCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <branch>...";
  cmd->Example = "$ vn branch delete feature/login\n$ vn branch delete old-1 old-2 --yes";
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  cmd->ValidArgsFunction = completeBranches(app);
  // Declares both that the command writes and that it asks first, in line with the env.confirm
  // call in its run.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "branch deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
