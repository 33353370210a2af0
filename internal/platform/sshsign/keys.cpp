#include "internal/platform/sshsign/sshsign.h"

#include <cstring>

#include <fmt/format.h>

#include "internal/platform/sshsign/crypto.h"

namespace vn::platform::sshsign {

namespace wire {

bool Reader::Uint32(std::uint32_t& out) {
  if (rest.size() < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) out = (out << 8) | static_cast<unsigned char>(rest[i]);
  rest.remove_prefix(4);
  return true;
}

bool Reader::Uint64(std::uint64_t& out) {
  std::uint32_t hi, lo;
  if (!Uint32(hi) || !Uint32(lo)) return false;
  out = (static_cast<std::uint64_t>(hi) << 32) | lo;
  return true;
}

bool Reader::String(std::string_view& out) {
  std::uint32_t n;
  if (!Uint32(n) || rest.size() < n) return false;
  out = rest.substr(0, n);
  rest.remove_prefix(n);
  return true;
}

void PutUint32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

void PutString(std::string& out, std::string_view s) {
  PutUint32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

void PutMpint(std::string& out, std::string_view m) {
  while (!m.empty() && m.front() == '\0') m.remove_prefix(1);
  std::string v;
  if (!m.empty() && (static_cast<unsigned char>(m.front()) & 0x80)) v += '\0';
  v.append(m);
  PutString(out, v);
}

}  // namespace wire

namespace {

constexpr std::string_view certSuffix = "-cert-v01@openssh.com";
constexpr char b64abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Error parseError(std::string text) { return errors::New(std::move(text)); }

// Unsigned big-endian magnitude of an mpint (no sign byte).
std::string_view magnitude(std::string_view m) {
  while (!m.empty() && m.front() == '\0') m.remove_prefix(1);
  return m;
}

// DER pieces for the key structures libcrypto reads.
std::string derLength(std::size_t n) {
  std::string out;
  if (n < 128) {
    out += static_cast<char>(n);
    return out;
  }
  std::string bytes;
  while (n) {
    bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    n >>= 8;
  }
  out += static_cast<char>(0x80 | bytes.size());
  return out + bytes;
}
std::string der(unsigned char tag, std::string_view body) {
  std::string out(1, static_cast<char>(tag));
  return out + derLength(body.size()) + std::string(body);
}
std::string derInt(std::string_view mag) {
  mag = magnitude(mag);
  std::string v;
  if (mag.empty() || (static_cast<unsigned char>(mag.front()) & 0x80)) v += '\0';
  v.append(mag);
  return der(0x02, v);
}

struct PKey {
  const crypto::Lib* c = nullptr;
  EVP_PKEY* p = nullptr;
  PKey() = default;
  PKey(const crypto::Lib* lib, EVP_PKEY* key) : c(lib), p(key) {}
  PKey(PKey&& o) noexcept : c(o.c), p(o.p) { o.p = nullptr; }
  PKey& operator=(PKey&& o) noexcept {
    std::swap(c, o.c);
    std::swap(p, o.p);
    return *this;
  }
  ~PKey() {
    if (p) c->EVP_PKEY_free(p);
  }
};

// A private key held by libcrypto.
class KeySigner : public Signer {
 public:
  KeySigner(const crypto::Lib* c, PKey key, std::string type, std::string pub)
      : c_(c), key_(std::move(key)), type_(std::move(type)), pub_(std::move(pub)) {}
  const std::string& PublicKey() const override { return pub_; }

  Result<Signature> Sign(std::string_view data, std::string_view algorithm) override {
    const EVP_MD* md = nullptr;
    std::string format = type_;
    if (type_ == "ssh-ed25519") {
    } else if (type_ == "ssh-rsa") {
      if (algorithm.empty() || algorithm == "rsa-sha2-256") {
        md = c_->EVP_sha256();
        format = "rsa-sha2-256";
      } else if (algorithm == "rsa-sha2-512") {
        md = c_->EVP_sha512();
        format = "rsa-sha2-512";
      } else if (algorithm == "ssh-rsa") {
        md = c_->EVP_sha1();
      } else {
        return Fail(errors::Format("unsupported signature algorithm {}", algorithm));
      }
    } else if (type_ == "ecdsa-sha2-nistp256") {
      md = c_->EVP_sha256();
    } else if (type_ == "ecdsa-sha2-nistp384") {
      md = c_->EVP_sha384();
    } else if (type_ == "ecdsa-sha2-nistp521") {
      md = c_->EVP_sha512();
    } else {
      return Fail(errors::Format("cannot sign with key type {}", type_));
    }
    EVP_MD_CTX* ctx = c_->EVP_MD_CTX_new();
    if (!ctx) return Fail(errors::New("out of memory"));
    std::size_t len = 0;
    std::string sig;
    bool ok = c_->EVP_DigestSignInit(ctx, nullptr, md, nullptr, key_.p) == 1 &&
              c_->EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size()) == 1;
    if (ok) {
      sig.resize(len);
      ok = c_->EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                              reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
      sig.resize(len);
    }
    c_->EVP_MD_CTX_free(ctx);
    if (!ok) return Fail(errors::New("signing failed: " + crypto::LastError(*c_)));
    if (type_.starts_with("ecdsa-")) {
      // DER SEQUENCE { INTEGER r, INTEGER s } into SSH mpints.
      auto r = derToMpints(sig);
      if (!r) return Fail(r.error());
      sig = *r;
    }
    return Signature{format, sig};
  }

 private:
  static Result<std::string> derToMpints(std::string_view d) {
    auto take = [](std::string_view& in, unsigned char tag, std::string_view& out) {
      if (in.size() < 2 || static_cast<unsigned char>(in[0]) != tag) return false;
      std::size_t len = static_cast<unsigned char>(in[1]), hdr = 2;
      if (len & 0x80) {
        std::size_t nb = len & 0x7f;
        if (nb == 0 || nb > 2 || in.size() < 2 + nb) return false;
        len = 0;
        for (std::size_t i = 0; i < nb; ++i) len = (len << 8) | static_cast<unsigned char>(in[2 + i]);
        hdr += nb;
      }
      if (in.size() < hdr + len) return false;
      out = in.substr(hdr, len);
      in.remove_prefix(hdr + len);
      return true;
    };
    std::string_view seq, r, s;
    if (!take(d, 0x30, seq) || !take(seq, 0x02, r) || !take(seq, 0x02, s))
      return Fail(errors::New("malformed ECDSA signature"));
    std::string out;
    wire::PutMpint(out, r);
    wire::PutMpint(out, s);
    return out;
  }

  const crypto::Lib* c_;
  PKey key_;
  std::string type_;
  std::string pub_;
};

class CertSigner : public Signer {
 public:
  CertSigner(std::shared_ptr<Signer> key, std::string cert) : key_(std::move(key)), cert_(std::move(cert)) {}
  const std::string& PublicKey() const override { return cert_; }
  Result<Signature> Sign(std::string_view data, std::string_view algorithm) override {
    return key_->Sign(data, algorithm);
  }

 private:
  std::shared_ptr<Signer> key_;
  std::string cert_;
};

std::string oidOfCurve(std::string_view curve) {
  if (curve == "nistp256") return std::string("\x2a\x86\x48\xce\x3d\x03\x01\x07", 8);
  if (curve == "nistp384") return std::string("\x2b\x81\x04\x00\x22", 5);
  if (curve == "nistp521") return std::string("\x2b\x81\x04\x00\x23", 5);
  return "";
}

std::size_t curveBytes(std::string_view curve) { return curve == "nistp256" ? 32 : curve == "nistp384" ? 48 : 66; }

Result<PKey> fromDer(const crypto::Lib* c, int type, const std::string& d) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data());
  EVP_PKEY* k = c->d2i_PrivateKey(type, nullptr, &p, static_cast<long>(d.size()));
  if (!k) return Fail(errors::New("invalid key: " + crypto::LastError(*c)));
  return PKey(c, k);
}

// d mod (m - 1), for the CRT exponents OpenSSH files leave out.
Result<std::string> modMinusOne(const crypto::Lib* c, std::string_view d, std::string_view m) {
  auto bn = [&](std::string_view b) {
    return c->BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()), nullptr);
  };
  BIGNUM *bd = bn(d), *bm = bn(m), *m1 = c->BN_new(), *rem = c->BN_new();
  BN_CTX* ctx = c->BN_CTX_new();
  std::string out;
  bool ok = bd && bm && m1 && rem && ctx && c->BN_sub(m1, bm, c->BN_value_one()) == 1 &&
            c->BN_div(nullptr, rem, bd, m1, ctx) == 1;
  if (ok) {
    out.resize(static_cast<std::size_t>((c->BN_num_bits(rem) + 7) / 8));
    c->BN_bn2bin(rem, reinterpret_cast<unsigned char*>(out.data()));
  }
  for (BIGNUM* b : {bd, bm, m1, rem})
    if (b) c->BN_free(b);
  if (ctx) c->BN_CTX_free(ctx);
  if (!ok) return Fail(errors::New("invalid RSA key"));
  return out;
}

// The private key fields of one key in an OpenSSH key file.
Result<std::shared_ptr<Signer>> openSSHKey(const crypto::Lib* c, wire::Reader& r, std::string_view pub) {
  std::string_view type;
  if (!r.String(type)) return Fail(parseError("truncated private key"));
  std::string wire_pub;
  if (type == "ssh-ed25519") {
    std::string_view pk, sk;
    if (!r.String(pk) || !r.String(sk) || pk.size() != 32 || sk.size() != 64)
      return Fail(parseError("invalid Ed25519 key"));
    EVP_PKEY* k = c->EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                  reinterpret_cast<const unsigned char*>(sk.data()), 32);
    if (!k) return Fail(errors::New("invalid Ed25519 key: " + crypto::LastError(*c)));
    wire::PutString(wire_pub, type);
    wire::PutString(wire_pub, pk);
    return std::shared_ptr<Signer>(std::make_shared<KeySigner>(c, PKey(c, k), std::string(type), wire_pub));
  }
  if (type == "ssh-rsa") {
    std::string_view n, e, d, iqmp, p, q;
    if (!r.String(n) || !r.String(e) || !r.String(d) || !r.String(iqmp) || !r.String(p) || !r.String(q))
      return Fail(parseError("invalid RSA key"));
    auto dp = modMinusOne(c, magnitude(d), magnitude(p));
    if (!dp) return Fail(dp.error());
    auto dq = modMinusOne(c, magnitude(d), magnitude(q));
    if (!dq) return Fail(dq.error());
    std::string body = derInt(std::string(1, '\0')) + derInt(n) + derInt(e) + derInt(d) + derInt(p) + derInt(q) +
                       derInt(*dp) + derInt(*dq) + derInt(iqmp);
    auto k = fromDer(c, EVP_PKEY_RSA, der(0x30, body));
    if (!k) return Fail(k.error());
    wire::PutString(wire_pub, type);
    wire::PutMpint(wire_pub, magnitude(e));
    wire::PutMpint(wire_pub, magnitude(n));
    return std::shared_ptr<Signer>(std::make_shared<KeySigner>(c, std::move(*k), std::string(type), wire_pub));
  }
  if (type.starts_with("ecdsa-sha2-")) {
    std::string_view curve, point, d;
    if (!r.String(curve) || !r.String(point) || !r.String(d)) return Fail(parseError("invalid ECDSA key"));
    auto oid = oidOfCurve(curve);
    if (oid.empty() || type != "ecdsa-sha2-" + std::string(curve))
      return Fail(parseError(fmt::format("unsupported ECDSA curve {}", curve)));
    std::string priv(magnitude(d));
    if (priv.size() > curveBytes(curve)) return Fail(parseError("invalid ECDSA key"));
    priv.insert(0, curveBytes(curve) - priv.size(), '\0');
    std::string body = derInt(std::string(1, '\x01')) + der(0x04, priv) + der(0xa0, der(0x06, oid)) +
                       der(0xa1, der(0x03, std::string(1, '\0') + std::string(point)));
    auto k = fromDer(c, EVP_PKEY_EC, der(0x30, body));
    if (!k) return Fail(k.error());
    wire::PutString(wire_pub, type);
    wire::PutString(wire_pub, curve);
    wire::PutString(wire_pub, point);
    return std::shared_ptr<Signer>(std::make_shared<KeySigner>(c, std::move(*k), std::string(type), wire_pub));
  }
  (void)pub;
  return Fail(parseError(fmt::format("unsupported key type {}", type)));
}

Result<std::shared_ptr<Signer>> parseOpenSSH(const crypto::Lib* c, std::string_view blob,
                                             const std::optional<std::string>& passphrase) {
  constexpr std::string_view magic("openssh-key-v1\0", 15);
  if (!blob.starts_with(magic)) return Fail(parseError("not an OpenSSH private key"));
  wire::Reader r{blob.substr(magic.size())};
  std::string_view cipher, kdf, kdfopts, pub, priv;
  std::uint32_t n;
  if (!r.String(cipher) || !r.String(kdf) || !r.String(kdfopts) || !r.Uint32(n) || n != 1 || !r.String(pub) ||
      !r.String(priv))
    return Fail(parseError("malformed OpenSSH private key"));
  std::string plain;
  if (cipher == "none") {
    plain = priv;
  } else {
    if (!passphrase) return Fail(Error::Make<PassphraseMissingError>());
    if (kdf != "bcrypt" || (cipher != "aes256-ctr" && cipher != "aes256-cbc"))
      return Fail(parseError(fmt::format("unsupported key encryption {}", cipher)));
    wire::Reader o{kdfopts};
    std::string_view salt;
    std::uint32_t rounds;
    if (!o.String(salt) || !o.Uint32(rounds)) return Fail(parseError("malformed key encryption options"));
    auto keyiv = bcryptKey(*passphrase, salt, rounds, 48);
    if (!keyiv) return Fail(keyiv.error());
    EVP_CIPHER_CTX* ctx = c->EVP_CIPHER_CTX_new();
    if (!ctx) return Fail(errors::New("out of memory"));
    plain.resize(priv.size() + 32);
    int out1 = 0, out2 = 0;
    const EVP_CIPHER* ciph = cipher == "aes256-ctr" ? c->EVP_aes_256_ctr() : c->EVP_aes_256_cbc();
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    bool ok = c->EVP_DecryptInit_ex(ctx, ciph, nullptr, u(*keyiv), u(*keyiv) + 32) == 1 &&
              c->EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              c->EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &out1,
                                   reinterpret_cast<const unsigned char*>(priv.data()),
                                   static_cast<int>(priv.size())) == 1 &&
              c->EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + out1, &out2) == 1;
    c->EVP_CIPHER_CTX_free(ctx);
    if (!ok) return Fail(parseError("cannot decrypt private key"));
    plain.resize(static_cast<std::size_t>(out1 + out2));
  }
  wire::Reader p{plain};
  std::uint32_t check1, check2;
  if (!p.Uint32(check1) || !p.Uint32(check2)) return Fail(parseError("malformed OpenSSH private key"));
  if (check1 != check2) return Fail(parseError("incorrect passphrase supplied"));
  auto signer = openSSHKey(c, p, pub);
  if (!signer) return signer;
  if ((*signer)->PublicKey() != pub) return Fail(parseError("private key does not match its public key"));
  return signer;
}

// The wire form of a key libcrypto read from PEM.
Result<std::string> pemPublic(const crypto::Lib* c, EVP_PKEY* k, std::string& type) {
  std::string out;
  switch (c->EVP_PKEY_get_base_id(k)) {
    case EVP_PKEY_ED25519: {
      unsigned char pk[32];
      std::size_t len = sizeof pk;
      if (c->EVP_PKEY_get_raw_public_key(k, pk, &len) != 1) break;
      type = "ssh-ed25519";
      wire::PutString(out, type);
      wire::PutString(out, std::string_view(reinterpret_cast<char*>(pk), len));
      return out;
    }
    case EVP_PKEY_RSA: {
      BIGNUM *n = nullptr, *e = nullptr;
      auto bytes = [&](BIGNUM* b) {
        std::string s(static_cast<std::size_t>((c->BN_num_bits(b) + 7) / 8), '\0');
        c->BN_bn2bin(b, reinterpret_cast<unsigned char*>(s.data()));
        return s;
      };
      if (c->EVP_PKEY_get_bn_param(k, "n", &n) != 1 || c->EVP_PKEY_get_bn_param(k, "e", &e) != 1) {
        if (n) c->BN_free(n);
        break;
      }
      type = "ssh-rsa";
      wire::PutString(out, type);
      wire::PutMpint(out, bytes(e));
      wire::PutMpint(out, bytes(n));
      c->BN_free(n);
      c->BN_free(e);
      return out;
    }
    case EVP_PKEY_EC: {
      char group[64];
      std::size_t glen = 0;
      unsigned char point[256];
      std::size_t plen = 0;
      if (c->EVP_PKEY_get_utf8_string_param(k, "group", group, sizeof group, &glen) != 1 ||
          c->EVP_PKEY_get_octet_string_param(k, "encoded-pub-key", point, sizeof point, &plen) != 1)
        break;
      std::string g(group, glen), curve;
      if (g == "prime256v1" || g == "P-256") curve = "nistp256";
      else if (g == "secp384r1" || g == "P-384") curve = "nistp384";
      else if (g == "secp521r1" || g == "P-521") curve = "nistp521";
      else return Fail(parseError(fmt::format("unsupported ECDSA curve {}", g)));
      type = "ecdsa-sha2-" + curve;
      wire::PutString(out, type);
      wire::PutString(out, curve);
      wire::PutString(out, std::string_view(reinterpret_cast<char*>(point), plen));
      return out;
    }
    default: return Fail(parseError("unsupported key type"));
  }
  return Fail(parseError("cannot read the public key: " + crypto::LastError(*c)));
}

struct PassArg {
  const std::optional<std::string>* pass;
  bool asked = false;
};

int passCallback(char* buf, int size, int /*rwflag*/, void* u) {
  auto* a = static_cast<PassArg*>(u);
  a->asked = true;
  if (!*a->pass) return -1;
  const std::string& p = **a->pass;
  if (static_cast<int>(p.size()) > size) return -1;
  std::memcpy(buf, p.data(), p.size());
  return static_cast<int>(p.size());
}

}  // namespace

bool IsCertType(std::string_view type) { return type.find(certSuffix) != std::string_view::npos; }

Result<std::string> KeyType(std::string_view w) {
  wire::Reader r{w};
  std::string_view t;
  if (!r.String(t) || t.empty()) return Fail(errors::New("malformed SSH public key"));
  return std::string(t);
}

std::string Base64(std::string_view bytes, bool pad) {
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += {b64abc[v >> 18], b64abc[(v >> 12) & 63], b64abc[(v >> 6) & 63], b64abc[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = at(i) << 16;
    out += {b64abc[v >> 18], b64abc[(v >> 12) & 63]};
    if (pad) out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += {b64abc[v >> 18], b64abc[(v >> 12) & 63], b64abc[(v >> 6) & 63]};
    if (pad) out += "=";
  }
  return out;
}

Result<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  std::size_t pads = 0;
  for (char ch : text) {
    if (ch == '\n' || ch == '\r' || ch == ' ' || ch == '\t') continue;
    if (ch == '=') {
      ++pads;
      continue;
    }
    if (pads) return Fail(errors::New("invalid base64"));
    const char* p = std::strchr(b64abc, ch);
    if (!p || ch == '\0') return Fail(errors::New("invalid base64"));
    acc = (acc << 6) | static_cast<unsigned>(p - b64abc);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  if (pads > 2) return Fail(errors::New("invalid base64"));
  return out;
}

Result<std::string> Sha512(std::string_view data) {
  auto c = crypto::Load();
  if (!c) return Fail(c.error());
  std::string out(64, '\0');
  unsigned len = 0;
  if ((*c)->EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, (*c)->EVP_sha512(),
                       nullptr) != 1)
    return Fail(errors::New("SHA-512 failed"));
  return out;
}

Result<std::string> Sha256(std::string_view data) {
  auto c = crypto::Load();
  if (!c) return Fail(c.error());
  std::string out(32, '\0');
  unsigned len = 0;
  if ((*c)->EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, (*c)->EVP_sha256(),
                       nullptr) != 1)
    return Fail(errors::New("SHA-256 failed"));
  return out;
}

std::string Fingerprint(std::string_view w) {
  auto d = Sha256(w);
  return d ? "SHA256:" + Base64(*d, false) : std::string();
}

std::string AuthorizedKey(std::string_view w) {
  auto t = KeyType(w);
  return (t ? *t : std::string()) + " " + Base64(w, true);
}

Result<std::string> ParsePublicKeyLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return Fail(errors::New("no key found"));
  auto type = line.substr(0, sp);
  auto rest = line.substr(sp + 1);
  rest = rest.substr(0, rest.find(' '));
  auto blob = DecodeBase64(rest);
  if (!blob) return Fail(errors::New("invalid key encoding"));
  auto t = KeyType(*blob);
  if (!t || *t != type) return Fail(errors::New("key type does not match its encoding"));
  return *blob;
}

Result<Certificate> ParseCertificate(std::string_view w) {
  wire::Reader r{w};
  std::string_view type, nonce;
  if (!r.String(type) || !IsCertType(type) || !r.String(nonce)) return Fail(errors::New("not an SSH certificate"));
  Certificate cert;
  cert.Type = type;
  std::string base(type.substr(0, type.find(certSuffix)));
  const std::string_view fields_start = r.rest;
  int count = base == "ssh-ed25519" ? 1 : base == "ssh-rsa" ? 2 : base.starts_with("ecdsa-sha2-") ? 2 : 0;
  if (count == 0) return Fail(errors::Format("unsupported certificate type {}", type));
  for (int i = 0; i < count; ++i) {
    std::string_view f;
    if (!r.String(f)) return Fail(errors::New("malformed SSH certificate"));
  }
  wire::PutString(cert.Key, base);
  cert.Key.append(fields_start.substr(0, fields_start.size() - r.rest.size()));
  std::uint64_t serial;
  std::uint32_t kind;
  std::string_view key_id, principals, critical, extensions, reserved, sig_key, sig;
  if (!r.Uint64(serial) || !r.Uint32(kind) || !r.String(key_id) || !r.String(principals) ||
      !r.Uint64(cert.ValidAfter) || !r.Uint64(cert.ValidBefore) || !r.String(critical) || !r.String(extensions) ||
      !r.String(reserved) || !r.String(sig_key) || !r.String(sig) || !r.rest.empty())
    return Fail(errors::New("malformed SSH certificate"));
  wire::Reader pr{principals};
  while (!pr.rest.empty()) {
    std::string_view p;
    if (!pr.String(p)) return Fail(errors::New("malformed SSH certificate"));
    cert.Principals.emplace_back(p);
  }
  return cert;
}

Result<std::shared_ptr<Signer>> ParsePrivateKey(std::string_view file, const std::optional<std::string>& passphrase) {
  auto c = crypto::Load();
  if (!c) return Fail(c.error());
  constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
  if (auto b = file.find(begin); b != std::string_view::npos) {
    auto e = file.find(end, b);
    if (e == std::string_view::npos) return Fail(parseError("malformed OpenSSH private key"));
    auto blob = DecodeBase64(file.substr(b + begin.size(), e - b - begin.size()));
    if (!blob) return Fail(parseError("malformed OpenSSH private key"));
    return parseOpenSSH(*c, *blob, passphrase);
  }
  if (file.find("-----BEGIN ") == std::string_view::npos) return Fail(parseError("no key found"));
  const bool encrypted = file.find("ENCRYPTED") != std::string_view::npos;
  if (encrypted && !passphrase) return Fail(Error::Make<PassphraseMissingError>());
  BIO* bio = (*c)->BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
  if (!bio) return Fail(errors::New("out of memory"));
  PassArg arg{&passphrase};
  EVP_PKEY* k = (*c)->PEM_read_bio_PrivateKey(bio, nullptr, passCallback, &arg);
  (*c)->BIO_free(bio);
  if (!k) {
    (*c)->ERR_clear_error();
    return Fail(parseError(encrypted ? "cannot decrypt private key" : "invalid PEM private key"));
  }
  PKey key(*c, k);
  std::string type;
  auto pub = pemPublic(*c, k, type);
  if (!pub) return Fail(pub.error());
  return std::shared_ptr<Signer>(std::make_shared<KeySigner>(*c, std::move(key), type, *pub));
}

Result<std::shared_ptr<Signer>> WithCertificate(std::shared_ptr<Signer> key, std::string certificate_wire) {
  auto cert = ParseCertificate(certificate_wire);
  if (!cert) return Fail(cert.error());
  if (cert->Key != key->PublicKey()) return Fail(errors::New("the certificate is not for this key"));
  return std::shared_ptr<Signer>(std::make_shared<CertSigner>(std::move(key), std::move(certificate_wire)));
}

}  // namespace vn::platform::sshsign
