/*
 * Talks to an SSH agent over a Unix stream socket: it connects, lists the keys the agent holds and
 * has it sign with one of them. List and Sign build a request whose first byte is its type and
 * hand it to call, which sends it, reads one length-prefixed reply and returns the body for them
 * to parse. The socket and its mutex are the shared state; one exchange runs at a time. SignerFor
 * wraps a key as a Signer that goes back through Sign on the same connection.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/errors/errno_text.h"

namespace vn::platform::sshsign {
namespace {

constexpr unsigned char agentFailure = 5;
constexpr unsigned char requestIdentities = 11;
constexpr unsigned char identitiesAnswer = 12;
constexpr unsigned char signRequest = 13;
constexpr unsigned char signResponse = 14;
constexpr std::uint32_t flagRSASHA256 = 2;
constexpr std::uint32_t flagRSASHA512 = 4;
// Agents answer with far less; this bounds what a broken one can make us hold.
constexpr std::uint32_t maxReply = 256 * 1024;

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return, where SIGPIPE could end the process.
bool writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A stream read may return fewer bytes than asked for, so this goes on until n have arrived. End
// of file before that counts as failure.
bool readFull(int fd, char* buf, std::size_t n) {
  while (n) {
    ssize_t got = ::read(fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

class AgentSigner : public Signer {
 public:
  AgentSigner(std::shared_ptr<Agent> agent, Agent::Key key) : agent_(std::move(agent)), key_(std::move(key)) {}
  const std::string& PublicKey() const override { return key_.Blob; }
  Result<Signature> Sign(std::string_view data, std::string_view algorithm) override {
    return agent_->Sign(key_.Blob, data, algorithm);
  }

 private:
  std::shared_ptr<Agent> agent_;
  Agent::Key key_;
};

}  // namespace

Result<std::shared_ptr<Agent>> Agent::Connect(const std::string& path) {
  sockaddr_un addr{};
  // The path must leave room for a terminating NUL, which the zeroed addr supplies.
  if (path.size() >= sizeof addr.sun_path) return Fail(errors::New("agent socket path too long"));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errors::New(errors::ErrnoText(errno)));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, since close may overwrite errno.
    int e = errno;
    ::close(fd);
    return Fail(errors::New(errors::ErrnoText(e)));
  }
  return std::shared_ptr<Agent>(new Agent(fd));
}

Agent::~Agent() { Close(); }

// Takes the same lock as call, so it waits for a running exchange to finish. Setting fd_ to -1
// makes a second Close, such as the destructor's, harmless and makes later calls fail.
void Agent::Close() {
  std::lock_guard lk(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::string> Agent::call(const std::string& request) {
  // Held from the write to the end of the read: replies carry no request id here, so order alone
  // pairs them with requests.
  std::lock_guard lk(mu_);
  if (fd_ < 0) return Fail(errors::New("agent connection closed"));
  std::string msg;
  wire::PutString(msg, request);
  char len[4];
  if (!writeAll(fd_, msg) || !readFull(fd_, len, 4)) return Fail(errors::New("agent connection failed"));
  std::uint32_t n = 0;
  // The length is big-endian: bytes 0, 0, 1, 2 give 258. The cast keeps bytes above 127 from being
  // sign-extended.
  for (char ch : len) n = (n << 8) | static_cast<unsigned char>(ch);
  // Refusing an empty reply is what lets List and Sign read byte 0 unchecked.
  if (n == 0 || n > maxReply) return Fail(errors::New("invalid agent reply"));
  std::string reply(n, '\0');
  if (!readFull(fd_, reply.data(), n)) return Fail(errors::New("agent connection failed"));
  return reply;
}

Result<std::vector<Agent::Key>> Agent::List() {
  auto reply = call(std::string(1, static_cast<char>(requestIdentities)));
  if (!reply) return Fail(reply.error());
  if (static_cast<unsigned char>((*reply)[0]) != identitiesAnswer)
    return Fail(errors::New("agent refused to list keys"));
  wire::Reader r{std::string_view(*reply).substr(1)};
  std::uint32_t count;
  if (!r.Uint32(count)) return Fail(errors::New("invalid agent reply"));
  std::vector<Key> keys;
  // A count larger than the reply really holds ends in a parse error, because both strings must be
  // present for each key.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view blob, comment;
    if (!r.String(blob) || !r.String(comment)) return Fail(errors::New("invalid agent reply"));
    keys.push_back({std::string(blob), std::string(comment)});
  }
  return keys;
}

Result<Signature> Agent::Sign(const std::string& blob, std::string_view data, std::string_view algorithm) {
  std::string req(1, static_cast<char>(signRequest));
  wire::PutString(req, blob);
  wire::PutString(req, data);
  // The flags choose the hash for RSA keys: "rsa-sha2-512" with an ssh-rsa blob sends 4, any other
  // algorithm name sends 0. For other key types, or a blob whose type can't be read, they are
  // cleared below.
  std::uint32_t flags = algorithm == "rsa-sha2-256" ? flagRSASHA256 : algorithm == "rsa-sha2-512" ? flagRSASHA512 : 0;
  auto type = KeyType(blob);
  if (!type || !type->starts_with("ssh-rsa")) flags = 0;
  wire::PutUint32(req, flags);
  auto reply = call(req);
  if (!reply) return Fail(reply.error());
  auto code = static_cast<unsigned char>((*reply)[0]);
  if (code == agentFailure) return Fail(errors::New("agent refused to sign"));
  if (code != signResponse) return Fail(errors::New("invalid agent reply"));
  wire::Reader r{std::string_view(*reply).substr(1)};
  std::string_view sig;
  if (!r.String(sig)) return Fail(errors::New("invalid agent reply"));
  // The signature is itself a packed value inside the reply string: first the format name, then
  // the raw bytes.
  wire::Reader s{sig};
  std::string_view format, bytes;
  if (!s.String(format) || !s.String(bytes)) return Fail(errors::New("invalid agent signature"));
  return Signature{std::string(format), std::string(bytes)};
}

// shared_from_this needs the Agent to be owned by a shared_ptr, as Connect arranges.
std::shared_ptr<Signer> Agent::SignerFor(Key key) {
  // The signer keeps the connection alive.
  return std::make_shared<AgentSigner>(shared_from_this(), std::move(key));
}

}  // namespace vn::platform::sshsign
