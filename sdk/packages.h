// The package registry: an owner's packages, their versions and files, links
// to repositories, and uploads of generic package files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/transport/http.h"
#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

// A declaration is enough because the service stores only a pointer; packages.cpp includes the
// full class.
class Client;

struct ListPackagesOptions {
  ListOptions List;
  std::string Type;
  std::string Q;
  // Adds the type and q filters to the paging when they are not empty. It is const and takes the
  // paging as it finds it, so setDefaults has to be called on List beforehand.
  transport::QueryValues getURLQuery() const;
};

// One version of a package.
struct Package {
  std::int64_t ID = 0;
  // The optional records may be unset after decoding; test them before use.
  std::optional<User> Owner;
  // The type is fully qualified because the member has the same name and would otherwise hide it
  // within the struct.
  std::optional<::vn::sdk::Repository> Repository;
  std::optional<User> Creator;
  std::string Type;
  std::string Name;
  std::string Version;
  std::string HTMLURL;
  Time CreatedAt;
};
VN_RECORD(Package, VN_FIELD(ID, "id"), VN_FIELD(Owner, "owner"), VN_FIELD(Repository, "repository"),
          VN_FIELD(Creator, "creator"), VN_FIELD(Type, "type"), VN_FIELD(Name, "name"), VN_FIELD(Version, "version"),
          VN_FIELD(HTMLURL, "html_url"), VN_FIELD(CreatedAt, "created_at"));

// The digests are plain strings taken from the reply; the service does not compare them with any
// content.
struct PackageFile {
  std::int64_t ID = 0;
  std::int64_t Size = 0;
  std::string Name;
  std::string MD5;
  std::string SHA1;
  std::string SHA256;
  std::string SHA512;
};
VN_RECORD(PackageFile, VN_FIELD(ID, "id"), VN_FIELD(Size, "size"), VN_FIELD(Name, "name"), VN_FIELD(MD5, "md5"),
          VN_FIELD(SHA1, "sha1"), VN_FIELD(SHA256, "sha256"), VN_FIELD(SHA512, "sha512"));

// The strings are taken by value because the methods escape them in place. Pass them raw: an
// argument escaped beforehand would have its percent signs escaped again.
class PackagesService {
 public:
  explicit PackagesService(Client* c) : client(c) {}
  // Not owned, and used by each call without a null test, so it must point to a client that
  // outlives the service.
  Client* client;

  Answer<std::vector<Package>> ListPackages(const Context& ctx, std::string owner, ListPackagesOptions opt);
  // Only the paging of `opt` is sent.
  Answer<std::vector<Package>> ListPackageVersions(const Context& ctx, std::string owner, std::string type,
                                                   std::string name, ListPackagesOptions opt);
  Answer<Package> GetPackage(const Context& ctx, std::string owner, std::string type, std::string name,
                             std::string version);
  Answer<Package> GetLatestPackage(const Context& ctx, std::string owner, std::string type, std::string name);
  Answer<std::vector<PackageFile>> ListPackageFiles(const Context& ctx, std::string owner, std::string type,
                                                    std::string name, std::string version);
  Answer<> DeletePackage(const Context& ctx, std::string owner, std::string type, std::string name,
                         std::string version);
  // Differs from DeletePackage only in lacking a version, and removes the whole package name.
  Answer<> DeleteAllPackageVersions(const Context& ctx, std::string owner, std::string type, std::string name);
  // Takes the repository's bare name, since a slash in "owner/repo" would be escaped into the
  // single segment.
  Answer<> LinkPackage(const Context& ctx, std::string owner, std::string type, std::string name, std::string repo);
  Answer<> UnlinkPackage(const Context& ctx, std::string owner, std::string type, std::string name);
  // PUTs `body` as it is (streamed, no content type) to the generic registry
  // outside the REST API.
  Answer<> UploadGenericPackageFile(const Context& ctx, std::string owner, std::string name, std::string version,
                                    std::string file, transport::BodyPtr body);
};

}  // namespace vn::sdk
