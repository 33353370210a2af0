// vn repo create, and publishing a local repository to the new one.
#include <fmt/format.h>

#include <filesystem>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/clone.h"
#include "internal/app/repo/repo.h"
#include "internal/app/repo/setup.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"
#include "internal/services/organizations.h"
#include "internal/services/records/repository.h"
#include "internal/services/teams.h"
#include "internal/terminal/prompt/form_types.h"

namespace vn::app {

namespace {

// Flags that adjust what is copied from a template. They are tested by whether they were given,
// not by value, since all but --copy-webhooks default to true. So --copy-webhooks=false without
// --template is refused as well.
const char* const copyFlags[] = {"copy-content",   "copy-labels", "copy-topics",
                                 "copy-git-hooks", "copy-avatar", "copy-webhooks"};

// A value made only of whitespace counts as missing, so --team " " is refused like an empty one.
bool isBlank(std::string_view s) { return text::TrimSpace(s).empty(); }

}  // namespace

// Checks the flags against each other from the parsed options alone and returns the first
// conflict, so the order of the checks decides which message appears. With --gitignores Go
// --license MIT the user hears about --gitignores, the earlier table entry. It has to run after
// runRepoCreate has split OWNER/NAME, because the team check reads o.org and that split may fill
// it.
Error validateCreateFlags(const repoCreateOptions& o) {
  const auto& opts = o.opts;
  // o.org can come from --org or from the owner part of the argument, so org/x --team dev passes
  // here without --org.
  if (o.given("team") && (o.org.empty() || isBlank(o.team)))
    return clierr::Usage("--team requires --org and a team name");
  const bool withTemplate = o.given("template");
  // An explicit empty --template "" must stop here. Later steps test only whether templateRepo is
  // empty and would go on to create an ordinary repository.
  if (withTemplate && o.templateRepo.empty())
    return clierr::Usage("--template requires owner/repo or a repository URL");
  if (!withTemplate && !opts.AutoInit) {
    // Tested by value, so an option given as an empty string passes. With --template this block is
    // skipped: --default-branch is allowed there, and the other three are refused by the next
    // block.
    const std::pair<const char*, const std::string*> needInit[] = {{"--gitignores", &opts.Gitignores},
                                                                   {"--license", &opts.License},
                                                                   {"--readme", &opts.Readme},
                                                                   {"--default-branch", &opts.DefaultBranch}};
    for (const auto& [flag, value] : needInit) {
      if (!value->empty()) return clierr::Usage(fmt::format("{} requires --auto-init", flag));
    }
  }
  if (withTemplate) {
    // --default-branch is left out on purpose of the check: Generate receives it, while the
    // settings listed here have no place in the template request.
    for (const char* flag : {"auto-init", "label-template", "gitignores", "license", "readme", "as-template",
                             "trust-model", "object-format"}) {
      if (o.given(flag)) return clierr::Usage("repository initialization options cannot be combined with --template");
    }
  } else {
    for (const char* flag : copyFlags) {
      if (o.given(flag)) return clierr::Usage("copy options require --template owner/repo");
    }
  }
  const bool withSource = o.given("source");
  if (withSource && (o.clone || withTemplate || opts.AutoInit)) {
    return clierr::Usage(
        "--source publishes a local repository; it cannot be combined with --clone, --template or "
        "--auto-init");
  }
  if (!withSource) {
    // Presence is tested because the remote name defaults to origin. A test for a nonempty value
    // would refuse every command without --source.
    const bool push = o.given("push"), remote = o.given("remote-name");
    if (push && remote) return clierr::Usage("--push and --remote-name require --source");
    if (push) return clierr::Usage("--push requires --source");
    if (remote) return clierr::Usage("--remote-name requires --source");
  }
  if (Error err = validateRepositoryDescription(opts.Description)) return err;
  if (!opts.DefaultBranch.empty()) {
    if (Error err = validateBranch(opts.DefaultBranch)) return err;
  }
  return Error();
}

// Checks license, .gitignore and label template names against the server's lists and rewrites them
// in o with the server's spelling. For example, " go , c" becomes "Go,C" when the server offers Go
// and C. A list is fetched only when its option has a value, and a failed fetch is returned as it
// is. It must run before Create, which sends the rewritten values.
Error validateTemplates(const Context& ctx, const services::Repositories& repos, repoCreateOptions& o) {
  // One row for each option to check. value points into o, so the rewritten text lands directly in
  // the options; noun and flag only feed the error message.
  struct check {
    const char* noun;
    const char* flag;
    std::string* value;
    bool list;
    templateListing names;
  } checks[] = {
      {"license", "license", &o.opts.License, false,
       [](const services::Repositories& r, const Context& c) { return r.Licenses(c); }},
      {".gitignore template", "gitignores", &o.opts.Gitignores, true,
       [](const services::Repositories& r, const Context& c) { return r.Gitignores(c); }},
      {"label template", "label-template", &o.opts.Labels, false,
       [](const services::Repositories& r, const Context& c) { return r.LabelTemplates(c); }},
  };
  for (auto& c : checks) {
    if (c.value->empty()) continue;
    auto offered = c.names(repos, ctx);
    if (!offered) return offered.error();
    // Only the .gitignore option holds several names. A license or label template containing a
    // comma stays one name.
    std::vector<std::string> items = c.list ? text::Split(*c.value, ",") : std::vector<std::string>{*c.value};
    for (auto& item : items) {
      item = std::string(text::TrimSpace(item));
      auto match = std::find_if(offered->begin(), offered->end(),
                                [&](const std::string& name) { return services::foldEqual(name, item); });
      if (match == offered->end()) {
        return clierr::Usage(fmt::format("unknown {} {}; complete --{} with Tab to see the server's {}s", c.noun,
                                         text::Quote(item), c.flag, c.noun));
      }
      // The match ignores case, so mit is replaced by MIT here and the request carries the name
      // the server listed.
      item = *match;
    }
    *c.value = text::Join(items, ",");
  }
  return Error();
}

namespace {

// The acting login, or the target's identity error.
Result<std::string> actingAccount(const target& t) {
  auto login = t.login();
  // A login that resolved but is empty does not count as success. The identity error, if there is
  // one, takes precedence over the error of the login call, and the general message remains for an
  // empty login with no error at all.
  if (login && !login->empty()) return login;
  if (t.identityErr) return Fail(t.identityErr);
  if (!login) return Fail(login.error());
  return Fail(errors::New("cannot determine the account; run vn auth status"));
}

// Fetches the server's choices, shows the form and copies the answers into o, so the rest of
// runRepoCreate handles them like flags. Nothing in o changes if a step fails or the form returns
// an error. The licenses and templates offered already carry the server's names, which is why
// validateTemplates is not run on this path.
Error askRepoSettings(commandEnv& env, terminal::RepoForm& form, repoCreateOptions& o, const target& t) {
  auto me = actingAccount(t);
  if (!me) return me.error();
  auto [choices, err] = services::Repositories{*t.client}.CreateChoices(env.ctx());
  if (err) return err;
  terminal::RepoFormChoices c;
  // The account comes first in the owner list, before its organizations. Choosing it puts the
  // login into o.org, which runRepoCreate later clears to mean a personal repository.
  c.Owners.push_back(*me);
  for (auto& org : choices.Organizations) c.Owners.push_back(std::move(org));
  c.Licenses = std::move(choices.Licenses);
  c.Gitignores = std::move(choices.Gitignores);
  // The form needs these checks itself, because the interactive path skips the name check in
  // runRepoCreate and has already passed validateCreateFlags with an empty description.
  c.ValidateName = [](const std::string& v) { return validateRepositoryName(v); };
  c.ValidateDescription = [](const std::string& v) { return validateRepositoryDescription(v); };
  auto answers = form.CreateRepo(env.ctx(), c);
  if (!answers) return answers.error();
  o.org = answers->Owner;
  o.opts.Name = answers->Name;
  o.opts.Description = answers->Description;
  o.opts.Private = answers->Private;
  o.opts.AutoInit = answers->AutoInit;
  o.opts.License = answers->License;
  o.opts.Gitignores = text::Join(answers->Gitignores, ",");
  o.clone = answers->Clone;
  return Error();
}

}  // namespace

// Publishing a local repository ----------------------------------------------

Result<std::string> checkPublishSource(commandEnv& env, const std::string& dir, const std::string& remote, bool push) {
  // These checks only read, through the probe, and the caller runs them before creating anything,
  // so a refusal leaves no repository behind. The result is the short name of the branch to push,
  // or an empty string without push.
  auto probe = env.gitProbe();
  auto git = [&](const ::vn::git::Args& args) { return probe->Output(env.ctx(), dir, false, args); };
  std::error_code ec;
  // The directory test comes first so that git is not run in a path that does not exist. Success
  // of the command is not enough: in a bare repository or inside .git it succeeds but prints
  // false.
  auto inside = std::filesystem::is_directory(dir, ec) ? git({"rev-parse", "--is-inside-work-tree"})
                                                       : Result<std::string>(Fail(errors::New("no directory")));
  if (!inside || *inside != "true") {
    return Fail(clierr::Usage(fmt::format("--source {} is not a Git repository; run git init first", dir)));
  }
  // Here success is the failing case: git can only report a URL for a remote that exists, and git
  // remote add would later refuse that name, after the repository was created.
  if (git({"remote", "get-url", remote})) {
    return Fail(clierr::Usage(fmt::format("--source {} already has a remote {}; pass --remote-name", dir, remote)));
  }
  if (!push) return std::string();
  // After git init, HEAD names a branch that has no commit yet. symbolic-ref below would still
  // succeed then, so this separate check is needed to find that there is nothing to push.
  if (!git({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"})) {
    return Fail(clierr::Usage(fmt::format("--push requires a commit in --source {}; commit first", dir)));
  }
  // A detached HEAD is not a symbolic ref, so git fails here and there is no branch name to push
  // under.
  auto head = git({"symbolic-ref", "--quiet", "HEAD"});
  if (!head) return Fail(clierr::Usage(fmt::format("--push requires a checked-out branch in --source {}", dir)));
  std::string branch = *head;
  // 11 is the length of refs/heads/, so refs/heads/feature/a becomes feature/a with its own slash
  // kept.
  if (branch.starts_with("refs/heads/")) branch.erase(0, 11);
  return branch;
}

// Brings the new repository's object format in line with the local one, since Git cannot push
// between SHA-1 and SHA-256 repositories. An empty format is filled in from the local repository,
// an equal one passes and a different one is refused. Because it may write to format, it must run
// before Create.
Error matchObjectFormat(commandEnv& env, const std::string& dir, std::string& format) {
  auto local = env.gitProbe()->Output(env.ctx(), dir, false, {"rev-parse", "--show-object-format"});
  // A failed probe or any other answer is not an error; the value of --object-format then goes on
  // unchanged.
  if (!local || (*local != "sha1" && *local != "sha256")) return Error();
  if (format.empty()) {
    format = *local;
    return Error();
  }
  if (format != *local) {
    return clierr::Usage(
        fmt::format("--object-format {} cannot be combined with --source {}, a {} repository", format, dir, *local));
  }
  return Error();
}

// Adds the remote to the local repository and, if asked, pushes the current branch. It runs when
// the server has already created the repository, so the wrapped errors begin with "created ..." to
// tell the user that it exists. The remote has to be added first because the push refers to it by
// name.
Error publishRepository(commandEnv& env, const std::string& dir, const std::string& remote, bool push, const target& t,
                        const services::Repository& repository) {
  auto address = cloneURLForProtocol(repository.CloneURL, repository.SSHURL, t.gitProtocol);
  if (!address) return address.error();
  const std::string& name = repository.FullName;
  // The address goes into the local configuration only when it names the
  // new repository on the target's instance: the same test a clone makes.
  const bool overSSH = t.gitProtocol == "ssh";
  // The host to compare with depends on the protocol. Over SSH it is worked out from the SSH
  // address the server reported together with the target's host; otherwise it is the target's host
  // itself.
  settings::Host matching = overSSH ? apiSSHHost(repository.SSHURL, t.host) : t.host;
  if (!addressOf(address->url, overSSH, t, matching, name)) {
    return errors::Wrap(errors::New(cloneMismatch()),
                        fmt::format("created {}, but could not add it as Git remote {}", name, remote));
  }
  // The -- ends git's options, so neither the remote name nor the address can be read as one.
  if (auto added = env.gitIn(dir, {"remote", "add", "--", remote, address->url}); !added) {
    return errors::Wrap(added.error(), fmt::format("created {}, but could not add it as Git remote {}", name, remote));
  }
  env.done(fmt::format("Added Git remote {} for {}", remote, name));
  if (!push) return Error();
  // These arguments stand before the word push, where git expects options for git itself; push and
  // its own options follow.
  auto transportArgs = env.gitTransport(address->ssh, t);
  if (!transportArgs) return transportArgs.error();
  ::vn::git::Args args = *transportArgs;
  for (const char* a : {"push", "--quiet", "--set-upstream", "--"}) args.emplace_back(a);
  args.push_back(remote);
  // Pushing HEAD sends the current branch to a branch of the same name, and --set-upstream records
  // it. On main with remote origin, branch.main.remote becomes origin.
  args.emplace_back("HEAD");
  if (auto pushed = env.gitIn(dir, args); !pushed) {
    return errors::Wrap(pushed.error(), fmt::format("created {}, but could not push to it", name));
  }
  env.done(fmt::format("Pushed the current branch to {}", name));
  return Error();
}

// The command ----------------------------------------------------------------

Error runRepoCreate(commandEnv& env, repoCreateOptions& o) {
  // The steps run from cheap to lasting: checks of flags and of the local repository, then lookups
  // on the server, then the question, then the creation. Keep new checks above the creation,
  // because nothing after it removes the repository again.
  auto& opts = o.opts;
  if (!o.args.empty()) opts.Name = o.args[0];
  if (Error err = rejectRepoFlag(env, [&](const std::string& owner) {
        return "vn repo create " + owner + "/" + (opts.Name.empty() ? "NAME" : opts.Name);
      })) {
    return err;
  }
  // Splits at the first slash only: org/x gives owner org and name x, while a/b/c leaves b/c,
  // which the name check below refuses.
  if (auto slash = opts.Name.find('/'); slash != std::string::npos) {
    if (o.given("org")) return clierr::Usage("an OWNER/NAME argument cannot be combined with --org");
    o.org = opts.Name.substr(0, slash);
    opts.Name.erase(0, slash + 1);
  }
  if (Error err = validateCreateFlags(o)) return err;
  const bool withSource = o.given("source");
  if (env.global().dryRun && (withSource || o.clone)) {
    return clierr::Usage("--dry-run cannot be combined with --source or --clone, which change the local clone");
  }
  if (o.isPublic) {
    if (opts.Private) return clierr::Usage("--public cannot be combined with --private");
    opts.Private = false;
  }
  std::string dir = o.localSource, pushed;
  if (withSource) {
    // A relative --source is taken from --cwd: with --cwd /w, the source project means /w/project.
    // An absolute path stays as given.
    if (!env.global().cwd.empty() && std::filesystem::path(dir).is_relative()) {
      dir = (std::filesystem::path(env.global().cwd) / dir).string();
    }
    if (Error err = validateRemoteName("remote-name", o.remote)) return err;
    // The branch name is kept for the end, where it becomes the default branch in the printed
    // record. Without --push it is empty and is not used.
    auto branch = checkPublishSource(env, dir, o.remote, o.push);
    if (!branch) return branch.error();
    pushed = *branch;
    if (Error err = matchObjectFormat(env, dir, opts.ObjectFormat)) return err;
  }

  auto* form = env.form<terminal::RepoForm>();
  // The full form appears only when there is no name, none of the command's own flags was given,
  // prompting is possible and the prompter offers this form. Otherwise requireInput deals with a
  // missing name, by asking for it alone or by failing.
  const bool interactive = opts.Name.empty() && !o.given.ownBesides({}) && env.canPrompt() && form != nullptr;
  bool askedName = false;
  if (!interactive) {
    auto asked = env.requireInput(&opts.Name, "name", "Repository name",
                                  [](const std::string& v) { return validateRepositoryName(v); });
    if (!asked) return asked.error();
    // A name typed at the prompt leads to the confirmation question below; a name given as an
    // argument does not.
    askedName = *asked;
    if (Error err = validateRepositoryName(opts.Name)) return err;
  }

  // The template, as --repo would name it, may also choose the instance.
  targetRequest request;
  request.withClient = true;
  // With a template, the resolved target is the template repository, so t.Repo names it until the
  // creation is done.
  if (!o.templateRepo.empty()) {
    request.needsRepo = true;
    request.repo = o.templateRepo;
    request.repoSource = "--template";
  }
  auto [t, err] = env.resolveRequest(request);
  if (err) return err;
  auto me = actingAccount(t);
  // An unknown account is not fatal yet. Creating in an organization can go on without it; me
  // keeps the error for the one place below that needs the login.
  const std::string acting = me ? *me : std::string();
  // validateCreateFlags could only see that some owner was given. Now that the login is known,
  // al/x --team dev is refused when al is the acting account, since that is no organization.
  if (o.given("team") && text::EqualFold(o.org, acting)) {
    return clierr::Usage("--team requires a repository owned by an organization");
  }
  auto repos = repositoriesOf(t);
  if (interactive) {
    if (Error e = askRepoSettings(env, *form, o, t)) return e;
  } else if (Error e = validateTemplates(env.ctx(), repos, o)) {
    return e;
  }
  // An owner equal to the account, whatever its case, means a personal repository: AL/x for the
  // login al is created like plain x. This must come before the question and Create, which both
  // read an empty o.org as the account.
  if (!acting.empty() && text::EqualFold(o.org, acting)) o.org.clear();
  if (interactive || askedName) {
    // The question has to name an owner, so here a missing login becomes an error.
    if (o.org.empty() && !me) return me.error();
    const std::string owner = o.org.empty() ? acting : o.org;
    terminal::Confirmation question;
    question.Prompt = fmt::format("Create {} repository {}/{} on {}?", opts.Private ? "private" : "public", owner,
                                  opts.Name, t.Host);
    question.DefaultYes = true;
    if (Error e = env.confirm(question)) return e;
  }

  // The team and the right to grant it access are settled before the creation, so a mistyped team
  // does not leave a repository behind. The ID found here is used again afterwards.
  services::Team team;
  if (o.given("team")) {
    auto teams = services::Teams{*t.client}.ByName(env.ctx(), o.org);
    if (!teams) return teams.error();
    // The map is searched with a trimmed, lower-case key, so Dev and dev find the same team.
    auto found = teams->find(text::ToLower(std::string(text::TrimSpace(o.team))));
    if (found == teams->end()) {
      return services::notFound("team", text::Quote(o.team), "organization " + o.org);
    }
    team = found->second;
    auto may = services::Organizations{*t.client}.CanGrantTeamAccess(env.ctx(), o.org, team.ID);
    if (!may) return may.error();
    if (!*may) {
      return errors::Format(
          "--team requires an owner of {}, a site administrator, or a member of team {} "
          "when {} lets repository administrators change team access",
          o.org, team.Name, o.org);
    }
  }

  // A placeholder failure that both branches below overwrite.
  Result<services::Repository> made = Fail(Error());
  if (!o.templateRepo.empty()) {
    // Only these five values are carried over. The copy choices are already in templateOpts,
    // because their flags are bound to it directly.
    auto& g = o.templateOpts;
    g.Name = opts.Name;
    g.Owner = o.org;
    g.Description = opts.Description;
    g.Private = opts.Private;
    g.DefaultBranch = opts.DefaultBranch;
    made = repos.Generate(env.ctx(), t.Repo, g);
    // Only this error gets advice on how to mark the template, with the server's error kept as the
    // cause. Other failures leave through the check after the branches.
    if (!made && errors::As<services::NotTemplateError>(made.error())) {
      return errors::WithCause(
          fmt::format("--template requires a template repository; mark it with vn repo edit {} --as-template", t.Repo),
          made.error());
    }
  } else {
    made = repos.Create(env.ctx(), o.org, opts);
  }
  if (!made) return made.error();
  services::Repository repository = *made;
  env.done("Created repository " + repository.FullName);

  // A failure here ends the command before any clone or publishing, but the repository stays, as
  // the message says.
  if (o.given("team")) {
    if (Error e = services::Teams{*t.client}.SetRepository(env.ctx(), team.ID, repository.FullName, true)) {
      return errors::Wrap(
          e, fmt::format("created {}, but could not grant team {} access", repository.FullName, text::Quote(o.team)));
    }
    env.done(fmt::format("Granted team {} access to {}", o.team, repository.FullName));
  }
  // From here on the target means the new repository instead of the template, so the clone and the
  // push work with the right name.
  t.Repo = repository.FullName;
  if (o.clone) {
    // The result is printed before cloning, so the address reaches the output even if the clone
    // then fails. Publishing prints it last, because the push changes the record.
    if (Error e = env.created(repository, repository.URL)) return e;
    if (Error e = cloneRepository(env, t, t.gitProtocol, repository, cloneOptions{})) {
      return errors::Wrap(e, fmt::format("created {}, but could not clone it", repository.FullName));
    }
    return Error();
  }
  if (withSource) {
    if (Error e = publishRepository(env, dir, o.remote, o.push, t, repository)) return e;
    if (o.push) {
      // The record dates from the creation, before the push. It is corrected by hand, so that
      // --json empty,default_branch reports false and the pushed branch.
      repository.Empty = false;
      repository.DefaultBranch = pushed;
    }
  }
  return env.created(repository, repository.URL);
}

// Builds the command and binds its flags straight to fields of one options object. That object is
// shared with bindRun because the flag pointers must stay valid after this function returns. The
// action comes in as run, so this function does not call runRepoCreate itself.
std::unique_ptr<cli::Command> repoCreateCommand(application& app, runFunc<repoCreateOptions> run) {
  auto o = std::make_shared<repoCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<name>]";
  cmd->Long =
      "Create a repository for your account, or for an organization as ORG/NAME or with --org; site\n"
      "administrators can also create one for another user as USER/NAME.\n\n"
      "--auto-init adds a first commit with a README, .gitignore and license; --template copies another\n"
      "repository. --source adds the new repository as a remote of a local Git repository, creating it\n"
      "with the same object format, and --push pushes its current branch there.\n\n"
      "On a terminal, without a name or flags, it asks for the owner, name, description and visibility,\n"
      "whether to add a README with a license and .gitignore templates, and whether to clone the new\n"
      "repository.";
  cmd->Example =
      "# A private repository with a README and the MIT license\n"
      "$ vn repo create project --private --auto-init --license MIT\n\n"
      "# A repository of an organization, generated from a template\n"
      "$ vn repo create ORG/service --template ORG/service-template\n\n"
      "# Publish the local repository in the current directory\n"
      "$ vn repo create project --source . --push";
  // No argument is accepted too, since the form or the prompt can supply the name.
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  auto& opts = o->opts;
  auto& g = o->templateOpts;
  auto& f = cmd->Flags();
  f.StringVar(&o->org, "org", "", "", "Create the repository in this organization");
  f.StringVar(&o->team, "team", "", "", "Grant this organization team access");
  f.BoolVar(&o->clone, "clone", "", false, "Clone the new repository into the current directory");
  f.StringVar(&opts.Description, "description", "d", "", "Repository description");
  f.BoolVar(&opts.Private, "private", "", false, "Make the repository private");
  // Kept apart from Private so that runRepoCreate can notice when both flags are given.
  f.BoolVar(&o->isPublic, "public", "", false, "Make the repository public (the default)");
  f.BoolVar(&opts.AutoInit, "auto-init", "", false, "Add a first commit with a README");
  f.StringVar(&opts.DefaultBranch, "default-branch", "", "", "Name of the default branch");
  f.StringVar(&opts.Labels, "label-template", "", "", "Add the labels of this label set");
  f.StringVar(&opts.Gitignores, "gitignores", "g", "", "Comma-separated .gitignore templates (requires --auto-init)");
  f.StringVar(&opts.License, "license", "l", "", "License template (requires --auto-init)");
  f.StringVar(&opts.Readme, "readme", "", "", "README template (requires --auto-init)");
  f.BoolVar(&opts.Template, "as-template", "", false, "Make the new repository a template");
  enumFlag(*cmd, &opts.TrustModel, "trust-model", "", "", "Signature trust model",
           {"default", "collaborator", "committer", "collaboratorcommitter"});
  enumFlag(*cmd, &opts.ObjectFormat, "object-format", "", "", "Git object format", {"sha1", "sha256"});
  f.StringVar(&o->templateRepo, "template", "", "", "Copy this template repository (OWNER/REPO or URL)");
  // Everything is copied by default except webhooks, which have to be requested.
  f.BoolVar(&g.Content, "copy-content", "", true, "Copy the template's Git content");
  f.BoolVar(&g.GitHooks, "copy-git-hooks", "", true, "Copy the template's Git hooks");
  f.BoolVar(&g.Avatar, "copy-avatar", "", true, "Copy the template's avatar");
  f.BoolVar(&g.Labels, "copy-labels", "", true, "Copy the template's labels");
  f.BoolVar(&g.Topics, "copy-topics", "", true, "Copy the template's topics");
  f.BoolVar(&g.Webhooks, "copy-webhooks", "", false, "Copy the template's webhooks");
  f.StringVar(&o->localSource, "source", "", "", "Publish the local Git repository in this directory");
  f.StringVar(&o->remote, "remote-name", "", "origin", "Name of the new repository's remote in --source");
  f.BoolVar(&o->push, "push", "", false, "Push the current branch of --source");
  cmd->RegisterFlagCompletionFunc("org", completeOrgs(app));
  cmd->RegisterFlagCompletionFunc("template", completeRepos(app));
  // Completion reads the same server lists as validateTemplates, so the names it offers are names
  // that check accepts.
  cmd->RegisterFlagCompletionFunc("license", completeTemplates(app, [](const services::Repositories& r,
                                                                       const Context& c) { return r.Licenses(c); }));
  cmd->RegisterFlagCompletionFunc(
      "gitignores", commaSeparated(completeTemplates(
                        app, [](const services::Repositories& r, const Context& c) { return r.Gitignores(c); })));
  cmd->RegisterFlagCompletionFunc(
      "label-template",
      completeTemplates(app, [](const services::Repositories& r, const Context& c) { return r.LabelTemplates(c); }));
  cmd->RegisterFlagCompletionFunc("source", completeDirectories);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true, .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
