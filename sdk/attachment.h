// Uploaded files: the record every attachment upload and read answers with.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/core.h"

namespace vn::sdk {

struct Attachment {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Size = 0;
  std::int64_t DownloadCount = 0;
  Time Created;
  std::string UUID;
  std::string DownloadURL;
};
VN_RECORD(Attachment, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Size, "size"),
          VN_FIELD(DownloadCount, "download_count"), VN_FIELD(Created, "created_at"), VN_FIELD(UUID, "uuid"),
          VN_FIELD(DownloadURL, "browser_download_url"));

// The new name of an attachment (issue, comment and release files alike).
struct EditAttachmentOptions {
  std::string Name;
};
VN_RECORD(EditAttachmentOptions, VN_FIELD(Name, "name"));

// The frame of a multipart form with one file part (field "attachment"):
// the part's head, the closing boundary and the form's content type;
// `boundary` is random when empty. A file name holding a control character
// is refused, since a line break in it would start another part header.
struct MultipartFrame {
  std::string Head;
  std::string Tail;
  std::string ContentType;  // "multipart/form-data; boundary=..."
};
Result<MultipartFrame> multipartFrame(std::string_view fileName, std::string boundary = {});

// That form as a body, read from `file` as the request goes out.
struct MultipartFile {
  transport::BodyPtr Body;
  std::string ContentType;
};
Result<MultipartFile> multipartFile(transport::BodyPtr file, std::string_view fileName, std::string boundary = {});

}  // namespace vn::sdk
