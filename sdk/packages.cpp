/*
 * Turns package calls into HTTP requests and their replies into Answer values. Each service method
 * first escapes and checks its path arguments in place and, if one is bad, returns through noSend
 * without touching the network. Reads then go through parsed, which yields records, while deletes
 * and links go through the client's status-only request. The upload stands apart: it uses a root
 * path, streams its body, and checks the status and closes the response itself.
 */
#include "sdk/packages.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {
namespace {

// Shared by both list calls. The path must already be escaped, since it is joined to the query as
// it stands. The page size serves only listCapacity; the limit the server sees is the one inside
// the query.
Answer<std::vector<Package>> listPackages(Client& c, const Context& ctx, const std::string& path,
                                          const transport::QueryValues& query, int pageSize) {
  return parsed<std::vector<Package>>(c, ctx, "GET", path + "?" + encodeQuery(query), nullptr, nullptr,
                                      listCapacity(pageSize));
}

}  // namespace

transport::QueryValues ListPackagesOptions::getURLQuery() const {
  auto q = List.getURLQuery();
  // An empty filter is left out altogether rather than sent as "type=". With Type "generic" and no
  // Q, the query holds the paging and type=generic.
  if (!Type.empty()) q["type"] = {Type};
  if (!Q.empty()) q["q"] = {Q};
  return q;
}

Answer<std::vector<Package>> PackagesService::ListPackages(const Context& ctx, std::string owner,
                                                           ListPackagesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner})) return noSend<std::vector<Package>>(err);
  // Has to run before the next line, which reads the paging twice, for the query and for the
  // capacity. It changes this method's own copy of the options, not the caller's.
  opt.List.setDefaults();
  return listPackages(*client, ctx, fmt::format("/packages/{}", owner), opt.getURLQuery(), opt.List.PageSize);
}

Answer<std::vector<Package>> PackagesService::ListPackageVersions(const Context& ctx, std::string owner,
                                                                  std::string type, std::string name,
                                                                  ListPackagesOptions opt) {
  // Each argument becomes one segment, so a slash inside a package name is escaped and does not
  // add a path level.
  if (auto err = escapeValidatePathSegments({&owner, &type, &name})) return noSend<std::vector<Package>>(err);
  opt.List.setDefaults();
  return listPackages(*client, ctx, fmt::format("/packages/{}/{}/{}", owner, type, name), opt.List.getURLQuery(),
                      opt.List.PageSize);
}

Answer<Package> PackagesService::GetPackage(const Context& ctx, std::string owner, std::string type, std::string name,
                                            std::string version) {
  if (auto err = escapeValidatePathSegments({&owner, &type, &name, &version})) return noSend<Package>(err);
  return parsed<Package>(*client, ctx, "GET", fmt::format("/packages/{}/{}/{}/{}", owner, type, name, version));
}

Answer<Package> PackagesService::GetLatestPackage(const Context& ctx, std::string owner, std::string type,
                                                  std::string name) {
  if (auto err = escapeValidatePathSegments({&owner, &type, &name})) return noSend<Package>(err);
  // The "-" stands where GetPackage puts the version, which keeps "latest" from being read as one.
  return parsed<Package>(*client, ctx, "GET", fmt::format("/packages/{}/{}/{}/-/latest", owner, type, name));
}

Answer<std::vector<PackageFile>> PackagesService::ListPackageFiles(const Context& ctx, std::string owner,
                                                                   std::string type, std::string name,
                                                                   std::string version) {
  if (auto err = escapeValidatePathSegments({&owner, &type, &name, &version}))
    return noSend<std::vector<PackageFile>>(err);
  return parsed<std::vector<PackageFile>>(*client, ctx, "GET",
                                          fmt::format("/packages/{}/{}/{}/{}/files", owner, type, name, version));
}

Answer<> PackagesService::DeletePackage(const Context& ctx, std::string owner, std::string type, std::string name,
                                        std::string version) {
  // The check matters most here: with an empty version the path would shrink to that of
  // DeleteAllPackageVersions plus a slash.
  if (auto err = escapeValidatePathSegments({&owner, &type, &name, &version})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/packages/{}/{}/{}/{}", owner, type, name, version), nullptr, nullptr);
}

Answer<> PackagesService::DeleteAllPackageVersions(const Context& ctx, std::string owner, std::string type,
                                                   std::string name) {
  if (auto err = escapeValidatePathSegments({&owner, &type, &name})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/packages/{}/{}/{}", owner, type, name),
                                               nullptr, nullptr);
}

Answer<> PackagesService::LinkPackage(const Context& ctx, std::string owner, std::string type, std::string name,
                                      std::string repo) {
  // The repository is one segment without an owner of its own. All the data is in the path, so the
  // POST has no body.
  if (auto err = escapeValidatePathSegments({&owner, &type, &name, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/packages/{}/{}/{}/-/link/{}", owner, type, name, repo), nullptr, nullptr);
}

Answer<> PackagesService::UnlinkPackage(const Context& ctx, std::string owner, std::string type, std::string name) {
  if (auto err = escapeValidatePathSegments({&owner, &type, &name})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/packages/{}/{}/{}/-/unlink", owner, type, name), nullptr, nullptr);
}

Answer<> PackagesService::UploadGenericPackageFile(const Context& ctx, std::string owner, std::string name,
                                                   std::string version, std::string file, transport::BodyPtr body) {
  if (auto err = escapeValidatePathSegments({&owner, &name, &version, &file})) return noSend<None>(err);
  // The path spells out /api/packages because this request bypasses the REST prefix that the
  // client adds elsewhere. The body is moved, so it cannot be sent a second time.
  auto r = client->doRootRequest(ctx, "PUT",
                                 fmt::format("/api/packages/{}/generic/{}/{}/{}", owner, name, version, file), nullptr,
                                 std::move(body));
  // No response exists in this case, so the answer carries only the error.
  if (!r) return noSend<None>(r.error());
  auto st = Client::statusCodeToErr(**r);
  // The response is returned along with the error, so the caller can still read the status.
  if (st.Err) return {{}, *r, st.Err};
  // Closing the body is the last step, and its result becomes the answer's error: an accepted
  // upload still reports one if Close fails.
  return {{}, *r, (*r)->HTTP->body->Close()};
}

}  // namespace vn::sdk
