/*
 * Runs child processes with a chosen environment, directory and time limit, and holds helpers for
 * temporary files, environment variables and waiting. Child spawns the program with three pipes;
 * ReadLine and Wait both fill the same output buffer, so a line taken by ReadLine is absent from
 * Wait's result. Wait collects the rest, reaps the child and keeps the result for later calls.
 * RunCommand ties this together for a single run: spawn, queue the input, wait.
 */
#include "internal/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vn::testing {
namespace {

// The pointers refer to the strings in `v`, which must stay alive and unchanged while the array is
// used. The closing null is what exec expects.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The value -1 marks a closed descriptor throughout Child, so closing twice does no harm.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is available from `fd` into `buf`; false at end of input.
bool drain(int fd, std::string& buf) {
  char tmp[65536];
  ssize_t n = ::read(fd, tmp, sizeof tmp);
  if (n > 0) {
    buf.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted or empty read is not the end of input; the caller polls again.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

}  // namespace

EnvMap CurrentEnv() {
  EnvMap env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    // Split at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  return env;
}

EnvMap IsolatedEnv(const std::string& home) {
  EnvMap env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = home;
  env["XDG_CONFIG_HOME"] = home + "/.config";
  env["XDG_DATA_HOME"] = home + "/.local/share";
  env["XDG_STATE_HOME"] = home + "/.local/state";
  env["XDG_CACHE_HOME"] = home + "/.cache";
  env["LANG"] = "C.UTF-8";
  env["TZ"] = "UTC";
  return env;
}

// Remembers each variable's former value, or that it was unset, before changing it; the destructor
// puts that state back. The environment belongs to the whole process, so nested scopes must end in
// reverse order, and other threads see the changes too.
ScopedEnv::ScopedEnv(std::map<std::string, std::optional<std::string>> vars) {
  for (const auto& [k, v] : vars) {
    const char* old = std::getenv(k.c_str());
    saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
    if (v) ::setenv(k.c_str(), v->c_str(), 1);
    else ::unsetenv(k.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [k, v] : saved_) {
    if (v) ::setenv(k.c_str(), v->c_str(), 1);
    else ::unsetenv(k.c_str());
  }
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vn-test-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  path_ = tmpl;
}

TempDir::~TempDir() { RemoveAll(path_); }

std::string TempDir::Join(const std::string& rel) const { return path_ + "/" + rel; }

// The mode is applied after the file is written and closed, so a read-only mode does not hinder
// the writing and the umask does not alter the result.
std::string TempDir::Write(const std::string& rel, const std::string& content, int mode) const {
  std::string p = Join(rel);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + p);
    f << content;
  }
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
  return p;
}

std::optional<std::string> TempDir::Read(const std::string& rel) const {
  std::ifstream f(Join(rel), std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void RemoveAll(const std::string& path) {
  std::error_code ec;
  // Make read-only trees removable (git object files, tests of file modes).
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are added before the iterator steps into the directory, which it could not list
    // otherwise. Symbolic links are left out because the change would reach their target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  // Errors end up in `ec` and are dropped, so the removal is best effort and a missing path is no
  // error.
  std::filesystem::remove_all(path, ec);
}

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::optional<EnvMap>& env,
             const std::optional<std::string>& cwd) {
  // Writing to a child that has exited must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the test's ends of the pipes; holding the write
  // end of its own stdin, it would never see end of input. The dup2 actions below give it
  // descriptors 0 to 2 without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling even if the test ignores SIGPIPE.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &def);
  // A spawned process inherits the signal mask, so signals blocked in the calling thread would
  // stay blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // A group of its own, so a timeout also ends what the child started.
  posix_spawnattr_setpgroup(&attr, 0);
  // The settings above take effect only when their flags are given here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  auto argv = cStrings(argv_s);
  std::vector<std::string> env_s;
  if (env)
    for (const auto& [k, v] : *env) env_s.push_back(k + "=" + v);
  auto envp = cStrings(env_s);
  // The program is looked up in this process's PATH, not in the one from `env`. Without `env` the
  // child gets the current environment; an empty map gives it an empty one.
  int rc = ::posix_spawnp(&pid_, program.c_str(), &fa, &attr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The test keeps just its own ends. Were the child's output ends still open here, reading would
  // never reach end of input.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // A failed start becomes an ordinary result with exit code 127, as shells report it. Setting
  // reaped_ makes Wait return at once and keeps the destructor from signalling or waiting.
  if (rc != 0) {
    pid_ = -1;
    reaped_ = true;
    result_.exit_code = 127;
    result_.err = "cannot start " + program + ": " + std::strerror(rc);
  }
}

Child::~Child() {
  // The negative pid reaches the whole process group, and waitpid then keeps the killed child from
  // staying a zombie.
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

// Returns a buffered line first, even with no time left: with "a\nb" in the buffer it gives "a"
// and keeps "b". Text without a newline is never returned here, not even at end of input; it stays
// for Wait.
std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = out_buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (!drain(out_, out_buf_)) closeFd(out_);
  }
}

// Repeats partial writes until all text is in the pipe, and gives up silently on an error such as
// a child that has exited. Stdin stays open until CloseStdin.
void Child::WriteStdin(const std::string& text) {
  std::size_t off = 0;
  while (in_ >= 0 && off < text.size()) {
    ssize_t n = ::write(in_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
}

void Child::CloseStdin() { closeFd(in_); }

// Only stores the text; Wait writes it while it reads the output. Writing it all up front could
// deadlock, with the child blocked on a full output pipe and the test on a full input pipe. Empty
// text closes stdin at once, so the child sees end of input.
void Child::QueueStdin(const std::string& text) {
  if (in_ < 0) return;
  if (text.empty()) {
    closeFd(in_);
    return;
  }
  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  in_buf_ += text;
  queued_ = true;
}

void Child::Kill(int sig) {
  // After reaping, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  if (reaped_) return result_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Goes on until both outputs reach end of input, which also needs every descendant that
  // inherited them to close them or exit.
  while (out_ >= 0 || err_ >= 0) {
    pollfd ps[3];
    int n = 0;
    if (out_ >= 0) ps[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) ps[n++] = {err_, POLLIN, 0};
    if (in_ >= 0 && queued_) ps[n++] = {in_, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (result_.timed_out) break;  // output held open by an escaped process
      result_.timed_out = true;
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      // The killed group gets five seconds to let go of its pipes, so output written before the
      // timeout is still collected.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    int rc = ::poll(ps, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      if (ps[i].fd == in_ && in_ >= 0) {
        if (!(ps[i].revents & (POLLOUT | POLLHUP | POLLERR))) continue;
        // The descriptor is non-blocking, so a large input goes in piece by piece, as much as the
        // pipe takes on each round.
        ssize_t w = ::write(in_, in_buf_.data(), in_buf_.size());
        if (w > 0) in_buf_.erase(0, static_cast<std::size_t>(w));
        // Stdin closes when all is written or the child no longer reads; EAGAIN and EINTR keep the
        // remainder for the next round.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_buf_.empty()) {
          closeFd(in_);
          queued_ = false;
        }
        continue;
      }
      if (!(ps[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (ps[i].fd == out_) {
        if (!drain(out_, out_buf_)) closeFd(out_);
      } else if (!drain(err_, err_buf_)) {
        closeFd(err_);
      }
    }
  }
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  closeFd(in_);
  if (WIFEXITED(st)) result_.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) result_.signal = WTERMSIG(st);
  result_.out = std::move(out_buf_);
  result_.err = std::move(err_buf_);
  return result_;
}

RunResult RunCommand(const std::string& program, const RunOptions& opts) {
  Child c(program, opts.args, opts.env, opts.cwd);
  // The child never started, so this returns the stored failure without waiting.
  if (!c.started()) return c.Wait();
  c.QueueStdin(opts.stdin_text);
  return c.Wait(opts.timeout);
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // After the command name, which may itself hold ") ".
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  // In "42 (a) b) S 1" the last ")" is at index 8, so the state is the character at 10, "S".
  return stat[close + 2];
}

// A zombie counts as ended: it has exited and only waits for its parent to reap it. State 0 means
// that no status could be read.
bool ProcessEnded(pid_t pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z';
}

bool WaitForUnixSocket(const std::string& path, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  // The path must leave room for the closing null, which the zeroed structure supplies.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
  auto until = std::chrono::steady_clock::now() + timeout;
  // Tries at least once, even with a zero timeout, then about every 20 ms, with a new socket each
  // time. The server sees the successful try as a connection that closes without sending anything.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    if (ok) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    ::usleep(20000);
  }
}

}  // namespace vn::testing
