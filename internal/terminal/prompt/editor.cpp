#include "internal/terminal/prompt/editor.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/fields.h"

namespace vn::terminal {

namespace process = vn::platform::process;

namespace {

vn::Error sysErr(const std::string& what) { return errors::Format("{}: {}", what, std::strerror(errno)); }

std::string randomPart() {
  unsigned char b[12];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char c : b) out += fmt::format("{:02x}", c);
  return out;
}

Error writeAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysErr("write draft");
    }
    off += static_cast<std::size_t>(n);
  }
  return Error();
}

// Reads the whole file and closes the descriptor.
vn::Result<std::string> readFd(int fd, const std::string& path) {
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      vn::Error e = sysErr("read " + path);
      ::close(fd);
      return Fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Joined so that the context's error still decides the exit code.
vn::Error withContext(const Context& ctx, vn::Error err) {
  if (ctx.Done()) return errors::Join({ctx.Err(), err});
  return err;
}

}  // namespace

int OpenOwnDraft(const std::string& path) {
  // Non-blocking, so that a pipe left in its place is refused, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

vn::Result<std::string> SaveDraft(const std::string& directory, const std::string& pattern, const std::string& text) {
  std::string dir = directory.empty() ? tempDir() : directory;
  auto star = pattern.rfind('*');
  std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
  std::string suffix = star == std::string::npos ? std::string() : pattern.substr(star + 1);
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = dir + "/" + prefix + randomPart() + suffix;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Fail(sysErr("create " + path));
  }
  if (fd < 0) return Fail(errors::New("create draft: no unused name found"));
  vn::Error werr = writeAll(fd, text);
  vn::Error cerr;
  if (::close(fd) != 0) cerr = sysErr("close " + path);
  if (werr || cerr) {
    ::unlink(path.c_str());
    return Fail(errors::Join({werr, cerr}));
  }
  return path;
}

vn::Result<std::vector<std::string>> editorArgs(const std::string& editorCommand) {
  auto args = commandArgs(editorCommand);
  if (!args) return Fail(errors::New("configure an editor command using vn config set editor or EDITOR"));
  return *args;
}

vn::Error SystemEditor::EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path) {
  auto args = editorArgs(editorCommand);
  if (!args) return args.error();
  if (ctx.Done()) return ctx.Err();
  process::Command cmd;
  cmd.Path = args->front();
  cmd.Args.assign(args->begin() + 1, args->end());
  cmd.Args.push_back(path);
  int inFd = Streams.In ? Streams.In->Fd() : -1;
  cmd.Stdin = inFd >= 0 ? process::Stream::Fd(inFd) : process::Stream::Null();
  WriterPtr errOut = Streams.ErrOut;
  if (errOut && errOut->Fd() >= 0) {
    cmd.Stdout = process::Stream::Fd(errOut->Fd());
    cmd.Stderr = process::Stream::Fd(errOut->Fd());
  } else if (errOut) {
    auto relay = [errOut](std::string_view s) { (void)errOut->Write(s); };
    cmd.Stdout = process::Stream::Writer(relay);
    cmd.Stderr = process::Stream::Writer(relay);
  }
  // The editor owns the terminal until it exits: a cancellation of the
  // command does not stop it.
  auto run = process::Run(Context::Background(), std::move(cmd));
  // An editor ended by Ctrl-C was ended by the person: an interrupt, even
  // when our own context has not heard of the signal yet.
  if (run && run->Signal == SIGINT) return ErrInterrupted;
  vn::Error runErr = commandFailure(run);
  if (!runErr) return ctx.Err();
  if (ctx.Done()) return ctx.Err();
  return errors::WithCause("editor failed: " + runErr.Message(), runErr);
}

DraftResult SystemEditor::Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) {
  if (auto args = editorArgs(editorCommand); !args) return {Draft{}, args.error()};
  if (ctx.Done()) return {Draft{}, ctx.Err()};
  auto save = [&](const std::string& pattern) {
    return Record ? Record->create(pattern, text) : SaveDraft(Directory, pattern, text);
  };
  auto saved = save("vn-draft-*.md");
  if (!saved) return {Draft{}, errors::New("cannot create a private editor draft")};
  std::string path = *saved;
  vn::Error editErr = EditPath(ctx, editorCommand, path);

  // The file is read through the descriptor checked here: a link or a
  // directory the editor left in its place, or a file of someone else, is
  // not the person's text.
  int fd = OpenOwnDraft(path);
  if (fd < 0) {
    // A blank text has nothing to recover: no copy would be kept.
    if (text::TrimSpace(text).empty())
      return {Draft{}, withContext(ctx, errors::New("editor draft is unavailable: the editor left no text"))};
    auto copy = save("vn-draft-recovery-*.md");
    if (copy)
      return {Draft{*copy, text},
              withContext(ctx, errors::New("editor draft is unavailable; original input was saved separately"))};
    return {Draft{"", text},
            withContext(ctx, errors::New("editor draft is unavailable and original input could not be saved"))};
  }
  // Editors that write a new file may have widened the mode.
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return {Draft{path, text}, withContext(ctx, errors::New("cannot restore private draft permissions"))};
  }
  if (editErr) {
    ::close(fd);
    return {Draft{path, text}, ctx.Done() ? ctx.Err() : editErr};
  }
  auto body = readFd(fd, path);
  if (!body) return {Draft{path, text}, errors::New("cannot read edited draft")};
  return {Draft{path, *body}, vn::Error()};
}

vn::Result<std::string> SystemEditor::EditSecret(const Context& ctx, const std::string& editorCommand,
                                                 const std::string& text) {
  if (auto args = editorArgs(editorCommand); !args) return Fail(args.error());
  if (ctx.Done()) return Fail(ctx.Err());
  auto saved = SaveDraft(Directory, "vn-secret-*", text);
  if (!saved) return Fail(errors::New("cannot create a private editor file"));
  std::string path = *saved;
  vn::Error editErr = EditPath(ctx, editorCommand, path);
  vn::Result<std::string> body = Fail(errors::New("cannot read the edited secret"));
  if (int fd = editErr ? -1 : OpenOwnDraft(path); fd >= 0) {
    if (auto r = readFd(fd, path)) body = *r;
  }
  ::unlink(path.c_str());
  if (editErr) return Fail(editErr);
  if (ctx.Done()) return Fail(ctx.Err());
  return body;
}

}  // namespace vn::terminal
