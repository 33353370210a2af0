// SSH keys for signing: private keys from OpenSSH and PEM key files, OpenSSH
// certificates, and keys held by an SSH agent, all offering one Signer.
// libcrypto is opened on first use, as the transport does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::platform::sshsign {

// An SSH signature: its format name ("ssh-ed25519", "rsa-sha2-256", ...)
// and the signature bytes in SSH form (for ECDSA the two numbers as mpints).
struct Signature {
  std::string Format;
  std::string Blob;
};

class Signer {
 public:
  virtual ~Signer() = default;
  // The public key (or certificate) in SSH wire form.
  virtual const std::string& PublicKey() const = 0;
  // Signs with the named algorithm where the key offers a choice (RSA);
  // an empty name is the key's default.
  virtual Result<Signature> Sign(std::string_view data, std::string_view algorithm) = 0;
};

// The key type name at the start of a wire-form key ("ssh-ed25519").
Result<std::string> KeyType(std::string_view wire);
// Whether a key type is an OpenSSH certificate type.
bool IsCertType(std::string_view type);
// "SHA256:" and the unpadded Base64 of the SHA-256 of the wire form.
std::string Fingerprint(std::string_view wire);
// "type base64" of a wire-form key.
std::string AuthorizedKey(std::string_view wire);

struct Certificate {
  std::string Type;  // "ssh-ed25519-cert-v01@openssh.com"
  std::string Key;   // the certified public key in wire form
  std::vector<std::string> Principals;
  std::uint64_t ValidAfter = 0;
  std::uint64_t ValidBefore = 0;  // all bits set: no end
};
Result<Certificate> ParseCertificate(std::string_view wire);

// One "type base64 [comment]" line into the key's wire form.
Result<std::string> ParsePublicKeyLine(std::string_view line);

// A key file that needs a passphrase.
class PassphraseMissingError : public ErrorNode {
 public:
  std::string Message() const override { return "this private key is passphrase protected"; }
};

// Parses an OpenSSH ("openssh-key-v1") or PEM private key. An encrypted key
// without a passphrase fails with PassphraseMissingError.
Result<std::shared_ptr<Signer>> ParsePrivateKey(std::string_view file, const std::optional<std::string>& passphrase);

// The key signer presenting the certificate as its public key; the
// certificate must be for that key.
Result<std::shared_ptr<Signer>> WithCertificate(std::shared_ptr<Signer> key, std::string certificate_wire);

// A connection to an SSH agent. Requests are serialised, so the client may
// be shared between threads.
class Agent : public std::enable_shared_from_this<Agent> {
 public:
  struct Key {
    std::string Blob;
    std::string Comment;
  };
  // Connects to the Unix socket at path.
  static Result<std::shared_ptr<Agent>> Connect(const std::string& path);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  Result<std::vector<Key>> List();
  Result<Signature> Sign(const std::string& blob, std::string_view data, std::string_view algorithm);
  // A Signer over one of the agent's keys.
  std::shared_ptr<Signer> SignerFor(Key key);
  void Close();

 private:
  explicit Agent(int fd) : fd_(fd) {}
  Result<std::string> call(const std::string& request);
  std::mutex mu_;
  int fd_ = -1;
};

// Digests and Base64, through the same library.
Result<std::string> Sha512(std::string_view data);
Result<std::string> Sha256(std::string_view data);
std::string Base64(std::string_view bytes, bool pad);
Result<std::string> DecodeBase64(std::string_view text);

// The key and IV derivation of encrypted OpenSSH key files.
Result<std::string> bcryptKey(std::string_view pass, std::string_view salt, unsigned rounds, std::size_t keylen);

// SSH wire reading and writing, shared by this package's files.
namespace wire {
struct Reader {
  std::string_view rest;
  bool String(std::string_view& out);
  bool Uint32(std::uint32_t& out);
  bool Uint64(std::uint64_t& out);
};
void PutString(std::string& out, std::string_view s);
void PutUint32(std::string& out, std::uint32_t v);
// An mpint from unsigned big-endian bytes.
void PutMpint(std::string& out, std::string_view magnitude);
}  // namespace wire

}  // namespace vn::platform::sshsign
