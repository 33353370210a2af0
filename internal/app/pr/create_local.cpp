// What the clone says for a new pull request: the head branch and whose
// repository it lives in, the commits it has over the base, their messages,
// and whether there is anything to propose at all. Every git command here
// only reads; a failing one means the fact is missing.
#include <fmt/format.h>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

Result<std::string> quietGit(commandEnv& env, const git::Args& args) {
  return git::Probe(env.git())->Output(env.ctx(), env.global().cwd, false, args);
}

// Base names often come from the server.
bool usableRef(const std::string& name) { return !platform::confined::CheckGitRef(name); }

// Drops byte sequences that are not UTF-8, a character cut at the end too.
std::string validUTF8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; 0 marks a stray continuation byte or a byte from
    // 0xF8 up. 0xC3 announces 2 bytes, so it fails when it is the last byte of the input.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n > 1) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // Length and continuation bits alone would let through overlong forms (C0, C1, E0 80, F0
      // 80), surrogates (ED A0) and values above U+10FFFF (F4 90), so the second byte is checked
      // as well.
      ok = !(n == 2 && c < 0xC2) && !(n == 3 && c == 0xE0 && c1 < 0xA0) && !(n == 3 && c == 0xED && c1 >= 0xA0) &&
           !(n == 4 && c == 0xF0 && c1 < 0x90) && !(n == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90)));
    }
    if (ok) out.append(s.substr(i, n));
    // A bad byte is skipped alone, so a valid character right after it is kept.
    i += ok ? n : 1;
  }
  return out;
}

}  // namespace

// A name without a slash comes back whole, since find gives npos and substr then takes everything.
std::string ownerOfRepo(const std::string& repo) { return repo.substr(0, repo.find('/')); }

// Starts from the checked-out branch and adds an owner only when its upstream leads to a
// repository on a known host. A fact missing on the way returns what is known so far: nothing
// without a branch, otherwise the bare name.
pullHeadOwner defaultPullHead(commandEnv& env) {
  auto config = git::CurrentBranchConfig(env.ctx(), *git::Probe(env.git()), env.global().cwd);
  if (!config) return {};
  pullHeadOwner out{"", config->Name};
  // A feat that tracks main says nothing about where a published feat lives, so the owner stays
  // empty.
  if (config->Remote.empty() || config->Merge != config->Name) return out;
  auto url = quietGit(env, {"remote", "get-url", config->Remote});
  if (!url || url->empty()) return out;
  auto [snap, err] = env.loadSettings();
  if (err) return out;
  auto hosts = env.repositoryHosts(snap);
  if (!hosts) return out;
  auto loc = settings::RemoteRepository(*url, *hosts);
  if (loc) out.owner = ownerOfRepo(loc->Slug);
  return out;
}

// Runs args over base..head and returns the first output git can give. With no remote set, main
// and feat try upstream/main..feat, origin/main..feat, then main..feat. A count of 0 is still an
// answer and ends the search.
std::optional<std::string> gitAheadOfBase(commandEnv& env, const std::string& base, const std::string& head,
                                          const git::Args& args) {
  if (!usableRef(base) || !usableRef(head)) return std::nullopt;
  std::vector<std::string> remotes;
  if (!env.global().remote.empty()) {
    remotes = {env.global().remote};
  } else {
    remotes = {"upstream", "origin"};
  }
  remotes.emplace_back();  // the local base
  for (const auto& remote : remotes) {
    git::Args run = args;
    run.push_back((remote.empty() ? base : remote + "/" + base) + ".." + head);
    if (auto out = quietGit(env, run)) return *out;
  }
  return std::nullopt;
}

// Zero commits, two or more, an unknown base or an empty subject all give nothing.
std::optional<commitMessage> singleCommitMessage(commandEnv& env, const std::string& base, const std::string& head) {
  auto count = gitAheadOfBase(env, base, head, {"rev-list", "--count"});
  if (!count || *count != "1") return std::nullopt;
  auto log = quietGit(env, {"log", "-1", "--format=%s%n%n%b", head});
  if (!log) return std::nullopt;
  // Without a newline nl is npos: the subject takes the whole text and the body stays empty.
  const auto nl = log->find('\n');
  commitMessage m;
  m.Subject = std::string(text::TrimSpace(log->substr(0, nl)));
  if (nl != std::string::npos) m.Body = std::string(text::TrimSpace(log->substr(nl + 1)));
  if (m.Subject.empty()) return std::nullopt;
  return m;
}

std::vector<commitMessage> commitMessages(commandEnv& env, const std::string& base, const std::string& head) {
  // --reverse puts the oldest commit first. Bodies hold newlines themselves, so 0x1f parts subject
  // from body and 0x1e ends each commit.
  auto log = gitAheadOfBase(env, base, head, {"log", "--reverse", "--format=%s%x1f%b%x1e"});
  if (!log) return {};
  std::vector<commitMessage> out;
  for (const auto& piece : text::Split(*log, "\x1e")) {
    const std::string entry(text::TrimSpace(piece));
    const auto cut = entry.find('\x1f');
    commitMessage m;
    m.Subject = std::string(text::TrimSpace(entry.substr(0, cut)));
    if (cut != std::string::npos) m.Body = std::string(text::TrimSpace(entry.substr(cut + 1)));
    // The text after the last 0x1e trims to nothing and is dropped here.
    if (!m.Subject.empty()) out.push_back(std::move(m));
  }
  return out;
}

std::string verboseCommitBody(const std::vector<commitMessage>& commits) {
  std::string out;
  if (commits.size() == 1) {
    out = commits.front().Body;
  } else {
    std::vector<std::string> parts;
    // Trimming removes the blank line left over when a commit has no body.
    for (const auto& c : commits) parts.emplace_back(text::TrimSpace(c.Subject + "\n\n" + c.Body));
    out = text::Join(parts, "\n\n---\n\n");
  }
  constexpr std::size_t limit = 60000;
  if (out.size() <= limit) return out;
  // The cut counts bytes and may split a character, whose broken start validUTF8 drops. The
  // ellipsis is added on top of the limit.
  return validUTF8(std::string_view(out).substr(0, limit)) + "\n\n\u2026";
}

// A plain name is returned as it is. For "bob:feat" the local feat must track a branch also called
// feat in a repository of bob, compared without case; otherwise the result is empty, because the
// local feat may be another branch.
std::string localHead(commandEnv& env, const std::string& head, const target& t) {
  const auto colon = head.find(':');
  if (colon == std::string::npos) return head;
  const std::string owner = head.substr(0, colon), branch = head.substr(colon + 1);
  const auto config = git::ReadBranchConfig(env.ctx(), *git::Probe(env.git()), env.global().cwd, branch);
  if (config.Merge != branch) return "";
  const std::string repo = pullRemoteRepository(env, config.Remote, t);
  if (repo.empty() || ownerOfRepo(repo).empty() || !text::EqualFold(ownerOfRepo(repo), owner)) return "";
  return branch;
}

// Whole names are compared, so "me:main" against main passes: the main of a fork is a different
// branch.
Error refuseSameBranch(const std::string& head, const std::string& base, bool headGiven) {
  if (head.empty() || head != base) return {};
  if (headGiven) return clierr::Usage("--head cannot be the base branch {}", text::Quote(base));
  return clierr::Usage("must be on a branch named differently than {}; create a branch or pass --head",
                       text::Quote(base));
}

// Refuses only on a counted zero. A failing git, or no remote that belongs to the target, lets the
// pull request go on.
Error refuseEmptyPull(commandEnv& env, const std::string& base, const std::string& head, const target& t) {
  const std::string branch = localHead(env, head, t);
  if (!usableRef(base) || !usableRef(branch)) return {};
  auto remotes = quietGit(env, {"remote"});
  if (!remotes) return {};
  for (const auto& remote : text::Fields(*remotes)) {
    if (!remoteOwns(cloneOf(env), env.ctx(), remote, t)) continue;
    // Full ref names keep a tag called like the branch out of the count. The remote side is the
    // tracking ref, as fresh as the last fetch.
    auto count = quietGit(env,
                          {"rev-list", "--count", "refs/remotes/" + remote + "/" + base + "..refs/heads/" + branch});
    if (!count) continue;
    if (*count == "0") {
      return errors::Format("no commits between {} and {}; commit your changes to {} first", base, branch, branch);
    }
    // The first matching remote that gives a count decides; later ones are not asked.
    return {};
  }
  return {};
}

}  // namespace vn::app
