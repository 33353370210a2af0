#include "internal/terminal/prompt/editor.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <thread>

#include "internal/platform/bounded/bounded.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/forms/forms.h"
#include "internal/platform/forms/modes.h"
#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/fields.h"

namespace vn::terminal {

namespace process = vn::platform::process;

namespace {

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
      return errors::Format("write draft: {}", errors::ErrnoText(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  return Error();
}

// Joined so that the context's error still decides the exit code.
vn::Error withContext(const Context& ctx, vn::Error err) {
  if (ctx.Done()) return errors::Join({ctx.Err(), err});
  return err;
}

// What stands at `path` when it is not a file OpenOwnDraft takes; empty
// when nothing does, "-" when it is one all the same.
std::string foundInstead(const std::string& path, std::optional<FileID> made) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return {};
  if (S_ISLNK(sb.st_mode)) return "a symbolic link";
  if (S_ISFIFO(sb.st_mode)) return "a FIFO";
  if (S_ISDIR(sb.st_mode)) return "a directory";
  if (S_ISSOCK(sb.st_mode)) return "a socket";
  if (S_ISCHR(sb.st_mode) || S_ISBLK(sb.st_mode)) return "a device";
  if (!S_ISREG(sb.st_mode)) return "something that is not a file";
  if (sb.st_uid != ::geteuid()) return "a file of another user";
  if (!IsOwnDraft(sb, made)) return "a hard link to another file";
  // vn's own file, which it may not open.
  return "-";
}

}  // namespace

constinit const errors::Sentinel ErrDraftGone("editor draft is unavailable");
constinit const errors::Sentinel ErrDraftRefused("the editor replaced the draft; refused");

std::optional<FileID> FileIdentity(const std::string& path) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
  return FileID{sb.st_dev, sb.st_ino};
}

bool IsOwnDraft(const struct stat& sb, std::optional<FileID> made) {
  // One link, or vn's own file (an editor that keeps a backup by a hard
  // link): a name the editor linked to another file of the user's is not
  // the draft.
  return S_ISREG(sb.st_mode) && sb.st_uid == ::geteuid() &&
         (sb.st_nlink == 1 || (made && FileID{sb.st_dev, sb.st_ino} == *made));
}

int OpenOwnDraft(const std::string& path, std::optional<FileID> made) {
  // Non-blocking, so that a pipe left in its place is refused, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !IsOwnDraft(sb, made)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

vn::Result<std::string> ReadOwnDraft(const std::string& path, std::optional<FileID> made) {
  int fd = OpenOwnDraft(path, made);
  if (fd < 0) {
    std::string what = foundInstead(path, made);
    if (what.empty()) return Fail(ErrDraftGone);
    if (what == "-") return Fail(errors::New("cannot read edited draft"));
    std::string refused = fmt::format("the editor replaced the draft by {}; refused", what);
    // A file of the person's own with several names may hold what they
    // wrote: they learn where it is.
    if (what == "a hard link to another file") refused += ", and left unread at " + path;
    return Fail(errors::WithCause(refused, ErrDraftRefused));
  }
  // Editors that write a new file may have widened the mode.
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return Fail(errors::New("cannot restore private draft permissions"));
  }
  auto out = bounded::ReadFd(fd, path, bounded::Limit{.bytes = EditorReadLimit, .of = "a draft"});
  ::close(fd);
  if (out) return out;
  if (errors::As<bounded::TooLargeError>(out.error()))
    return Fail(errors::Format("the edited draft is larger than {} MiB; refused", EditorReadLimit >> 20));
  return Fail(errors::New("cannot read edited draft"));
}

namespace {

// Whether the child is stopped (by job control, or by SIGTTIN or SIGTTOU);
// its stop stays reportable, for the wait that reaps it.
bool stopped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for the editor. A cancellation does not stop an editor at work,
// but one that is stopped would hold the command for as long as nobody
// continues it: once the command is ending it is ended (TERM, then KILL if
// it does not go), so that its text is kept and nothing is sent. True when
// it was ended so.
bool waitForEditor(const Context& ctx, process::Process& editor, vn::Result<process::Exit>& run) {
  std::atomic<bool> ended{false};
  auto [watching, stopWatching] = WithCancel(ctx);
  auto [reaped, markReaped] = WithCancel(Context::Background());
  std::thread watcher([&, watching = watching, reaped = reaped] {
    watching.Wait();
    if (!ctx.Done()) return;
    std::optional<Clock::time_point> killAt;
    while (!reaped.WaitFor(std::chrono::milliseconds(50))) {
      if (killAt) {
        if (Clock::now() < *killAt) continue;
        (void)editor.Signal(SIGKILL);
        return;
      }
      if (!stopped(editor.Pid()) || editor.Signal(SIGTERM)) continue;
      (void)editor.Signal(SIGCONT);
      ended = true;
      killAt = Clock::now() + std::chrono::seconds(3);
    }
  });
  run = editor.Wait();
  markReaped();
  stopWatching();
  watcher.join();
  return ended;
}

// The editor on the seat, the terminal's modes put back after it however
// it ended; its failure, or none.
vn::Error runOnSeat(const Context& ctx, const EditorSeat& seat, const std::vector<std::string>& args,
                    const std::string& path) {
  process::Command cmd;
  cmd.Path = args.front();
  cmd.Args.assign(args.begin() + 1, args.end());
  cmd.Args.push_back(path);
  cmd.Stdin = seat.In >= 0 ? process::Stream::Fd(seat.In) : process::Stream::Null();
  int outFd = seat.OutFd >= 0 ? seat.OutFd : seat.Out ? seat.Out->Fd() : -1;
  if (outFd >= 0) {
    cmd.Stdout = process::Stream::Fd(outFd);
    cmd.Stderr = process::Stream::Fd(outFd);
  } else if (WriterPtr out = seat.Out) {
    auto relay = [out](std::string_view s) { (void)out->Write(s); };
    cmd.Stdout = process::Stream::Writer(relay);
    cmd.Stderr = process::Stream::Writer(relay);
  }
  // An editor killed from outside cannot put back the modes it set.
  platform::forms::SavedTerminal modes;
  int term = seat.In >= 0 && ::isatty(seat.In) ? seat.In : outFd >= 0 && ::isatty(outFd) ? outFd : -1;
  if (term >= 0) (void)modes.Save(term);
  // The editor owns the terminal until it exits: a cancellation of the
  // command does not stop it.
  vn::Result<process::Exit> run = Fail(errors::New("editor not started"));
  bool ended = false;
  if (auto editor = process::Process::Start(Context::Background(), std::move(cmd))) {
    ended = waitForEditor(ctx, *editor, run);
  } else {
    run = Fail(editor.error());
  }
  modes.Restore();
  // Nor its screen: the alternate screen, mouse reporting and the like.
  if (ended || (run && run->Signal != 0)) platform::forms::ResetScreenModes(term);
  if (ended) return ctx.Err();
  // An editor ended by Ctrl-C was ended by the person: an interrupt, even
  // when our own context has not heard of the signal yet.
  if (run && run->Signal == SIGINT) return ErrInterrupted;
  vn::Error runErr = commandFailure(run);
  if (!runErr) return ctx.Err();
  if (ctx.Done()) return ctx.Err();
  return errors::WithCause("editor failed: " + runErr.Message(), runErr);
}

}  // namespace

Edited RunEditor(const Context& ctx, const EditorSeat& seat, const EditorRun& run) {
  Edited out{run.Path, run.Text, false, vn::Error()};
  auto args = editorArgs(run.Command);
  if (!args) {
    out.Err = args.error();
    return out;
  }
  if (ctx.Done()) {
    out.Err = ctx.Err();
    return out;
  }
  // The file vn made, as it is before the editor may rename or link it.
  const auto made = FileIdentity(run.Path);
  vn::Error runErr = runOnSeat(ctx, seat, *args, run.Path);
  auto body = ReadOwnDraft(run.Path, made);
  if (body) {
    out.Body = std::move(*body);
    out.Read = true;
    out.Err = runErr;
    return out;
  }
  vn::Error found = body.error();
  bool gone = errors::Is(found, ErrDraftGone);
  if (!gone && !errors::Is(found, ErrDraftRefused)) {
    // vn's own file, still there but unreadable: it is named as it is.
    out.Err = withContext(ctx, found);
    return out;
  }
  // Nothing of vn's stands there any more: the record lets go of the path.
  if (seat.Record) seat.Record->forget(run.Path);
  out.Path.clear();
  if (run.Keep.empty()) {
    out.Err = withContext(ctx, gone ? errors::New("the editor removed the draft") : found);
    return out;
  }
  // A blank text has nothing to recover: no copy would be kept.
  if (text::TrimSpace(run.Text).empty()) {
    out.Err = withContext(ctx, gone ? errors::New("editor draft is unavailable: the editor left no text") : found);
    return out;
  }
  auto copy = seat.Record ? seat.Record->create(run.Keep, run.Text) : SaveDraft(seat.Directory, run.Keep, run.Text);
  if (copy) out.Path = *copy;
  if (gone) {
    out.Err = errors::New(copy ? "editor draft is unavailable; original input was saved separately"
                               : "editor draft is unavailable and original input could not be saved");
  } else {
    out.Err = copy ? found : errors::New(found.Message() + ", and the original input could not be saved");
  }
  out.Err = withContext(ctx, out.Err);
  return out;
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
    if (fd < 0 && errno != EEXIST) return Fail(errors::Format("create {}: {}", path, errors::ErrnoText(errno)));
  }
  if (fd < 0) return Fail(errors::New("create draft: no unused name found"));
  vn::Error werr = writeAll(fd, text);
  vn::Error cerr;
  if (::close(fd) != 0) cerr = errors::Format("close {}: {}", path, errors::ErrnoText(errno));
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

vn::Result<std::string> EditFieldText(const Context& ctx, const std::string& editorCommand,
                                      const std::shared_ptr<DraftRecord>& record, const std::string& text, int inFd,
                                      int outFd) {
  const std::string pattern = "vn-edit-*.md";
  auto saved = record ? record->create(pattern, text) : SaveDraft("", pattern, text);
  if (!saved)
    return Fail(errors::WithCause("cannot create the editor file: " + saved.error().Message(), saved.error()));
  EditorSeat seat;
  seat.In = inFd;
  seat.OutFd = outFd;
  seat.Record = record;
  auto e = RunEditor(ctx, seat, {editorCommand, *saved, text, ""});
  auto drop = [&] {
    if (record) record->forget(*saved);
    ::unlink(saved->c_str());
  };
  if (!e.Read) return Fail(e.Err);
  if (!e.Err) {
    drop();
    return e.Body;
  }
  if (e.Body == text) {
    drop();
    return Fail(e.Err);
  }
  // Said to be kept, so kept: also when the command then succeeds.
  if (record) record->retain(*saved);
  return Fail(errors::WithCause(e.Err.Message() + "; the text it saved is kept in " + *saved, e.Err));
}

EditorSeat SystemEditor::seat() const {
  EditorSeat s;
  s.In = Streams.In ? Streams.In->Fd() : -1;
  s.Out = Streams.ErrOut;
  s.Record = Record;
  s.Directory = Directory;
  return s;
}

DraftResult SystemEditor::EditPath(const Context& ctx, const std::string& editorCommand, const std::string& path,
                                   const std::string& text) {
  auto e = RunEditor(ctx, seat(), {editorCommand, path, text});
  return {Draft{e.Path, e.Body}, e.Err};
}

DraftResult SystemEditor::Edit(const Context& ctx, const std::string& editorCommand, const std::string& text) {
  if (auto args = editorArgs(editorCommand); !args) return {Draft{}, args.error()};
  if (ctx.Done()) return {Draft{}, ctx.Err()};
  auto saved = Record ? Record->create("vn-draft-*.md", text) : SaveDraft(Directory, "vn-draft-*.md", text);
  if (!saved) return {Draft{}, errors::New("cannot create a private editor draft")};
  auto e = RunEditor(ctx, seat(), {editorCommand, *saved, text});
  // A failed editor leaves the file with what it saved, and the text given.
  if (e.Read && e.Err) e.Body = text;
  return {Draft{e.Path, e.Body}, e.Err};
}

}  // namespace vn::terminal
