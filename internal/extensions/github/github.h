// A small read-only client of the public GitHub REST API, for installing and
// upgrading extensions hosted there. It never sends credentials.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/transport/http.h"

namespace vn::extensions::github {

struct RepositoryOwner {
  std::string Login;
};
VN_RECORD(RepositoryOwner, VN_FIELD(Login, "login"));

struct Repository {
  std::int64_t ID = 0;
  std::string Name;
  std::string DefaultBranch;
  std::string HTMLURL;
  std::string CloneURL;
  RepositoryOwner Owner;
};
VN_RECORD(Repository, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(DefaultBranch, "default_branch"),
          VN_FIELD(HTMLURL, "html_url"), VN_FIELD(CloneURL, "clone_url"), VN_FIELD(Owner, "owner"));

struct Asset {
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;
  std::string Digest;

  // Lower-case hexadecimal SHA-256 as published, or empty.
  std::string SHA256() const;
};
VN_RECORD(Asset, VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(URL, "browser_download_url"),
          VN_FIELD(Digest, "digest"));

struct Release {
  std::string Tag;
  std::vector<Asset> Assets;
};
VN_RECORD(Release, VN_FIELD(Tag, "tag_name"), VN_FIELD(Assets, "assets"));

// "not found on GitHub": test for it with errors::Is.
extern const errors::Sentinel errNotFoundOnGitHub;

struct FileContent {
  std::string Bytes;
  bool Found = false;
};

// A plain value; copies share the HTTP client, which holds no state of theirs.
struct Client {
  // The REST API root, no trailing slash.
  std::string API;
  std::shared_ptr<const transport::HTTPClient> HTTP;

  Result<github::Repository> Repository(const Context& ctx, std::string_view owner, std::string_view repo) const;
  // The latest release when tag is empty.
  Result<github::Release> Release(const Context& ctx, std::string_view owner, std::string_view repo,
                                  std::string_view tag) const;
  // The commit ID of a branch, tag or commit, as the API answers it.
  Result<std::string> Commit(const Context& ctx, std::string_view owner, std::string_view repo,
                             std::string_view ref) const;
  // A missing file is (not found, no error); content over 1 MiB is an error.
  Result<FileContent> File(const Context& ctx, std::string_view owner, std::string_view repo, std::string_view ref,
                           std::string_view path) const;
  // The asset's open body; the caller closes it and bounds what it reads.
  Result<transport::BodyPtr> Download(const Context& ctx, const Asset& asset) const;

  // Why a redirect must not be followed; via lists the earlier requests.
  Error checkRedirect(const transport::Request& next, const std::vector<transport::RequestPtr>& via) const;
  Result<transport::ResponsePtr> get(const Context& ctx, std::string_view path, std::string_view accept) const;
};

// The client of the public API.
Client New();

std::string repoPath(std::string_view owner, std::string_view repo);

}  // namespace vn::extensions::github
