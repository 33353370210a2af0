// vn release create, and the release flags and checks that edit shares.
//
// The program never pushes, so a tag or commit that exists only in the clone
// is refused here with the git push to run, before the server would tag the
// wrong commit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/release/release.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/files.h"
#include "internal/services/repositories.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/terminal/output/format.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// Shared pieces -----------------------------------------------------------------

openedAssets::~openedAssets() { closeFiles(files); }

Error openedAssets::open(const std::vector<std::string>& paths) {
  auto opened = openRegularFiles(paths);
  files = std::move(opened.files);
  return opened.err;
}

Result<services::StreamPtr> openedAssets::body(std::size_t i) const {
  int fd = ::dup(::fileno(files.at(i)));
  if (fd < 0) return Fail(errors::New(std::string("duplicate file descriptor: ") + errors::ErrnoText(errno)));
  return services::StreamPtr(std::make_shared<services::File>(fd));
}

std::int64_t openedAssets::size(std::size_t i) const {
  struct stat st {};
  if (::fstat(::fileno(files.at(i)), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

Result<services::ReleaseAsset> openedAssets::upload(commandEnv& env, const services::Releases& releases,
                                                    std::int64_t release, std::size_t i,
                                                    const std::string& name) const {
  auto b = body(i);
  if (!b) return Fail(b.error());
  transferProgress progress(env, "Uploading " + name, size(i));
  return releases.UploadAsset(env.ctx(), release, name, *b, progress.callback());
}

void releaseFields::registerFlags(application& app, cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&title, "title", "t", "", "Release title");
  f.StringVar(&notes, "notes", "n", "", "Release notes");
  f.StringVar(&notesFile, "notes-file", "F", "", "Read release notes from a file, or - for standard input");
  f.BoolVar(&editor, "editor", "e", false, "Write release notes in an editor");
  f.StringVar(&target, "target", "", "", "Branch or commit the tag points to, when it is new");
  f.BoolVar(&draft, "draft", "d", false, "Save the release as a draft");
  f.BoolVar(&prerelease, "prerelease", "p", false, "Mark the release as a prerelease");
  cmd.RegisterFlagCompletionFunc("target", completeBranches(app));
}

namespace {

terminal::TextSource notesSource(const releaseFields& f, const givenFlags& given) {
  return terminal::TextSource{.InlineFlag = "notes",
                              .FileFlag = "notes-file",
                              .InlineGiven = given("notes"),
                              .FileGiven = given("notes-file"),
                              .Inline = f.notes,
                              .File = f.notesFile,
                              .HasEditorFlag = true,
                              .Editor = f.editor};
}

}  // namespace

Error releaseFields::validateNotes(const givenFlags& given) const {
  return terminal::validateTextSources(notesSource(*this, given));
}

Result<services::ReleaseOptions> releaseFields::options(commandEnv& env, const givenFlags& given) const {
  services::ReleaseOptions out;
  if (given("title")) {
    if (text::TrimSpace(title).empty()) return Fail(clierr::Usage("release title cannot be empty"));
    out.Title = title;
  }
  if (given("notes") || given("notes-file")) {
    auto body = terminal::readTextSource(notesSource(*this, given), *env.streams().In);
    if (!body) return Fail(body.error());
    out.Body = *body;
  }
  if (given("draft")) out.Draft = draft;
  if (given("prerelease")) out.Prerelease = prerelease;
  if (given("target")) out.Target = target;
  return out;
}

Error resolveReleaseTarget(commandEnv& env, bool inClone, services::ReleaseOptions& opt, const target& t) {
  if (!opt.Target) return Error();
  auto viewer = [](const Context& ctx, const target& tt, const std::string& branch) -> Error {
    auto r = services::Branches{*tt.client}.View(ctx, tt.Repo, branch);
    return r ? Error() : r.error();
  };
  auto sent = serverRef(cloneOf(env), env.ctx(), inClone, *opt.Target, t, viewer);
  if (!sent) return sent.error();
  opt.Target = *sent;
  return Error();
}

Error rejectSwitchValue(const givenFlags& given, const cli::Args& args, const std::vector<std::string>& switches) {
  for (const auto& name : switches) {
    if (!given(name)) continue;
    for (const auto& a : args) {
      if (text::EqualFold(a, "true") || text::EqualFold(a, "false"))
        return clierr::Usage("--{0} takes no value; use --{0} or --{0}=false", name);
    }
  }
  return Error();
}

Error requireUniqueAssetNames(const std::vector<std::string>& paths) {
  for (std::size_t i = 1; i < paths.size(); ++i) {
    const std::string base = std::filesystem::path(paths[i]).filename().string();
    for (std::size_t j = 0; j < i; ++j) {
      if (std::filesystem::path(paths[j]).filename().string() == base)
        return clierr::Usage("{} and {} would both be uploaded as {}; rename one of them", paths[j], paths[i], base);
    }
  }
  return Error();
}

Error explainReleaseTarget(commandEnv& env, const Error& err, const std::string& typed, const target& t) {
  return explainTarget(cloneOf(env), env.ctx(), err, typed, t);
}

std::string editorCommand(commandEnv& env) {
  auto prefs = env.preferences();
  return prefs ? prefs->Editor : std::string();
}

terminal::ReleaseForm* releaseForm(commandEnv& env) {
  auto* form = env.form<terminal::ReleaseForm>();
  return form && env.canPrompt() ? form : nullptr;
}

// create ------------------------------------------------------------------------

namespace {

struct tagCheck {
  const services::Releases& releases;
  const target& t;
  bool inClone = false;
  std::string remote;
  std::string tag;
  bool hasTarget = false;
  bool verify = false;
};

std::string shortSHA(const std::string& sha) { return sha.substr(0, 7); }

// The refusal of a tag the server lacks, when the server would otherwise
// create it somewhere the user did not mean.
Error checkReleaseTag(commandEnv& env, const tagCheck& c) {
  if (!c.verify && !(c.inClone && !c.hasTarget)) return Error();
  auto exists = c.releases.TagExists(env.ctx(), c.tag);
  if (!exists) return exists.error();
  if (*exists) return Error();
  Error base = services::notFound("tag", c.tag, c.t.Repo);
  auto explained = [&](std::string text) { return Error::Make<explainedError>(std::move(text), base); };
  if (c.inClone && localRefExists(cloneOf(env), env.ctx(), "refs/tags/" + c.tag)) {
    std::string hint = pushRefAdvice(c.remote, c.tag, c.t.Repo);
    if (!c.verify) hint += ", or pass --target to create it on the server";
    return explained(fmt::format("{}; {}", base.Message(), hint));
  }
  if (c.verify) return explained(base.Message() + "; create it first or drop --verify-tag");

  // The server would tag the head of the default branch: fine when HEAD is it.
  const std::string head = localCommit(cloneOf(env), env.ctx(), "HEAD");
  if (head.empty()) return Error();
  auto defaultBranch = services::Repositories{*c.t.client}.DefaultBranch(env.ctx(), c.t.Repo);
  if (!defaultBranch) return defaultBranch.error();
  const std::string& branch = *defaultBranch;
  if (branch.empty()) return Error();
  auto onServer = services::Branches{*c.t.client}.View(env.ctx(), c.t.Repo, branch);
  if (!onServer) return services::IsNotFound(onServer.error()) ? Error() : onServer.error();
  if (onServer->SHA == head) return Error();
  std::string remedy;
  auto pushed = services::Repositories{*c.t.client}.Commit(env.ctx(), c.t.Repo, head);
  if (!pushed) {
    if (!services::IsNotFound(pushed.error())) return pushed.error();
    auto push = pushCommitCommand(cloneOf(env), env.ctx(), c.remote, "HEAD");
    remedy = !push.empty() ? "push HEAD first (" + push + "), then pass --target HEAD to create it at HEAD"
                           : "push HEAD to " + c.t.Repo + " first, then pass --target HEAD to create it at HEAD";
  } else {
    remedy = "pass --target HEAD to create it at HEAD";
  }
  return explained(fmt::format("{}, and Vorna would create it at {} ({}), not at HEAD ({}); {}, or --target {}",
                               base.Message(), branch, shortSHA(onServer->SHA), shortSHA(head), remedy, branch));
}

// The release's fields from the release form when the command line gave
// none and a terminal offers it, else the tag asked for when it is missing.
// True when the tag was asked for, so that creating it is confirmed.
Result<bool> askRelease(commandEnv& env, releaseCreateOptions& o, bool inClone, services::ReleaseOptions& opt) {
  releaseFields& f = o.fields;
  auto* form = o.args.empty() && !o.given.ownBesides({}) ? releaseForm(env) : nullptr;
  if (!form) return env.requireInput(&f.tag, "tag", "Tag");
  terminal::ReleaseFormValues start;
  start.Target = inClone ? "HEAD" : "";
  start.Editor = editorCommand(env);
  auto v = form->EditRelease(env.ctx(), "", start);
  if (!v) return Fail(v.error());
  f.tag = v->Tag;
  f.title = v->Title;
  f.draft = v->Draft;
  f.prerelease = v->Prerelease;
  if (!v->Notes.empty()) opt.Body = v->Notes;
  if (!v->Target.empty()) {
    opt.Target = v->Target;
    f.target = v->Target;
  }
  opt.Title.reset();
  return false;
}

// Uploads the assets to the release just created; every failure is kept and
// reported after the rest, the release staying as it is.
Error uploadAssets(commandEnv& env, const services::Releases& releases, const openedAssets& files,
                   const std::vector<std::string>& paths, services::Release& rel) {
  std::vector<Error> failures;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = std::filesystem::path(paths[i]).filename().string();
    auto asset = files.upload(env, releases, rel.ID, i, name);
    if (!asset) {
      failures.push_back(errors::Wrapf(asset.error(), "attachment {}", name));
      continue;
    }
    env.done(fmt::format("Uploaded {} ({})", asset->Name, terminal::Bytes(asset->Size)));
    rel.Assets.push_back(std::move(*asset));
  }
  if (failures.empty()) return Error();
  std::vector<std::string> lines;
  for (const auto& e : failures) lines.push_back(e.Message());
  return errors::WithCause(
      fmt::format("release {} was created, but follow-up steps failed: {}", rel.Tag, text::Join(lines, "\n")),
      errors::Join(failures));
}

}  // namespace

Error runReleaseCreate(commandEnv& env, releaseCreateOptions& o) {
  releaseFields& f = o.fields;
  std::vector<std::string> paths;
  if (!o.args.empty()) {
    f.tag = o.args[0];
    paths.assign(o.args.begin() + 1, o.args.end());
  }
  paths.insert(paths.end(), o.assets.begin(), o.assets.end());
  if (Error err = f.validateNotes(o.given)) return err;
  if (f.tag.empty() && o.given("notes-file") && f.notesFile == "-")
    return clierr::Usage("--notes-file - requires a tag; stdin cannot also supply a prompt");
  if (Error err = requireUniqueAssetNames(paths)) return err;
  openedAssets files;
  if (Error ferr = files.open(paths)) return ferr;
  auto opt = f.options(env, o.given);
  if (!opt) return opt.error();
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const auto [remote, inClone] = cloneRemote(cloneOf(env), env.ctx(), t);

  auto asked = askRelease(env, o, inClone, *opt);
  if (!asked) return asked.error();
  opt->Tag = f.tag;
  if (!opt->Title || opt->Title->empty()) opt->Title = !f.title.empty() ? f.title : f.tag;
  opt->Draft = f.draft;
  opt->Prerelease = f.prerelease;

  if (Error rerr = resolveReleaseTarget(env, inClone, *opt, t)) return rerr;
  auto releases = releasesOf(t);
  tagCheck check{releases, t, inClone, remote, f.tag, opt->Target.has_value(), o.verifyTag};
  if (Error cerr = checkReleaseTag(env, check)) return cerr;

  if (f.editor) {
    auto [d, eerr] = env.editor().Edit(env.ctx(), editorCommand(env), "");
    env.drafts().adopt(d);
    if (eerr) return eerr;
    opt->Body = d.Body;
  }
  if (*asked) {
    terminal::Confirmation c;
    c.Prompt = "Create release " + f.tag + " in " + t.Repo + "?";
    c.DefaultYes = true;
    if (Error cerr = env.confirm(c)) return cerr;
  }
  auto made = releases.Create(env.ctx(), *opt);
  if (!made) return explainReleaseTarget(env, made.error(), f.target, t);
  services::Release rel = *made;
  env.done(fmt::format("Created {} {} in {}", rel.Draft ? "draft release" : "release", rel.Tag, t.Repo));

  Error followUp = uploadAssets(env, releases, files, paths, rel);
  Error written = env.created(rel, rel.URL);
  return errors::Join({followUp, written});
}

std::unique_ptr<cli::Command> releaseCreateCommand(application& app, runFunc<releaseCreateOptions> run) {
  auto o = std::make_shared<releaseCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [<tag>] [<file>...]";
  cmd->Long =
      "Create a release for a tag and upload the files that follow the tag as its assets. When the\n"
      "tag does not exist yet, Vorna creates it at --target, or at the default branch. The title\n"
      "defaults to the tag. Without a tag and flags on a terminal, a form asks for the tag, title,\n"
      "notes, target, and the draft and prerelease state.\n\n"
      "vn never pushes, so commits and tags that exist only in the clone must be pushed first. In a\n"
      "clone, a tag that exists only locally is refused unless --target says where Vorna creates\n"
      "it, and a new tag without --target is refused unless HEAD is the head of the default branch\n"
      "on Vorna. A --target that is no branch on Vorna, such as HEAD or a short commit ID, names\n"
      "the commit it resolves to in the clone. --verify-tag refuses any tag that is not on Vorna yet.";
  cmd->Example =
      "$ vn release create\n"
      "$ vn release create v1.2.0 --notes-file CHANGES.md dist/vn-linux.tar.gz dist/vn-darwin.tar.gz\n"
      "$ vn release create v1.3.0-rc.1 --target release/1.3 --title \"1.3 candidate\" --draft --prerelease";
  cmd->Args = nonBlankArgs(cli::ArbitraryArgs, {"tag", "file"});
  cmd->ValidArgsFunction = pathArgs(1, completeTags(app), true, completeFiles);
  o->fields.registerFlags(app, *cmd);
  cmd->Flags().StringSliceVar(&o->assets, "asset", "", {}, "File to upload as an asset (repeatable)");
  cmd->Flags().BoolVar(&o->verifyTag, "verify-tag", "", false, "Fail if the tag does not exist on the server yet");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
