// The releases of a repository, the tags they stand on as far as releases
// need them, and the files attached to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/attachments.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/records/attachment.h"
#include "internal/transport/client.h"
#include "sdk/releases.h"

namespace vn::services {

struct Release {
  std::int64_t ID = 0;
  std::string Tag;
  std::string Target;
  std::string Title;
  std::string Body;
  std::string URL;
  bool Draft = false;
  bool Prerelease = false;
  std::string Author;
  std::vector<ReleaseAsset> Assets;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> PublishedAt;

  // The publication time, or the creation time for a draft; "" when unknown.
  std::string When() const;
};
VN_RECORD(Release, VN_FIELD(ID, "id"), VN_FIELD(Tag, "tag"), VN_FIELD(Target, "target"), VN_FIELD(Title, "title"),
          VN_FIELD(Body, "body"), VN_FIELD(URL, "url"), VN_FIELD(Draft, "draft"), VN_FIELD(Prerelease, "prerelease"),
          VN_FIELD(Author, "author"), VN_FIELD(Assets, "assets"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(PublishedAt, "published_at,date-time"));

Release releaseFrom(const sdk::Release& r);
ReleaseAsset releaseAssetFrom(const sdk::Attachment& a);

struct ReleaseListOptions {
  bool ExcludeDrafts = false;
  bool ExcludePrereleases = false;
  std::string Order;  // "" (the server's), "asc" or "desc"
};

// The fields of a create or an edit; an absent one is not given.
struct ReleaseOptions {
  std::optional<std::string> Tag;
  std::optional<std::string> Target;
  std::optional<std::string> Title;
  std::optional<std::string> Body;
  std::optional<bool> Draft;
  std::optional<bool> Prerelease;
};
VN_RECORD(ReleaseOptions, VN_FIELD(Tag, "tag_name"), VN_FIELD(Target, "target_commitish"), VN_FIELD(Title, "name"),
          VN_FIELD(Body, "body"), VN_FIELD(Draft, "draft"), VN_FIELD(Prerelease, "prerelease"));

struct Releases {
  transport::Client Client;
  std::string Repository;  // owner/name

  Result<Page<Release>> ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page,
                                 const ReleaseListOptions& opt) const;
  Result<Release> View(const Ctx& ctx, const std::string& tag) const;
  Result<Release> Latest(const Ctx& ctx) const;
  // The caller reads and closes the stream. `format` is "zip" or "tar.gz".
  Result<transport::BodyPtr> Archive(const Ctx& ctx, const std::string& ref, const std::string& format) const;
  Result<Release> Create(const Ctx& ctx, const ReleaseOptions& opt) const;
  Result<bool> TagExists(const Ctx& ctx, const std::string& tag) const;
  Result<std::string> TagCommit(const Ctx& ctx, const std::string& tag) const;
  Result<Release> Edit(const Ctx& ctx, const Release& current, const ReleaseOptions& opt) const;
  Error Delete(const Ctx& ctx, bool deleteTag, const Release& release) const;
  Error DeleteAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset) const;
  Result<ReleaseAsset> RenameAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset,
                                   const std::string& name) const;
  // The reader is closed.
  Result<ReleaseAsset> UploadAsset(const Ctx& ctx, std::int64_t release, const std::string& name,
                                   transport::BodyPtr reader, const uploadProgress& progress = nullptr) const;
  // The caller reads and closes the stream.
  Result<transport::BodyPtr> DownloadAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset) const;

 private:
  Result<Page<Release>> listSorted(const Ctx& ctx, std::int64_t limit, std::int64_t page,
                                   const ReleaseListOptions& opt) const;
  Error refCheck(const Ctx& ctx, const std::string& ref) const;
};

}  // namespace vn::services
