/*
 * Decides where an extension argument points and gives the fetch pipeline one interface over two
 * kinds of source, the forge and GitHub. extensionSourceFor tries the GitHub forms first and
 * otherwise resolves the argument as a repository on a configured host, with an account if one
 * applies and anonymously if not. The source classes then translate the replies of their clients
 * into shared records, so that later steps need not know which service answered. A missing release
 * is passed on as an empty optional, and other failures as errors.
 */
#include "internal/app/extension/extension_sources.h"

#include <fmt/format.h>

#include "internal/app/auth/auth.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/services/releases.h"
#include "internal/services/repositories.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

namespace github = extensions::github;

// git consults no credential helper the user configured.
std::vector<std::string> noCredentialHelper() { return {"-c", "credential.helper="}; }

// Removes one trailing slash and then .git, in that order, so both o/r.git and o/r.git/ become
// o/r.
std::string_view dropSuffix(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (text::HasSuffix(s, ".git")) s.remove_suffix(4);
  return s;
}

// The digest is left empty, which makes publishedDigest look for checksums.txt.
extensionRelease releaseOf(const services::Release& r) {
  extensionRelease out{r.ID, r.Tag, {}};
  for (const auto& a : r.Assets) out.assets.push_back(extensionAsset{a.ID, a.Name, a.Size, "", a.URL});
  return out;
}

}  // namespace

// Has three outcomes: a parsed owner and repository, a default value with github unset when the
// argument has neither GitHub prefix, or a usage error when the prefix is there but the rest is
// malformed.
Result<githubRepositoryName> githubRepository(std::string_view argument) {
  const std::string https = std::string(githubWebURL) + "/";
  const std::string bare = std::string(githubWebHost) + "/";
  std::string_view rest;
  if (text::HasPrefix(argument, https)) {
    rest = argument.substr(https.size());
  } else if (text::HasPrefix(argument, bare)) {
    rest = argument.substr(bare.size());
  } else {
    return githubRepositoryName{};
  }
  rest = dropSuffix(rest);
  auto slash = rest.find('/');
  // Exactly two non-empty parts are accepted: o/r passes, while o, /r and o/r/x are refused.
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
      rest.find('/', slash + 1) == std::string_view::npos)
    return githubRepositoryName{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)), true};
  return Fail(clierr::Usage(
      fmt::format("invalid GitHub repository {}: use {}/OWNER/REPO", text::Quote(argument), githubWebURL)));
}

std::string extensionRepositoryName(std::string_view argument) {
  std::string_view rest = dropSuffix(argument);
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return ".";
  if (rest == "/") return "/";
  auto slash = rest.find_last_of('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

Result<extensionSourcePtr> extensionSourceFor(commandEnv& env, const std::string& argument) {
  // A null admit means that no host or owner is turned away.
  return extensionSourceFor(env, argument, nullptr);
}

Result<extensionSourcePtr> extensionSourceFor(
    commandEnv& env, const std::string& argument,
    const std::function<Error(const std::string&, const std::string&)>& admit) {
  auto gh = githubRepository(argument);
  if (!gh) return Fail(gh.error());
  if (gh->github) {
    // Asked before a client is created, so a refused owner causes no request to GitHub.
    if (admit) {
      if (auto err = admit(std::string(githubWebURL), gh->owner)) return Fail(err);
    }
    auto client = env.githubClient();
    return std::make_shared<githubExtensionSource>(std::move(client), gh->owner, gh->repo);
  }
  // Resolved without a client at first, because whether an account applies is known only once the
  // host is.
  targetRequest req{.needsRepo = true, .repo = argument, .repoSource = "argument"};
  auto [t, err] = env.resolveRequest(req);
  if (err) return Fail(err);
  if (admit) {
    if (auto refused = admit(t.Host, t.owner())) return Fail(refused);
  }
  auto [snap, serr] = env.loadSettings();
  if (serr) return Fail(serr);
  bool account = !t.User.empty() && t.host.Users.contains(t.User);
  // A token from the environment counts only if the host the environment names is the target
  // itself. Otherwise a token meant for one host could be used for another.
  if (!account && !env.getenv("VORNA_TOKEN").empty()) {
    auto named = settings::ResolveHost(git::EnvHost(authcmd::envOf(env)).value, snap.Hosts.Hosts);
    account = named && *named == t.Host;
  }
  if (account) {
    req.withClient = true;
    // The same request again, this time with a client for the account.
    auto [withClient, cerr] = env.resolveRequest(req);
    if (cerr) return Fail(cerr);
    // Must come before withClient is moved into the source on the next line.
    auto transport = env.gitTransport(false, withClient);
    return std::make_shared<vornaExtensionSource>(std::move(transport), std::move(withClient), false);
  }
  // Without an account the source can still be read anonymously, and the clone gets the empty
  // credential helper, so git does not draw on stored credentials.
  t.client = env.instanceClient(t.Host, "", t.host);
  return std::make_shared<vornaExtensionSource>(noCredentialHelper(), std::move(t), true);
}

// The forge ----------------------------------------------------------------

Result<extensionRepository> vornaExtensionSource::repository(const Context& ctx) const {
  auto r = services::Repositories{*t.client}.View(ctx, t.Repo);
  if (!r) return Fail(r.error());
  extensionRepository out{r->ID, "", r->Name, r->DefaultBranch, r->URL, r->CloneURL};
  // The owner is the part of FullName before the slash: o/vn-hello gives o and vn-hello. Without a
  // slash the whole string becomes the owner and the name stays as reported.
  auto slash = r->FullName.find('/');
  out.owner = r->FullName.substr(0, slash);
  if (slash != std::string::npos) out.name = r->FullName.substr(slash + 1);
  return out;
}

Result<std::optional<extensionRelease>> vornaExtensionSource::release(const Context& ctx,
                                                                      const std::string& tag) const {
  services::Releases releases{*t.client, t.Repo};
  auto r = tag.empty() ? releases.Latest(ctx) : releases.View(ctx, tag);
  if (!r) {
    // Only a 404 means that there is no release, which lets resolveExtension go on with a branch.
    // Other errors, such as a refused login, must not pass for that.
    if (services::hasStatus(r.error(), 404)) return std::nullopt;
    return Fail(r.error());
  }
  return releaseOf(*r);
}

Result<std::string> vornaExtensionSource::commit(const Context& ctx, const std::string& ref) const {
  return services::Repositories{*t.client}.Commit(ctx, t.Repo, ref);
}

Result<extensionFile> vornaExtensionSource::file(const Context& ctx, const std::string& commit,
                                                 const std::string& path) const {
  auto f = services::Repositories{*t.client}.File(ctx, t.Repo, commit, path);
  if (!f) return Fail(f.error());
  // A file that does not exist is reported through Found and is not an error.
  return extensionFile{std::move(f->Bytes), f->Found};
}

Result<services::StreamPtr> vornaExtensionSource::download(const Context& ctx, const extensionRelease& release,
                                                           const extensionAsset& asset) const {
  // Fetches by the two IDs; the asset's URL is not used here.
  return services::Releases{*t.client, t.Repo}.DownloadAsset(ctx, release.id, asset.id);
}

Result<std::vector<std::string>> vornaExtensionSource::cloneArgs() const { return transport; }

// GitHub -------------------------------------------------------------------

Result<extensionRepository> githubExtensionSource::repository(const Context& ctx) const {
  auto r = client.Repository(ctx, owner, repo);
  if (!r) {
    // The message names the repository, and the original error is kept as the cause.
    if (errors::Is(r.error(), github::errNotFoundOnGitHub))
      return Fail(errors::WithCause(fmt::format("repository {}/{} not found on GitHub", owner, repo), r.error()));
    return Fail(r.error());
  }
  return extensionRepository{r->ID, r->Owner.Login, r->Name, r->DefaultBranch, r->HTMLURL, r->CloneURL};
}

Result<std::optional<extensionRelease>> githubExtensionSource::release(const Context& ctx,
                                                                       const std::string& tag) const {
  // An empty tag is passed through, and the client then asks for the latest release.
  auto r = client.Release(ctx, owner, repo, tag);
  if (!r) {
    if (errors::Is(r.error(), github::errNotFoundOnGitHub)) return std::nullopt;
    return Fail(r.error());
  }
  // The IDs are 0 because downloads from GitHub go by URL. The digest is taken over from the
  // asset, and when present it spares the reading of checksums.txt.
  extensionRelease out{0, r->Tag, {}};
  for (const auto& asset : r->Assets)
    out.assets.push_back(extensionAsset{0, asset.Name, asset.Size, asset.SHA256(), asset.URL});
  return out;
}

Result<std::string> githubExtensionSource::commit(const Context& ctx, const std::string& ref) const {
  return client.Commit(ctx, owner, repo, ref);
}

Result<extensionFile> githubExtensionSource::file(const Context& ctx, const std::string& commit,
                                                  const std::string& path) const {
  auto f = client.File(ctx, owner, repo, commit, path);
  if (!f) return Fail(f.error());
  return extensionFile{std::move(f->Bytes), f->Found};
}

Result<services::StreamPtr> githubExtensionSource::download(const Context& ctx, const extensionRelease&,
                                                            const extensionAsset& asset) const {
  // The digest is left out of this request; downloadExtension does the comparison.
  return client.Download(ctx, github::Asset{asset.name, asset.size, asset.url, ""});
}

// Clones from GitHub run without the user's credential helpers.
Result<std::vector<std::string>> githubExtensionSource::cloneArgs() const { return noCredentialHelper(); }

}  // namespace vn::app
