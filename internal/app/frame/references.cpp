#include "internal/app/frame/references.h"

#include <set>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/local_clone.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"
#include "internal/settings/url.h"

namespace vn::app {
namespace {

// A decimal number greater than 0.
std::optional<std::int64_t> positive(std::string_view s) {
  auto n = text::ParseInt(s, 10, 64);
  if (!n || *n <= 0) return std::nullopt;
  return *n;
}

std::string slugOf(const settings::RepositoryRef& r) { return r.Owner.empty() ? r.Name : r.Owner + "/" + r.Name; }

}  // namespace

constinit const errors::Sentinel errNotReference("not a reference");
constinit const errors::Sentinel errNoOpenPull("no open pull request");

std::string noun(refKind kind) {
  switch (kind) {
    case refKind::issueRef: return "issue";
    case refKind::pullRef: return "pull request";
    case refKind::runRef: return "run";
  }
  return "";
}

std::string article(refKind kind) { return kind == refKind::issueRef ? "an issue" : "a " + noun(kind); }

std::string forms(refKind kind) {
  return kind == refKind::runRef ? "a run ID or URL" : "a number, #number, OWNER/REPO#number or URL";
}

std::string issueCommandPath(std::string path) {
  if (auto at = path.find(" pr "); at != std::string::npos) path.replace(at, 4, " issue ");
  return path;
}

std::string pullArguments(bool optional) {
  std::string out =
      "A pull request can be supplied as argument in any of the following formats:\n"
      "- by number, such as \"13\" or \"#13\"\n"
      "- by URL, such as \"https://vorna.example.com/OWNER/REPO/pulls/13\"\n"
      "- by the name of its head branch, such as \"feature/login\" or \"OWNER:feature/login\"; a branch that\n"
      "  reads as OWNER/REPO#N, such as \"fix/login#2\", needs the OWNER:BRANCH form\n";
  if (optional) out += "\nWithout an argument, the pull request of the current branch is selected.\n";
  return out;
}

std::string refArguments(refKind kind) {
  const bool pull = kind == refKind::pullRef;
  const std::string n = pull ? "13" : "123", path = pull ? "pulls" : "issues", what = noun(kind);
  return fmt::format(
      "{} {} is given by its number ({} or #{}), by its web address (https://HOST/OWNER/REPO/{}/{}) or as\n"
      "OWNER/REPO#{}. Several {}s must be in one repository: beside a qualified reference a bare number\n"
      "means the same repository, unless vn targets another repository (the clone's, --repo or\n"
      "VORNA_CLI_REPO); then the command fails and the number must be qualified.",
      pull ? "A" : "An", what, n, n, path, n, n, what);
}

bool repositoryLike(std::string_view t) {
  auto pieces = text::Split(t, "/");
  if (pieces.size() < 2) return false;
  return settings::ValidSlug(pieces[pieces.size() - 2] + "/" + pieces[pieces.size() - 1]);
}

Result<ref> parseRef(std::string_view raw, refKind kind) {
  auto t = text::TrimSpace(raw);
  if (t.find("://") != std::string_view::npos) return parseRefURL(t, kind);
  std::string_view repo, number = t;
  bool hash = false;
  if (auto i = t.find('#'); i != std::string_view::npos) {
    hash = true;
    repo = t.substr(0, i);
    number = t.substr(i + 1);
  }
  if (!repo.empty() && !repositoryLike(repo)) return Fail(errNotReference);
  auto n = text::ParseInt(number, 10, 64);
  if (!n && !hash) return Fail(errNotReference);
  if (n && *n > 0 && (repo.empty() || kind != refKind::runRef)) return ref{*n, std::string(repo), 0};
  return Fail(clierr::Usage("invalid {} {}: use {}", noun(kind), text::Quote(t), forms(kind)));
}

Result<ref> parseRefURL(std::string_view raw, refKind kind) {
  auto t = text::TrimSpace(raw);
  auto bad = [&] {
    return Fail(clierr::Usage("{} is not {} URL; use {}", text::Quote(t), article(kind), forms(kind)));
  };
  auto u = settings::url::Parse(t);
  if (!u || (u->scheme != "https" && u->scheme != "http") || u->host.empty() || u->user) return bad();
  std::string_view path = u->path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  auto pieces = text::Split(path, "/");
  auto at = [&pieces](std::size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    std::optional<std::int64_t> number;
    std::int64_t job = 0;
    if (kind == refKind::runRef) {
      if (at(i) == "actions" && at(i + 1) == "runs") number = positive(at(i + 2));
      if (number && at(i + 3) == "jobs") job = positive(at(i + 4)).value_or(0);
    } else if (at(i) == "issues" || at(i) == "pulls") {
      number = positive(at(i + 1));
    }
    if (!number) continue;
    std::vector<std::string> repoPieces(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i));
    return ref{*number, u->scheme + "://" + u->host + "/" + text::Join(repoPieces, "/"), job};
  }
  return bad();
}

Partial<std::vector<std::int64_t>> resolveRefs(application& app, const Context& ctx,
                                               const std::vector<std::string>& texts, refKind kind, target& out) {
  out = target{};
  std::vector<std::int64_t> numbers;
  std::set<std::int64_t> seen;
  std::string repo, repoText, bareText;
  std::int64_t bareNumber = 0;
  bool bare = false;
  for (const auto& t : texts) {
    auto r = parseRef(t, kind);
    if (!r) {
      if (errors::Is(r.error(), errNotReference)) {
        return {{}, clierr::Usage("invalid {} {}: use {}", noun(kind), text::Quote(t), forms(kind))};
      }
      return {{}, r.error()};
    }
    if (!r->Repo.empty() && !repo.empty() && !app.sameRepository(repo, r->Repo)) {
      return {{},
              clierr::Usage("{} and {} are in different repositories; run one command per repository", repoText, t)};
    }
    if (seen.contains(r->Number)) {
      return {{}, clierr::Usage("#{} is selected more than once; supply unique numbers", r->Number)};
    }
    seen.insert(r->Number);
    numbers.push_back(r->Number);
    if (r->Repo.empty()) {
      if (!bare) {
        bare = true;
        bareText = t;
        bareNumber = r->Number;
      }
    } else if (repo.empty() || namesInstance(app, r->Repo)) {
      // A later form that names its instance wins over OWNER/REPO.
      repo = r->Repo;
      repoText = t;
    }
  }
  if (bare && !repo.empty()) {
    if (auto err = bareRefsAgree(app, ctx, bareText, bareNumber, repo, repoText)) return {{}, err};
  }
  targetRequest req;
  req.needsRepo = true;
  req.withClient = true;
  req.repo = repo;
  req.repoSource = repoText;
  auto [t, err] = app.resolveRequest(ctx, req);
  out = t;
  return {numbers, err};
}

Partial<std::int64_t> resolveRef(application& app, cli::Command& cmd, const std::string& text, refKind kind,
                                 target& out) {
  auto [numbers, err] = resolveRefs(app, cmd.Context(), {text}, kind, out);
  if (err) return {0, err};
  return {numbers.front(), Error()};
}

Error bareRefsAgree(application& app, const Context& ctx, const std::string& bareText, std::int64_t bareNumber,
                    const std::string& repo, const std::string& repoText) {
  if (!app.opts.repo.empty()) return {};
  auto [snap, err] = app.loadSettings();
  if (err) return {};
  auto hosts = repositoryHosts(app, snap);
  if (!hosts) return {};
  std::string bareRepo = app.getenv("VORNA_CLI_REPO");
  if (bareRepo.empty()) {
    auto discovered = discoverRepository(app, ctx, snap);
    auto parsed = settings::ParseRepository(discovered ? *discovered : std::string(), *hosts);
    if (!parsed) return {};
    if (!parsed->Host.empty() && !canActOn(app, parsed->Host, snap)) return {};
    bareRepo = discovered ? *discovered : std::string();
  }
  if (bareRepo.empty() || app.sameRepository(bareRepo, repo)) return {};
  return clierr::Usage("{} cannot be combined with {}; qualify it as {}, or run a separate command for {}", bareText,
                       repoText, app.qualifiedRef(repo, bareNumber), app.qualifiedRef(bareRepo, bareNumber));
}

std::string application::qualifiedRef(const std::string& repo, std::int64_t number) {
  auto [snap, err] = loadSettings();
  const auto& instances = snap.Hosts.Hosts;
  auto parsed = settings::ParseRepository(repo, instances);
  if (err || !parsed) return fmt::format("{}#{}", repo, number);
  auto slug = slugOf(*parsed);
  if (parsed->Host.empty() || isDefaultHost(parsed->Host)) return fmt::format("{}#{}", slug, number);
  auto scheme = parsed->Host.find("://");
  std::string hostPart = scheme == std::string::npos ? parsed->Host : parsed->Host.substr(scheme + 3);
  auto again = settings::ParseRepository(hostPart + "/" + slug, instances);
  if (again && again->Host == parsed->Host) return fmt::format("{}/{}#{}", hostPart, slug, number);
  return fmt::format("{}/{}/issues/{}", parsed->Host, slug, number);
}

bool application::sameRepository(const std::string& a, const std::string& b) {
  auto [snap, err] = loadSettings();
  if (err) return text::EqualFold(a, b);
  auto pa = settings::ParseRepository(a, snap.Hosts.Hosts);
  auto pb = settings::ParseRepository(b, snap.Hosts.Hosts);
  if (!pa || !pb) return false;
  if (!text::EqualFold(slugOf(*pa), slugOf(*pb))) return false;
  if (!pa->Host.empty() && !pb->Host.empty()) return pa->Host == pb->Host;
  return true;
}

Result<std::int64_t> pullForBranch(const std::vector<pullHead>& pulls, const std::string& headOwner,
                                   const std::string& branch, const std::string& repo) {
  std::vector<std::int64_t> matches;
  for (const auto& p : pulls) {
    if (p.Head != branch) continue;
    if (!headOwner.empty() && !text::EqualFold(p.HeadRepo.substr(0, p.HeadRepo.find('/')), headOwner)) continue;
    matches.push_back(p.Number);
  }
  if (matches.empty()) return 0;
  if (matches.size() == 1) return matches.front();
  std::vector<std::string> names;
  for (auto n : matches) names.push_back(fmt::format("#{}", n));
  return Fail(errors::Format("branch {} has several open pull requests in {} ({}); pass a number", text::Quote(branch),
                             repo, text::Join(names, ", ")));
}

Result<std::int64_t> newestClosedForBranch(const Context& ctx, const pullLookup& pulls, const std::string& headOwner,
                                           const std::string& branch, bool sameRepositoryOnly,
                                           const std::string& repo) {
  auto found = pulls.newestClosed(ctx, [&](const pullHead& p) {
    if (p.Head != branch) return false;
    if (!headOwner.empty() && !text::EqualFold(p.HeadRepo.substr(0, p.HeadRepo.find('/')), headOwner)) return false;
    return !sameRepositoryOnly || text::EqualFold(p.HeadRepo, repo);
  });
  if (!found) return Fail(found.error());
  return *found ? (*found)->Number : 0;
}

namespace {

Error noPullFor(const std::string& branch, const std::string& repo) {
  return errors::WithCause(fmt::format("{} for branch {} in {}; pass a number, URL or branch", errNoOpenPull.Message(),
                                       text::Quote(branch), repo),
                           errNoOpenPull);
}

}  // namespace

Partial<std::int64_t> selectPull(application& app, cli::Command& cmd, const std::vector<std::string>& args,
                                 bool includeClosed, const pullService& service, target& out) {
  auto ctx = cmd.Context();
  if (!args.empty()) {
    const auto& arg = args.front();
    if (text::TrimSpace(arg).empty()) return {0, clierr::Usage("pull request cannot be empty")};
    auto parsed = parseRef(arg, refKind::pullRef);
    if (parsed || !errors::Is(parsed.error(), errNotReference)) return resolveRef(app, cmd, arg, refKind::pullRef, out);
    // Not a reference: a branch, possibly with its head owner.
    auto [t, err] = app.resolve(ctx, true);
    out = t;
    if (err) return {0, err};
    std::string owner, branch = arg;
    if (auto colon = arg.find(':'); colon != std::string::npos) {
      owner = arg.substr(0, colon);
      branch = arg.substr(colon + 1);
    }
    auto pulls = service(t);
    auto open = pulls.listOpen(ctx);
    if (!open) return {0, open.error()};
    auto n = pullForBranch(*open, owner, branch, t.Repo);
    if (!n) return {0, n.error()};
    if (*n > 0) return {*n, Error()};
    if (includeClosed) {
      auto closed = newestClosedForBranch(ctx, pulls, owner, branch, false, t.Repo);
      if (!closed) return {0, closed.error()};
      if (*closed > 0) return {*closed, Error()};
    }
    return {0, noPullFor(arg, t.Repo)};
  }
  if (!app.opts.repo.empty()) {
    return {0, clierr::Usage("{} requires a pull request number, URL or branch with --repo", commandName(cmd))};
  }
  return currentPull(app, ctx, includeClosed, service, out);
}

Partial<std::int64_t> currentPull(application& app, const Context& ctx, bool includeClosed, const pullService& service,
                                  target& out) {
  auto probe = git::Probe(app.deps.Git);
  auto branch = git::CurrentBranchConfig(ctx, *probe, app.opts.cwd);
  if (!branch) return {0, clierr::Usage("not on a branch; pass a pull request number, URL or branch")};
  auto [t, err] = app.resolve(ctx, true);
  out = t;
  if (err) return {0, err};
  auto pulls = service(t);

  // The number recorded by checkout, unless it belongs to another repository.
  std::int64_t fallback = 0;
  if (branch->PullNumber >= 1 && (branch->BaseRemote.empty() || remoteOwns(cloneOf(app), ctx, branch->BaseRemote, t))) {
    auto recorded = pulls.view(ctx, branch->PullNumber);
    if (!recorded || recorded->State == "open") return {branch->PullNumber, Error()};
    fallback = branch->PullNumber;
  }
  auto open = pulls.listOpen(ctx);
  if (!open) return {0, open.error()};

  std::string owner;
  if (!branch->Merge.empty()) {
    auto url = probe->Output(ctx, app.opts.cwd, false, {"remote", "get-url", branch->Remote});
    if (url) {
      if (auto loc = settings::RemoteRepository(*url, t.hosts())) owner = loc->Slug.substr(0, loc->Slug.find('/'));
    }
    if (!owner.empty()) {
      auto n = pullForBranch(*open, owner, branch->Merge, t.Repo);
      if (!n) return {0, n.error()};
      if (*n > 0) return {*n, Error()};
    }
  }
  std::vector<pullHead> same;
  for (const auto& p : *open) {
    if (text::EqualFold(p.HeadRepo, t.Repo)) same.push_back(p);
  }
  auto n = pullForBranch(same, "", branch->Name, t.Repo);
  if (!n) return {0, n.error()};
  if (*n > 0) return {*n, Error()};
  if (fallback > 0) return {fallback, Error()};
  if (branch->PullNumber == 0 && branch->Name.starts_with("pr/")) {
    if (auto number = positive(std::string_view(branch->Name).substr(3))) return {*number, Error()};
  }
  if (includeClosed) {
    if (!owner.empty()) {
      auto closed = newestClosedForBranch(ctx, pulls, owner, branch->Merge, false, t.Repo);
      if (!closed) return {0, closed.error()};
      if (*closed > 0) return {*closed, Error()};
    }
    auto closed = newestClosedForBranch(ctx, pulls, "", branch->Name, true, t.Repo);
    if (!closed) return {0, closed.error()};
    if (*closed > 0) return {*closed, Error()};
  }
  return {0, noPullFor(branch->Name, t.Repo)};
}

// The acting login ------------------------------------------------------------

Result<std::string> target::login() const {
  if (client && !client->Sudo.empty()) return client->Sudo;
  if (!User.empty()) return User;
  if (identityErr) return Fail(identityErr);
  return std::string();
}

Result<std::string> target::expandMe(const std::string& value) const {
  if (text::TrimSpace(value) != "@me") return value;
  auto l = login();
  if (!l) return Fail(l.error());
  if (l->empty()) return value;
  return *l;
}

Error target::expandMeAll(std::initializer_list<std::vector<std::string>*> lists) const {
  for (auto* list : lists) {
    if (!list) continue;
    for (auto& v : *list) {
      auto e = expandMe(v);
      if (!e) return e.error();
      v = *e;
    }
  }
  return {};
}

}  // namespace vn::app
