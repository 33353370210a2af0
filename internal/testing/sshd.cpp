/*
 * Runs a real sshd on a loopback port so that tests can use git over SSH. The constructor makes
 * the keys, the forced command and the authorized_keys file, then calls tryStart with a new port
 * until a server listens or a retry would not help. A failed step leaves its reason in why_ and no
 * server running. URL and the SSH command strings then point a client at that port with the
 * generated keys and known_hosts. The destructor stops the process.
 */
#include "internal/testing/sshd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "internal/testing/loopback.h"

extern char** environ;

namespace vn::testing {
namespace {

constexpr const char* sshd = "/usr/sbin/sshd";

// The forced command: the client asks for "git-upload-pack 'PATH'" (or
// receive-pack); anything else, or a path that climbs out, is refused.
std::string serveScript(const std::string& root) {
  // clang-format off
  return "#!/bin/sh\n"
         "set -f\n"
         "root='" + root + "'\n"
         "set -- $SSH_ORIGINAL_COMMAND\n"
         "case $1 in git-upload-pack|git-receive-pack) ;; *) echo \"not a git command\" >&2; exit 1;; esac\n"
         "p=${2#\\'}; p=${p%\\'}; p=${p#/}\n"
         "case $p in ''|*..*) echo \"bad repository path\" >&2; exit 1;; esac\n"
         "exec \"$1\" \"$root/$p\"\n";
  // clang-format on
}

// Probes the port with a throwaway connection: a successful connect shows that something is
// listening there, not that it is this sshd.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Without a line feed, find gives npos and the whole string is returned.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

SSHServer::SSHServer(std::string root) : root_(std::move(root)) {
  if (::access(sshd, X_OK) != 0) {
    why_ = std::string(sshd) + " is not installed (Debian's openssh-server)";
    return;
  }
  // The name goes into both AllowUsers and the URL, so the client logs in as the account the tests
  // run under.
  if (const passwd* pw = ::getpwuid(::geteuid())) user_ = pw->pw_name;
  // "host" is the server's identity. "client" and "locked" are authorized below, "locked" being
  // encrypted with a passphrase, while "stranger" is left out so that sshd turns it down.
  for (const char* key : {"host", "client", "stranger", "locked"}) {
    RunOptions keygen;
    keygen.args = {"-q", "-t", "ed25519", "-N",          key == std::string("locked") ? "passphrase" : "",
                   "-C", key,  "-f",      dir_.Join(key)};
    auto r = RunCommand("ssh-keygen", keygen);
    if (r.exit_code != 0) {
      why_ = "ssh-keygen failed: " + r.err;
      return;
    }
  }
  dir_.Write("serve", serveScript(root_), 0755);
  std::string authorized;
  for (const char* key : {"client.pub", "locked.pub"}) {
    // The command= option makes sshd run the serve script whatever the client asks for; the script
    // finds the request in SSH_ORIGINAL_COMMAND. The other options deny terminals and forwarding.
    authorized += "command=\"" + dir_.Join("serve") +
                  "\",no-pty,no-port-forwarding,no-agent-forwarding,no-X11-forwarding " + dir_.Read(key).value_or("");
  }
  dir_.Write("authorized_keys", authorized, 0600);
  // Run as root, sshd wants its privilege separation directory, which only
  // the service start makes.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
  // Another process may take the port between its choice and sshd's bind.
  for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
    if (!tryStart(ClosedPort())) {
      // Only a lost port is worth another attempt. Other failures would repeat, so the loop ends
      // and the log gives the reason.
      if (Log().find("Bind to port") == std::string::npos && Log().find("Cannot bind") == std::string::npos) break;
    }
  }
  if (!started() && why_.empty()) why_ = "sshd did not start: " + firstLine(Log());
}

// Writes the files that depend on the port, starts sshd and waits until it listens. Returns true
// with pid_ set, or false with the child, if one was started, already reaped. Config and
// known_hosts are rewritten on each call because the port differs.
bool SSHServer::tryStart(int port) {
  port_ = port;
  const std::string host = dir_.Join("host");
  // clang-format off
  const std::string config = dir_.Write("sshd_config",
                                        "Port " + std::to_string(port) +
                                            "\n"
                                            "ListenAddress 127.0.0.1\n"
                                            "HostKey " + host + "\n" +
                                            "PidFile " + dir_.Join("sshd.pid") + "\n" +
                                            "AuthorizedKeysFile " + dir_.Join("authorized_keys") + "\n" +
                                            // The temporary directory's parents are world-writable.
                                            "StrictModes no\n"
                                            "UsePAM no\n"
                                            "PasswordAuthentication no\n"
                                            "KbdInteractiveAuthentication no\n"
                                            "PubkeyAuthentication yes\n"
                                            "PermitRootLogin prohibit-password\n"
                                            "AllowUsers " + user_ + "\n" +
                                            "AcceptEnv GIT_PROTOCOL\n"
                                            "LogLevel VERBOSE\n",
                                        0600);
  // clang-format on
  dir_.Write("known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + dir_.Read("host.pub").value_or(""), 0600);
  // sshd appends to the -E file, so a bind error from an earlier attempt would otherwise be taken
  // for this one's.
  RemoveAll(dir_.Join("sshd.log"));
  // With -D sshd stays in the foreground, so the spawned pid is the listening server itself and
  // can be waited for and signalled. sshd also insists on being started by an absolute path, which
  // args[0] gives.
  std::vector<std::string> args{sshd, "-D", "-f", config, "-E", dir_.Join("sshd.log")};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, sshd, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    why_ = "cannot run sshd: errno " + std::to_string(rc);
    return false;
  }
  // Listening, or gone: the bound is far above what a start takes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // The child has ended and is reaped here, so pid_ stays unset and the destructor will not
    // signal a pid that may be reused. The reason is left to the log.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (accepts(port)) {
      // Set only once the port answers, so a positive pid_ means a server that was seen listening.
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  why_ = "sshd did not listen within 20 seconds";
  return false;
}

// Asks sshd to end with SIGTERM, and kills it if it still runs after 10 seconds. The child is
// reaped, so no zombie stays behind, and dir_ outlives this body, so the server's files are still
// there while it shuts down.
SSHServer::~SSHServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // waitpid gives 0 while the child runs; its pid, or -1 on an error, ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The path is relative to the served root. For "a.git" git asks for '/a.git', and the serve script
// strips the quotes and the slash and opens a.git under root_.
std::string SSHServer::URL(const std::string& path) const {
  return "ssh://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string SSHServer::GitSSHCommand(bool authorized) const { return commandFor(authorized ? "client" : "stranger"); }

// The server accepts this key, but ssh must first decrypt it with its passphrase, and no agent can
// supply it.
std::string SSHServer::LockedKeySSHCommand() const { return commandFor("locked"); }

// Keeps the user's own SSH setup out of the test: no config file, no agent and no other known
// hosts. Strict checking works without a prompt because tryStart wrote the host key for this port
// into known_hosts.
std::string SSHServer::commandFor(const std::string& key) const {
  return "ssh -F /dev/null -i " + dir_.Join(key) +
         " -o IdentitiesOnly=yes -o IdentityAgent=none -o UserKnownHostsFile=" + dir_.Join("known_hosts") +
         " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes -o ConnectTimeout=20";
}

// Empty when there is no log to read, as before sshd has written one; the constructor's searches
// then simply find nothing.
std::string SSHServer::Log() const { return dir_.Read("sshd.log").value_or(""); }

}  // namespace vn::testing
