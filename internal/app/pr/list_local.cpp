// vn pr list --local: the clone's branches with the pull requests they
// belong to.
#include <fmt/format.h>

#include <map>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/pull_view.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

using Clock = std::chrono::system_clock;

// An absent timestamp is parsed as an empty string, and a zero result becomes nullopt. In strength
// that counts as too old as soon as the branch has a limit.
std::optional<Clock::time_point> pullUpdated(const services::Pull& p) {
  auto t = data::ParseTime(p.UpdatedAt.value_or(""));
  if (t.IsZero()) return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(t.At());
}

}  // namespace

// Scores how well a pull request belongs to a local branch.
class localPullMatcher {
 public:
  // The lookup turns a remote's name into the repository it leads to, or into an empty string. It
  // runs at most once per name, as remoteRepo caches the answer.
  localPullMatcher(std::string repo, std::function<std::string(const std::string&)> lookup)
      : repo_(std::move(repo)), lookup_(std::move(lookup)) {}

  // The pull request recorded by checkout, or named by its fallback branch.
  std::int64_t number(const git::LocalBranch& b) {
    // A recorded number counts only when its base remote is unset or leads to this repository.
    // Otherwise the result is 0 at once, so a branch pr/7 recorded for another repository is not
    // taken for #7 here.
    if (b.PullNumber > 0) {
      if (b.BaseRemote.empty() || text::EqualFold(remoteRepo(b.BaseRemote), repo_)) return b.PullNumber;
      return 0;
    }
    if (b.Name.starts_with("pr/")) {
      // The digit test narrows what the parser may accept: pr/7 gives 7, while pr/0, pr/+7 and
      // pr/7-fix give 0.
      auto n = text::ParseInt(b.Name.substr(3), 10, 64);
      if (n && *n > 0 && b.Name.substr(3).find_first_not_of("0123456789") == std::string::npos) return *n;
    }
    return 0;
  }

  // How far back a closed pull request still counts for the branch.
  git::Time since(const git::LocalBranch& b) {
    // Takes the earlier of the two commit times, less a day. Committed 10 March 12:00 with an
    // upstream of 8 March 09:00 gives 7 March 09:00; with neither time known there is no limit.
    git::Time t = b.Committed;
    if (b.UpstreamCommitted && (!t || *b.UpstreamCommitted < *t)) t = b.UpstreamCommitted;
    if (!t) return std::nullopt;
    return *t - std::chrono::hours(24);
  }

  // Ranks the evidence: 4 for the number, 3 for the configured upstream branch, 2 for the same
  // name in this repository, 1 for the same commit, 0 for none. Age rules out only 3 and 2, so an
  // old closed pull request still matches by number or commit.
  int strength(bool closed, const git::LocalBranch& b, const services::Pull& p) {
    bool recent = true;
    if (closed) {
      auto updated = pullUpdated(p);
      auto limit = since(b);
      recent = limit ? updated && *updated >= *limit : true;
    }
    const std::string owner = p.HeadRepo.substr(0, p.HeadRepo.find('/'));
    if (number(b) == p.Number) return 4;
    if (recent && !b.Merge.empty() && b.Merge == p.Head && !p.HeadRepo.empty() &&
        text::EqualFold(remoteRepo(b.Remote), p.HeadRepo)) {
      return 3;
    }
    if (recent && !p.Head.empty() && p.Head == b.Name && text::EqualFold(p.HeadRepo, repo_)) return 2;
    // When the head's name is known, an equal commit is not enough: the local branch must be
    // called alice/fix for the head fix of alice/r. Otherwise a new branch at the same commit
    // would match.
    if (!p.HeadSHA.empty() && p.HeadSHA == b.Commit && (p.Head.empty() || b.Name == owner + "/" + p.Head)) return 1;
    return 0;
  }

  // The strict comparison keeps the first of equally strong candidates. The result points into
  // pulls, so it lasts only as long as that vector, and is null when all score 0.
  const services::Pull* best(const std::vector<services::Pull>& pulls, bool closed, const git::LocalBranch& b) {
    const services::Pull* chosen = nullptr;
    int top = 0;
    for (const auto& p : pulls) {
      if (int s = strength(closed, b, p); s > top) {
        top = s;
        chosen = &p;
      }
    }
    return chosen;
  }

 private:
  std::string remoteRepo(const std::string& remote) {
    if (remote.empty()) return "";
    auto it = cache_.find(remote);
    // Empty answers are cached too, so a remote without a known repository is not looked up again.
    if (it == cache_.end()) it = cache_.emplace(remote, lookup_(remote)).first;
    return it->second;
  }

  std::string repo_;
  std::function<std::string(const std::string&)> lookup_;
  std::map<std::string, std::string> cache_;
};

// Tries the open pull requests first, then one listing of closed ones, then single reads by
// number. Rows come out in the order of the branches.
Result<std::vector<localBranchPull>> localPulls(commandEnv& env, const std::vector<git::LocalBranch>& branches,
                                                const target& t) {
  auto quiet = git::Probe(env.git());
  localPullMatcher match(t.Repo, [&](const std::string& remote) -> std::string {
    auto url = quiet->Output(env.ctx(), env.global().cwd, false, {"remote", "get-url", remote});
    return url ? repositoryOnInstance(t, *url) : "";
  });
  const Context& ctx = env.ctx();
  const auto pulls = pullsOf(t);
  auto open = pulls.ListOpen(ctx);
  if (!open) return Fail(open.error());

  // Entry i belongs to branches[i] and holds a copy, independent of the lists searched.
  std::vector<std::optional<services::Pull>> matched(branches.size());
  git::Time earliest;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (const auto* p = match.best(*open, false, branches[i])) {
      matched[i] = *p;
      continue;
    }
    // A branch with a number does not widen the closed listing, since its pull request can be read
    // directly below.
    if (match.number(branches[i]) != 0) continue;
    // Limits of 7 March and 2 March lead to one listing since 2 March; strength then applies each
    // branch's own limit. If no branch sets one, the closed listing is not requested.
    if (auto s = match.since(branches[i]); s && (!earliest || *s < *earliest)) earliest = s;
  }
  std::vector<services::Pull> closed;
  if (earliest) {
    auto read = pulls.ClosedSince(ctx, *earliest);
    if (!read) return Fail(read.error());
    closed = std::move(*read);
  }
  // Remembers absent pull requests as nullopt, so branches sharing a number cost one request.
  std::map<std::int64_t, std::optional<services::Pull>> byNumber;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (matched[i]) continue;
    if (const auto* p = match.best(closed, true, branches[i])) matched[i] = *p;
    const std::int64_t n = match.number(branches[i]);
    // The number outranks a weaker match from the closed listing, which stays only if the number
    // turns out not to exist.
    if (n == 0 || (matched[i] && matched[i]->Number == n)) continue;
    auto it = byNumber.find(n);
    if (it == byNumber.end()) {
      auto read = pulls.View(ctx, n);
      if (!read) {
        auto api = services::AnswerOf(read.error());
        // A 404 leaves the number without a pull request; another failure ends the whole listing.
        if (!api || api->Status != 404) return Fail(read.error());
        it = byNumber.emplace(n, std::nullopt).first;
      } else {
        it = byNumber.emplace(n, *read).first;
      }
    }
    if (it->second) matched[i] = it->second;
  }

  std::vector<localBranchPull> rows;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    localBranchPull row;
    row.Branch = branches[i].Name;
    row.Current = branches[i].Current;
    row.Commit = branches[i].Commit;
    if (const auto& p = matched[i]) {
      row.Number = p->Number;
      row.State = p->State;
      row.Title = p->Title;
      row.URL = p->URL;
      row.HeadSHA = p->HeadSHA;
      row.draft = p->Draft;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Error pullListLocal(commandEnv& env, const givenFlags& given) {
  std::string culprit;
  // Flag conflicts and the clone are checked before the repository is resolved. Only the first
  // conflicting flag is named, and --repo, held with the global flags, comes last.
  for (const auto& name : given.own()) {
    if (name == "local") continue;
    culprit = name;
    break;
  }
  if (culprit.empty() && !env.global().repo.empty()) culprit = "repo";
  if (!culprit.empty()) return clierr::Usage(fmt::format("--local cannot be combined with --{}", culprit));
  if (!env.insideClone()) return clierr::Usage("--local requires a Git clone");
  auto branches = git::LocalBranches(env.ctx(), *git::Probe(env.git()), env.global().cwd);
  if (!branches) return branches.error();
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto rows = localPulls(env, *branches, t);
  if (!rows) return rows.error();

  const bool tty = env.streams().OutTTY;
  listSpec<localBranchPull> spec;
  spec.Columns = {{},
                  {.Header = "Branch", .Flex = true, .Min = 12},
                  {.Header = "ID"},
                  {.Header = "State"},
                  {.Header = "Title", .Flex = true}};
  spec.Row = [tty](const localBranchPull& r) -> std::vector<terminal::Cell> {
    const std::string current = r.Current ? "green" : "";
    terminal::Cell mark{.Text = r.Current ? "*" : "", .Color = current};
    terminal::Cell branch{.Text = r.Branch, .Color = current};
    if (!r.Number) return {mark, branch, {.Text = "-"}, {.Text = "-"}, {}};
    // Draft is a state of the table only; the row keeps State as open, which is what JSON output
    // shows.
    const std::string state = r.State == "open" && r.draft ? "draft" : r.State;
    const std::string color(lookup(stateColors, state));
    return {mark,
            branch,
            {.Text = (tty ? "#" : "") + std::to_string(*r.Number),
             .Link = r.URL,
             .Color = color,
             .Muted = state == "draft"},
            {.Text = state, .Color = color, .Muted = state == "draft"},
            {.Text = r.Title}};
  };
  spec.Empty = "no local branches";
  spec.Context = "local branches and their pull requests in " + t.Repo;
  return env.writeTable(*rows, spec, 1, false, 0, false);
}

}  // namespace vn::app
