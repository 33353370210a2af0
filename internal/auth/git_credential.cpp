/*
 * Reads a git credential helper request and picks the configured instance it is for.
 * ReadGitRequest limits the input, refuses malformed lines and merges a url field into the
 * separate ones; MatchGitInstance takes the result, checks origin and path, and chooses the
 * candidate with the longest base path. Malformed or ambiguous requests are errors, while a sound
 * request that fits no instance gives an empty string. The functions keep no state between calls.
 */
#include "internal/auth/git_credential.h"

#include <cctype>
#include <optional>
#include <set>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/settings/url.h"
#include "internal/transport/url.h"

namespace vn::auth {
namespace {

constexpr std::size_t maxRequest = 65536;

// The reader strips one "\r" at the line end beforehand, so "host=a\r" passes and "host=a\rb" is
// refused.
bool hasNulOrCR(std::string_view v) {
  return v.find('\0') != std::string_view::npos || v.find('\r') != std::string_view::npos;
}

// The candidate's scheme://host and its base path without a trailing "/".
struct Origin {
  std::string origin;
  std::string base;
};

std::optional<Origin> originOf(const std::string& instance) {
  auto u = settings::url::Parse(instance);
  if (!u || u->scheme.empty() || u->host.empty()) return std::nullopt;
  std::string base = u->path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return Origin{u->scheme + "://" + u->host, base};
}

}  // namespace

Result<GitRequest> ReadGitRequest(std::istream& in) {
  // optional tells a field sent empty from one not sent, which the duplicate and conflict checks
  // need. The indexes follow names and are used as plain numbers below, so both orders must change
  // together.
  std::optional<std::string> fields[5];
  static constexpr std::string_view names[5] = {"protocol", "host", "path", "username", "url"};
  // Lines are taken one at a time so that the empty line ends the request
  // even while git keeps the pipe open; one byte past the limit is enough to
  // tell an oversized request.
  std::size_t consumed = 0, total = 0;
  std::string line;
  for (;;) {
    line.clear();
    bool ended = false, eof = false;
    // consumed runs across all lines, so even a line without an end cannot grow past the limit.
    while (consumed < maxRequest + 1) {
      int ch = in.get();
      if (ch == std::char_traits<char>::eof()) {
        eof = true;
        break;
      }
      ++consumed;
      if (ch == '\n') {
        ended = true;
        break;
      }
      line += static_cast<char>(ch);
    }
    if (in.bad()) return Fail(errors::New("cannot read Git credential request"));
    if (!ended && line.empty()) break;  // end of input (or of the limit)
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line end counts too: "host=h" adds 7.
    total += line.size() + 1;
    if (total > maxRequest) return Fail(errors::New("Git credential request exceeds 64 KiB"));
    if (line.empty()) break;
    // Splits at the first "=", so a value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string::npos) return Fail(errors::New("invalid Git credential request"));
    std::string_view key(line.data(), eq), value(line.data() + eq + 1, line.size() - eq - 1);
    // Done before the key is looked up, so it covers the values of ignored keys as well.
    if (hasNulOrCR(value)) return Fail(errors::New("invalid Git credential request"));
    for (int i = 0; i < 5; ++i) {
      // Keys outside the list, such as password, match nothing and are dropped; they may also
      // repeat.
      if (key != names[i]) continue;
      if (fields[i]) return Fail(errors::New("duplicate Git credential routing field"));
      fields[i] = std::string(value);
    }
    if (eof || !ended) break;
  }

  // Merged after the whole request is read, so a conflict is found whichever field came first.
  if (fields[4]) {
    auto u = settings::url::Parse(*fields[4]);
    if (!u || !u->raw_query.empty() || u->force_query || !u->fragment.empty() || !u->opaque.empty())
      return Fail(errors::New("invalid Git credential URL"));
    if (u->user) {
      if (u->user->has_password) return Fail(errors::New("Git credential URL must not contain a password"));
      // The explicit length keeps the NUL in the set; as a plain C string the literal would be
      // empty.
      if (u->user->username.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
        return Fail(errors::New("invalid Git credential username"));
      if (fields[3] && *fields[3] != u->user->username)
        return Fail(errors::New("conflicting Git credential usernames"));
      fields[3] = u->user->username;
    }
    // The escaped form is kept, as in a path field: "a%20b" stays so until MatchGitInstance
    // decodes it.
    std::string path = u->EscapedPath();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    const std::string fromURL[3] = {u->scheme, u->host, path};
    for (int i = 0; i < 3; ++i) {
      if (fields[i] && *fields[i] != fromURL[i]) return Fail(errors::New("conflicting Git credential URL fields"));
      if (!fields[i]) fields[i] = fromURL[i];
    }
  }
  return GitRequest{fields[0].value_or(""), fields[1].value_or(""), fields[2].value_or(""), fields[3].value_or("")};
}

Result<std::string> MatchGitInstance(const GitRequest& req, const std::map<std::string, settings::Host>& instances,
                                     const std::string& selected, const std::string& token_instance) {
  // Another protocol is no error: the helper just stays silent.
  if (req.Protocol != "http" && req.Protocol != "https") return std::string();

  auto origin_url = settings::NormalizeHost(req.Protocol + "://" + req.Host);
  if (!origin_url) return Fail(errors::New("invalid Git credential origin"));
  auto origin = originOf(*origin_url);
  if (!origin) return Fail(errors::New("invalid Git credential origin"));
  // A host such as "h/x" would smuggle in a path, which ends up in base.
  if (!origin->base.empty()) return Fail(errors::New("invalid Git credential host"));

  auto lowered = text::ToLower(req.Path);
  // Has to run before decoding, which would turn "o%2Fr" into two segments.
  if (lowered.find("%2f") != std::string::npos || lowered.find("%5c") != std::string::npos)
    return Fail(errors::New("ambiguous Git credential path"));
  auto unescaped = transport::PathUnescape(req.Path);
  if (!unescaped || unescaped->find_first_of(std::string_view("\\\0\r\n", 4)) != std::string::npos)
    return Fail(errors::New("invalid Git credential path"));
  // A "%" still there after decoding means double encoding: "%2541" has become "%41".
  for (const auto& seg : text::Split(*unescaped, "/")) {
    if (seg == "." || seg == ".." || seg.find('%') != std::string::npos)
      return Fail(errors::New("ambiguous Git credential path"));
  }
  std::string path = *unescaped;
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string request_path = "/" + path;

  // A set, so an instance that is both configured and selected counts once in sharing.
  std::set<std::string> candidates;
  for (const auto& [name, host] : instances) candidates.insert(name);
  std::string selected_norm;
  for (const std::string* extra : {&selected, &token_instance}) {
    if (extra->empty()) continue;
    auto n = settings::NormalizeHost(*extra);
    if (!n) return Fail(errors::New("invalid configured Git credential instance"));
    candidates.insert(*n);
    if (extra == &selected) selected_norm = *n;
  }

  int sharing = 0;
  std::string match;
  std::size_t match_len = 0;
  for (const auto& c : candidates) {
    auto o = originOf(c);
    if (!o || o->origin != origin->origin) continue;
    ++sharing;
    // The added "/" makes "/git" cover "/git/o/r" but not "/gitx/o/r". An empty base covers any
    // path.
    bool hit = request_path == o->base || request_path.starts_with(o->base + "/");
    // The empty check lets a base of length 0 become the first match, as 0 is not greater than
    // match_len.
    if (hit && (match.empty() || o->base.size() > match_len)) {
      match = c;
      match_len = o->base.size();
    }
  }
  // Without a path, instances on one origin cannot be told apart.
  if (req.Path.empty() && sharing > 1) return std::string();
  if (!selected_norm.empty() && match != selected_norm) return std::string();
  return match;
}

}  // namespace vn::auth
