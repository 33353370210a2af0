// The output records of attachments and release assets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"

namespace vn::services {

// An attachment of an issue, pull request or comment, and a release asset:
// one shape.
struct IssueAttachment {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::int64_t DownloadCount = 0;
};
VN_RECORD(IssueAttachment, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(DownloadCount, "download_count"));

struct ReleaseAsset {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::int64_t DownloadCount = 0;
};
VN_RECORD(ReleaseAsset, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(DownloadCount, "download_count"));

}  // namespace vn::services
