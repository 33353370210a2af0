// vn gpg-key: the GPG public keys of the account.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/gpg_key/gpg_key.h"
#include "internal/app/frame/output.h"
#include "internal/app/frame/target.h"
#include "internal/app/workflow/workflow.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/gpg_keys.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

constexpr std::string_view publicBegin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view publicEnd = "-----END PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view signatureBegin = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view signatureEnd = "-----END PGP SIGNATURE-----";
constexpr std::string_view exportRemedy = "export it with: gpg --armor --export KEYID";
constexpr std::string_view signRemedy = "create it with: gpg --armor --detach-sign";

struct gpgKeyListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct gpgKeyOptions : commandOptions {};
struct gpgKeyCreateOptions : commandOptions {
  std::string signatureFile;
};

std::string gpgSourceName(const std::string& source) { return source == "-" ? "stdin" : source; }

services::GPGKeys gpgKeysOf(const target& t) { return services::GPGKeys{*t.client}; }

std::string keySettings(const target& t) { return webURL(t, {"user", "settings", "keys"}); }

std::string keySubject(const services::GPGKey& k) { return fmt::format("GPG key {} (ID {})", k.KeyID, k.ID); }

Result<std::string> readArmored(commandEnv& env, const std::string& source, std::string_view what) {
  auto bytes = terminal::readFileOrStdin(*env.streams().In, source, bounded::Key, env.ctx());
  if (!bytes) return Fail(errors::Wrap(bytes.error(), fmt::format("read {}", what)));
  return std::move(*bytes);
}

Result<std::string> armoredSignature(std::string_view input, const std::string& source) {
  return armoredBlock(input, source, signatureBegin, signatureEnd, "signature", signRemedy);
}

cli::CompletionFunc completeGPGKeys(application& app, bool byKeyID) {
  return apiCompletion(
      app, false, [byKeyID](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        auto page = gpgKeysOf(t).List(ctx, 50, 1);
        if (!page) return Fail(page.error());
        return describe(page->Items, [byKeyID](const services::GPGKey& k) {
          if (byKeyID) return std::pair{k.KeyID, gpgKeyEmails(k)};
          return std::pair{std::to_string(k.ID), k.KeyID};
        });
      });
}

terminal::Cell verifiedCell(const services::GPGKey& k) {
  if (k.Verified) return {.Text = "verified", .Muted = true};
  return {.Text = "unverified"};
}

Error runGPGKeyList(commandEnv& env, gpgKeyListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = gpgKeysOf(t).List(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  auto account = t.login();
  if (!account) return account.error();
  const std::string settings = keySettings(t);
  listSpec<services::GPGKey> spec;
  spec.Columns = {{.Header = "ID"},     {.Header = "Key ID"},  {.Header = "Emails", .Flex = true},
                  {.Header = "Status"}, {.Header = "Expires"}, {.Header = "Added"}};
  spec.Row = [settings](const services::GPGKey& k) -> std::vector<terminal::Cell> {
    const auto expires = data::ParseTime(k.ExpiresAt.value_or(""));
    return {{.Text = std::to_string(k.ID), .Link = settings},
            {.Text = terminal::SafeLine(k.KeyID), .Bold = true},
            {.Text = terminal::SafeLine(gpgKeyEmails(k))},
            verifiedCell(k),
            expires.IsZero() ? terminal::Cell{.Text = "never", .Muted = true} : terminal::Cell{.Time = expires},
            {.Time = data::ParseTime(k.CreatedAt.value_or(""))}};
  };
  spec.Context = "GPG keys of " + *account;
  spec.Empty = "no GPG keys for " + *account + "; add one with: gpg --armor --export KEYID | vn gpg-key create";
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runGPGKeyView(commandEnv& env, gpgKeyOptions& o) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto key = gpgKeysOf(t).View(env.ctx(), *id);
  if (!key) return key.error();
  auto display = env.display();
  const std::string settings = keySettings(t);
  return env.writeView(*key, [&](const services::GPGKey& k) {
    terminal::View v;
    v.Kind = "GPG key";
    v.Bodyless = true;
    v.Title = k.KeyID;
    v.ID = fmt::format("(ID {})", k.ID);
    v.URL = settings;
    v.Badges = {verifiedCell(k)};
    std::vector<std::string> can;
    if (k.CanCertify) can.push_back("certify");
    if (k.CanEncryptComms) can.push_back("encrypt communications");
    if (k.CanEncryptStorage) can.push_back("encrypt storage");
    if (k.CanSign) can.push_back("sign");
    v.Fields = {{.Label = "Verified", .Value = k.Verified ? "yes" : "no", .PipedOnly = true},
                {.Label = "Emails", .Value = gpgKeyEmails(k)},
                {.Label = "Subkeys", .Value = text::Join(k.Subkeys, ", ")},
                {.Label = "Can", .Value = text::Join(can, ", ")},
                terminal::timeField("Created", k.CreatedAt.value_or(""), display),
                terminal::timeField("Expires", k.ExpiresAt.value_or(""), display),
                {.Label = "Public key", .Value = k.PublicKey}};
    return v;
  });
}

Error runGPGKeyCreate(commandEnv& env, gpgKeyCreateOptions& o) {
  const std::string source = o.args.empty() ? "-" : o.args[0];
  if (o.args.empty() && env.streams().InTTY) {
    return clierr::Usage(
        "supply a public key file, or pipe one to stdin: gpg --armor --export KEYID | vn gpg-key create");
  }
  if (source == "-" && o.signatureFile == "-") {
    return clierr::Usage("--signature-file - requires the public key in a file");
  }
  auto bytes = readArmored(env, source, "public key");
  if (!bytes) return bytes.error();
  auto key = armoredPublicKey(*bytes, source);
  if (!key) return key.error();
  std::string signature;
  if (o.given("signature-file")) {
    auto sig = readArmored(env, o.signatureFile, "signature");
    if (!sig) return sig.error();
    auto checked = armoredSignature(*sig, o.signatureFile);
    if (!checked) return checked.error();
    signature = std::move(*checked);
  }
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto made = gpgKeysOf(t).Create(env.ctx(), *key, signature);
  if (!made) return made.error();
  env.done("Added " + keySubject(*made));
  if (!made->Verified) {
    nextStep(env,
             "Trust it for all your email addresses: sign what vn gpg-key token prints, then run vn gpg-key verify " +
                 made->KeyID);
  }
  return env.jsonResult(*made);
}

Error runGPGKeyDelete(commandEnv& env, gpgKeyOptions& o) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto keys = gpgKeysOf(t);
  auto key = keys.View(env.ctx(), *id);
  if (!key) return key.error();
  return env.deleteConfirmed(keySubject(*key), [&] { return keys.Delete(env.ctx(), *id); });
}

Error runGPGKeyToken(commandEnv& env, gpgKeyOptions&) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto token = gpgKeysOf(t).Token(env.ctx());
  if (!token) return token.error();
  return env.created(services::GPGToken{*token}, terminal::SafeLine(*token));
}

Error runGPGKeyVerify(commandEnv& env, gpgKeyOptions& o) {
  const std::string source = o.args.size() > 1 ? o.args[1] : "-";
  if (o.args.size() == 1 && env.streams().InTTY) {
    return clierr::Usage("supply the signature as a file, or pipe it to stdin");
  }
  auto bytes = readArmored(env, source, "signature");
  if (!bytes) return bytes.error();
  auto signature = armoredSignature(*bytes, source);
  if (!signature) return signature.error();
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto key = gpgKeysOf(t).Verify(env.ctx(), o.args[0], *signature);
  if (!key) return key.error();
  env.done("Verified " + keySubject(*key));
  return env.jsonResult(*key);
}

template <class O>
std::unique_ptr<cli::Command> command(application& app, std::string use, runFunc<O> run,
                                      const std::function<void(cli::Command&, O&)>& setUp) {
  auto o = std::make_shared<O>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  setUp(*cmd, *o);
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> gpgKeyCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "gpg-key";
  group->Long =
      "Manage the GPG public keys of your account, with which Vorna marks the commits and tags you\n"
      "signed as verified. Vorna takes a key that names an activated email address of your account\n"
      "and trusts it for those addresses. A signed token adds a key that names none, and makes a key\n"
      "trusted for all your activated addresses: vn gpg-key token prints the token and\n"
      "vn gpg-key verify sends the signature.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::GPGKey>(), .repoFree = true});
  return group;
}

void gpgKeySubcommands(application& app, subcommandAdder& add) {
  add("list", "List GPG keys", [&] {
    return command<gpgKeyListOptions>(app, "list", runGPGKeyList, [](cli::Command& c, gpgKeyListOptions& o) {
      c.Example = "$ vn gpg-key list\n$ vn gpg-key list --json key_id,verified,emails";
      c.Args = usageArgs(cli::NoArgs);
      pageFlags(c, &o.limit, &o.page);
      declare(c, {.output = outputKind::fields});
    });
  });
  add("view", "View a GPG key", [&] {
    return command<gpgKeyOptions>(app, "view <id>", runGPGKeyView, [&app](cli::Command& c, gpgKeyOptions&) {
      c.Long = "View a GPG key by its ID as vn gpg-key list shows it, not by its GPG key ID.";
      c.Example = "$ vn gpg-key view 4\n\n# Print the key's addresses\n$ vn gpg-key view 4 --jq '.emails[].email'";
      c.Args = usageArgs(cli::ExactArgs(1));
      c.ValidArgsFunction = firstArg(completeGPGKeys(app, false));
      declare(c, {.output = outputKind::fields});
    });
  });
  add({.name = "create", .summary = "Add a GPG public key from a file or stdin", .aliases = "add"}, [&] {
    return command<gpgKeyCreateOptions>(
        app, "create [<file>]", runGPGKeyCreate, [](cli::Command& c, gpgKeyCreateOptions& o) {
          c.Long =
              "Add an ASCII-armored GPG public key, read from the file or, without a file or with -, from\n"
              "stdin; gpg --armor --export KEYID exports it. Vorna refuses a key that names no activated\n"
              "email address of your account, unless --signature-file gives a signature of what\n"
              "vn gpg-key token prints; the key is then stored as verified.";
          c.Example =
              "$ gpg --armor --export KEYID | vn gpg-key create\n"
              "$ vn gpg-key create key.asc\n\n"
              "# A key without an activated address of your account\n"
              "$ vn gpg-key token | gpg --armor --detach-sign --default-key KEYID > token.sig\n"
              "$ vn gpg-key create key.asc --signature-file token.sig";
          c.Args = nonBlankArgs(cli::MaximumNArgs(1), {"file"});
          c.ValidArgsFunction = completeFiles;
          c.Flags().StringVar(&o.signatureFile, "signature-file", "", "",
                              "Read a signature of the token from `file`, or - for stdin, for a key without an "
                              "activated email address");
          declare(c, {.output = outputKind::fields, .writes = true});
        });
  });
  add("delete", "Delete a GPG key", [&] {
    return command<gpgKeyOptions>(app, "delete <id>", runGPGKeyDelete, [&app](cli::Command& c, gpgKeyOptions&) {
      c.Long =
          "Delete a GPG key by its ID as vn gpg-key list shows it, not by its GPG key ID. Vorna then\n"
          "stops marking commits signed with the key as verified.";
      c.Example = "$ vn gpg-key delete 4\n$ vn gpg-key delete 4 --yes";
      c.Args = usageArgs(cli::ExactArgs(1));
      c.ValidArgsFunction = firstArg(completeGPGKeys(app, false));
      declare(c, {.output = outputKind::text,
                  .reason = "GPG key deletion does not return a resource",
                  .writes = true,
                  .confirms = true});
    });
  });
  add("token", "Print the token that verifies a GPG key", [&] {
    return command<gpgKeyOptions>(app, "token", runGPGKeyToken, [](cli::Command& c, gpgKeyOptions&) {
      c.Long =
          "Print the token that proves you control a GPG key: sign it with the key and send the\n"
          "signature with vn gpg-key verify. The token changes every minute and Vorna takes only the\n"
          "last two.";
      c.Example = "$ vn gpg-key token | gpg --armor --detach-sign --default-key KEYID | vn gpg-key verify KEYID";
      c.Args = usageArgs(cli::NoArgs);
      declare(c, {.output = outputKind::fields, .record = outputRecord<services::GPGToken>()});
    });
  });
  add("verify", "Verify a GPG key with a signed token", [&] {
    return command<gpgKeyOptions>(
        app, "verify <key-id> [<file>]", runGPGKeyVerify, [&app](cli::Command& c, gpgKeyOptions&) {
          c.Long =
              "Verify a GPG key that Vorna holds as unverified, so that it is trusted for all your activated\n"
              "email addresses and not only those it names. The signature is an ASCII-armored detached\n"
              "signature of the token, given as a file or on stdin. Name the key by its ID or its GPG key\n"
              "ID, as vn gpg-key list shows them.";
          c.Example =
              "$ vn gpg-key token | gpg --armor --detach-sign --default-key KEYID > token.sig\n"
              "$ vn gpg-key verify KEYID token.sig";
          c.Args = nonBlankArgs(cli::RangeArgs(1, 2), {"key-id", "file"});
          c.ValidArgsFunction = pathArgs(1, completeGPGKeys(app, true), false, completeFiles);
          declare(c, {.output = outputKind::fields, .writes = true});
        });
  });
}

const bool gpgKeyRegistered = registerCommand({
    .name = "gpg-key",
    .summary = "Manage GPG keys",
    .build = gpgKeyCommand,
    .eachSubcommand = gpgKeySubcommands,
});

}  // namespace

std::string gpgKeyEmails(const services::GPGKey& k) {
  std::vector<std::string> out;
  for (const auto& e : k.Emails) out.push_back(e.Verified ? e.Email : e.Email + " (unverified)");
  return text::Join(out, ", ");
}

Result<std::string> armoredBlock(std::string_view input, const std::string& source, std::string_view begin,
                                 std::string_view end, std::string_view what, std::string_view remedy) {
  const std::string name = gpgSourceName(source);
  std::string normal;
  normal.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    normal.push_back(input[i]);
  }
  std::string trimmed(text::TrimSpace(normal));
  const auto first = trimmed.find(begin);
  if (!trimmed.starts_with(begin) || !trimmed.ends_with(end) || trimmed.find(begin, first + 1) != std::string::npos) {
    return Fail(clierr::Usage(fmt::format("{} must hold exactly one ASCII-armored {}; {}", name, what, remedy)));
  }
  if (input.find('\0') != std::string_view::npos) {
    return Fail(clierr::Usage(fmt::format("{} holds binary data; {}", name, remedy)));
  }
  return trimmed + "\n";
}

Result<std::string> armoredPublicKey(std::string_view input, const std::string& source) {
  if (input.find("PGP PRIVATE KEY BLOCK-----") != std::string_view::npos) {
    return Fail(clierr::Usage(fmt::format(
        "{} holds a private key; export the public key with: gpg --armor --export KEYID", gpgSourceName(source))));
  }
  return armoredBlock(input, source, publicBegin, publicEnd, "GPG public key", exportRemedy);
}

}  // namespace vn::app
