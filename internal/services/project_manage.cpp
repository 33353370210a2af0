/*
 * Reads and changes the boards of the place that scope() picks, turning server records into
 * Project through projectFrom. ListPage feeds All and All feeds Find, while CreateUnique and
 * EditUnique compare titles in a list the caller has already read and then go on to Create or
 * Edit. Their check therefore holds as far as that list is complete and recent. Errors pass
 * through classify where no single board is concerned and through classifyProject where one is.
 */
#include "internal/services/project_manage.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

constexpr std::int64_t allBoardsPage = 50;

// A board known by its ID only.
Project byID(std::int64_t id) {
  Project p;
  p.ID = id;
  return p;
}

}  // namespace

Project projectFrom(const sdk::Project& p) {
  Project out;
  out.ID = p.ID;
  out.Title = p.Title;
  out.Description = p.Description;
  out.State = p.State;
  out.Type = p.Type;
  out.CardType = p.CardType;
  out.OpenIssues = p.NumOpenIssues;
  out.ClosedIssues = p.NumClosedIssues;
  out.URL = p.HTMLURL;
  out.CreatedAt = timestamp(p.Created);
  if (p.Updated) out.UpdatedAt = timestamp(*p.Updated);
  return out;
}

std::string ProjectBoards::ScopeText() const {
  if (Account) return "your account";
  if (!Organization.empty()) return Organization;
  return Repository;
}

// Account, Organization and Repository are tested in the same order as in ScopeText and classify;
// a different order here would make messages name another place than the one asked. Only the
// repository form can fail, when its text does not split into owner and name.
Result<sdk::ProjectScope> ProjectBoards::scope() const {
  if (Account) return sdk::CurrentUserProjectScope();
  if (!Organization.empty()) return sdk::OrgProjectScope(Organization);
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  return sdk::RepoProjectScope(parts->first, parts->second);
}

Error ProjectBoards::classify(const Error& err) const {
  if (Account) return Classify(err, "", "", "");
  if (!Organization.empty()) return Classify(err, "organization", text::Quote(Organization), "");
  return Classify(err, "repository", Repository, "");
}

// A board from byID(7) has no title and is named 7; one titled Roadmap is named by its quoted
// title.
Error ProjectBoards::classifyProject(const Error& err, const Project& project) const {
  const std::string key = project.Title.empty() ? fmt::format("{}", project.ID) : text::Quote(project.Title);
  Error out = Classify(err, "project", key, ScopeText());
  const auto* c = errors::As<ConflictError>(out);
  // The hint goes on a copy, as the error node is shared and const. The node test limits this to a
  // conflict that is the outermost error: replacing a wrapped one would drop the text around it.
  if (c && c == out.node() && c->Reason == "closed") {
    auto hinted = std::make_shared<ConflictError>(*c);
    hinted->Hint = "reopen it with vn project reopen";
    return Error(std::shared_ptr<const ErrorNode>(std::move(hinted)));
  }
  return out;
}

NameOrID<Project> ProjectBoards::finder(bool byName) const {
  NameOrID<Project> f;
  f.Kind = "project";
  f.Scope = ScopeText();
  f.ID = [](const Project& p) { return p.ID; };
  f.Name = [](const Project& p) { return p.Title; };
  f.ByName = byName;
  return f;
}

Result<Page<Project>> ProjectBoards::ListPage(const Ctx& ctx, std::int64_t size, const std::string& state,
                                              std::int64_t page) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  auto got = callPage<sdk::Project>(
      ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opts) {
        return api.Projects.ListProjects(c, *where, sdk::ListProjectsOptions{opts, state});
      });
  if (!got) return Fail(classify(got.error()));
  Page<Project> out;
  // The paging facts must be copied along with the items, since All walks the pages through this
  // result.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& p : got->Items) {
    out.Items.push_back(projectFrom(p));
  }
  return out;
}

Result<std::vector<Project>> ProjectBoards::All(const Ctx& ctx) const {
  return listEvery<Project>(ctx.ctx(), allBoardsPage,
                            [&](std::int64_t size, std::int64_t page) { return ListPage(ctx, size, "all", page); });
}

Result<std::vector<Project>> ProjectBoards::Find(const Ctx& ctx, bool byName,
                                                 const std::vector<std::string>& keys) const {
  auto all = All(ctx);
  // ListPage has classified this error already, so it goes on unchanged.
  if (!all) return Fail(all.error());
  return finder(byName).FindAll(*all, keys);
}

Result<Project> ProjectBoards::FindIn(const std::vector<Project>& projects, const std::string& key, bool byName) const {
  return finder(byName).Find(projects, key);
}

Created<Project> ProjectBoards::CreateUnique(const Ctx& ctx, bool force, const std::vector<Project>& projects,
                                             const ProjectOptions& options) const {
  // The lookup is by name, so a board titled 12 is matched by title and not by ID.
  return finder(true).CreateUnique(
      projects, options.Title.value_or(""), force, [&] { return Create(ctx, options); },
      [&](const Project& existing) {
        // The existing board goes through Edit, which has no use for options.Template; the other
        // fields given still change it.
        ProjectOptions change = options;
        change.Title.reset();  // the board keeps its title as stored
        return Edit(ctx, existing.ID, change);
      });
}

Result<Project> ProjectBoards::EditUnique(const Ctx& ctx, const std::vector<Project>& projects, const Project& current,
                                          const ProjectOptions& options) const {
  // A change without a title, such as closing a board, skips the comparison.
  if (options.Title) {
    if (Error err = finder(true).RefuseRename(projects, current, *options.Title)) return Fail(err);
  }
  return Edit(ctx, current.ID, options);
}

Result<Project> ProjectBoards::Create(const Ctx& ctx, const ProjectOptions& options) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  // Unset texts are sent as empty here, and State is left out; Edit passes the optionals on, so
  // that an unset field stays distinct from one set to empty.
  sdk::CreateProjectOption body{options.Title.value_or(""), options.Description.value_or(""), options.Template,
                                options.CardType.value_or("")};
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Projects.CreateProject(c, *where, body); });
  if (a.Err) return Fail(classify(a.Err));
  return projectFrom(a.Value);
}

Result<Project> ProjectBoards::Edit(const Ctx& ctx, std::int64_t id, const ProjectOptions& options) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  sdk::EditProjectOption body{options.Title, options.Description, options.CardType, options.State};
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Projects.EditProject(c, *where, id, body); });
  if (a.Err) return Fail(classifyProject(a.Err, byID(id)));
  return projectFrom(a.Value);
}

Error ProjectBoards::Delete(const Ctx& ctx, std::int64_t id) const {
  auto where = scope();
  if (!where) return where.error();
  Error err = doCall(ctx, Client,
                     [&](const Ctx& c, sdk::Client& api) { return api.Projects.DeleteProject(c, *where, id); });
  // Classification is for failures; a success leaves as the empty Error.
  if (!err) return {};
  return classifyProject(err, byID(id));
}

}  // namespace vn::services
