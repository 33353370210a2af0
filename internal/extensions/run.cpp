/*
 * Builds an extension's environment, starts it, waits, and turns its end into an exit status. Run
 * converts the command and its streams for the process library, then keeps a signalRelay alive
 * while it waits. A signal handler may do very little, so it passes the signal number through a
 * pipe to a thread, which signals the child. The handler finds the pipe through the global
 * relayWrite, so two relays must not be active at once.
 */
#include "internal/extensions/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "internal/platform/context/context.h"
#include "internal/platform/process/process.h"

namespace vn::extensions {

namespace {
constexpr std::string_view withheldVariableList[] = {
    "VORNA_TOKEN", "VORNA_INSTANCE_URL", "VORNA_INSTANCE_INSECURE", "VORNA_INSTANCE_SSH_HOST",
    "GH_TOKEN",    "GITHUB_TOKEN",       "GH_ENTERPRISE_TOKEN",     "GITHUB_ENTERPRISE_TOKEN",
    "GH_HOST"};
}  // namespace
constinit const std::span<const std::string_view> withheldVariables = withheldVariableList;

std::vector<std::string> Environ(const std::vector<std::string>& inherited,
                                 const std::map<std::string, std::string>& set) {
  std::vector<std::string> out;
  for (const auto& entry : inherited) {
    // An entry without an equals sign, such as NOVALUE, is taken whole as the name, because find
    // then gives npos.
    const std::string name = entry.substr(0, entry.find('='));
    if (set.count(name)) continue;
    // Withholding applies to inherited entries alone: a credential placed in the map on purpose
    // still reaches the child.
    if (std::find(withheldVariables.begin(), withheldVariables.end(), name) != withheldVariables.end()) continue;
    out.push_back(entry);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

namespace {

namespace process = platform::process;

// The relay's end of the self-pipe; the handler writes one byte per signal.
std::atomic<int> relayWrite{-1};

void onRelayedSignal(int sig) {
  int fd = relayWrite.load();
  if (fd < 0) return;
  // The handler can interrupt code that is about to read errno, so the write must leave it
  // unchanged.
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = ::write(fd, &b, 1);
  errno = saved;
}

// SIGTERM and SIGHUP go to the child while it runs; the previous handling
// comes back when the relay stops.
class signalRelay {
 public:
  explicit signalRelay(const process::Process& child) {
    if (::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    // One signal waits at most: the pipe is the one-slot queue, and the
    // handler drops what does not fit.
    ::fcntl(fds_[0], F_SETFL, 0);
    // Set before the handlers are installed, so a signal that comes at once finds the pipe.
    relayWrite.store(fds_[1]);
    struct sigaction sa {};
    sa.sa_handler = onRelayedSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGHUP, &sa, &oldHup_);
    // The thread holds child by reference, so the child must outlive the relay; Run declares it
    // first.
    thread_ = std::thread([this, &child] {
      unsigned char b = 0;
      for (;;) {
        auto n = ::read(fds_[0], &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || b == 0) return;
        (void)child.Signal(b);
      }
    });
  }

  ~signalRelay() { stop(); }

  // Run calls this and the destructor calls it again; the cleared descriptors make the second call
  // do nothing. The old handlers return before the pipe closes, so that signals arriving later
  // bypass it.
  void stop() {
    if (fds_[1] < 0) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    relayWrite.store(-1);
    // Zero is no signal number, so it can mark the end. The write end turns blocking first: a
    // marker dropped by a full pipe would leave join waiting forever.
    unsigned char zero = 0;
    ::fcntl(fds_[1], F_SETFL, 0);
    [[maybe_unused]] auto n = ::write(fds_[1], &zero, 1);
    if (thread_.joinable()) thread_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
    fds_ = {-1, -1};
  }

 private:
  std::array<int, 2> fds_{-1, -1};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
  std::thread thread_;
};

process::Stream output(const terminal::WriterPtr& w) {
  if (!w) return process::Stream::Null();
  if (w->Fd() >= 0) return process::Stream::Fd(w->Fd());
  return process::Stream::Writer([w](std::string_view data) { (void)w->Write(data); });
}

Result<process::Stream> input(const terminal::ReaderPtr& r) {
  if (!r) return process::Stream::Null();
  if (r->Fd() >= 0) return process::Stream::Fd(r->Fd());
  // A reader without a descriptor is drained to its end here, before the child starts.
  std::string all;
  std::array<char, 1 << 14> buf{};
  for (;;) {
    auto n = r->Read(buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    all.append(buf.data(), *n);
  }
  return process::Stream::Text(std::move(all));
}

}  // namespace

Partial<int> Run(Command cmd) {
  process::Command pc;
  if (cmd.Interpreter.empty()) {
    pc.Path = cmd.Path;
  } else {
    // With interpreter /bin/sh, path /x/vn-x and argument a, the child runs as /bin/sh /x/vn-x a.
    pc.Path = cmd.Interpreter;
    pc.Args.push_back(cmd.Path);
  }
  pc.Args.insert(pc.Args.end(), cmd.Args.begin(), cmd.Args.end());
  pc.Env = cmd.Env;
  pc.Dir = cmd.Dir;
  auto in = input(cmd.Stdin);
  if (!in) return {0, in.error()};
  pc.Stdin = std::move(*in);
  pc.Stdout = output(cmd.Stdout);
  pc.Stderr = output(cmd.Stderr);
  // Not bound to the program's interrupt: the terminal delivers an interrupt
  // to the child itself, and the program waits for the child to end.
  auto child = process::Process::Start(Context::Background(), std::move(pc));
  if (!child) return {0, child.error()};
  signalRelay relay(*child);
  auto exit = child->Wait();
  relay.stop();
  if (!exit) return {0, exit.error()};
  if (exit->Signal != 0) return {128 + exit->Signal, {}};
  return {exit->Code, {}};
}

}  // namespace vn::extensions
