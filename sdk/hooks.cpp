// Webhook endpoints in their four scopes.
#include "sdk/hooks.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {
namespace {

struct testBody {
  std::string Ref;
};
VN_RECORD(testBody, VN_FIELD(Ref, "ref"));

Answer<std::vector<Hook>> list(Client& c, const Context& ctx, std::string_view path, ListOptions lo,
                               transport::QueryValues extra = {}) {
  lo.setDefaults();
  auto q = lo.getURLQuery();
  for (auto& [k, v] : extra) q[k] = v;
  return parsed<std::vector<Hook>>(c, ctx, "GET", fmt::format("{}?{}", path, encodeQuery(q)), nullptr, nullptr,
                                   listCapacity(lo.PageSize));
}

Answer<Hook> create(Client& c, const Context& ctx, const std::string& path, const CreateHookOption& opt,
                    bool validate) {
  if (validate)
    if (auto err = opt.Validate()) return noSend<Hook>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Hook>(body.error());
  return parsed<Hook>(c, ctx, "POST", path, &jsonHeader(), *body);
}

Answer<> edit(Client& c, const Context& ctx, const std::string& path, const EditHookOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return c.doRequestWithStatusHandleAuth(ctx, "PATCH", path, &jsonHeader(), *body);
}

}  // namespace

Error CreateHookOption::Validate() const {
  if (Type.empty()) return errors::New("hook type needed");
  return {};
}

Answer<std::vector<Hook>> HooksService::ListOrgHooks(const Context& ctx, std::string org, ListHooksOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Hook>>(err);
  return list(*client, ctx, fmt::format("/orgs/{}/hooks", org), opt.List);
}
Answer<Hook> HooksService::GetOrgHook(const Context& ctx, std::string org, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Hook>(err);
  return parsed<Hook>(*client, ctx, "GET", fmt::format("/orgs/{}/hooks/{}", org, id));
}
Answer<Hook> HooksService::CreateOrgHook(const Context& ctx, std::string org, const CreateHookOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Hook>(err);
  return create(*client, ctx, fmt::format("/orgs/{}/hooks", org), opt, true);
}
Answer<> HooksService::EditOrgHook(const Context& ctx, std::string org, std::int64_t id, const EditHookOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return edit(*client, ctx, fmt::format("/orgs/{}/hooks/{}", org, id), opt);
}
Answer<> HooksService::DeleteOrgHook(const Context& ctx, std::string org, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/orgs/{}/hooks/{}", org, id), nullptr,
                                               nullptr);
}

Answer<std::vector<Hook>> HooksService::ListMyHooks(const Context& ctx, ListHooksOptions opt) {
  return list(*client, ctx, "/user/hooks", opt.List);
}
Answer<Hook> HooksService::GetMyHook(const Context& ctx, std::int64_t id) {
  return parsed<Hook>(*client, ctx, "GET", fmt::format("/user/hooks/{}", id));
}
Answer<Hook> HooksService::CreateMyHook(const Context& ctx, const CreateHookOption& opt) {
  return create(*client, ctx, "/user/hooks", opt, true);
}
Answer<> HooksService::EditMyHook(const Context& ctx, std::int64_t id, const EditHookOption& opt) {
  return edit(*client, ctx, fmt::format("/user/hooks/{}", id), opt);
}
Answer<> HooksService::DeleteMyHook(const Context& ctx, std::int64_t id) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/user/hooks/{}", id), nullptr, nullptr);
}

Answer<std::vector<Hook>> HooksService::ListRepoHooks(const Context& ctx, std::string owner, std::string repo,
                                                      ListHooksOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Hook>>(err);
  return list(*client, ctx, fmt::format("/repos/{}/{}/hooks", owner, repo), opt.List);
}
Answer<Hook> HooksService::GetRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Hook>(err);
  return parsed<Hook>(*client, ctx, "GET", fmt::format("/repos/{}/{}/hooks/{}", owner, repo, id));
}
Answer<Hook> HooksService::CreateRepoHook(const Context& ctx, std::string owner, std::string repo,
                                          const CreateHookOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Hook>(err);
  return create(*client, ctx, fmt::format("/repos/{}/{}/hooks", owner, repo), opt, false);
}
Answer<> HooksService::EditRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                    const EditHookOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return edit(*client, ctx, fmt::format("/repos/{}/{}/hooks/{}", owner, repo, id), opt);
}
Answer<> HooksService::DeleteRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/hooks/{}", owner, repo, id),
                                               nullptr, nullptr);
}
Answer<> HooksService::TestWebhook(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                   std::string ref) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto body = jsonBody(testBody{std::move(ref)});
  if (!body) return noSend<None>(body.error());
  return expectStatus(client->getStatusCode(ctx, "POST", fmt::format("/repos/{}/{}/hooks/{}/tests", owner, repo, id),
                                            &jsonHeader(), *body));
}

Answer<std::vector<Hook>> HooksService::ListGlobalHooks(const Context& ctx, ListGlobalHooksOptions opt) {
  transport::QueryValues extra;
  if (!opt.Type.empty()) extra["type"] = {opt.Type};
  return list(*client, ctx, "/admin/hooks", opt.List, std::move(extra));
}
Answer<Hook> HooksService::GetGlobalHook(const Context& ctx, std::int64_t id) {
  return parsed<Hook>(*client, ctx, "GET", fmt::format("/admin/hooks/{}", id));
}
Answer<Hook> HooksService::CreateGlobalHook(const Context& ctx, const CreateHookOption& opt) {
  return create(*client, ctx, "/admin/hooks", opt, true);
}
Answer<Hook> HooksService::EditGlobalHook(const Context& ctx, std::int64_t id, const EditHookOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<Hook>(body.error());
  return parsed<Hook>(*client, ctx, "PATCH", fmt::format("/admin/hooks/{}", id), &jsonHeader(), *body);
}
Answer<> HooksService::DeleteGlobalHook(const Context& ctx, std::int64_t id) {
  return expectStatus(client->getStatusCode(ctx, "DELETE", fmt::format("/admin/hooks/{}", id), nullptr, nullptr));
}

}  // namespace vn::sdk
