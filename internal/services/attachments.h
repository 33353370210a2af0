// Files in and out: attachments of issues, pull requests and comments and
// release assets uploaded as a streamed form; attachments, assets and
// artifacts downloaded without handing credentials to a storage host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/records/attachment.h"
#include "internal/transport/client.h"
#include "sdk/attachment.h"

namespace vn::services {

// Told the number of file bytes each read of an upload passed on.
using uploadProgress = std::function<void(std::int64_t)>;

// POSTs `reader` as the form part "attachment" named `name` to `path` (below
// the API base) and returns the server's record of it. The reader is closed.
Result<IssueAttachment> uploadAttachment(const Ctx& ctx, const transport::Client& client, std::string_view path,
                                         std::string_view name, transport::BodyPtr reader,
                                         const uploadProgress& progress = nullptr);

// The form for a regular file (a File), from its current position to its
// end, that can be sent again; none for any other reader.
struct formBody {
  std::shared_ptr<transport::ReplayableBody> body;
  std::string contentType;
};
Result<std::optional<formBody>> fileUpload(std::string_view name, const transport::BodyPtr& reader,
                                           const uploadProgress& progress = nullptr);

// The error for an answer body that could not be read (`readErr`) or
// decoded (`decodeErr`): the context's error first.
Error decodeError(const Ctx& ctx, const transport::Response* resp, const Error& readErr, const Error& decodeErr);

IssueAttachment assetFrom(const sdk::Attachment& a);
// The fetch address: a release asset's download page becomes the
// instance-wide attachment route; other addresses stay.
std::string assetURL(const sdk::Attachment& a);

// The file of an attachment or release asset, through the web route.
Result<transport::BodyPtr> downloadAttachment(const Ctx& ctx, const transport::Client& client,
                                              const sdk::Attachment& a);
// A file an API path serves (an artifact archive).
Result<transport::BodyPtr> downloadAPI(const Ctx& ctx, const transport::Client& client, std::string_view path);

}  // namespace vn::services
