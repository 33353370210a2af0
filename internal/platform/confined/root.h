// The one confined writer: a directory opened as the root of every path
// beneath it. Every path is an outside name that passed the name rule; a
// symbolic link already on disk is followed only while it stays inside, and
// a file is written under a temporary name beside its final one and takes
// that name only when complete.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::platform::confined {

// A failed file operation with its errno, "open a/b: File exists".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int errnum) : Op(std::move(op)), Path(std::move(path)), Errno(errnum) {}
  std::string Message() const override;
  std::string Op;
  std::string Path;
  int Errno;
};

// Whether the error is a PathError with that errno; EXDEV is a path that
// would leave the root.
bool IsErrno(const Error& err, int errnum);

// ".vn-KIND-PID-RANDOM": a temporary named for its kind and its writer.
std::string TempName(std::string_view kind);
// Whether `name` is a temporary of `kind` whose writer has ended.
bool Abandoned(std::string_view name, std::string_view kind);
// Removes the temporaries of `kind` in `dir` (files or whole directories)
// whose writers have ended; what cannot be removed is left.
void RemoveAbandoned(const std::string& dir, std::string_view kind);

// A new private file ".vn-KIND-PID-RANDOM" + suffix in `dir`, after the
// abandoned ones of the kind there are removed; the descriptor and path.
Result<std::pair<int, std::string>> TempFile(const std::string& dir, std::string_view kind, std::string_view suffix);

class File;

class Root {
 public:
  // Opens an existing directory.
  static Result<Root> Open(const std::string& dir);
  // Creates a directory the user named, and its parents (`mode` before the
  // umask for what it creates), and opens it.
  static Result<Root> Make(const std::string& dir, unsigned mode = 0777);
  // Creates the directory, which must not exist yet, and opens it.
  static Result<Root> MakeNew(const std::string& dir, unsigned mode);
  Root(Root&& o) noexcept : fd_(o.fd_), dir_(std::move(o.dir_)), swept_(std::move(o.swept_)) { o.fd_ = -1; }
  Root& operator=(Root&&) = delete;
  Root(const Root&) = delete;
  ~Root();

  // Creates the directory `rel` and its parents (mode before the umask);
  // those it made are added to `made`, parents first.
  Error MkdirAll(std::string_view rel, unsigned mode, std::vector<std::string>* made = nullptr);
  // Whether something is at `rel` (a final link not followed).
  Result<bool> Exists(std::string_view rel) const;
  // A new file to become `rel`, written under a temporary of `kind` in the
  // same directory; the abandoned temporaries of that kind there are
  // removed first (once per directory). `mode` applies before the umask.
  Result<File> Begin(std::string_view rel, std::string_view kind, unsigned mode);
  // Removes the file `rel`.
  Error Remove(std::string_view rel);
  // Removes the directory `rel` when it is empty.
  Error RemoveEmptyDir(std::string_view rel);
  Error Close();
  const std::string& Dir() const { return dir_; }

 private:
  Root(int fd, std::string dir) : fd_(fd), dir_(std::move(dir)) {}
  // `rel` opened beneath the root.
  Result<int> openBeneath(std::string_view rel, int flags, unsigned mode) const;
  Error removeAt(std::string_view rel, int flags);
  int fd_;
  std::string dir_;
  std::set<std::string> swept_;  // "KIND/DIR" already cleaned
};

// A file being written beneath a root. Dropped without Commit, its
// temporary is removed.
class File {
 public:
  File(File&& o) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();
  int Fd() const { return fd_; }
  const std::string& Path() const { return rel_; }
  // Closes the file and gives it its final name: replacing what is there
  // with `replace`, else never replacing anything (EEXIST then). Where that
  // takes a copy, ctx ends it and nothing keeps the name.
  Error Commit(bool replace, const Context& ctx);

 private:
  friend class Root;
  File(int dir, int fd, std::string temp, std::string name, std::string rel)
      : dir_(dir), fd_(fd), temp_(std::move(temp)), name_(std::move(name)), rel_(std::move(rel)) {}
  void drop();
  int dir_;
  int fd_;
  std::string temp_;
  std::string name_;
  std::string rel_;
};

namespace detail {
// The copy made where neither a rename that never replaces nor a hard link
// is possible: `to` is created in `dir` (never replacing anything) with the
// bytes and mode of `from`. When the copy fails or ctx ends it, `to` is
// removed again. `shown` names the file in errors.
Error copyExclusive(int dir, const std::string& from, const std::string& to, const std::string& shown,
                    const Context& ctx);
}  // namespace detail

}  // namespace vn::platform::confined
