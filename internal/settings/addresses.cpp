/*
 * Turns what a user or git supplies, such as a URL, an SSH remote, a bare host or OWNER/REPO, into
 * an instance and a repository. Remotes are first brought into URL form, then compared with the
 * configured instances by SSH endpoint or by scheme, host and base path. A web URL of an unknown
 * host may still be split by its shape, while an SSH remote must match an instance. Where two
 * instances fit equally well, the functions return an error and do not pick one.
 */
#include "internal/settings/addresses.h"

#include <array>

#include <fmt/format.h>

#include "internal/platform/text/safe.h"
#include "internal/platform/text/text.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"

namespace vn::settings {

// Two instances that share an SSH host cannot be told apart by a remote, as its path does not say
// which one is meant; the second error is the same case for web URLs.
constinit const errors::Sentinel ErrSSHRemoteAmbiguous("SSH remote matches multiple instances; select --host");
constinit const errors::Sentinel ErrRepositoryURLAmbiguous("repository URL matches multiple instances; select --host");

namespace {

// An owner or repository name. It holds no control or format character
// and no invalid UTF-8, so that a name from a flag, the environment or git's
// configuration brings no escape sequence to the terminal.
bool validPiece(std::string_view s) {
  // Dots alone would act as path steps. A slash is not looked for here, so callers must have split
  // on it already.
  if (s.empty() || s == "." || s == "..") return false;
  return s.find_first_of(":?#\\ \t\r\n") == std::string_view::npos && text::SafeLine(s) == s;
}

// Drops the scheme, so that an address typed without one can be compared with the configured keys.
std::string_view bareInstance(std::string_view instance) {
  const auto sep = instance.find("://");
  return sep == std::string_view::npos ? instance : instance.substr(sep + 3);
}

// Tells a link to a page within a repository from a repository address, by words the forge uses in
// its page paths. A match in one segment is enough, and case is ignored.
bool looksLikeWebResourcePath(const std::vector<std::string>& segments) {
  static constexpr std::array<std::string_view, 23> words = {
      "raw",      "src",      "tags",     "tree",     "wiki",     "pull",       "blob",      "forks",
      "pulls",    "stars",    "commit",   "issues",   "labels",   "actions",    "commits",   "compare",
      "releases", "settings", "watchers", "packages", "projects", "activities", "milestones"};
  for (const auto& seg : segments)
    for (auto w : words)
      if (text::EqualFold(seg, w)) return true;
  return false;
}

// Recognises git's short SSH form, HOST:PATH with or without a user. A slash before the colon
// rules it out, as does a scheme.
bool scpLike(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || s.find("://") != std::string_view::npos) return false;
  const auto before = s.substr(0, colon);
  const auto after = s.substr(colon + 1);
  if (before.empty() || before.find_first_of("/\\") != std::string_view::npos) return false;
  // A single letter followed by a slash after the colon is a Windows drive, as in C:/work.
  if (before.size() == 1 && !after.empty() && (after[0] == '/' || after[0] == '\\')) return false;
  // Without a user, digits after the colon are read as a port: host:3000/o/r is no SSH remote, but
  // git@host:3000/r is.
  const auto piece = after.substr(0, after.find('/'));
  if (before.find('@') == std::string_view::npos && !piece.empty() &&
      piece.find_first_not_of("0123456789") == std::string_view::npos)
    return false;
  return true;
}

// Strips the outer slashes and keeps the inner ones: "/a/b//" becomes "a/b".
std::string trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Prefers the configured SSH host and otherwise derives one from the instance's own address.
std::string sshHostOf(const std::string& url, const Host& h) {
  return h.SSHHost.empty() ? DefaultSSHHost(url) : h.SSHHost;
}

// Builds the error for an SSH remote that fits no instance. It compares host names without ports,
// so an instance that differs just in its port can be suggested; with none or several such
// instances, the name stays empty.
Error sshRemoteError(const url::URL& u, const std::string& endpoint, const Instances& instances) {
  if (endpoint.empty()) return Error::Make<SSHRemoteError>();
  std::vector<std::string> found;
  const std::string remoteHost = u.Hostname();
  for (const auto& [key, h] : instances) {
    auto parsed = url::Parse("ssh://" + sshHostOf(key, h));
    if (parsed && text::EqualFold(parsed->Hostname(), remoteHost)) found.push_back(key);
  }
  return Error::Make<SSHRemoteError>(endpoint, found.size() == 1 ? found[0] : std::string(), false);
}

std::string quoteOrFail(std::string_view s) { return text::Quote(s); }

}  // namespace

// Requires exactly one slash: "o/r" passes, while "o" and "o/r/x" do not.
bool ValidSlug(std::string_view s) {
  const auto slash = s.find('/');
  if (slash == std::string_view::npos) return false;
  const auto owner = s.substr(0, slash);
  const auto name = s.substr(slash + 1);
  return name.find('/') == std::string_view::npos && validPiece(owner) && validPiece(name);
}

bool RemoteIsSSH(std::string_view s) { return s.starts_with("ssh://") || scpLike(s); }

Result<url::URL> ParseRemote(std::string_view s) {
  if (scpLike(s)) {
    const auto colon = s.find(':');
    return url::Parse("ssh://" + std::string(s.substr(0, colon)) + "/" + std::string(s.substr(colon + 1)));
  }
  return url::Parse(s);
}

std::string WithoutCredentials(std::string_view s) {
  // Without a scheme the text comes back unchanged, so the short SSH form keeps its user.
  if (s.find("://") == std::string_view::npos) return std::string(s);
  auto parsed = url::Parse(s);
  // When parsing fails, an "@" may mean credentials that cannot be located, so the whole text is
  // withheld.
  if (!parsed) return s.find('@') != std::string_view::npos ? std::string() : std::string(s);
  url::URL u = *parsed;
  // SSH needs the user name to log in, so just the password goes. For other schemes the user part
  // may itself be a token and is removed whole.
  if (u.scheme == "ssh" && u.user) {
    u.user->has_password = false;
    u.user->password.clear();
  } else {
    u.user.reset();
  }
  u.raw_query.clear();
  u.force_query = false;
  u.fragment.clear();
  return u.String();
}

// Works on the text alone, so it also answers for addresses that do not parse. In u:p@h the colon
// comes before the "@" and the result is true; in u@h:22 it comes after, and it is false.
bool HoldsPassword(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  const auto authority = address.substr(0, address.find_first_of("/?#"));
  // The last "@" is used because a password may hold one itself.
  const auto at = authority.rfind('@');
  return at != std::string_view::npos && authority.find(':') < at;
}

// Leaves out the port, which belongs to the web address and not to SSH. An address that does not
// parse gives an empty string.
std::string DefaultSSHHost(std::string_view instanceURL) {
  auto parsed = url::Parse(instanceURL);
  if (!parsed) return "";
  std::string host = parsed->Hostname();
  // Hostname returns an IPv6 address without its brackets; they must go back on, or its colons
  // would read as a port.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host;
}

namespace {
// Gives the messages below the setting's name and environment variable from one key entry, so the
// texts follow it.
constexpr const auto& sshHostKey = InstanceKey("ssh_host");
}  // namespace

// The wording depends on what is known: without an endpoint there is no advice, and with one the
// text names the instance where possible and ends in the matching fix.
std::string SSHRemoteError::Message() const {
  if (Endpoint.empty()) return "SSH remote does not match a configured instance";
  if (Environment)
    return fmt::format("SSH remote does not match a configured instance; if {} is the SSH host of {}, {}", Endpoint,
                       Instance.empty() ? "the VORNA_TOKEN instance" : Instance, Fix());
  if (!Instance.empty())
    return fmt::format("SSH remote does not match a configured instance; if {} is the SSH host of {}, run {}", Endpoint,
                       Instance, Fix());
  return fmt::format(
      "SSH remote does not match a configured instance; if {} is an instance's SSH host, run {}, or set "
      "{} with VORNA_TOKEN",
      Endpoint, Fix(), sshHostKey.environment);
}

std::string SSHRemoteError::Fix() const {
  if (Environment) return fmt::format("set {}={}", sshHostKey.environment, Endpoint);
  // Without a known instance the command shows the word URL for the user to fill in.
  return fmt::format("vn config set {} {} --host {}", sshHostKey.name, Endpoint, Instance.empty() ? "URL" : Instance);
}

// Finds the instance and the slug for a repository address. Queries, fragments and schemes other
// than http, https and ssh are refused first. Configured instances are tried next, and only a web
// URL whose host matched none of them is split by its shape.
Result<RepositoryLocation> RepositoryURL(std::string_view textIn, const Instances& instances) {
  auto parsed = ParseRemote(textIn);
  if (!parsed || parsed->host.empty() || !parsed->raw_query.empty() || parsed->force_query ||
      !parsed->fragment.empty() || (parsed->scheme != "https" && parsed->scheme != "http" && parsed->scheme != "ssh"))
    return Fail(errors::New("invalid repository URL"));
  const url::URL& u = *parsed;
  const bool ssh = u.scheme == "ssh";
  // A user name is allowed for SSH, where it is part of the login; a password is refused
  // everywhere.
  if (u.user && (!ssh || u.user->has_password)) return Fail(errors::New("repository URLs must not embed credentials"));

  std::string path = trimSlashes(u.path);
  bool hadGit = false;
  // The suffix is remembered because it marks a clone URL, which later skips the check for page
  // paths.
  if (path.ends_with(".git")) {
    path.resize(path.size() - 4);
    hadGit = true;
  }
  auto endpoint = SSHEndpoint(u.host);

  const std::string* best = nullptr;
  std::size_t bestLen = 0;
  std::string bestSlug;
  bool matched = false;
  for (const auto& [key, h] : instances) {
    auto inst = url::Parse(key);
    if (!inst) continue;
    const std::string base = trimSlashes(inst->path);
    bool match = false;
    if (ssh && endpoint) {
      auto instEndpoint = SSHEndpoint(sshHostOf(key, h));
      match = instEndpoint && *instEndpoint == *endpoint;
    }
    if (!match) match = u.scheme == inst->scheme && text::EqualFold(u.host, inst->host);
    if (!match) continue;
    // Noted before the path is looked at, so that a known host with an unfitting path is an error
    // and not taken for a new instance.
    matched = true;
    std::string candidate;
    // An SSH path does not include the instance's base path, so it is the slug as it stands. For
    // the web, base "git" turns "git/o/r" into "o/r".
    if (ssh || base.empty()) {
      candidate = path;
    } else if (path.starts_with(base + "/")) {
      candidate = path.substr(base.size() + 1);
    } else {
      continue;
    }
    // This also sorts out bases: for "git/o/r" an instance at the root would leave three parts and
    // is passed over.
    if (!ValidSlug(candidate)) continue;
    if (best && ssh && *best != key) return Fail(ErrSSHRemoteAmbiguous);
    if (best && base.size() == bestLen && *best != key) return Fail(ErrRepositoryURLAmbiguous);
    if (!best || base.size() > bestLen) {
      best = &key;
      bestLen = base.size();
      bestSlug = candidate;
    }
  }
  if (best) return RepositoryLocation{*best, bestSlug};
  // An SSH address does not reveal the web address of its instance, so nothing is guessed here.
  if (ssh) return Fail(sshRemoteError(u, endpoint ? *endpoint : std::string(), instances));
  auto ambiguous = [] { return errors::New("repository URL path is ambiguous; use owner/repository or a clone URL"); };
  if (matched) return Fail(ambiguous());

  const auto segments = text::Split(path, "/");
  if (segments.size() < 2) return Fail(errors::New("repository URL requires owner/repository"));
  // With no instance to go by, the last two segments are the repository and those before them the
  // base path: "git/o/r" gives "o/r" under "/git".
  const std::string slug = segments[segments.size() - 2] + "/" + segments.back();
  // Segments from the third on are checked for page words. "o/r/issues" would otherwise become the
  // repository "r/issues" under the base "o".
  if (!ValidSlug(slug) ||
      (!hadGit && looksLikeWebResourcePath(std::vector<std::string>(segments.begin() + 2, segments.end()))))
    return Fail(ambiguous());
  url::URL instance;
  instance.scheme = u.scheme;
  instance.host = u.host;
  instance.SetDecodedPath("/" + text::Join(std::vector<std::string>(segments.begin(), segments.end() - 2), "/"));
  auto host = NormalizeHost(instance.String());
  if (!host) return Fail(host.error());
  return RepositoryLocation{*host, slug};
}

// Credentials are removed first because RepositoryURL refuses them, and a remote in git's
// configuration may hold some.
Result<RepositoryLocation> RemoteRepository(std::string_view remote, const Instances& instances) {
  return RepositoryURL(WithoutCredentials(remote), instances);
}

// Resolves a host given by the user to an instance address. With a scheme it is just normalised;
// without one a configured instance is preferred, which also supplies the scheme, and an unknown
// host gets https.
Result<std::string> ResolveHost(std::string_view textIn, const Instances& instances) {
  const std::string_view trimmed = text::TrimSpace(textIn);
  if (trimmed.find("://") != std::string_view::npos) return NormalizeHost(trimmed);
  std::string_view bare = trimmed;
  if (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
  std::vector<std::string> found;
  for (const auto& [key, h] : instances)
    if (text::EqualFold(bareInstance(key), bare)) found.push_back(key);
  if (found.size() == 1) return found[0];
  // The bare address fits several configured keys, so choosing one would mean guessing the scheme.
  if (found.size() > 1)
    return Fail(
        errors::Format("instance {} is configured for both http and https; include the scheme", quoteOrFail(trimmed)));
  auto host = NormalizeHost("https://" + std::string(trimmed));
  // Must come before the next check, whose message quotes the input and would print the password.
  if (!host && HoldsPassword(trimmed))
    return Fail(errors::New("invalid instance: an instance address cannot hold a password"));
  if (!host)
    return Fail(errors::Format("invalid instance {}: use HOST[:PORT][/PATH] or an http(s) URL", text::Quote(trimmed)));
  return host;
}

// Reads the forms a user may type: a URL or SSH remote, a name alone, OWNER/REPO, or a host in
// front of these two. Host or owner stay empty when they were not given.
Result<RepositoryRef> ParseRepository(std::string_view textIn, const Instances& instances) {
  const std::string_view trimmed = text::TrimSpace(textIn);
  if (trimmed.find("://") != std::string_view::npos || scpLike(trimmed)) {
    auto loc = RepositoryURL(trimmed, instances);
    if (!loc) return Fail(loc.error());
    const auto slash = loc->Slug.find('/');
    return RepositoryRef{loc->Host, loc->Slug.substr(0, slash), loc->Slug.substr(slash + 1)};
  }
  std::string t(trimmed);
  if (t.ends_with(".git")) t.resize(t.size() - 4);
  const auto segments = text::Split(t, "/");
  if (segments.size() == 1 && validPiece(segments[0])) return RepositoryRef{"", "", segments[0]};
  if (segments.size() == 2 && ValidSlug(t)) return RepositoryRef{"", segments[0], segments[1]};
  if (segments.size() >= 3) {
    // The lowered copy serves the comparison; the slug is cut from the original text and so keeps
    // its case.
    const std::string lower = text::ToLower(t);
    const std::string* winner = nullptr;
    std::size_t winnerLen = 0;
    for (const auto& [key, h] : instances) {
      const std::string bare = text::ToLower(bareInstance(key));
      // The added slash makes the match end at a segment, so "host" does not match "hosting/o/r".
      if (!lower.starts_with(bare + "/")) continue;
      const std::string rest = t.substr(bare.size() + 1);
      if (!ValidSlug(rest)) continue;
      if (winner && bare.size() == winnerLen && *winner != key)
        return Fail(errors::Format("instance {} is configured for both http and https; include the scheme",
                                   text::Quote(bareInstance(key))));
      if (!winner || bare.size() > winnerLen) {
        winner = &key;
        winnerLen = bare.size();
      }
    }
    if (winner) {
      const std::string rest = t.substr(winnerLen + 1);
      const auto slash = rest.find('/');
      return RepositoryRef{*winner, rest.substr(0, slash), rest.substr(slash + 1)};
    }
    // No configured instance fits, so with exactly three parts the first is tried as a host. If it
    // does not resolve, the general error below is returned.
    if (segments.size() == 3 && ValidSlug(segments[1] + "/" + segments[2])) {
      if (auto host = ResolveHost(segments[0], instances)) return RepositoryRef{*host, segments[1], segments[2]};
    }
  }
  return Fail(errors::Format("invalid repository {}: use OWNER/REPO, HOST/OWNER/REPO or a URL", text::Quote(trimmed)));
}

}  // namespace vn::settings
