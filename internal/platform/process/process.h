// Child processes: a program with a chosen environment, working directory and
// standard streams, bound to a Context. No shell is involved; the arguments
// reach the program exactly as given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::platform::process {

// Receives output of the child as it arrives, on the thread that waits.
using WriteFunc = std::function<void(std::string_view)>;

// Where one standard stream of the child goes (or, for standard input, comes
// from).
class Stream {
 public:
  enum class Kind {
    Null,     // the null device
    Inherit,  // the same descriptor as ours
    Fd,       // a descriptor of ours, not closed
    Capture,  // output collected into Exit::Out / Exit::Err
    Writer,   // output handed to a function as it arrives
    Text,     // input: the given text, then end of file
  };

  Stream() = default;
  static Stream Null() { return Stream(); }
  static Stream Inherit();
  static Stream Fd(int fd);
  static Stream Capture();
  static Stream Writer(WriteFunc write);
  static Stream Text(std::string text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  int fd() const { return fd_; }
  const WriteFunc& writer() const { return write_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  int fd_ = -1;
  WriteFunc write_;
  std::string text_;
};

struct Command {
  // The program: looked up with LookPath.
  std::string Path;
  // The arguments after the program name.
  std::vector<std::string> Args;
  // "NAME=value" entries; absent means this process's environment.
  std::optional<std::vector<std::string>> Env;
  // Working directory; empty means ours.
  std::string Dir;
  Stream Stdin;
  Stream Stdout;
  Stream Stderr;
  // Sent when the context ends. When it is not SIGKILL and WaitDelay is not
  // zero, SIGKILL follows once WaitDelay has passed without the child ending.
  int CancelSignal = SIGKILL;
  std::chrono::milliseconds WaitDelay{0};
  // The child leads a process group of its own, and the group is its
  // extent: signals go to the whole group, Wait returns once the child has
  // ended (with the output written so far, not waiting for pipes that a
  // process it left behind still holds), and then ends what is left of it.
  bool OwnGroup = false;
  // The child starts a session of its own, without a controlling terminal,
  // so nothing it runs can open one to ask for anything. It leads its
  // group: the cancel signal goes to the whole group, and once the child has
  // ended after a cancel, what is left of the group is killed.
  bool NewSession = false;
  // The child gets the cancel signal as soon as this process ends, however
  // it ends (a kill -9 too), where no wait or group kill of ours can run any
  // more, and SIGKILL once WaitDelay has passed without it ending. When it
  // leads a group (OwnGroup, NewSession), all of the group does: what the
  // child started ends with it. A watchdog process of ours sees to it.
  bool DieWithParent = false;
};

struct Exit {
  // The exit status; -1 when a signal ended the child.
  int Code = 0;
  // The signal that ended the child, 0 otherwise.
  int Signal = 0;
  // Captured output (Stream::Capture).
  std::string Out;
  std::string Err;

  bool Success() const { return Code == 0 && Signal == 0; }
};

// The absolute path of an executable named `name` on the search path: PATH,
// or the system's default path when PATH is unset. Empty and relative
// entries are skipped, so nothing is ever found in the current directory. A
// name that holds a "/" is that file, made absolute. Error: exec: "NAME":
// executable file not found in $PATH.
Result<std::string> LookPath(std::string_view name);

// A started child. Moving is allowed; Wait must be called once to reap it.
class Process {
 public:
  // Starts the child. Nothing is started when the context has already ended.
  static Result<Process> Start(const Context& ctx, Command cmd);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();

  pid_t Pid() const;
  // Sends a signal to the child while it has not been reaped (forwarding a
  // signal the parent received, say). Error after it has been reaped.
  Error Signal(int sig) const;
  // Feeds standard input, collects output, and waits for the child to end.
  // When the context ends the cancel signal is sent; the result then says how
  // the child ended and the caller decides what the cancellation means.
  Result<Exit> Wait();

  struct State;

 private:
  explicit Process(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// Start and Wait.
Result<Exit> Run(const Context& ctx, Command cmd);

}  // namespace vn::platform::process
