// The fake forge as a program, for benchmarks, scripts and the demo instance;
// `usage` below says what it takes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/testing/fake_forge.h"
#include "internal/testing/forge/model.h"
#include "internal/testing/git_http.h"
#include "internal/testing/process.h"
#include "internal/testing/wire.h"

namespace {

using nlohmann::json;
using vn::testing::Fault;
using vn::testing::Reply;
using vn::testing::UTCNowText;

// Goes to standard output for --help with exit status 0, and to standard error after a mistake in
// the arguments with status 2.
constexpr const char* usage = R"(usage: vn-fake-forge [ROUTES.json] [--log FILE] [--repositories DIR]

Serves the canned routes of ROUTES.json on 127.0.0.1, prints the base URL on
standard output and serves until standard input closes or it is killed.

  --log FILE           append every request to FILE as one JSON line
  --repositories DIR   serve the bare repositories below DIR (DIR/OWNER/NAME.git)
                       over git's smart HTTP protocol to requests no route answers,
                       after making those the file's "repositories" describe
  -h, --help           show this help

ROUTES.json:
  {"routes": [{"method": "GET", "path": "/api/v1/user?k=v", "status": 200,
               "headers": {"Name": "value"}, "json": <any> | "body": "text",
               "delay_ms": 0, "fault": "hang" | "drop" | "drop_mid_body" | "stall_mid_body",
               "unread": false, "replies": [<reply>, ...]}]}
  A path with "?k=v" matches only requests with those query parameters; the
  latest matching route wins. "replies" gives successive answers (the last
  repeats); "unread": true never reads the body nor answers; "{{base}}" in a
  body stands for the base URL, "{{started}}" for the time the server started
  and "{{now}}" for the time of the answer (UTC, as 2026-03-07T08:41:00Z).
  A list route answers every page alike, and vn pages until it holds the
  total: give a list reply the header "X-Total-Count", or a route per
  "?page=N", or vn fails with "listing exceeded 100 pages".

  "repositories": {"OWNER/NAME": {
     "commits": [{"branch": "main", "from": "main", "author": "Name <email>",
                  "date": "2026-03-02T09:00:00Z", "message": "text",
                  "files": {"PATH": "content" | ["line", ...] | null}}, ...],
     "refs": {"refs/pull/1/head": "branch"}}}
  Commits are made in order, each on its branch (a new branch starts from
  "from"); a file given as lines ends with a newline; null removes it.

  "model": {"user": LOGIN, "tokens": [TOKEN], "visitor_tokens": {TOKEN: LOGIN},
            "users": [...], "orgs": [...], "repos": [...]}
  Serves the records given (issues, pull requests, releases, labels,
  milestones, repositories, accounts, workflows, their runs and artifacts)
  from memory behind the routes and keeps what requests change until the
  server stops; with "tokens", an API request with any other token is
  answered 401, but for the tokens of "visitor_tokens", which act as those
  accounts and write only what the forge lets them; pull requests, merges,
  branches, tags, commits and archives work on the repositories of
  --repositories, which anyone clones and fetches but only an account that
  may write pushes to: git is asked (401) for a token, sent as HTTP Basic's
  password, and a reader's push is refused (403); a push to
  refs/for/BASE/TOPIC opens a pull request (AGit) with the push options
  "title" and "description". A record asked for that the model does not hold gets 404
  as the forge words it; a request that neither a route, the model nor git
  answers gets 501 saying the instance does not serve it.
)";

using vn::testing::EnvMap;

// Runs git with `--git-dir=dir` ahead of `args` and hands back the result whatever the exit code,
// for callers such as `tip` to whom a failure is an answer. The environment is an isolated one
// with system and global configuration switched off, so the machine's git settings do not change
// what is made.
vn::testing::RunResult tryGit(const std::string& dir, const std::vector<std::string>& args, const EnvMap& extra,
                              const std::string& input) {
  vn::testing::RunOptions o;
  o.args = {"--git-dir=" + dir};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = vn::testing::IsolatedEnv(dir);
  (*o.env)["GIT_CONFIG_NOSYSTEM"] = "1";
  (*o.env)["GIT_CONFIG_GLOBAL"] = "/dev/null";
  // Applied last, so an entry of `extra` wins over the isolated environment.
  for (const auto& [k, v] : extra) (*o.env)[k] = v;
  o.stdin_text = input;
  // Git ends its output with a newline; it is cut off below so that an object id can go straight
  // into the arguments of the next command.
  auto r = vn::testing::RunCommand("git", o);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r;
}

// Runs git on the bare repository `dir`; throws when it fails.
std::string git(const std::string& dir, const std::vector<std::string>& args, const EnvMap& extra = {},
                const std::string& input = "") {
  auto r = tryGit(dir, args, extra, input);
  // `args` must not be empty: its first element, the subcommand, names the failure, as in "git
  // commit-tree: ...".
  if (r.exit_code != 0) throw std::runtime_error("git " + args.front() + ": " + r.err);
  return r.out;
}

// The commit `branch` points to, or "" when there is no such branch.
std::string tip(const std::string& dir, const std::string& branch) {
  // With -q --verify a missing ref is a quiet non-zero exit, which is why this goes through
  // `tryGit` and not the throwing `git`.
  auto r = tryGit(dir, {"rev-parse", "-q", "--verify", "refs/heads/" + branch}, {}, "");
  return r.exit_code == 0 ? r.out : std::string();
}

// The bytes for one entry of "files": a string is taken as it is, while the lines ["a", "b"]
// become "a\nb\n" and an empty list an empty file. Null never gets here, since `seedRepositories`
// treats it as a removal first.
std::string fileContent(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string text;
  for (const auto& line : value) text += line.get<std::string>() + "\n";
  return text;
}

// Writes each repository of `repos` as a bare ROOT/OWNER/NAME.git, its
// commits made with git's plumbing so no work tree is needed.
void seedRepositories(const json& repos, const std::string& root) {
  // Both halves must begin with a letter, digit or underscore, and exactly one slash is allowed:
  // "../x" and "a/b/c" do not match, so each repository lands two levels below `root`.
  static const std::regex ownerName(R"(^[A-Za-z0-9_][A-Za-z0-9_.-]*/[A-Za-z0-9_][A-Za-z0-9_.-]*$)");
  for (const auto& [name, spec] : repos.items()) {
    if (!std::regex_match(name, ownerName)) throw std::runtime_error("repository " + name + " is not OWNER/NAME");
    std::string dir = root + "/" + name + ".git";
    std::filesystem::create_directories(dir);
    // HEAD names main whatever git's own default is. In a directory that already holds a
    // repository, init keeps what is there, and the commits below go on top of the branches found.
    git(dir, {"init", "-q", "--bare", "-b", "main"});
    // update-index wants a work tree even for blobs already written; an
    // empty one stands in.
    std::filesystem::create_directories(dir + "/seed-tree");
    // The index is a file of its own, shared by all the commits of this repository and removed at
    // the end; each commit reloads it before use.
    EnvMap env{{"GIT_INDEX_FILE", dir + "/seed-index"}, {"GIT_WORK_TREE", dir + "/seed-tree"}};
    const json commits = spec.value("commits", json::array());
    for (const auto& c : commits) {
      std::string branch = c.value("branch", "main");
      // The parent is the tip of the commit's own branch, else the tip of "from", else none. With
      // main in place, the first commit on a new branch "topic" starts from main; the second finds
      // topic's tip and no longer looks at "from".
      std::string parent = tip(dir, branch);
      if (parent.empty()) parent = tip(dir, c.value("from", std::string("main")));
      // Loading the parent's tree drops what the previous commit left in the index, perhaps from
      // another branch. It also means "files" lists just the changes: paths not named carry over
      // from the parent.
      if (parent.empty()) git(dir, {"read-tree", "--empty"}, env);
      else git(dir, {"read-tree", parent}, env);
      const json files = c.value("files", json::object());
      for (const auto& [path, content] : files.items()) {
        if (content.is_null()) {
          git(dir, {"update-index", "--force-remove", "--", path}, env);
          continue;
        }
        // The content goes in on standard input and is stored as a blob; --cacheinfo then enters
        // its id in the index under `path` as an ordinary, non-executable file, so nothing is
        // written to the work tree.
        auto blob = git(dir, {"hash-object", "-w", "--stdin"}, env, fileContent(content));
        git(dir, {"update-index", "--add", "--cacheinfo", "100644," + blob + "," + path}, env);
      }
      auto tree = git(dir, {"write-tree"}, env);
      std::string author = c.value("author", "Demo Author <author@example.com>");
      // Splits "Ann <a@b>", 9 characters long: `open` is 3, the name is the first 3 characters,
      // and the address starts at 5 and is 9 - 3 - 3 = 3 long, "a@b".
      auto open = author.find(" <");
      if (open == std::string::npos || author.back() != '>')
        throw std::runtime_error("author " + author + " is not \"Name <email>\"");
      EnvMap who = env;
      who["GIT_AUTHOR_NAME"] = who["GIT_COMMITTER_NAME"] = author.substr(0, open);
      who["GIT_AUTHOR_EMAIL"] = who["GIT_COMMITTER_EMAIL"] = author.substr(open + 2, author.size() - open - 3);
      // Author and committer share name, address and date, and the date has a fixed default. The
      // commit ids therefore depend on the description alone, not on when or by whom the program
      // is run.
      who["GIT_AUTHOR_DATE"] = who["GIT_COMMITTER_DATE"] = c.value("date", "2026-01-01T00:00:00Z");
      std::vector<std::string> args{"commit-tree", tree, "-m", c.at("message").get<std::string>()};
      // A commit without a parent becomes a root commit.
      if (!parent.empty()) args.insert(args.end(), {"-p", parent});
      auto commit = git(dir, args, who);
      // Moves the branch before the next round, whose `tip` lookup has to see this commit.
      git(dir, {"update-ref", "refs/heads/" + branch, commit});
    }
    const json refs = spec.value("refs", json::object());
    // Done after all commits: a ref given as a branch name is resolved once, to that branch's
    // final tip.
    for (const auto& [ref, target] : refs.items()) git(dir, {"update-ref", ref, target.get<std::string>()});
    // The directory removal below works because it is still empty; a non-empty one would make
    // `remove` throw.
    std::filesystem::remove(dir + "/seed-index");
    std::filesystem::remove(dir + "/seed-tree");
  }
}

// The search goes on behind the inserted value, so a value that contains `name` is not expanded
// again: "x" to "xx" turns "axb" into "axxb" and ends. `name` must not be empty.
void replaceAll(std::string& text, std::string_view name, const std::string& value) {
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

// Builds a reply from a route object or from one element of its "replies", with a default for each
// field left out. "{{base}}" and "{{started}}" are filled in here, in the body but not in headers;
// "{{now}}" stays for the route's handler, which runs at the time of the answer.
Reply parseReply(const json& j, const std::string& base) {
  // Set on the first call and kept, so all the replies of a route file carry the same start time.
  static const std::string started = UTCNowText();
  Reply r;
  r.status = j.value("status", 200);
  bool has_type = false;
  if (j.contains("headers"))
    for (const auto& [k, v] : j["headers"].items()) {
      if (k == "Content-Type" || k == "content-type") has_type = true;
      r.headers.emplace_back(k, v.get<std::string>());
    }
  // "json" wins when "body" is given too. It is written out compactly, not with the file's
  // spacing, and gets a JSON content type unless the headers name one.
  if (j.contains("json")) {
    r.body = j["json"].dump();
    if (!has_type) r.headers.emplace_back("Content-Type", "application/json");
  } else if (j.contains("body")) {
    r.body = j["body"].get<std::string>();
  }
  replaceAll(r.body, "{{base}}", base);
  replaceAll(r.body, "{{started}}", started);
  r.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
  std::string fault = j.value("fault", "");
  // A misspelt fault ends the program as a bad route file instead of passing for an ordinary
  // reply.
  if (fault == "hang") r.fault = Fault::kHang;
  else if (fault == "drop") r.fault = Fault::kDrop;
  else if (fault == "drop_mid_body") r.fault = Fault::kDropMidBody;
  else if (fault == "stall_mid_body") r.fault = Fault::kStallMidBody;
  else if (!fault.empty()) throw std::runtime_error("unknown fault " + fault);
  return r;
}

}  // namespace

// Goes from arguments to route file, repositories, routes and what stands behind them, and prints
// the URL last, so that whoever waits for that line finds everything in place. Bad arguments or
// input end with status 2.
int main(int argc, char** argv) {
  std::string routes_file, log_file, repositories;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    std::string problem;
    // Both flags take the next argument as their value, even one that starts with a dash. A lone
    // "-" is no flag: it counts as the name of the route file.
    if (a == "--log" || a == "--repositories") {
      if (i + 1 < argc) (a == "--log" ? log_file : repositories) = argv[++i];
      else problem = a + " needs a value";
    } else if (a.size() > 1 && a[0] == '-') {
      problem = "unknown flag " + a;
    } else if (routes_file.empty()) {
      routes_file = a;
    } else {
      problem = "unexpected argument " + a;
    }
    if (!problem.empty()) {
      std::cerr << "vn-fake-forge: " << problem << "\n" << usage;
      return 2;
    }
  }
  // Stays an empty object when no file is given, so the lookups below find nothing instead of
  // failing.
  json table = json::object();
  try {
    if (!routes_file.empty()) {
      std::ifstream f(routes_file);
      if (!f) {
        std::cerr << "vn-fake-forge: cannot read " << routes_file << "\n";
        return 2;
      }
      table = json::parse(f);
    }
  } catch (const std::exception& e) {
    std::cerr << "vn-fake-forge: " << e.what() << "\n";
    return 2;
  }

  if (table.contains("repositories")) {
    if (repositories.empty()) {
      std::cerr << "vn-fake-forge: " << routes_file << " describes repositories: give --repositories DIR\n";
      return 2;
    }
    try {
      seedRepositories(table["repositories"], repositories);
    } catch (const std::exception& e) {
      std::cerr << "vn-fake-forge: cannot make the repositories: " << e.what() << "\n";
      return 2;
    }
  }

  vn::testing::FakeForge forge;
  std::mutex log_mu;
  std::ofstream log;
  if (!log_file.empty()) log.open(log_file, std::ios::app);
  // Logs one request, or does nothing without --log. Handlers run on several threads at once, so
  // the mutex keeps each line whole; the JSON value is put together before the lock is taken.
  auto record = [&](const vn::testing::RecordedRequest& r) {
    if (!log.is_open()) return;
    json headers = json::array();
    // Pairs in an array, not an object, so that a header sent twice appears twice.
    for (const auto& [k, v] : r.headers) headers.push_back({k, v});
    json line = {
        {"method", r.method}, {"path", r.path}, {"query", r.raw_query}, {"headers", headers}, {"body", r.body}};
    std::lock_guard lk(log_mu);
    // A body may hold bytes that are not UTF-8, on which `dump` would throw by default; `replace`
    // writes U+FFFD for them. The flush lets a reader of the file see each request at once.
    log << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
  };

  try {
    for (const auto& route : table.value("routes", json::array())) {
      std::string method = route.value("method", "GET");
      std::string path = route.at("path").get<std::string>();
      if (route.value("unread", false)) {
        forge.HangUnread(method, path);
        continue;
      }
      std::vector<Reply> replies;
      // With "replies", the reply fields of the route object itself are not looked at.
      if (route.contains("replies"))
        for (const auto& r : route["replies"]) replies.push_back(parseReply(r, forge.URL()));
      else replies.push_back(parseReply(route, forge.URL()));
      // A body without the time in it is handed out as it is, not copied.
      for (auto& reply : replies) {
        if (reply.body.find("{{now}}") != std::string::npos) continue;
        // Copies of the reply then share one text. A body with "{{now}}" stays in `body`, since
        // each answer rewrites its own copy.
        reply.kept_body = std::make_shared<const std::string>(std::move(reply.body));
        reply.body.clear();
      }
      // Shared because a handler must be copyable and a mutex is not; copies of the handler go on
      // counting together.
      auto next = std::make_shared<std::pair<std::mutex, std::size_t>>();
      forge.Route(method, path, [replies, next, &record](const vn::testing::RecordedRequest& r) {
        record(r);
        std::lock_guard lk(next->first);
        // Two replies are given out as 0, 1, 1, 1 and so on: the counter keeps growing, the index
        // stops at the last.
        std::size_t i = std::min(next->second++, replies.size() - 1);
        Reply reply = replies[i];
        replaceAll(reply.body, "{{now}}", UTCNowText());
        return reply;
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "vn-fake-forge: bad route file: " << e.what() << "\n";
    return 2;
  }
  // Declared outside the block so that the model lives until the end of main, as long as requests
  // are served.
  std::unique_ptr<vn::testing::ForgeModel> model;
  if (table.contains("model")) {
    try {
      // The placeholders are replaced in the dumped text, which reaches them at any depth of the
      // records.
      std::string seed = table["model"].dump();
      replaceAll(seed, "{{base}}", forge.URL());
      replaceAll(seed, "{{started}}", UTCNowText());
      model = std::make_unique<vn::testing::ForgeModel>(forge.URL(), repositories);
      model->Load(seed);
    } catch (const std::exception& e) {
      std::cerr << "vn-fake-forge: bad model: " << e.what() << "\n";
      return 2;
    }
    // One of three things stands behind the routes: the model, git over the given directory, or a
    // 404 for everything. Each gets `record`, as the routes do.
    model->Attach(forge, record);
  } else if (!repositories.empty()) {
    forge.Fallback([git = vn::testing::GitHTTPBackend(repositories), &record](const vn::testing::RecordedRequest& r) {
      record(r);
      return git(r);
    });
  } else {
    forge.Fallback([&record](const vn::testing::RecordedRequest& r) {
      record(r);
      return Reply::Json(404, R"({"message":"Not Found"})");
    });
  }

  // `endl` also flushes; into a pipe the line could otherwise stay in the buffer while the caller
  // waits for it.
  std::cout << forge.URL() << std::endl;
  // Serve until standard input ends (the test closed it or went away).
  char buf[256];
  // What arrives is thrown away. End of input and a read error both end the loop.
  while (::read(0, buf, sizeof buf) > 0) {
  }
  // The handlers use `record`, the log and the model, which are destroyed before `forge`; stopping
  // here ends the server thread while they still exist.
  forge.Stop();
  return 0;
}
