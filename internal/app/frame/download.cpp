/*
 * Settles where a download goes and moves its bytes there. destination() turns the flags and the
 * offered name into a path, and application::download() takes that path: "-" goes to standard
 * output, filtered when that is a terminal, and any other path goes to publish() with a callback
 * that copies the stream. publish() lets the callback fill a temporary file and commits it under
 * the target's name when the callback succeeds; writeOutput() ends in the same step. The existence
 * checks made beforehand give early errors, but the commit decides again, because a file can
 * appear in between.
 */
#include "internal/app/frame/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/human_output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace confined = platform::confined;

namespace {

// A failed operation on a path: "open PATH: permission denied".
class pathError : public ErrorNode {
 public:
  pathError(std::string op, std::string path, int err) : Op(std::move(op)), Path(std::move(path)), Errno(err) {}
  std::string Message() const override { return Op + " " + Path + ": " + errors::ErrnoText(Errno); }

  std::string Op;
  std::string Path;
  int Errno;
};

Error alreadyExists(const std::string& path) { return clierr::Usage(path + " already exists"); }

// Lexical cleaning of a slash-separated path: no empty or "." elements, ".."
// folded where it can be; "." for nothing.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  for (auto& part : text::Split(path, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it, so "a/../b" gives "b". In "../../x" there is no real
      // element to remove, so both ".." stay.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      // Nothing lies above the root: "/../x" becomes "/x".
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  auto joined = text::Join(parts, "/");
  if (rooted) return "/" + joined;
  return joined.empty() ? "." : joined;
}

// The directory part of a path, cleaned; "." when it has none.
std::string dirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "/x" the part before the slash is empty, which cleanPath would turn into "." instead of
  // the root.
  if (slash == 0) return "/";
  return cleanPath(path.substr(0, slash));
}

// Whether something is at the path, without following a final link.
Result<bool> exists(const std::string& path) {
  struct stat st {};
  // A dangling link counts as present, since lstat looks at the link itself. ENOENT alone means
  // absent; any other failure, such as a directory that may not be searched, is returned as an
  // error and not taken for a free name.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Fail(pathFailure("lstat", path, errno));
}

// How much of a stream is held back for the binary check before a terminal is shown any of it.
constexpr std::size_t sniffSize = 8192;

}  // namespace

Error pathFailure(std::string op, std::string path, int err) {
  return Error::Make<pathError>(std::move(op), std::move(path), err);
}

void downloadFlags::registerFlags(cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&output, "output", "O", "",
              "File or directory to write to, or - for standard output (default: the download's name)");
  f.StringVar(&dir, "dir", "D", "", "Directory to download into");
  f.BoolVar(&clobber, "clobber", "", false, "Replace an existing file");
  f.BoolVar(&skipExisting, "skip-existing", "", false, "Keep an existing file and skip the download");
}

Error downloadFlags::validate() const {
  if (!output.empty() && !dir.empty()) return clierr::Usage("--output cannot be combined with --dir");
  if (clobber && skipExisting) return clierr::Usage("--clobber cannot be combined with --skip-existing");
  if (output == "-" && clobber) return clierr::Usage("--clobber cannot be combined with --output -");
  if (output == "-" && skipExisting) return clierr::Usage("--skip-existing cannot be combined with --output -");
  return Error();
}

// The flags are validated first, so the branches below can rely on no conflicting pair being set.
// With "-" the name is not examined at all, as no file is made from it.
Result<std::pair<std::string, bool>> downloadFlags::destination(std::string_view name) const {
  if (auto err = validate()) return Fail(err);
  if (output == "-") return std::pair<std::string, bool>{"-", false};
  std::string path;
  if (output.empty() || isDirectory(output)) {
    // The name comes from the server: it must stay one name inside the
    // directory.
    if (!isFileName(name)) return Fail(clierr::Usage("cannot use {} as a file name; pass --output", text::Quote(name)));
    // A non-empty output is known to be a directory here, and validate() has ruled out a --dir
    // beside it.
    std::string base = !output.empty() ? output : !dir.empty() ? dir : ".";
    // With --dir "./sub//" and the name "a.bin" the joined "./sub///a.bin" is cleaned to
    // "sub/a.bin".
    path = cleanPath(base + "/" + std::string(name));
    // A download named "-" in the current directory cleans to "-", which download() would take for
    // standard output; "./-" keeps it a file.
    if (path == "-") path = "./-";
  } else {
    // A path the user typed is kept as it is, and the offered name plays no part in it.
    path = output;
  }
  auto found = exists(path);
  if (!found) return Fail(found.error());
  if (*found) {
    if (skipExisting) return std::pair<std::string, bool>{path, true};
    if (!clobber)
      return Fail(clierr::Usage(path + " already exists; pass --clobber to replace it or --skip-existing to keep it"));
  }
  return std::pair<std::string, bool>{path, false};
}

bool isFileName(std::string_view name) {
  if (confined::CheckName(name)) return false;
  while (!name.empty()) {
    auto [r, size] = text::DecodeRune(name);
    bool invalid = r == text::RuneError && size == 1;
    if (!invalid && (r < 0x20 || (r >= 0x7F && r <= 0x9F) || terminal::IsUnsafe(r))) return false;
    name.remove_prefix(static_cast<std::size_t>(size));
  }
  return true;
}

bool isDirectory(const std::string& path) {
  // The slash settles it even when nothing exists there, so -O new/dir/ can name a directory that
  // download() has yet to make.
  if (!path.empty() && path.back() == '/') return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool binary(std::string_view bytes) {
  while (!bytes.empty()) {
    auto [r, size] = text::DecodeRune(bytes);
    // A width of one marks a byte that does not decode. A real U+FFFD in the text yields the same
    // rune but is three bytes wide, and passes as text.
    if (r == text::RuneError && size == 1) {
      // The sample may end in the middle of a character. Such a tail is the start of valid text,
      // so it does not count as binary.
      if (text::IncompleteRune(bytes)) return false;
      return true;
    }
    if (r == 0) return true;
    bytes.remove_prefix(static_cast<std::size_t>(size));
  }
  return false;
}

Error writeTerminalSafe(terminal::Writer& w, bool terminal, terminal::Reader& r) {
  if (!terminal) {
    auto copied = terminal::Copy(w, r);
    return copied ? Error() : copied.error();
  }
  std::string head(sniffSize, '\0');
  std::size_t n = 0;
  // One read may return less than asked, so reading goes on until the sample is full or a read of
  // zero bytes marks the end. Judging by a short first piece could miss a zero byte just behind
  // it.
  while (n < head.size()) {
    auto got = r.Read(std::span<char>(head.data() + n, head.size() - n));
    if (!got) return got.error();
    if (*got == 0) break;
    n += *got;
  }
  head.resize(n);
  // Nothing has been written yet, so a refusal leaves the terminal untouched.
  if (binary(head))
    return clierr::Usage(
        "refusing to write binary data to the terminal; pass --output FILE or redirect standard output");
  // Not owned: the filter lives only for this copy.
  terminal::safeWriter safe(terminal::WriterPtr(&w, [](terminal::Writer*) {}), false, false);
  // These bytes have already left the reader; the copy below continues after them, so they must go
  // out first.
  if (!head.empty())
    if (auto err = safe.Write(head)) return err;
  auto copied = terminal::Copy(safe, r);
  return copied ? Error() : copied.error();
}

openFile& openFile::operator=(openFile&& o) noexcept {
  // Without this check a self-move would close the descriptor and lose it. Clearing the source's
  // fd afterwards leaves one object in charge of closing.
  if (this != &o) {
    (void)close();
    fd = o.fd;
    path = std::move(o.path);
    o.fd = -1;
  }
  return *this;
}

// A close error is lost here; a caller that needs it must call close() first.
openFile::~openFile() { (void)close(); }

Error openFile::close() {
  if (fd < 0) return Error();
  int f = fd;
  // Cleared before the system call, so a failed close is not tried again by the destructor, when
  // the number may already belong to another open file.
  fd = -1;
  if (::close(f) != 0) return pathFailure("close", path, errno);
  return Error();
}

namespace {
// A reader that fails with the context's error once it is done, so that a
// copy of any size ends at the next piece.
class stoppingReader : public terminal::Reader {
 public:
  // Both are kept as references and must outlive this object.
  stoppingReader(terminal::Reader& r, const Context& ctx) : r_(r), ctx_(ctx) {}
  Result<std::size_t> Read(std::span<char> buf) override {
    if (auto err = ctx_.Err()) return Fail(err);
    return r_.Read(buf);
  }
  Result<std::int64_t> WriteTo(terminal::Writer& dst) override {
    // The check goes before each piece is written instead.
    struct stopping : terminal::Writer {
      terminal::Writer& w;
      const Context& ctx;
      stopping(terminal::Writer& w, const Context& ctx) : w(w), ctx(ctx) {}
      Error Write(std::string_view p) override {
        if (auto err = ctx.Err()) return err;
        return w.Write(p);
      }
      int Fd() const override { return w.Fd(); }
    } out(dst, ctx_);
    // Covers a source that hands over no pieces: the check in the writer would not run, and a
    // cancelled copy would pass for a complete one.
    if (auto err = ctx_.Err()) return Fail(err);
    return r_.WriteTo(out);
  }

 private:
  terminal::Reader& r_;
  const Context& ctx_;
};
}  // namespace

// Failures to open the directory or begin the file are wrapped as "cannot write TARGET", while an
// error from `write` comes back unwrapped. The mode asked for is 0600 or 0666, less the umask.
Error publish(cli::Command& cmd, const std::string& target, bool privateFile, bool clobber, const writeFunc& write) {
  auto cannot = [&](Error cause) {
    // Keeps just the reason from a path error, since the message already names the target.
    if (auto* pe = errors::As<confined::PathError>(cause)) cause = errors::New(errors::ErrnoText(pe->Errno));
    return errors::Wrapf(cause, "cannot write {}", target);
  };
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  auto root = confined::Root::Open(dirName(target));
  if (!root) return cannot(root.error());
  // The file is written under a temporary name beside the target, which it
  // takes only when complete; a killed writer's temporary is removed by the
  // next download into the directory.
  auto file = root->Begin(name, "download", privateFile ? 0600 : 0666);
  if (!file) return cannot(file.error());
  Error werr;
  {
    terminal::FdWriter writer(file->Fd());
    werr = write(writer);
  }
  if (werr) {
    auto ctx = cmd.Context();
    // An interrupted transfer may surface as some other failure, such as a reset connection. Once
    // the context is done its error is returned, so callers can recognise the cancellation.
    if (ctx.Done()) return ctx.Err();
    return werr;
  }
  if (Error err = file->Commit(clobber, cmd.Context())) {
    // The name was taken after the earlier checks, so this becomes the same usage error they give.
    if (confined::IsErrno(err, EEXIST)) return alreadyExists(target);
    return err;
  }
  return Error();
}

Error writeOutput(cli::Command& cmd, const std::string& path, const writeFunc& write) {
  if (path.empty() || path == "-") {
    commandWriter out(cmd.OutOrStdout());
    return write(out);
  }
  return publish(cmd, path, true, false, write);
}

Error validateDownloadDestination(const std::string& path) {
  if (path == "-") return Error();
  if (isDirectory(path)) return clierr::Usage(path + " is a directory; pass a file path inside it");
  // The result is cleaned and has no trailing slash unless it is the root, so the test below
  // really looks at the disk.
  auto parent = dirName(path);
  if (!isDirectory(parent)) return clierr::Usage(parent + " is not an existing directory");
  auto found = exists(path);
  if (!found) return found.error();
  if (*found) return alreadyExists(path);
  return Error();
}

Error application::download(cli::Command& cmd, const downloadFlags& flags, const std::string& path,
                            terminal::Reader& reader) {
  if (path == "-") {
    commandWriter out(cmd.OutOrStdout());
    return writeTerminalSafe(out, deps.Streams.OutTTY, reader);
  }
  // The directory the user named; the file's own name went through the
  // rule for outside names when it came from the server.
  if (auto made = confined::Root::Make(dirName(path)); !made) return made.error();
  // The context is captured by value, which gives stoppingReader's reference something to point at
  // while the callback runs. The reader can be captured by reference because publish() finishes
  // with the callback before returning.
  return publish(cmd, path, false, flags.clobber, [&reader, ctx = cmd.Context()](terminal::Writer& w) -> Error {
    stoppingReader stopping(reader, ctx);
    auto copied = terminal::Copy(w, stopping);
    return copied ? Error() : copied.error();
  });
}

}  // namespace vn::app
