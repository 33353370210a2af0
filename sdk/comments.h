// Comments of issues and pull requests (a pull request's conversation is its
// issue's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/attachment.h"
#include "sdk/core.h"
#include "sdk/users.h"

namespace vn::sdk {

struct Comment {
  std::int64_t ID = 0;
  std::string HTMLURL;
  std::string PRURL;
  std::string IssueURL;
  // Empty when the reply has no user or a null one, so test it before reading the name.
  std::optional<User> Poster;
  std::string OriginalAuthor;
  std::int64_t OriginalAuthorID = 0;
  std::string Body;
  Time Created;
  Time Updated;
  std::vector<Attachment> Attachments;
};
// The JSON names differ from the members in places: Attachments is read from "assets" and Poster
// from "user".
VN_RECORD(Comment, VN_FIELD(ID, "id"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(PRURL, "pull_request_url"),
          VN_FIELD(IssueURL, "issue_url"), VN_FIELD(Poster, "user"), VN_FIELD(OriginalAuthor, "original_author"),
          VN_FIELD(OriginalAuthorID, "original_author_id"), VN_FIELD(Body, "body"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "updated_at"), VN_FIELD(Attachments, "assets"));

// Filters of a comment listing (query only).
struct ListIssueCommentOptions {
  ListOptions List;
  // A zero time, here and in Before, means no bound and is not sent.
  Time Since;
  Time Before;
  std::string QueryEncode() const;
};

// CreateIssueComment calls Validate before building the JSON, so it never sends an empty Body.
struct CreateIssueCommentOption {
  std::string Body;
  Error Validate() const;
};
VN_RECORD(CreateIssueCommentOption, VN_FIELD(Body, "body"));

struct EditIssueCommentOption {
  std::string Body;
  Error Validate() const;
};
VN_RECORD(EditIssueCommentOption, VN_FIELD(Body, "body"));

}  // namespace vn::sdk
