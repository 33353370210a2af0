/*
 * Splits URL text into parts, puts the parts together again, and resolves references against a
 * base. ParseURL cuts the text from the outside in (fragment, scheme, query, authority, path) and
 * decodes the parts except the query and an opaque rest, which stay as written. A shared pair,
 * escape and unescape, does the percent coding, with a Mode that says which part of the URL a byte
 * stands in. A path is held decoded, with its original spelling beside it when the default
 * encoding would differ, so String can reproduce it. Queries are decoded separately by ParseQuery.
 */
#include "internal/transport/url.h"

#include <fmt/format.h>

#include <algorithm>

namespace vn::transport {
namespace {

// The part of the URL being coded. The same byte may be plain in one and escaped in another: '/'
// stays in kPath but becomes %2F in kPathSegment.
enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

// Decides for one byte whether it must be written as %XX in this part. escape uses it for output,
// unescape to refuse plain bytes in a host, and validEncoded to check a stored path, so a change
// here affects all three.
bool shouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Mode::kPath: return c == '?';
        case Mode::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        // Hosts and zones reach this with '/', '?' or '@', which would end or split the authority,
        // and go on to be escaped.
        default: break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  // What is left is escaped: blanks, control bytes, bytes from 0x80 up, and '%' itself. Escaping
  // twice therefore changes the text: "%41" becomes "%2541".
  return true;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string escape(std::string_view s, Mode mode) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The bytes must be unsigned, since the high half is used as an index into `hex`: 0xC3 gives 12
  // and 3, written %C3.
  for (unsigned char c : s) {
    if (shouldEscape(c, mode)) {
      // A blank becomes '+' in a query component and %20 in the other modes.
      if (c == ' ' && mode == Mode::kQueryComponent) {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reverses escape and fails on the first malformed escape, so no partly decoded text is returned.
Result<std::string> unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two digits must follow the '%'; "%4" at the end of the text is an error.
      if (i + 2 >= s.size()) {
        std::string bad(s.substr(i));
        if (bad.size() > 3) bad.resize(3);
        return Fail(errors::New(fmt::format("invalid URL escape \"{}\"", bad)));
      }
      int hi = unhex(s[i + 1]), lo = unhex(s[i + 2]);
      if (hi < 0 || lo < 0) return Fail(errors::New(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3))));
      // In a host, escapes may spell only bytes from 0x80 up, and '%' as %25: "%C3" passes while
      // "%41" is refused.
      if (mode == Mode::kHost && hi < 8 && s.substr(i, 3) != "%25")
        return Fail(errors::New(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3))));
      // For "%2F" this is 2 * 16 + 15 = 47, the slash.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      out += mode == Mode::kQueryComponent ? ' ' : '+';
    } else {
      // Plain bytes from 0x80 up pass in a host; an ASCII byte that escape would have to encode,
      // such as a blank, does not.
      if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
          shouldEscape(static_cast<unsigned char>(c), mode))
        return Fail(errors::New(fmt::format("invalid character \"{}\" in host name", std::string(1, c))));
      out += c;
    }
  }
  return out;
}

// Whether a stored spelling can be written out unchanged. It is more lenient than escape,
// accepting '[' and ']' for instance, and it lets '%' through without looking at the digits;
// EscapedPath checks those by decoding.
bool validEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (shouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Takes the port with its colon. Both an empty string and a lone ':' are accepted.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks and decodes a host, leaving the port attached; Hostname and Port separate them later.
Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return Fail(errors::New("missing ']' in host"));
    auto colon_port = host.substr(close + 1);
    if (!validOptionalPort(colon_port))
      return Fail(errors::New(fmt::format("invalid port \"{}\" after host", colon_port)));
    // A zone follows different rules from the address, so the three pieces are decoded apart:
    // "[fe80::1%25eth0]:80" splits into "[fe80::1", "%25eth0" and "]:80" and gives
    // "[fe80::1%eth0]:80".
    auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::kHost);
      if (!h1) return Fail(h1.error());
      auto h2 = unescape(host.substr(zone, close - zone), Mode::kZone);
      if (!h2) return Fail(h2.error());
      auto h3 = unescape(host.substr(close), Mode::kHost);
      if (!h3) return Fail(h3.error());
      return *h1 + *h2 + *h3;
    }
  } else if (auto i = host.rfind(':'); i != std::string_view::npos) {
    auto colon_port = host.substr(i);
    if (!validOptionalPort(colon_port))
      return Fail(errors::New(fmt::format("invalid port \"{}\" after host", colon_port)));
  }
  return unescape(host, Mode::kHost);
}

// Checks the text before decoding, so '%' is allowed for escapes. '@' is allowed too, because the
// authority is split at its last one.
bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Joins a reference to the base path and removes "." and ".." segments. For "/a/b/c" and "../d"
// the joined text is "/a/b/../d", and the result "/a/d". An empty reference just cleans the base.
std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    auto i = base.rfind('/');
    // Keeps the base up to and including its last slash, so "d" on "/a/b" gives "/a/d".
    full = std::string(i == std::string_view::npos ? std::string_view() : base.substr(0, i + 1)) + std::string(ref);
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  // The result starts with its own slash, so an absolute path builds up as "//a/b" until the extra
  // slash is dropped at the end.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    auto slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      auto index = str.rfind('/');
      dst = "/";
      // No segment is left to remove: ".." stops at the root, and the next segment is added
      // without a separator.
      if (index == std::string::npos) first = true;
      else dst += str.substr(0, index);
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so its slash is kept: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

// Quotes the text as given and keeps the cause attached for callers that inspect the error.
Error parseError(std::string_view raw, const Error& cause) {
  return errors::WithCause(fmt::format("parse \"{}\": {}", raw, cause.Message()), cause);
}

}  // namespace

std::string UserInfo::String() const {
  std::string s = escape(username, Mode::kUserPassword);
  // A password that is present but empty still writes its colon, so "ann:" and "ann" stay
  // distinct.
  if (has_password) s += ":" + escape(password, Mode::kUserPassword);
  return s;
}

// Takes the escaped form; on an error both path fields keep their old values.
Error ParsedURL::SetPath(std::string_view p) {
  auto decoded = unescape(p, Mode::kPath);
  if (!decoded) return decoded.error();
  path = *decoded;
  // The spelling is stored only when encoding the decoded path would lose it. "/a%20b" encodes
  // back to itself, but "/a%2Fb" decodes to "/a/b" and needs raw_path to keep its escaped slash.
  if (escape(path, Mode::kPath) == p) raw_path.clear();
  else raw_path = p;
  return {};
}

std::string ParsedURL::EscapedPath() const {
  if (!raw_path.empty() && validEncoded(raw_path, Mode::kPath)) {
    auto p = unescape(raw_path, Mode::kPath);
    // A caller may have changed `path` directly, so the stored spelling counts only while it still
    // decodes to that path.
    if (p && *p == path) return raw_path;
  }
  // A lone "*" is kept as it is; escape would turn it into %2A.
  if (path == "*") return "*";
  return escape(path, Mode::kPath);
}

std::string ParsedURL::String() const {
  std::string buf;
  if (!scheme.empty()) buf += scheme + ":";
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!host.empty() || !path.empty() || user) buf += "//";
      if (user) buf += user->String() + "@";
      if (!host.empty()) buf += escape(host, Mode::kHost);
    }
    std::string p = EscapedPath();
    // Without this slash a relative path would run into the host name.
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      auto seg = p.substr(0, p.find('/'));
      // With neither scheme nor host before it, "a:b" would be read back as scheme "a", so it is
      // written "./a:b".
      if (seg.find(':') != std::string::npos) buf += "./";
    }
    buf += p;
  }
  // force_query keeps a bare '?' that has no query after it.
  if (force_query || !raw_query.empty()) buf += "?" + raw_query;
  if (!fragment.empty()) buf += "#" + escape(fragment, Mode::kFragment);
  return buf;
}

std::string ParsedURL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    auto close = h.find(']');
    // For "[::1]:80" the bracket closes at 4, so three characters from 1 on give "::1".
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) return std::string(h.substr(0, colon));
  return std::string(h);
}

std::string ParsedURL::Port() const {
  std::string_view h = host;
  auto colon = h.rfind(':');
  if (colon == std::string_view::npos) return "";
  // A last colon inside the brackets belongs to the address: "[::1]" has no port.
  if (h[0] == '[' && h.find(']') > colon) return "";
  auto port = h.substr(colon);
  return validOptionalPort(port) ? std::string(port.substr(1)) : "";
}

ParsedURL ParsedURL::ResolveReference(const ParsedURL& ref) const {
  ParsedURL u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
  // A reference with its own scheme, host or user takes nothing more from the base; only its dot
  // segments are removed.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    (void)u.SetPath(resolvePath(ref.EscapedPath(), ""));
    return u;
  }
  if (!ref.opaque.empty()) {
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  // An empty reference or a bare fragment stays on the same document and keeps the base query. A
  // lone '?' sets force_query and so drops it.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    u.raw_query = raw_query;
    if (ref.fragment.empty()) u.fragment = fragment;
  }
  u.host = host;
  // The paths are then joined in escaped form, so that a %2F inside a segment is not taken for a
  // separator.
  u.user = user;
  (void)u.SetPath(resolvePath(EscapedPath(), ref.EscapedPath()));
  return u;
}

Result<ParsedURL> ParseURL(std::string_view raw_url) {
  std::string_view raw = raw_url;
  std::string_view frag;
  bool has_frag = false;
  if (auto h = raw.find('#'); h != std::string_view::npos) {
    frag = raw.substr(h + 1);
    raw = raw.substr(0, h);
    has_frag = true;
  }
  // Checks the whole input, the fragment included, before anything is decoded; an escaped control
  // byte such as %0A is not caught here.
  for (unsigned char c : raw_url)
    if (c < 0x20 || c == 0x7f) return Fail(parseError(raw_url, errors::New("invalid control character in URL")));
  if (raw.empty()) {
    ParsedURL u;
    if (has_frag) {
      auto f = unescape(frag, Mode::kFragment);
      if (!f) return Fail(parseError(raw_url, f.error()));
      u.fragment = *f;
    }
    return u;
  }
  ParsedURL u;
  std::string_view rest = raw;
  // Scheme.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A scheme is letters, then also digits, '+', '-' and '.', up to a colon. Another character
    // before the colon, such as the slash in "/a:b", means there is no scheme.
    char c = raw[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter) continue;
    if (other) {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail(parseError(raw_url, errors::New("missing protocol scheme")));
      u.scheme = std::string(raw.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // After a scheme, text without a leading slash, as in "mailto:x", is kept undecoded in `opaque`,
  // and parsing ends there.
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      if (has_frag) {
        auto f = unescape(frag, Mode::kFragment);
        if (!f) return Fail(parseError(raw_url, f.error()));
        u.fragment = *f;
      }
      return u;
    }
    // Without a scheme, a colon in the first segment is ambiguous: "1a:b" is refused, while
    // "./1a:b" is a path.
    auto seg = rest.substr(0, rest.find('/'));
    if (seg.find(':') != std::string_view::npos)
      return Fail(parseError(raw_url, errors::New("first path segment in URL cannot contain colon")));
  }
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    auto authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // Splits at the last '@', so "u@v@h" has the user "u@v" and the host "h".
    auto at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return Fail(parseError(raw_url, host.error()));
    u.host = *host;
    if (at != std::string_view::npos) {
      auto info = authority.substr(0, at);
      if (!validUserinfo(info)) return Fail(parseError(raw_url, errors::New("invalid userinfo")));
      UserInfo ui;
      // Splits at the first colon before decoding: "u:p:q" has the password "p:q", and a colon
      // within the name must come as %3A.
      auto colon = info.find(':');
      auto name = unescape(info.substr(0, colon), Mode::kUserPassword);
      if (!name) return Fail(parseError(raw_url, name.error()));
      ui.username = *name;
      if (colon != std::string_view::npos) {
        auto pw = unescape(info.substr(colon + 1), Mode::kUserPassword);
        if (!pw) return Fail(parseError(raw_url, pw.error()));
        ui.password = *pw;
        ui.has_password = true;
      }
      u.user = ui;
    }
  }
  if (auto err = u.SetPath(rest)) return Fail(parseError(raw_url, err));
  if (has_frag) {
    auto f = unescape(frag, Mode::kFragment);
    if (!f) return Fail(parseError(raw_url, f.error()));
    u.fragment = *f;
  }
  return u;
}

// Collects the pairs that can be read and skips the others, so one bad pair does not lose the
// rest: "a=1&b;c=2&a=3" gives a the values 1 and 3, and reports the semicolon. `first_error` may
// be null, and an error already in it is kept.
QueryValues ParseQuery(std::string_view q, Error* first_error) {
  QueryValues out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto key = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (key.find(';') != std::string_view::npos) {
      if (first_error && !*first_error) *first_error = errors::New("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    std::string_view value;
    // Splits at the first '=', so "a=b=c" gives "b=c"; a key without '=' gets an empty value.
    if (auto eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    auto k = QueryUnescape(key);
    if (!k) {
      if (first_error && !*first_error) *first_error = k.error();
      continue;
    }
    auto v = QueryUnescape(value);
    if (!v) {
      if (first_error && !*first_error) *first_error = v.error();
      continue;
    }
    out[*k].push_back(*v);
  }
  return out;
}

// Writes a key once per value, in the order the container yields them; a key with no values leaves
// no trace.
std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [k, vs] : values) {
    for (const auto& v : vs) {
      if (!out.empty()) out += '&';
      out += QueryEscape(k) + "=" + QueryEscape(v);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) { return escape(s, Mode::kQueryComponent); }
// The result stays a single segment, since a slash is escaped as well: "a/b" becomes "a%2Fb".
std::string PathEscape(std::string_view s) { return escape(s, Mode::kPathSegment); }
std::string UserInfoEscape(std::string_view s) {
  // As a query component, but blanks as %20 and the user-information
  // sub-delimiters left alone.
  return escape(s, Mode::kUserPassword);
}
Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, Mode::kQueryComponent); }
// Unlike QueryUnescape, this leaves '+' as a plus sign.
Result<std::string> PathUnescape(std::string_view s) { return unescape(s, Mode::kPathSegment); }

}  // namespace vn::transport
