/*
 * Answers each request for a repository's smart HTTP paths with one run of git http-backend. The
 * handler checks the path, builds a CGI environment on top of an isolated one, feeds the request
 * body to stdin and has stdout split into status, headers and body. Between requests it keeps just
 * the root, the extra variables and the compiled pattern.
 */
#include "internal/testing/git_http.h"

#include <regex>

#include "internal/testing/process.h"

namespace vn::testing {

namespace {

bool startsWithGzip(const std::string& body) {
  // The casts matter where char is signed: 0x8b would otherwise compare as a negative number.
  return body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f && static_cast<unsigned char>(body[1]) == 0x8b;
}

// The CGI answer: "Name: value" lines, a blank line, the body.
Reply cgiReply(const std::string& out) {
  Reply reply;
  reply.status = 200;
  std::size_t end = out.find("\r\n\r\n");
  std::size_t skip = 4;
  if (end == std::string::npos) {
    end = out.find("\n\n");
    skip = 2;
  }
  if (end == std::string::npos) return Reply::Text(500, "bad CGI answer");
  std::size_t at = 0;
  while (at < end) {
    std::size_t nl = out.find('\n', at);
    // The last header line ends at the blank line: for "Status: 404 Not Found\r\n\r\nx", end is 21
    // and the newline found is at 22, so the line is cut at 21.
    if (nl == std::string::npos || nl > end) nl = end;
    std::string line = out.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = nl + 1;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "Status") {
      reply.status = std::stoi(value.substr(0, 3));
    } else {
      reply.headers.emplace_back(name, value);
    }
  }
  reply.body = out.substr(end + skip);
  return reply;
}

}  // namespace

Handler GitHTTPBackend(std::string root, EnvMap extra) {
  return [root, extra](const RecordedRequest& r) -> Reply {
    static const std::regex gitPath(R"(^/[^/]+/[^/]+\.git/(info/refs|git-upload-pack|git-receive-pack)$)");
    if (!std::regex_match(r.path, gitPath)) return Reply::Json(404, R"({"message":"Not Found"})");
    RunOptions o;
    o.env = IsolatedEnv(root);
    auto& env = *o.env;
    env["GIT_CONFIG_NOSYSTEM"] = "1";
    env["GIT_CONFIG_GLOBAL"] = "/dev/null";
    env["GIT_PROJECT_ROOT"] = root;
    env["GIT_HTTP_EXPORT_ALL"] = "1";
    env["REMOTE_USER"] = "tester";  // lets receive-pack in
    env["REMOTE_ADDR"] = "127.0.0.1";
    env["REQUEST_METHOD"] = r.method;
    env["PATH_INFO"] = r.path;
    env["QUERY_STRING"] = r.raw_query;
    env["CONTENT_TYPE"] = r.Header("Content-Type");
    env["CONTENT_LENGTH"] = std::to_string(r.body.size());
    // Judged by the body's first bytes, not by the request's header; git then inflates the body
    // itself.
    if (startsWithGzip(r.body)) env["HTTP_CONTENT_ENCODING"] = "gzip";
    if (auto protocol = r.Header("Git-Protocol"); !protocol.empty()) env["GIT_PROTOCOL"] = protocol;
    // Applied last, so an entry in `extra` replaces a variable of the same name set above.
    for (const auto& [k, v] : extra) env[k] = v;
    o.args = {"http-backend"};
    o.stdin_text = r.body;
    auto run = RunCommand("git", o);
    // A failed run that still printed something is parsed as a CGI answer.
    if (run.exit_code != 0 && run.out.empty()) return Reply::Text(500, run.err);
    return cgiReply(run.out);
  };
}

}  // namespace vn::testing
