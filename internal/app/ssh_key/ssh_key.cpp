// vn ssh-key: the SSH public keys of the account.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/flags.h"
#include "internal/app/public_key/public_key.h"
#include "internal/app/frame/target.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/time.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/ssh_keys.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

struct sshKeyListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
// Has no flags of its own; the ID arrives in the inherited args. The separate type keeps its run
// function distinct from the others.
struct sshKeyViewOptions : commandOptions {};
struct sshKeyCreateOptions : commandOptions {
  // Empty text here does not show whether --title was given, so create also passes
  // o.given("title").
  std::string title;
};
struct sshKeyDeleteOptions : commandOptions {};

// Needs a resolved target, since it dereferences t.client.
services::SSHKeys sshKeysOf(const target& t) { return services::SSHKeys{*t.client}; }

// The account's key settings page. Lists and views link to it for any key, as the address holds no
// key ID.
std::string sshKeySettings(const target& t) { return webURL(t, {"user", "settings", "keys"}); }

// Names a key the same way in the success message of create and in the confirmation of delete.
std::string keySubject(const services::SSHKey& k) {
  return fmt::format("SSH key {} ({})", text::Quote(k.Title), k.Fingerprint);
}

// Completes the numeric ID that view and delete expect, with title and fingerprint as its
// description, since an ID alone says little.
cli::CompletionFunc completeSSHKeys(application& app) {
  return apiCompletion(app, false,
                       [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
                         // Asks for one page of 50 keys. A key beyond it is not suggested, but its
                         // ID can still be typed.
                         auto page = sshKeysOf(t).List(ctx, 50, 1);
                         if (!page) return Fail(page.error());
                         return describe(page->Items, [](const services::SSHKey& k) {
                           return std::pair{std::to_string(k.ID), k.Title + " (" + k.Fingerprint + ")"};
                         });
                       });
}

// A key already registered: named when it is one of the account's own.
Error registeredKey(const Context& ctx, const services::SSHKeys& keys, const publicKeyText& key, const Error& err) {
  // Any other error passes through unchanged, so the caller can hand over whatever Create returned
  // without sorting it first.
  const auto* conflict = errors::As<services::ConflictError>(err);
  if (!conflict || conflict->Reason != "key in use") return err;
  // The listing only serves to improve the message. If it fails, the user still gets the original
  // conflict, not the error of the listing.
  auto all = keys.All(ctx);
  if (!all) return err;
  // Computed from the key's binary form, so a different title or comment on the registered key
  // does not hide the match.
  const std::string fingerprint = platform::sshsign::Fingerprint(key.wire);
  // Works on a copy, because err is const and must be returned as it was if no key matches.
  services::ConflictError named = *conflict;
  bool found = false;
  for (const auto& k : *all) {
    if (k.Fingerprint == fingerprint) {
      named.Hint = fmt::format("it is your SSH key {} (ID {})", text::Quote(k.Title), k.ID);
      found = true;
    }
  }
  // A key that is in use but not in this account's list keeps the plain conflict, without a hint.
  return found ? Error::Make<services::ConflictError>(std::move(named)) : err;
}

Error runSSHKeyList(commandEnv& env, sshKeyListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = sshKeysOf(t).List(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  // The login is needed for the heading and the empty message, so failing to get it ends the
  // command before anything is printed.
  auto account = t.login();
  if (!account) return account.error();
  const std::string settings = sshKeySettings(t);
  listSpec<services::SSHKey> spec;
  spec.Columns = {{.Header = "ID"}, {.Header = "Title", .Flex = true}, {.Header = "Fingerprint"}, {.Header = "Added"}};
  // settings is captured by value, so the row function stays valid on its own. A missing creation
  // time is parsed from empty text.
  spec.Row = [settings](const services::SSHKey& k) -> std::vector<terminal::Cell> {
    return {{.Text = std::to_string(k.ID), .Link = settings},
            {.Text = k.Title, .Bold = true},
            {.Text = k.Fingerprint, .Muted = true},
            {.Time = data::ParseTime(k.CreatedAt.value_or(""))}};
  };
  spec.Context = "SSH keys of " + *account;
  spec.Empty = "no SSH keys for " + *account + "; add one with: vn ssh-key create ~/.ssh/id_ed25519.pub";
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runSSHKeyView(commandEnv& env, sshKeyViewOptions& o) {
  // The ID is parsed before the target is resolved, so a malformed one fails early. at(0) relies
  // on the command accepting exactly one argument.
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto key = sshKeysOf(t).View(env.ctx(), *id);
  if (!key) return key.error();
  auto display = env.display();
  const std::string settings = sshKeySettings(t);
  return env.writeView(*key, [&](const services::SSHKey& k) {
    terminal::View v;
    v.Kind = "SSH key";
    v.Bodyless = true;
    v.Title = k.Title;
    v.ID = fmt::format("(ID {})", k.ID);
    v.URL = settings;
    // The time appears in two places: in the summary line as "added ..." and as a field. With no
    // value, the summary part is left out.
    auto added = terminal::timeField("Added", k.CreatedAt.value_or(""), display);
    if (!added.Value.empty()) v.Meta = "added " + added.Value;
    // Limits the field to piped output, so a terminal does not show the time twice. It has to be
    // set before the line below copies added into the list.
    added.PipedOnly = true;
    // The type is the text before the first space: "ssh-ed25519 DATA" gives "ssh-ed25519". Without
    // a space, find returns npos and substr keeps the whole key.
    v.Fields = {{.Label = "Fingerprint", .Value = k.Fingerprint},
                {.Label = "Type", .Value = k.Key.substr(0, k.Key.find(' '))},
                added,
                {.Label = "Key", .Value = k.Key}};
    return v;
  });
}

Error runSSHKeyCreate(commandEnv& env, sshKeyCreateOptions& o) {
  // A missing file argument means stdin, the same as "-".
  const std::string source = o.args.empty() ? "-" : o.args[0];
  // Without this check a bare "vn ssh-key create" at a terminal would wait silently for input. An
  // explicit "-" is let through, so a key can still be typed or pasted.
  if (o.args.empty() && env.streams().InTTY) {
    return clierr::Usage("supply a public key file, such as ~/.ssh/id_ed25519.pub, or pipe a key to stdin");
  }
  // Reads the key before resolving the target, so an unreadable file ends the command first. The
  // hostname is passed as the last choice of title, after --title and the key's own comment.
  auto key = readPublicKey(env, source, "vn ssh-key create", o.given("title"), o.title, env.hostname());
  if (!key) return key.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto keys = sshKeysOf(t);
  // key->comment holds the title chosen above, not necessarily the comment in the key file.
  auto made = keys.Create(env.ctx(), key->comment, key->text);
  // titleTaken sees the error first, with the title that was sent; its result then goes to
  // registeredKey, which changes only a "key in use" conflict. The same service object is reused
  // for that lookup.
  if (!made) return registeredKey(env.ctx(), keys, *key, titleTaken(made.error(), "SSH key", key->comment));
  env.done("Added " + keySubject(*made));
  return env.jsonResult(*made);
}

Error runSSHKeyDelete(commandEnv& env, sshKeyDeleteOptions& o) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto keys = sshKeysOf(t);
  // Fetched first so that the confirmation can show title and fingerprint instead of a bare
  // number, and so that an unknown ID fails before the user is asked.
  auto key = keys.View(env.ctx(), *id);
  if (!key) return key.error();
  // The deletion is passed as a callback, not run here, so it can wait for the confirmation. Its
  // references to keys and id hold because both live until this function returns.
  return env.deleteConfirmed(keySubject(*key), [&] { return keys.Delete(env.ctx(), *id); });
}

std::unique_ptr<cli::Command> sshKeyCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "ssh-key";
  group->Long = "Manage the SSH public keys of your account, which authenticate Git operations over SSH.";
  // The record type set here serves list, view and create, which declare fields without naming
  // one. repoFree fits because keys belong to the account and not to a repository.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::SSHKey>(), .repoFree = true});
  return group;
}

std::unique_ptr<cli::Command> sshKeyListCommand(application& app, runFunc<sshKeyListOptions> run = runSSHKeyList) {
  // pageFlags stores pointers into this object, so it is shared with bindRun instead of living on
  // the stack.
  auto o = std::make_shared<sshKeyListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example = "$ vn ssh-key list\n$ vn ssh-key list --json title,fingerprint";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> sshKeyViewCommand(application& app, runFunc<sshKeyViewOptions> run = runSSHKeyView) {
  auto o = std::make_shared<sshKeyViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <id>";
  cmd->Example = "$ vn ssh-key view 2\n\n# Print only the public key\n$ vn ssh-key view 2 --jq .key";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  // Offers key IDs for the first argument alone, as the command takes just one.
  cmd->ValidArgsFunction = firstArg(completeSSHKeys(app));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> sshKeyCreateCommand(application& app,
                                                  runFunc<sshKeyCreateOptions> run = runSSHKeyCreate) {
  auto o = std::make_shared<sshKeyCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<file>]";
  cmd->Long =
      "Add an SSH public key to your account. Without a file, or with -, the key is read from stdin.\n"
      "The title defaults to the key's comment (such as user@host), or else to this computer's name.";
  cmd->Example =
      "$ vn ssh-key create ~/.ssh/id_ed25519.pub\n"
      "$ vn ssh-key create ~/.ssh/id_ed25519.pub --title \"Work laptop\"\n"
      "$ cat key.pub | vn ssh-key create";
  // Allows no argument, which means stdin, but refuses a blank one, such as an unset shell
  // variable in quotes, instead of treating it as a file name.
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"file"});
  cmd->ValidArgsFunction = completeFiles;
  cmd->Flags().StringVar(&o->title, "title", "t", "",
                         "Key title (defaults to the key comment, then the computer's name)");
  // Marked as writing because it adds a key; its fields come from the SSHKey record of the group.
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> sshKeyDeleteCommand(application& app,
                                                  runFunc<sshKeyDeleteOptions> run = runSSHKeyDelete) {
  auto o = std::make_shared<sshKeyDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <id>";
  cmd->Example = "$ vn ssh-key delete 2\n$ vn ssh-key delete 2 --yes";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeSSHKeys(app));
  // Replaces the group's field output with text, and gives the reason why there is no JSON.
  // confirms belongs with the deleteConfirmed call in runSSHKeyDelete, so change the two together.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "SSH key deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Summaries and the "add" alias live here, while the builders set usage, flags and argument rules.
// A new subcommand needs an entry here to be reachable.
void sshKeySubcommands(application& app, subcommandAdder& add) {
  add("list", "List SSH keys", [&] { return sshKeyListCommand(app); });
  add("view", "View an SSH key", [&] { return sshKeyViewCommand(app); });
  add({.name = "create", .summary = "Add an SSH public key from a file or stdin", .aliases = "add"},
      [&] { return sshKeyCreateCommand(app); });
  add("delete", "Delete an SSH key", [&] { return sshKeyDeleteCommand(app); });
}

// Registration happens as this constant is initialised; nothing here reads its value.
const bool sshKeyRegistered = registerCommand({
    .name = "ssh-key",
    .summary = "Manage SSH keys",
    .build = sshKeyCommand,
    .eachSubcommand = sshKeySubcommands,
});

}  // namespace

}  // namespace vn::app
