// Editing long texts in the person's editor, with private draft files that
// keep what was written until the command has succeeded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/streams.h"

namespace vn::terminal {

// An edited text and the file that holds it (Path empty when none does).
struct Draft {
  std::string Path;
  std::string Body;
};

// A draft together with the error of the step that produced it; both may be
// set at once (a failed editor run still leaves its draft).
using DraftResult = Partial<Draft>;

class Editor {
 public:
  virtual ~Editor() = default;
  // Lets the person edit `text` through a draft file, which stays on disk.
  virtual DraftResult Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) = 0;
  // Opens an existing file in the editor and waits for it.
  virtual vn::Error EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path) = 0;
  // Edits a secret: the private file is removed on every way out and no
  // recovery copy is ever made, so the value never stays on disk.
  virtual vn::Result<std::string> EditSecret(const Context& ctx, const std::string& editorCommand,
                                             const std::string& text) = 0;
};

class DraftRecord;

class SystemEditor : public Editor {
 public:
  SystemEditor() = default;
  SystemEditor(std::string directory, terminal::Streams streams, std::shared_ptr<DraftRecord> record = nullptr)
      : Directory(std::move(directory)), Streams(std::move(streams)), Record(std::move(record)) {}

  DraftResult Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) override;
  vn::Error EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path) override;
  vn::Result<std::string> EditSecret(const Context& ctx, const std::string& editorCommand,
                                     const std::string& text) override;

  // Where drafts are made without a record; empty for TMPDIR, else /tmp.
  std::string Directory;
  terminal::Streams Streams;
  // The run's drafts, which make and keep the editor's files when set.
  std::shared_ptr<DraftRecord> Record;
};

// A function forms use to obtain a body.
using BodyEditor = std::function<DraftResult(const Context& ctx, const std::string& current)>;

// Creates a new private (0600) file in `directory` (the temporary directory
// when empty) named by `pattern` with its "*" replaced by a random part, and
// writes `text` to it.
vn::Result<std::string> SaveDraft(const std::string& directory, const std::string& pattern, const std::string& text);

// Opens `path` for reading, never through a symbolic link, when it is a
// regular file of this user: the only draft file whose content is the
// person's text. -1 otherwise.
int OpenOwnDraft(const std::string& path);

// The program and arguments of an editor command.
vn::Result<std::vector<std::string>> editorArgs(const std::string& editorCommand);

// The temporary directory: TMPDIR, else /tmp.
std::string tempDir();

}  // namespace vn::terminal
