// Files attached to issues and to comments.
#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/issues.h"

namespace vn::sdk {
namespace {

// Expects owner and repo already escaped, as it pastes them in unchanged. For "o", "r" and 7 it
// gives /repos/o/r/issues/7/assets; an attachment id is appended by the caller.
std::string issueAssets(const std::string& owner, const std::string& repo, std::int64_t index) {
  return fmt::format("/repos/{}/{}/issues/{}/assets", owner, repo, index);
}

// A comment is addressed by its own id within the repository, with no issue index: "o", "r" and 12
// give /repos/o/r/issues/comments/12/assets.
std::string commentAssets(const std::string& owner, const std::string& repo, std::int64_t comment) {
  return fmt::format("/repos/{}/{}/issues/comments/{}/assets", owner, repo, comment);
}

// Takes over the file body and hands it on, so callers do not close it after this point.
Answer<Attachment> upload(Client& c, const Context& ctx, const std::string& path, transport::BodyPtr file,
                          std::string_view filename) {
  // The name travels twice, once in the query and once with the form part. encodeQuery escapes the
  // first, so "a b.txt" becomes name=a+b.txt and a "&" in a name cannot start another parameter.
  return c.uploadAttachment(ctx, path + "?" + encodeQuery({{"name", {std::string(filename)}}}), std::move(file),
                            filename);
}

Answer<Attachment> rename(Client& c, const Context& ctx, const std::string& path, const EditAttachmentOptions& opt) {
  auto body = jsonBody(opt);
  // Returns before any request when the options cannot be encoded; body may only be dereferenced
  // after this test.
  if (!body) return noSend<Attachment>(body.error());
  return parsed<Attachment>(c, ctx, "PATCH", path, &jsonHeader(), std::move(*body));
}

}  // namespace

// owner and repo are by-value copies, here and in the methods below, because
// escapeValidatePathSegments receives their addresses and the path is then built from them. An
// owner of "" fails with "path segment [0] is empty", an empty repo with index 1, and nothing is
// sent.
Answer<std::vector<Attachment>> IssuesService::ListIssueAttachments(const Context& ctx, std::string owner,
                                                                    std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Attachment>>(err);
  return parsed<std::vector<Attachment>>(*client, ctx, "GET", issueAssets(owner, repo, index), nullptr, nullptr, 10);
}

// Decodes into a plain record, so a JSON null reply gives an Attachment with ID 0 and no error.
// GetIssueCommentAttachment tells the two apart.
Answer<Attachment> IssuesService::GetIssueAttachment(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t index, std::int64_t attachment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Attachment>(err);
  return parsed<Attachment>(*client, ctx, "GET", fmt::format("{}/{}", issueAssets(owner, repo, index), attachment));
}

Answer<Attachment> IssuesService::CreateIssueAttachment(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t index, transport::BodyPtr file,
                                                        std::string_view filename) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) {
    // The body was handed over for sending, so this early exit has to close it; otherwise a
    // descriptor could stay open while the caller keeps a reference. A null file is allowed here,
    // and Close's own error is dropped in favour of the path error.
    if (file) (void)file->Close();
    return noSend<Attachment>(err);
  }
  // Ownership moves only after the path check, since the failure branch above still needs file.
  return upload(*client, ctx, issueAssets(owner, repo, index), std::move(file), filename);
}

Answer<Attachment> IssuesService::EditIssueAttachment(const Context& ctx, std::string owner, std::string repo,
                                                      std::int64_t index, std::int64_t attachment,
                                                      const EditAttachmentOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Attachment>(err);
  return rename(*client, ctx, fmt::format("{}/{}", issueAssets(owner, repo, index), attachment), opt);
}

// Returns no value, only error and status: a 204 succeeds, and a 404 carries the server's message
// as the error.
Answer<> IssuesService::DeleteIssueAttachment(const Context& ctx, std::string owner, std::string repo,
                                              std::int64_t index, std::int64_t attachment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("{}/{}", issueAssets(owner, repo, index), attachment), nullptr, nullptr);
}

Answer<std::vector<Attachment>> IssuesService::ListIssueCommentAttachments(const Context& ctx, std::string owner,
                                                                           std::string repo, std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Attachment>>(err);
  return parsed<std::vector<Attachment>>(*client, ctx, "GET", commentAssets(owner, repo, comment), nullptr, nullptr,
                                         10);
}

// The optional makes a JSON null reply visible as an empty result, so callers have to test Value
// as well as Err before reading it.
Answer<std::optional<Attachment>> IssuesService::GetIssueCommentAttachment(const Context& ctx, std::string owner,
                                                                           std::string repo, std::int64_t comment,
                                                                           std::int64_t attachment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::optional<Attachment>>(err);
  return parsed<std::optional<Attachment>>(*client, ctx, "GET",
                                           fmt::format("{}/{}", commentAssets(owner, repo, comment), attachment));
}

Answer<Attachment> IssuesService::CreateIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                               std::int64_t comment, transport::BodyPtr file,
                                                               std::string_view filename) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) {
    // Same duty as in CreateIssueAttachment: nothing downstream will see the body on this path, so
    // it is closed before returning.
    if (file) (void)file->Close();
    return noSend<Attachment>(err);
  }
  return upload(*client, ctx, commentAssets(owner, repo, comment), std::move(file), filename);
}

// opt is only encoded once the path has passed, so with both a bad owner and unencodable options
// the path error is the one reported.
Answer<Attachment> IssuesService::EditIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                             std::int64_t comment, std::int64_t attachment,
                                                             const EditAttachmentOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Attachment>(err);
  return rename(*client, ctx, fmt::format("{}/{}", commentAssets(owner, repo, comment), attachment), opt);
}

Answer<> IssuesService::DeleteIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t comment, std::int64_t attachment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("{}/{}", commentAssets(owner, repo, comment), attachment), nullptr, nullptr);
}

}  // namespace vn::sdk
