/*
 * Reads and changes the packages of one owner through the API client, converting API records into
 * the service's own and turning failures into errors that name the owner, package or file
 * concerned. Link and the upload methods look further into the status code, because one status can
 * have several causes there. An upload is meant to be preceded by a check of the file names the
 * version already holds; both steps first refuse a client that signs its requests. The methods are
 * const and keep nothing between calls.
 */
#include "internal/services/packages.h"

#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/name_or_id.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// Copies the paging facts along with the items, so callers can still tell whether more pages
// follow and whether the total is known. An error passes through unchanged for the caller to
// classify with its own subject.
Result<Page<Package>> converted(Result<Page<sdk::Package>> got) {
  if (!got) return Fail(got.error());
  Page<Package> out;
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& p : got->Items) {
    out.Items.push_back(packageFrom(p));
  }
  return out;
}

}  // namespace

// The owner, repository and creator can be missing from the API record, and their fields then stay
// empty. Link relies on this: an empty repository means that the package is not linked.
Package packageFrom(const sdk::Package& p) {
  Package out;
  out.ID = p.ID;
  if (p.Owner) out.Owner = p.Owner->UserName;
  out.Type = p.Type;
  out.Name = p.Name;
  out.Version = p.Version;
  if (p.Repository) out.Repository = p.Repository->FullName;
  if (p.Creator) out.Creator = p.Creator->UserName;
  out.URL = p.HTMLURL;
  out.CreatedAt = timestamp(p.CreatedAt);
  return out;
}

std::string Packages::key(const std::string& type, const std::string& name, const std::string& version) const {
  std::string k = Owner + "/" + type + "/" + name;
  if (!version.empty()) k += "@" + version;
  return k;
}

// A client with a signer has no token to offer the registry, so uploads stop here with advice
// before any request is made. An empty error means that the upload may go on.
Error Packages::checkRegistryAccount() const {
  if (!Client.Signer) return {};
  return errors::New(
      "Vorna's package registry does not accept SSH key accounts; log in with a token to upload packages: "
      "vn auth login --with-token");
}

Result<Page<Package>> Packages::List(const Ctx& ctx, const PackageListOptions& opt) const {
  auto got = converted(callPage<sdk::Package>(ctx, Client, opt.Limit, opt.Page,
                                              [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
                                                sdk::ListPackagesOptions o;
                                                o.List = list;
                                                o.Type = opt.Type;
                                                o.Q = opt.Query;
                                                return api.Packages.ListPackages(c, Owner, o);
                                              }));
  // The request names nothing but the owner, so a "not found" answer is reported against the
  // owner.
  if (!got) return Fail(Classify(got.error(), "owner", Owner, ""));
  return got;
}

Result<Page<Package>> Packages::Versions(const Ctx& ctx, const std::string& type, const std::string& name,
                                         std::int64_t limit, std::int64_t page) const {
  auto got = converted(callPage<sdk::Package>(ctx, Client, limit, page,
                                              [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
                                                sdk::ListPackagesOptions o;
                                                o.List = list;
                                                return api.Packages.ListPackageVersions(c, Owner, type, name, o);
                                              }));
  // The message names the package without a version, since the request covers all of them.
  if (!got) return Fail(Classify(got.error(), "package", key(type, name), ""));
  return got;
}

Result<Package> Packages::View(const Ctx& ctx, const std::string& type, const std::string& name,
                               const std::string& version) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    // The latest version has a call of its own, so an empty version must not be passed on as part
    // of a path.
    return version.empty() ? api.Packages.GetLatestPackage(c, Owner, type, name)
                           : api.Packages.GetPackage(c, Owner, type, name, version);
  });
  if (a.Err) return Fail(Classify(a.Err, "package", key(type, name, version), ""));
  return packageFrom(a.Value);
}

// The version goes to the API as given; an empty one has no special meaning here, unlike in View
// and Delete.
Result<std::vector<PackageFile>> Packages::Files(const Ctx& ctx, const std::string& type, const std::string& name,
                                                 const std::string& version) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Packages.ListPackageFiles(c, Owner, type, name, version);
  });
  if (a.Err) return Fail(Classify(a.Err, "package", key(type, name, version), ""));
  std::vector<PackageFile> out;
  for (const auto& f : a.Value) {
    out.push_back(PackageFile{f.ID, f.Name, f.Size, f.SHA256});
  }
  return out;
}

Error Packages::Delete(const Ctx& ctx, const std::string& type, const std::string& name,
                       const std::string& version) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    // An empty version removes the whole package, so a caller that means a single version must
    // make sure it is not empty.
    return version.empty() ? api.Packages.DeleteAllPackageVersions(c, Owner, type, name)
                           : api.Packages.DeletePackage(c, Owner, type, name, version);
  });
  if (!err) return err;
  return Classify(err, "package", key(type, name, version), "");
}

// True means that the link was changed and false that it was already as asked; an error covers the
// rest. On failure the status and message are read to tell these apart, at times with a second
// request.
Result<bool> Packages::Link(const Ctx& ctx, const std::string& type, const std::string& name,
                            const std::string& repository) const {
  const bool unlink = repository.empty();
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return unlink ? api.Packages.UnlinkPackage(c, Owner, type, name)
                  : api.Packages.LinkPackage(c, Owner, type, name, repository);
  });
  if (!err) return true;
  const std::string repo = Owner + "/" + repository;
  // The pointer is null when the failure carries no API answer, so each use tests it first.
  const auto* a = apiError(err);
  // A 404 can mean the package or the repository. Only the server's message tells them apart, and
  // any other 404 falls through to the package error at the end.
  if (a && a->Status == 404 && a->RawMessage.find("repository does not exist") != std::string::npos)
    return Fail(notFound("repository", repo, "", err));
  if (a && a->Status == 400) {
    if (unlink) return false;  // it was not linked
    // A 400 on linking does not say what the package is linked to, so the latest version is
    // fetched to find out. If that fails or shows no link, the original error is reported below.
    auto latest = View(ctx, type, name, "");
    if (latest && !latest->Repository.empty()) {
      // Names are compared ignoring case: asking for "R" when "alice/r" is linked changes nothing
      // and gives false.
      if (foldEqual(latest->Repository, repo)) return false;
      return Fail(
          errors::Format("package {} is already linked to {}; unlink it first", key(type, name), latest->Repository));
    }
  }
  return Fail(Classify(err, "package", key(type, name), ""));
}

Error Packages::CheckGenericUpload(const Ctx& ctx, const std::string& name, const std::string& version,
                                   const std::vector<std::string>& files) const {
  if (Error err = checkRegistryAccount()) return err;
  auto held = Files(ctx, "generic", name, version);
  // A version that does not exist yet holds no files, so nothing can clash. Other failures are
  // returned, since the names could not be checked.
  if (!held) return IsNotFound(held.error()) ? Error() : held.error();
  for (const auto& f : *held) {
    for (const auto& local : files) {
      // Reports the name as the registry holds it: a local "README.md" against a held "readme.md"
      // gives "readme.md".
      if (foldEqual(f.Name, local)) return conflict("exists", "file", f.Name, name + "@" + version);
    }
  }
  return {};
}

Error Packages::UploadGeneric(const Ctx& ctx, const std::string& name, const std::string& version,
                              const std::string& file, transport::BodyPtr body) const {
  if (Error err = checkRegistryAccount()) return err;
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Packages.UploadGenericPackageFile(c, Owner, name, version, file, body);
  });
  if (!err) return err;
  // The earlier check cannot rule this out, as the file may have been added since; the answer is
  // the same kind of conflict.
  if (hasStatus(err, 409)) return conflict("exists", "file", file, name + "@" + version, "", err);
  // A 401 can mean a bad token or one without enough rights. If the account lookup succeeds, the
  // token itself works, so the error explains the access and scope needed; otherwise the 401 is
  // classified below.
  if (hasStatus(err, 401) && CurrentAccount(ctx, Client)) {
    return Error::Make<RefusedError>("uploading packages to " + Owner +
                                         " requires write access to its packages and a token with the write:package "
                                         "scope",
                                     err);
  }
  std::string k = Owner + "/generic/" + name;
  if (!version.empty()) k += "@" + version;
  return Classify(err, "package file", k + "/" + file, "");
}

}  // namespace vn::services
