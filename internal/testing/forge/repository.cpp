// A repository itself: its record, who can be assigned, its issue
// templates, its forks and a fork's sync with its parent.
#include <filesystem>
#include <regex>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {
namespace {

Answer repository(Call& c) { return json(200, c.s.repoRecord(*c.repo)); }

// Who can be assigned: the owner, or the organisation's members.
Answer assignees(Call& c) {
  const State& s = c.s;
  // Lowered because `members` is looked up by the lower-case login.
  std::string owner = lower(str(c.repo->meta["owner"], "login"));
  Json list = Json::array();
  // An organisation with an empty member list gives an empty answer and does not fall back to the
  // owner. Members without a user record are left out.
  if (s.members.count(owner)) {
    for (const auto& m : s.members.at(owner))
      if (Json u = s.user(m); !u.is_null()) list.push_back(u);
  } else if (Json u = s.user(owner); !u.is_null()) {
    list.push_back(u);
  }
  return json(200, list);
}

// Reads the templates straight from the default branch in git, so a pushed change shows at the
// next request; without a git root the answer is nullopt.
Answer issueTemplates(Call& c) {
  const State& s = c.s;
  const Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  std::string branch = repo.meta.value("default_branch", "main");
  Json list = Json::array();
  for (const char* dir : {".vorna/ISSUE_TEMPLATE", ".vorna/issue_template"}) {
    // BRANCH:DIR names the directory's own tree, so ls-tree gives bare file names, and the
    // directory is put before them again to read each blob.
    for (const auto& name : linesOf(s.git(repo, {"ls-tree", "--name-only", "refs/heads/" + branch + ":" + dir}))) {
      // The length check comes first because size() - 3 would wrap around for shorter names. It
      // also drops a file called just ".md", while "a.md" passes.
      if (name.size() < 4 || name.substr(name.size() - 3) != ".md") continue;
      std::string text =
          gitIn(s.gitDir(repo), {"cat-file", "blob", "refs/heads/" + branch + ":" + dir + "/" + name}).out;
      Json t{{"file_name", name},       {"name", ""},     {"about", ""}, {"title", ""}, {"ref", ""},
             {"labels", Json::array()}, {"content", text}};
      // Without an opening "---" line, or without a closing one, the whole text stays the content
      // and the other fields stay empty.
      if (text.rfind("---\n", 0) == 0) {
        auto end = text.find("\n---", 4);
        if (end != std::string::npos) {
          // In "---\nname: Bug\n---\nSteps" the closing mark is found at 13, so the head is the 9
          // characters from 4, "name: Bug". The line break searched for from 17 is at 17, which
          // leaves "Steps" as the content.
          std::string head = text.substr(4, end - 4);
          auto body_at = text.find('\n', end + 4);
          t["content"] = body_at == std::string::npos ? "" : text.substr(body_at + 1);
          for (const auto& line : linesOf(head)) {
            // Splits at the first colon only, so title: "Bug: crash" keeps its second colon. Lines
            // without a colon are skipped, which means labels are read only when they stand on the
            // line of their key.
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon), value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // Only a matching pair of quotes is taken off; the size check keeps a value that is a
            // single quote character from counting as a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
              value = value.substr(1, value.size() - 2);
            if (key == "labels") {
              if (!value.empty() && value.front() == '[' && value.back() == ']')
                value = value.substr(1, value.size() - 2);
              for (const auto& l : splitComma(value)) t["labels"].push_back(l);
            } else if (key == "name" || key == "about" || key == "title" || key == "ref") {
              t[key] = value;
            }
          }
        }
      }
      list.push_back(t);
    }
  }
  return json(200, list);
}

// Whether `other` is a fork of the repository `full` names.
bool forkOf(const Repo& other, const std::string& full) {
  // The parent is the record that fork() stored in the metadata. Names are compared in lower case,
  // so a different spelling still matches.
  return other.meta.contains("parent") && other.meta["parent"].is_object() &&
         lower(str(other.meta["parent"], "full_name")) == lower(full);
}

Answer forks(Call& c) {
  const State& s = c.s;
  const std::string full = s.fullName(*c.repo);
  Json list = Json::array();
  for (const auto& [name, other] : s.repos)
    if (forkOf(other, full)) list.push_back(s.repoRecord(other));
  return page(s, c, list);
}

// Refusals come first, then the git copy, and the model changes last, so a failed clone leaves
// neither a fork nor a raised fork count behind.
Answer fork(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  const std::string full = s.fullName(repo);
  std::string owner = str(c.body, "organization");
  if (owner.empty()) owner = s.me;
  Json owner_record = s.user(owner);
  if (owner_record.is_null()) return message(422, "owner " + owner + " does not exist");
  std::string name = str(c.body, "name");
  if (name.empty()) name = repo.meta.value("name", "");
  // The name becomes a directory below the git root.
  static const std::regex plain(R"(^[A-Za-z0-9_][A-Za-z0-9_.-]*$)");
  // The pattern allows dots after the first character, so "a..b" would pass it and needs its own
  // check. A name ending in ".git" is refused in any case, as that suffix is added to the
  // directory and the clone URL.
  if (!std::regex_match(name, plain) || name.find("..") != std::string::npos || lower(name).ends_with(".git"))
    return message(422, "repository name " + name + " is not allowed");
  // Uses the login as the record spells it, not as the request did.
  std::string fork_name = owner_record.value("login", owner) + "/" + name;
  // An owner keeps one fork of a repository, whatever its name.
  for (const auto& [key, other] : s.repos)
    if (lower(str(other.meta.value("owner", Json::object()), "login")) == lower(str(owner_record, "login")) &&
        forkOf(other, full))
      return message(409, "repository is already forked by user");
  if (s.repo(fork_name)) return message(409, "repository " + fork_name + " already exists");
  State::Repo fork;
  // Starts from all of the source's metadata, so what is not overwritten below, such as the
  // default branch, carries over. Besides this only the labels are copied.
  fork.meta = repo.meta;
  fork.meta["id"] = s.newID();
  fork.meta["name"] = name;
  fork.meta["full_name"] = fork_name;
  fork.meta["owner"] = owner_record;
  fork.meta["fork"] = true;
  // Replaces a parent copied from a source that is itself a fork, so the parent is the repository
  // forked from directly. forkOf and mergeUpstream find it by this record's full_name.
  fork.meta["parent"] = s.repoRecord(repo);
  fork.meta["stars_count"] = 0;
  fork.meta["forks_count"] = 0;
  fork.meta["watchers_count"] = 0;
  fork.meta["created_at"] = UTCNowText();
  fork.meta["updated_at"] = UTCNowText();
  fork.meta["clone_url"] = s.base + "/" + fork_name + ".git";
  fork.meta["html_url"] = s.base + "/" + fork_name;
  fork.meta["permissions"] = Json{{"admin", true}, {"push", true}, {"pull", true}};
  fork.labels = repo.labels;
  if (!s.git_root.empty()) {
    std::string dst = s.git_root + "/" + fork_name + ".git";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dst).parent_path(), ec);
    // `ec` is not read: if the owner's directory could not be made, the clone fails as well and
    // its message goes into the answer.
    auto cloned = gitIn("", {"clone", "-q", "--bare", s.gitDir(repo), dst});
    if (cloned.exit_code != 0) return message(500, "cannot copy the repository: " + trimmed(cloned.err));
  }
  repo.meta["forks_count"] = repo.meta.value("forks_count", 0) + 1;
  // Taken before the move below, which leaves `fork` without its contents. The map's key is the
  // full name in lower case.
  Json answer = s.repoRecord(fork);
  s.repos[lower(fork_name)] = std::move(fork);
  return json(202, answer);
}

// Brings a branch of a fork up to its parent's: a fast-forward, or with
// "ff_only" false a merge commit when they diverged.
Answer mergeUpstream(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  const std::string full = s.fullName(repo);
  const Json parent_meta = repo.meta.value("parent", Json());
  // A repository without a parent record and one whose parent is not found by name both get the
  // 422 below.
  Repo* parent = parent_meta.is_object() ? s.repo(str(parent_meta, "full_name")) : nullptr;
  if (!parent) return message(422, "repository " + full + " is not a fork");
  std::string branch = str(c.body, "branch");
  if (branch.empty()) branch = repo.meta.value("default_branch", "main");
  const std::string mine = s.branchTip(repo, branch), theirs = s.branchTip(*parent, branch);
  if (mine.empty()) return notFound("branch " + branch);
  if (theirs.empty()) return notFound("branch " + branch + " of " + s.fullName(*parent));
  const std::string dir = s.gitDir(repo);
  // Brings the parent's commits into the fork's object store; the ancestor checks and the merge
  // below run in the fork's directory and need them there.
  if (gitIn(dir, {"fetch", "-q", s.gitDir(*parent), "refs/heads/" + branch}).exit_code != 0)
    return message(500, "cannot fetch " + branch + " of " + s.fullName(*parent));
  // Exit code 0 means the fork's branch already contains the parent's tip, which includes both
  // being the same commit.
  if (gitIn(dir, {"merge-base", "--is-ancestor", theirs, mine}).exit_code == 0)
    return json(200, Json{{"merge_type", ""}});  // nothing to bring in
  std::string result = theirs, type = "fast-forward";
  // With the fork at A-B and the parent at A-B-D, `mine` is an ancestor and the branch can simply
  // move to D. With A-B-C against A-B-D neither contains the other, so a merge commit is needed.
  if (gitIn(dir, {"merge-base", "--is-ancestor", mine, theirs}).exit_code != 0) {
    if (c.body.value("ff_only", false))
      return message(409, "branch " + branch + " of " + full + " has diverged from " + s.fullName(*parent) +
                              " and cannot be fast-forwarded");
    // Starting at `mine` makes the fork's commit the first parent of the merge. The result is read
    // before this block ends, since the tree goes with it.
    ScratchTree tree(s, dir, s.newID(), mine);
    tree.step({"merge", "-q", "--no-ff", "-m", "Merge branch '" + branch + "' of " + s.fullName(*parent), theirs},
              s.committer());
    if (!tree.problem.empty()) return message(409, "branch " + branch + " of " + full + " conflicts with its parent's");
    result = tree.head();
    type = "merge";
  }
  // Passing `mine` as the expected old value makes git move the branch only if it is still where
  // it was read above, so a push in between is not overwritten.
  if (gitIn(dir, {"update-ref", "refs/heads/" + branch, result, mine}).exit_code != 0)
    return message(409, "branch " + branch + " moved meanwhile");
  return json(200, Json{{"merge_type", type}});
}

// Forking asks only for an account, since it creates another repository, while a sync moves a
// branch of this one and so needs write access.
const Row kRows[] = {
    reader("GET", "/repos/{}/{}", repository),
    reader("GET", "/repos/{}/{}/assignees", assignees),
    reader("GET", "/repos/{}/{}/issue_templates", issueTemplates),
    reader("GET", "/repos/{}/{}/forks", forks),
    anyAccount("POST", "/repos/{}/{}/forks", fork),
    writer("POST", "/repos/{}/{}/merge-upstream", "only people with write access can sync a branch", mergeUpstream),
};

}  // namespace

std::span<const Row> repositoryRows() { return kRows; }

}  // namespace vn::testing::forge
