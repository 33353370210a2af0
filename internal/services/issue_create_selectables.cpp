// What the issue forms offer: the repository's templates, the people that
// can be assigned, the open milestones and the labels an issue may carry.
#include <fmt/format.h>

#include "internal/services/issues.h"
#include "internal/services/labels.h"
#include "internal/services/lookups.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

IssueTemplate templateFrom(const sdk::IssueTemplate& t) {
  IssueTemplate out;
  out.Name = t.Name;
  out.About = t.About;
  out.Title = t.IssueTitle;
  out.Content = t.MarkdownContent;
  out.Labels = t.IssueLabels;
  out.Form = t.IsForm();
  if (t.IssueRef != "refs/heads/" && t.IssueRef != "refs/tags/") out.Ref = t.IssueRef;
  out.FileName = t.Filename;
  return out;
}

}  // namespace

Result<std::vector<IssueTemplate>> Issues::IssueTemplates(const Ctx& ctx) const {
  auto got = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                        return api.Issues.GetIssueTemplates(c, owner, name);
                      });
  if (!got) return Fail(got.error());
  std::vector<IssueTemplate> out;
  out.reserve(got->size());
  for (const auto& t : *got) out.push_back(templateFrom(t));
  return out;
}

Partial<CreateSelectables> loadMetadataChoices(const Ctx& ctx, const transport::Client& client,
                                               const std::string& repository) {
  CreateSelectables out;
  Error errs[3];
  std::vector<Loader> loads = {
      [&]() -> Error {
        auto users = Repositories{client}.assignees(ctx, repository);
        if (!users) return errs[0] = users.error();
        out.Assignees = std::move(*users);
        return {};
      },
      [&]() -> Error {
        auto open = Milestones{client, repository}.AllIn(ctx, "open");
        if (!open) return errs[1] = open.error();
        out.Milestones = std::move(*open);
        return {};
      },
      [&]() -> Error {
        auto own = Labels{client, repository, ""}.All(ctx);
        if (!own) return errs[2] = own.error();
        out.Labels = std::move(*own);
        const std::string owner = repository.substr(0, repository.find('/'));
        auto org = organization(ctx, client, owner);
        if (!org) return errs[2] = org.error();
        if (!org->Found) return {};
        auto theirs = foundOrganizationLabels(ctx, client, owner);
        if (!theirs) return errs[2] = theirs.error();
        out.Labels.insert(out.Labels.end(), theirs->begin(), theirs->end());
        return {};
      },
  };
  Error err = loadTogether(ctx.ctx(), loads);
  if (ctx.ctx().Done()) return {std::move(out), err};
  return {std::move(out), errors::Join({errs[0], errs[1], errs[2]})};
}

Result<IssueCreateSelectables> Issues::CreateSelectables(const Ctx& ctx) const {
  IssueCreateSelectables out;
  Error choicesErr, templatesErr;
  Error err = loadTogether(ctx.ctx(), {
                                          [&]() -> Error {
                                            auto [choices, e] = loadMetadataChoices(ctx, Client, Repository);
                                            static_cast<struct CreateSelectables&>(out) = std::move(choices);
                                            return choicesErr = e;
                                          },
                                          [&]() -> Error {
                                            auto t = IssueTemplates(ctx);
                                            if (!t) return templatesErr = t.error();
                                            out.Templates = std::move(*t);
                                            return {};
                                          },
                                      });
  if (ctx.ctx().Done() && err) return Fail(err);
  if (choicesErr || templatesErr) return Fail(errors::Join({choicesErr, templatesErr}));
  return out;
}

Partial<struct CreateSelectables> Issues::EditSelectables(const Ctx& ctx) const {
  return loadMetadataChoices(ctx, Client, Repository);
}

}  // namespace vn::services
