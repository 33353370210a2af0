// The runners of one scope (a repository, an organisation, the account or
// the whole instance) and the token that registers new ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/lookups.h"
#include "internal/transport/client.h"
#include "sdk/actions.h"

namespace vn::services {

struct Runner {
  std::int64_t ID = 0;
  std::string Name;
  std::string Status;
  bool Busy = false;
  bool Disabled = false;
  bool Ephemeral = false;
  std::vector<std::string> Labels;
};
VN_RECORD(Runner, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Status, "status"), VN_FIELD(Busy, "busy"),
          VN_FIELD(Disabled, "disabled"), VN_FIELD(Ephemeral, "ephemeral"), VN_FIELD(Labels, "labels"));

struct RegistrationToken {
  std::string Token;
};
VN_RECORD(RegistrationToken, VN_FIELD(Token, "token"));

Runner runnerFrom(const sdk::ActionsRunner& r);

struct Runners {
  transport::Client Client;
  OwnerScope Scope;

  // `disabled` filters the list when set.
  Result<Page<Runner>> List(const Ctx& ctx, std::int64_t size, std::int64_t page, std::optional<bool> disabled) const;
  Result<Runner> View(const Ctx& ctx, std::int64_t id) const;
  Result<Runner> SetDisabled(const Ctx& ctx, std::int64_t id, bool disabled) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;
  Result<services::RegistrationToken> RegistrationToken(const Ctx& ctx) const;
};

}  // namespace vn::services
