#include "internal/services/admin.h"

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"

namespace vn::services {

CronTask cronTaskFrom(const sdk::CronTask& t) {
  return {t.Name, t.Schedule, timestamp(t.Next), timestamp(t.Prev), t.ExecTimes};
}

Result<Page<Organization>> AdminOrganizations::List(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto got = callPage<sdk::Organization>(
      ctx, Client, size, page,
      [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) { return api.Admin.ListOrgs(c, {o}); });
  if (!got) return Fail(got.error());
  return convertPage<Organization>(*got, organizationFrom);
}

Result<Organization> AdminOrganizations::Create(const Ctx& ctx, const std::string& owner,
                                                const OrganizationOptions& options) const {
  const sdk::CreateOrgOption body = createOrgOption(options);
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.CreateOrg(c, owner, body); });
  if (a.Err) return Fail(Classify(a.Err, "name", text::Quote(options.Name.value_or("")), ""));
  return organizationFrom(a.Value);
}

Result<Page<CronTask>> AdminCron::List(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto got = callPage<sdk::CronTask>(
      ctx, Client, size, page,
      [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) { return api.Admin.ListCronTasks(c, {o}); });
  if (!got) return Fail(got.error());
  return convertPage<CronTask>(*got, cronTaskFrom);
}

Error AdminCron::Run(const Ctx& ctx, const std::string& task) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.RunCronTasks(c, task); });
  return err ? Classify(err, "cron task", text::Quote(task), "") : err;
}

Result<Page<AdminEmail>> AdminEmails::List(const Ctx& ctx, const std::string& query, std::int64_t size,
                                           std::int64_t page) const {
  auto got = callPage<sdk::Email>(ctx, Client, size, page,
                                  [&query](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) {
                                    if (query.empty()) return api.Admin.ListEmails(c, {o});
                                    return api.Admin.SearchEmails(c, {o, query});
                                  });
  if (!got) return Fail(got.error());
  return convertPage<AdminEmail>(*got, [](const sdk::Email& e) {
    return AdminEmail{e.Email, e.Username, e.UserID, e.Primary, e.Verified};
  });
}

}  // namespace vn::services
