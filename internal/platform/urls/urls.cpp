#include "internal/platform/urls/urls.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::urls {
namespace {

enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// clang-format off
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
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
  return true;
}
// clang-format on

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offending text in an error: escaped in the settings dialect, as
// written in the transport's.
std::string quote(std::string_view s, Dialect d) {
  if (d == Dialect::Settings) return text::Quote(s);
  return "\"" + std::string(s) + "\"";
}

void appendEscaped(std::string& out, std::string_view s, Mode mode) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (shouldEscape(c, mode)) {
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
}

std::string escape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s, mode);
  return out;
}

Result<std::string> unescape(std::string_view s, Mode mode, Dialect d = Dialect::Transport) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return Fail(errors::Format("invalid URL escape {}", quote(s.substr(i, 3), d)));
      const int hi = unhex(s[i + 1]), lo = unhex(s[i + 2]);
      if (hi < 0 || lo < 0 || (mode == Mode::kHost && hi < 8 && s.substr(i, 3) != "%25"))
        return Fail(errors::Format("invalid URL escape {}", quote(s.substr(i, 3), d)));
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      out += mode == Mode::kQueryComponent ? ' ' : '+';
    } else {
      const auto uc = static_cast<unsigned char>(c);
      if ((mode == Mode::kHost || mode == Mode::kZone) && uc < 0x80 && shouldEscape(uc, mode))
        return Fail(errors::Format("invalid character {} in host name", quote(s.substr(i, 1), d)));
      out += c;
    }
  }
  return out;
}

// clang-format off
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
// clang-format on

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// clang-format off
bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c)) continue;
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
// clang-format on

Result<std::string> parseHost(std::string_view host, Dialect d) {
  if (!host.empty() && host[0] == '[') {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return Fail(errors::New("missing ']' in host"));
    const auto colon_port = host.substr(close + 1);
    if (!validOptionalPort(colon_port)) return Fail(errors::Format("invalid port {} after host", quote(colon_port, d)));
    const auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::kHost, d);
      if (!h1) return h1;
      auto h2 = unescape(host.substr(zone, close - zone), Mode::kZone, d);
      if (!h2) return h2;
      auto h3 = unescape(host.substr(close), Mode::kHost, d);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (const auto i = host.rfind(':'); i != std::string_view::npos) {
    const auto colon_port = host.substr(i);
    if (!validOptionalPort(colon_port)) return Fail(errors::Format("invalid port {} after host", quote(colon_port, d)));
  }
  return unescape(host, Mode::kHost, d);
}

Error parseAuthority(std::string_view authority, URL& u, Dialect d) {
  const auto at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1), d);
  if (!host) return host.error();
  u.host = *host;
  if (at == std::string_view::npos) return {};
  const auto info = authority.substr(0, at);
  if (!validUserinfo(info))
    return errors::New(d == Dialect::Settings ? "net/url: invalid userinfo" : "invalid userinfo");
  UserInfo ui;
  const auto colon = info.find(':');
  auto name = unescape(info.substr(0, colon), Mode::kUserPassword, d);
  if (!name) return name.error();
  ui.username = *name;
  if (colon != std::string_view::npos) {
    auto pw = unescape(info.substr(colon + 1), Mode::kUserPassword, d);
    if (!pw) return pw.error();
    ui.password = *pw;
    ui.has_password = true;
  }
  u.user = std::move(ui);
  return {};
}

Error setPath(URL& u, std::string_view p, Dialect d) {
  auto decoded = unescape(p, Mode::kPath, d);
  if (!decoded) return decoded.error();
  u.path = *decoded;
  if (escape(u.path, Mode::kPath) == p) u.raw_path.clear();
  else u.raw_path = p;
  return {};
}

// Everything before the fragment.
Error parse(std::string_view raw, URL& u, Dialect d) {
  if (raw == "*") {
    u.path = "*";
    return {};
  }
  std::string_view rest = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return errors::New("missing protocol scheme");
      u.scheme = text::ToLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return {};
    }
    const auto segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos)
      return errors::New("first path segment in URL cannot contain colon");
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    auto authority = rest.substr(2);
    rest = {};
    if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto err = parseAuthority(authority, u, d)) return err;
  } else if (d == Dialect::Settings && !u.scheme.empty() && rest.starts_with("/")) {
    u.omit_host = true;
  }
  return setPath(u, rest, d);
}

std::pair<std::string_view, std::string_view> splitHostPort(std::string_view host) {
  std::string_view port;
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, port};
}

std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    auto i = base.rfind('/');
    full = std::string(i == std::string_view::npos ? std::string_view() : base.substr(0, i + 1)) + std::string(ref);
  } else {
    full = ref;
  }
  if (full.empty()) return "";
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
      if (index == std::string::npos) first = true;
      else dst += str.substr(0, index);
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

std::string UserInfo::String() const {
  std::string s = escape(username, Mode::kUserPassword);
  if (has_password) s += ":" + escape(password, Mode::kUserPassword);
  return s;
}

Error URL::SetPath(std::string_view p) { return setPath(*this, p, Dialect::Transport); }

void URL::SetDecodedPath(std::string decoded) {
  path = std::move(decoded);
  raw_path.clear();
}

namespace {

// Appends what EscapedPath gives.
void appendEscapedPath(std::string& out, const URL& u) {
  if (!u.raw_path.empty() && validEncoded(u.raw_path, Mode::kPath)) {
    auto p = unescape(u.raw_path, Mode::kPath);
    if (p && *p == u.path) {
      out += u.raw_path;
      return;
    }
  }
  if (u.path == "*") {
    out += '*';
    return;
  }
  appendEscaped(out, u.path, Mode::kPath);
}

}  // namespace

std::string URL::EscapedPath() const {
  std::string out;
  appendEscapedPath(out, *this);
  return out;
}

std::string URL::String() const {
  std::string buf;
  // Room for the usual URL, so that it is built in one allocation.
  buf.reserve(scheme.size() + host.size() + path.size() + raw_query.size() + 16);
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if ((!scheme.empty() || !host.empty() || user) && !(omit_host && host.empty() && !user)) {
      if (!host.empty() || !path.empty() || user) buf += "//";
      if (user) {
        buf += user->String();
        buf += '@';
      }
      if (!host.empty()) appendEscaped(buf, host, Mode::kHost);
    }
    // The path is written in place; what goes before it is decided from it.
    const std::size_t at = buf.size();
    appendEscapedPath(buf, *this);
    const std::string_view p = std::string_view(buf).substr(at);
    if (!p.empty() && p[0] != '/' && !host.empty()) {
      buf.insert(at, 1, '/');
    } else if (at == 0) {
      const auto seg = p.substr(0, p.find('/'));
      if (seg.find(':') != std::string_view::npos) buf.insert(0, "./");
    }
  }
  if (force_query || !raw_query.empty()) {
    buf += '?';
    buf += raw_query;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += escape(fragment, Mode::kFragment);
  }
  return buf;
}

std::string URL::Hostname() const { return std::string(splitHostPort(host).first); }
std::string URL::Port() const { return std::string(splitHostPort(host).second); }

URL URL::ResolveReference(const URL& ref) const {
  URL u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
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
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    u.raw_query = raw_query;
    if (ref.fragment.empty()) u.fragment = fragment;
  }
  u.host = host;
  u.user = user;
  (void)u.SetPath(resolvePath(EscapedPath(), ref.EscapedPath()));
  return u;
}

Result<URL> Parse(std::string_view raw_url, Dialect d) {
  const bool settings = d == Dialect::Settings;
  std::string_view raw = raw_url;
  std::string_view frag;
  bool has_frag = false;
  if (const auto hash = raw.find('#'); hash != std::string_view::npos) {
    frag = raw.substr(hash + 1);
    raw = raw.substr(0, hash);
    has_frag = true;
  }
  const std::string_view context = settings ? raw : raw_url;
  auto wrap = [&](const Error& cause) { return errors::Wrapf(cause, "parse {}", quote(context, d)); };
  for (unsigned char c : context)
    if (c < 0x20 || c == 0x7f)
      return Fail(wrap(
          errors::New(settings ? "net/url: invalid control character in URL" : "invalid control character in URL")));
  URL u;
  if (auto err = parse(raw, u, d)) return Fail(wrap(err));
  if (has_frag) {
    auto f = unescape(frag, Mode::kFragment, d);
    if (!f) return Fail(wrap(f.error()));
    u.fragment = *f;
  }
  return u;
}

namespace {

// The query's next piece, up to its "&", taken off the front of `q`.
std::string_view queryPiece(std::string_view& q) {
  const auto amp = q.find('&');
  const std::string_view piece = q.substr(0, amp);
  q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
  return piece;
}

// A piece's key and value, split at its first "=".
std::pair<std::string_view, std::string_view> pieceParts(std::string_view piece) {
  const auto eq = piece.find('=');
  if (eq == std::string_view::npos) return {piece, {}};
  return {piece.substr(0, eq), piece.substr(eq + 1)};
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view q, std::string_view want) {
  auto plain = [](std::string_view s) { return s.find_first_of("%+") == std::string_view::npos; };
  while (!q.empty()) {
    const std::string_view piece = queryPiece(q);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    const auto [key, value] = pieceParts(piece);
    if (plain(key)) {
      if (key != want) continue;
    } else {
      auto k = QueryUnescape(key);
      if (!k || *k != want) continue;
    }
    if (plain(value)) return std::string(value);
    auto v = QueryUnescape(value);
    if (v) return std::move(*v);
  }
  return std::nullopt;
}

QueryValues ParseQuery(std::string_view q, Error* first_error) {
  QueryValues out;
  while (!q.empty()) {
    const std::string_view piece = queryPiece(q);
    if (piece.find(';') != std::string_view::npos) {
      if (first_error && !*first_error) *first_error = errors::New("invalid semicolon separator in query");
      continue;
    }
    if (piece.empty()) continue;
    const auto [key, value] = pieceParts(piece);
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
std::string PathEscape(std::string_view s) { return escape(s, Mode::kPathSegment); }
// As a query component, but blanks as %20 and the user-information
// sub-delimiters left alone.
std::string UserInfoEscape(std::string_view s) { return escape(s, Mode::kUserPassword); }
Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, Mode::kQueryComponent); }
Result<std::string> PathUnescape(std::string_view s) { return unescape(s, Mode::kPathSegment); }

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    auto j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const auto seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace vn::urls
