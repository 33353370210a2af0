// Child processes, environments and temporary directories for tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vn::testing {

// An environment for a child or a component under test: name to value.
using EnvMap = std::map<std::string, std::string>;

// The current process environment as a map.
EnvMap CurrentEnv();

// A small environment for a child: PATH from this process, HOME and the
// XDG directories inside `home`, LANG=C.UTF-8, TZ=UTC.
EnvMap IsolatedEnv(const std::string& home);

// Sets (or, with nullopt, removes) process environment variables for the
// lifetime of the object and restores them afterwards. Not for use while
// other threads read the environment.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> vars);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A directory under $TMPDIR (or /tmp), removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string Join(const std::string& rel) const;
  // Writes `content` to `rel`, creating parent directories; returns the path.
  std::string Write(const std::string& rel, const std::string& content, int mode = 0644) const;
  // The content of `rel`, or nullopt when it cannot be read.
  std::optional<std::string> Read(const std::string& rel) const;

 private:
  std::string path_;
};

// Removes a file or a directory tree; missing paths are fine.
void RemoveAll(const std::string& path);

struct RunOptions {
  std::vector<std::string> args;  // after the program
  std::optional<EnvMap> env;      // the child's whole environment; default: inherited
  std::string stdin_text;         // written to the child's standard input, then closed
  std::optional<std::string> cwd;
  std::chrono::milliseconds timeout{60000};  // the child is killed after this
};

struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, else 0
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs `program` (a path, or a name looked up in PATH) to its end and
// captures its output. Failure to start gives exit_code 127 and the reason in err.
RunResult RunCommand(const std::string& program, const RunOptions& opts = {});

// A child that keeps running while the test talks to it through pipes.
class Child {
 public:
  // Starts `program`; stdin, stdout and stderr are pipes.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::optional<EnvMap>& env = std::nullopt, const std::optional<std::string>& cwd = std::nullopt);
  ~Child();  // kills and reaps the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of standard output without its line feed; nullopt at end of
  // output or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  void WriteStdin(const std::string& text);
  void CloseStdin();
  // Hands `text` to the child's standard input while Wait runs, then closes it.
  void QueueStdin(const std::string& text);
  void Kill(int sig);
  // Waits for the end and returns the exit status (standard output not yet
  // read by ReadLine and all of standard error are collected).
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_, in_buf_;
  bool queued_ = false;
  bool reaped_ = false;
  RunResult result_;
};

// The state letter of process `pid` as /proc shows it (T while stopped, Z
// for a zombie nobody reaped yet); 0 once it is gone.
char ProcessState(pid_t pid);
// Whether process `pid` has ended: gone, or a zombie nobody reaped yet.
bool ProcessEnded(pid_t pid);

// Waits until a Unix socket at `path` takes a connection. A server's socket
// file exists once it is bound, before it listens, so the file alone says
// nothing of whether a client can connect yet.
bool WaitForUnixSocket(const std::string& path, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

}  // namespace vn::testing
