// The accounts of an instance as its administrator reads and changes them,
// and the public user search that completion of user names uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/ssh_keys.h"
#include "sdk/users.h"

namespace vn::services {

struct AdminUser {
  std::int64_t ID = 0;
  std::string Username;
  std::string Email;
  std::string FullName;
  std::string Description;
  std::string Website;
  std::string Location;
  std::string URL;
  bool Admin = false;
  bool Active = false;
  bool Restricted = false;
  bool ProhibitLogin = false;
  std::string Visibility;
  std::optional<std::string> CreatedAt;
};
VN_RECORD(AdminUser, VN_FIELD(ID, "id"), VN_FIELD(Username, "username"), VN_FIELD(Email, "email"),
          VN_FIELD(FullName, "full_name"), VN_FIELD(Description, "description"), VN_FIELD(Website, "website"),
          VN_FIELD(Location, "location"), VN_FIELD(URL, "url"), VN_FIELD(Admin, "admin"), VN_FIELD(Active, "active"),
          VN_FIELD(Restricted, "restricted"), VN_FIELD(ProhibitLogin, "prohibit_login"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(CreatedAt, "created_at,date-time"));

AdminUser adminUserFrom(const sdk::User& u);

// What a create or edit changes; an absent field is never sent, and a
// present false is a revocation.
struct AdminUserOptions {
  std::optional<std::string> Email;
  std::optional<std::string> FullName;
  std::optional<std::string> Description;
  std::optional<std::string> Website;
  std::optional<std::string> Location;
  std::optional<std::string> Visibility;
  std::string Password;  // empty: no new password
  std::optional<bool> Admin;
  std::optional<bool> Active;
  std::optional<bool> Restricted;
  std::optional<bool> ProhibitLogin;
  std::optional<bool> MustChangePassword;
  std::optional<bool> AllowGitHook;
  std::optional<bool> AllowImportLocal;
  std::optional<bool> AllowCreateOrganization;
  std::optional<std::int64_t> MaxRepoCreation;
};

struct AdminBadge {
  std::int64_t ID = 0;
  std::string Slug;
  std::string Description;
  std::string ImageURL;
};
VN_RECORD(AdminBadge, VN_FIELD(ID, "id"), VN_FIELD(Slug, "slug"), VN_FIELD(Description, "description"),
          VN_FIELD(ImageURL, "image_url"));

// The service's own wording of a refused password, or none.
Error passwordRefusal(const Error& err);

struct AdminUsers {
  transport::Client Client;

  Result<Page<AdminUser>> List(const Ctx& ctx, const std::string& query, std::int64_t size, std::int64_t page) const;
  // The first `limit` users whose login or name matches `query`: one request.
  Result<std::vector<AdminUser>> Search(const Ctx& ctx, const std::string& query, std::int64_t limit) const;
  Result<AdminUser> View(const Ctx& ctx, const std::string& login) const;
  // The created account stays in Value when a follow-up step failed: the
  // account exists then, without what the error names.
  Partial<AdminUser> Create(const Ctx& ctx, const std::string& login, const AdminUserOptions& opt) const;
  Result<AdminUser> Edit(const Ctx& ctx, const std::string& login, const AdminUserOptions& opt) const;
  Error Rename(const Ctx& ctx, const std::string& login, const std::string& newLogin) const;
  Error Delete(const Ctx& ctx, const std::string& login, bool purge) const;

  // SSH keys added and deleted on the account's behalf.
  Result<SSHKey> CreateKey(const Ctx& ctx, const std::string& login, const std::string& title,
                           const std::string& key) const;
  Error DeleteKey(const Ctx& ctx, const std::string& login, std::int64_t id) const;

  Result<std::vector<AdminBadge>> Badges(const Ctx& ctx, const std::string& login) const;
  // All slugs in one request.
  Error AddBadges(const Ctx& ctx, const std::string& login, const std::vector<std::string>& slugs) const;
  Error RemoveBadges(const Ctx& ctx, const std::string& login, const std::vector<std::string>& slugs) const;

 private:
  Result<sdk::User> get(const Ctx& ctx, const std::string& login) const;
};

}  // namespace vn::services
