// The small repository endpoints: issue configuration, pins, licences,
// signing keys, subscribers and applying a patch.
#pragma once

#include <string>
#include <vector>

#include "sdk/contents.h"
#include "sdk/core.h"

namespace vn::sdk {

struct IssueConfigContactLink {
  std::string Name;
  std::string URL;
  std::string About;
};
VN_RECORD(IssueConfigContactLink, VN_FIELD(Name, "name"), VN_FIELD(URL, "url"), VN_FIELD(About, "about"));

struct IssueConfig {
  bool BlankIssuesEnabled = false;
  std::vector<IssueConfigContactLink> ContactLinks;
};
VN_RECORD(IssueConfig, VN_FIELD(BlankIssuesEnabled, "blank_issues_enabled"), VN_FIELD(ContactLinks, "contact_links"));

struct IssueConfigValidation {
  bool Valid = false;
  std::string Message;
};
VN_RECORD(IssueConfigValidation, VN_FIELD(Valid, "valid"), VN_FIELD(Message, "message"));

struct NewIssuePinsAllowed {
  bool Issues = false;
  bool PullRequests = false;
};
VN_RECORD(NewIssuePinsAllowed, VN_FIELD(Issues, "issues"), VN_FIELD(PullRequests, "pull_requests"));

struct ApplyDiffPatchFileOptions {
  sdk::FileOptions FileOptions;
  std::string Content;  // the diff or patch
  Error Validate() const;
};
VN_RECORD(ApplyDiffPatchFileOptions, VN_EMBED(FileOptions), VN_FIELD(Content, "content"));

}  // namespace vn::sdk
