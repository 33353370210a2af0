/*
 * Reads a clone's branches, upstreams and recorded pull request facts by running git through a
 * Runner and parsing its text output. Functions for a single branch ask for one config key at a
 * time, while LocalBranches reads whole tables and joins them by name. A config read that fails
 * counts as no value, so only the listing of branches or remotes, a missing current branch and a
 * failed config write surface as errors. DiscoverRemote combines these reads into one ordered
 * choice of remote. Nothing is kept between calls here.
 */
#include "internal/git/branches.h"

#include <algorithm>
#include <set>

#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"

namespace vn::git {

// constinit forces initialisation at compile time, so start-up code in other source files can
// already use these. The extern declarations in the header give the const objects external
// linkage.
constinit const errors::Sentinel errNotOnBranch("not on a branch");
constinit const errors::Sentinel errNoRemote("no Git remote");
constinit const errors::Sentinel ErrAmbiguousRemote("ambiguous repository: select --remote or --repo");

namespace {

// These are the last parts of keys of the form branch.NAME.KEY stored in users' clones; with
// another spelling, values already recorded would no longer be found.
constexpr std::string_view kPullKey = "vorna-cli-pr";
constexpr std::string_view kBaseRemoteKey = "vorna-cli-base-remote";

// Removes trailing line ends only; blanks and tabs stay, as they may belong to a value or separate
// fields.
std::string trimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  // No output means no entries, not one empty entry.
  if (text.empty()) return out;
  for (auto& l : text::Split(text, "\n")) out.push_back(trimLineEnd(l));
  return out;
}

std::string withoutHeads(std::string s) {
  // 11 is the length of "refs/heads/": "refs/heads/feature/x" becomes "feature/x", and any other
  // ref is returned unchanged.
  if (s.starts_with("refs/heads/")) s.erase(0, 11);
  return s;
}

// The configured value, or empty when it cannot be read.
std::string getConfig(const Context& ctx, const Runner& git, const std::string& dir, const std::string& key) {
  // git config --get also exits with an error for an unset key, so absent and unreadable look the
  // same.
  auto r = git.Output(ctx, dir, false, {"config", "--get", key});
  return r ? *r : std::string();
}

// A recorded pull request number: positive decimal, else 0.
std::int64_t pullNumber(std::string_view text) {
  auto n = text::ParseInt(text, 10, 64);
  // "abc" or a number beyond 64 bits fails to parse; "0" and "-3" parse but are not positive.
  return n && *n > 0 ? *n : 0;
}

Result<std::string> getRegexp(const Context& ctx, const Runner& git, const std::string& dir, std::string_view key) {
  // The middle .* spans dots inside branch names, and $ keeps longer keys with the same beginning
  // out. Git matches against lowercased key names, so key must be lowercase.
  return git.Output(ctx, dir, false, {"config", "--get-regexp", "^branch\\..*\\." + text::QuoteMeta(key) + "$"});
}

}  // namespace

Time unixTime(std::string_view text) {
  auto n = text::ParseInt(text, 10, 64);
  // Unparsable text is unknown, whereas "0" is a real time, the epoch.
  if (!n) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(*n));
}

Result<std::string> CurrentBranch(const Context& ctx, const Runner& git, const std::string& dir) {
  auto r = git.Output(ctx, dir, false, {"symbolic-ref", "--quiet", "HEAD"});
  // A detached HEAD and a directory outside any repository both end here.
  if (!r) return Fail(errNotOnBranch);
  auto name = withoutHeads(*r);
  if (name.empty()) return Fail(errNotOnBranch);
  return name;
}

Result<BranchConfig> CurrentBranchConfig(const Context& ctx, const Runner& git, const std::string& dir) {
  auto b = CurrentBranch(ctx, git, dir);
  if (!b) return Fail(b.error());
  return ReadBranchConfig(ctx, git, dir, *b);
}

BranchConfig ReadBranchConfig(const Context& ctx, const Runner& git, const std::string& dir, const std::string& name) {
  BranchConfig c;
  c.Name = name;
  std::string prefix = "branch." + name + ".";
  c.Remote = getConfig(ctx, git, dir, prefix + "remote");
  c.BaseRemote = getConfig(ctx, git, dir, prefix + std::string(kBaseRemoteKey));
  // "." means the upstream is a branch of this same clone. It has to be cleared before the next
  // line so that Merge stays empty as well.
  if (c.Remote == ".") c.Remote.clear();
  if (!c.Remote.empty()) c.Merge = withoutHeads(getConfig(ctx, git, dir, prefix + "merge"));
  c.PullNumber = pullNumber(getConfig(ctx, git, dir, prefix + std::string(kPullKey)));
  return c;
}

std::map<std::string, std::string> branchConfigValues(const Context& ctx, const Runner& git, const std::string& dir,
                                                      const std::string& key) {
  std::map<std::string, std::string> out;
  auto r = getRegexp(ctx, git, dir, key);
  if (!r) return out;
  std::string suffix = "." + key;
  for (const auto& line : lines(*r)) {
    // Branch names cannot contain a space, so the first one ends the key. For
    // "branch.feature.x.vorna-cli-pr 7" the cuts below leave "feature.x" with the value "7". A key
    // set without a value has no space and reads as empty.
    auto blank = line.find(' ');
    std::string name = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (name.starts_with("branch.")) name.erase(0, 7);
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    // When a key is set twice the later line wins, as with git config --get.
    out[name] = value;
  }
  return out;
}

std::map<std::string, std::int64_t> recordedPullNumbers(const Context& ctx, const Runner& git, const std::string& dir) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [branch, value] : branchConfigValues(ctx, git, dir, std::string(kPullKey))) {
    // Invalid numbers are left out, so a branch missing from the map has no pull request.
    if (auto n = pullNumber(value)) out[branch] = n;
  }
  return out;
}

// Needs four git reads however many branches there are. The result keeps the order of
// for-each-ref, which sorts by ref name.
Result<std::vector<LocalBranch>> LocalBranches(const Context& ctx, const Runner& git, const std::string& dir) {
  // %09 is a tab, which ref names cannot contain, so the fields split cleanly into seven.
  auto heads = git.Output(ctx, dir, false,
                          {"for-each-ref",
                           "--format=%(objectname)%09%(HEAD)%09%(committerdate:unix)%09%(upstream:"
                           "remotename)%09%(upstream:remoteref)%09%(upstream)%09%(refname:lstrip=2)",
                           "refs/heads/"});
  if (!heads) return Fail(heads.error());
  std::map<std::string, Time> tracking;
  // A failure here costs only the upstream dates; the branches are still returned.
  if (auto remotes = git.Output(ctx, dir, false,
                                {"for-each-ref", "--format=%(committerdate:unix)%09%(refname)", "refs/remotes/"})) {
    for (const auto& line : lines(*remotes)) {
      auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      // Keyed by full ref, such as refs/remotes/origin/main, to match the %(upstream) field f[5].
      tracking[line.substr(tab + 1)] = unixTime(line.substr(0, tab));
    }
  }
  auto pulls = recordedPullNumbers(ctx, git, dir);
  auto bases = branchConfigValues(ctx, git, dir, std::string(kBaseRemoteKey));

  std::vector<LocalBranch> out;
  for (const auto& line : lines(*heads)) {
    auto f = text::Split(line, "\t");
    if (f.size() != 7) continue;
    LocalBranch b;
    b.Name = f[6];
    if (auto it = pulls.find(b.Name); it != pulls.end()) b.PullNumber = it->second;
    if (auto it = bases.find(b.Name); it != bases.end()) b.BaseRemote = it->second;
    b.Commit = f[0];
    b.Current = f[1] == "*";
    b.Committed = unixTime(f[2]);
    // The same rule as in ReadBranchConfig: a local upstream sets neither Remote nor Merge.
    if (!f[3].empty() && f[3] != ".") {
      b.Remote = f[3];
      b.Merge = withoutHeads(f[4]);
      // An upstream whose tracking ref was deleted is not in the map, so its date stays unknown.
      if (auto it = tracking.find(f[5]); it != tracking.end()) b.UpstreamCommitted = it->second;
    }
    out.push_back(std::move(b));
  }
  return out;
}

Error RenameBaseRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& oldName,
                       const std::string& newName) {
  auto r = getRegexp(ctx, git, dir, kBaseRemoteKey);
  // Git also reports failure when no key matches, so this is taken as nothing to rename.
  if (!r) return {};
  for (const auto& line : lines(*r)) {
    auto blank = line.find(' ');
    std::string name = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (value != oldName) continue;
    // name is still the full key as git printed it and can be written back directly. After a
    // failed write the earlier changes stay, and a second run passes over them because they no
    // longer equal oldName.
    auto w = git.Output(ctx, dir, false, {"config", name, newName});
    if (!w) return w.error();
  }
  return {};
}

std::string UpstreamRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& branch) {
  if (branch.empty()) return "";
  auto r = git.Output(ctx, dir, false, {"config", "--get", "branch." + branch + ".remote"});
  if (!r || *r == ".") return "";
  return *r;
}

std::pair<std::string, std::string> CurrentUpstreamRemote(const Context& ctx, const Runner& git,
                                                          const std::string& dir) {
  auto b = CurrentBranch(ctx, git, dir);
  if (!b) return {};
  return {*b, UpstreamRemote(ctx, git, dir, *b)};
}

std::string pullBaseRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& branch) {
  if (branch.empty()) return "";
  auto r = git.Output(ctx, dir, false, {"config", "--get", "branch." + branch + "." + std::string(kBaseRemoteKey)});
  if (!r || r->empty()) return "";
  auto list = git.Output(ctx, dir, false, {"remote"});
  if (!list) return "";
  auto names = text::Fields(*list);
  // A recorded remote counts only while git still lists it; one since removed reads as none.
  return std::find(names.begin(), names.end(), *r) != names.end() ? *r : "";
}

// Tries preferred, the recorded base remote, the branch's upstream, then upstream and origin by
// name, and last the remaining remotes if they agree on one repository. A preferred name that is
// not a remote is passed over without an error.
Result<std::string> DiscoverRemote(const Context& ctx, const Runner& git, const std::string& dir,
                                   const std::string& preferred, const NamingFunc& naming) {
  std::vector<std::string> remotes;
  Error listErr;
  if (auto list = git.Output(ctx, dir, false, {"remote"})) {
    remotes = text::Fields(*list);
  } else {
    // Held back because the upstream set in the branch's config can still give an answer without
    // the list.
    listErr = list.error();
  }
  auto isRemote = [&](const std::string& name) {
    return std::find(remotes.begin(), remotes.end(), name) != remotes.end();
  };
  std::set<std::string> turnedDown;
  std::string firstTurnedDown;
  // Whether `c` is the answer; a remote the naming function rejects is
  // turned down and never tried again.
  auto accepts = [&](const std::string& c) {
    if (c.empty() || turnedDown.count(c)) return false;
    // Without a naming function any non-empty candidate will do.
    if (!naming || !naming(c).empty()) return true;
    turnedDown.insert(c);
    if (firstTurnedDown.empty()) firstTurnedDown = c;
    return false;
  };

  if (!preferred.empty() && isRemote(preferred) && accepts(preferred)) return preferred;
  auto [branch, upstream] = CurrentUpstreamRemote(ctx, git, dir);
  // Remotes added for pull request heads, and origin when an upstream remote
  // exists, do not pick the repository.
  if (upstream.starts_with("pulls/") || (upstream == "origin" && isRemote("upstream"))) {
    // Skips only the upstream step; origin can still be chosen by name further down, after
    // upstream.
    upstream.clear();
  }
  if (auto base = pullBaseRemote(ctx, git, dir, branch); accepts(base)) return base;
  if (accepts(upstream)) return upstream;
  if (listErr) {
    if (!firstTurnedDown.empty()) return firstTurnedDown;
    return Fail(listErr);
  }
  for (const std::string name : {"upstream", "origin"}) {
    if (isRemote(name) && accepts(name)) return name;
  }
  if (naming) {
    std::string chosen, repository;
    for (const auto& r : remotes) {
      if (turnedDown.count(r) || r.starts_with("pulls/")) continue;
      auto repo = naming(r);
      if (repo.empty()) continue;
      // The first usable remote is the candidate, and later ones must name the same repository: x
      // and x give the first, x and y are ambiguous.
      if (chosen.empty()) {
        chosen = r;
        repository = repo;
      } else if (repo != repository) {
        return Fail(ErrAmbiguousRemote);
      }
    }
    if (!chosen.empty()) return chosen;
  }
  // Nothing usable was found, so a rejected candidate is still better than none. Remotes that only
  // the loop above passed over are not remembered here; a single one of those is returned by the
  // size check below.
  if (!firstTurnedDown.empty()) return firstTurnedDown;
  if (remotes.empty()) return Fail(errNoRemote);
  if (remotes.size() == 1) return remotes[0];
  return Fail(ErrAmbiguousRemote);
}

}  // namespace vn::git
