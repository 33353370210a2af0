/*
 * Signs outgoing HTTP requests with an SSH key taken from a key file or from a running ssh-agent.
 * SignerForAccount turns account settings into a key path, a mode and a selector, and newHTTPSign
 * uses them to load the file or to pick one key from the agent's list. The resulting HTTPSign can
 * serve many requests: SignRequest adds the headers to be covered, builds one text from them,
 * signs it and writes the Signature header. Certificate mode, chosen when the signer is made,
 * decides which keys qualify, which headers are sent and what the keyId is.
 */
#include "internal/auth/httpsign.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "internal/platform/bounded/bounded.h"
#include "internal/platform/text/text.h"

namespace vn::auth {

namespace sshsign = platform::sshsign;

namespace {

// Also the margin findCertSigner demands of a certificate, so that one it picks outlasts a
// signature made in the same second.
constexpr std::int64_t validity = 10;  // seconds a signature is good for

// The base key type of a key or certificate.
std::string baseType(const std::string& type) {
  auto p = type.find("-cert-v01@openssh.com");
  return p == std::string::npos ? type : type.substr(0, p);
}

// DER SEQUENCE of two INTEGERs from the two mpints of an SSH ECDSA signature.
Result<std::string> ecdsaDer(std::string_view blob) {
  sshsign::wire::Reader r{blob};
  std::string_view a, b;
  if (!r.String(a) || !r.String(b)) return Fail(errors::New("malformed ECDSA signature"));
  // DER integers are signed and minimal, so surplus leading zeros go and one is added if the top
  // bit is set. The bytes 00 00 7f become 02 01 7f, 00 80 becomes 02 02 00 80, and an empty mpint,
  // which is zero in SSH, becomes 02 01 00.
  auto integer = [](std::string_view m) {
    while (m.size() > 1 && m[0] == '\0' && !(static_cast<unsigned char>(m[1]) & 0x80)) m.remove_prefix(1);
    if (m.empty()) m = std::string_view("\0", 1);
    std::string v(m);
    if (static_cast<unsigned char>(v[0]) & 0x80) v.insert(v.begin(), '\0');
    return std::string(1, '\x02') + static_cast<char>(v.size()) + v;
  };
  std::string body = integer(a) + integer(b);
  std::string out(1, '\x30');
  // Lengths from 128 up need the extra 0x81 byte. Two P-256 integers take at most 35 bytes each,
  // so their body of 70 gets the single length byte 0x46.
  if (body.size() >= 128) out += '\x81';
  out += static_cast<char>(body.size());
  return out + body;
}

Result<std::shared_ptr<HTTPSign>> agentSigner(const std::shared_ptr<sshsign::Agent>& agent, bool cert,
                                              const std::string& selector) {
  auto keys = agent->List();
  if (!keys) return Fail(errors::New("cannot list keys from ssh-agent"));
  if (keys->empty()) return Fail(errors::New("no signers found in ssh-agent"));
  if (cert) {
    auto k = findCertSigner(*keys, selector, std::chrono::system_clock::now());
    if (!k) return Fail(errors::Format("no certificate found in ssh-agent for principal {}", text::Quote(selector)));
    return std::make_shared<HTTPSign>(agent->SignerFor(*k), true);
  }
  auto k = findPubkeySigner(*keys, selector);
  if (!k) return Fail(errors::Format("no public key found in ssh-agent for {}", text::Quote(selector)));
  return std::make_shared<HTTPSign>(agent->SignerFor(*k), false);
}

}  // namespace

Result<std::shared_ptr<HTTPSign>> SignerForAccount(const settings::Account& account, const PassphrasePrompt& prompt) {
  // The agent setting wins over a key path: clearing the path is what sends newHTTPSign to the
  // agent.
  std::string key_file = account.SSHAgent ? "" : account.SSHKey;
  // A principal alone turns on certificate mode, and "ssh" implies it even without a principal,
  // which leaves the selector empty.
  bool cert = !account.SSHCertPrincipal.empty() || account.AuthMethod == "ssh";
  return newHTTPSign(key_file, cert, cert ? account.SSHCertPrincipal : account.SSHKeyFingerprint, prompt);
}

Result<std::shared_ptr<HTTPSign>> newHTTPSign(const std::string& key_file, bool cert, const std::string& selector,
                                              const PassphrasePrompt& prompt) {
  if (!key_file.empty()) {
    auto signer = parsePrivateKey(key_file, prompt);
    if (!signer) return Fail(signer.error());
    if (cert) {
      auto text = bounded::ReadFile(key_file + "-cert.pub", bounded::Key);
      if (!text) return Fail(errors::WithCause("cannot read SSH certificate: " + text.error().Message(), text.error()));
      auto blob = sshsign::ParsePublicKeyLine(*text);
      if (!blob)
        return Fail(errors::WithCause("cannot parse SSH certificate: " + blob.error().Message(), blob.error()));
      auto type = sshsign::KeyType(*blob);
      // A plain public key also parses as a key line, so the type has to be checked before the
      // blob is combined with the key.
      if (!type || !sshsign::IsCertType(*type) || !sshsign::ParseCertificate(*blob))
        return Fail(errors::New("SSH certificate file does not contain a certificate"));
      auto combined = sshsign::WithCertificate(*signer, *blob);
      if (!combined)
        return Fail(errors::WithCause("cannot use SSH certificate: " + combined.error().Message(), combined.error()));
      signer = *combined;
    }
    return std::make_shared<HTTPSign>(*signer, cert);
  }
  const char* sock = std::getenv("SSH_AUTH_SOCK");
  struct stat st {};
  // An unset, empty or dangling path counts as no agent; a path that exists but takes no
  // connection fails in Connect with a different message.
  if (!sock || !*sock || ::stat(sock, &st) != 0) return Fail(errors::New("no ssh-agent available"));
  auto agent = sshsign::Agent::Connect(sock);
  if (!agent) return Fail(errors::New("cannot connect to ssh-agent"));
  auto s = agentSigner(*agent, cert, selector);
  // agentSigner leaves the connection open on every path. It is closed here on failure and kept
  // for the new signer on success.
  if (!s) (*agent)->Close();
  return s;
}

Result<std::shared_ptr<sshsign::Signer>> parsePrivateKey(const std::string& key_file, const PassphrasePrompt& prompt) {
  auto text = bounded::ReadFile(key_file, bounded::Key);
  if (!text) return Fail(errors::WithCause("cannot read SSH key: " + text.error().Message(), text.error()));
  // The first try goes without a passphrase, so the prompt runs only for a file that turns out to
  // need one. It runs once: a wrong answer ends in the parse error below.
  auto signer = sshsign::ParsePrivateKey(*text, std::nullopt);
  if (!signer && errors::As<sshsign::PassphraseMissingError>(signer.error())) {
    if (!prompt)
      return Fail(errors::Format(
          "SSH key {} is passphrase protected; add it to ssh-agent with ssh-add and log in with --ssh-agent-key or "
          "--ssh-agent-principal",
          key_file));
    auto pass = prompt();
    if (!pass) return Fail(pass.error());
    signer = sshsign::ParsePrivateKey(*text, *pass);
  }
  if (!signer) return Fail(errors::WithCause("cannot parse SSH key: " + signer.error().Message(), signer.error()));
  return signer;
}

std::optional<sshsign::Agent::Key> findCertSigner(const std::vector<sshsign::Agent::Key>& keys,
                                                  const std::string& principal,
                                                  std::chrono::system_clock::time_point now) {
  // With now at 1000 seconds, a certificate ending at 1010 is skipped and one ending at 1011
  // passes.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (const auto& k : keys) {
    auto type = sshsign::KeyType(k.Blob);
    if (!type || !sshsign::IsCertType(*type)) continue;
    auto cert = sshsign::ParseCertificate(k.Blob);
    if (!cert) continue;
    // A certificate that ends within one signature's life is passed over.
    if (cert->ValidBefore != std::numeric_limits<std::uint64_t>::max() &&
        cert->ValidBefore <= static_cast<std::uint64_t>(secs + validity))
      continue;
    if (!principal.empty() &&
        std::find(cert->Principals.begin(), cert->Principals.end(), principal) == cert->Principals.end())
      continue;
    return k;
  }
  return std::nullopt;
}

std::optional<sshsign::Agent::Key> findPubkeySigner(const std::vector<sshsign::Agent::Key>& keys,
                                                    const std::string& selector) {
  for (const auto& k : keys) {
    auto type = sshsign::KeyType(k.Blob);
    // Certificates are left out here, because plain mode sends no certificate header.
    if (!type || sshsign::IsCertType(*type)) continue;
    if (selector.empty() || text::TrimSpace(sshsign::AuthorizedKey(k.Blob)) == selector ||
        sshsign::Fingerprint(k.Blob) == selector)
      return k;
  }
  return std::nullopt;
}

Error HTTPSign::SignRequest(transport::Request& req, const std::optional<std::string>& body) {
  // This order is used for the signed text and again for the headers parameter; if the two
  // differed, the verifier would rebuild another text.
  std::vector<std::string> components = {"(request-target)", "(created)", "(expires)"};
  if (Cert) {
    auto type = sshsign::KeyType(signer_->PublicKey());
    if (!type) return errors::New("cannot parse SSH certificate for request signing");
    if (!sshsign::IsCertType(*type)) return errors::New("no SSH certificate found for request signing");
    if (!sshsign::ParseCertificate(signer_->PublicKey()))
      return errors::New("cannot parse SSH certificate for request signing");
    req.header.Set("X-Ssh-Certificate", sshsign::Base64(signer_->PublicKey(), false));
    components.push_back("x-ssh-certificate");
  }
  // Listing the digest requires a Digest header by the time the text is built, either made from
  // the body bytes below or already set; otherwise the loop reports it as missing.
  if (transport::HasBody(req.body)) components.push_back("digest");

  auto type = sshsign::KeyType(signer_->PublicKey());
  const std::string base = type ? baseType(*type) : "";
  const bool ed = base.starts_with("ssh-ed25519"), rsa = base.starts_with("ssh-rsa"),
             ec = base.starts_with("ecdsa-sha2-nistp256");
  if (!ed && !rsa && !ec) return errors::Format("cannot create HTTP signature: key type: {} not supported yet.", base);
  const auto created =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto expires = created + validity;
  const std::string key_id = Cert ? "vorna" : sshsign::Fingerprint(signer_->PublicKey());

  // Must precede the building of the text, which reads Digest back from the headers.
  if (body) {
    if (req.header.Has("Digest")) return errors::New("cannot add Digest: Digest is already set");
    auto d = sshsign::Sha512(*body);
    if (!d) return d.error();
    req.header.Set("Digest", "SHA-512=" + sshsign::Base64(*d, true));
  }

  // One line per component, joined by newlines with none at the end, for example
  // "(request-target): get /api/v1/user".
  std::string signing;
  for (const auto& c : components) {
    if (!signing.empty()) signing += '\n';
    if (c == "(request-target)") {
      std::string method = req.method;
      for (auto& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      signing += c + ": " + method + " " + req.url.path;
      if (!req.url.raw_query.empty()) signing += "?" + req.url.raw_query;
    } else if (c == "(created)") {
      signing += c + ": " + std::to_string(created);
    } else if (c == "(expires)") {
      signing += c + ": " + std::to_string(expires);
    } else {
      const auto* values = req.header.Values(c);
      if (!values) return errors::Format("cannot sign request: missing {} header", c);
      std::vector<std::string> trimmed;
      for (const auto& v : *values) trimmed.emplace_back(text::TrimSpace(v));
      signing += c + ": " + text::Join(trimmed, ", ");
    }
  }

  // RSA names its hash because the key type does not settle it: the signature scheme called
  // ssh-rsa uses SHA-1.
  auto sig = SignWithAlgorithm(signing, rsa ? "rsa-sha2-256" : "");
  if (!sig) return sig.error();
  std::string bytes = sig->Blob;
  // An ECDSA blob holds two SSH mpints and is recoded as DER; Ed25519 and RSA blobs go out as they
  // are.
  if (ec) {
    auto d = ecdsaDer(sig->Blob);
    if (!d) return d.error();
    bytes = *d;
  }
  // Set last, so a failed attempt adds no Signature header, though the certificate and Digest
  // headers may already be there.
  req.header.Set("Signature",
                 fmt::format(R"(keyId="{}",algorithm="hs2019",created={},expires={},headers="{}",signature="{}")",
                             key_id, created, expires, text::Join(components, " "), sshsign::Base64(bytes, true)));
  return {};
}

}  // namespace vn::auth
