#include "internal/platform/process/process.h"
#include "internal/platform/errors/errno_text.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

extern char** environ;

namespace vn::platform::process {

Stream Stream::Inherit() {
  Stream s;
  s.kind_ = Kind::Inherit;
  return s;
}

Stream Stream::Fd(int fd) {
  Stream s;
  s.kind_ = Kind::Fd;
  s.fd_ = fd;
  return s;
}

Stream Stream::Capture() {
  Stream s;
  s.kind_ = Kind::Capture;
  return s;
}

Stream Stream::Writer(WriteFunc write) {
  Stream s;
  s.kind_ = Kind::Writer;
  s.write_ = std::move(write);
  return s;
}

Stream Stream::Text(std::string text) {
  Stream s;
  s.kind_ = Kind::Text;
  s.text_ = std::move(text);
  return s;
}

namespace {

bool isExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Through syscall(2): the C library's declarations are not usable from C++
// on every system we build on.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Written by the context's done callback; the waiting loop polls it. Shared
// so that a callback running late never writes to a closed descriptor.
struct Wakeup {
  int fd = -1;
  ~Wakeup() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes to a pipe whose reader may be gone without taking SIGPIPE.
ssize_t writeNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  ssize_t w = ::write(fd, data, n);
  int saved = errno;
  if (w < 0 && saved == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
    struct timespec zero {};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return w;
}

// The search path: PATH, or the system's default when PATH is unset, as the
// C library's execvp and git read it. Never the current directory.
std::string searchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/bin:/usr/bin";
  std::string def(n, '\0');
  ::confstr(_CS_PATH, def.data(), n);
  def.resize(n - 1);
  return def;
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (!isExecutable(n)) return Fail(errors::Format("exec: \"{}\": not an executable file", n));
    if (n.front() == '/') return n;
    // Made absolute: the child may start in another directory.
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
      return Fail(errors::Format("exec: \"{}\": {}", n, errors::ErrnoText(errno)));
    return fmt::format("{}/{}", cwd, n);
  }
  if (!n.empty()) {
    const std::string path = searchPath();
    std::string_view rest = path;
    while (true) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      // An empty or relative entry would find programs wherever vn happens
      // to run, a clone's own files among them.
      if (dir.starts_with('/')) {
        std::string full = fmt::format("{}/{}", dir, n);
        if (isExecutable(full)) return full;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return Fail(errors::Format("exec: \"{}\": executable file not found in $PATH", n));
}

namespace {

// What the watchdog runs: it reads lines "+ TARGET SIGNAL MILLISECONDS" and
// "- TARGET" (a pid, or a group as minus its id) on its standard input, and
// at the end of that input, which comes when this process ends however it
// ends, it signals what is still listed, waits up to the longest delay for
// it to go, and kills what is left.
constexpr const char* kWatchdogScript = R"(live=
while read -r op target sig ms; do
  case $op in
  +) live="$live $target:$sig:$ms" ;;
  -) keep=; for e in $live; do [ "${e%%:*}" = "$target" ] || keep="$keep $e"; done; live=$keep ;;
  esac
done
[ -n "$live" ] || exit 0
steps=0
for e in $live; do
  rest=${e#*:}; ms=${rest#*:}
  kill -"${rest%%:*}" "${e%%:*}" 2>/dev/null
  [ "$ms" -gt $((steps * 20)) ] && steps=$((ms / 20 + 1))
done
while [ $steps -gt 0 ]; do
  alive=; for e in $live; do kill -0 "${e%%:*}" 2>/dev/null && alive=1; done
  [ -n "$alive" ] || exit 0
  sleep 0.02; steps=$((steps - 1))
done
for e in $live; do kill -9 "${e%%:*}" 2>/dev/null; done
)";

// The one watchdog of this process, for the children that must not outlive
// it: the kernel ends nothing when a process dies, and a process that is
// killed with SIGKILL runs no code of its own. The watchdog is a shell in a
// session of its own (no signal of the terminal's or to our group reaches
// it) that holds the read end of a pipe whose only write end is ours, so it
// learns of our end from the pipe. It is started with the first tied child
// and lives as long as we do.
class Watchdog {
 public:
  static Watchdog& get() {
    static Watchdog* w = new Watchdog;  // never destroyed: children may end during exit
    return *w;
  }

  // Lists `target` (a pid, or minus a group's id) for `sig`, then SIGKILL
  // after `delay`, should this process end first.
  Error add(pid_t target, int sig, std::chrono::milliseconds delay) {
    return send(fmt::format("+ {} {} {}\n", target, sig, delay.count()));
  }
  // Takes `target` off the list once it has ended.
  void remove(pid_t target) { (void)send(fmt::format("- {}\n", target)); }

 private:
  Error send(const std::string& line) {
    std::lock_guard lock(mu_);
    // A watchdog that is gone (killed by someone) is replaced; the new one
    // does not know of the earlier entries, which are the old one's to end.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0)
        if (Error err = start()) return err;
      std::size_t done = 0;
      while (done < line.size()) {
        ssize_t n = writeNoSigpipe(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (done == line.size()) return {};
      closeFd(fd_);
    }
    return errors::New("the watchdog of child processes cannot be reached");
  }

  Error start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errors::Format("watchdog pipe: {}", errors::ErrnoText(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours stays open in it (a descriptor left inheritable).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string sh = "/bin/sh", dashC = "-c", script = kWatchdogScript, name = "vn-watchdog";
    std::string path = "PATH=" + searchPath();
    char* argv[] = {sh.data(), dashC.data(), script.data(), name.data(), nullptr};
    char* envp[] = {path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, sh.c_str(), &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      return errors::Format("start the watchdog of child processes: {}", errors::ErrnoText(rc));
    }
    fd_ = fds[1];
    return {};
  }

  std::mutex mu_;
  int fd_ = -1;
};

}  // namespace

struct Process::State {
  pid_t pid = -1;
  int pidfd = -1;
  mutable std::mutex mu;  // guards reaped against Signal from other threads
  bool reaped = false;
  bool lost = false;
  int status = 0;

  int inFd = -1;  // our end of the child's standard input
  std::string inText;
  size_t inOff = 0;
  int outFd = -1, errFd = -1;
  Stream out, err;

  Context ctx = Context::Background();
  std::shared_ptr<Wakeup> wake;
  std::optional<Context::CallbackId> callback;
  int cancelSignal = SIGKILL;
  std::chrono::milliseconds waitDelay{0};
  bool group = false;
  bool session = false;
  pid_t tied = 0;  // what the watchdog lists for us: the pid, or minus the group

  Error signal(int sig) const {
    std::lock_guard lock(mu);
    if (reaped) return errors::New("process already finished");
    int rc = group || session ? ::kill(-pid, sig) : pidfd >= 0 ? pidfdSendSignal(pidfd, sig) : ::kill(pid, sig);
    if (rc != 0) return errors::Format("signal: {}", errors::ErrnoText(errno));
    return {};
  }

  // Reaps the child when it has ended (or waits for it when `block`).
  bool reap(bool block) {
    std::lock_guard lock(mu);
    if (reaped) return true;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      reaped = true;
      status = st;
      return true;
    }
    if (r < 0) {  // reaped by someone else: the outcome is unknown
      reaped = true;
      lost = true;
      return true;
    }
    return false;
  }

  void dropCallback() {
    if (callback) {
      ctx.RemoveCallback(*callback);
      callback.reset();
    }
  }

  // The child has ended and we are here to see to the rest.
  void untie() {
    if (tied == 0) return;
    Watchdog::get().remove(tied);
    tied = 0;
  }

  ~State() {
    dropCallback();
    if (pid > 0 && !reaped) {
      (void)signal(SIGKILL);
      reap(true);
    }
    untie();
    closeFd(inFd);
    closeFd(outFd);
    closeFd(errFd);
    closeFd(pidfd);
  }
};

Process::Process(std::unique_ptr<State> s) : s_(std::move(s)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

pid_t Process::Pid() const { return s_ ? s_->pid : -1; }

Error Process::Signal(int sig) const {
  if (!s_) return errors::New("process not started");
  return s_->signal(sig);
}

Result<Process> Process::Start(const Context& ctx, Command cmd) {
  if (ctx.Done()) return Fail(ctx.Err());
  auto path = LookPath(cmd.Path);
  if (!path) return Fail(path.error());

  // Checked here so that the error names the directory, not the program.
  if (!cmd.Dir.empty()) {
    struct stat dirStat {};
    if (::stat(cmd.Dir.c_str(), &dirStat) != 0) {
      return Fail(errors::Format("chdir {}: {}", cmd.Dir, errors::ErrnoText(errno)));
    }
    if (!S_ISDIR(dirStat.st_mode)) {
      return Fail(errors::Format("chdir {}: {}", cmd.Dir, errors::ErrnoText(ENOTDIR)));
    }
  }

  auto st = std::make_unique<State>();
  st->ctx = ctx;
  st->cancelSignal = cmd.CancelSignal;
  st->waitDelay = cmd.WaitDelay;
  st->group = cmd.OwnGroup;
  st->session = cmd.NewSession;
  st->out = cmd.Stdout;
  st->err = cmd.Stderr;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Child-side ends of our pipes, closed here once the child has them.
  std::vector<int> childEnds;
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int& fd : childEnds) closeFd(fd);
  };

  auto fail = [&](const std::string& what, int err) {
    cleanup();
    return Fail(errors::Format("{} {}: {}", what, *path, errors::ErrnoText(err)));
  };

  // Sets up one standard stream; returns false with errno on failure.
  auto setup = [&](const Stream& s, int target, bool input, int& ourEnd) -> bool {
    switch (s.kind()) {
      case Stream::Kind::Inherit: return true;
      case Stream::Kind::Null:
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", input ? O_RDONLY : O_WRONLY, 0) == 0;
      case Stream::Kind::Fd: return posix_spawn_file_actions_adddup2(&actions, s.fd(), target) == 0;
      case Stream::Kind::Text:
        if (!input) {
          errno = EINVAL;
          return false;
        }
        [[fallthrough]];
      case Stream::Kind::Capture:
      case Stream::Kind::Writer: {
        if (input && s.kind() != Stream::Kind::Text) {
          errno = EINVAL;
          return false;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        int childEnd = input ? fds[0] : fds[1];
        ourEnd = input ? fds[1] : fds[0];
        childEnds.push_back(childEnd);
        ::fcntl(ourEnd, F_SETFL, ::fcntl(ourEnd, F_GETFL) | O_NONBLOCK);
        return posix_spawn_file_actions_adddup2(&actions, childEnd, target) == 0;
      }
    }
    return true;
  };

  if (!setup(cmd.Stdin, 0, true, st->inFd)) return fail("stdin", errno);
  if (!setup(cmd.Stdout, 1, false, st->outFd)) return fail("stdout", errno);
  if (!setup(cmd.Stderr, 2, false, st->errFd)) return fail("stderr", errno);
  st->inText = cmd.Stdin.text();
  if (!cmd.Dir.empty() && posix_spawn_file_actions_addchdir_np(&actions, cmd.Dir.c_str()) != 0) {
    return fail("chdir", errno);
  }

  // The child starts with no blocked signals and the default handling of
  // those we may catch or ignore here.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (cmd.NewSession) {
    flags |= POSIX_SPAWN_SETSID;  // a session leader leads its group too
  } else if (cmd.OwnGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(cmd.Path.data());
  for (auto& a : cmd.Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (cmd.Env) {
    for (auto& e : *cmd.Env) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  int rc = posix_spawn(&st->pid, path->c_str(), &actions, &attr, argv.data(), env);
  if (rc != 0) {
    st->pid = -1;
    return fail("fork/exec", rc);
  }
  cleanup();
  st->pidfd = pidfdOpen(st->pid);  // -1 on old kernels: the loop polls instead
  if (cmd.DieWithParent) {
    const pid_t target = cmd.OwnGroup || cmd.NewSession ? -st->pid : st->pid;
    // Without it the promise cannot be kept: the child is ended again.
    if (Error err = Watchdog::get().add(target, cmd.CancelSignal, cmd.WaitDelay)) return Fail(err);
    st->tied = target;
  }

  st->wake = std::make_shared<Wakeup>();
  st->wake->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st->wake->fd >= 0) {
    std::weak_ptr<Wakeup> weak = st->wake;
    st->callback = ctx.OnDone([weak] {
      if (auto w = weak.lock()) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(w->fd, &one, sizeof one);
      }
    });
  }
  return Process(std::move(st));
}

Result<Exit> Process::Wait() {
  if (!s_) return Fail(errors::New("process not started"));
  State& st = *s_;
  Exit exit;
  bool childDone = false;
  bool cancelSent = false;
  bool escalate = false;
  Clock::time_point killAt{};

  auto deliver = [&](const Stream& s, std::string& into, const char* data, size_t n) {
    if (s.kind() == Stream::Kind::Writer) {
      if (s.writer()) s.writer()(std::string_view(data, n));
    } else {
      into.append(data, n);
    }
  };
  auto drain = [&](int& fd, const Stream& s, std::string& into) {
    char buf[65536];
    while (fd >= 0) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        deliver(s, into, buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      closeFd(fd);  // end of file or a read error
    }
  };
  auto feed = [&] {
    while (st.inFd >= 0 && st.inOff < st.inText.size()) {
      ssize_t w = writeNoSigpipe(st.inFd, st.inText.data() + st.inOff, st.inText.size() - st.inOff);
      if (w > 0) {
        st.inOff += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      closeFd(st.inFd);  // the child closed its end
    }
    if (st.inFd >= 0 && st.inOff >= st.inText.size()) closeFd(st.inFd);
  };

  feed();
  while (true) {
    bool pipesOpen = st.inFd >= 0 || st.outFd >= 0 || st.errFd >= 0;
    if (childDone && (!pipesOpen || cancelSent || st.group)) break;

    std::vector<pollfd> fds;
    auto add = [&](int fd, short ev) {
      if (fd >= 0) fds.push_back({fd, ev, 0});
    };
    add(st.inFd, POLLOUT);
    add(st.outFd, POLLIN);
    add(st.errFd, POLLIN);
    if (!childDone) add(st.pidfd, POLLIN);
    if (!cancelSent && st.wake) add(st.wake->fd, POLLIN);

    int timeout = -1;
    if (!childDone && st.pidfd < 0) timeout = 20;
    if (escalate) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
      left = std::max<long long>(left, 0);
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) break;

    if (!cancelSent && (st.ctx.Done())) {
      cancelSent = true;
      (void)st.signal(st.cancelSignal);
      if (st.cancelSignal != SIGKILL && st.waitDelay.count() > 0) {
        escalate = true;
        killAt = Clock::now() + st.waitDelay;
      }
    }
    if (escalate && Clock::now() >= killAt) {
      escalate = false;
      (void)st.signal(SIGKILL);
    }
    feed();
    drain(st.outFd, st.out, exit.Out);
    drain(st.errFd, st.err, exit.Err);
    if (!childDone) childDone = st.reap(false);
  }
  st.reap(true);
  if (st.group) {
    // What the child wrote before it ended is in the pipes already; the
    // rest of its group has no say in the outcome and goes now.
    drain(st.outFd, st.out, exit.Out);
    drain(st.errFd, st.err, exit.Err);
    ::kill(-st.pid, SIGKILL);
  } else if (st.session && cancelSent) {
    // Those that ignored the cancel signal.
    ::kill(-st.pid, SIGKILL);
  }
  st.untie();
  closeFd(st.inFd);
  closeFd(st.outFd);
  closeFd(st.errFd);
  st.dropCallback();

  if (st.lost) return Fail(errors::Format("wait: {}", errors::ErrnoText(ECHILD)));
  if (WIFEXITED(st.status)) {
    exit.Code = WEXITSTATUS(st.status);
  } else if (WIFSIGNALED(st.status)) {
    exit.Code = -1;
    exit.Signal = WTERMSIG(st.status);
  }
  return exit;
}

Result<Exit> Run(const Context& ctx, Command cmd) {
  auto p = Process::Start(ctx, std::move(cmd));
  if (!p) return Fail(p.error());
  return p->Wait();
}

}  // namespace vn::platform::process
