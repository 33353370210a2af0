// Editing long texts in the person's editor, with private draft files that
// keep what was written until the command has succeeded.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/streams.h"

namespace vn::terminal {

class DraftRecord;

// An edited text and the file that holds it (Path empty when none does).
struct Draft {
  std::string Path;
  std::string Body;
};

// A draft together with the error of the step that produced it; both may be
// set at once (a failed editor run still leaves its draft).
using DraftResult = Partial<Draft>;

// Which file a path names: its device and inode.
struct FileID {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileID&) const = default;
};
// The regular file at `path` (a link is not followed); none otherwise.
std::optional<FileID> FileIdentity(const std::string& path);

// Whether the file `sb` describes is a regular file of this user with a
// single link, or the very file vn made (`made`) however many names it has
// gained: a file whose content is the person's text.
bool IsOwnDraft(const struct stat& sb, std::optional<FileID> made);

// Opens `path` for reading, never through a symbolic link and without
// blocking, when it is a file IsOwnDraft takes. -1 otherwise.
int OpenOwnDraft(const std::string& path, std::optional<FileID> made = std::nullopt);

// The most an editor's file may hold.
inline constexpr std::size_t EditorReadLimit = std::size_t{16} << 20;

// The text of the draft at `path`, read through the descriptor OpenOwnDraft
// checked, within EditorReadLimit. The error says what stands there instead
// ("the editor replaced the draft by a FIFO; refused", which errors::Is
// ErrDraftRefused); ErrDraftGone when nothing does.
vn::Result<std::string> ReadOwnDraft(const std::string& path, std::optional<FileID> made = std::nullopt);
extern const errors::Sentinel ErrDraftGone;
extern const errors::Sentinel ErrDraftRefused;

// Where an editor runs: its standard input, whose terminal modes are saved
// before it starts and put back after it ends, where its output goes
// (OutFd, else Out), and the run's drafts.
struct EditorSeat {
  int In = -1;
  int OutFd = -1;
  WriterPtr Out;
  std::shared_ptr<DraftRecord> Record;
  // Where copies go without a record; empty: the temporary directory.
  std::string Directory;
};

// One run of the editor on a file vn made.
struct EditorRun {
  std::string Command;
  // vn's file, holding Text (one of the record's drafts when there is one).
  std::string Path;
  // The last text vn holds for the file, kept anew when the file is lost.
  std::string Text;
  // The name of that copy; empty: none is ever made (a secret).
  std::string Keep = "vn-draft-recovery-*.md";
};

// What one run left.
struct Edited {
  // The file holding Body: Path when it was read, else the copy of Text
  // (empty when none was made).
  std::string Path;
  // The text read from the file, or Text when it was not read.
  std::string Body;
  bool Read = false;
  // The editor's failure, or why the file was not read.
  vn::Error Err;
};

// The one function that runs an editor. It gives the terminal back as it
// found it however the editor ended (its line modes, and after an editor
// ended by a signal the screen modes full-screen programs set), ends an
// editor that is stopped while the command ends, reads the file only
// through ReadOwnDraft, and puts every file it leaves in the record: a file
// it refuses leaves the record, and the copy of Text made instead joins it.
Edited RunEditor(const Context& ctx, const EditorSeat& seat, const EditorRun& run);

class Editor {
 public:
  virtual ~Editor() = default;
  // Lets the person edit `text` through a draft file, which stays on disk.
  virtual DraftResult Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) = 0;
  // Opens a file vn made, holding `text`, in the editor and reads it back
  // (see RunEditor).
  virtual DraftResult EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path,
                               const std::string& text) = 0;
};

class SystemEditor : public Editor {
 public:
  SystemEditor() = default;
  SystemEditor(std::string directory, terminal::Streams streams, std::shared_ptr<DraftRecord> record = nullptr)
      : Directory(std::move(directory)), Streams(std::move(streams)), Record(std::move(record)) {}

  DraftResult Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) override;
  DraftResult EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path,
                       const std::string& text) override;

  // Where drafts are made without a record; empty for TMPDIR, else /tmp.
  std::string Directory;
  terminal::Streams Streams;
  // The run's drafts, which make and keep the editor's files when set.
  std::shared_ptr<DraftRecord> Record;

 private:
  EditorSeat seat() const;
};

// A function forms use to obtain a body.
using BodyEditor = std::function<DraftResult(const Context& ctx, const std::string& current)>;

// Creates a new private (0600) file in `directory` (the temporary directory
// when empty) named by `pattern` with its "*" replaced by a random part, and
// writes `text` to it.
vn::Result<std::string> SaveDraft(const std::string& directory, const std::string& pattern, const std::string& text);

// The editor key of a long-text field: its text edited in a new file
// ("vn-edit-*.md") through RunEditor on the form's terminal. The field
// keeps its own text, so no copy is made; a failed editor that saved
// something else leaves that file among the record's drafts, and the error
// names it.
vn::Result<std::string> EditFieldText(const Context& ctx, const std::string& editorCommand,
                                      const std::shared_ptr<DraftRecord>& record, const std::string& text, int inFd,
                                      int outFd);

// The program and arguments of an editor command.
vn::Result<std::vector<std::string>> editorArgs(const std::string& editorCommand);

// The temporary directory: TMPDIR, else /tmp.
std::string tempDir();

}  // namespace vn::terminal
