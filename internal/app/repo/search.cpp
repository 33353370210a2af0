// vn search repo: one page of the instance's repository search.
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/repo.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/records/repository.h"

namespace vn::app {

namespace {

// Refuses bad flag combinations, copies the options into a service query, then fetches a single
// page and prints it as a table.
Error runSearchRepo(commandEnv& env, searchRepoOptions& o) {
  // Asks whether the flag was typed because o.order holds "asc" by default and so cannot show it.
  if (o.given("order") && o.sort.empty()) return clierr::Usage("--order requires --sort");
  // The callback turns the owner of the rejected --repo value into a suggestion: -R acme/tool
  // proposes "vn search repo --owner acme".
  if (Error err = rejectRepoFlag(env, [](const std::string& owner) { return "vn search repo --owner " + owner; })) {
    return err;
  }
  services::RepositorySearchOptions opt;
  opt.Owner = o.owner;
  opt.Kind = o.kind;
  opt.Sort = o.sort;
  opt.Order = o.order;
  opt.Topic = o.topic;
  // Three states matter here: untyped leaves the filter unset, --private asks for private
  // repositories and --private=false for public ones. Copying the bool unconditionally would turn
  // the untyped case into a public-only search. The archived filter works the same way.
  if (o.given("private")) opt.Private = o.isPrivate;
  if (o.given("archived")) opt.Archived = o.archived;
  // Words typed separately form one query, so "command" "line" searches for "command line"; no
  // words give an empty query, which the label below allows for.
  opt.Query = text::Join(o.args, " ");
  opt.Limit = o.limit;
  opt.Page = o.page;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = repositoriesOf(t).Search(env.ctx(), opt);
  if (!page) return page.error();
  // Shared by the table's context and its empty message, which reads for example "no repositories
  // matching command line".
  const std::string label = opt.Query.empty() ? "repositories" : "repositories matching " + opt.Query;
  listSpec<services::Repository> spec;
  spec.Columns = repositoryColumns();
  spec.Row = repositoryRow;
  spec.Empty = "no " + label;
  spec.Context = label;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

}  // namespace

std::unique_ptr<cli::Command> searchRepoCommand(application& app, runFunc<searchRepoOptions> run) {
  // The default runner is local to this file and cannot be named in the header's default argument,
  // so an empty function stands for it there; a caller may pass its own.
  if (!run) run = runSearchRepo;
  // The flags below keep addresses of fields in this object, so it must outlive this function;
  // that is why it is shared with bindRun.
  auto o = std::make_shared<searchRepoOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "repo [<query>...]";
  cmd->Long = "Search the names and descriptions of repositories, or their topics with --topic.";
  cmd->Example =
      "# Repositories about a command-line tool\n"
      "$ vn search repo command line\n"
      "\n"
      "# The archived repositories of an organization\n"
      "$ vn search repo --owner ORG --archived\n"
      "\n"
      "# By topic, most recently updated first\n"
      "$ vn search repo cli --topic --sort updated --order desc";
  pageFlags(*cmd, &o->limit, &o->page);
  auto& f = cmd->Flags();
  f.StringVar(&o->owner, "owner", "", "", "Only repositories of this user or organization");
  enumFlag(*cmd, &o->kind, "type", "", "", "Only repositories of this kind", {"fork", "source", "mirror"});
  enumFlag(*cmd, &o->sort, "sort", "", "", "Sort by (default: alphabetical, your own repositories first)",
           {"alpha", "created", "updated", "size", "id"});
  enumFlag(*cmd, &o->order, "order", "", "asc", "Sort order (requires --sort)", {"asc", "desc"});
  f.BoolVar(&o->topic, "topic", "", false, "Match repository topics");
  f.BoolVar(&o->isPrivate, "private", "", false, "Only private repositories (use =false for public)");
  f.BoolVar(&o->archived, "archived", "", false, "Only archived repositories (use =false for active)");
  cmd->RegisterFlagCompletionFunc("owner", completeOrgs(app));
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Repository>(), .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
