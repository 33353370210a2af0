// vn repo list.
#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/repo.h"
#include "internal/app/frame/select.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/records/repository.h"

namespace vn::app {

// The cells must follow the order of repositoryColumns: name, description, info, updated.
std::vector<terminal::Cell> repositoryRow(const services::Repository& r) {
  std::vector<std::string> info{visibilityWord(r)};
  for (auto& word : stateWords(r)) info.push_back(std::move(word));
  terminal::Cell updated;
  // The text is set only when the time could be parsed. A repository with no update time, or with
  // one that cannot be read, gets an empty cell.
  if (r.UpdatedAt) {
    updated.Time = data::ParseTime(*r.UpdatedAt);
    if (!updated.Time.IsZero()) updated.Text = *r.UpdatedAt;
  }
  return {{.Text = r.FullName, .Link = r.URL}, {.Text = r.Description}, {.Text = text::Join(info, ", ")}, updated};
}

// Only the description is flexible, so it is the column that adapts to the width.
std::vector<terminal::Column> repositoryColumns() {
  return {{.Header = "Name"}, {.Header = "Description", .Flex = true}, {.Header = "Info"}, {.Header = "Updated"}};
}

namespace {

// The noun phrase of the count line: "forks owned by ORG".
std::string listContext(const repoListOptions& o, const std::string& owner) {
  std::string noun = o.kind == "fork"     ? "forks"
                     : o.kind == "mirror" ? "mirrors"
                     : o.kind == "source" ? "source repositories"
                                          : "repositories";
  // At most one of the owner, starred and watched is set, as runRepoList refuses combinations, so
  // the order of these tests decides nothing. The kind combines with each of them: fork with
  // --starred gives "starred forks".
  if (!owner.empty()) return noun + " owned by " + owner;
  if (o.starred) return "starred " + noun;
  if (o.watched) return "watched " + noun;
  return noun + " you can access";
}

}  // namespace

// Conflicts between flags are refused before the target is resolved. One page is then fetched with
// the filters and goes either to the selection or to the table.
Error runRepoList(commandEnv& env, repoListOptions& o) {
  if (Error err = rejectRepoFlag(env, [](const std::string& owner) { return "vn repo list " + owner; })) return err;
  if (Error err = env.checkSelect(o.given, o.select)) return err;
  // Three states: unset leaves archived repositories unfiltered, true keeps only those, and false
  // leaves them out.
  std::optional<bool> archived;
  // --archived=false means the same as --no-archived. The flag's value is false by default, so
  // given is needed to tell the two apart; without it each plain list would hide archived
  // repositories.
  const bool notArchived = o.notArchived || (o.given("archived") && !o.archived);
  if (o.archived && notArchived) return clierr::Usage("--archived cannot be combined with --no-archived");
  if (o.archived) archived = true;
  if (notArchived) archived = false;
  if (Error err = requireNames("topic", "", {&o.topics})) return err;
  const std::string owner = o.args.empty() ? "" : o.args[0];
  // Each source is a different list on the server, so only one can be read. "my-org --starred"
  // gives "an owner argument cannot be combined with --starred"; if all three are present, the
  // message names the first two.
  std::vector<std::string> sources;
  if (!owner.empty()) sources.emplace_back("an owner argument");
  if (o.starred) sources.emplace_back("--starred");
  if (o.watched) sources.emplace_back("--watched");
  if (sources.size() > 1) return clierr::Usage(sources[0] + " cannot be combined with " + sources[1]);

  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::RepositoryListOptions opt;
  opt.Owner = owner;
  opt.Kind = o.kind;
  opt.Starred = o.starred;
  opt.Watched = o.watched;
  opt.Limit = o.limit;
  opt.Page = o.page;
  opt.Visibility = o.visibility;
  opt.Archived = archived;
  opt.Topics = o.topics;
  opt.Language = o.language;
  auto page = repositoriesOf(t).ListPage(env.ctx(), opt);
  if (!page) return page.error();
  // An empty page skips the selection even with --select, so that the message for an empty list is
  // shown instead of a choice among nothing.
  if (o.select && !page->Items.empty()) {
    std::vector<selectItem> items;
    for (const auto& r : page->Items) items.push_back({.FullName = r.FullName});
    return env.runSelection(items, t.Host, repoSelection(), static_cast<int>(o.page), page->More);
  }
  listSpec<services::Repository> spec;
  spec.Columns = repositoryColumns();
  spec.Row = repositoryRow;
  spec.Context = listContext(o, owner);
  // Built from the context so that both lines use the same words: with --starred alone, "no
  // starred repositories".
  spec.Empty = "no " + spec.Context;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> repoListCommand(application& app, runFunc<repoListOptions> run) {
  // The flags below write through plain pointers into these options, so the object is shared with
  // bindRun and not left to this function.
  auto o = std::make_shared<repoListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list [<owner>]";
  cmd->Long =
      "List the repositories you can access, those of a user or organization, or the repositories you\n"
      "starred or watch.\n\n"
      "Vorna cannot filter these lists, so --type, --visibility, --archived, --no-archived, --topic and\n"
      "--language make vn read pages until the one asked for is full. --topic can be repeated and every\n"
      "topic must match; a repository has one main language, as Vorna counts it, that --language matches\n"
      "without regard to case.";
  cmd->Example =
      "# List the repositories you can access\n"
      "$ vn repo list\n\n"
      "# List the public repositories in one language that are not archived\n"
      "$ vn repo list --visibility public --language go --no-archived\n\n"
      "# List an organization's repositories that carry two topics\n"
      "$ vn repo list my-org --topic cli --topic tools\n\n"
      "# List an organization's forks\n"
      "$ vn repo list my-org --type fork\n\n"
      "# List your starred repositories as JSON\n"
      "$ vn repo list --starred --json full_name,url";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"owner"});
  // Completion offers organizations only, although the name of a user is accepted as well.
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  pageFlags(*cmd, &o->limit, &o->page);
  auto& f = cmd->Flags();
  // listContext compares against these same words. A kind added here without a case there would be
  // counted simply as "repositories".
  enumFlag(*cmd, &o->kind, "type", "", "", "Only list repositories of this kind", {"fork", "source", "mirror"});
  enumFlag(*cmd, &o->visibility, "visibility", "", "", "Only list repositories that are public, internal or private",
           {"public", "internal", "private"});
  // Two separate flags, neither of which changes the other; runRepoList merges them into one
  // filter and refuses the contradiction.
  f.BoolVar(&o->archived, "archived", "", false, "Only list archived repositories");
  f.BoolVar(&o->notArchived, "no-archived", "", false, "Leave out archived repositories");
  f.StringSliceVar(&o->topics, "topic", "", {}, "Only list repositories with this `topic` (repeatable)");
  f.StringVar(&o->language, "language", "l", "", "Only list repositories whose main `language` is this");
  f.BoolVar(&o->starred, "starred", "", false, "List your starred repositories");
  f.BoolVar(&o->watched, "watched", "", false, "List the repositories you watch");
  selectFlag(*cmd, &o->select);
  declare(*cmd, {.output = outputKind::fields, .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
