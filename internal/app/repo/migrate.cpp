// vn repo migrate: the instance imports a repository from elsewhere.
#include <fmt/format.h>

#include <chrono>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/repo.h"
#include "internal/app/repo/setup.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/records/repository.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// Counts characters, not bytes: 2048 two-byte letters take 4096 bytes and still pass, while 2049
// ASCII letters do not.
Error validateRepositoryDescription(std::string_view description) {
  if (text::RuneCount(description) > 2048) return clierr::Usage("description cannot exceed 2048 characters");
  return Error();
}

bool migrationURL(std::string_view raw) {
  auto u = urls::Parse(raw, urls::Dialect::Settings);
  if (!u || u->Hostname().empty() || u->user || !u->fragment.empty()) return false;
  return u->scheme == "http" || u->scheme == "https" || u->scheme == "git";
}

// Puts the error text on migrationURL, in the form that both the prompt validator and the direct
// check in runRepoMigrate need.
Error validateMigrationURL(std::string_view raw) {
  if (migrationURL(raw)) return Error();
  return clierr::Usage(
      "clone URL must be an HTTP(S) or git URL without embedded credentials; for a path on the Vorna server, use "
      "--server-path");
}

std::string migrationName(std::string_view source) {
  std::string path(source);
  if (auto u = urls::Parse(source, urls::Dialect::Settings); u && !u->path.empty()) path = u->path;
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  std::string last;
  if (path.empty()) {
    last = ".";
  } else if (path == "/") {
    last = "/";
  } else {
    // Without a slash, rfind returns npos, and npos + 1 wraps to 0, so the whole string is taken.
    last = path.substr(path.rfind('/') + 1);
  }
  // The match is case-sensitive: project.git loses its ending, Project.GIT keeps it.
  if (last.ends_with(".git")) last.resize(last.size() - 4);
  // An unusable name such as .. becomes empty, which makes the caller ask for one instead of
  // sending it.
  if (validateRepositoryName(last)) return {};
  return last;
}

// Holds the checks that need neither a prompt, a secret nor a request, so runRepoMigrate can call
// it before all of those. The first broken rule decides the message.
Error validateMigrationFlags(const repoMigrateOptions& o) {
  const auto& m = o.migration;
  if (Error err = validateRepositoryDescription(m.Description)) return err;
  // The secret flags count as soon as they are given, even with an empty value: --server-path with
  // --auth-password= is refused.
  const bool credentials = !m.AuthUser.empty() || o.given("auth-password") || o.given("auth-password-file") ||
                           o.given("auth-token") || o.given("auth-token-file");
  if (o.given("server-path") && (m.Service != "git" || credentials)) {
    return clierr::Usage("server path imports use --service git without remote credentials");
  }
  if (o.timeout <= std::chrono::nanoseconds::zero()) return clierr::Usage("--timeout must be positive");
  if (!m.LFSEndpoint.empty() && !m.LFS) return clierr::Usage("--lfs-endpoint requires --lfs");
  // Wiki and LFS are left out on purpose of the list, so both can be combined with a mirror or
  // with the plain git service.
  const bool metadata = m.Issues || m.Milestones || m.Labels || m.PullRequests || m.Releases;
  // Comes before the service check, so --mirror --issues with the default service git gets the
  // message about mirrors.
  if (m.Mirror && metadata) {
    return clierr::Usage("mirrors cannot copy issues, milestones, labels, pull requests, or releases");
  }
  if (m.Service == "git" && metadata) {
    return clierr::Usage("plain Git migration cannot copy forge metadata; select the source --service");
  }
  // Standard input can be read to its end only once, so the second secret would find nothing left.
  if (o.passwordFile == "-" && o.tokenFile == "-") return clierr::Usage("stdin can supply only one source credential");
  if (!m.LFSEndpoint.empty() && !migrationURL(m.LFSEndpoint)) {
    return clierr::Usage("--lfs-endpoint must be an HTTP(S) or git URL without embedded credentials");
  }
  if (!m.MirrorInterval.empty()) {
    auto d = cli::ParseDuration(m.MirrorInterval);
    // One message covers three cases: a value that is no duration, a negative one such as -1h, and
    // an interval without --mirror. Zero passes, because it turns periodic sync off.
    if (!d || *d < std::chrono::nanoseconds::zero() || !m.Mirror) {
      return clierr::Usage("--mirror-interval requires --mirror and a duration of 0 or more");
    }
  }
  return Error();
}

namespace {

// A password or token from its inline flag or its file flag.
Result<std::string> sourceSecret(commandEnv& env, const repoMigrateOptions& o, const std::string& flag,
                                 const std::string& value, const std::string& file) {
  // Both flag names come from one base: auth-password also stands for auth-password-file. Whether
  // each was given is passed apart from its value, so an empty value can be told from an absent
  // flag. Giving both is refused with a message that names the two flags.
  terminal::TextSource src;
  src.InlineFlag = flag;
  src.FileFlag = flag + "-file";
  src.InlineGiven = o.given(flag);
  src.FileGiven = o.given(src.FileFlag);
  src.Inline = value;
  src.File = file;
  return terminal::readSecret(src, *env.streams().In);
}

// Goes by what the server reports in r.Mirror, not by the --mirror flag. An interval of 0 gives
// "synced manually", 8h gives "every 8h" just as it was typed, and without the flag no interval is
// claimed.
std::string mirrorSuffix(const services::Repository& r, const repoMigrateOptions& o) {
  if (!r.Mirror) return {};
  if (!o.given("mirror-interval")) return " (pull mirror)";
  auto d = cli::ParseDuration(o.migration.MirrorInterval);
  if (d && *d == std::chrono::nanoseconds::zero()) return " (pull mirror, synced manually)";
  return " (pull mirror, every " + o.migration.MirrorInterval + ")";
}

}  // namespace

// Settles the input in a fixed order: flags, source, name, secrets, then the target and a possible
// confirmation. The name depends on the final source, and usage errors come out before the import
// request.
Error runRepoMigrate(commandEnv& env, repoMigrateOptions& o) {
  auto& m = o.migration;
  if (Error err = rejectRepoFlag(env,
                                 [](const std::string& owner) { return "vn repo migrate URL --owner " + owner; })) {
    return err;
  }
  if (!o.args.empty()) m.CloneURL = o.args[0];
  const bool serverPath = o.given("server-path");
  // Tests whether the flag was given, not whether it has a value, so an empty --server-path is an
  // error rather than being ignored.
  if (serverPath) {
    if (!o.args.empty()) return clierr::Usage("--server-path cannot be combined with a clone URL");
    if (o.serverPath.empty() || !o.serverPath.starts_with('/')) {
      return clierr::Usage("--server-path must be an absolute path on the Vorna server");
    }
    m.CloneURL = o.serverPath;
  }
  if (Error err = validateMigrationFlags(o)) return err;

  // Stays empty for a server path, since a path such as /srv/x.git would fail the URL rule.
  terminal::Validator urlCheck;
  if (!serverPath) urlCheck = [](const std::string& v) { return validateMigrationURL(v); };
  auto askedSource = env.requireInput(&m.CloneURL, "clone-url", "Clone URL", urlCheck);
  if (!askedSource) return askedSource.error();
  if (!serverPath) {
    // Holds the source to the URL rule whichever way it arrived, by argument or by prompt.
    if (Error err = validateMigrationURL(m.CloneURL)) return err;
  }
  if (m.Name.empty()) m.Name = migrationName(m.CloneURL);
  auto askedName = env.requireInput(&m.Name, "name", "Repository name",
                                    [](const std::string& v) { return validateRepositoryName(v); });
  if (!askedName) return askedName.error();
  if (Error err = validateRepositoryName(m.Name)) return err;

  auto password = sourceSecret(env, o, "auth-password", m.AuthPassword, o.passwordFile);
  if (!password) return password.error();
  // Stores what was read back into the options, so the checks below and the request see the same
  // value whether it came inline or from a file.
  m.AuthPassword = *password;
  auto token = sourceSecret(env, o, "auth-token", m.AuthToken, o.tokenFile);
  if (!token) return token.error();
  m.AuthToken = *token;
  // Has to wait until the secrets are read, because a token from a file conflicts with a user name
  // just like an inline one.
  if (!m.AuthToken.empty() && (!m.AuthUser.empty() || !m.AuthPassword.empty())) {
    return clierr::Usage("--auth-token cannot be combined with --auth-user or --auth-password");
  }
  if (!m.AuthPassword.empty() && m.AuthUser.empty()) return clierr::Usage("--auth-password requires --auth-user");

  auto [t, err] = env.resolve(false);
  if (err) return err;
  // Only a run that had to ask for something is confirmed; a command line with a source and a
  // usable name goes straight to the import.
  if (*askedSource || *askedName) {
    std::string owner = m.Owner;
    // The login is looked up for the question only. m.Owner stays empty in the request, which
    // leaves the default owner to the server.
    if (owner.empty()) {
      auto login = t.login();
      if (!login) return t.identityErr ? t.identityErr : login.error();
      owner = *login;
    }
    terminal::Confirmation question;
    question.Prompt = fmt::format("Import {} into {}/{} on {}?", m.CloneURL, owner, m.Name, t.Host);
    question.DefaultYes = true;
    if (Error e = env.confirm(question)) return e;
  }
  // Converts to the unit of the clock that the request deadline uses; validateMigrationFlags has
  // already made sure that the value is positive.
  m.Timeout = std::chrono::duration_cast<Clock::duration>(o.timeout);
  auto imported = repositoriesOf(t).Migrate(env.ctx(), m);
  if (!imported) return imported.error();
  env.done(fmt::format("Imported {} into {}{}", m.CloneURL, imported->FullName, mirrorSuffix(*imported, o)));
  return env.created(*imported, imported->URL);
}

// The flags write through pointers into *o, so the options must outlive this function; that is why
// they are shared with bindRun.
std::unique_ptr<cli::Command> repoMigrateCommand(application& app, runFunc<repoMigrateOptions> run) {
  auto o = std::make_shared<repoMigrateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "migrate [<clone-url>]";
  cmd->Long =
      "Import a repository from a Git URL, or from another forge with --service, which can also copy\n"
      "issues, pull requests, releases and more. A private source needs --auth-token, or --auth-user\n"
      "and --auth-password. --mirror creates a pull mirror instead of a one-time import. The name\n"
      "defaults to the last segment of the URL.";
  cmd->Example =
      "# Import a public Git repository\n"
      "$ vn repo migrate https://example.com/team/project.git\n\n"
      "# Mirror a repository into an organization every 8 hours\n"
      "$ vn repo migrate https://example.com/team/project.git --owner ORG --mirror --mirror-interval 8h\n\n"
      "# Import a repository from GitHub with its issues and pull requests\n"
      "$ vn repo migrate https://github.com/owner/project --service github --issues --pull-requests \\\n"
      "    --auth-token-file token.txt";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  auto& m = o->migration;
  auto& f = cmd->Flags();
  f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10),
                "Maximum migration request duration; Vorna may continue an import after cancellation");
  f.StringVar(&m.Name, "name", "", "", "Destination repository name (default: the source's name)");
  f.StringVar(&m.Owner, "owner", "", "", "Destination user or organization (default: your account)");
  f.StringVar(&o->serverPath, "server-path", "", "",
              "Absolute source Git repository path on the Vorna server (requires server permission)");
  // The value is matched without regard to case: GitHub is accepted and sent as github.
  enumFlag(*cmd, &m.Service, "service", "", "git", "Source service", {"git", "vorna", "gitlab", "gogs", "github"});
  f.StringVar(&m.Description, "description", "d", "", "Repository description");
  f.BoolVar(&m.Mirror, "mirror", "", false, "Create a pull mirror");
  f.BoolVar(&m.Private, "private", "", false, "Make the imported repository private");
  f.BoolVar(&m.Wiki, "wiki", "", false, "Copy wiki");
  f.BoolVar(&m.Issues, "issues", "", false, "Copy issues");
  f.BoolVar(&m.Labels, "labels", "", false, "Copy labels");
  f.BoolVar(&m.PullRequests, "pull-requests", "", false, "Copy pull requests");
  f.BoolVar(&m.Releases, "releases", "", false, "Copy releases");
  f.BoolVar(&m.Milestones, "milestones", "", false, "Copy milestones");
  // Kept as text so that it can be sent and shown as typed; validateMigrationFlags and
  // mirrorSuffix parse it only to judge it.
  f.StringVar(&m.MirrorInterval, "mirror-interval", "", "",
              "Mirror interval, for example 8h (0 turns off periodic sync)");
  f.BoolVar(&m.LFS, "lfs", "", false, "Copy LFS objects");
  f.StringVar(&m.LFSEndpoint, "lfs-endpoint", "", "", "Source LFS endpoint");
  f.StringVar(&m.AuthUser, "auth-user", "", "", "Source authentication username");
  f.StringVar(&m.AuthPassword, "auth-password", "", "", "Source password (prefer file input)");
  f.StringVar(&o->passwordFile, "auth-password-file", "", "", "Read source password from file or -");
  f.StringVar(&m.AuthToken, "auth-token", "", "", "Source API token (prefer file input)");
  f.StringVar(&o->tokenFile, "auth-token-file", "", "", "Read source API token from file or -");
  cmd->RegisterFlagCompletionFunc("owner", completeOrgs(app));
  cmd->RegisterFlagCompletionFunc("server-path", completeDirectories);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true, .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
