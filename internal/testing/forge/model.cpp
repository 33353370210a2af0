// The model's seed, its answers to requests and what it holds, read back.
#include "internal/testing/forge/model.h"

#include <stdexcept>

#include "internal/testing/forge/route.h"
#include "internal/testing/git_http.h"

namespace vn::testing {

using namespace forge;

// `base` is put in front of the addresses in records, and an empty `git_root` leaves Attach
// without a git backend.
ForgeModel::ForgeModel(std::string base, std::string git_root) : state_(std::make_unique<State>()) {
  state_->base = std::move(base);
  state_->git_root = std::move(git_root);
}

// Defined here and not in the header, as unique_ptr needs the complete State to delete it.
ForgeModel::~ForgeModel() = default;

// Takes the lock that Serve holds for a whole request, so the clock can't change in the middle of
// one.
void ForgeModel::SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  std::lock_guard lk(state_->mu);
  state_->clock = std::move(clock);
}

std::string ForgeModel::NotServed(const std::string& method, const std::string& path) {
  return "the demo instance does not serve " + method + " " + path;
}

// Parsing happens before the other overload's try block, so text that is not JSON throws the
// library's parse error and not std::invalid_argument.
void ForgeModel::Load(const std::string& seed) { Load(Json::parse(seed)); }

// Adds the seed to what the model already holds. Users, organisations and repositories are stored
// under lower-case names, so one that is loaded again replaces the earlier entry. An exception
// part way leaves in place what was stored before it.
void ForgeModel::Load(const Json& seed) {
  if (!seed.is_object()) throw std::invalid_argument("forge model: the seed is not an object");
  auto& s = *state_;
  std::lock_guard lk(s.mu);
  try {
    // `account` is the default that each API request starts from, while `me` is set anew for each
    // of them.
    if (seed.contains("user")) s.me = s.account = seed["user"].get<std::string>();
    for (const auto& t : seed.value("tokens", Json::array())) s.tokens.insert(t.get<std::string>());
    // Held in a named variable because items() refers to the object it walks; a temporary would be
    // gone before the loop ran.
    const Json visitors = seed.value("visitor_tokens", Json::object());
    for (const auto& [token, login] : visitors.items()) s.visitor_tokens[token] = login.get<std::string>();
    for (const auto& u : seed.value("users", Json::array())) {
      s.seen(u);
      s.users[lower(u.at("login").get<std::string>())] = u;
    }
    // Taken by copy, since members and labels are moved into maps of their own and erased from the
    // record before it is stored.
    for (auto o : seed.value("orgs", Json::array())) {
      s.seen(o);
      std::string name = o.at("username").get<std::string>();
      for (const auto& m : o.value("members", Json::array())) s.members[lower(name)].push_back(m.get<std::string>());
      for (const auto& l : o.value("labels", Json::array())) {
        s.seen(l);
        s.org_labels[lower(name)].push_back(l);
      }
      o.erase("members");
      o.erase("labels");
      s.orgs[lower(name)] = o;
    }
    for (const auto& spec : seed.value("repos", Json::array())) {
      State::Repo repo;
      repo.meta = spec.at("repo");
      s.seen(repo.meta);
      std::string full = repo.meta.at("full_name").get<std::string>();
      // "Acme/tools" gives the owner "Acme" and the name "tools", a clone_url ending in
      // "/Acme/tools.git" and, at the end of the loop, the key "acme/tools".
      std::string owner = full.substr(0, full.find('/'));
      // Relies on the users having been loaded above; an owner who is not found gets a record with
      // just the login.
      if (!repo.meta.contains("owner"))
        repo.meta["owner"] = s.user(owner).is_null() ? Json{{"login", owner}} : s.user(owner);
      // The name and both addresses are derived from full_name and replace whatever the seed gave
      // for them.
      repo.meta["name"] = full.substr(full.find('/') + 1);
      repo.meta["clone_url"] = s.base + "/" + full + ".git";
      repo.meta["html_url"] = s.base + "/" + full;
      if (!repo.meta.contains("default_branch")) repo.meta["default_branch"] = "main";
      // Every merge style is allowed unless the seed says otherwise, as on a new repository.
      for (const char* k : {"allow_merge_commits", "allow_rebase", "allow_rebase_explicit", "allow_squash_merge",
                            "allow_fast_forward_only_merge", "allow_rebase_update"})
        if (!repo.meta.contains(k)) repo.meta[k] = true;
      if (!repo.meta.contains("default_merge_style")) repo.meta["default_merge_style"] = "merge";
      for (const auto& l : spec.value("labels", Json::array())) {
        s.seen(l);
        repo.labels.push_back(l);
      }
      for (const auto& m : spec.value("milestones", Json::array())) {
        s.seen(m);
        repo.milestones.push_back(m);
      }
      // Splits one seed item over the repository's maps, all keyed by its number: comments,
      // reviews, the issue and, for a pull request, the pull's extra fields. A pull request thus
      // also has an entry in `issues`, which carries its title, state and labels.
      auto addItem = [&](Json item, bool pull) {
        std::int64_t n = item.at("number").get<std::int64_t>();
        // Anything but an array under "comments", such as a count, is passed over.
        if (item.contains("comments") && item["comments"].is_array())
          for (auto& c : item["comments"]) {
            s.seen(c);
            repo.comments[n].push_back(c);
          }
        for (auto& v : item.value("reviews", Json::array())) {
          s.seen(v);
          repo.reviews[n].push_back(v);
        }
        if (pull) {
          // Keeps the two branches as plain ref names; their commits, where the seed gives them,
          // go into head_sha and base_sha. A pull without either ref makes at() throw and the load
          // fail.
          Json extra{{"head", item.at("head").at("ref")}, {"base", item.at("base").at("ref")}};
          for (const char* k : {"merged", "merged_at", "merged_by", "merge_commit_sha", "draft", "mergeable",
                                "additions", "deletions", "changed_files"})
            if (item.contains(k)) extra[k] = item[k];
          if (has(item["head"], "sha")) extra["head_sha"] = item["head"]["sha"];
          if (has(item["base"], "sha")) extra["base_sha"] = item["base"]["sha"];
          repo.pulls[n] = extra;
          for (const auto& u : item.value("requested_reviewers", Json::array())) s.requestReview(repo, n, u);
        }
        Json issue;
        // Fields outside this list don't reach the issue; comments, reviews and the pull's own
        // fields have been stored above.
        for (const char* k : {"id", "number", "user", "title", "body", "labels", "milestone", "assignees", "state",
                              "is_locked", "pin_order", "created_at", "updated_at", "closed_at", "due_date", "ref"})
          if (item.contains(k)) issue[k] = item[k];
        if (!issue.contains("assignees")) issue["assignees"] = Json::array();
        if (!issue.contains("labels")) issue["labels"] = Json::array();
        if (!issue.contains("html_url")) issue["html_url"] = s.base + "/" + full + "/issues/" + std::to_string(n);
        s.seen(issue);
        repo.issues[n] = issue;
        // Keeps the next number above the highest one loaded, in whatever order they come: items 7
        // and 3 leave it at 8.
        repo.next_number = std::max(repo.next_number, n + 1);
      };
      for (const auto& i : spec.value("issues", Json::array())) addItem(i, false);
      for (const auto& p : spec.value("pulls", Json::array())) addItem(p, true);
      for (auto rel : spec.value("releases", Json::array())) {
        s.seen(rel);
        // A release without "assets" gets a null one here, and looping over null does nothing.
        for (auto& a : rel["assets"]) {
          s.seen(a);
          // The uuid links an asset to its bytes in `files`, where an attachment download finds
          // them. An asset with ID 12 and no uuid becomes "asset-12".
          if (!a.contains("uuid")) a["uuid"] = "asset-" + std::to_string(a.value("id", 0));
          s.files[str(a, "uuid")] = a.value("content", "");
          // The bytes are held in `files` alone, so that the asset's record doesn't carry them.
          a.erase("content");
        }
        repo.releases.push_back(rel);
      }
      // Takes the run apart: job logs and artifact files go into maps by ID, jobs and artifacts
      // into lists, and what remains of the object is kept as its record.
      for (auto run : spec.value("runs", Json::array())) {
        s.seen(run);
        State::Run kept;
        for (auto job : run.value("jobs", Json::array())) {
          s.seen(job);
          kept.logs[job.value("id", 0)] = job.value("log", "");
          job.erase("log");
          kept.jobs.push_back(job);
        }
        // Null when the seed gives no "completes".
        kept.completes = run.value("completes", Json());
        for (auto a : run.value("artifacts", Json::array())) {
          s.seen(a);
          kept.artifact_files[a.at("id").get<std::int64_t>()] = a.value("files", Json::object());
          a.erase("files");
          kept.artifacts.push_back(a);
        }
        // These have been copied into `kept`, so they are dropped before the rest becomes the
        // record.
        run.erase("jobs");
        run.erase("completes");
        run.erase("artifacts");
        kept.record = run;
        repo.runs[run.at("id").get<std::int64_t>()] = std::move(kept);
      }
      for (const auto& w : spec.value("workflows", Json::array())) repo.workflows.push_back(w);
      // Named for the same reason as the visitor tokens above: items() must not outlive its
      // object.
      const Json statuses = spec.value("statuses", Json::object());
      for (const auto& [sha, list] : statuses.items())
        for (const auto& st : list) {
          s.seen(st);
          repo.statuses[sha].push_back(st);
        }
      // Stored once it is complete, so a repository whose seed throws is not added half filled.
      s.repos[lower(full)] = std::move(repo);
    }
  } catch (const nlohmann::json::exception& e) {
    // Gives callers one exception type for a missing key and for a value of the wrong type.
    throw std::invalid_argument(std::string("forge model: ") + e.what());
  }
}

// Describes the rows in the order rowFor tries them. The two poster kinds of access, for issues
// and for comments, are both reported as "poster".
std::vector<ForgeModel::Route> ForgeModel::Routes() {
  std::vector<Route> out;
  for (const Row* row : rows()) {
    const char* access = row->access == Access::kRead      ? "read"
                         : row->access == Access::kAccount ? "account"
                         : row->access == Access::kWriter  ? "write"
                                                           : "poster";
    out.push_back({row->method, row->path, access, row->refusal});
  }
  return out;
}

namespace {

constexpr const char* kWriterOnly = "only people with write access can change ";  // + OWNER/NAME

// The forge's 403 to a request the account may not make of `repo`, decided
// by the route's row before the route runs (a request no row names is a
// read when it is a GET and needs write access otherwise); nullopt when it
// may. A poster's route whose record is missing runs, so that it answers 404.
std::optional<Reply> refusal(const State& s, const RecordedRequest& r, const Row* row,
                             const std::vector<std::string>& holes, const Repo& repo) {
  const Access access = row ? row->access : r.method == "GET" ? Access::kRead : Access::kWriter;
  // Reading and account rows pass without a look at the repository's permissions, and an account
  // with write access passes every row.
  if (access == Access::kRead || access == Access::kAccount || s.canWrite(repo)) return std::nullopt;
  // The holes below the repository: the record a poster's route changes is the first.
  const std::string record = holes.size() > 2 ? holes[2] : "";
  // True also when there is no record, which lets the handler answer 404 in place of a 403 here.
  // Logins are compared without regard to case.
  auto posted = [&](const Json* found) {
    return !found || lower(str(found->value("user", Json::object()), "login")) == lower(s.me);
  };
  if (access == Access::kIssuePoster) {
    // A hole that is no number is treated like an issue that doesn't exist.
    auto n = number(record);
    auto it = n ? repo.issues.find(*n) : repo.issues.end();
    if (posted(it == repo.issues.end() ? nullptr : &it->second)) return std::nullopt;
  }
  if (access == Access::kCommentPoster) {
    // The path names a comment by its ID without its issue, so the comments of all the
    // repository's issues are searched.
    const Json* found = nullptr;
    for (const auto& [n, list] : repo.comments)
      for (const auto& cm : list)
        if (std::to_string(cm.value("id", 0)) == record) found = &cm;
    if (posted(found)) return std::nullopt;
  }
  // Reached by an account that neither can write nor posted the record. Without a row there is no
  // refusal text to use, so the general one is completed with the repository's name.
  return message(403, row ? std::string(row->refusal) : kWriterOnly + s.fullName(repo));
}

// What the path names below a repository that must exist whatever is asked
// of it, as the forge looks it up before any route: an issue by its number,
// a pull request by its number (of .../pulls/N, N.diff or N.patch).
std::optional<Reply> missingRecord(const Repo& repo, const std::vector<std::string>& seg) {
  // The segments are "repos", owner, name, kind and record, so a record is named from the fifth
  // on.
  if (seg.size() < 5) return std::nullopt;
  if (seg[3] == "issues") {
    // A word in the number's place, as in .../issues/comments, is no issue number and is left for
    // the routes to judge.
    auto n = number(seg[4]);
    if (n && !repo.issues.count(*n))
      return missing("issue", "id: 0, repo_id: " + std::to_string(repo.meta.value("id", 0)) + ", index: " + seg[4]);
  }
  if (seg[3] == "pulls") {
    std::string which = seg[4];
    // The ending is cut just when the number is the last segment: "12.diff" and "12.patch" are
    // both looked up as 12.
    if (auto dot = which.rfind('.'); dot != std::string::npos && seg.size() == 5) which.resize(dot);
    auto n = number(which);
    if (n && !repo.pulls.count(*n))
      return missing("pull request", "base_repo_id: " + std::to_string(repo.meta.value("id", 0)) + ", index: " + which);
  }
  return std::nullopt;
}

// Nullopt means that the model has no answer, and Attach then tries git. The steps run in a fixed
// order: git refusals, attachments, token, body, missing owners, repository, permission, missing
// record and last the route's handler.
std::optional<Reply> serve(State& s, const RecordedRequest& r) {
  if (auto refused = gitRefusal(s, r)) return refused;
  auto parts = splitPath(r.path);
  // Attachments lie outside /api/v1, so they are handled before the prefix check below would turn
  // them away.
  if (parts.size() == 2 && parts[0] == "attachments" && r.method == "GET") {
    auto f = s.files.find(parts[1]);
    if (f == s.files.end()) return notFound("attachment " + parts[1]);
    // The count is kept in the release's asset and not with the bytes, so the asset is searched
    // for by its uuid.
    for (auto& [name, repo] : s.repos)
      for (auto& rel : repo.releases)
        for (auto& a : rel["assets"])
          if (str(a, "uuid") == parts[1]) a["download_count"] = a.value("download_count", 0) + 1;
    Reply reply;
    reply.status = 200;
    reply.body = f->second;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    return reply;
  }
  if (parts.size() < 3 || parts[0] != "api" || parts[1] != "v1") return std::nullopt;
  // Drops "api" and "v1", so that /api/v1/repos/acme/tools becomes "repos", "acme", "tools", the
  // form in which the rows are matched.
  const std::vector<std::string> seg(parts.begin() + 2, parts.end());
  // A request without a token is served as the account's.
  s.me = s.account;
  // `me` lives in the shared state and would otherwise keep the last caller, hence the reset
  // above. A token that belongs to no account is answered with 401 and doesn't fall back to the
  // default account.
  if (auto token = credentialOf(r)) {
    auto who = s.accountOf(*token);
    if (!who) return message(401, kBadToken);
    s.me = *who;
  }
  Json body = Json::object();
  // A body of another content type is not parsed; handlers then see an empty object and can read
  // the raw bytes from the request.
  if (!r.body.empty() && r.Header("Content-Type").find("json") != std::string::npos) {
    // With exceptions turned off, bad input gives a discarded value, which is answered with 400
    // and not with the 422 that Serve makes of JSON exceptions.
    body = Json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return message(400, "the request body is not JSON");
    if (body.is_null()) body = Json::object();
  }
  // A null field is one the client leaves as it is, like an absent one.
  if (body.is_object())
    for (auto it = body.begin(); it != body.end();) it = it->is_null() ? body.erase(it) : std::next(it);

  // Anything below a user, an organisation or a team that does not exist is
  // missing; the model keeps no teams.
  if (seg.size() >= 2 && seg[0] == "users" && s.user(seg[1]).is_null())
    return missing("user", "uid: 0, name: " + seg[1]);
  if (seg.size() >= 2 && seg[0] == "orgs" && !s.orgs.count(lower(seg[1])))
    return missing("organization", "id: 0, name: " + seg[1]);
  if (seg.size() >= 2 && seg[0] == "teams") return missing("team", "id: " + seg[1]);

  std::vector<std::string> holes;
  // Looked up early because the permission check needs the row, but a null row is not acted on
  // until the repository has been checked.
  const Row* row = rowFor(r.method, seg, &holes);
  Repo* repo = nullptr;
  // "search" and "issues" stand where an owner would, in paths that name no repository.
  if (seg.size() >= 3 && seg[0] == "repos" && !(seg[1] == "search" || seg[1] == "issues")) {
    repo = s.repo(seg[1] + "/" + seg[2]);
    // Whatever is asked of a repository that does not exist, the forge
    // answers that the repository is missing.
    if (!repo) return missing("repository", "id: 0, uid: 0, owner_name: " + seg[1] + ", name: " + seg[2]);
    // Permission comes before existence: on a route for writers, an account without write access
    // gets 403 even for an issue that doesn't exist.
    if (auto refused = refusal(s, r, row, holes, *repo)) return refused;
    if (auto gone = missingRecord(*repo, seg)) return gone;
    // Placed after the checks, so that a refused request doesn't get here, and before the handler,
    // which works on the result.
    if (seg.size() >= 4 && seg[3] == "pulls") syncPullRefs(s, *repo);
  }
  if (!row) return std::nullopt;
  // `body` and `holes` are moved from here on; refusal, which reads the holes, has to run before
  // this.
  Call c{s, r, std::move(body), std::move(holes)};
  if (repo) {
    c.repo = repo;
    // Drops the owner and the name, so /repos/acme/tools/labels/7 reaches its handler with c[0] as
    // "7".
    c.holes.erase(c.holes.begin(), c.holes.begin() + 2);
  }
  return row->handler(c);
}

}  // namespace

// Holds the lock for the whole request, as the handlers change the state and `me` belongs to the
// request being served.
std::optional<Reply> ForgeModel::Serve(const RecordedRequest& r) {
  std::lock_guard lk(state_->mu);
  try {
    return serve(*state_, r);
  } catch (const nlohmann::json::exception& e) {
    // A field of the wrong type in the request.
    return message(422, std::string("the request does not fit: ") + e.what());
  }
}

// Installs a handler that passes a request to `observe`, then to the model, then to git, and
// answers 501 when none of them serves it. The handler keeps `this`, so the model must outlive its
// use by the forge.
void ForgeModel::Attach(FakeForge& forge, std::function<void(const RecordedRequest&)> observe) {
  Handler git;
  // Without a root `git` stays empty, which the handler tests before calling it.
  if (!state_->git_root.empty()) git = GitHTTPBackend(state_->git_root, pushSettings(state_->git_root));
  // A mutex can't be copied; the shared pointer lets copies of the handler use the same one.
  auto pushing = std::make_shared<std::mutex>();
  forge.Fallback([this, git, observe, pushing](const RecordedRequest& r) {
    if (observe) observe(r);
    if (auto reply = Serve(r)) return *reply;
    const auto path = gitPathOf(r.path);
    if (!git || !path) return message(501, NotServed(r.method, r.path));
    // Git requests other than a push go straight through, without waiting for a push that is
    // running.
    if (path->what != "git-receive-pack") return git(r);
    // One push at a time, as its hook leaves what it saw in the repository.
    std::lock_guard one(*pushing);
    // Git runs without the state's lock, so API requests are still served during a push. The lock
    // is taken afterwards to record what was pushed, always after the push mutex and never before
    // it.
    Reply reply = git(r);
    std::lock_guard lk(state_->mu);
    receivePushed(*state_, r, *path);
    return reply;
  });
}

// Null when the repository or the number is unknown. Pull requests are found too, as they are also
// kept as issues.
Json ForgeModel::Issue(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->issues.count(number)) return nullptr;
  return state_->issueRecord(*r, r->issues.at(number));
}

Json ForgeModel::Pull(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->pulls.count(number)) return nullptr;
  return state_->pullRecord(*r, number);
}

// An unknown issue gives null, while one without comments gives an empty array.
Json ForgeModel::Comments(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->issues.count(number)) return nullptr;
  Json list = Json::array();
  // Asked first because at() throws for an issue that has no list of comments yet.
  if (r->comments.count(number))
    for (const auto& c : r->comments.at(number)) list.push_back(state_->commentRecord(*r, number, c));
  return list;
}

// Null for a number that is no pull request. The reviews are returned as they are stored, without
// a record being built for each.
Json ForgeModel::Reviews(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->pulls.count(number)) return nullptr;
  return r->reviews.count(number) ? Json(r->reviews.at(number)) : Json::array();
}

// Returns the first release with exactly this tag, or null.
Json ForgeModel::Release(const std::string& repo, const std::string& tag) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r) return nullptr;
  for (const auto& rel : r->releases)
    if (str(rel, "tag_name") == tag) return state_->releaseRecord(*r, rel);
  return nullptr;
}

// Null for an unknown repository, as against an empty array for one without labels.
Json ForgeModel::Labels(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  return r ? Json(r->labels) : Json();
}

Json ForgeModel::Milestones(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r) return nullptr;
  Json list = Json::array();
  for (const auto& m : r->milestones) list.push_back(state_->milestoneRecord(*r, m));
  return list;
}

Json ForgeModel::Repository(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  return r ? state_->repoRecord(*r) : Json();
}

}  // namespace vn::testing

namespace vn::testing::forge {

namespace {

// Whether the segment `seg` fits `pattern`, a segment of a row's path, with
// what its hole stood for.
bool segmentFits(std::string_view pattern, const std::string& seg, std::string* hole) {
  // A pattern without a hole must equal the segment. "{}.diff" fits "12.diff" and yields "12".
  const auto at = pattern.find("{}");
  if (at == std::string_view::npos) return pattern == seg;
  const auto prefix = pattern.substr(0, at), suffix = pattern.substr(at + 2);
  // The segment must be longer than both fixed ends together, so a hole is never empty and the
  // ends can't overlap: ".diff" alone doesn't fit "{}.diff".
  if (seg.size() <= prefix.size() + suffix.size() || !seg.starts_with(prefix) || !seg.ends_with(suffix)) return false;
  *hole = seg.substr(prefix.size(), seg.size() - prefix.size() - suffix.size());
  return true;
}

}  // namespace

// Gathers the areas' rows on the first call and keeps pointers to them, so each area must return
// rows that stay in place. The order here decides which row wins when several fit.
const std::vector<const Row*>& rows() {
  static const std::vector<const Row*> all = [] {
    std::vector<const Row*> out;
    for (auto area : {accountRows(), repositoryRows(), issueRows(), timeRows(), labelRows(), pullRows(), refRows(),
                      releaseRows(), actionRows()})
      for (const Row& row : area) out.push_back(&row);
    return out;
  }();
  return all;
}

// Returns the first row whose method and path both fit. `holes` is written just on success, and
// keeps its earlier content when null is returned.
const Row* rowFor(std::string_view method, const std::vector<std::string>& seg, std::vector<std::string>* holes) {
  // Each row's path in segments, split once rather than for every request.
  static const std::vector<std::vector<std::string>> patterns = [] {
    std::vector<std::vector<std::string>> out;
    for (const Row* row : rows()) out.push_back(splitPath(row->path));
    return out;
  }();
  // `patterns` was filled from rows() in the same order, so one index serves both.
  for (std::size_t at = 0; at < rows().size(); ++at) {
    const Row* row = rows()[at];
    if (method != row->method) continue;
    const auto& parts = patterns[at];
    // A closing "**" takes one or more remaining segments as a single hole.
    const bool rest = !parts.empty() && parts.back() == "**";
    const std::size_t fixed = rest ? parts.size() - 1 : parts.size();
    // With "**" at least one segment must be left for it; without it the counts must be equal.
    if (rest ? seg.size() <= fixed : seg.size() != fixed) continue;
    std::vector<std::string> found;
    bool fits = true;
    for (std::size_t i = 0; i < fixed && fits; ++i) {
      std::string hole;
      fits = segmentFits(parts[i], seg[i], &hole);
      if (fits && parts[i].find("{}") != std::string::npos) found.push_back(hole);
    }
    if (!fits) continue;
    if (rest) {
      std::string joined;
      for (std::size_t i = fixed; i < seg.size(); ++i) joined += (i > fixed ? "/" : "") + seg[i];
      found.push_back(joined);
    }
    *holes = std::move(found);
    return row;
  }
  return nullptr;
}

// A bound for which utcTime yields no time stays unset and limits nothing.
TimeWindow::TimeWindow(const Call& c) : since(utcTime(c.r.Param("since"))), before(utcTime(c.r.Param("before"))) {}

// Both bounds are inclusive, and a record whose time can't be read counts as inside.
bool TimeWindow::holds(const std::string& at) const {
  const auto t = utcTime(at);
  return !t || ((!since || *t >= *since) && (!before || *t <= *before));
}

// Judges a record by its last update, or by its creation when it has no updated_at.
bool TimeWindow::holdsChange(const Json& record) const {
  const std::string touched = str(record, "updated_at");
  return holds(touched.empty() ? str(record, "created_at") : touched);
}

// Cuts one page out of a list already filtered. With 5 entries, limit=2 and page=2 it returns the
// entries at 2 and 3, and since 4 is less than 5 it links to page 3.
Reply page(const State& s, const Call& c, const Json& list) {
  std::int64_t limit = number(c.r.Param("limit")).value_or(kPageSize);
  std::int64_t p = number(c.r.Param("page")).value_or(1);
  // Limits and pages below one fall back to the defaults, and a limit that is too large is
  // lowered, not refused.
  if (limit <= 0) limit = kPageSize;
  if (limit > kMaxPageSize) limit = kMaxPageSize;
  if (p <= 0) p = 1;
  Json out = Json::array();
  const std::int64_t total = static_cast<std::int64_t>(list.size());
  // A page past the end runs the loop zero times and answers 200 with an empty array.
  for (std::int64_t i = (p - 1) * limit; i < total && i < p * limit; ++i)
    out.push_back(list[static_cast<std::size_t>(i)]);
  Reply reply = json(200, out);
  // Counts the whole list, not the page.
  reply.Header("X-Total-Count", std::to_string(total));
  if (p * limit < total) {
    // The next page keeps the listing's filters.
    std::string link = s.base + c.r.path + "?";
    std::string_view q = c.r.raw_query;
    // Copies the query without its page and limit, which are added anew below:
    // "state=all&page=2&limit=2" becomes "state=all&page=3&limit=2".
    while (!q.empty()) {
      auto amp = q.find('&');
      auto part = q.substr(0, amp);
      q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
      if (part.empty() || part.starts_with("page=") || part.starts_with("limit=")) continue;
      link += std::string(part) + "&";
    }
    // Uses the limit after correction, so that the next page starts where this one ended.
    link += "page=" + std::to_string(p + 1) + "&limit=" + std::to_string(limit);
    reply.Header("Link", "<" + link + ">; rel=\"next\"");
  }
  return reply;
}

}  // namespace vn::testing::forge
