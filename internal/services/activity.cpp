#include "internal/services/activity.h"

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

constinit const errors::Sentinel ErrOrganizationFeedNarrowed(
    "the feed of an organization cannot be narrowed to what it did");

Activity activityFrom(const sdk::Activity& a) {
  Activity out;
  out.ID = a.ID;
  out.Type = a.OpType;
  if (a.ActUser) out.Actor = a.ActUser->UserName;
  if (a.Repo) out.Repository = a.Repo->FullName;
  out.Ref = a.RefName;
  out.Content = a.Content;
  out.Private = a.IsPrivate;
  out.CommentID = a.CommentID;
  out.CreatedAt = timestamp(a.Created);
  return out;
}

Result<Page<Activity>> Activities::ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page,
                                            const std::string& repository, const std::string& owner,
                                            const std::string& day, bool onlyPerformedBy) const {
  std::string kind = "repository", key = repository, name = owner;
  std::pair<std::string, std::string> parts;
  bool org = false;
  if (repository.empty()) {
    if (!owner.empty()) {
      auto found = organization(ctx, Client, owner);
      if (!found) return Fail(found.error());
      org = found->Found;
    } else {
      auto me = CurrentAccount(ctx, Client);
      if (!me) return Fail(me.error());
      name = *me;
    }
    if (org && onlyPerformedBy) return Fail(ErrOrganizationFeedNarrowed);
    kind = org ? "organization" : "user";
    key = text::Quote(name);
  } else {
    auto split = splitRepository(repository);
    if (!split) return Fail(split.error());
    parts = *split;
  }
  PageFetch<Activity> fetch = [&](std::int64_t size, std::int64_t number) -> Result<FetchedPage<Activity>> {
    const auto list = listOptions(size, number);
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      if (!repository.empty()) return api.Activity.ListRepoFeeds(c, parts.first, parts.second, {list, day});
      if (org) return api.Activity.ListOrgFeeds(c, name, {list, day});
      return api.Activity.ListUserFeeds(c, name, {list, onlyPerformedBy, day});
    });
    if (a.Err) return Fail(Classify(a.Err, kind, key, ""));
    FetchedPage<Activity> out;
    for (const auto& entry : a.Value) out.Items.push_back(activityFrom(entry));
    if (a.Resp) out.Nulls = a.Resp->Nulls;
    if (a.Resp && a.Resp->HTTP) out.Header = a.Resp->HTTP->header;
    return out;
  };
  return instancePage<Activity>(ctx, Client, limit, page, fetch);
}

}  // namespace vn::services
