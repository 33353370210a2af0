// The package registry of one user or organisation: packages, versions and
// their files, links to repositories, and uploads to generic packages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/packages.h"

namespace vn::services {

// One version of a package.
struct Package {
  std::int64_t ID = 0;
  std::string Owner;
  std::string Type;
  std::string Name;
  std::string Version;
  std::string Repository;  // "owner/name" of the linked repository
  std::string Creator;
  std::string URL;
  std::optional<std::string> CreatedAt;
};
VN_RECORD(Package, VN_FIELD(ID, "id"), VN_FIELD(Owner, "owner"), VN_FIELD(Type, "type"), VN_FIELD(Name, "name"),
          VN_FIELD(Version, "version"), VN_FIELD(Repository, "repository"), VN_FIELD(Creator, "creator"),
          VN_FIELD(URL, "url"), VN_FIELD(CreatedAt, "created_at,date-time"));

struct PackageFile {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string SHA256;
};
VN_RECORD(PackageFile, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(SHA256, "sha256"));

Package packageFrom(const sdk::Package& p);

struct PackageListOptions {
  std::string Type{};
  std::string Query{};
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
};

struct Packages {
  transport::Client Client;
  std::string Owner;

  Result<Page<Package>> List(const Ctx& ctx, const PackageListOptions& opt) const;
  Result<Page<Package>> Versions(const Ctx& ctx, const std::string& type, const std::string& name, std::int64_t limit,
                                 std::int64_t page) const;
  // An empty version: the latest.
  Result<Package> View(const Ctx& ctx, const std::string& type, const std::string& name,
                       const std::string& version) const;
  Result<std::vector<PackageFile>> Files(const Ctx& ctx, const std::string& type, const std::string& name,
                                         const std::string& version) const;
  // An empty version: every version.
  Error Delete(const Ctx& ctx, const std::string& type, const std::string& name, const std::string& version) const;
  // An empty repository unlinks; whether anything changed.
  Result<bool> Link(const Ctx& ctx, const std::string& type, const std::string& name,
                    const std::string& repository) const;
  // Refuses names the version already holds (ignoring case) before anything
  // is uploaded.
  Error CheckGenericUpload(const Ctx& ctx, const std::string& name, const std::string& version,
                           const std::vector<std::string>& files) const;
  Error UploadGeneric(const Ctx& ctx, const std::string& name, const std::string& version, const std::string& file,
                      transport::BodyPtr body) const;

 private:
  std::string key(const std::string& type, const std::string& name, const std::string& version = {}) const;
  Error checkRegistryAccount() const;
};

}  // namespace vn::services
