// Git's side of the model: pushes as the forge guards them, and what the
// routes read from the bare repositories and do in work trees of their own.
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {

namespace {

// Base64 as HTTP Basic carries it; decoding stops at the padding.
std::string decodeBase64(std::string_view text) {
  constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char ch : text) {
    const auto value = digits.find(ch);
    if (value == std::string_view::npos) break;
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xffffu;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// A commit as the API lists it, from `git log` fields.
Json commitRecord(const std::string& base, const std::string& full, const std::vector<std::string>& f) {
  // f: sha, parents, author name, email, date, committer name, email, date, message
  Json parents = Json::array();
  for (const auto& p : splitAt(f[1], ' '))
    if (!p.empty()) parents.push_back(Json{{"sha", p}, {"url", base + "/api/v1/repos/" + full + "/git/commits/" + p}});
  return Json{{"sha", f[0]},
              {"url", base + "/api/v1/repos/" + full + "/git/commits/" + f[0]},
              {"html_url", base + "/" + full + "/commit/" + f[0]},
              {"created", f[4]},
              {"commit",
               {{"message", f[8]},
                {"url", base + "/api/v1/repos/" + full + "/git/commits/" + f[0]},
                {"author", {{"name", f[2]}, {"email", f[3]}, {"date", f[4]}}},
                {"committer", {{"name", f[5]}, {"email", f[6]}, {"date", f[7]}}}}},
              {"parents", parents}};
}

}  // namespace

// The token a request carries: "token T" or "Bearer T" as vn sends it, or
// HTTP Basic as git sends what its credential helper gave it, the token as
// the password (or, without one, as the user). Nullopt without any.
std::optional<std::string> credentialOf(const RecordedRequest& r) {
  if (!r.HasHeader("Authorization")) return std::nullopt;
  std::string given = r.Header("Authorization");
  for (const char* scheme : {"token ", "Bearer "})
    if (given.starts_with(scheme)) return given.substr(std::string_view(scheme).size());
  if (!given.starts_with("Basic ")) return given;
  const std::string pair = decodeBase64(std::string_view(given).substr(6));
  const auto colon = pair.find(':');
  if (colon == std::string::npos || colon + 1 == pair.size()) return pair.substr(0, colon);
  return pair.substr(colon + 1);
}

std::optional<GitPath> gitPathOf(const std::string& path) {
  static const std::regex git(R"(^/([^/]+)/([^/]+)\.git/(info/refs|git-upload-pack|git-receive-pack)$)");
  std::smatch m;
  if (!std::regex_match(path, m, git)) return std::nullopt;
  return GitPath{unescapePath(m[1].str()), unescapePath(m[2].str()), m[3].str()};
}

// Git's smart HTTP as the forge guards it: clones and fetches need no
// token; a push (receive-pack, and the advertisement git asks for first)
// needs write access as an API write does, by the account of the token git
// sends. Without one, the forge's challenge makes git ask its credential
// helper. Nullopt lets git answer.
std::optional<Reply> gitRefusal(State& s, const RecordedRequest& r) {
  auto path = gitPathOf(r.path);
  if (s.git_root.empty() || !path) return std::nullopt;
  const bool push = path->what == "git-receive-pack" ||
                    (path->what == "info/refs" && r.Param("service") == "git-receive-pack");
  auto challenge = [](const std::string& text) {
    return Reply::Text(401, text + "\n").Header("WWW-Authenticate", "Basic realm=\"Vorna\"");
  };
  auto token = credentialOf(r);
  if (!token) return push ? std::optional<Reply>(challenge("pushing needs an account's token")) : std::nullopt;
  auto who = s.accountOf(*token);
  if (!who) return challenge(kBadToken);
  s.me = *who;
  if (!push) return std::nullopt;
  const Repo* repo = s.repo(path->owner + "/" + path->name);
  if (!repo) return Reply::Text(404, "repository does not exist\n");
  if (!s.canWrite(*repo))
    return Reply::Text(403, "only people with write access can push to " + s.fullName(*repo) + "\n");
  return std::nullopt;
}

Json commits(const State& s, const Repo& repo, const std::string& range, int max) {
  Json list = Json::array();
  std::vector<std::string> args{"log", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%aI%x1f%cn%x1f%ce%x1f%cI%x1f%B%x1e"};
  if (max > 0) args.push_back("-" + std::to_string(max));
  args.push_back(range);
  std::string out = s.git(repo, args);
  for (std::string rec : splitAt(out, '\x1e')) {
    while (!rec.empty() && (rec.front() == '\n')) rec.erase(0, 1);
    if (rec.empty()) continue;
    const std::vector<std::string> f = splitAt(rec, '\x1f');
    if (f.size() < 9) continue;
    list.push_back(commitRecord(s.base, s.fullName(repo), f));
  }
  return list;
}

// The files that differ between commits `from` and `to`, each with its
// status and counts of lines added and deleted.
Json changedFiles(const State& s, const Repo& repo, const std::string& from, const std::string& to) {
  // Without `from`, what the first commit `to` brought in.
  auto diff = [&](const char* kind) {
    return s.git(repo, from.empty() ? std::vector<std::string>{"diff-tree", "-r", "--root", "--no-commit-id", kind,
                                                               "--no-renames", to}
                                    : std::vector<std::string>{"diff", kind, "--no-renames", from, to});
  };
  std::string names = diff("--name-status"), stat = diff("--numstat");
  std::map<std::string, std::pair<int, int>> counts;
  for (const auto& line : linesOf(stat)) {
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    counts[line.substr(t2 + 1)] = {static_cast<int>(number(line.substr(0, t1)).value_or(0)),
                                   static_cast<int>(number(line.substr(t1 + 1, t2 - t1 - 1)).value_or(0))};
  }
  Json list = Json::array();
  for (const auto& line : linesOf(names)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string file = line.substr(tab + 1);
    char code = line[0];
    std::string status = code == 'A' ? "added" : code == 'D' ? "deleted" : "modified";
    auto [add, del] = counts[file];
    list.push_back(
        Json{{"filename", file}, {"status", status}, {"additions", add}, {"deletions", del}, {"changes", add + del}});
  }
  return list;
}

ScratchTree::ScratchTree(const State& s, std::string dir, std::int64_t id, const std::string& start)
    : dir_(std::move(dir)), tree_(s.git_root + "/.work-" + std::to_string(id)) {
  auto added = gitIn(dir_, {"worktree", "add", "-q", "--detach", tree_, start});
  if (added.exit_code != 0) problem = "cannot make a work tree: " + added.err;
}

ScratchTree::~ScratchTree() {
  if (!problem.empty()) {
    run({"rebase", "--abort"}, {});
    run({"merge", "--abort"}, {});
  }
  gitIn(dir_, {"worktree", "remove", "--force", tree_});
  std::error_code ec;
  std::filesystem::remove_all(tree_, ec);
  gitIn(dir_, {"worktree", "prune"});
}

RunResult ScratchTree::run(std::vector<std::string> args, const EnvMap& env) const {
  return gitIn("", std::move(args), env, tree_);
}

void ScratchTree::step(std::vector<std::string> args, const EnvMap& env) {
  if (!problem.empty()) return;
  auto r = run(std::move(args), env);
  if (r.exit_code != 0) problem = trimmed(r.out + r.err);
}

std::string ScratchTree::head() const { return problem.empty() ? trimmed(run({"rev-parse", "HEAD"}, {}).out) : ""; }

// ---- pushes for pull requests (AGit): a push to refs/for/BASE/TOPIC opens a
// pull request from the pushed commit, or moves the head of the pusher's
// open one of that topic, with its push options "title" and "description".

namespace {

constexpr const char* kPushRecord = "forge-push";

// An option value as git sends it: plain, or "{base64}" and the base64 of
// text that is not plain ASCII on one line.
std::string optionValue(const std::string& value) {
  return value.starts_with("{base64}") ? decodeBase64(std::string_view(value).substr(8)) : value;
}

}  // namespace

EnvMap pushSettings(const std::string& git_root) {
  const std::string hooks = git_root + "/.hooks";
  std::error_code ec;
  std::filesystem::create_directories(hooks, ec);
  // git runs it in the bare repository pushed to, with the push's options in
  // its environment and its ref updates on its input.
  const std::string hook = hooks + "/pre-receive";
  {
    std::ofstream out(hook, std::ios::trunc);
    out << "#!/bin/sh\n"
           "{\n"
           "  i=0\n"
           "  while [ \"$i\" -lt \"${GIT_PUSH_OPTION_COUNT:-0}\" ]; do\n"
           "    eval \"printf 'option %s\\n' \\\"\\$GIT_PUSH_OPTION_$i\\\"\"\n"
           "    i=$((i + 1))\n"
           "  done\n"
           "  cat\n"
           "} >"
        << kPushRecord << "\n";
  }
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return EnvMap{{"GIT_CONFIG_COUNT", "2"},
                {"GIT_CONFIG_KEY_0", "receive.advertisePushOptions"},
                {"GIT_CONFIG_VALUE_0", "true"},
                {"GIT_CONFIG_KEY_1", "core.hooksPath"},
                {"GIT_CONFIG_VALUE_1", hooks}};
}

void receivePushed(State& s, const RecordedRequest& r, const GitPath& path) {
  Repo* repo = s.repo(path.owner + "/" + path.name);
  if (!repo) return;
  const std::string dir = s.gitDir(*repo), record = dir + "/" + kPushRecord;
  std::ifstream in(record);
  if (!in) return;
  std::map<std::string, std::string> options;
  std::vector<std::array<std::string, 3>> updates;  // old, new, ref
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("option ")) {
      const std::string option = line.substr(7);
      const auto eq = option.find('=');
      options[option.substr(0, eq)] = eq == std::string::npos ? "" : optionValue(option.substr(eq + 1));
      continue;
    }
    std::istringstream words(line);
    std::array<std::string, 3> update;
    if (words >> update[0] >> update[1] >> update[2]) updates.push_back(update);
  }
  in.close();
  std::error_code ec;
  std::filesystem::remove(record, ec);
  if (auto token = credentialOf(r))
    if (auto who = s.accountOf(*token)) s.me = *who;
  for (const auto& [old_sha, sha, ref] : updates) {
    if (!ref.starts_with("refs/for/")) continue;
    // The ref was only the way in: the pull request keeps the commit.
    gitIn(dir, {"update-ref", "-d", ref});
    if (sha.find_first_not_of('0') == std::string::npos) continue;
    // BASE may hold slashes, as TOPIC may: the base is the branch it names.
    const std::string rest = ref.substr(9);
    std::string base, topic;
    for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', slash + 1))
      if (!s.branchTip(*repo, rest.substr(0, slash)).empty()) {
        base = rest.substr(0, slash);
        topic = rest.substr(slash + 1);
        break;
      }
    if (base.empty() || topic.empty()) continue;
    std::int64_t n = 0;
    for (const auto& [number, pull] : repo->pulls)
      if (str(pull, "agit_topic") == topic && pull.value("base", "") == base &&
          repo->issues.at(number).value("state", "") == "open" &&
          lower(str(repo->issues.at(number).value("user", Json::object()), "login")) == lower(s.me))
        n = number;
    if (n == 0) {
      n = repo->next_number++;
      std::string title = options.count("title") ? options["title"] : s.git(*repo, {"log", "-1", "--format=%s", sha});
      Json issue = s.newIssue(*repo, n, title, options.count("description") ? options["description"] : "");
      repo->issues[n] = issue;
      // No head branch: the head is the pull request's own ref.
      repo->pulls[n] = Json{{"head", ""}, {"base", base}, {"merged", false}, {"draft", false}, {"agit_topic", topic}};
      s.noteChanges(*repo, n, Json::object(), issue);
      s.notePullRefs(*repo, n, str(issue, "body"));
    }
    repo->pulls[n]["head_sha"] = sha;
    gitIn(dir, {"update-ref", "refs/pull/" + std::to_string(n) + "/head", sha});
  }
}

}  // namespace vn::testing::forge
