// vn browse.
#include "internal/app/browse/browse.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/git/runner.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"

namespace vn::app {

namespace {

// One flag that opens a fixed page: the long flag name without dashes, the path appended to the
// repository URL, and the help text.
struct browseSection {
  std::string_view flag;
  std::string_view path;
  std::string_view help;
};

// The position in this table is also the index into browseOptions::sections, and the first letter
// of each flag becomes its shorthand. A new entry therefore needs a first letter unused by the
// others and by -b, -c and -n.
constexpr std::array<browseSection, 5> browseSections{{
    {"actions", "actions", "Open the repository's Actions"},
    {"projects", "projects", "Open the repository's projects"},
    {"releases", "releases", "Open the repository's releases"},
    {"settings", "settings", "Open the repository's settings"},
    {"wiki", "wiki", "Open the repository's wiki"},
}};

// The value --commit takes when given without one.
constexpr std::string_view bareCommit = "HEAD";

std::filesystem::path inCwd(const localClone& clone, const std::string& text) {
  const std::string& cwd = clone.dir;
  // An empty dir leaves the path relative to the process's own directory. An absolute text
  // replaces cwd, as operator/ of std::filesystem::path does.
  if (cwd.empty()) return std::filesystem::path(text);
  return std::filesystem::path(cwd) / text;
}

// A commit the user meant for a bare --commit: a SHA, or a revision of the
// clone that is not also a local path.
bool isSpacedCommit(const localClone& clone, const Context& ctx, const std::string& text) {
  // The SHA test comes before the disk is looked at, so a SHA wins even over a file of the same
  // name.
  if (fullMatch(commitPattern, text)) return true;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink still counts as a local path.
  auto status = std::filesystem::symlink_status(inCwd(clone, text), ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) return false;
  // Any other error, such as a denied permission, leaves open whether the path exists, so the text
  // is kept as a path.
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (fullMatch(numberPattern, text)) return false;
  return !localCommit(clone, ctx, text).empty();
}

// The path relative to the repository root: relative paths of a clone of
// the target start at the current directory. ".." never climbs above the
// root.
std::string repositoryPath(const localClone& clone, const Context& ctx, const std::string& path, const target& t) {
  // No path means the repository root, even from a subdirectory, so the prefix must not be added.
  if (path.empty()) return "";
  std::string joined = path;
  if (!path.starts_with('/') && cloneRemote(clone, ctx, t).second) {
    // Git prints the current directory relative to the top of the work tree, and nothing at the
    // top itself. If the command fails, the path is taken from the root.
    auto prefix = git::Probe(clone.git)->Output(ctx, clone.dir, false, {"rev-parse", "--show-prefix"});
    if (prefix && !text::TrimSpace(*prefix).empty()) joined = std::string(text::TrimSpace(*prefix)) + "/" + path;
  }
  // The leading slash anchors the path before cleaning and is cut off afterwards: ../src/a.c typed
  // in docs becomes /docs//../src/a.c, then src/a.c.
  std::string clean = urls::CleanPath("/" + joined);
  return clean.substr(1);
}

// Issue or pull request: which page the number opens.
Result<std::string> numberURL(commandEnv& env, const Context& ctx, const target& t, std::int64_t n,
                              const std::string& base) {
  // browseTarget leaves client null when it had to fall back to a target without one; a client for
  // the host is then made here.
  const bool own = t.client != nullptr;
  ClientRef client = own ? t.client : env.instanceClient(t.Host, "", t.host);
  auto kind = services::Issues{*client, t.Repo}.Find(ctx, n);
  if (!kind) {
    const auto* missing = errors::As<services::NotFoundError>(kind.error());
    // A missing number ends the command, but a missing repository does so only for the target's
    // own client. Other lookup errors fall through to the pulls page below, with the kind left
    // undecided.
    if (missing && (own || missing->Kind != "repository")) return Fail(kind.error());
  }
  if (kind && *kind == "issue") return fmt::format("{}/issues/{}", base, n);
  return fmt::format("{}/pulls/{}", base, n);
}

// The selector flags set, in the order conflicts name them.
std::vector<std::string> selectors(const browseOptions& o) {
  std::vector<std::string> out;
  // Section flags come first, in table order, then --branch and --commit, which fixes the names
  // checkSelectors reports.
  for (std::size_t i = 0; i < browseSections.size(); ++i) {
    if (o.sections[i]) out.push_back("--" + std::string(browseSections[i].flag));
  }
  if (o.given("branch")) out.emplace_back("--branch");
  if (o.given("commit")) out.emplace_back("--commit");
  return out;
}

// Expects the argument left after spacedCommit has taken out a commit; otherwise the SHA in
// "--commit 77507cd" would be rejected as a conflict. With three or more selectors only the first
// two are named.
Error checkSelectors(const browseOptions& o, const std::string& arg) {
  auto chosen = selectors(o);
  if (chosen.size() >= 2) return clierr::Usage(fmt::format("{} cannot be combined with {}", chosen[0], chosen[1]));
  if (chosen.size() != 1) return Error();
  const std::string& flag = chosen[0];
  if (fullMatch(numberPattern, arg)) {
    return clierr::Usage(fmt::format("{} cannot be combined with an issue or pull request number", flag));
  }
  if (fullMatch(commitPattern, arg)) return clierr::Usage(fmt::format("{} cannot be combined with a commit SHA", flag));
  // Only --branch and --commit can be joined with a path, because the section pages have none.
  if (flag != "--branch" && flag != "--commit" && !arg.empty()) {
    return clierr::Usage(fmt::format("{} cannot be combined with a path", flag));
  }
  return Error();
}

// The path part and the fragment of "PATH:START-END".
std::pair<std::string, std::string> splitLines(const std::string& arg) {
  re2::StringPiece groups[3];
  const auto& re = pattern(lineRangePattern);
  // The groups point into arg, which is what makes the pointer subtraction below yield an offset.
  // "a.go:3-7" gives "a.go" and "#L3-L7", and "a.go:42" gives "a.go" and "#L42".
  if (!re.Match(arg, 0, arg.size(), re2::RE2::UNANCHORED, groups, 3)) return {arg, ""};
  auto at = static_cast<std::size_t>(groups[0].data() - arg.data());
  // With nothing before the colon there is no file to select lines in, so the whole argument stays
  // a path.
  if (at == 0) return {arg, ""};
  std::string fragment = "#L" + std::string(groups[1]);
  // RE2 leaves a null data pointer for a group that took no part in the match, here the end of the
  // range.
  if (groups[2].data() != nullptr) fragment += "-L" + std::string(groups[2]);
  return {arg.substr(0, at), fragment};
}

// The page of a path (or of the root) at a commit, a branch or the default
// branch.
Result<std::string> treeURL(commandEnv& env, const browseOptions& o, const target& t, const std::string& base,
                            const std::string& path, const std::string& fragment) {
  const auto clone = cloneOf(env);
  std::string url = base;
  if (!o.commit.empty()) {
    std::string commit = o.commit;
    if (!fullMatch(commitPattern, commit)) {
      // A name such as HEAD means something only in a clone of the target; resolved in another
      // repository it would put a foreign commit into the URL.
      if (!cloneRemote(clone, env.ctx(), t).second) {
        return Fail(clierr::Usage(fmt::format("--commit without a SHA requires a clone of {}", t.Repo)));
      }
      commit = localCommit(clone, env.ctx(), o.commit);
      if (commit.empty()) {
        return Fail(
            clierr::Usage(fmt::format("--commit {} requires a Git clone with that commit", text::Quote(o.commit))));
      }
    }
    url = base + "/src/commit/" + commit;
  } else if (!o.branch.empty()) {
    url = branchURL(o.branch, base);
  }
  std::string inRepo = repositoryPath(clone, env.ctx(), path, t);
  if (inRepo.empty()) return url;
  // Only a path with neither selector needs the default branch. This is the case for which
  // runBrowse sets needsServer, so the two conditions must change together.
  if (o.branch.empty() && o.commit.empty()) {
    auto defaultBranch = repositoriesOf(t).DefaultBranch(env.ctx(), t.Repo);
    if (!defaultBranch) return Fail(defaultBranch.error());
    url = branchURL(*defaultBranch, base);
  }
  url += "/" + escapePath(inRepo);
  // The query has to precede the fragment, as in ?display=source#L3-L7. For the root, the early
  // return above drops the fragment.
  if (!fragment.empty()) url += "?display=source" + fragment;
  return url;
}

Partial<target> browseTarget(commandEnv& env, bool isNumber, bool needsServer) {
  auto [t, err] = env.resolveRequest({.needsRepo = true, .withClient = needsServer});
  // Only numbers get a second try without a client; other arguments, and errors with exit code 2,
  // are returned as they are. If the second try fails too, the first error is the one reported.
  if (err && isNumber && clierr::ExitCode(err) != 2) {
    // An instance without a usable account can still show the page.
    auto [bare, again] = env.resolveRequest({.needsRepo = true, .withClient = false});
    if (!again) {
      bare.client = nullptr;
      return {bare, Error()};
    }
  }
  return {t, err};
}

}  // namespace

// Separates the commit from the positional arguments. A flag with an optional value does not
// consume the next word, so "--commit 77507cd docs" arrives as HEAD with two arguments and leaves
// here as 77507cd with just docs. Argument validation and runBrowse both call this, so they count
// the same arguments.
std::pair<std::string, cli::Args> spacedCommit(const localClone& clone, const Context& ctx, bool commitGiven,
                                               const std::string& commit, const cli::Args& args) {
  // A value attached with = is kept, except that --commit=HEAD cannot be told from the bare flag.
  if (!commitGiven || commit != bareCommit) return {commit, args};
  // Looks at two arguments because the commit may stand before or after the path; the first match
  // wins.
  for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
    if (!isSpacedCommit(clone, ctx, args[i])) continue;
    cli::Args rest = args;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    return {args[i], rest};
  }
  return {commit, args};
}

// Escapes segment by segment so that the slashes between them remain separators.
std::string escapePath(std::string_view path) {
  std::vector<std::string> segments;
  for (const auto& s : text::Split(path, "/")) segments.push_back(pathEscape(s));
  return text::Join(segments, "/");
}

// Settles the arguments and rejects conflicts before resolving the target, then builds one URL
// from the section, number, SHA or path, tried in that order, and prints or opens it.
Error runBrowse(commandEnv& env, browseOptions& o) {
  auto [commit, rest] = spacedCommit(cloneOf(env), env.ctx(), o.given("commit"), o.commit, o.args);
  o.commit = commit;
  const std::string arg = rest.empty() ? "" : rest[0];
  if (Error err = checkSelectors(o, arg)) return err;
  // treeURL reads an empty commit as no commit selected, so --commit= would otherwise open another
  // page without notice.
  if (o.given("commit") && o.commit.empty()) {
    return clierr::Usage("--commit requires a commit; omit its value for the clone's HEAD");
  }
  if (o.given("branch")) {
    if (Error err = validateBranch(o.branch)) return err;
  }
  auto [path, fragment] = splitLines(arg);
  // Matches the whole argument, not the split path. Numbers take precedence over SHAs when a text
  // fits both patterns.
  const bool isNumber = fullMatch(numberPattern, arg);
  const bool isSHA = !isNumber && fullMatch(commitPattern, arg);
  std::int64_t n = 0;
  if (isNumber) {
    // Drops the hash sign, so #217 parses as 217; a number too large for 64 bits ends in the usage
    // error.
    auto parsed = text::ParseInt(arg.starts_with('#') ? std::string_view(arg).substr(1) : std::string_view(arg), 10,
                                 64);
    if (!parsed) return clierr::Usage(fmt::format("invalid issue or pull request number {}", text::Quote(arg)));
    n = *parsed;
  }
  // Sections, SHAs, the root and paths at a chosen branch or commit need no server client to form
  // their URL.
  const bool needsServer = isNumber || (!path.empty() && o.branch.empty() && o.commit.empty() && !isSHA);
  auto [t, err] = browseTarget(env, isNumber, needsServer);
  if (err) return err;

  std::string base = t.Host;
  if (base.ends_with('/')) base.pop_back();
  base += "/" + t.Repo;

  std::string url;
  // checkSelectors has ensured that at most one section is set; the later branches run only while
  // url is still empty.
  for (std::size_t i = 0; i < browseSections.size() && url.empty(); ++i) {
    if (o.sections[i]) url = base + "/" + std::string(browseSections[i].path);
  }
  if (url.empty() && isNumber) {
    auto made = numberURL(env, env.ctx(), t, n, base);
    if (!made) return made.error();
    url = *made;
  } else if (url.empty() && isSHA) {
    url = base + "/commit/" + arg;
  } else if (url.empty()) {
    auto made = treeURL(env, o, t, base, path, fragment);
    if (!made) return made.error();
    url = *made;
  }
  if (o.noBrowser) return env.writeOut(url + "\n");
  return env.openBrowser(url);
}

std::unique_ptr<cli::Command> browseCommand(application& app, runFunc<browseOptions> run) {
  // Shared between the flag variables, the argument check and the run function. The Args closure
  // holds a reference, which keeps the addresses given to the flags valid while the command
  // exists.
  auto o = std::make_shared<browseOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "browse [<number> | <path>[:<line>] | <commit-sha>]";
  cmd->Long =
      "Open the repository, or one of its issues, pull requests, files, directories or commits, in the\n"
      "browser.\n\n"
      "A number opens that issue or pull request, and a hexadecimal SHA of at least 7 characters that\n"
      "commit. Anything else is a path, opened on the default branch unless --branch or --commit selects\n"
      "another; write ./NAME for a path that looks like a number or SHA. In a clone, a path is relative\n"
      "to the current directory, otherwise to the repository root. Append :LINE or :START-END to a file\n"
      "path to select lines. A value after --commit and a space is the commit when it is a SHA, or a\n"
      "revision of the clone, such as a branch, tag or HEAD~1, that is not also a local path.";
  cmd->Example =
      "$ vn browse\n"
      "$ vn browse 217\n"
      "$ vn browse internal/app/app.go:42 --branch develop\n"
      "$ vn browse 77507cd\n"
      "$ vn browse --commit\n"
      "$ vn browse --commit 77507cd docs\n"
      "$ vn browse --releases -R OWNER/REPO\n"
      "$ vn browse --no-browser docs/README.md";
  // The closure below keeps this plain pointer, so the application must outlive the command.
  application* a = &app;
  auto check = nonBlankArgs(cli::MaximumNArgs(1), {"number, path or commit SHA"});
  cmd->Args = [a, o, check](cli::Command& c, const cli::Args& args) -> Error {
    bool given = c.Flags().Changed("commit");
    // The commit has to be removed before the limit of one argument applies, or "--commit 77507cd
    // docs" would be refused as two.
    auto rest = spacedCommit(cloneOf(*a), c.Context(), given, o->commit, args).second;
    return check(c, rest);
  };
  cmd->ValidArgsFunction = firstArg(completeFiles);
  auto& f = cmd->Flags();
  f.StringVar(&o->branch, "branch", "b", "", "Open a path, or the root, of this branch");
  // NoOptDefVal lets the flag stand without a value, which then reads HEAD; it is also why a value
  // after a space needs spacedCommit.
  f.StringVar(&o->commit, "commit", "c", "",
              "Open a path, or the root, at this commit; without a value, at HEAD of the clone")
      ->NoOptDefVal = std::string(bareCommit);
  f.BoolVar(&o->noBrowser, "no-browser", "n", false, "Print the URL instead of opening it");
  for (std::size_t i = 0; i < browseSections.size(); ++i) {
    const auto& s = browseSections[i];
    f.BoolVar(&o->sections[i], s.flag, s.flag.substr(0, 1), false, std::string(s.help));
  }
  cmd->RegisterFlagCompletionFunc("branch", completeBranches(app));
  declare(*cmd, {.output = outputKind::text, .reason = "browse opens a web page"});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {

// Initialising this constant registers the command; the lambda puts off building it until an
// application is passed in.
const bool browseRegistered = registerCommand({
    .name = "browse",
    .group = "core",
    .summary = "Open the repository in the browser",
    .build = [](application& a) { return browseCommand(a); },
    .suggestFor = "open",
});

}  // namespace

}  // namespace vn::app
