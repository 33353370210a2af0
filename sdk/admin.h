// Instance administration: accounts, repositories made in an account's name,
// unadopted repositories, scheduled tasks, every account's e-mail addresses
// and account badges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/keys.h"
#include "sdk/orgs.h"
#include "sdk/repositories.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

// A forward declaration is enough because this header only holds a pointer to the client. The
// implementation includes the full class.
class Client;

// Filters for the account list. Empty strings and a SourceID of zero or less mean "not set" and
// are left out of the query, so none of these can be asked for as a value.
struct AdminListUsersOptions {
  ListOptions List;
  std::int64_t SourceID = 0;
  std::string LoginName;
  std::string Query;
  std::string Sort;
  std::string Order;
  std::string Visibility;
  // Absent sends nothing, so a filter for false is possible.
  std::optional<bool> IsActive;
  std::optional<bool> IsAdmin;
  std::optional<bool> IsRestricted;
  std::optional<bool> Is2FAEnabled;
  std::optional<bool> IsProhibitLogin;
  std::string QueryEncode() const;
};

// The password is a credential: the endpoints register it as a secret of
// the request, so no debug line, error text or dry-run record shows it.
struct CreateUserOption {
  std::int64_t SourceID = 0;
  std::string LoginName;
  std::string Username;
  std::string FullName;
  std::string Email;
  std::string Password;
  // Absent is sent as null and false as false, so the server can tell "not stated" from "no". This
  // differs from the list filters, where an absent value sends no key.
  std::optional<bool> MustChangePassword;
  bool SendNotify = false;
  std::optional<VisibleType> Visibility;
  // CreateUser calls this before building the body. It requires Email and Username; an empty
  // Password passes.
  Error Validate() const;
};
// Ties the fields to their JSON keys. The body follows the order given here, and the tests compare
// whole bodies, so moving an entry changes what they see.
VN_RECORD(CreateUserOption, VN_FIELD(SourceID, "source_id"), VN_FIELD(LoginName, "login_name"),
          VN_FIELD(Username, "username"), VN_FIELD(FullName, "full_name"), VN_FIELD(Email, "email"),
          VN_FIELD(Password, "password"), VN_FIELD(MustChangePassword, "must_change_password"),
          VN_FIELD(SendNotify, "send_notify"), VN_FIELD(Visibility, "visibility"));

// Every key is sent; absent optional fields as null.
struct EditUserOption {
  // SourceID, LoginName and Password are plain fields and cannot be absent. Left alone they are
  // sent as 0 and "", not as null like the optional ones.
  std::int64_t SourceID = 0;
  std::string LoginName;
  std::optional<std::string> Email;
  std::optional<std::string> FullName;
  // An edit that does not touch the password still sends "password":"".
  std::string Password;
  std::optional<std::string> Description;
  std::optional<bool> MustChangePassword;
  std::optional<std::string> Website;
  std::optional<std::string> Location;
  std::optional<bool> Active;
  std::optional<bool> Admin;
  std::optional<bool> AllowGitHook;
  std::optional<bool> AllowImportLocal;
  std::optional<std::int64_t> MaxRepoCreation;
  std::optional<bool> ProhibitLogin;
  std::optional<bool> AllowCreateOrganization;
  std::optional<bool> Restricted;
  std::optional<VisibleType> Visibility;
};
// A new field needs an entry here as well, or it will not reach the request body.
VN_RECORD(EditUserOption, VN_FIELD(SourceID, "source_id"), VN_FIELD(LoginName, "login_name"), VN_FIELD(Email, "email"),
          VN_FIELD(FullName, "full_name"), VN_FIELD(Password, "password"), VN_FIELD(Description, "description"),
          VN_FIELD(MustChangePassword, "must_change_password"), VN_FIELD(Website, "website"),
          VN_FIELD(Location, "location"), VN_FIELD(Active, "active"), VN_FIELD(Admin, "admin"),
          VN_FIELD(AllowGitHook, "allow_git_hook"), VN_FIELD(AllowImportLocal, "allow_import_local"),
          VN_FIELD(MaxRepoCreation, "max_repo_creation"), VN_FIELD(ProhibitLogin, "prohibit_login"),
          VN_FIELD(AllowCreateOrganization, "allow_create_organization"), VN_FIELD(Restricted, "restricted"),
          VN_FIELD(Visibility, "visibility"));

// Has no record mapping because it is never sent as JSON: Purge becomes the query purge=true, and
// false sends nothing.
struct DeleteUserOption {
  bool Purge = false;
};

struct RenameUserOption {
  std::string NewUsername;
};
VN_RECORD(RenameUserOption, VN_FIELD(NewUsername, "new_username"));

// The same body serves adding and removing. Two slugs are sent as
// {"badge_slugs":["early","beta"]}, so one request can name several badges.
struct UserBadgeOption {
  std::optional<std::vector<std::string>> BadgeSlugs;  // null when absent
};
VN_RECORD(UserBadgeOption, VN_FIELD(BadgeSlugs, "badge_slugs"));

struct Badge {
  std::int64_t ID = 0;
  std::string Slug;
  std::string Description;
  std::string ImageURL;
};
VN_RECORD(Badge, VN_FIELD(ID, "id"), VN_FIELD(Slug, "slug"), VN_FIELD(Description, "description"),
          VN_FIELD(ImageURL, "image_url"));

// A reply may leave out a key: a task without "prev" is still read, with the other fields filled
// in.
struct CronTask {
  std::string Name;
  std::string Schedule;
  Time Next;
  Time Prev;
  std::int64_t ExecTimes = 0;
};
VN_RECORD(CronTask, VN_FIELD(Name, "name"), VN_FIELD(Schedule, "schedule"), VN_FIELD(Next, "next"),
          VN_FIELD(Prev, "prev"), VN_FIELD(ExecTimes, "exec_times"));

struct AdminListOrgsOptions {
  ListOptions List;
};
struct ListCronTaskOptions {
  ListOptions List;
};
struct ListAdminEmailsOptions {
  ListOptions List;
};
// Query is sent as q. When it is empty the key is omitted and the search goes out with paging
// alone.
struct SearchAdminEmailsOptions {
  ListOptions List;
  std::string Query;
};
// Pattern is escaped for the query, so "a*" is sent as pattern=a%2A.
struct ListUnadoptedReposOptions {
  ListOptions List;
  std::string Pattern;
};

// A thin layer over the client: each call builds one request and returns an Answer holding the
// value, the response and the error. Names and options are taken by value because the methods
// escape or complete their own copies. Test Err before using the value.
class AdminService {
 public:
  explicit AdminService(Client* c) : client(c) {}
  // Borrowed, not owned. It is dereferenced without a check, so it must not be null and the client
  // must outlive the service.
  Client* client;

  // Accounts.
  Answer<std::vector<User>> ListUsers(const Context& ctx, AdminListUsersOptions opt);
  // The one call here that validates its options before sending.
  Answer<User> CreateUser(const Context& ctx, CreateUserOption opt);
  // Returns only success or failure, even if the server replies with the changed account.
  Answer<> EditUser(const Context& ctx, std::string user, EditUserOption opt);
  Answer<> DeleteUserWithOption(const Context& ctx, std::string user, DeleteUserOption opt);
  Answer<> DeleteUser(const Context& ctx, std::string user);
  // user is the current name; the new one is in opt.
  Answer<> RenameUser(const Context& ctx, std::string user, RenameUserOption opt);
  Answer<PublicKey> CreateUserPublicKey(const Context& ctx, std::string user, CreateKeyOption opt);
  Answer<> DeleteUserPublicKey(const Context& ctx, std::string user, std::int64_t id);

  // Repositories made in an account's name; the server judges the body.
  Answer<Repository> CreateRepo(const Context& ctx, std::string user, CreateRepoOption opt);
  // Organisations: made in an account's name (the server judges the body),
  // and all of them.
  Answer<Organization> CreateOrg(const Context& ctx, std::string user, CreateOrgOption opt);
  Answer<std::vector<Organization>> ListOrgs(const Context& ctx, AdminListOrgsOptions opt);

  // Repositories on disk that no account owns.
  Answer<std::vector<std::string>> ListUnadoptedRepos(const Context& ctx, ListUnadoptedReposOptions opt);
  Answer<> AdoptUnadoptedRepo(const Context& ctx, std::string owner, std::string repo);
  Answer<> DeleteUnadoptedRepo(const Context& ctx, std::string owner, std::string repo);

  // Scheduled server tasks.
  Answer<std::vector<CronTask>> ListCronTasks(const Context& ctx, ListCronTaskOptions opt);
  Answer<> RunCronTasks(const Context& ctx, std::string task);

  // Every account's e-mail addresses.
  Answer<std::vector<Email>> ListEmails(const Context& ctx, ListAdminEmailsOptions opt);
  // Matches ListEmails in paging and result type but uses the /admin/emails/search path.
  Answer<std::vector<Email>> SearchEmails(const Context& ctx, SearchAdminEmailsOptions opt);

  // Badges: adding succeeds with 201 or 204, removing only with 204.
  Answer<std::vector<Badge>> ListUserBadges(const Context& ctx, std::string user);
  Answer<> AddUserBadges(const Context& ctx, std::string user, UserBadgeOption opt);
  Answer<> DeleteUserBadge(const Context& ctx, std::string user, UserBadgeOption opt);
};

}  // namespace vn::sdk
