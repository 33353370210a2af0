// Branches, tags, commits, compares, archives, files and commit statuses,
// read from git.
#include "internal/testing/forge/route.h"

namespace vn::testing::forge {
namespace {

Json branchRecord(const State& s, const Repo& repo, const std::string& name) {
  std::string full = s.fullName(repo);
  // The fields are split by the 0x1f control character, which unlike spaces or commas is not
  // expected in names. The message comes last because it can span many lines.
  std::string out = s.git(repo,
                          {"log", "-1", "--format=%H%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%cI%x1f%B", "refs/heads/" + name});
  std::vector<std::string> f = splitAt(out, '\x1f');
  // If git fails, the output is empty and the split falls short of seven fields; the resize fills
  // the rest with "" so that f[6] can be read.
  f.resize(7);
  // State::git trims its output, so the newline that ends a message is put back here.
  std::string message_text = f[6].empty() || f[6].back() == '\n' ? f[6] : f[6] + "\n";
  return Json{{"name", name},
              {"commit",
               {{"id", f[0]},
                {"message", message_text},
                {"url", s.base + "/" + full + "/commit/" + f[0]},
                {"author", {{"name", f[1]}, {"email", f[2]}}},
                {"committer", {{"name", f[3]}, {"email", f[4]}}},
                {"timestamp", f[5]}}},
              {"protected", false},
              {"user_can_push", true},
              {"user_can_merge", true}};
}

// Tags come newest first. The starred objectname is what an annotated tag points to and is empty
// for a lightweight one, which is how the two are told apart below.
Json tagList(const State& s, const Repo& repo) {
  std::string full = s.fullName(repo);
  std::string out = s.git(
      repo,
      {"for-each-ref", "--sort=-creatordate",
       "--format=%(refname:strip=2)%1f%(objectname)%1f%(*objectname)%1f%(contents:subject)%1f%(creatordate:iso-strict)",
       "refs/tags"});
  Json list = Json::array();
  for (const auto& line : linesOf(out)) {
    const std::vector<std::string> f = splitAt(line, '\x1f');
    if (f.size() < 5) continue;
    // For an annotated tag f[1] is the tag object and f[2] the commit; for a lightweight one f[1]
    // is the commit already. A lightweight tag has no message of its own: git gives the commit's
    // subject there, so it is left out.
    bool annotated = !f[2].empty();
    std::string commit = annotated ? f[2] : f[1];
    list.push_back(Json{
        {"name", f[0]},
        {"id", f[1]},
        {"message", annotated ? f[3] : ""},
        {"commit",
         {{"sha", commit}, {"url", s.base + "/api/v1/repos/" + full + "/git/commits/" + commit}, {"created", f[4]}}},
        {"zipball_url", s.base + "/" + full + "/archive/" + f[0] + ".zip"},
        {"tarball_url", s.base + "/" + full + "/archive/" + f[0] + ".tar.gz"}});
  }
  return list;
}

// Without a git_root there is nothing to read and the handler returns nullopt, as do the others
// here that depend on git. Each branch listed costs one more git log.
Answer branches(Call& c) {
  State& s = c.s;
  if (s.git_root.empty()) return std::nullopt;
  std::string out = s.git(*c.repo, {"for-each-ref", "--format=%(refname:strip=2)", "refs/heads"});
  Json list = Json::array();
  for (const auto& name : linesOf(out))
    if (!name.empty()) list.push_back(branchRecord(s, *c.repo, name));
  return page(s, c, list);
}

Answer branch(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  // The check has to come first, because branchRecord would turn an unknown name into a record of
  // empty fields.
  if (c.s.branchTip(*c.repo, c[0]).empty()) return notFound("branch " + c[0]);
  return json(200, branchRecord(c.s, *c.repo, c[0]));
}

// An unknown branch is reported before the default branch is refused, and "main" counts as the
// default if the meta names none. Only the ref goes; the commits stay in the object store.
Answer deleteBranch(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  const std::string& name = c[0];
  if (c.s.branchTip(*c.repo, name).empty()) return notFound("branch " + name);
  if (name == c.repo->meta.value("default_branch", "main")) return message(403, "the default branch cannot be deleted");
  gitIn(c.s.gitDir(*c.repo), {"update-ref", "-d", "refs/heads/" + name});
  return noContent();
}

Answer tags(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  return page(c.s, c, tagList(c.s, *c.repo));
}

Answer createTag(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  std::string name = str(c.body, "tag_name"), target = str(c.body, "target");
  if (name.empty()) return message(422, "tag_name is empty");
  if (!s.tip(repo, "refs/tags/" + name).empty()) return message(409, "tag " + name + " already exists");
  if (target.empty()) target = repo.meta.value("default_branch", "main");
  // A branch is tried before any other revision, so a name shared by a branch and a tag means the
  // branch. An empty target has become the default branch by now.
  std::string sha = s.branchTip(repo, target);
  if (sha.empty()) sha = s.tip(repo, target);
  if (sha.empty()) return message(404, "target " + target + " does not exist");
  // The empty last argument tells update-ref that the ref must not exist yet, so a tag made since
  // the check above is not overwritten. The ref points straight at the commit, which makes the tag
  // a lightweight one.
  auto made = gitIn(s.gitDir(repo), {"update-ref", "refs/tags/" + name, sha, ""});
  if (made.exit_code != 0) return message(422, "tag " + name + " is not a valid name");
  // The tag is read back through tagList so that the answer has the same shape as the one for
  // reading a tag.
  for (const auto& t : tagList(s, repo))
    if (t.value("name", "") == name) return json(201, t);
  return message(500, "the new tag went missing");
}

// The tag the route's rest names, or null.
Json tagOf(const Call& c) {
  // Names are compared exactly with the listed tags and not resolved by git, so a revision such as
  // "v1~2" finds nothing.
  for (const auto& t : tagList(c.s, *c.repo))
    if (t.value("name", "") == c[0]) return t;
  return nullptr;
}

Answer tag(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  Json found = tagOf(c);
  if (found.is_null()) return notFound("tag " + c[0]);
  return json(200, found);
}

Answer deleteTag(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  const std::string& name = c[0];
  if (tagOf(c).is_null()) return notFound("tag " + name);
  // Only a published release holds its tag; a draft with the same tag name does not stand in the
  // way.
  for (const auto& rel : c.repo->releases)
    if (str(rel, "tag_name") == name && !rel.value("draft", false))
      return message(409, "tag " + name + " has a release; delete the release first");
  gitIn(c.s.gitDir(*c.repo), {"update-ref", "-d", "refs/tags/" + name});
  return noContent();
}

// .../git/commits/SHA, as a record with what it changed, or as its diff
// (`kind` "diff") or patch ("patch").
Answer commit(Call& c, const std::string& kind) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  const std::string& which = c[0];
  std::string sha = s.tip(repo, which);
  if (sha.empty()) return message(404, "commit " + which + " does not exist");
  // The ^! suffix means the commit with its parents left out, and --binary puts the content of
  // binary files into the diff. This and the patch below send gitIn's raw output, because trimming
  // would take off the final newline.
  if (kind == "diff") return Reply::Text(200, gitIn(s.gitDir(repo), {"diff", "--binary", sha + "^!"}).out);
  if (kind == "patch") return Reply::Text(200, gitIn(s.gitDir(repo), {"format-patch", "--stdout", "-1", sha}).out);
  Json found = commits(s, repo, sha, 1);
  if (found.empty()) return message(404, "commit " + which + " does not exist");
  Json record = found[0];
  // What it changed against its first parent.
  Json files = Json::array();
  std::int64_t additions = 0, deletions = 0;
  // A root commit has no parent, so tip returns "" and changedFiles gets an empty first side. The
  // line counts are summed here for "stats", while each file keeps only its name and status.
  for (const auto& f : changedFiles(s, repo, s.tip(repo, sha + "^"), sha)) {
    additions += f.value("additions", std::int64_t{0});
    deletions += f.value("deletions", std::int64_t{0});
    files.push_back(Json{{"filename", f["filename"]}, {"status", f["status"]}});
  }
  record["files"] = files;
  record["stats"] = Json{{"total", additions + deletions}, {"additions", additions}, {"deletions", deletions}};
  return json(200, record);
}
// A row's handler takes just the Call, so the three forms of a commit each get a small function
// that fixes `kind`.
Answer commitRecordRoute(Call& c) { return commit(c, ""); }
Answer commitDiff(Call& c) { return commit(c, "diff"); }
Answer commitPatch(Call& c) { return commit(c, "patch"); }

// BASE...HEAD, either of which may hold slashes.
Answer compare(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  const std::string& range = c[0];
  // The split is at the first three dots, so "fix/a...main" gives "fix/a" and "main".
  const auto dots = range.find("...");
  if (dots == std::string::npos) return message(404, "compare " + range + " names no BASE...HEAD");
  const std::string base_ref = range.substr(0, dots), head_ref = range.substr(dots + 3);
  const std::string base_sha = s.tip(repo, base_ref), head_sha = s.tip(repo, head_ref);
  if (base_sha.empty()) return message(404, "commit " + base_ref + " does not exist");
  if (head_sha.empty()) return message(404, "commit " + head_ref + " does not exist");
  // Starting at the merge base lists what the head has gained since the two sides parted.
  // Unrelated histories have none, and the base commit itself is used.
  const std::string merge_base = s.git(repo, {"merge-base", base_sha, head_sha});
  Json list = commits(s, repo, (merge_base.empty() ? base_sha : merge_base) + ".." + head_sha, 0),
       ordered = Json::array();
  // The list is turned around, so the answer runs in the opposite order to the one commits()
  // gives.
  for (auto it = list.rbegin(); it != list.rend(); ++it) ordered.push_back(*it);
  return json(200, Json{{"total_commits", ordered.size()}, {"commits", ordered}});
}

// REF.zip or REF.tar.gz, the ref with its slashes.
Answer archive(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (s.git_root.empty()) return std::nullopt;
  std::string ref = c[0], format;
  for (const char* suffix : {".zip", ".tar.gz"})
    if (ref.ends_with(suffix)) {
      // Skipping the dot gives git's name for the format. The cut below then takes the format's
      // length plus one: "v1/x.tar.gz" has 11 characters, 11 - 6 - 1 leaves 4, and the ref is
      // "v1/x".
      format = suffix + 1;
      ref.resize(ref.size() - format.size() - 1);
    }
  if (format.empty()) return message(400, "archive " + ref + " is neither .zip nor .tar.gz");
  const std::string sha = s.tip(repo, ref);
  if (sha.empty()) return message(404, "ref " + ref + " does not exist");
  // The prefix places all files in a folder named after the repository, whatever the ref was.
  const std::string prefix = str(repo.meta, "name") + "/";
  auto made = gitIn(s.gitDir(repo), {"archive", "--format=" + format, "--prefix=" + prefix, sha});
  if (made.exit_code != 0) return message(500, "cannot make the archive: " + trimmed(made.err));
  Reply reply;
  // The archive is binary, so its bytes are passed on without trimming.
  reply.body = made.out;
  reply.headers.emplace_back("Content-Type", format == "zip" ? "application/zip" : "application/gzip");
  return reply;
}

// The commit a route's first hole names by a branch or any revision, or "".
std::string commitOf(const Call& c) {
  // The branch is looked up first, so it wins over a tag or other revision of the same name.
  std::string sha = c.s.branchTip(*c.repo, c[0]);
  return sha.empty() ? c.s.tip(*c.repo, c[0]) : sha;
}

Answer combinedStatus(Call& c) {
  State& s = c.s;
  if (s.git_root.empty()) return std::nullopt;
  const std::string sha = commitOf(c);
  if (sha.empty()) return notFound("commit " + c[0]);
  Json list = s.statusesOf(*c.repo, sha);
  std::string state;
  // The worst status decides the whole: success, pending, success gives "pending". Ranks must be
  // strictly greater to take over, so an unknown word, ranked 0, never does, and a commit without
  // statuses has the state "".
  auto rank = [](const std::string& st) {
    return st == "error" ? 4 : st == "failure" ? 3 : st == "pending" ? 2 : st == "success" ? 1 : 0;
  };
  for (const auto& st : list)
    if (rank(str(st, "status")) > rank(state)) state = str(st, "status");
  return json(200, Json{{"state", state},
                        {"sha", sha},
                        {"total_count", list.size()},
                        {"statuses", list},
                        {"repository", s.repoRecord(*c.repo)}});
}

Answer commitStatuses(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  const std::string sha = commitOf(c);
  if (sha.empty()) return notFound("commit " + c[0]);
  return page(c.s, c, c.s.statusesOf(*c.repo, sha));
}

// Unlike commitStatuses, this hands the text from the path to statusesOf without resolving it, so
// a branch name is not turned into its commit and an unknown commit is not answered with a 404
// here.
Answer statuses(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  return page(c.s, c, c.s.statusesOf(*c.repo, c[0]));
}

// The pull request whose merge made the commit the route's hole names in
// full, as the forge knows its merges.
Answer pullOfCommit(Call& c) {
  // The search uses the model's own pull requests and needs no git_root. The sha is compared as a
  // whole, so a shortened one does not match.
  for (const auto& [n, pull] : c.repo->pulls)
    if (pull.value("merged", false) && str(pull, "merge_commit_sha") == c[0])
      return json(200, c.s.pullRecord(*c.repo, n));
  return missing("pull request",
                 "base_repo_id: " + std::to_string(c.repo->meta.value("id", 0)) + ", merge_commit_sha: " + c[0]);
}

// A file of the default branch, or of the ref the query names.
Answer raw(Call& c) {
  if (c.s.git_root.empty()) return std::nullopt;
  std::string ref = c.r.Param("ref");
  if (ref.empty()) ref = c.repo->meta.value("default_branch", "main");
  // git reads "REF:PATH" as the file at that path in that revision, and asking for a blob makes it
  // fail on a directory. A bad ref and a bad path both end in the same 404.
  auto shown = gitIn(c.s.gitDir(*c.repo), {"cat-file", "blob", ref + ":" + c[0]});
  if (shown.exit_code != 0) return notFound("file " + c[0]);
  Reply reply;
  reply.body = shown.out;
  reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return reply;
}

constexpr const char* kBranch = "only people with write access can delete a branch";
constexpr const char* kTags = "only people with write access can create or delete tags";

// The two leading holes reach the handlers as c.repo, so c[0] is the first hole after them.
// Branches, tags, compares, archives and files use ** because their names may hold slashes.
const Row kRows[] = {
    reader("GET", "/repos/{}/{}/branches", branches),
    reader("GET", "/repos/{}/{}/branches/**", branch),
    writer("DELETE", "/repos/{}/{}/branches/**", kBranch, deleteBranch),
    reader("GET", "/repos/{}/{}/tags", tags),
    writer("POST", "/repos/{}/{}/tags", kTags, createTag),
    reader("GET", "/repos/{}/{}/tags/**", tag),
    writer("DELETE", "/repos/{}/{}/tags/**", kTags, deleteTag),
    reader("GET", "/repos/{}/{}/git/commits/{}.diff", commitDiff),
    reader("GET", "/repos/{}/{}/git/commits/{}.patch", commitPatch),
    reader("GET", "/repos/{}/{}/git/commits/{}", commitRecordRoute),
    reader("GET", "/repos/{}/{}/compare/**", compare),
    reader("GET", "/repos/{}/{}/archive/**", archive),
    reader("GET", "/repos/{}/{}/commits/{}/status", combinedStatus),
    reader("GET", "/repos/{}/{}/commits/{}/statuses", commitStatuses),
    reader("GET", "/repos/{}/{}/commits/{}/pull", pullOfCommit),
    reader("GET", "/repos/{}/{}/raw/**", raw),
    reader("GET", "/repos/{}/{}/statuses/{}", statuses),
};

}  // namespace

std::span<const Row> refRows() { return kRows; }

}  // namespace vn::testing::forge
