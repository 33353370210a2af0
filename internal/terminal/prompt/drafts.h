// The drafts of one run: every private file that holds what the person
// wrote (an editor draft, a typed body, an annotated diff), kept until the
// command has ended and settled then, in one place, for every command.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::terminal {

class DraftRecord {
 public:
  DraftRecord() = default;
  explicit DraftRecord(std::string fallback) : Fallback(std::move(fallback)) {}

  // A new private file named by `pattern` (its "*" replaced by a random
  // part) holding `text`, made one of the run's drafts. It goes to the
  // temporary directory, or to Fallback when that one refuses it.
  vn::Result<std::string> create(const std::string& pattern, const std::string& text);
  // Keeps a typed text as a draft; an empty Draft for a blank text. When no
  // file can be written the Draft has no path and its text is held, to be
  // shown should the command fail.
  Draft keep(const std::string& text);
  // The same for a long-text field: a new file the first time, then the
  // same path replaced whole.
  void keep(std::shared_ptr<Draft>& slot, const std::string& text);
  // Makes a draft made elsewhere one of the run's (once, by path); one
  // without a path is kept as a typed text.
  Draft adopt(const Draft& draft);
  // Lets go of a path that no longer holds a draft of vn's (the editor put
  // something else there), leaving what stands there alone.
  void forget(const std::string& path);
  // A draft the person was told is kept: it stays however the command
  // ends, and a failure still names it.
  void retain(const std::string& path);

  // Run once, as the command has ended. On success every draft is removed,
  // and one that cannot be is the error (the operation was done, but a
  // private copy of its text stays behind). On failure drafts holding only
  // white space are removed and the others are named by the returned error,
  // with the texts no file could hold. The record is empty afterwards.
  vn::Error settle(vn::Error err);

  // Where drafts go first; empty: the temporary directory.
  std::string Directory;
  // A private directory (made 0700 when missing) for drafts the first one
  // refuses; empty: none.
  std::string Fallback;

 private:
  // Notes which file vn made at `path`; under mu_.
  void made(const std::string& path);

  std::mutex mu_;
  std::vector<std::shared_ptr<Draft>> drafts_;
  // The files vn made, by path: such a file is still the draft when the
  // editor gave it another name besides.
  std::map<std::string, FileID> made_;
  std::vector<std::string> retained_;
};

// The error of a command after which drafts were kept. Its text is the
// cause's: the process entry names the paths after whatever explanation
// the cause gets, and shows the texts that could not be saved.
class draftError : public vn::ErrorNode {
 public:
  draftError(vn::Error err, std::vector<std::string> paths, std::vector<std::string> unsaved = {})
      : err_(std::move(err)), paths_(std::move(paths)), unsaved_(std::move(unsaved)) {}
  std::string Message() const override { return err_.Message(); }
  std::vector<vn::Error> Causes() const override { return {err_}; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<std::string>& unsaved() const { return unsaved_; }

 private:
  vn::Error err_;
  std::vector<std::string> paths_;
  std::vector<std::string> unsaved_;
};

// The kept drafts an error chain names, and the first of them (or empty).
std::vector<std::string> DraftPaths(const vn::Error& err);
std::string DraftPath(const vn::Error& err);
// The typed texts that no draft file could hold.
std::vector<std::string> UnsavedDrafts(const vn::Error& err);

}  // namespace vn::terminal
