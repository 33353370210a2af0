// The webhooks of a repository, an organisation, the signed-in account or
// the whole instance, with their delivery URLs redacted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/lookups.h"
#include "sdk/hooks.h"

namespace vn::services {

struct Webhook {
  std::int64_t ID = 0;
  std::string Type;
  std::string URL;
  std::string ContentType;
  bool Active = false;
  std::vector<std::string> Events;
  std::string BranchFilter;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(Webhook, VN_FIELD(ID, "id"), VN_FIELD(Type, "type"), VN_FIELD(URL, "url"),
          VN_FIELD(ContentType, "content_type"), VN_FIELD(Active, "active"), VN_FIELD(Events, "events"),
          VN_FIELD(BranchFilter, "branch_filter"), VN_FIELD(CreatedAt, "created_at"),
          VN_FIELD(UpdatedAt, "updated_at"));

struct WebhookOptions {
  std::string Type;
  std::optional<std::map<std::string, std::string>> Config;
  std::optional<std::vector<std::string>> Events;
  std::optional<bool> Active;
  std::optional<std::string> BranchFilter;
  // Present but empty: no header.
  std::optional<std::string> AuthorizationHeader;
};

// Each group event and the member events it stands for; built on first use.
const std::vector<std::pair<std::string, std::vector<std::string>>>& webhookEventGroups();

// The delivery URL without user information, fragment and query content,
// and without the path for chat services; "" when it does not parse.
std::string redactURL(std::string_view url, std::string_view type);
// The server's events in the names creation accepts.
std::vector<std::string> narrowedEvents(const std::vector<std::string>& events);
Webhook webhookFrom(const sdk::Hook& h, bool reveal);

struct Webhooks {
  transport::Client Client;
  OwnerScope Scope;
  bool RevealURL = false;

  Result<Page<Webhook>> List(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  Result<Webhook> View(const Ctx& ctx, std::int64_t id) const;
  Result<Webhook> Create(const Ctx& ctx, const WebhookOptions& opt) const;
  Result<Webhook> Edit(const Ctx& ctx, std::int64_t id, const WebhookOptions& opt) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;
  Error Test(const Ctx& ctx, std::int64_t id) const;

  Result<sdk::Hook> get(const Ctx& ctx, std::int64_t id) const;
};

}  // namespace vn::services
