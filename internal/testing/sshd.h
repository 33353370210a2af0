// A real sshd on a loopback port for tests of git over SSH: a host key and a
// client key made for the run, and a forced command that serves the bare
// repositories below a directory through git-upload-pack and
// git-receive-pack, the way a forge maps OWNER/REPO.git to its storage.
#pragma once

#include <sys/types.h>

#include <string>

#include "internal/testing/process.h"

namespace vn::testing {

class SSHServer {
 public:
  // Serves ROOT/OWNER/REPO.git for "OWNER/REPO.git" and "/OWNER/REPO.git".
  // started() is false (and why() says why) when sshd cannot run here.
  explicit SSHServer(std::string root);
  ~SSHServer();
  SSHServer(const SSHServer&) = delete;
  SSHServer& operator=(const SSHServer&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int Port() const { return port_; }
  // The account sshd lets in: the one running the test.
  const std::string& User() const { return user_; }
  // "ssh://USER@127.0.0.1:PORT/" + path
  std::string URL(const std::string& path) const;
  // A command for GIT_SSH_COMMAND that logs in with the authorized key and
  // trusts only this server's host key; with `authorized` false, a key the
  // server refuses.
  std::string GitSSHCommand(bool authorized = true) const;
  // As GitSSHCommand, with an authorized key that has a passphrase.
  std::string LockedKeySSHCommand() const;
  // What sshd logged so far, for failure messages.
  std::string Log() const;

 private:
  bool tryStart(int port);
  std::string commandFor(const std::string& key) const;
  std::string root_;
  TempDir dir_;
  std::string user_;
  std::string why_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vn::testing
