// vn release download (also vn release asset download): assets or the
// source archive of a release, as files. Every choice that can fail is made
// before the first file is written.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/release/release.h"
#include "internal/platform/glob/path.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"
#include "internal/services/stream.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// A body read as a terminal stream, counting the bytes that passed: the
// server does not announce the size of a source archive.
class countingReader : public terminal::Reader {
 public:
  // Holds references only, so the stream and the progress must outlive the reader. save declares
  // its progress first and owns the stream.
  countingReader(services::Stream& body, transferProgress& progress) : body_(body), progress_(progress) {}
  Result<std::size_t> Read(std::span<char> buf) override {
    // Only successful reads are counted; an error goes back to the caller unchanged.
    auto got = body_.Read(buf.data(), buf.size());
    if (got) {
      n += static_cast<std::int64_t>(*got);
      progress_.add(static_cast<std::int64_t>(*got));
    }
    return got;
  }
  // Takes chunks straight from the body instead of through Read, so no byte is counted twice. A
  // chunk is counted before it is written, so after a failed write n may be too high, but save
  // then returns the error and not n.
  Result<std::int64_t> WriteTo(terminal::Writer& dst) override {
    return body_.WriteTo([&](std::string_view p) {
      n += static_cast<std::int64_t>(p.size());
      progress_.add(static_cast<std::int64_t>(p.size()));
      return dst.Write(p);
    });
  }
  std::int64_t n = 0;

 private:
  services::Stream& body_;
  transferProgress& progress_;
};

// Writes the stream to the path and closes it in every case. `size` is the
// announced size, negative when unknown.
Result<std::int64_t> save(commandEnv& env, const downloadFlags& flags, const std::string& path,
                          services::StreamPtr stream, const std::string& name, std::int64_t size) {
  transferProgress progress(env, "Downloading " + name, size);
  countingReader reader(*stream, progress);
  Error err = env.download(flags, path, reader);
  // Closing comes before either error is looked at, so a failed write does not leave the stream
  // open. If both fail, the write error is the one reported.
  Error closed = stream->Close();
  if (err) return Fail(err);
  if (closed) return Fail(closed);
  return reader.n;
}

// Builds the file name from repository and tag, settles the destination, and only then asks for
// the archive, so a refused or skipped destination costs no request for it.
Error downloadArchive(commandEnv& env, const services::Releases& releases, const std::string& tag,
                      const std::string& format, const downloadFlags& flags) {
  const std::string& repo = releases.Repository;
  // A copy, because the request needs the tag as it is while a slash would split the file name.
  // For o/w, tag rel/1.0 and format zip, the name becomes w-rel-1.0.zip.
  std::string safeTag = tag;
  for (auto& c : safeTag)
    if (c == '/') c = '-';
  const std::string name = repo.substr(repo.find('/') + 1) + "-" + safeTag + "." + format;
  auto dest = flags.destination(name);
  if (!dest) return dest.error();
  const auto& [path, skip] = *dest;
  if (skip) {
    env.warn(fmt::format("Skipped {}: {} exists", name, path));
    return Error();
  }
  auto stream = releases.Archive(env.ctx(), tag, format);
  if (!stream) return stream.error();
  // -1 marks the size as unknown, so the message below reports the bytes that were counted.
  auto n = save(env, flags, path, *stream, name, -1);
  if (!n) return n.error();
  if (path != "-") env.done(fmt::format("Downloaded {} ({}) to {}", name, terminal::Bytes(*n), path));
  return Error();
}

// Returns named assets first, in the order given, then the matches of each pattern in release
// order. Duplicates stay in: the name a.zip together with the pattern *.zip yields a.zip twice,
// and downloadAssets rejects that when it compares paths.
Result<std::vector<services::ReleaseAsset>> selectAssets(const std::vector<std::string>& names,
                                                         const std::vector<std::string>& patterns,
                                                         const services::Release& rel) {
  if (names.empty() && patterns.empty()) return rel.Assets;
  auto finder = assetFinder(rel.Tag, false);
  std::vector<services::ReleaseAsset> out;
  for (const auto& name : names) {
    auto a = finder.Find(rel.Assets, name);
    if (!a) return Fail(a.error());
    out.push_back(std::move(*a));
  }
  for (const auto& pattern : patterns) {
    bool any = false;
    for (const auto& a : rel.Assets) {
      auto m = platform::glob::PathMatch(pattern, a.Name);
      // A pattern error counts as no match here, since runReleaseDownload has already refused
      // malformed patterns.
      if (m && *m) {
        out.push_back(a);
        any = true;
      }
    }
    // Checked per pattern, so a mistyped pattern fails even when another one matched.
    if (!any) return Fail(errors::Format("no asset of release {} matches {}", rel.Tag, text::Quote(pattern)));
  }
  return out;
}

// One planned file: the asset, where it goes, and whether it is left out because the path already
// exists.
struct destination {
  services::ReleaseAsset asset;
  std::string path;
  bool skip = false;
};

// Works in stages: select, drop unusable names, check --output against the count, plan the paths,
// look for collisions, then write. The order matters, because an error in the earlier stages must
// leave no file behind.
Error downloadAssets(commandEnv& env, const services::Releases& releases, const services::Release& rel,
                     const std::vector<std::string>& names, const releaseDownloadOptions& o) {
  auto selected = selectAssets(names, o.patterns, rel);
  if (!selected) return selected.error();
  std::vector<services::ReleaseAsset> assets = std::move(*selected);
  const downloadFlags& flags = o.files;

  // Names from the server that cannot be file names are left out of a
  // download into a directory, as long as something remains.
  if (names.empty() && flags.output != "-" && (flags.output.empty() || isDirectory(flags.output))) {
    std::vector<services::ReleaseAsset> kept, dropped;
    for (auto& a : assets) (isFileName(a.Name) ? kept : dropped).push_back(a);
    // If no name is usable, nothing is dropped and the list goes on unchanged, so the command does
    // not end quietly with nothing to do.
    if (!kept.empty() && !dropped.empty()) {
      for (const auto& a : dropped) {
        env.warn(
            fmt::format("Skipped asset {} (ID {}): its name cannot be a file name; download it alone with --output",
                        text::Quote(a.Name), a.ID));
      }
      assets = std::move(kept);
    }
  }
  // A single asset may go to standard output or to a path that names a file. Two or more need a
  // directory, or they would end up in the same place.
  if (assets.size() >= 2) {
    if (flags.output == "-")
      return clierr::Usage("--output - requires a single asset, but {} assets match; name one or pass --dir",
                           assets.size());
    if (!flags.output.empty() && !isDirectory(flags.output))
      return clierr::Usage("--output names one file, but {} assets match; pass --dir", assets.size());
  }

  std::vector<destination> plan;
  for (const auto& a : assets) {
    auto dest = flags.destination(a.Name);
    if (!dest) return dest.error();
    plan.push_back({a, dest->first, dest->second});
  }
  // Compares each planned path with those before it, including entries marked to be skipped.
  for (std::size_t i = 1; i < plan.size(); ++i) {
    const auto& a = plan[i].asset;
    for (std::size_t j = 0; j < i; ++j) {
      const auto& earlier = plan[j].asset;
      // Case is ignored because some file systems treat App.zip and app.zip as one file. With IDs
      // 7 and 9, those two pass the ID and name checks below and reach the last message.
      if (!services::foldEqual(plan[j].path, plan[i].path)) continue;
      // The ID is tested first: the same asset picked twice also has the same name, and would
      // otherwise be reported as two assets.
      if (earlier.ID == a.ID) return clierr::Usage("asset {} is selected more than once", a.Name);
      if (earlier.Name == a.Name)
        return clierr::Usage("assets {} and {} are both named {}; download one at a time with --output", earlier.ID,
                             a.ID, terminal::SafeLine(a.Name));
      return clierr::Usage(
          "assets {} (ID {}) and {} (ID {}) differ only in case and would overwrite each other; "
          "download one at a time with --output",
          earlier.Name, earlier.ID, a.Name, a.ID);
    }
  }

  // Downloads run one after another and the first failure ends the loop; files finished before it
  // are not removed here. A skipped file only warns and does not change the result.
  for (const auto& d : plan) {
    if (d.skip) {
      env.warn(fmt::format("Skipped {}: {} exists", d.asset.Name, d.path));
      continue;
    }
    auto stream = releases.DownloadAsset(env.ctx(), rel.ID, d.asset.ID);
    if (!stream) {
      return errors::Wrapf(stream.error(), "download {}", d.asset.Name);
    }
    auto n = save(env, flags, d.path, *stream, d.asset.Name, d.asset.Size);
    if (!n) return n.error();
    if (d.path != "-")
      env.done(fmt::format("Downloaded {} ({}) to {}", d.asset.Name, terminal::Bytes(d.asset.Size), d.path));
  }
  return Error();
}

}  // namespace

// Checks flags and arguments before resolving the repository, then fetches the release and chooses
// between archive, assets and an explanation of why there is nothing to download.
Error runReleaseDownload(commandEnv& env, releaseDownloadOptions& o) {
  if (Error err = o.files.validate()) return err;
  for (const auto& p : o.patterns) {
    // The empty name is only there to have the pattern parsed. Whether it matches is ignored; only
    // an error counts.
    if (!platform::glob::PathMatch(p, "")) return clierr::Usage("invalid --pattern {}", text::Quote(p));
  }
  const std::string tag = o.args.empty() ? "" : o.args[0];
  // The first argument is the tag and the rest are assets: v1.0.0 a.zip b.zip gives the names
  // a.zip and b.zip. The size test keeps begin() + 1 from being formed on an empty list.
  const std::vector<std::string> names(o.args.size() > 1 ? o.args.begin() + 1 : o.args.end(), o.args.end());
  if (!o.archive.empty() && (!names.empty() || !o.patterns.empty()))
    return clierr::Usage("--archive downloads the source code only; it cannot be combined with assets or --pattern");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  auto rel = viewRelease(env, releases, tag);
  if (!rel) return rel.error();
  // Cleaned for messages only; requests keep using rel->Tag.
  const std::string shown = terminal::SafeLine(rel->Tag);

  if (!o.archive.empty()) {
    // Uses the tag of the fetched release, since the argument is empty when the user gave none.
    Error aerr = downloadArchive(env, releases, rel->Tag, o.archive, o.files);
    // Only a not found error on a draft gets the explanation; other errors pass through as they
    // are.
    if (aerr && rel->Draft && errors::As<services::NotFoundError>(aerr)) {
      return errors::WithCause(
          fmt::format("release {} is a draft whose tag does not exist yet; publish it to create the tag", shown), aerr);
    }
    return aerr;
  }
  // With names or patterns given, a release without assets still goes this way, so the error tells
  // which name or pattern found nothing.
  if (!names.empty() || !o.patterns.empty() || !rel->Assets.empty())
    return downloadAssets(env, releases, *rel, names, o);
  if (rel->Draft) {
    auto exists = releases.TagExists(env.ctx(), rel->Tag);
    // A failed lookup is not reported; the general message below is used instead.
    if (exists && !*exists) {
      return errors::Format(
          "release {} has no assets and is a draft whose tag does not exist yet; publish it to download its source "
          "code",
          shown);
    }
  }
  return errors::Format("release {} has no assets; pass --archive zip or --archive tar.gz to download its source code",
                        shown);
}

std::unique_ptr<cli::Command> releaseDownloadCommand(application& app, runFunc<releaseDownloadOptions> run) {
  // Shared because the flags write into its fields through pointers while bindRun takes it for the
  // run.
  auto o = std::make_shared<releaseDownloadOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "download [<tag>] [<asset>...]";
  cmd->Long =
      "Download the assets of a release, by default the latest: those named by name or ID, those\n"
      "matching --pattern, or all of them. --archive downloads the source code instead.\n\n"
      "An existing file is replaced only with --clobber, and --output - writes one asset to standard\n"
      "output. An asset whose name cannot be a file name, such as one with a slash, is skipped\n"
      "unless it is named.";
  cmd->Example =
      "$ vn release download\n"
      "$ vn release download v1.0.0 --pattern '*linux*' --dir dist\n"
      "$ vn release download v1.0.0 --archive zip";
  cmd->Args = nonBlankArgs(cli::ArbitraryArgs, {"tag", "asset name"});
  cmd->ValidArgsFunction = completeReleaseAssets(app);
  o->files.registerFlags(*cmd);
  cmd->Flags().StringSliceVar(&o->patterns, "pattern", "p", {},
                              "Download the assets whose names match this glob (repeatable)");
  // The empty default means no archive, which is what runReleaseDownload tests. The chosen value
  // is also the file extension in downloadArchive.
  enumFlag(*cmd, &o->archive, "archive", "A", "", "Download the source code archive", {"zip", "tar.gz"});
  declare(*cmd, {.output = outputKind::text, .reason = "asset downloads are files"});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
