// vn admin user key and vn admin user badge: SSH keys and badges of another
// account.
#include <fmt/format.h>

#include "internal/app/admin/admin.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/public_key/public_key.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Adds and deletes SSH keys of another account, and lists, awards or takes away its badges. Two
// group builders at the end assemble the leaf commands, which bind a shared options object to a
// run function. The run functions begin by checking the username, then any further argument, and
// resolve the target only after that, so bad input fails before a service call. The argument rules
// set by the builders are what allow the run functions to index o.args directly.
struct keyCreateOptions : commandOptions {
  std::string title;
};
struct keyDeleteOptions : commandOptions {};
struct badgeListOptions : commandOptions {};
struct badgeChangeOptions : commandOptions {
  // Chosen by badgeChangeCommand when the command is built, not by a flag: true for "add", false
  // for "delete".
  bool award = false;
};

Error runKeyCreate(commandEnv& env, keyCreateOptions& o) {
  auto login = adminUsername(o.args.at(0));
  if (!login) return login.error();
  // The file is optional and "-" stands for stdin. "create alice alice.pub" reads the file, while
  // "create alice" gives the source "-".
  const std::string source = o.args.size() > 1 ? o.args[1] : "-";
  // With no file and a terminal on stdin, the command would sit waiting for typed input, so it
  // stops with a usage error. An explicit "-" has two arguments, passes this test and reads from
  // the terminal.
  if (o.args.size() == 1 && env.streams().InTTY) {
    return clierr::Usage("supply a public key file or pipe a key to stdin");
  }
  // The title is passed with a flag saying whether it was given, so that an omitted title can fall
  // back to the key's own comment. The result's comment field is then used as the title in
  // CreateKey.
  auto key = readPublicKey(env, source, env.path() + " " + *login, o.given("title"), o.title, "");
  if (!key) return key.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto made = services::AdminUsers{*t.client}.CreateKey(env.ctx(), *login, key->comment, key->text);
  // The title goes along with the error so that a clash of titles can be reported by name.
  if (!made) return titleTaken(made.error(), "SSH key", key->comment);
  env.done(fmt::format("Added SSH key {} ({}) to user {}", text::Quote(made->Title), made->Fingerprint, *login));
  return env.jsonResult(*made);
}

Error runKeyDelete(commandEnv& env, keyDeleteOptions& o) {
  auto login = adminUsername(o.args.at(0));
  if (!login) return login.error();
  // Parsed before the target is resolved, so a key ID that is not a number fails without a request
  // or a confirmation.
  auto id = number(o.args.at(1));
  if (!id) return id.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  // The deletion is handed over as a callback, to be run once the user has agreed. It captures the
  // locals by reference, so it must not be kept beyond this call.
  return env.deleteConfirmed(fmt::format("SSH key {} of user {}", *id, *login),
                             [&] { return services::AdminUsers{*t.client}.DeleteKey(env.ctx(), *login, *id); });
}

Error runBadgeList(commandEnv& env, badgeListOptions& o) {
  auto login = adminUsername(o.args.at(0));
  if (!login) return login.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto badges = services::AdminUsers{*t.client}.Badges(env.ctx(), *login);
  if (!badges) return badges.error();
  listSpec<services::AdminBadge> spec;
  spec.Columns = {{.Header = "ID"}, {.Header = "Slug"}, {.Header = "Description", .Flex = true}};
  spec.Row = [](const services::AdminBadge& b) -> std::vector<terminal::Cell> {
    return {{.Text = std::to_string(b.ID)}, {.Text = b.Slug, .Bold = true}, {.Text = b.Description}};
  };
  spec.Context = "badges of " + *login;
  spec.Empty = *login + " has no badges";
  // Badges come back as one whole list without paging facts, hence the fixed values: page 1,
  // nothing more to fetch, and a total of 0 marked as not counted.
  return env.writeTable(*badges, spec, 1, false, 0, false);
}

Error runBadgeChange(commandEnv& env, badgeChangeOptions& o) {
  auto login = adminUsername(o.args.at(0));
  if (!login) return login.error();
  // Everything after the username is a slug: "alice early-adopter bug-hunter" gives the login
  // alice and two slugs. The rule of at least two arguments keeps begin() + 1 in range and the
  // list nonempty.
  const std::vector<std::string> slugs(o.args.begin() + 1, o.args.end());
  auto [t, err] = env.resolve(false);
  if (err) return err;
  services::AdminUsers users{*t.client};
  // All slugs go in a single service call, and an error is returned before any message is printed.
  if (Error e = o.award ? users.AddBadges(env.ctx(), *login, slugs) : users.RemoveBadges(env.ctx(), *login, slugs)) {
    return e;
  }
  // Reads "Awarded badges early-adopter, bug-hunter to alice" or "Took badges bug-hunter from
  // alice". The list is the one typed, not one reported by the service.
  env.done(fmt::format("{} badges {} {} {}", o.award ? "Awarded" : "Took", text::Join(slugs, ", "),
                       o.award ? "to" : "from", *login));
  return Error();
}

std::unique_ptr<cli::Command> keyCreateCommand(application& app, runFunc<keyCreateOptions> run = runKeyCreate) {
  auto o = std::make_shared<keyCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <username> [<file>]";
  cmd->Aliases = {"add"};
  cmd->Short = "Add an SSH public key to an account";
  cmd->Long =
      "Add an SSH public key to an account. Without a file, or with -, the key is read from stdin.\n"
      "The title defaults to the key's comment.";
  cmd->Example =
      "$ vn admin user key create alice alice.pub --title \"Alice's laptop\"\n"
      "$ cat alice.pub | vn admin user key create alice";
  // One or two arguments are accepted; runKeyCreate branches on that count.
  cmd->Args = nonBlankArgs(cli::RangeArgs(1, 2), {"username", "file"});
  // Position 0 completes usernames and position 1, the index passed here, completes file names.
  cmd->ValidArgsFunction = pathArgs(1, firstArg(completeAdminUsers(app)), false, completeFiles);
  cmd->Flags().StringVar(&o->title, "title", "t", "", "Key title (defaults to the key comment)");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> keyDeleteCommand(application& app, runFunc<keyDeleteOptions> run = runKeyDelete) {
  auto o = std::make_shared<keyDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <username> <id>";
  cmd->Short = "Delete an SSH key of an account";
  cmd->Example = "$ vn admin user key delete alice 12\n$ vn admin user key delete alice 12 --yes";
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"username", "key ID"});
  // Completes the username alone; the key ID has to be typed.
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  // confirms must agree with runKeyDelete, which goes through deleteConfirmed. Change the two
  // together.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "SSH key deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> badgeListCommand(application& app, runFunc<badgeListOptions> run = runBadgeList) {
  auto o = std::make_shared<badgeListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list <username>";
  cmd->Short = "List the badges of an account";
  cmd->Example =
      "$ vn admin user badge list alice\n\n# Print the slugs\n$ vn admin user badge list alice --jq '.[].slug'";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"username"});
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Builds either the awarding or the removing command. Both share the argument rule, completion and
// run function, and differ in their texts and in the stored award value.
std::unique_ptr<cli::Command> badgeChangeCommand(application& app, bool award,
                                                 runFunc<badgeChangeOptions> run = runBadgeChange) {
  auto o = std::make_shared<badgeChangeOptions>();
  o->award = award;
  auto cmd = std::make_unique<cli::Command>();
  if (award) {
    cmd->Use = "add <username> <slug>...";
    cmd->Short = "Award badges to an account";
    cmd->Example = "$ vn admin user badge add alice early-adopter bug-hunter";
  } else {
    cmd->Use = "delete <username> <slug>...";
    cmd->Short = "Take badges away from an account";
    cmd->Example = "$ vn admin user badge delete alice bug-hunter";
  }
  // A username and at least one slug; runBadgeChange depends on this minimum when it slices the
  // arguments.
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(2), {"username", "badge slug"});
  cmd->ValidArgsFunction = firstArg(completeAdminUsers(app));
  declare(*cmd, {.output = outputKind::text, .reason = "badge changes do not return a resource", .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> adminUserKeyCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "key";
  group->Short = "Manage the SSH keys of an account";
  group->Long =
      "Add and delete SSH public keys on behalf of another account. An administrator account is\n"
      "needed; vn ssh-key manages your own keys.";
  // Sets the record for the group. The create command prints it as fields, while delete overrides
  // the output with plain text.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::SSHKey>(), .repoFree = true});
  group->AddCommand(keyCreateCommand(app));
  group->AddCommand(keyDeleteCommand(app));
  return group;
}

std::unique_ptr<cli::Command> adminUserBadgeCommand(application& app) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "badge";
  group->Short = "Manage the badges of an account";
  group->Long =
      "List the badges of an account and award or take them away by slug. An administrator\n"
      "account is needed.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::AdminBadge>(), .repoFree = true});
  group->AddCommand(badgeListCommand(app));
  // Each call allocates its own options object, so the award value of one command cannot leak into
  // the other.
  group->AddCommand(badgeChangeCommand(app, true));
  group->AddCommand(badgeChangeCommand(app, false));
  return group;
}

}  // namespace vn::app
