/*
 * Runs a program on its own pseudo-terminal and plays the person on the other side of it. The
 * constructor forks the child and starts a thread that copies what the terminal shows into screen_
 * under mu_; Screen, Mark and WaitFor read it under the same lock. closed_ works both ways: the
 * thread sets it when the terminal ends, and the destructor sets it to stop the thread. Once Wait
 * has filled result_, later calls return that copy, and nothing signals or waits for the pid
 * again.
 */
#include "internal/testing/terminal_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vn::testing {

TerminalChild::TerminalChild(const std::string& program, const std::vector<std::string>& args, const EnvMap& env,
                             const std::optional<std::string>& cwd, int width, int height) {
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe there.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  // The pointers are taken only now that argv and envs have their final size; a vector that grew
  // later could move its strings and leave these pointers dangling.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), cargv.data(), cenv.data());
    ::_exit(127);
  }
  // When the fork fails no thread is started, started() is false, and Wait reports exit code 127,
  // the same code a child gives when chdir or execve fails.
  if (pid_ < 0) {
    master_ = -1;
    return;
  }
  reader_ = std::thread([this] {
    char buf[8192];
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      // The 50 ms limit lets the thread notice closed_ even when the terminal stays silent.
      int rc = ::poll(&p, 1, 50);
      if (rc < 0 && errno != EINTR) break;
      if (rc <= 0) {
        if (closed_) break;
        continue;
      }
      ssize_t n = ::read(master_, buf, sizeof buf);
      // The terminal reads end (EIO) once the child and everything it
      // started have let go of it.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      if (n < 0) continue;
      std::lock_guard<std::mutex> l(mu_);
      screen_.append(buf, static_cast<std::size_t>(n));
    }
    closed_ = true;
  });
}

TerminalChild::~TerminalChild() {
  // With result_ set, the child has already been waited for and its pid may belong to another
  // process, so it must not be killed here.
  if (pid_ > 0 && !result_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  closed_ = true;
  if (reader_.joinable()) reader_.join();
  // The descriptor is closed after the join, because the thread polls and reads it until it ends.
  if (master_ >= 0) ::close(master_);
}

void TerminalChild::Send(const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    // A terminal may take only part of the keys, so the rest is offered again from done onwards.
    ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void TerminalChild::Signal(int sig) {
  if (pid_ > 0 && !result_) ::kill(pid_, sig);
}

std::string TerminalChild::Screen() {
  std::lock_guard<std::mutex> l(mu_);
  return screen_;
}

std::size_t TerminalChild::Mark() {
  std::lock_guard<std::mutex> l(mu_);
  return screen_.size();
}

bool TerminalChild::WaitFor(const std::string& what, std::size_t from, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (screen_.size() >= from && screen_.find(what, from) != std::string::npos) return true;
    }
    if (closed_ || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunResult TerminalChild::Wait(std::chrono::milliseconds timeout) {
  if (result_) return *result_;
  RunResult r;
  if (pid_ <= 0) {
    r.exit_code = 127;
    result_ = r;
    return r;
  }
  auto end = std::chrono::steady_clock::now() + timeout;
  int st = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &st, WNOHANG);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= end) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(st)) r.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  // What the child wrote last may still be on its way through the terminal.
  auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The thread sets closed_ after its last append, so the screen is complete once it is seen; the
  // limit covers a grandchild that keeps the terminal open.
  while (!closed_ && std::chrono::steady_clock::now() < drained)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  r.out = Screen();
  result_ = r;
  return r;
}

}  // namespace vn::testing
