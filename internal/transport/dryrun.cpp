/*
 * Stands before the real transport in a dry run: reads go through, while writes are withheld,
 * recorded with secrets hidden, and given a local answer. A write's URL and body are redacted
 * before they reach the recorder, which then builds the answer from a status table and, for some
 * methods, from the object last read at the same path. A GET made earlier can therefore change
 * what a later write returns. The recorded writes and the kept reads share one mutex; the compiled
 * status table is built once, on first use.
 */
#include "internal/transport/dryrun.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/text/text.h"
#include "internal/transport/layers.h"
#include "internal/transport/shown.h"

namespace vn::transport {
namespace {

// Patterns are written without the "/api/v1" prefix, which apiPath removes before matching. A
// piece that starts with "{" is a placeholder; the name inside the braces is not used.
struct StatusRow {
  const char* method;
  const char* pattern;
  int status;
};

// Local answers of withheld writes whose status is not the default.
constexpr StatusRow kStatusTable[] = {
    {"POST", "/admin/actions/runners/registration-token", 200},
    {"POST", "/admin/cron/{task}", 204},
    {"POST", "/admin/unadopted/{owner}/{repo}", 204},
    {"POST", "/admin/users/{username}/badges", 204},
    {"POST", "/admin/users/{username}/rename", 204},
    {"POST", "/markdown", 200},
    {"POST", "/markdown/raw", 200},
    {"POST", "/markup", 200},
    {"PUT", "/notifications", 205},
    {"PATCH", "/notifications/threads/{id}", 205},
    {"POST", "/orgs/{org}/actions/runners/registration-token", 200},
    {"PUT", "/orgs/{org}/actions/secrets/{secretname}", 201},
    {"DELETE", "/orgs/{org}/actions/variables/{variablename}", 200},
    {"PUT", "/orgs/{org}/actions/variables/{variablename}", 201},
    {"POST", "/orgs/{org}/avatar", 204},
    {"PUT", "/orgs/{org}/blocks/{username}", 204},
    {"POST", "/orgs/{org}/projects/{id}/columns/move", 204},
    {"POST", "/orgs/{org}/projects/{id}/columns/{column_id}/default", 204},
    {"POST", "/orgs/{org}/projects/{id}/issues/{issue_id}/move", 204},
    {"PUT", "/orgs/{org}/public_members/{username}", 204},
    {"POST", "/orgs/{org}/rename", 204},
    {"DELETE", "/orgs/{org}/repos", 202},
    {"POST", "/repos/{owner}/{repo}/actions/runners/registration-token", 200},
    {"POST", "/repos/{owner}/{repo}/actions/runs/{run}/approve", 200},
    {"POST", "/repos/{owner}/{repo}/actions/runs/{run}/cancel", 200},
    {"POST", "/repos/{owner}/{repo}/actions/runs/{run}/force-cancel", 200},
    {"PUT", "/repos/{owner}/{repo}/actions/secrets/{secretname}", 201},
    {"DELETE", "/repos/{owner}/{repo}/actions/variables/{variablename}", 200},
    {"PUT", "/repos/{owner}/{repo}/actions/variables/{variablename}", 201},
    {"PUT", "/repos/{owner}/{repo}/actions/workflows/{workflow_id}/disable", 204},
    {"POST", "/repos/{owner}/{repo}/actions/workflows/{workflow_id}/dispatches", 200},
    {"PUT", "/repos/{owner}/{repo}/actions/workflows/{workflow_id}/enable", 204},
    {"POST", "/repos/{owner}/{repo}/avatar", 204},
    {"POST", "/repos/{owner}/{repo}/branch_protections/priority", 204},
    {"PATCH", "/repos/{owner}/{repo}/branches/{branch}", 204},
    {"PUT", "/repos/{owner}/{repo}/branches/{branch}", 204},
    {"PUT", "/repos/{owner}/{repo}/collaborators/{collaborator}", 204},
    {"DELETE", "/repos/{owner}/{repo}/contents/{filepath}", 200},
    {"POST", "/repos/{owner}/{repo}/diffpatch", 200},
    {"POST", "/repos/{owner}/{repo}/file-contents", 200},
    {"POST", "/repos/{owner}/{repo}/forks", 202},
    {"POST", "/repos/{owner}/{repo}/hooks/{id}/tests", 204},
    {"PATCH", "/repos/{owner}/{repo}/issues/comments/{id}/assets/{attachment_id}", 201},
    {"POST", "/repos/{owner}/{repo}/issues/comments/{id}/reactions", 200},
    {"PATCH", "/repos/{owner}/{repo}/issues/{index}", 201},
    {"PATCH", "/repos/{owner}/{repo}/issues/{index}/assets/{attachment_id}", 201},
    {"DELETE", "/repos/{owner}/{repo}/issues/{index}/assignees", 200},
    {"DELETE", "/repos/{owner}/{repo}/issues/{index}/blocks", 200},
    {"DELETE", "/repos/{owner}/{repo}/issues/{index}/dependencies", 200},
    {"POST", "/repos/{owner}/{repo}/issues/{index}/labels", 200},
    {"PUT", "/repos/{owner}/{repo}/issues/{index}/lock", 204},
    {"POST", "/repos/{owner}/{repo}/issues/{index}/pin", 204},
    {"PATCH", "/repos/{owner}/{repo}/issues/{index}/pin/{position}", 204},
    {"POST", "/repos/{owner}/{repo}/issues/{index}/reactions", 200},
    {"DELETE", "/repos/{owner}/{repo}/issues/{index}/subscriptions/{user}", 200},
    {"POST", "/repos/{owner}/{repo}/issues/{index}/times", 200},
    {"POST", "/repos/{owner}/{repo}/merge-upstream", 200},
    {"POST", "/repos/{owner}/{repo}/mirror-sync", 200},
    {"PUT", "/repos/{owner}/{repo}/notifications", 205},
    {"POST", "/repos/{owner}/{repo}/projects/{id}/columns/move", 204},
    {"POST", "/repos/{owner}/{repo}/projects/{id}/columns/{column_id}/default", 204},
    {"POST", "/repos/{owner}/{repo}/projects/{id}/issues/{issue_id}/move", 204},
    {"POST", "/repos/{owner}/{repo}/pulls/comments/{id}/resolve", 204},
    {"POST", "/repos/{owner}/{repo}/pulls/comments/{id}/unresolve", 204},
    {"PATCH", "/repos/{owner}/{repo}/pulls/{index}", 201},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/merge", 200},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/reviews", 200},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/reviews/{id}", 200},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/reviews/{id}/dismissals", 200},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/reviews/{id}/undismissals", 200},
    {"POST", "/repos/{owner}/{repo}/pulls/{index}/update", 200},
    {"POST", "/repos/{owner}/{repo}/push_mirrors", 200},
    {"POST", "/repos/{owner}/{repo}/push_mirrors-sync", 200},
    {"PATCH", "/repos/{owner}/{repo}/releases/{id}/assets/{attachment_id}", 201},
    {"POST", "/repos/{owner}/{repo}/tags", 200},
    {"PUT", "/repos/{owner}/{repo}/teams/{team}", 204},
    {"PUT", "/repos/{owner}/{repo}/topics", 204},
    {"PUT", "/repos/{owner}/{repo}/topics/{topic}", 204},
    {"POST", "/repos/{owner}/{repo}/transfer", 202},
    {"POST", "/repos/{owner}/{repo}/transfer/accept", 202},
    {"POST", "/repos/{owner}/{repo}/transfer/reject", 200},
    {"PUT", "/teams/{id}/members/{username}", 204},
    {"PUT", "/teams/{id}/repos/{org}/{repo}", 204},
    {"POST", "/user/actions/runners/registration-token", 200},
    {"PUT", "/user/actions/secrets/{secretname}", 201},
    {"DELETE", "/user/actions/variables/{variablename}", 201},
    {"PUT", "/user/actions/variables/{variablename}", 201},
    {"POST", "/user/avatar", 204},
    {"PUT", "/user/blocks/{username}", 204},
    {"PUT", "/user/following/{username}", 204},
    {"POST", "/user/projects/{id}/columns/move", 204},
    {"POST", "/user/projects/{id}/columns/{column_id}/default", 204},
    {"POST", "/user/projects/{id}/issues/{issue_id}/move", 204},
    {"PUT", "/user/starred/{owner}/{repo}", 204},
};

// A compiled rule: the pattern's pieces between "/", a placeholder piece
// standing for one or more characters other than "/".
struct dryRunStatus {
  std::string method;
  // The first piece is empty, because a pattern starts with "/": "/orgs/{org}/repos" gives "",
  // "orgs", "{org}", "repos".
  std::vector<std::string> pieces;
  // Runs parallel to pieces: the same index speaks of the same piece.
  std::vector<bool> placeholder;
  // The sort key of statusList; fewer placeholders means a more exact rule.
  int placeholders = 0;
  int status = 0;

  // Walks the path and the pieces together, one segment for each piece. For "/orgs/{org}/repos"
  // and "/orgs/acme/repos" the segments are "", "orgs", "acme" and "repos": three equal their
  // pieces and "acme" fills the placeholder. A path with too few segments runs out of slashes and
  // fails.
  bool matches(std::string_view path) const {
    std::size_t i = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::size_t j = path.find('/', i);
      bool last = k + 1 == pieces.size();
      // The last piece takes the whole rest of the path, so a path with more segments than the
      // rule fails below: the rest holds a "/" and neither equals a literal piece nor passes as a
      // placeholder.
      if (last) j = path.size();
      else if (j == std::string_view::npos) return false;
      auto seg = path.substr(i, j - i);
      if (placeholder[k]) {
        if (seg.empty() || seg.find('/') != std::string_view::npos) return false;
      } else if (seg != pieces[k]) {
        return false;
      }
      // Before the last piece j is the position of a real "/", so i is at most the path's size and
      // the next substr is in range. After the last piece i lies beyond the end, but the loop is
      // over.
      i = j + 1;
    }
    return true;
  }
};

// Compiles the table on the first call; the language makes that initialisation run once even when
// threads call together. Later calls share the same list, which is not changed again.
const std::vector<dryRunStatus>& statusList() {
  static const std::vector<dryRunStatus> list = [] {
    std::vector<dryRunStatus> rules;
    for (const auto& row : kStatusTable) {
      dryRunStatus r;
      r.method = row.method;
      r.status = row.status;
      for (auto& piece : text::Split(row.pattern, "/")) {
        // The empty piece before the leading "/" has no first character, so emptiness is tested
        // first.
        bool ph = !piece.empty() && piece[0] == '{';
        r.pieces.push_back(piece);
        r.placeholder.push_back(ph);
        r.placeholders += ph ? 1 : 0;
      }
      rules.push_back(std::move(r));
    }
    // successStatus takes the first rule that matches, so rules with more literal pieces have to
    // come first. The stable sort keeps table order among rules with equally many placeholders.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const dryRunStatus& a, const dryRunStatus& b) { return a.placeholders < b.placeholders; });
    return rules;
  }();
  return list;
}

// Searched for inside the lower-cased field name, so entries here must be lower case. "token" also
// covers longer names such as "access_token".
const char* kSecretWords[] = {"password",    "passwd",  "secret", "token",        "credential",
                              "private_key", "api_key", "apikey", "authorization"};

// Whether a field's value is a credential: the record shows it as
// "[REDACTED]", and a run that sends it keeps it as a secret. A yes/no
// ("must_change_password") holds no secret; showing it keeps the report
// true.
bool credentialField(std::string_view name, const data::Value& m, bool secrets_path) {
  // Null, booleans and empty strings are ruled out before the name is looked at. Numbers, arrays
  // and objects go on to the name test, so a whole object can count as a credential.
  if (m.IsNull() || m.IsBool() || (m.IsString() && m.GetString().empty())) return false;
  // "data" is too common a name to hide everywhere; it counts as a credential only when the path
  // is that of an actions secret.
  return secretKey(name) || (secrets_path && name == "data");
}

// Edits the value in place and goes down through objects and arrays. It must hide the same fields
// as collectCredentials gathers, which is why both ask credentialField.
void mask(data::Value& v, bool secrets_path) {
  switch (v.kind()) {
    case data::Value::Kind::Object:
      for (auto& [name, m] : v.GetObject()) {
        // The member is replaced whatever its kind, so nothing nested inside a credential field
        // remains and there is no need to go deeper.
        if (credentialField(name, m, secrets_path)) m = data::Value("[REDACTED]");
        else mask(m, secrets_path);
      }
      break;
    case data::Value::Kind::Array:
      for (auto& item : v.GetArray()) mask(item, secrets_path);
      break;
    case data::Value::Kind::String: {
      auto u = ParseURL(v.GetString());
      // A string is rewritten only if it parses as a URL with both a host and a query; ordinary
      // text stays as it was.
      if (u && !u->host.empty() && !u->raw_query.empty()) v.GetString() = redactURL(*u);
      break;
    }
    default: break;
  }
}

// Every text of a credential field's value, numbers as the body wrote
// them, and the credentials of the URLs among the other strings, as the
// record hides them.
void collectCredentials(const data::Value& v, bool secrets_path, bool whole, std::vector<std::string>& out) {
  // Once whole is true it stays true for everything below, so
  // {"credential":{"pin":1234,"on":true}} yields "1234" and nothing for the boolean. A number that
  // cannot be written out is left out.
  if (whole && v.IsNumber()) {
    std::string number;
    if (!data::AppendJSONAsRead(number, v)) out.push_back(std::move(number));
    return;
  }
  switch (v.kind()) {
    case data::Value::Kind::Object:
      for (const auto& [name, m] : v.GetObject())
        collectCredentials(m, secrets_path, whole || credentialField(name, m, secrets_path), out);
      break;
    case data::Value::Kind::Array:
      for (const auto& item : v.GetArray()) collectCredentials(item, secrets_path, whole, out);
      break;
    case data::Value::Kind::String:
      if (whole) {
        out.push_back(v.GetString());
      } else if (auto u = ParseURL(v.GetString()); u && !u->host.empty()) {
        // Outside a credential field a string adds just the credentials found in its URL, not the
        // full text.
        for (auto& c : URLCredentials(*u)) out.push_back(std::move(c));
      }
      break;
    default: break;
  }
}

// The long secrets in every string of the value; keys, numbers and the
// shape stay as they were, so the record is still the one sent. A short
// secret is left to the masking of the fields that carry it.
void redactStrings(const RequestContext& ctx, data::Value& v) {
  // Works on the parsed strings rather than on the JSON text, so a replacement cannot upset quotes
  // or structure.
  switch (v.kind()) {
    case data::Value::Kind::String: v.GetString() = RedactData(ctx, v.GetString()); break;
    case data::Value::Kind::Array:
      for (auto& item : v.GetArray()) redactStrings(ctx, item);
      break;
    case data::Value::Kind::Object:
      for (auto& [name, m] : v.GetObject()) redactStrings(ctx, m);
      break;
    default: break;
  }
}

// Arrays, plain strings, numbers and text that does not parse all give false. keepRead uses this
// to choose which answers may later stand in for the result of a write.
bool isJSONObjectOrNull(std::string_view bytes) {
  auto v = data::ParseJSON(bytes);
  return v && (v->IsObject() || v->IsNull());
}

}  // namespace

// Cuts everything up to and including the first "/api/v1/" and puts one "/" back. For
// "/forge/api/v1/user" the match is at 6, the text from 14 is "user", and the result is "/user". A
// path without that part is returned unchanged.
std::string apiPath(std::string_view path) {
  auto at = path.find("/api/v1/");
  if (at == std::string_view::npos) return std::string(path);
  return "/" + std::string(path.substr(at + 8));
}

// Decides between "[]" and "{}" as the local body, so that a caller expecting a list can decode
// it.
bool answersWithList(std::string_view method, std::string_view path) {
  std::string p = apiPath(path);
  // Without a "/" rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
  // last piece.
  std::string last = p.substr(p.rfind('/') + 1);
  if (method == "PUT" && last == "notifications") return true;
  // The "/issues/" test separates setting an issue's labels, which answers with a list, from a
  // POST to a repository's own "labels", which answers with one object.
  if ((method == "PUT" || method == "POST") && last == "labels" && p.find("/issues/") != std::string::npos) return true;
  return false;
}

// The table is asked first and the defaults by method apply when no rule fits: a POST to
// "/api/v1/repos/o/r/forks" gives 202 from the table, one to "/api/v1/user/repos" gives the
// default 201.
int successStatus(std::string_view method, std::string_view path) {
  std::string p = apiPath(path);
  for (const auto& rule : statusList())
    if (rule.method == method && rule.matches(p)) return rule.status;
  if (method == "POST") return 201;
  if (method == "DELETE") return 204;
  return 200;
}

// Judges the name alone, so "must_change_password" is true here; credentialField adds the test on
// the value.
bool secretKey(std::string_view key) {
  std::string k = text::ToLower(key);
  for (const char* w : kSecretWords)
    if (k.find(w) != std::string::npos) return true;
  return false;
}

// A body that does not parse, or that cannot be written back, is returned unchanged. RoundTrip
// passes in JSON it has just encoded itself.
std::string maskSecrets(std::string_view path, std::string_view body) {
  auto v = data::ParseJSON(body);
  if (!v) return std::string(body);
  mask(*v, path.find("/actions/secrets/") != std::string_view::npos);
  // Numbers as the body wrote them: the report shows what is sent.
  std::string out;
  if (data::AppendJSONAsRead(out, *v)) return std::string(body);
  return out;
}

// Collects the real values that maskSecrets would hide for the same path and body. A body that is
// not JSON gives an empty list, and a value that occurs twice is listed twice.
std::vector<std::string> BodyCredentials(std::string_view path, std::string_view body) {
  std::vector<std::string> out;
  auto v = data::ParseJSON(body);
  if (v) collectCredentials(*v, path.find("/actions/secrets/") != std::string_view::npos, false, out);
  return out;
}

// Body is inserted as it stands, so it must already be valid JSON; the method and URL are quoted
// here. An empty Body leaves the "body" key out altogether.
std::string EncodeDryRunRequest(const DryRunRequest& r) {
  std::string out = R"({"method":)";
  data::AppendJSONString(out, r.Method);
  out += R"(,"url":)";
  data::AppendJSONString(out, r.URL);
  if (!r.Body.empty()) out += R"(,"body":)" + r.Body;
  return out + "}";
}

// Returns a copy made under the lock, so the caller can go through it while other requests are
// still being recorded.
std::vector<DryRunRequest> DryRunRecorder::Requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

void DryRunRecorder::keepRead(const std::string& path, Response& answer) {
  // The limit is 1,048,576 bytes, and one more is asked for: getting 1,048,577 shows that the
  // answer is too large without reading the rest.
  auto [bytes, err] = readPrefix(*answer.body, 1048577);
  // The bytes taken are put back in front of the remaining body before the early return below,
  // since the caller of the GET still has to read the full answer. They are copied here because
  // they may be moved into the map later.
  answer.body = PrefixBody(bytes, answer.body);
  if (err || bytes.size() > 1048576 || !isJSONObjectOrNull(bytes)) return;
  // Locked only now, so that a slow body read does not hold up other requests. A later read of the
  // same path replaces the earlier one; the query is not part of the key.
  std::lock_guard lk(mu_);
  if (!reads_) reads_.emplace();
  (*reads_)[path] = std::move(bytes);
}

// Reads reads_ without taking the lock, so mu_ must already be held, as it is in record.
ResponsePtr DryRunRecorder::answer(const RequestPtr& req) {
  const std::string& method = req->method;
  const std::string& path = req->url.path;
  int status = successStatus(method, path);
  std::string body;
  // Tested first, because a 204 has no body even when an object was read at the same path.
  if (status == 204) {
    body = "";
  } else if (answersWithList(method, path)) {
    body = "[]";
  } else if (method != "POST" && method != "DELETE" && reads_ && reads_->count(path)) {
    // After a GET of a path, a PATCH or PUT to it answers with the object as it was read; the
    // fields sent in the write are not merged in. POST and DELETE are excluded and get "{}".
    body = reads_->at(path);
  } else {
    body = "{}";
  }
  auto resp = std::make_shared<Response>();
  resp->status_code = status;
  // The same form as a real answer's status: code and text.
  resp->status = fmt::format("{} {}", status, StatusText(status));
  resp->proto = "HTTP/1.1";
  resp->header.Set("Content-Type", "application/json");
  // Taken before the next statement moves the body away.
  resp->content_length = static_cast<std::int64_t>(body.size());
  resp->body = BytesBody(std::move(body));
  resp->request = req;
  return resp;
}

// One lock covers both the append and the answer, which needs mu_ for the kept reads.
void DryRunRecorder::record(DryRunRequest r, const RequestPtr& req, ResponsePtr* out) {
  std::lock_guard lk(mu_);
  requests_.push_back(std::move(r));
  *out = answer(req);
}

Result<ResponsePtr> dryRunTransport::RoundTrip(const RequestPtr& req) const {
  const std::string& m = req->method;
  // Methods outside these three are treated as writes and do not reach base.
  if (m == "GET" || m == "HEAD" || m == "OPTIONS") {
    auto r = base->RoundTrip(req);
    // Only a successful GET is kept: a HEAD has no body, and an error answer is no object to
    // return from a later write.
    if (r && m == "GET" && (*r)->status_code >= 200 && (*r)->status_code <= 299) rec->keepRead(req->url.path, **r);
    return r;
  }
  DryRunRequest rec_entry;
  rec_entry.Method = m;
  rec_entry.URL = RedactData(req->ctx, redactURL(req->url));
  if (HasBody(req->body)) {
    // Reads one byte past the 65,536 limit to recognise a larger body. The body is then closed
    // here, since no transport below will take it.
    auto [bytes, err] = readPrefix(*req->body, 65537);
    (void)req->body->Close();
    // A body that is too large, fails to read or is not JSON is left out of the record, but the
    // write is still listed and answered.
    if (auto body = data::ParseJSON(bytes); !err && bytes.size() <= 65536 && body) {
      // Known secrets are removed from the strings first, then the value is encoded, because
      // maskSecrets takes text and hides the credential fields by name. If encoding fails, Body
      // stays empty.
      redactStrings(req->ctx, *body);
      std::string redacted;
      if (!data::AppendJSONAsRead(redacted, *body)) rec_entry.Body = maskSecrets(req->url.path, redacted);
    }
  }
  ResponsePtr resp;
  rec->record(std::move(rec_entry), req, &resp);
  return resp;
}

}  // namespace vn::transport
