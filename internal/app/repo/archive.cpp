// vn repo archive, unarchive and delete.
#include <fmt/format.h>

#include <map>
#include <set>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/text/text.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

const char* const repositoryArguments =
    "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a URL.\n"
    "Without an argument, the repository of the current Git clone is used.";

// Called when the repository is already in the requested state, so its own flag picks the wording:
// an archived one reads "is already archived", any other "is not archived".
void warnArchived(commandEnv& env, const services::Repository& r) {
  env.warn(r.FullName + (r.Archived ? " is already archived" : " is not archived"));
}

std::string verbed(bool archive) { return archive ? "Archived" : "Unarchived"; }

// Sets nothing but the archived flag, so the request body is just {"archived":true} or
// {"archived":false} and other settings of the repository stay as they are.
services::RepositoryEdit archiving(bool archive) {
  services::RepositoryEdit e;
  e.Archived = archive;
  return e;
}

// Handles zero or one argument. The repository is read before the question is asked, so one
// already in the requested state needs no confirmation and gets no edit.
Error archiveOne(commandEnv& env, repoArchiveOptions& o) {
  if (Error err = repositoryArgument(env, o.args)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // The suffix is nonempty when the repository was inferred from the clone rather than named.
  // Passing o.archive turns on the refusal of --yes for an inferred repository; unarchiving is not
  // guarded that way.
  auto suffix = inferredRepository(env, o, "archive", o.archive, t);
  if (!suffix) return suffix.error();
  auto repos = repositoriesOf(t);
  auto r = repos.View(env.ctx(), t.Repo);
  if (!r) return r.error();
  if (r->Archived == o.archive) {
    warnArchived(env, *r);
    return env.jsonResult(*r);
  }
  if (o.archive) {
    terminal::Confirmation c;
    c.Prompt = "Archive " + t.Repo + *suffix + "? It becomes read-only.";
    c.NonTTY = "archive " + t.Repo;
    // Plain --yes would be refused for an inferred repository, so the advice spells out the whole
    // command with the repository named.
    if (!suffix->empty()) c.Rerun = "vn repo archive " + explicitRepository(env, t) + " --yes";
    if (Error e = env.confirm(c)) return e;
  }
  auto changed = repos.Edit(env.ctx(), t.Repo, archiving(o.archive));
  if (!changed) return changed.error();
  // Both the message and the JSON need a name, so an answer without one gets the name that was
  // asked for.
  if (changed->FullName.empty()) changed->FullName = t.Repo;
  env.done(fmt::format("{} repository {}", verbed(o.archive), changed->FullName));
  return env.jsonResult(*changed);
}

// Handles two or more arguments with a single confirmation. Every argument is parsed before the
// question, so "o/a a/b/c/d" ends as a usage error and o/a stays untouched. After the confirmation
// each item stands alone, and one failure does not undo or stop the others.
Error archiveRepositories(commandEnv& env, repoArchiveOptions& o) {
  if (!env.global().repo.empty()) return clierr::Usage("repository arguments cannot be combined with --repo");
  auto [snap, loadErr] = env.loadSettings();
  if (loadErr) return loadErr;
  auto hosts = env.repositoryHosts(snap);
  if (!hosts) return hosts.error();
  std::vector<settings::RepositoryRef> refs;
  for (const auto& arg : o.args) {
    auto ref = settings::ParseRepository(arg, *hosts);
    if (!ref) return clierr::Wrap(clierr::Exit::Usage, ref.error());
    refs.push_back(*ref);
  }
  const std::string list = text::Join(o.args, ", ");
  if (o.archive) {
    terminal::Confirmation c;
    c.Prompt = fmt::format("Archive {} repositories ({})? They become read-only.", o.args.size(), list);
    c.NonTTY = "archive " + list;
    if (Error e = env.confirm(c)) return e;
  }
  // Saves resolving the same instance again for each argument.
  std::map<std::string, target> resolved;  // by instance text
  // Filled by the run function and read by the report function, which gets just the repository and
  // could not otherwise tell an edit from one that was not needed.
  std::set<std::string> already;
  // Items are indices because each one needs both the parsed reference and the text as typed, and
  // the two lists run in parallel.
  std::vector<std::size_t> items;
  for (std::size_t i = 0; i < o.args.size(); ++i) items.push_back(i);
  auto run = [&](std::size_t i) -> Result<services::Repository> {
    const auto& ref = refs[i];
    target t;
    if (auto found = resolved.find(ref.Host); found != resolved.end()) {
      // This is a copy, so setting its repository below leaves the stored target as it was for the
      // next argument.
      t = found->second;
      // A bare NAME has no owner, so it is completed through the account of this instance.
      if (ref.Owner.empty()) {
        auto named = env.accountRepo(ref.Name, t);
        if (!named) return Fail(named.error());
        t.Repo = *named;
      } else {
        t.Repo = ref.Owner + "/" + ref.Name;
      }
    } else {
      auto [made, err] = env.resolveRequest(
          {.needsRepo = true, .withClient = true, .repo = o.args[i], .repoSource = "argument"});
      if (err) return Fail(err);
      t = made;
      // Stored under the host as parsed from the argument and as resolved, so a later argument
      // that spells it either way finds the entry.
      resolved[ref.Host] = t;
      resolved[t.Host] = t;
    }
    auto repos = repositoriesOf(t);
    auto r = repos.View(env.ctx(), t.Repo);
    if (!r) return Fail(r.error());
    if (r->Archived == o.archive) {
      // Recorded under the server's full name, the same key the report function looks up.
      already.insert(r->FullName);
      return r;
    }
    auto changed = repos.Edit(env.ctx(), t.Repo, archiving(o.archive));
    if (changed && changed->FullName.empty()) changed->FullName = t.Repo;
    return changed;
  };
  auto outcome = applyBatch(
      env, items, [&](std::size_t i) { return o.args[i]; }, run,
      [&](const services::Repository& r) {
        if (already.count(r.FullName)) {
          warnArchived(env, r);
        } else {
          env.done(fmt::format("{} repository {}", verbed(o.archive), r.FullName));
        }
      });
  auto errs = std::move(outcome.errors);
  // The results are written even when some items failed, and a failure to write them is joined to
  // the item errors instead of hiding them.
  errs.push_back(writeBatchJSON(env, items.size(), outcome.results));
  return errors::Join(std::move(errs));
}

}  // namespace

// With no argument or one, the single path applies, which can fall back to the current clone. The
// batch path needs every repository named.
Error runRepoArchive(commandEnv& env, repoArchiveOptions& o) {
  if (o.args.size() >= 2) return archiveRepositories(env, o);
  return archiveOne(env, o);
}

// Nothing is read first, so a missing repository shows up as the error of the deletion itself. The
// guard against --yes with an inferred repository is switched on unconditionally here.
Error runRepoDelete(commandEnv& env, repoDeleteOptions& o) {
  if (Error err = repositoryArgument(env, o.args)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto suffix = inferredRepository(env, o, "delete", true, t);
  if (!suffix) return suffix.error();
  terminal::Confirmation c;
  c.Prompt = "Delete " + t.Repo + *suffix + "? This cannot be undone.";
  // Asks for the full OWNER/NAME to be typed instead of a plain yes.
  c.Typed = t.Repo;
  c.NonTTY = "delete " + t.Repo;
  if (!suffix->empty()) c.Rerun = "vn repo delete " + explicitRepository(env, t) + " --yes";
  if (Error e = env.confirm(c)) return e;
  if (Error e = repositoriesOf(t).Delete(env.ctx(), t.Repo)) return e;
  env.done("Deleted repository " + t.Repo);
  return Error();
}

std::unique_ptr<cli::Command> repoArchiveCommand(application& app, bool archive, runFunc<repoArchiveOptions> run) {
  auto o = std::make_shared<repoArchiveOptions>();
  // One builder serves both commands. This value is set here and not by a flag, and it later picks
  // the verb, the edit and whether a question is asked.
  o->archive = archive;
  auto cmd = std::make_unique<cli::Command>();
  if (archive) {
    cmd->Use = "archive [<repository>...]";
    cmd->Long =
        "Archive a repository. An archived repository is read-only: nobody can push to it or change its\n"
        "issues, pull requests, releases or wiki until it is unarchived with vn repo unarchive.";
    cmd->Example =
        "# Archive a repository\n"
        "$ vn repo archive owner/repo\n\n"
        "# Archive without a prompt; scripts must name the repository\n"
        "$ vn repo archive owner/repo --yes\n\n"
        "# Archive several repositories after one confirmation\n"
        "$ vn repo archive my-org/old-api my-org/old-web";
  } else {
    cmd->Use = "unarchive [<repository>...]";
    cmd->Long = "Unarchive an archived repository, so that it accepts pushes and changes again.";
    cmd->Example = "$ vn repo unarchive owner/repo";
  }
  cmd->Args = nonBlankArgs(cli::ArbitraryArgs, {"repository"});
  cmd->ValidArgsFunction = completeRepos(app);
  // Only archiving declares a confirmation, matching the run functions, which skip the question
  // when unarchiving.
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = archive, .arguments = repositoryArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> repoDeleteCommand(application& app, runFunc<repoDeleteOptions> run) {
  auto o = std::make_shared<repoDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete [<repository>]";
  cmd->Long = "Delete a repository with its issues, pull requests, releases and wiki. This cannot be undone.";
  cmd->Example =
      "# Delete a repository after typing its name\n"
      "$ vn repo delete owner/repo\n\n"
      "# Delete without a prompt\n"
      "$ vn repo delete owner/repo --yes";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  // The reason is the text a user sees when asking for --json here.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "repository deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = repositoryArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
