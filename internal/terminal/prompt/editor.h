// Editing long texts in the person's editor, with private draft files that
// keep what was written until the command has succeeded.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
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

class SystemEditor : public Editor {
 public:
  SystemEditor() = default;
  SystemEditor(std::string directory, terminal::Streams streams)
      : Directory(std::move(directory)), Streams(std::move(streams)) {}

  DraftResult Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) override;
  vn::Error EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path) override;
  vn::Result<std::string> EditSecret(const Context& ctx, const std::string& editorCommand,
                                     const std::string& text) override;

  // Where drafts are made; empty for TMPDIR, else /tmp.
  std::string Directory;
  terminal::Streams Streams;
};

// A function forms use to obtain a body.
using BodyEditor = std::function<DraftResult(const Context& ctx, const std::string& current)>;

// Creates a new private (0600) file in `directory` (the temporary directory
// when empty) named by `pattern` with its "*" replaced by a random part, and
// writes `text` to it.
vn::Result<std::string> SaveDraft(const std::string& directory, const std::string& pattern, const std::string& text);

// The program and arguments of an editor command.
vn::Result<std::vector<std::string>> editorArgs(const std::string& editorCommand);

// An error that carries the draft holding the person's text. Its text is
// "CAUSE; draft saved at PATH"; the cause decides the exit code.
class draftError : public vn::ErrorNode {
 public:
  draftError(vn::Error err, std::string path) : err_(std::move(err)), path_(std::move(path)) {}
  std::string Message() const override;
  std::vector<vn::Error> Causes() const override { return {err_}; }
  const vn::Error& err() const { return err_; }
  const std::string& path() const { return path_; }

 private:
  vn::Error err_;
  std::string path_;
};

// The draft path an error chain carries, or empty.
std::string DraftPath(const vn::Error& err);

// Run as a command returns: on success the draft is removed (a failed
// removal is only warned about, through `warn`, since the operation itself
// was done); on failure the error becomes a draftError and the file stays.
// A draft that holds nothing but white space is removed either way and never
// named in the error.
void finishDraft(const Draft& draft, vn::Error& err, const std::function<void(const std::string&)>& warn);

// Whether a draft path is named by a draftError of the chain.
bool carriesDraft(const vn::Error& err, const std::string& path);

// The drafts of texts typed into the long-text fields of forms: one private
// file per field, written whenever a form that holds the field ends, and
// kept until the command ends.
class typedDrafts {
 public:
  // Saves `text` as the draft in `slot`: a new file the first time, then the
  // same path replaced whole. A blank text makes no new file.
  void keep(std::shared_ptr<Draft>& slot, const std::string& text);
  // Run as the command returns: finishDraft for each draft, except that a
  // draft the error already names is left to it. The drafts are forgotten.
  void finish(vn::Error& err, const std::function<void(const std::string&)>& warn);

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Draft>> drafts_;
};

// A private copy of a typed text; an empty Draft for a blank text or when it
// cannot be saved.
Draft keepDraft(const std::string& text);

// The temporary directory: TMPDIR, else /tmp.
std::string tempDir();

}  // namespace vn::terminal
