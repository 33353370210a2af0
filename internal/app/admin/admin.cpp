// vn admin: the group, the user subgroup, and what their commands share.
#include "internal/app/admin/admin.h"

#include <string_view>

#include "internal/app/frame/completion.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

bool atext(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms of allowed characters separated by single dots.
bool dotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!atext(s[i]) && static_cast<unsigned char>(s[i]) < 0x80) {
      return false;
    }
  }
  return true;
}

bool quotedString(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (++i + 1 >= s.size()) return false;
    } else if (c == '"' || c == '\r' || c == '\n') {
      return false;
    }
  }
  return true;
}

bool domainLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (char c : s.substr(1, s.size() - 2)) {
    if (c == '[' || c == ']' || c == '\\' || std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::unique_ptr<cli::Command> adminCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "admin";
  group->Long =
      "Administer the Vorna instance: its accounts with their keys and badges, organizations,\n"
      "scheduled tasks and email addresses. These commands need an administrator account.";
  declare(*group, {.output = outputKind::fields, .repoFree = true});
  return group;
}

std::unique_ptr<cli::Command> adminUserCommand(application& app) {
  auto user = std::make_unique<cli::Command>();
  user->Use = "user";
  user->Long =
      "List, view, create, edit, rename and delete the accounts of the instance, and manage\n"
      "their SSH keys and badges. An administrator account is needed.";
  declare(*user, {.output = outputKind::fields, .record = outputRecord<services::AdminUser>(), .repoFree = true});
  user->AddCommand(adminUserListCommand(app, runAdminUserList));
  user->AddCommand(adminUserViewCommand(app, runAdminUserView));
  user->AddCommand(adminUserChangeCommand(app, true, runAdminUserChange));
  user->AddCommand(adminUserChangeCommand(app, false, runAdminUserChange));
  user->AddCommand(adminUserRenameCommand(app, runAdminUserRename));
  user->AddCommand(adminUserDeleteCommand(app, runAdminUserDelete));
  user->AddCommand(adminUserKeyCommand(app));
  user->AddCommand(adminUserBadgeCommand(app));
  return user;
}

void adminSubcommands(application& app, subcommandAdder& add) {
  add("user", "Manage registered accounts", [&] { return adminUserCommand(app); });
  add("org", "Manage the organizations of the instance", [&] { return adminOrganizationCommand(app); });
  add("cron", "Manage the scheduled tasks of the instance", [&] { return adminCronCommand(app); });
  add("email", "List the email addresses of all accounts", [&] { return adminEmailCommand(app); });
}

const bool adminRegistered = registerCommand({
    .name = "admin",
    .summary = "Manage instance administration",
    .build = adminCommand,
    .eachSubcommand = adminSubcommands,
});

}  // namespace

Error validUsername(const std::string& name) {
  static const Error invalid = errors::New("invalid account username");
  if (text::TrimSpace(name).empty() || name.find_first_of("/\\ \t\r\n") != std::string::npos) return invalid;
  return {};
}

Result<std::string> adminUsername(const std::string& name) {
  if (Error err = validUsername(name)) return Fail(clierr::Usage(err.Message()));
  return name;
}

Error validEmail(const std::string& address) {
  static const Error invalid = errors::New("enter one email address, such as alice@example.com");
  const auto at = address.rfind('@');
  if (at == std::string::npos) return invalid;
  const std::string_view local = std::string_view(address).substr(0, at);
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (!(dotAtom(local) || quotedString(local))) return invalid;
  if (!(dotAtom(domain) || domainLiteral(domain))) return invalid;
  return {};
}

cli::CompletionFunc completeAdminUsers(application& app) {
  return apiCompletion(
      app, false, [](const Context& ctx, std::string_view typed, const target& t) -> Result<std::vector<std::string>> {
        auto page = services::AdminUsers{*t.client}.List(ctx, std::string(typed),
                                                         static_cast<std::int64_t>(completionLimit), 1);
        if (!page) return Fail(page.error());
        return describe(page->Items, [](const services::AdminUser& u) { return std::pair{u.Username, u.FullName}; });
      });
}

terminal::Cell roleCell(const services::AdminUser& u) {
  if (u.Admin) return {.Text = "admin", .Color = "magenta"};
  if (u.Restricted) return {.Text = "restricted", .Color = "yellow"};
  return {.Text = "user"};
}

terminal::Cell statusCell(const services::AdminUser& u) {
  if (u.ProhibitLogin) return {.Text = "login prohibited", .Color = "red"};
  if (u.Active) return {.Text = "active", .Color = "green"};
  return {.Text = "inactive", .Color = "yellow"};
}

}  // namespace vn::app
