// A child process on a pseudo-terminal of its own, as a person runs it:
// its standard streams are the terminal, the test types and reads the
// screen from the other side.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/testing/process.h"

namespace vn::testing {

class TerminalChild {
 public:
  // Starts `program` in a session of its own on a new terminal of the size
  // given; started() tells whether it ran.
  TerminalChild(const std::string& program, const std::vector<std::string>& args, const EnvMap& env,
                const std::optional<std::string>& cwd = std::nullopt, int width = 100, int height = 30);
  ~TerminalChild();  // kills and reaps the child if it still runs
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends `sig` to the child while it has not been waited for.
  void Signal(int sig);
  // Types `keys` on the terminal.
  void Send(const std::string& keys);
  // Everything the terminal has shown.
  std::string Screen();
  // How much it has shown, for WaitFor's `from`.
  std::size_t Mark();
  // Waits until the screen shows `what` after `from` bytes; false when it
  // has not after `timeout` or the child ended first.
  bool WaitFor(const std::string& what, std::size_t from = 0,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the end (killing the child after `timeout`): its exit status
  // or signal, and in `out` the whole screen.
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::string screen_;
  std::thread reader_;
  std::optional<RunResult> result_;
};

}  // namespace vn::testing
