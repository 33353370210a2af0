// Files attached to issues and pull requests.
#include <fmt/format.h>

#include "internal/services/attachments.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "sdk/core.h"

namespace vn::services {

Result<IssueAttachment> Issues::UploadAttachment(const Ctx& ctx, std::int64_t number, const std::string& name,
                                                 transport::BodyPtr reader) const {
  auto parts = splitRepository(Repository);
  Error bad = parts ? Error() : parts.error();
  std::string owner, repo;
  if (parts) {
    owner = parts->first;
    repo = parts->second;
    // Escaped and checked like every other path, so that the repository
    // text cannot change where the upload goes.
    bad = sdk::escapeValidatePathSegments({&owner, &repo});
  }
  if (bad) {
    if (reader) (void)reader->Close();
    return Fail(bad);
  }
  auto got = uploadAttachment(ctx, Client, fmt::format("repos/{}/{}/issues/{}/assets", owner, repo, number), name,
                              std::move(reader));
  if (!got) return Fail(issueError(ctx, Client, Repository, Pulls, got.error(), number));
  return got;
}

}  // namespace vn::services
