// vn admin user list, view, create, edit, rename and delete.
#include <fmt/format.h>

#include "internal/app/admin/admin.h"
#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

// Manages the accounts of an instance: lists, shows, creates, edits, renames and deletes them.
// Builder functions register the flags and bind a shared options object to a run function, which
// validates the input, resolves the target and calls the user service. Create and edit share one
// builder and one run function, steered by a create value fixed when the command is built. Their
// flags are kept as bindings that pair a flag name and its storage with a member of the service
// options, so that only flags the user passed are copied into a request. Deletion looks the
// account up and asks for confirmation first.
terminal::View adminUserView(const services::AdminUser& u, const terminal::Display& display) {
  terminal::View v;
  v.Kind = "user";
  v.Title = u.Username;
  v.ID = fmt::format("(ID {})", u.ID);
  v.URL = u.URL;
  v.Body = u.Description;
  const auto role = roleCell(u), status = statusCell(u);
  v.Badges = {role, status};
  auto created = terminal::timeField("Created", u.CreatedAt.value_or(""), display);
  // An account without a creation date leaves the line out instead of showing a bare "joined".
  if (!created.Value.empty()) v.Meta = "joined " + created.Value;
  // Set after Meta has been built from the same value. ID, role, status and creation date already
  // appear in the heading parts above, so as fields they are marked for piped output only.
  created.PipedOnly = true;
  v.Fields = {{.Label = "ID", .Value = std::to_string(u.ID), .PipedOnly = true},
              {.Label = "Name", .Value = u.FullName},
              {.Label = "Email", .Value = u.Email},
              {.Label = "Role", .Value = role.Text, .PipedOnly = true},
              {.Label = "Status", .Value = status.Text, .PipedOnly = true},
              {.Label = "Visibility", .Value = u.Visibility},
              {.Label = "Website", .Value = u.Website},
              {.Label = "Location", .Value = u.Location},
              created};
  return v;
}

// The new password: from --password or --password-file, else asked twice.
Result<std::string> adminUserPassword(commandEnv& env, const adminUserChangeOptions& o, const std::string& login) {
  // Describes both flags, with their names for messages and whether each was passed. An explicitly
  // empty --password can thus be told from a missing one.
  terminal::TextSource src;
  src.InlineFlag = "password";
  src.FileFlag = "password-file";
  src.InlineGiven = o.given("password");
  src.FileGiven = o.given("password-file");
  src.Inline = o.password;
  src.File = o.passwordFile;
  // Checked before anything is read, so an invalid combination of flags does not consume stdin.
  if (Error err = terminal::validateTextSources(src)) return Fail(err);
  std::string value;
  if (src.InlineGiven || src.FileGiven) {
    auto read = terminal::readSecret(src, *env.streams().In);
    if (!read) return Fail(read.error());
    value = std::move(*read);
  }
  // Prompts when no flag was passed, and also when --password was passed with an empty value. An
  // empty password file does not lead to a prompt; it falls through to the error at the end.
  if (value.empty() && !src.FileGiven) {
    // Without a way to prompt, as in a script, a missing password is a usage error rather than a
    // wait for input.
    if (!env.canPrompt()) return Fail(clierr::Usage("missing password: supply --password-file or --password"));
    auto first = env.prompter().SecretInput(env.ctx(), "Password for " + login);
    if (!first) return Fail(first.error());
    auto second = env.prompter().SecretInput(env.ctx(), "Confirm password");
    if (!second) return Fail(second.error());
    // The two entries must match exactly. A mismatch ends the command; there is no second round.
    if (*first != *second) return Fail(clierr::Usage("passwords do not match"));
    value = std::move(*first);
  }
  // Catches an empty password file and an empty answer entered twice.
  if (value.empty()) return Fail(clierr::Usage("password cannot be empty"));
  return value;
}

// Tells whether an edit would send nothing. The optional fields are tested for presence, not
// value, so --admin=false or an empty --website counts as a change. Password is a plain string,
// where empty means unset. A new option must be added here too, or an edit of that field alone
// would be refused.
bool noChanges(const services::AdminUserOptions& x) {
  return !x.Email && !x.FullName && !x.Description && !x.Website && !x.Location && !x.Visibility &&
         x.Password.empty() && !x.Admin && !x.Active && !x.Restricted && !x.ProhibitLogin && !x.MustChangePassword &&
         !x.AllowGitHook && !x.AllowImportLocal && !x.AllowCreateOrganization && !x.MaxRepoCreation;
}

}  // namespace

Error runAdminUserList(commandEnv& env, adminUserListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = services::AdminUsers{*t.client}.List(env.ctx(), o.query, o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::AdminUser> spec;
  spec.Columns = {{.Header = "ID"},     {.Header = "Username"}, {.Header = "Name", .Flex = true},
                  {.Header = "Email"},  {.Header = "Role"},     {.Header = "Status"},
                  {.Header = "Created"}};
  // Cells follow the order of Columns, so a column must be added at the same position in both. A
  // missing creation date becomes an empty string for ParseTime.
  spec.Row = [](const services::AdminUser& u) -> std::vector<terminal::Cell> {
    return {{.Text = std::to_string(u.ID), .Link = u.URL},
            {.Text = u.Username, .Bold = true},
            {.Text = u.FullName},
            {.Text = u.Email},
            roleCell(u),
            statusCell(u),
            {.Time = data::ParseTime(u.CreatedAt.value_or(""))}};
  };
  instanceListContext(spec, "users", t.Host, o.query);
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runAdminUserView(commandEnv& env, adminUserViewOptions& o) {
  auto login = adminUsername(o.args.at(0));
  if (!login) return login.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto u = services::AdminUsers{*t.client}.View(env.ctx(), *login);
  if (!u) return u.error();
  // Fetched once and captured by the view builder, which needs it to format the creation date.
  auto display = env.display();
  return env.writeView(*u, [&](const services::AdminUser& r) { return adminUserView(r, display); });
}

// Collects the request in opt, then sends it. Create asks for whatever required values are
// missing; edit takes the username from its argument and requires at least one change. All checks
// and prompts come before the target is resolved.
Error runAdminUserChange(commandEnv& env, adminUserChangeOptions& o) {
  std::string login = o.username;
  services::AdminUserOptions opt;
  if (o.create) {
    if (!o.args.empty()) {
      // The username may come from the argument or from --username, but not both, even if the two
      // are equal.
      if (o.given("username")) return clierr::Usage("a username argument cannot be combined with --username");
      login = o.args[0];
    }
    auto validName = [](const std::string& s) { return validUsername(s); };
    // Fills login when neither source supplied it. An edit has no such step, because its argument
    // is mandatory.
    if (auto r = env.requireInput(&login, "username", "Username", validName); !r) return r.error();
    std::string email;
    // The email flag lives in the string bindings, so its value is looked up by name. It stays
    // empty when the flag was not passed, and requireInput then has to supply it.
    for (const auto& b : o.strings) {
      if (b.name == "email") email = *b.value;
    }
    auto validAddress = [](const std::string& s) { return validEmail(s); };
    if (auto r = env.requireInput(&email, "email", "Email address", validAddress); !r) return r.error();
    opt.Email = email;
    // A new account gets an explicit empty display name. If --full-name was passed, the loop over
    // the string bindings replaces it.
    opt.FullName = "";
  } else {
    login = o.args.at(0);
  }
  // A check only: the cleaned result is dropped and login is used below as it stands.
  if (auto name = adminUsername(login); !name) return name.error();

  for (const auto& b : o.strings) {
    // Writes through the binding's member pointer, so one loop serves all text fields. Flags that
    // were not passed leave their option unset. On create the email is skipped, because opt.Email
    // already holds the value settled above.
    if (o.given(b.name) && !(o.create && b.name == "email")) opt.*b.option = *b.value;
  }
  if (o.given("visibility")) opt.Visibility = o.visibility;
  for (const auto& b : o.bools) {
    // --admin=false stores false and revokes the right, while leaving --admin out keeps the option
    // empty. Testing the value instead of o.given would lose that difference.
    if (o.given(b.name)) opt.*b.option = *b.value;
  }
  if (opt.Email) {
    // For an edit this is the first check of the address. An explicitly empty --email is checked
    // as well, since the option is then present.
    if (Error e = validEmail(*opt.Email)) return clierr::Usage("--email: " + e.Message());
  }
  if (o.given("max-repo-creation")) {
    // -1 is let through as the instance default and 0 is a valid limit; -2 and below are refused.
    if (o.maxRepoCreation < -1) return clierr::Usage("--max-repo-creation must be -1 or nonnegative");
    opt.MaxRepoCreation = o.maxRepoCreation;
  }
  // Placed after the checks of the other fields, so nobody types a password twice only to learn
  // that another flag was wrong. An edit gets here only if a password flag was passed.
  if (o.create || o.given("password") || o.given("password-file")) {
    auto pw = adminUserPassword(env, o, login);
    if (!pw) return pw.error();
    opt.Password = std::move(*pw);
  }
  // A new account sends this value in every case, with true as the flag's default. An edit sends
  // it only when the flag was passed, so other edits leave the setting alone.
  if (o.create || o.given("must-change-password")) opt.MustChangePassword = o.mustChangePassword;
  // Must come after the last assignment to opt, or a valid edit could look empty.
  if (!o.create && noChanges(opt)) return clierr::Usage("supply account fields to edit");

  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::AdminUsers users{*t.client};
  if (o.create) {
    auto made = users.Create(env.ctx(), login, opt);
    // Create returns a value and an error side by side, unlike Edit below, so Err has to be tested
    // before Value is used.
    if (made.Err) return made.Err;
    env.done("Created user " + made.Value.Username);
    return env.created(made.Value, made.Value.URL);
  }
  auto edited = users.Edit(env.ctx(), login, opt);
  if (!edited) return edited.error();
  env.done("Edited user " + edited->Username);
  return env.jsonResult(*edited);
}

Error runAdminUserRename(commandEnv& env, adminUserRenameOptions& o) {
  const std::string& from = o.args.at(0);
  const std::string& to = o.args.at(1);
  // Both names are checked before the target is resolved; the strings are then sent as typed.
  for (const auto* name : {&from, &to}) {
    if (auto r = adminUsername(*name); !r) return r.error();
  }
  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::AdminUsers users{*t.client};
  if (Error e = users.Rename(env.ctx(), from, to)) return e;
  env.done(fmt::format("Renamed user {} to {}", from, to));
  // The rename call returns no account. The extra lookup, under the new name, is made only when
  // machine-readable output was asked for. If it fails, its error is returned although the rename
  // has already taken place.
  if (!machineOutput(env.global())) return Error();
  auto renamed = users.View(env.ctx(), to);
  if (!renamed) return renamed.error();
  return env.jsonResult(*renamed);
}

Error runAdminUserDelete(commandEnv& env, adminUserDeleteOptions& o) {
  auto name = adminUsername(o.args.at(0));
  if (!name) return name.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::AdminUsers users{*t.client};
  // The lookup comes before the question, so an unknown user fails without a prompt. It also
  // supplies the username as the service stores it, which the prompt, the deletion and the
  // messages then use.
  auto u = users.View(env.ctx(), *name);
  if (!u) return u.error();
  const std::string login = u->Username;
  terminal::Confirmation c;
  // A purge sets the username as the text to type and supplies separate wording for use without a
  // terminal. A plain deletion asks a simple question.
  if (o.purge) {
    c.Prompt = fmt::format(
        "Delete user {} with their repositories, packages and organization memberships, and the organizations they "
        "are the last owner of with those organizations' repositories? This cannot be undone.",
        login);
    c.Typed = login;
    c.NonTTY = "purge user " + login;
  } else {
    c.Prompt = "Delete user " + login + "?";
  }
  // Nothing has been changed up to this point; a refused or failed confirmation returns here.
  if (Error e = env.confirm(c)) return e;
  if (Error e = users.Delete(env.ctx(), login, o.purge)) {
    // A conflict means the account still owns something. The Reason text selects the advice, so
    // these strings must match the ones the service layer produces.
    if (auto* conflict = errors::As<services::ConflictError>(e)) {
      std::string hint;
      if (conflict->Reason == "owns repositories") {
        hint = "transfer them with vn repo transfer or delete them, or pass --purge to delete them with the user";
      } else if (conflict->Reason == "owns other") {
        hint = "transfer or delete them, or pass --purge to delete them with the user";
      }
      // Rebuilds the conflict with the same fields and cause, adding just the hint. Other reasons
      // leave the hint empty, and the original error is returned below.
      if (!hint.empty()) {
        return services::conflict(conflict->Reason, conflict->Kind, conflict->Key, conflict->Scope, hint,
                                  conflict->Err);
      }
    }
    return e;
  }
  env.done(o.purge ? "Deleted user " + login + " and everything they owned" : "Deleted user " + login);
  return Error();
}

std::unique_ptr<cli::Command> adminUserListCommand(application& app, runFunc<adminUserListOptions> run) {
  auto o = std::make_shared<adminUserListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "List registered accounts";
  cmd->Example =
      "$ vn admin user list\n\n"
      "# Accounts whose name or address holds a text\n"
      "$ vn admin user list --query smith\n\n"
      "# Print the email addresses\n"
      "$ vn admin user list --jq '.[].email'";
  cmd->Args = usageArgs(cli::NoArgs);
  cmd->Flags().StringVar(&o->query, "query", "", "",
                         "Only list accounts whose username, name or email contains this text");
  // The flags write straight into *o, which bindRun shares, so the run function finds limit and
  // page already parsed.
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> adminUserViewCommand(application& app, runFunc<adminUserViewOptions> run) {
  auto o = std::make_shared<adminUserViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <username>";
  cmd->Short = "View an account";
  cmd->Example = "$ vn admin user view alice";
  // runAdminUserView reads o.args.at(0), which this rule guarantees to exist and not to be blank.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"username"});
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> adminUserChangeCommand(application& app, bool create,
                                                     runFunc<adminUserChangeOptions> run) {
  auto o = std::make_shared<adminUserChangeOptions>();
  // Must agree with the flags registered below: the run function reads it to decide which values
  // are required and which service call to make.
  o->create = create;
  auto cmd = std::make_unique<cli::Command>();
  if (create) {
    cmd->Use = "create [<username>]";
    cmd->Short = "Create an account";
    cmd->Long =
        "Create an account. On a terminal, vn asks for a missing username, email address and password.\n"
        "The new account must change its password at its first sign-in unless\n"
        "--must-change-password=false is passed.";
    cmd->Example =
        "$ vn admin user create alice --email alice@example.com\n\n"
        "# Read the password from a file and do not force a change\n"
        "$ vn admin user create bob --email bob@example.com --password-file pw.txt --must-change-password=false";
    // The argument is optional here because the username may also come from --username or a
    // prompt. An edit requires exactly one.
    cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"username"});
  } else {
    cmd->Use = "edit <username>";
    cmd->Short = "Edit an account";
    cmd->Example =
        "$ vn admin user edit alice --full-name \"Alice Smith\" --restricted\n\n"
        "# Reset a password from a file and force a change\n"
        "$ vn admin user edit alice --password-file pw.txt --must-change-password\n\n"
        "# Revoke administrator rights\n"
        "$ vn admin user edit alice --admin=false";
    cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"username"});
    cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  }
  auto& f = cmd->Flags();
  using Opts = services::AdminUserOptions;
  // Registers a text flag and records which service option it fills. The value sits in its own
  // shared string, so the address given to StringVar stays valid when the binding is moved and
  // when the vector grows.
  auto text = [&](std::string name, std::string description, std::optional<std::string> Opts::*option) {
    stringBinding b{std::move(name), std::move(description), std::make_shared<std::string>(), option};
    f.StringVar(b.value.get(), b.name, "", "", b.description);
    o->strings.push_back(std::move(b));
  };
  // The same for yes-or-no flags. The default false is never sent by itself, because
  // runAdminUserChange copies a value only when its flag was passed.
  auto yesNo = [&](std::string name, std::string description, std::optional<bool> Opts::*option) {
    boolBinding b{std::move(name), description + " (use =false to revoke)", std::make_shared<bool>(), option};
    f.BoolVar(b.value.get(), b.name, "", false, b.description);
    o->bools.push_back(std::move(b));
  };
  if (create) f.StringVar(&o->username, "username", "", "", "Account username");
  // The creation limit is offered for edits alone. Its default of 0 is not sent unless the flag is
  // passed.
  if (!create) {
    f.IntVar(&o->maxRepoCreation, "max-repo-creation", "", 0,
             "Repository creation limit (-1 uses the instance default)");
  }
  // runAdminUserChange finds this binding by the name "email", so renaming the flag means changing
  // the lookups there as well.
  text("email", "Email address", &Opts::Email);
  text("full-name", "Display name", &Opts::FullName);
  if (!create) {
    text("description", "Profile description", &Opts::Description);
    text("website", "Website URL", &Opts::Website);
    text("location", "Location", &Opts::Location);
  }
  enumFlag(*cmd, &o->visibility, "visibility", "", "",
           create ? "Profile visibility, by default the instance's default" : "Profile visibility",
           {"public", "limited", "private"});
  yesNo("admin", "Administrator privileges", &Opts::Admin);
  yesNo("restricted", "Restrict account access", &Opts::Restricted);
  yesNo("prohibit-login", "Prohibit signing in", &Opts::ProhibitLogin);
  // These switches exist only on edit. A new flag added through the helpers needs no code in the
  // run function, but its option must be covered by noChanges.
  if (!create) {
    yesNo("active", "Activate account", &Opts::Active);
    yesNo("allow-git-hook", "Allow Git hooks", &Opts::AllowGitHook);
    yesNo("allow-import-local", "Allow local repository imports", &Opts::AllowImportLocal);
    yesNo("allow-create-organization", "Allow creating organizations", &Opts::AllowCreateOrganization);
  }
  f.StringVar(&o->password, "password", "", "", "Password (prefer --password-file)");
  f.StringVar(&o->passwordFile, "password-file", "", "",
              "Read password from file or - for stdin; remove one trailing line ending");
  // The default is the create value itself: true for a new account, false for an edit, where the
  // flag has to be passed to take effect.
  f.BoolVar(&o->mustChangePassword, "must-change-password", "", create,
            "Require password change on next sign-in (use =false to disable)");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> adminUserRenameCommand(application& app, runFunc<adminUserRenameOptions> run) {
  auto o = std::make_shared<adminUserRenameOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "rename <username> <new-username>";
  cmd->Short = "Rename an account";
  cmd->Example = "$ vn admin user rename alice alice-smith";
  // Both names are mandatory, as runAdminUserRename reads positions 0 and 1. Completion covers the
  // existing account, not the new name.
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"username", "new username"});
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> adminUserDeleteCommand(application& app, runFunc<adminUserDeleteOptions> run) {
  auto o = std::make_shared<adminUserDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <username>";
  cmd->Short = "Delete an account";
  cmd->Long =
      "Delete an account. Vorna refuses while the user owns repositories or organizations, unless\n"
      "--purge deletes the account with everything it owns.";
  cmd->Example =
      "$ vn admin user delete alice\n\n"
      "# Delete the account with its repositories, packages and organization memberships\n"
      "$ vn admin user delete alice --purge";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"username"});
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  cmd->Flags().BoolVar(&o->purge, "purge", "", false,
                       "Also delete the user's repositories, packages, organization memberships and the "
                       "organizations they solely own");
  // The command prints text because nothing is left to return. confirms matches the env.confirm
  // call in runAdminUserDelete, which applies with and without --purge.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "account deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
