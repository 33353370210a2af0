// vn package delete, link, unlink and upload.
#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/package/package.h"
#include "internal/app/release/release.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/name_or_id.h"

namespace vn::app {

namespace {

// Gives the last component of a path, so dist/tool becomes tool. Uploads use it both as the stored
// name and to find clashes.
std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// delete ----------------------------------------------------------------------

std::unique_ptr<cli::Command> packageDeleteCommand(application& app, packageService service,
                                                   runFunc<packageDeleteOptions> run) {
  // Shared because the flags write into it through plain pointers and the run function reads it
  // later, after this function has returned.
  auto o = std::make_shared<packageDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <type> <name> [<version>]";
  cmd->Example =
      "$ vn package delete generic tool 1.0.0\n"
      "$ vn package delete generic tool --all --yes";
  // The version is optional here because its absence is valid with --all; the run function checks
  // the two together.
  cmd->Args = nonBlankArgs(cli::RangeArgs(2, 3), {"package type", "package name", "package version"});
  cmd->Flags().BoolVar(&o->all, "all", "", false, "Delete every version of the package");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "package deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  // A run function passed in by the caller takes precedence; the default is built only when there
  // is none.
  if (!run)
    run = [service](commandEnv& env, packageDeleteOptions& opts) -> Error {
      const bool versioned = opts.args.size() > 2;
      // Exactly one of the version and --all must be given, so a forgotten version is an error and
      // not the deletion of everything. Both checks come before the owner is resolved.
      if (versioned && opts.all) return clierr::Usage("--all cannot be combined with a version");
      if (!versioned && !opts.all) return clierr::Usage("package delete requires a version or --all");
      auto p = service(env);
      if (!p) return p.error();
      const std::string &type = opts.args[0], &name = opts.args[1];
      // An empty version makes the call below cover the whole package. The checks above let that
      // through only with --all.
      const std::string version = versioned ? opts.args[2] : "";
      const std::string& owner = p->packages.Owner;
      const std::string subject = versioned ? fmt::format("{} package {}@{} of {}", type, name, version, owner)
                                            : fmt::format("every version of {} package {} of {}", type, name, owner);
      // The deletion is passed as a callback, so it can be held back until the subject is
      // confirmed. It captures local variables by reference and must therefore not be kept beyond
      // this call.
      return env.deleteConfirmed(subject, [&] { return p->packages.Delete(env.ctx(), type, name, version); });
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// link and unlink -------------------------------------------------------------

std::unique_ptr<cli::Command> packageLinkCommand(application& app, packageService service, bool unlink,
                                                 runFunc<packageLinkOptions> run) {
  // Builds both commands, which differ in their arguments and wording but share one service call.
  // The flag unlink is captured by value in the run function, since that runs after this function
  // has returned.
  auto o = std::make_shared<packageLinkOptions>();
  auto cmd = std::make_unique<cli::Command>();
  if (unlink) {
    cmd->Use = "unlink <type> <name>";
    cmd->Example = "$ vn package unlink generic tool";
    cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"package type", "package name"});
  } else {
    cmd->Use = "link <type> <name> <repository>";
    cmd->Example = "$ vn package link generic tool my-repo";
    cmd->Args = nonBlankArgs(cli::ExactArgs(3), {"package type", "package name", "repository"});
  }
  declare(*cmd, {.output = outputKind::text,
                 .reason = unlink ? "unlinking a package does not return a resource"
                                  : "linking a package does not return a resource",
                 .writes = true});
  if (!run)
    run = [service, unlink](commandEnv& env, packageLinkOptions& opts) -> Error {
      auto p = service(env);
      if (!p) return p.error();
      const std::string &type = opts.args[0], &name = opts.args[1];
      const std::string& owner = p->packages.Owner;
      // Stays empty when unlinking, and the empty name is what asks Link to remove the link.
      std::string repo;
      if (!unlink) {
        const std::string& arg = opts.args[2];
        repo = arg;
        // An owner before the slash must be the package's own, ignoring case, and only the name is
        // passed on. For a package of acme, "Acme/tool" gives tool, while "bob/tool", "acme/" and
        // "acme/a/b" are refused.
        if (auto slash = arg.find('/'); slash != std::string::npos) {
          repo = arg.substr(slash + 1);
          if (!services::foldEqual(arg.substr(0, slash), owner) || repo.empty() || repo.find('/') != std::string::npos)
            return clierr::Usage("a package of {} links only to a repository of {}; got {}", owner, owner,
                                 text::Quote(arg));
        }
      }
      auto changed = p->packages.Link(env.ctx(), type, name, repo);
      // Two results are kept apart from here on: a failed call is returned as an error, while a
      // call that changed nothing ends in a warning and still succeeds, so the command can be
      // repeated.
      if (!changed) return changed.error();
      if (unlink) {
        if (*changed) env.done(fmt::format("Unlinked {} package {} from its repository", type, name));
        else env.warn(fmt::format("{} package {} is not linked to a repository", type, name));
      } else {
        if (*changed) env.done(fmt::format("Linked {} package {} to {}/{}", type, name, owner, repo));
        else env.warn(fmt::format("{} package {} is already linked to {}/{}", type, name, owner, repo));
      }
      return Error();
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// upload ----------------------------------------------------------------------

namespace {

// Compares each base name with all those before it, ignoring case: dist/Tool and build/tool clash
// although their paths differ. The earlier path comes first in the message, and a single file
// passes without any comparison.
Error refuseCaseClashes(const std::vector<std::string>& paths) {
  for (std::size_t i = 1; i < paths.size(); ++i) {
    const std::string base = baseName(paths[i]);
    for (std::size_t j = 0; j < i; ++j) {
      if (services::foldEqual(baseName(paths[j]), base))
        return clierr::Usage("{} and {} would both be uploaded as {}, ignoring case; rename one of them", paths[j],
                             paths[i], base);
    }
  }
  return Error();
}

// Goes from local checks to remote ones, so a mistake shows up before anything is sent: clashing
// names, files that do not open, the owner, then the check of all names at once. Only after that
// are the files uploaded, one by one in the order given.
Error runPackageUpload(commandEnv& env, packageUploadOptions& o, const packageService& service) {
  const std::string &name = o.args[0], &version = o.args[1];
  // The command demands at least three arguments, so there is always a path after the name and
  // version.
  const std::vector<std::string> paths(o.args.begin() + 2, o.args.end());
  if (Error err = refuseCaseClashes(paths)) return err;
  openedAssets files;
  // Every file is opened before the first upload, so a bad path at the end of the list cannot
  // leave a half-filled version behind.
  if (Error err = files.open(paths)) return err;
  auto p = service(env);
  if (!p) return p.error();
  // Runs parallel to paths and to the opened files: index i means the same file in all three.
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(baseName(path));
  const std::string& owner = p->packages.Owner;
  if (Error err = p->packages.CheckGenericUpload(env.ctx(), name, version, names)) return err;
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto body = files.body(i);
    // A body that cannot be had is treated like a failed upload of that file, so both take the
    // path below.
    Error err = body ? p->packages.UploadGeneric(env.ctx(), name, version, names[i], *body) : body.error();
    if (err) {
      // Files already sent are not taken back, so the error has to list them. If c fails after a
      // and b, it reads "uploaded a, b to generic package ..., but not c". When the first file
      // fails there is nothing to list and the error is returned unchanged.
      if (sent.empty()) return err;
      return errors::Wrapf(err, "uploaded {} to generic package {}@{}, but not {}", text::Join(sent, ", "), name,
                           version, names[i]);
    }
    sent.push_back(names[i]);
    env.done(fmt::format("Uploaded {} to generic package {}@{} of {}", names[i], name, version, owner));
  }
  return Error();
}

}  // namespace

std::unique_ptr<cli::Command> packageUploadCommand(application& app, packageService service,
                                                   runFunc<packageUploadOptions> run) {
  auto o = std::make_shared<packageUploadOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "upload <name> <version> <file>...";
  cmd->Long =
      "Upload files to a version of a generic package, creating the package and the version when\n"
      "they are new. Each file is stored under its base name; a version cannot hold two files of\n"
      "the same name.";
  cmd->Example = "$ vn package upload tool 1.0.0 dist/tool-linux-amd64 dist/tool-darwin-arm64";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(3), {"package name", "package version", "file"});
  // The name and version come before the files, and for them the callback offers nothing and turns
  // file completion off, so the shell does not suggest file names there.
  cmd->ValidArgsFunction = pathArgs(
      2,
      [](cli::Command&, const cli::Args&, std::string_view) {
        return cli::Completions{{}, cli::CompNoFileComp};
      },
      true, completeFiles);
  declare(*cmd, {.output = outputKind::text, .reason = "uploads do not return a resource", .writes = true});
  if (!run)
    run = [service](commandEnv& env, packageUploadOptions& opts) { return runPackageUpload(env, opts, service); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
