// The repository service's ways of bringing a repository into being other
// than a plain create: from a template, by import, and the template lists a
// new repository can start from.
#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/lookups.h"
#include "internal/services/organizations.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "internal/transport/redact.h"

namespace vn::services {

// Resolves the owner, posts the request, then sorts failures from the most specific cause to the
// least. The order matters: a malformed template name is ruled out first, then a 404 is pinned on
// the template or on the owner, then the server's text is searched, and Classify takes whatever is
// left.
Result<Repository> Repositories::Generate(const Ctx& ctx, const std::string& templateRepository,
                                          const RepositoryTemplateOptions& o) const {
  // The endpoint wants an owner even for the account's own repository.
  std::string owner = o.Owner;
  if (owner.empty()) {
    // A failed account read ends the call here, before any create request is sent.
    auto me = CurrentAccount(ctx, Client);
    if (!me) return Fail(me.error());
    owner = *me;
  }
  sdk::CreateRepoFromTemplateOption opt;
  opt.Owner = owner;
  opt.Name = o.Name;
  opt.Description = o.Description;
  opt.Private = o.Private;
  opt.GitContent = o.Content;
  opt.Topics = o.Topics;
  opt.GitHooks = o.GitHooks;
  opt.Webhooks = o.Webhooks;
  opt.Avatar = o.Avatar;
  opt.Labels = o.Labels;
  opt.DefaultBranch = o.DefaultBranch;
  auto r = repoCall(ctx, Client, templateRepository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& from, const std::string& name) {
                      return api.Repositories.CreateRepoFromTemplate(c, from, name, opt);
                    });
  // The answer may hold no repository even on success; a default one is then converted, so the
  // caller gets empty fields instead of an error.
  if (r) return repositoryFrom(r->value_or(sdk::Repository{}));
  const Error& err = r.error();
  // If the name cannot be split into owner and repository, the error is about the name itself and
  // goes back unchanged, without a further lookup.
  if (!splitRepository(templateRepository)) return Fail(err);
  // A 404 can mean the template or the target owner, so the template is looked up again. If "o/t"
  // is still readable and the owner is "ghost", the blame falls on organization "ghost".
  if (hasStatus(err, 404)) {
    Error gone = missingRepository(ctx, Client, templateRepository);
    if (gone) return Fail(notFound("template repository", templateRepository, "", err));
    return Fail(notFound("organization", text::Quote(owner), "", err));
  }
  // Only the server's text tells this case apart, for example "o/t is not a template repo". A
  // change to the searched phrase would send it to Classify instead.
  if (const auto* a = apiError(err); a && a->RawMessage.find("not a template") != std::string::npos) {
    return Fail(Error::Make<NotTemplateError>(templateRepository, err));
  }
  return Fail(Classify(err, "repository", "", ""));
}

// Reduces each license entry to its key, keeping the server's order.
Result<std::vector<std::string>> Repositories::Licenses(const Ctx& ctx) const {
  auto a = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Templates.ListLicenses(c); });
  if (a.Err) return Fail(a.Err);
  std::vector<std::string> keys;
  keys.reserve(a.Value.size());
  for (const auto& entry : a.Value) {
    keys.push_back(entry.Key);
  }
  return keys;
}

Result<std::vector<std::string>> Repositories::Gitignores(const Ctx& ctx) const {
  auto a = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Templates.ListGitignores(c); });
  if (a.Err) return Fail(a.Err);
  // The explicit move is needed because a.Value is a member, not a local variable, and a plain
  // return would copy the list.
  return std::move(a.Value);
}

Result<std::vector<std::string>> Repositories::LabelTemplates(const Ctx& ctx) const {
  auto a = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Templates.ListLabels(c); });
  if (a.Err) return Fail(a.Err);
  return std::move(a.Value);
}

// Each loader fills one field of its own and only after its read has succeeded, so a failed list
// stays empty while the others are kept. The caller must look at both the choices and the error: a
// set error does not mean that nothing loaded.
Partial<RepositoryCreateChoices> Repositories::CreateChoices(const Ctx& ctx) const {
  RepositoryCreateChoices out;
  const Organizations orgs{Client};
  // The loaders hold out, orgs and ctx by reference, so they must all be finished when
  // loadTogether returns, because out is moved away right after.
  Error err = loadTogether(ctx.ctx(), {
                                          [&]() -> Error {
                                            // Names are copied only once the complete list is
                                            // there, so a failure on a later page leaves no
                                            // partial list of organizations.
                                            auto all = listEvery<Organization>(
                                                ctx.ctx(), 50, [&](std::int64_t size, std::int64_t page) {
                                                  return orgs.List(ctx, true, "", size, page);
                                                });
                                            if (!all) return all.error();
                                            for (const auto& org : *all) out.Organizations.push_back(org.Name);
                                            return Error();
                                          },
                                          [&]() -> Error {
                                            auto keys = Licenses(ctx);
                                            if (!keys) return keys.error();
                                            out.Licenses = std::move(*keys);
                                            return Error();
                                          },
                                          [&]() -> Error {
                                            auto names = Gitignores(ctx);
                                            if (!names) return names.error();
                                            out.Gitignores = std::move(*names);
                                            return Error();
                                          },
                                      });
  return {std::move(out), err};
}

Result<Repository> Repositories::Migrate(const Ctx& ctx, const RepositoryMigrationOptions& o) const {
  // An import takes as long as the source needs: only its own bound applies.
  Ctx c = transport::WithSecrets(transport::UnboundedResponse(ctx), {o.AuthPassword, o.AuthToken});
  CancelFunc release;
  // Zero or a negative value adds no deadline and leaves release empty.
  if (o.Timeout > Clock::duration::zero()) {
    auto [timed, cancel] = WithTimeout(c.ctx(), o.Timeout);
    c = c.WithContext(timed);
    release = cancel;
  }
  sdk::MigrateRepoOption opt;
  opt.RepoName = o.Name;
  opt.RepoOwner = o.Owner;
  opt.CloneAddr = o.CloneURL;
  opt.Service = o.Service;
  opt.AuthUsername = o.AuthUser;
  opt.AuthPassword = o.AuthPassword;
  opt.AuthToken = o.AuthToken;
  opt.Mirror = o.Mirror;
  opt.Private = o.Private;
  opt.Description = o.Description;
  opt.Wiki = o.Wiki;
  opt.Milestones = o.Milestones;
  opt.Labels = o.Labels;
  opt.Issues = o.Issues;
  opt.PullRequests = o.PullRequests;
  opt.Releases = o.Releases;
  opt.MirrorInterval = o.MirrorInterval;
  opt.LFS = o.LFS;
  opt.LFSEndpoint = o.LFSEndpoint;
  auto a = call(c, Client, [&](const Ctx& x, sdk::Client& api) { return api.Repositories.MigrateRepo(x, opt); });
  // Runs before the error check so that the timer is released on success and failure alike; the
  // test is needed because release is empty when no deadline was set.
  if (release) release();
  if (a.Err) return Fail(a.Err);
  return repositoryFrom(a.Value);
}

}  // namespace vn::services
