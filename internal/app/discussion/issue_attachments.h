// The attachment groups of issues, pull requests and comments: one builder
// over a parent description and the store that the issue and comment
// services provide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "internal/app/frame/command.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/references.h"
#include "internal/app/frame/target.h"
#include "internal/services/helpers.h"
#include "internal/services/issues.h"
#include "internal/services/records/attachment.h"
#include "internal/services/stream.h"

namespace vn::app {

// The six attachment operations of a parent; `number` is an issue or pull
// request number or a comment ID.
class attachmentStore {
 public:
  virtual ~attachmentStore() = default;
  virtual Result<services::IssueAttachment> Attachment(const Context& ctx, std::int64_t number, std::int64_t id) = 0;
  virtual Result<services::Page<services::IssueAttachment>> Attachments(const Context& ctx, std::int64_t number,
                                                                        std::int64_t limit, std::int64_t page) = 0;
  virtual Error DeleteAttachment(const Context& ctx, std::int64_t number, std::int64_t id) = 0;
  virtual Result<std::pair<services::IssueAttachment, services::AttachmentOpener>> DownloadAttachment(
      const Context& ctx, std::int64_t number, std::int64_t id) = 0;
  virtual Result<services::IssueAttachment> RenameAttachment(const Context& ctx, std::int64_t number, std::int64_t id,
                                                             const std::string& name) = 0;
  virtual Result<services::IssueAttachment> UploadAttachment(const Context& ctx, std::int64_t number,
                                                             const std::string& name, services::StreamPtr reader) = 0;
};

// What the builder knows of a parent.
struct attachmentParent {
  std::string shortText;
  std::string longText;
  std::string operand;  // the parent argument in use lines
  std::string noun;     // in "cannot be empty" messages
  std::string group;    // "issue attachment"
  std::string example;
  std::string arguments;  // the ARGUMENTS help, or empty
  cli::CompletionFunc complete;
  // The target, the parent number and the parent's name in messages.
  struct resolved {
    target t;
    std::int64_t number = 0;
    std::string name;
  };
  std::function<Result<resolved>(commandEnv& env, const std::string& argument)> resolve;
  std::function<std::unique_ptr<attachmentStore>(const target& t)> store;
};

struct attachmentListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
// upload and edit.
struct attachmentNameOptions : commandOptions {
  std::string name;
};
struct attachmentDownloadOptions : commandOptions {
  downloadFlags files;
};
// The runs of the group's subcommands; an empty one is the real run.
struct attachmentRuns {
  runFunc<attachmentListOptions> list;
  runFunc<commandOptions> view;
  runFunc<attachmentNameOptions> upload;
  runFunc<attachmentNameOptions> edit;
  runFunc<commandOptions> del;
  runFunc<attachmentDownloadOptions> download;
};

std::unique_ptr<cli::Command> attachmentCommand(application& app, const attachmentParent& parent,
                                                attachmentRuns runs = {});
std::unique_ptr<cli::Command> issueAttachmentCommand(application& app, refKind kind, attachmentRuns runs = {});
std::unique_ptr<cli::Command> commentAttachmentCommand(application& app, refKind kind, attachmentRuns runs = {});

}  // namespace vn::app
