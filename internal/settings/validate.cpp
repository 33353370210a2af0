/*
 * Checks a settings snapshot against its rules and holds the parsers that those rules share.
 * Validate goes from the versions through the preferences to the instances, and each instance goes
 * through its own fields, headers and accounts; the first broken rule ends the walk and supplies
 * the message. Addresses must already equal their normalized form, so checking compares and never
 * rewrites. Only canonicalHeaders changes the records it is given.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/settings/url.h"

namespace vn::settings {
namespace {

// Compared without regard to letter case, so "authorization" is refused as well. The array size
// must grow with the list, or the code does not compile.
constexpr std::array<std::string_view, 10> kReservedHeaders = {
    "Authorization", "Sudo", "Signature",      "X-Ssh-Certificate", "Date",
    "Digest",        "Host", "Content-Length", "Content-Type",      "Transfer-Encoding"};

// The characters HTTP allows in a header name. Space and colon are not among them, so "Bad Name"
// fails at the space.
bool tokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_|~`").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!tokenChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// The explicit length 3 is needed because the set begins with NUL; taken as a plain C string it
// would be empty and match nothing.
bool hasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// The value is one of the key's words.
template <class Record>
bool oneOf(std::string_view v, const KeyOf<Record>& k) {
  // Compares byte for byte, so a word in different letter case does not match.
  return std::ranges::find(k.choices, v) != k.choices.end();
}

// Takes the address without brackets, as in "::1". The buffer has the 16 bytes of an IPv6 address,
// which also hold an IPv4 one.
bool isIP(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET6, host.c_str(), buf) == 1 || ::inet_pton(AF_INET, host.c_str(), buf) == 1;
}

Error validateAccount(const std::string& name, const Account& a, const std::string& instance) {
  if (hasLineBreak(a.SSHKey) || hasLineBreak(a.SSHCertPrincipal) || hasLineBreak(a.SSHKeyFingerprint))
    return errors::New("account SSH settings cannot contain NUL or line breaks");
  if (text::TrimSpace(name).empty()) return errors::New("account name cannot be empty");
  if (!oneOf(a.AuthMethod, AccountKey("auth_method")))
    return errors::Format("invalid authentication method for {} on {}", name, instance);
  // An account without a token has nothing to store, so its store must be empty. Any other account
  // must name one of the known stores, and an empty value fails unless it is among the choices.
  if (a.Tokenless()) {
    if (!a.CredentialStore.empty())
      return errors::Format("SSH and HTTP signature accounts cannot use a credential store for {} on {}", name,
                            instance);
  } else if (!oneOf(a.CredentialStore, AccountKey("credential_store"))) {
    return errors::Format("invalid credential store for {} on {}", name, instance);
  }
  return {};
}

Error validateHost(const std::string& key, const Host& h) {
  auto canonical = NormalizeHost(key);
  // Comes before the general address check because that message quotes the key, and a password in
  // the key would be printed with it.
  if ((!canonical || *canonical != key) && HoldsPassword(key))
    return errors::New("an instance address holds a password: it must be a normalized URL without one");
  if (!canonical || *canonical != key) return errors::Format("instance {} must be a normalized URL", text::Quote(key));
  if (!h.SSHHost.empty()) {
    // Only the error is used. The stored text may differ from the normalized endpoint: "HOST"
    // passes and stays as it is.
    if (auto ep = SSHEndpoint(h.SSHHost); !ep)
      return errors::Wrapf(ep.error(), "invalid {} for {}", InstanceKey("ssh_host").name, key);
  }
  // Empty, the preference applies.
  constexpr const auto& protocol = InstanceKey("git_protocol");
  if (!h.GitProtocol.empty() && !oneOf(h.GitProtocol, protocol))
    return errors::Format("invalid {} for {}", protocol.name, key);
  if (hasLineBreak(h.ClientCert) || hasLineBreak(h.ClientKey))
    return errors::Format("client certificate paths of {} cannot contain NUL or line breaks", key);
  for (const auto& [name, value] : h.Headers)
    if (auto err = ValidateHeader(name, value)) return errors::Wrapf(err, "invalid header for {}", key);
  // No active user is allowed, but a named one must have an account under exactly that name.
  if (!h.User.empty() && !h.Users.count(h.User))
    return errors::Format("active user {} is missing on {}", text::Quote(h.User), key);
  for (const auto& [name, a] : h.Users)
    if (auto err = validateAccount(name, a, key)) return err;
  return {};
}

}  // namespace

// Returns an empty Error when all rules hold. The instances, headers and accounts are in ordered
// maps, so the same snapshot gives the same first error each time.
Error Snapshot::Validate() const {
  const auto& p = Preferences;
  if (!supportedVersion(p.Version) || !supportedVersion(Hosts.Version))
    return errors::New("unsupported settings version");
  for (const auto& k : PreferenceKeys) {
    // Keys of another type must be skipped before k.text selects the preference to read.
    if (k.type != KeyType::Text) continue;
    if (auto err = CheckText(k, p.*(k.text))) return err;
  }
  if (auto err = validateExtensionSources(p.ExtensionHosts, p.ExtensionOwners)) return err;
  if (!p.DefaultHost.empty()) {
    auto canonical = NormalizeHost(p.DefaultHost);
    if (!canonical || *canonical != p.DefaultHost)
      return errors::Format("{} must be a normalized instance URL", PreferenceKey("default_host").name);
  }
  for (const auto& [key, host] : Hosts.Hosts)
    if (auto err = validateHost(key, host)) return err;
  return {};
}

Error CheckTimeout(std::string_view text) {
  auto t = ParseTimeout(text);
  return t ? Error() : t.error();
}

Result<std::string> SSHEndpoint(std::string_view text) {
  constexpr auto name = InstanceKey("ssh_host").name;
  auto shape = [name] {
    return errors::Format("{} must be a hostname or host:port without user, path, or credentials", name);
  };
  auto hostPort = [name] { return errors::Format("{} has an invalid host or port", name); };
  // Backslashes and blanks are refused up front, whatever the URL parser would make of them.
  if (text.find_first_of("\\ \t\r\n") != std::string_view::npos) return Fail(shape());
  auto parsed = url::Parse("ssh://" + std::string(text));
  if (!parsed) return Fail(shape());
  const auto& u = *parsed;
  // Anything beyond host and port is refused, even a lone trailing slash, since that is already a
  // path.
  if (u.Hostname().empty() || u.user || !u.path.empty() || !u.raw_query.empty() || u.force_query || !u.fragment.empty())
    return Fail(shape());
  // Without this test "host:" would have an empty port and pass as port 22. The host is known to
  // be non-empty by now, so text.back() has a character to read.
  if (text.back() == ':') return Fail(hostPort());
  const std::string host = u.Hostname();
  // A host with colons must be an IP address, which refuses "[not:ip]:22".
  if (host.find(':') != std::string::npos && !isIP(host)) return Fail(hostPort());
  std::string port = u.Port();
  if (port.empty()) port = "22";
  auto n = text::Atoi(port);
  if (!n || *n < 1 || *n > 65535) return Fail(errors::New("SSH port must be between 1 and 65535"));
  std::string lower = text::ToLower(host);
  // Hostname gives the address without brackets. They are put back so that the port can be told
  // from the address.
  if (lower.find(':') != std::string::npos) lower = "[" + lower + "]";
  return fmt::format("{}:{}", lower, *n);
}

// The name is checked before the value, and the errors show it as the caller spelled it.
Error ValidateHeader(std::string_view name, std::string_view value) {
  if (!validHeaderName(name)) return errors::Format("{} is not a valid header name", text::Quote(name));
  for (auto reserved : kReservedHeaders)
    if (text::EqualFold(name, reserved)) return errors::Format("{} is set by vn and cannot be configured", name);
  if (hasLineBreak(value)) return errors::Format("the value of {} must be on one line", name);
  return {};
}

// Upper-cases the first letter and each letter after a '-', and lower-cases the others:
// "x-CUSTOM-id" becomes "X-Custom-Id". An invalid name comes back unchanged.
std::string CanonicalHeaderName(std::string_view name) {
  if (!validHeaderName(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

ParsedHeader ParseHeader(std::string_view text) {
  // The first colon splits, so a value may contain colons of its own.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos)
    return {"", "", errors::Format("header {} must have the form \"Name: value\"", text::Quote(text))};
  const auto name = text::TrimSpace(text.substr(0, colon));
  const auto value = text::TrimSpace(text.substr(colon + 1));
  // Name and value are filled in even when Err is set. The check gets the typed name, so its
  // message says "content-type" while Name holds "Content-Type".
  return {CanonicalHeaderName(name), std::string(value), ValidateHeader(name, value)};
}

// Rewrites the header names of each instance in canonical form. "x-a" and "X-A" are separate keys
// in the file's map but become one here, and that is an error, since one value would be lost. A
// host's map is replaced only after all its names went through.
Error canonicalHeaders(std::map<std::string, Host>& instances) {
  for (auto& [url, host] : instances) {
    if (host.Headers.empty()) continue;
    std::map<std::string, std::string> canonical;
    for (const auto& [name, value] : host.Headers) {
      // A name validation refuses keeps its letters, so the refusal names it as typed.
      auto [it, fresh] = canonical.emplace(ValidateHeader(name, value) ? name : CanonicalHeaderName(name), value);
      if (!fresh) return errors::Format("hosts.yml sets the header {} of {} twice", it->first, url);
    }
    host.Headers = std::move(canonical);
  }
  return {};
}

// Reads an optional sign and then one or more numbers with units, added up in nanoseconds: "1h30m"
// is 3600e9 + 30 * 60e9 = 5400e9, or 90 minutes.
Result<std::chrono::nanoseconds> ParseTimeout(std::string_view text) {
  auto bad = [] {
    return errors::Format("{} must be a duration such as 30s or 5m, or 0 for none", PreferenceKey("http_timeout").name);
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one value that needs no unit; "5" fails further down for lack of one.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Fail(bad());
  long double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    // For "1.5s" whole is 1, frac 5 and scale 10, so (1 + 5/10) * 1e9 gives 1.5e9. Digits on one
    // side of the point are enough.
    long double whole = 0, frac = 0, scale = 1;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') whole = whole * 10 + (s[i++] - '0'), digits = true;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') frac = frac * 10 + (s[i++] - '0'), scale *= 10, digits = true;
    }
    if (!digits) return Fail(bad());
    s.remove_prefix(i);
    // The micro sign has two code points, U+00B5 and U+03BC, and both are accepted.
    static constexpr std::pair<std::string_view, long double> units[] = {
        {"ns", 1},   {"us", 1e3}, {"\u00b5s", 1e3}, {"\u03bcs", 1e3},
        {"ms", 1e6}, {"s", 1e9},  {"m", 60e9},      {"h", 3600e9}};
    long double unit = 0;
    std::size_t unitLen = 0;
    // The longest matching unit wins, whatever the table order: "250ms" matches both "m" and "ms"
    // and must not be read as minutes.
    for (const auto& [name, value] : units)
      if (s.starts_with(name) && name.size() > unitLen) unit = value, unitLen = name.size();
    if (unitLen == 0) return Fail(bad());
    s.remove_prefix(unitLen);
    total += (whole + frac / scale) * unit;
    // Tested after each part and before the conversion below, because converting a value outside
    // the int64 range is undefined.
    if (total > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return Fail(bad());
  }
  // A minus sign is accepted on zero only, so "-0s" passes and "-5s" fails.
  if (negative && total > 0) return Fail(bad());
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

Result<ExtensionOwner> ParseExtensionOwner(std::string_view text) {
  const auto slash = text.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == text.size())
    return Fail(errors::Format("invalid extension owner {}: use HOST/OWNER, such as https://forge.example.com/tools",
                               text::Quote(text)));
  auto host = NormalizeHost(text.substr(0, slash));
  if (!host) return Fail(errors::Wrapf(host.error(), "invalid extension owner {}", text::Quote(text)));
  return ExtensionOwner{*host, std::string(text.substr(slash + 1))};
}

// Hosts must already be in normalized form, while an owner entry need only parse, so the host part
// of an owner may be in another spelling.
Error validateExtensionSources(const std::vector<std::string>& hosts, const std::vector<std::string>& owners) {
  for (const auto& h : hosts) {
    auto canonical = NormalizeHost(h);
    if (!canonical || *canonical != h)
      return errors::Format("extension host {} must be a normalized instance URL", text::Quote(h));
  }
  for (const auto& o : owners)
    if (auto r = ParseExtensionOwner(o); !r) return r.error();
  return {};
}

}  // namespace vn::settings
