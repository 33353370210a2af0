// Files attached to issues, pull requests and comments: one list read whole
// and paged here, single reads, renames, deletes, uploads and downloads.
#include <fmt/format.h>

#include "internal/services/attachments.h"
#include "internal/services/comments.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"
#include "sdk/core.h"

namespace vn::services {
namespace {

std::vector<IssueAttachment> converted(const std::vector<sdk::Attachment>& list) {
  std::vector<IssueAttachment> out;
  for (const auto& a : list) out.push_back(assetFrom(a));
  return out;
}

Error attachmentError(const Error& err, std::int64_t id, const std::string& scope) {
  return Classify(err, "attachment", std::to_string(id), scope);
}

// The path below the API base of an upload, from the validated and escaped
// owner and name, so that the repository text cannot change the target.
Result<std::string> assetsPath(const std::string& repository, const std::string& rest) {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  std::string owner = parts->first, name = parts->second;
  if (auto err = sdk::escapeValidatePathSegments({&owner, &name})) return Fail(err);
  return fmt::format("repos/{}/{}/{}", owner, name, rest);
}

Result<IssueAttachment> upload(const Ctx& ctx, const transport::Client& client, const Result<std::string>& path,
                               const std::string& name, transport::BodyPtr reader) {
  if (!path) {
    if (reader) (void)reader->Close();
    return Fail(path.error());
  }
  return uploadAttachment(ctx, client, *path, name, std::move(reader));
}

AttachmentOpener opener(const Ctx& ctx, const transport::Client& client, const sdk::Attachment& a) {
  return [ctx, client, a]() { return downloadAttachment(ctx, client, a); };
}

}  // namespace

Result<Page<IssueAttachment>> attachmentPage(const std::vector<IssueAttachment>& all, std::int64_t limit,
                                             std::int64_t page) {
  return PageOf(all, limit, page);
}

// Issues -----------------------------------------------------------------------

Result<IssueAttachment> Issues::Attachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.GetIssueAttachment(c, owner, name, number, id);
                    });
  if (!r) return Fail(attachmentError(r.error(), id, fmt::format("{}#{}", Repository, number)));
  return assetFrom(*r);
}

Result<Page<IssueAttachment>> Issues::Attachments(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                                  std::int64_t page) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.ListIssueAttachments(c, owner, name, number);
                    });
  if (!r) return Fail(issueError(ctx, Client, Repository, Pulls, r.error(), number));
  return attachmentPage(converted(*r), limit, page);
}

Error Issues::DeleteAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Issues.DeleteIssueAttachment(c, owner, name, number, id);
                     });
  if (!err) return {};
  return attachmentError(err, id, fmt::format("{}#{}", Repository, number));
}

Result<std::pair<IssueAttachment, AttachmentOpener>> Issues::DownloadAttachment(const Ctx& ctx, std::int64_t number,
                                                                                std::int64_t id) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.GetIssueAttachment(c, owner, name, number, id);
                    });
  if (!r) return Fail(attachmentError(r.error(), id, fmt::format("{}#{}", Repository, number)));
  return std::pair{assetFrom(*r), opener(ctx, Client, *r)};
}

Result<IssueAttachment> Issues::RenameAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id,
                                                 const std::string& name) const {
  auto r = repoCall(
      ctx, Client, Repository, [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
        return api.Issues.EditIssueAttachment(c, owner, repo, number, id, sdk::EditAttachmentOptions{name});
      });
  if (!r) return Fail(attachmentError(r.error(), id, fmt::format("{}#{}", Repository, number)));
  return assetFrom(*r);
}

Result<IssueAttachment> Issues::UploadAttachment(const Ctx& ctx, std::int64_t number, const std::string& name,
                                                 transport::BodyPtr reader) const {
  auto got = upload(ctx, Client, assetsPath(Repository, fmt::format("issues/{}/assets", number)), name,
                    std::move(reader));
  if (!got) return Fail(issueError(ctx, Client, Repository, Pulls, got.error(), number));
  return got;
}

// Comments ---------------------------------------------------------------------

namespace {
std::string commentScope(std::int64_t id, const std::string& repository) {
  return fmt::format("comment {} on {}", id, repository);
}
}  // namespace

Result<IssueAttachment> Comments::Attachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.GetIssueCommentAttachment(c, owner, name, number, id);
                    });
  if (!r) return Fail(attachmentError(r.error(), id, commentScope(number, Repository)));
  if (!*r) return Fail(notFound("attachment", std::to_string(id), commentScope(number, Repository)));
  return assetFrom(**r);
}

Result<Page<IssueAttachment>> Comments::Attachments(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                                    std::int64_t page) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.ListIssueCommentAttachments(c, owner, name, number);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "comment", std::to_string(number)));
  return attachmentPage(converted(*r), limit, page);
}

Error Comments::DeleteAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Issues.DeleteIssueCommentAttachment(c, owner, name, number, id);
                     });
  if (!err) return {};
  return attachmentError(err, id, commentScope(number, Repository));
}

Result<std::pair<IssueAttachment, AttachmentOpener>> Comments::DownloadAttachment(const Ctx& ctx, std::int64_t number,
                                                                                  std::int64_t id) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.GetIssueCommentAttachment(c, owner, name, number, id);
                    });
  if (!r) return Fail(attachmentError(r.error(), id, commentScope(number, Repository)));
  if (!*r) return Fail(notFound("attachment", std::to_string(id), commentScope(number, Repository)));
  return std::pair{assetFrom(**r), opener(ctx, Client, **r)};
}

Result<IssueAttachment> Comments::RenameAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id,
                                                   const std::string& name) const {
  auto r = repoCall(
      ctx, Client, Repository, [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
        return api.Issues.EditIssueCommentAttachment(c, owner, repo, number, id, sdk::EditAttachmentOptions{name});
      });
  if (!r) return Fail(attachmentError(r.error(), id, commentScope(number, Repository)));
  return assetFrom(*r);
}

Result<IssueAttachment> Comments::UploadAttachment(const Ctx& ctx, std::int64_t number, const std::string& name,
                                                   transport::BodyPtr reader) const {
  return upload(ctx, Client, assetsPath(Repository, fmt::format("issues/comments/{}/assets", number)), name,
                std::move(reader));
}

}  // namespace vn::services
