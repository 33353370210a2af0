// vn run download: saves a run's artifacts, extracting each ZIP archive
// into a directory that nothing in the archive can leave.
#include "internal/app/run/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/references.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/ziparchive/ziparchive.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/width.h"

namespace vn::app {

namespace zip = platform::ziparchive;
namespace confined = platform::confined;

namespace {

// Size of one read in both copy loops. extractFile looks at the context once per chunk, so this
// also bounds how much is copied after a cancellation.
constexpr std::size_t copyBuffer = 32768;

// Keeps paths as the user would write them: "." and "build" give "build", "dist/" and "a" give
// "dist/a", and "/" does not get a second slash.
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

Error runFileExists(const std::string& path) {
  return clierr::Usage("{} already exists; pass --clobber to replace it or --skip-existing to keep it", path);
}

// write may take fewer bytes than asked, so the loop moves on by what was accepted and repeats a
// call that a signal interrupted. `path` serves the error message alone.
Error writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Error::Make<confined::PathError>("write", path, errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// The free bytes of the file system that will hold `path` (its nearest
// existing ancestor), or none when that cannot be told.
std::optional<std::uint64_t> freeSpace(const std::string& path) {
  // Made absolute so that the walk upwards has parents to visit: the target of a first download
  // usually does not exist yet, and statvfs needs a path that does.
  std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path);
  std::error_code ec;
  while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  struct statvfs st {};
  if (statvfs(p.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts blocks an unprivileged process may use, in units of f_frsize: 1000 blocks of
  // 4096 bytes are 4096000 bytes. The cast comes first so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// The archive downloaded whole to a private temporary file, which a ZIP
// reader needs since the directory is at the end; removed when dropped, and
// by the next download when a killed one left it.
struct tempArchive {
  std::string path;
  int fd = -1;
  // The initial -1 and empty path make this harmless when no file was created. The object owns
  // both, so it is handed around by unique_ptr; a copy would close and unlink a second time.
  ~tempArchive() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
};

// Becomes part of the temporary's name, as in .vn-artifact-<pid>-a.zip.
constexpr std::string_view archiveKind = "artifact";

Result<std::unique_ptr<tempArchive>> download(const Context& ctx, terminal::Reader& reader) {
  auto t = std::make_unique<tempArchive>();
  const std::string dir = std::filesystem::temp_directory_path().string();
  auto file = confined::TempFile(dir, archiveKind, ".zip");
  if (!file) return Fail(file.error());
  // Ownership passes to `t` at once, so each return below closes and removes the file.
  std::tie(t->fd, t->path) = *file;
  std::vector<char> buf(copyBuffer);
  for (;;) {
    auto n = reader.Read(buf);
    if (!n) {
      // A cancelled context tends to surface as a failed read. Its own error is returned in that
      // case, so that callers see a cancellation and not a broken transfer.
      if (Error done = ctx.Err()) return Fail(done);
      return Fail(n.error());
    }
    if (*n == 0) break;
    if (Error err = writeAll(t->fd, buf.data(), *n, t->path)) return Fail(err);
  }
  return t;
}

}  // namespace

Error extractFile(const Context& ctx, confined::Root& root, zip::Archive& archive, const zip::Entry& entry,
                  const std::string& name, bool clobber, bool skipExisting) {
  // An archive need not list its directories: for "bin/tool" the parent "bin" is made here. A name
  // without a slash lies directly in the root.
  if (const auto slash = name.rfind('/'); slash != std::string::npos) {
    if (Error err = root.MkdirAll(name.substr(0, slash), 0777)) return err;
  }
  // Looked up before the entry is opened, so a kept file costs no decompression.
  if (skipExisting) {
    auto found = root.Exists(name);
    if (!found) return found.error();
    if (*found) return {};
  }
  // Written under a temporary name: an extraction that fails or is killed
  // never leaves a partial file under the entry's name.
  auto out = root.Begin(name, "extract", entry.mode == 0 ? 0666 : entry.mode);
  // From here until Commit the data sits under the temporary name; each early return drops `out`
  // without the entry's name having been taken.
  if (!out) return out.error();
  auto data = archive.OpenEntry(entry);
  if (!data) return data.error();
  std::vector<char> buf(copyBuffer);
  Error failed;
  for (;;) {
    // Tested before each read, so a cancelled extraction stops at the next chunk however large the
    // entry is.
    if ((failed = ctx.Err())) break;
    auto n = (*data)->Read(buf.data(), buf.size());
    if (!n) {
      failed = n.error();
      break;
    }
    if (*n == 0) break;
    if ((failed = writeAll(out->Fd(), buf.data(), *n, name))) break;
  }
  // Closed before the commit, because an error the reader reports on closing must still keep the
  // file from getting its name. A failure from the loop takes precedence over it as the likelier
  // cause.
  Error closedData = (*data)->Close();
  if (failed) return failed;
  if (closedData) return closedData;
  // Without clobber the commit reports EEXIST when the name is taken.
  Error committed = out->Commit(clobber, ctx);
  // The name was free at the check above but has been taken since. With --skip-existing that file
  // is kept, as if it had been found the first time.
  if (skipExisting && confined::IsErrno(committed, EEXIST)) return {};
  if (confined::IsErrno(committed, EEXIST)) return runFileExists(joinPath(root.Dir(), name));
  return committed;
}

Error extractZip(const Context& ctx, terminal::Reader& reader, const std::string& base, const std::string& into,
                 bool clobber, bool skipExisting) {
  // Used for messages and the space check; the writing goes through `base` and the names beneath
  // it.
  const std::string target = into.empty() ? base : joinPath(base, into);
  // Declared before `archive` so that it is destroyed after it: the temporary stays in place for
  // as long as the archive reads from it.
  auto temp = download(ctx, reader);
  if (!temp) return temp.error();
  auto archive = zip::Archive::Open((*temp)->path);
  if (!archive) return errors::WithCause("invalid ZIP archive: " + archive.error().Message(), archive.error());
  const auto& entries = (*archive)->Entries();

  // Everything is checked before anything is written.
  std::vector<std::string> names;
  std::uint64_t declared = 0;
  for (const auto& e : entries) {
    auto local = confined::CheckPath(e.name);
    if (!local) {
      const auto* refused = errors::As<confined::NameError>(local.error());
      // An empty name or one that climbs out, such as "../evil", is reported as leaving the
      // target. Other refusals, such as a name for git's control directory, carry their own
      // reason.
      if (e.name.empty() || (refused && refused->Outside)) {
        return errors::Format("refusing to extract {} outside {}", text::Quote(e.name), target);
      }
      return errors::Format("refusing to extract {}: {}", text::Quote(e.name), local.error().Message());
    }
    // Symbolic links and other special entries end the whole extraction, since a link could
    // redirect the entries that follow it.
    if (e.type == zip::EntryType::other) {
      return errors::Format("refusing to extract {}: not a regular file", text::Quote(e.name));
    }
    // Prefixed after the check, so that ".." in an entry is judged against the artifact's own
    // directory: "../x" in the artifact build is refused and does not become "x" beside it.
    if (!into.empty()) *local = into + "/" + *local;
    if (e.type == zip::EntryType::file) {
      const std::string path = joinPath(base, *local);
      struct stat st {};
      // lstat does not follow links, so a dangling symbolic link counts as an existing file too.
      if (!clobber && !skipExisting && lstat(path.c_str(), &st) == 0) return runFileExists(path);
      // Saturates rather than wraps: two entries that each declare 2^63 bytes would add up to 0 in
      // 64 bits and pass the space check.
      declared = e.size > UINT64_MAX - declared ? UINT64_MAX : declared + e.size;
    }
    // Pushed for directories as well, so names[i] belongs to entries[i] in the loop below.
    names.push_back(std::move(*local));
  }
  // When the free space cannot be told, the extraction goes ahead. The sizes are what the archive
  // declares; an entry whose data disagrees fails later, while it is read.
  if (auto free = freeSpace(target); free && declared > *free) {
    // Bytes takes a signed number, so both values are capped at INT64_MAX before the cast; a
    // saturated total would otherwise turn negative.
    return errors::Format("the archive holds {} when extracted, more than the {} free for {}",
                          terminal::Bytes(static_cast<std::int64_t>(std::min<std::uint64_t>(declared, INT64_MAX))),
                          terminal::Bytes(static_cast<std::int64_t>(std::min<std::uint64_t>(*free, INT64_MAX))),
                          target);
  }

  // The directory the user chose is made as named; what the server names
  // is made beneath it through the confined root only.
  struct stat baseStat {};
  // Must be asked before Root::Make, which creates the directory; afterwards there is no telling
  // whose it was.
  const bool baseExisted = lstat(base.c_str(), &baseStat) == 0;
  auto root = confined::Root::Make(base);
  if (!root) return root.error();
  // What this extraction made, in order: a failure takes it all away again,
  // so that a rerun needs no --clobber.
  std::vector<std::string> madeDirs, madeFiles;
  // Goes backwards, files first and then directories from the last made to the first, so that
  // children go before their parents. RemoveEmptyDir and rmdir leave a directory that holds
  // anything else. Failures on the way are ignored so that the caller gets the error that started
  // it.
  auto undo = [&](Error err) {
    for (auto f = madeFiles.rbegin(); f != madeFiles.rend(); ++f) (void)root->Remove(*f);
    for (auto d = madeDirs.rbegin(); d != madeDirs.rend(); ++d) (void)root->RemoveEmptyDir(*d);
    (void)root->Close();
    if (!baseExisted) (void)rmdir(base.c_str());
    return err;
  };
  if (!into.empty()) {
    // Made even when the archive has no entries, so an empty artifact still gets its directory.
    if (Error err = root->MkdirAll(into, 0777, &madeDirs)) return undo(err);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (Error done = ctx.Err()) return undo(done);
    Error err;
    if (entries[i].type == zip::EntryType::directory) {
      // MkdirAll appends to madeDirs, which is what lets undo tell new directories from those
      // already there.
      err = root->MkdirAll(names[i], 0777, &madeDirs);
    } else {
      const auto slash = names[i].rfind('/');
      if (slash != std::string::npos) err = root->MkdirAll(names[i].substr(0, slash), 0777, &madeDirs);
      // After a failed MkdirAll there is nothing to look up; the placeholder keeps `found` valid
      // so that the lines below need to test `err` alone.
      auto found = err ? Result<bool>(false) : root->Exists(names[i]);
      if (!err && !found) err = found.error();
      if (!err) err = extractFile(ctx, *root, **archive, entries[i], names[i], clobber, skipExisting);
      // A name that was there before is left off the list, so undo does not delete a user's file.
      // It also covers a name that occurs twice in the archive: the second time it is found and
      // not listed again.
      if (!err && !*found) madeFiles.push_back(names[i]);
    }
    // The root reports a path that leaves it, for instance through a symbolic link already on
    // disk, as EXDEV. The system's text for that speaks of cross-device links, so it is replaced
    // by one that says what happened.
    if (confined::IsErrno(err, EXDEV)) {
      return undo(
          errors::Format("refusing to extract {}: the entry would leave {}", text::Quote(entries[i].name), target));
    }
    if (err) return undo(err);
  }
  return root->Close();
}

Result<std::vector<services::Artifact>> selectArtifacts(const std::vector<services::Artifact>& artifacts,
                                                        const std::vector<std::string>& names, std::int64_t run) {
  // Callers can rely on a successful result holding at least one artifact, since this and an
  // unknown name are both errors.
  if (artifacts.empty()) return Fail(errors::Format("run {} has no artifacts", run));
  if (names.empty()) return artifacts;
  std::vector<services::Artifact> out;
  std::set<std::string> chosen;
  for (const auto& n : names) {
    // Repeated names count once: "build", "build" selects one artifact. The caller's mode looks at
    // the names as given, so that request still extracts into a directory named build.
    if (!chosen.insert(n).second) continue;
    auto it = std::find_if(artifacts.begin(), artifacts.end(),
                           [&](const services::Artifact& a) { return a.Name == n; });
    if (it == artifacts.end()) {
      std::vector<std::string> all;
      // Names come from the server and go to the terminal, hence SafeLine.
      for (const auto& a : artifacts) all.push_back(terminal::SafeLine(a.Name));
      return Fail(errors::Format("artifact {} not found in run {} (artifacts: {})", text::Quote(n), run,
                                 text::Join(all, ", ")));
    }
    out.push_back(*it);
  }
  return out;
}

Error checkArtifactNames(const std::vector<services::Artifact>& selected, const downloadFlags& flags,
                         const artifactMode& mode) {
  // Lowercased name to the name first seen with it: after "Build", the name "build" finds its key
  // taken and both spellings can be shown.
  std::map<std::string, std::string> lowered;
  for (const auto& a : selected) {
    // Expired artifacts are not written, so their names can do no harm or clash.
    if (a.Expired) continue;
    if (mode.zip) {
      // The artifact's name matters when the file is named after it. With --output set to a file
      // or to "-" it does not.
      const bool intoDirectory = flags.output.empty() || (flags.output != "-" && isDirectory(flags.output));
      if (intoDirectory && !isFileName(a.Name + ".zip")) {
        return clierr::Usage("cannot use {} as a file name; pass --output", text::Quote(a.Name + ".zip"));
      }
    } else if (mode.perArtifact && !isFileName(a.Name)) {
      return clierr::Usage("cannot use {} as a directory name; download it alone with --name and --dir",
                           text::Quote(a.Name));
    }
    // Refused on every system, though the two would collide only where file names ignore case.
    auto [it, fresh] = lowered.emplace(terminal::ToLower(a.Name), a.Name);
    if (!fresh) {
      return clierr::Usage(
          "artifacts {} and {} differ only in case and would overwrite each other; download one at a time with --name "
          "and --dir",
          terminal::SafeLine(it->second), terminal::SafeLine(a.Name));
    }
  }
  return {};
}

Result<std::string> downloadArtifact(commandEnv& env, const services::Actions& actions, const artifactMode& mode,
                                     const services::Artifact& artifact, const downloadFlags& flags) {
  const Context& ctx = env.ctx();
  if (mode.zip) {
    auto dest = flags.destination(artifact.Name + ".zip");
    if (!dest) return Fail(dest.error());
    const auto& [path, skip] = *dest;
    // The empty string tells the caller that the existing file was kept, and nothing is fetched
    // for it.
    if (skip) return std::string();
    auto body = actions.DownloadArtifact(ctx, artifact.ID);
    if (!body) return Fail(body.error());
    bodyReader reader(**body);
    Error err = env.download(flags, path, reader);
    // The body is closed whether or not the transfer worked, and the transfer's error is reported
    // first. A failed close alone still fails the download.
    Error closed = (*body)->Close();
    if (err) return Fail(err);
    if (closed) return Fail(closed);
    return path;
  }
  const std::string base = flags.dir.empty() ? "." : flags.dir;
  const std::string target = mode.perArtifact ? joinPath(flags.dir, artifact.Name) : base;
  auto body = actions.DownloadArtifact(ctx, artifact.ID);
  if (!body) return Fail(body.error());
  bodyReader reader(**body);
  // Passed as base and subdirectory and not as one joined path: the base is the user's choice,
  // whereas the artifact's name comes from the server and must be created through the confined
  // root.
  Error err = extractZip(env.ctx(), reader, base, mode.perArtifact ? artifact.Name : "", flags.clobber,
                         flags.skipExisting);
  Error closed = (*body)->Close();
  if (err) return Fail(err);
  if (closed) return Fail(closed);
  return target;
}

Error runRunDownload(commandEnv& env, runDownloadOptions& o) {
  if (Error err = o.download.validate()) return err;
  // Checked before the server is contacted. It counts the --name values as given, so naming one
  // artifact twice is refused here.
  if (!o.download.output.empty() && (!o.zip || o.names.size() != 1)) {
    return clierr::Usage("--output saves one archive; combine it with --zip and a single --name, or use --dir");
  }
  // No --name at all also means a directory for each, even when the run turns out to have one
  // artifact; the layout does not depend on what the server holds.
  const artifactMode mode{.zip = o.zip, .perArtifact = o.names.size() != 1};
  target t;
  auto [run, err] = runArg(env, o, false, t);
  if (err) return err;
  services::Actions actions{*t.client, t.Repo};
  auto all = actions.AllArtifacts(env.ctx(), run);
  if (!all) return all.error();
  // Uploads of one name count as one artifact: the latest.
  std::vector<services::Artifact> merged;
  // Maps a name to its place in `merged`. Uploads 5 build, 7 logs, 9 build end as 9 build, 7 logs:
  // the higher ID replaces the entry, which keeps its first position.
  std::map<std::string, std::size_t> at;
  for (const auto& a : *all) {
    auto [it, fresh] = at.emplace(a.Name, merged.size());
    if (fresh) {
      merged.push_back(a);
    } else if (a.ID > merged[it->second].ID) {
      merged[it->second] = a;
    }
  }
  auto selected = selectArtifacts(merged, o.names, run);
  if (!selected) return selected.error();
  // When all have expired nothing could be saved, so it is an error; when some have, the loop
  // below skips them with a notice.
  if (std::all_of(selected->begin(), selected->end(), [](const services::Artifact& a) { return a.Expired; })) {
    return errors::Format("the artifacts of run {} have expired", run);
  }
  // Covers the whole selection before the first archive is fetched, so a bad name in the last
  // artifact does not leave the others half done.
  if (Error e = checkArtifactNames(*selected, o.download, mode)) return e;
  for (const auto& a : *selected) {
    if (a.Expired) {
      env.feedback("!", "yellow", fmt::format("Artifact {} has expired; skipped", a.Name));
      continue;
    }
    auto path = downloadArtifact(env, actions, mode, a, o.download);
    if (!path) {
      // Stops at the first failure; artifacts saved before it stay. The wrapped error still exits
      // as its cause would, for example with 2 for a file that already exists.
      return errors::Wrapf(path.error(), "artifact {}", terminal::SafeLine(a.Name));
    }
    if (!path->empty()) env.done(fmt::format("Downloaded artifact {} to {}", a.Name, *path));
  }
  return {};
}

cli::CompletionFunc completeArtifactNames(application& app) {
  // Works on the last part of a comma-separated value: "logs,b" is completed to "logs,build", and
  // names already listed are not offered again.
  return commaSeparated(completeInRun(
      app,
      [](const Context& ctx, const services::Actions& actions, std::int64_t run) -> Result<std::vector<std::string>> {
        auto all = actions.AllArtifacts(ctx, run);
        if (!all) return Fail(all.error());
        return describe(*all, [](const services::Artifact& x) { return std::pair{x.Name, terminal::Bytes(x.Size)}; });
      }));
}

std::unique_ptr<cli::Command> runDownloadCommand(application& app, runFunc<runDownloadOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the argument parser, the flags and the bound run function all refer to the same
  // options after this function has returned.
  auto o = std::make_shared<runDownloadOptions>();
  cmd->Use = "download [<run-id>]";
  cmd->Long =
      "Download the artifacts of a run and extract them. Each artifact goes into a\n"
      "directory of its own, named after it, under --dir or the current directory; a\n"
      "single artifact chosen with --name goes into that directory itself. With --zip the\n"
      "archives are saved as they are instead.";
  cmd->Example =
      "$ vn run download 34\n\n"
      "# extract the artifact build into dist\n"
      "$ vn run download 34 --name build --dir dist\n\n"
      "# save the archives\n"
      "$ vn run download 34 --zip";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  o->download.registerFlags(*cmd);
  auto& fl = cmd->Flags();
  fl.StringSliceVar(&o->names, "name", "n", {}, "Only download the artifacts with these names");
  fl.BoolVar(&o->zip, "zip", "", false, "Save each artifact as a ZIP archive instead of extracting it");
  cmd->RegisterFlagCompletionFunc("name", completeArtifactNames(app));
  // The reason is the start of the message when --json is used: "run download writes files; --json
  // is not supported".
  declare(*cmd, {.output = outputKind::text, .reason = "run download writes files", .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
