/*
 * Reads a URL into its parts and writes the parts back as text, keeping the typed spelling of the
 * path where it still fits. Parse cuts off the fragment; scheme, query, authority and path are
 * then taken in that order, with each step working on what the one before left. Decoding and
 * encoding share one character table, selected by a mode for the part at hand. Path holds decoded
 * text and RawPath the typed form, set just when the default encoding would differ, and the
 * writing side relies on that pairing. CleanPath stands apart and works on plain path text.
 */
#include "internal/settings/url.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::settings::url {
namespace {

enum class Mode { Path, Host, Zone, UserPassword, Fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// In Host and Zone mode the first switch frees the delimiters a host may hold, and '/', '?' and
// '@' fall through to the final return true. '%' is in none of the lists, so it is encoded in
// every mode, as are spaces and bytes from 0x80 up.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  if (mode == Mode::Host || mode == Mode::Zone) {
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
      // A bare '?' in a path would start the query, while '/' and ':' may stay. In a user name or
      // password '@', '/', '?' and ':' would end or split the userinfo, so they are encoded.
      switch (mode) {
        case Mode::Path: return c == '?';
        case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::Fragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  return true;
}

// Returns -1 for a character that is no hex digit. unescape tests for this before it shifts and
// joins two digits.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes and, in the two host modes, also refuses ASCII characters that may not
// stand there bare. '+' stays '+' in all modes. "%2F" gives 2 << 4 | 15 = 47, which is '/'.
Result<std::string> unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // The length test comes first, so the two digits are read only when they exist. The message
      // quotes at most three bytes: "a%4" reports "%4".
      if (i + 2 >= s.size() || unhex(s[i + 1]) < 0 || unhex(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, std::min<std::size_t>(3, s.size() - i));
        return Fail(errors::New(fmt::format("invalid URL escape {}", text::Quote(bad))));
      }
      // A first digit below 8 means an ASCII byte. A host may escape only '%' itself ("%25") and
      // bytes from 0x80 up, so "%41" is refused and "%C3" passes. Zone mode has no such limit.
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
        return Fail(errors::New(fmt::format("invalid URL escape {}", text::Quote(s.substr(i, 3)))));
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 3;
      continue;
    }
    if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode))
      return Fail(errors::New(fmt::format("invalid character {} in host name", text::Quote(s.substr(i, 1)))));
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

// Writes upper-case hex digits, so a space becomes "%20". setPathEscaped compares this output with
// the typed path, which makes "%2f" count as a different spelling from "%2F".
std::string escape(std::string_view s, Mode mode) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (shouldEscape(c, mode)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Accepts an encoded path that is looser than what escape would write, for example with a bare '!'
// or '['. A '%' passes without a look at its digits; EscapedPath decodes the text afterwards to
// settle that.
bool validEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']':
        continue;
      case '%':
        continue;
      default:
        if (shouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Takes the port with its colon: "", ":" and ":80" pass, "80" and ":8a" do not. The number has no
// upper bound here.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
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

// Returns the host with its port still attached. Brackets decide how the port is found, because
// the colons inside an IPv6 address must not be taken for a port separator.
Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const auto i = host.rfind(']');
    if (i == std::string_view::npos) return Fail(errors::New("missing ']' in host"));
    const auto colonPort = host.substr(i + 1);
    if (!validOptionalPort(colonPort))
      return Fail(errors::New(fmt::format("invalid port {} after host", text::Quote(colonPort))));
    // A zone is looked for only before the ']'. "[fe80::1%25eth0]:22" is decoded as "[fe80::1",
    // "%25eth0" and "]:22", giving "[fe80::1%eth0]:22"; the middle piece uses the looser Zone
    // rules.
    const auto zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::Host);
      if (!h1) return h1;
      auto h2 = unescape(host.substr(zone, i - zone), Mode::Zone);
      if (!h2) return h2;
      auto h3 = unescape(host.substr(i), Mode::Host);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (const auto i = host.rfind(':'); i != std::string_view::npos) {
    const auto colonPort = host.substr(i);
    if (!validOptionalPort(colonPort))
      return Fail(errors::New(fmt::format("invalid port {} after host", text::Quote(colonPort))));
  }
  return unescape(host, Mode::Host);
}

Error parseAuthority(std::string_view authority, URL& u) {
  // The last '@' ends the userinfo, so "a@b@host" has user "a@b" and host "host". The host is
  // parsed first, so its error is the one reported when both sides are bad.
  const auto at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  u.Host = *host;
  if (at == std::string_view::npos) return {};
  const auto userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return errors::New("net/url: invalid userinfo");
  u.HasUser = true;
  // The first colon splits name and password: "u:p:q" gives "u" and "p:q". HasPassword keeps "u:"
  // (an empty password) apart from "u" (none).
  const auto colon = userinfo.find(':');
  auto name = unescape(userinfo.substr(0, colon), Mode::UserPassword);
  if (!name) return name.error();
  u.Username = *name;
  if (colon != std::string_view::npos) {
    auto pass = unescape(userinfo.substr(colon + 1), Mode::UserPassword);
    if (!pass) return pass.error();
    u.HasPassword = true;
    u.Password = *pass;
  }
  return {};
}

Error setPathEscaped(URL& u, std::string_view p) {
  auto path = unescape(p, Mode::Path);
  if (!path) return path.error();
  u.Path = *path;
  // "/a%20b" encodes back to itself, so RawPath stays empty. "/a%2Fb" decodes to "/a/b", which
  // encodes differently, so the typed form is kept; otherwise the escaped slash would be lost.
  u.RawPath = escape(u.Path, Mode::Path) == p ? std::string() : std::string(p);
  return {};
}

Error parse(std::string_view raw, URL& u) {
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return errors::New("net/url: invalid control character in URL");
  if (raw == "*") {
    u.Path = "*";
    return {};
  }
  std::string_view rest = raw;
  // Looks for a scheme: a letter, then letters, digits, '+', '-' or '.', up to a colon. Any other
  // character ends the search with no scheme, and rest remains the whole input.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return errors::New("missing protocol scheme");
      u.Scheme = text::ToLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // With a scheme, a rest without a leading slash is opaque: "mailto:x" keeps "x" and has no host
  // or path. Without a scheme, a colon before the first slash is refused because it would read as
  // one.
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque = std::string(rest);
      return {};
    }
    const auto segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos)
      return errors::New("first path segment in URL cannot contain colon");
  }
  if ((!u.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    auto authority = rest.substr(2);
    rest = {};
    if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto err = parseAuthority(authority, u)) return err;
  } else if (!u.Scheme.empty() && rest.starts_with("/")) {
    u.OmitHost = true;
  }
  return setPathEscaped(u, rest);
}

// Both results are views into the argument, which must outlive them. "[::1]:443" gives "::1" and
// "443"; for "[::1]" the tail ":1]" is no port, so only the brackets go.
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

}  // namespace

std::string URL::Hostname() const { return std::string(splitHostPort(Host).first); }
std::string URL::Port() const { return std::string(splitHostPort(Host).second); }

std::string URL::EscapedPath() const {
  // RawPath counts only while it still decodes to Path. If Path was assigned directly, the stale
  // spelling is ignored and Path is encoded afresh.
  if (!RawPath.empty() && validEncoded(RawPath, Mode::Path)) {
    auto p = unescape(RawPath, Mode::Path);
    if (p && *p == Path) return RawPath;
  }
  // The default encoding would turn the lone "*" into "%2A".
  if (Path == "*") return "*";
  return escape(Path, Mode::Path);
}

void URL::SetPath(std::string p) {
  // Clearing RawPath drops the old spelling, so the new path is written with the default encoding.
  Path = std::move(p);
  RawPath.clear();
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty() || HasUser) {
      if (!(OmitHost && Host.empty() && !HasUser)) {
        if (!Host.empty() || !Path.empty() || HasUser) out += "//";
        if (HasUser) {
          out += escape(Username, Mode::UserPassword);
          if (HasPassword) out += ":" + escape(Password, Mode::UserPassword);
          out += "@";
        }
        // Encoding restores the zone form: a stored "[fe80::1%eth0]" is written as
        // "[fe80::1%25eth0]".
        if (!Host.empty()) out += escape(Host, Mode::Host);
      }
    }
    const std::string path = EscapedPath();
    if (!path.empty() && path[0] != '/' && !Host.empty()) out += '/';
    if (out.empty()) {
      // With nothing written before it, a path such as "a:b" would be read back with the scheme
      // "a". The "./" prefix prevents that.
      const auto segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) out += "?" + RawQuery;
  if (!Fragment.empty()) out += "#" + escape(Fragment, Mode::Fragment);
  return out;
}

Result<URL> Parse(std::string_view raw) {
  URL u;
  std::string_view frag;
  bool hasFrag = false;
  // The fragment goes first, so a '?' after the '#' belongs to it and not to the query. raw is
  // shortened here, and wrap therefore quotes the URL without its fragment.
  if (const auto hash = raw.find('#'); hash != std::string_view::npos) {
    frag = raw.substr(hash + 1);
    raw = raw.substr(0, hash);
    hasFrag = true;
  }
  auto wrap = [&](const Error& err) {
    return errors::WithCause(fmt::format("parse {}: {}", text::Quote(raw), err.Message()), err);
  };
  if (auto err = parse(raw, u)) return Fail(wrap(err));
  if (hasFrag) {
    auto f = unescape(frag, Mode::Fragment);
    if (!f) return Fail(wrap(f.error()));
    u.Fragment = *f;
  }
  return u;
}

// Works on the text alone, with no look at a file system: "/a//b/./c/../d/" becomes "/a/b/d". The
// segments are views into p and are copied when the result is joined.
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
      // A ".." removes the segment before it, unless that is itself a kept "..". With nothing to
      // remove, a rooted path drops it ("/../a" gives "/a") and a relative one keeps it ("../a").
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
  // Reached by relative paths that cancel out, such as "a/..".
  if (out.empty()) return ".";
  return out;
}

}  // namespace vn::settings::url
