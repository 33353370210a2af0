// Webhooks of an organisation, the signed-in user, a repository or the
// whole instance.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"

namespace vn::sdk {

class Client;

using HookType = std::string;

struct Hook {
  std::int64_t ID = 0;
  std::string Name;
  std::string Type;
  std::string URL;  // not part of the answer
  std::string BranchFilter;
  std::map<std::string, std::string> Config;
  std::vector<std::string> Events;
  std::string AuthorizationHeader;
  bool Active = false;
  Time Updated;
  Time Created;
};
VN_RECORD(Hook, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Type, "type"),
          VN_FIELD(BranchFilter, "branch_filter"), VN_FIELD(Config, "config"), VN_FIELD(Events, "events"),
          VN_FIELD(AuthorizationHeader, "authorization_header"), VN_FIELD(Active, "active"),
          VN_FIELD(Updated, "updated_at"), VN_FIELD(Created, "created_at"));

struct CreateHookOption {
  HookType Type;
  std::optional<std::map<std::string, std::string>> Config;
  std::optional<std::vector<std::string>> Events;
  std::string BranchFilter;
  bool Active = false;
  std::string AuthorizationHeader;
  std::string Name;
  Error Validate() const;
};
VN_RECORD(CreateHookOption, VN_FIELD(Type, "type"), VN_FIELD(Config, "config"), VN_FIELD(Events, "events"),
          VN_FIELD(BranchFilter, "branch_filter"), VN_FIELD(Active, "active"),
          VN_FIELD(AuthorizationHeader, "authorization_header"), VN_FIELD(Name, "name,omitempty"));

struct EditHookOption {
  std::optional<std::map<std::string, std::string>> Config;
  std::optional<std::vector<std::string>> Events;
  std::string BranchFilter;
  std::optional<bool> Active;
  std::string AuthorizationHeader;
  std::optional<std::string> Name;
};
VN_RECORD(EditHookOption, VN_FIELD(Config, "config"), VN_FIELD(Events, "events"),
          VN_FIELD(BranchFilter, "branch_filter"), VN_FIELD(Active, "active"),
          VN_FIELD(AuthorizationHeader, "authorization_header"), VN_FIELD(Name, "name,omitempty"));

struct ListHooksOptions {
  ListOptions List;
};
struct ListGlobalHooksOptions {
  ListOptions List;
  std::string Type;
};

class HooksService {
 public:
  explicit HooksService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<Hook>> ListOrgHooks(const Context& ctx, std::string org, ListHooksOptions opt);
  Answer<Hook> GetOrgHook(const Context& ctx, std::string org, std::int64_t id);
  Answer<Hook> CreateOrgHook(const Context& ctx, std::string org, const CreateHookOption& opt);
  Answer<> EditOrgHook(const Context& ctx, std::string org, std::int64_t id, const EditHookOption& opt);
  Answer<> DeleteOrgHook(const Context& ctx, std::string org, std::int64_t id);

  Answer<std::vector<Hook>> ListMyHooks(const Context& ctx, ListHooksOptions opt);
  Answer<Hook> GetMyHook(const Context& ctx, std::int64_t id);
  Answer<Hook> CreateMyHook(const Context& ctx, const CreateHookOption& opt);
  Answer<> EditMyHook(const Context& ctx, std::int64_t id, const EditHookOption& opt);
  Answer<> DeleteMyHook(const Context& ctx, std::int64_t id);

  Answer<std::vector<Hook>> ListRepoHooks(const Context& ctx, std::string owner, std::string repo,
                                          ListHooksOptions opt);
  Answer<Hook> GetRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  // Not validated: the server judges a missing type.
  Answer<Hook> CreateRepoHook(const Context& ctx, std::string owner, std::string repo, const CreateHookOption& opt);
  Answer<> EditRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                        const EditHookOption& opt);
  Answer<> DeleteRepoHook(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  // Succeeds only on 204.
  Answer<> TestWebhook(const Context& ctx, std::string owner, std::string repo, std::int64_t id, std::string ref);

  Answer<std::vector<Hook>> ListGlobalHooks(const Context& ctx, ListGlobalHooksOptions opt);
  Answer<Hook> GetGlobalHook(const Context& ctx, std::int64_t id);
  Answer<Hook> CreateGlobalHook(const Context& ctx, const CreateHookOption& opt);
  Answer<Hook> EditGlobalHook(const Context& ctx, std::int64_t id, const EditHookOption& opt);
  // Succeeds only on 204.
  Answer<> DeleteGlobalHook(const Context& ctx, std::int64_t id);
};

}  // namespace vn::sdk
