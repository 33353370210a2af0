#include "internal/services/admin_users.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "sdk/admin.h"
#include "sdk/users.h"

namespace vn::services {
namespace {

std::vector<AdminUser> adminUsersFrom(const std::vector<sdk::User>& users) {
  std::vector<AdminUser> out;
  out.reserve(users.size());
  for (const auto& u : users) {
    out.push_back(adminUserFrom(u));
  }
  return out;
}

Result<Page<sdk::User>> usersPage(const Ctx& ctx, const transport::Client& client, const std::string& query,
                                  std::int64_t size, std::int64_t page) {
  return callPage<sdk::User>(ctx, client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) {
    sdk::AdminListUsersOptions opt;
    opt.List = o;
    opt.Query = query;
    return api.Admin.ListUsers(c, opt);
  });
}

// The flags whose restriction a create could not apply.
std::string missingRestrictions(const AdminUserOptions& opt) {
  std::vector<std::string> flags;
  if (opt.Admin) flags.push_back("--admin");
  if (opt.Restricted) flags.push_back("--restricted");
  if (opt.ProhibitLogin) flags.push_back("--prohibit-login");
  return text::Join(flags, ", ");
}

}  // namespace

AdminUser adminUserFrom(const sdk::User& u) {
  AdminUser out;
  out.ID = u.ID;
  out.Username = u.UserName;
  out.Email = u.Email;
  out.FullName = u.FullName;
  out.Description = u.Description;
  out.Website = u.Website;
  out.Location = u.Location;
  out.URL = u.HTMLURL;
  out.Admin = u.IsAdmin;
  out.Active = u.IsActive;
  out.Restricted = u.Restricted;
  out.ProhibitLogin = u.ProhibitLogin;
  out.Visibility = u.Visibility;
  out.CreatedAt = timestamp(u.Created);
  return out;
}

Error passwordRefusal(const Error& err) {
  const transport::APIError* a = apiError(err);
  if (a == nullptr || a->Status != 400) return {};
  if (a->RawMessage == "PasswordIsRequired") {
    return Error::Make<RefusedError>("password is shorter than the instance's minimum length", err);
  }
  if (a->RawMessage == "PasswordComplexity") {
    return Error::Make<RefusedError>("password does not meet the instance's complexity rules", err);
  }
  return {};
}

Result<Page<AdminUser>> AdminUsers::List(const Ctx& ctx, const std::string& query, std::int64_t size,
                                         std::int64_t page) const {
  auto got = usersPage(ctx, Client, query, size, page);
  if (!got) return Fail(got.error());
  Page<AdminUser> out;
  out.Items = adminUsersFrom(got->Items);
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  return out;
}

Result<std::vector<AdminUser>> AdminUsers::Search(const Ctx& ctx, const std::string& query, std::int64_t limit) const {
  sdk::SearchUsersOption opt;
  opt.List = listOptions(limit, 1);
  opt.KeyWord = query;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.SearchUsers(c, opt); });
  if (a.Err) return Fail(a.Err);
  return adminUsersFrom(a.Value);
}

// The keyword filter also matches names and addresses, so the pages are
// walked for the one account whose login it is.
Result<sdk::User> AdminUsers::get(const Ctx& ctx, const std::string& login) const {
  for (std::int64_t p = 1; p <= maxListPages; ++p) {
    auto page = usersPage(ctx, Client, login, 50, p);
    if (!page) return Fail(page.error());
    for (const auto& u : page->Items) {
      if (text::EqualFold(u.UserName, login)) return u;
    }
    if (!page->More) return Fail(notFound("user", text::Quote(login)));
  }
  return Fail(listingExceeded());
}

Result<AdminUser> AdminUsers::View(const Ctx& ctx, const std::string& login) const {
  auto u = get(ctx, login);
  if (!u) return Fail(u.error());
  return adminUserFrom(*u);
}

Partial<AdminUser> AdminUsers::Create(const Ctx& ctx, const std::string& login, const AdminUserOptions& opt) const {
  sdk::CreateUserOption body;
  body.LoginName = login;
  body.Username = login;
  body.FullName = opt.FullName.value_or("");
  body.Email = opt.Email.value_or("");
  body.Password = opt.Password;
  body.MustChangePassword = opt.MustChangePassword;
  body.Visibility = opt.Visibility;
  auto created = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.CreateUser(c, body); });
  if (created.Err) {
    if (Error refused = passwordRefusal(created.Err)) return {{}, refused};
    return {{}, Classify(created.Err, "user", text::Quote(login), "")};
  }
  AdminUser made = adminUserFrom(created.Value);
  if (!opt.Admin && !opt.Restricted && !opt.ProhibitLogin) return {made, {}};

  sdk::EditUserOption edit;
  edit.SourceID = created.Value.SourceID;
  edit.LoginName = created.Value.LoginName;
  edit.Admin = opt.Admin;
  edit.Restricted = opt.Restricted;
  edit.ProhibitLogin = opt.ProhibitLogin;
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.EditUser(c, login, edit); });
  if (err) {
    // Say what is missing, so nobody takes the account for a restricted one.
    return {made, errors::WithCause(fmt::format("user {} created but account restrictions could not be applied "
                                                "(still missing: {}): {}",
                                                login, missingRestrictions(opt), err.Message()),
                                    err)};
  }
  auto reloaded = View(ctx, login);
  if (!reloaded) {
    return {made, errors::Wrapf(reloaded.error(), "user {} created but could not be reloaded", login)};
  }
  return {*reloaded, {}};
}

Result<AdminUser> AdminUsers::Edit(const Ctx& ctx, const std::string& login, const AdminUserOptions& opt) const {
  auto u = get(ctx, login);
  if (!u) return Fail(u.error());
  sdk::EditUserOption edit;
  edit.SourceID = u->SourceID;
  edit.LoginName = u->LoginName;
  edit.Email = opt.Email;
  edit.FullName = opt.FullName;
  edit.Password = opt.Password;
  edit.Description = opt.Description;
  edit.MustChangePassword = opt.MustChangePassword;
  edit.Website = opt.Website;
  edit.Location = opt.Location;
  edit.Active = opt.Active;
  edit.Admin = opt.Admin;
  edit.AllowGitHook = opt.AllowGitHook;
  edit.AllowImportLocal = opt.AllowImportLocal;
  edit.MaxRepoCreation = opt.MaxRepoCreation;
  edit.ProhibitLogin = opt.ProhibitLogin;
  edit.AllowCreateOrganization = opt.AllowCreateOrganization;
  edit.Restricted = opt.Restricted;
  edit.Visibility = opt.Visibility;
  if (Error err = doCall(ctx, Client,
                         [&](const Ctx& c, sdk::Client& api) { return api.Admin.EditUser(c, login, edit); })) {
    return Fail(err);
  }
  return View(ctx, login);
}

Error AdminUsers::Rename(const Ctx& ctx, const std::string& login, const std::string& newLogin) const {
  sdk::RenameUserOption opt{newLogin};
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.RenameUser(c, login, opt); });
  return err ? Classify(err, "user", text::Quote(newLogin), "") : err;
}

Error AdminUsers::Delete(const Ctx& ctx, const std::string& login, bool purge) const {
  sdk::DeleteUserOption opt{purge};
  Error err = doCall(ctx, Client,
                     [&](const Ctx& c, sdk::Client& api) { return api.Admin.DeleteUserWithOption(c, login, opt); });
  return err ? Classify(err, "user", text::Quote(login), "") : err;
}

Result<SSHKey> AdminUsers::CreateKey(const Ctx& ctx, const std::string& login, const std::string& title,
                                     const std::string& key) const {
  sdk::CreateKeyOption opt{title, key, false};
  auto got = call(ctx, Client,
                  [&](const Ctx& c, sdk::Client& api) { return api.Admin.CreateUserPublicKey(c, login, opt); });
  if (got.Err) return Fail(Classify(got.Err, "SSH key", "", ""));
  return sshKeyFrom(got.Value);
}

Error AdminUsers::DeleteKey(const Ctx& ctx, const std::string& login, std::int64_t id) const {
  Error err = doCall(ctx, Client,
                     [&](const Ctx& c, sdk::Client& api) { return api.Admin.DeleteUserPublicKey(c, login, id); });
  return err ? Classify(err, "SSH key", std::to_string(id), "") : err;
}

Result<std::vector<AdminBadge>> AdminUsers::Badges(const Ctx& ctx, const std::string& login) const {
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Admin.ListUserBadges(c, login); });
  if (got.Err) return Fail(Classify(got.Err, "user", text::Quote(login), ""));
  std::vector<AdminBadge> out;
  out.reserve(got.Value.size());
  for (const auto& b : got.Value) {
    out.push_back({b.ID, b.Slug, b.Description, b.ImageURL});
  }
  return out;
}

Error AdminUsers::AddBadges(const Ctx& ctx, const std::string& login, const std::vector<std::string>& slugs) const {
  sdk::UserBadgeOption opt{slugs};
  Error err = doCall(ctx, Client,
                     [&](const Ctx& c, sdk::Client& api) { return api.Admin.AddUserBadges(c, login, opt); });
  return err ? Classify(err, "user", text::Quote(login), "") : err;
}

Error AdminUsers::RemoveBadges(const Ctx& ctx, const std::string& login, const std::vector<std::string>& slugs) const {
  sdk::UserBadgeOption opt{slugs};
  Error err = doCall(ctx, Client,
                     [&](const Ctx& c, sdk::Client& api) { return api.Admin.DeleteUserBadge(c, login, opt); });
  return err ? Classify(err, "user", text::Quote(login), "") : err;
}

}  // namespace vn::services
