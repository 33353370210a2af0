// The instance-wide lists only an administrator sees: every organisation,
// the scheduled tasks and every registered e-mail address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/organizations.h"
#include "sdk/admin.h"

namespace vn::services {

struct CronTask {
  std::string Name;  // what Run takes
  std::string Schedule;
  std::optional<std::string> Next;
  std::optional<std::string> Prev;
  std::int64_t ExecTimes = 0;
};
VN_RECORD(CronTask, VN_FIELD(Name, "name"), VN_FIELD(Schedule, "schedule"), VN_FIELD(Next, "next,date-time"),
          VN_FIELD(Prev, "prev,date-time"), VN_FIELD(ExecTimes, "exec_times"));

CronTask cronTaskFrom(const sdk::CronTask& t);

struct AdminEmail {
  std::string Email;
  std::string Username;  // the account holding the address
  std::int64_t UserID = 0;
  bool Primary = false;
  bool Verified = false;
};
VN_RECORD(AdminEmail, VN_FIELD(Email, "email"), VN_FIELD(Username, "username"), VN_FIELD(UserID, "user_id"),
          VN_FIELD(Primary, "primary"), VN_FIELD(Verified, "verified"));

struct AdminOrganizations {
  transport::Client Client;

  // Every organisation of the instance, private ones included.
  Result<Page<Organization>> List(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  Result<Organization> Create(const Ctx& ctx, const std::string& owner, const OrganizationOptions& options) const;
};

struct AdminCron {
  transport::Client Client;

  Result<Page<CronTask>> List(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  // Starts the task now; the server does not wait for it.
  Error Run(const Ctx& ctx, const std::string& task) const;
};

struct AdminEmails {
  transport::Client Client;

  // With a query, the server's search; any non-empty text counts.
  Result<Page<AdminEmail>> List(const Ctx& ctx, const std::string& query, std::int64_t size, std::int64_t page) const;
};

}  // namespace vn::services
