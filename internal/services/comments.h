// The plain comments of one issue or pull request (both share one comment
// store on the forge).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/records/attachment.h"
#include "internal/transport/client.h"
#include "sdk/comments.h"

namespace vn::services {

struct Comment {
  std::int64_t ID = 0;
  std::string Body;
  std::string URL;
  std::string Author;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  std::int64_t IssueNumber = 0;
  bool Pull = false;  // the comment belongs to a pull request
};
VN_RECORD(Comment, VN_FIELD(ID, "id"), VN_FIELD(Body, "body"), VN_FIELD(URL, "url"), VN_FIELD(Author, "author"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(UpdatedAt, "updated_at,date-time"),
          VN_FIELD(IssueNumber, "issue_number"), VN_FIELD(Pull, "-"));

// An ID that names a timeline entry which is no plain comment (an inline
// review comment).
class NotPlainCommentError : public ErrorNode {
 public:
  NotPlainCommentError(std::int64_t id, std::string repository) : ID(id), Repository(std::move(repository)) {}
  std::string Message() const override;

  std::int64_t ID = 0;
  std::string Repository;
};

struct Comments {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // Every comment of the item, in the server's order (the last is the newest).
  Result<std::vector<Comment>> List(const Ctx& ctx, std::int64_t number) const;
  Result<services::Page<Comment>> Page(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                       std::int64_t page) const;
  Result<Comment> View(const Ctx& ctx, std::int64_t id) const;
  Result<Comment> Create(const Ctx& ctx, std::int64_t number, const std::string& body) const;
  Result<Comment> Edit(const Ctx& ctx, std::int64_t id, const std::string& body) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;

  // Attachments of one comment (issue_attachments.cpp); `number` is the
  // comment's ID.
  Result<IssueAttachment> Attachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  Result<services::Page<IssueAttachment>> Attachments(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                                      std::int64_t page) const;
  Error DeleteAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  Result<std::pair<IssueAttachment, std::function<Result<transport::BodyPtr>()>>> DownloadAttachment(
      const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  Result<IssueAttachment> RenameAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id,
                                           const std::string& name) const;
  Result<IssueAttachment> UploadAttachment(const Ctx& ctx, std::int64_t number, const std::string& name,
                                           transport::BodyPtr reader) const;

 private:
  Error itemError(const Ctx& ctx, const Error& err, std::int64_t id) const;
  Error timelineEvent(std::int64_t id, const std::string& verb) const;
};

Comment commentFrom(const sdk::Comment& c);

}  // namespace vn::services
