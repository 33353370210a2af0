/*
 * Checks request signing from end to end with real ssh-keygen, ssh-agent and ssh-add processes,
 * and verifies the results with OpenSSL rather than with the signing code. Each test makes its
 * keys in a temporary directory, builds a signer through SignerForAccount and mostly hands it to
 * sendSigned. That helper sends two requests to a fake forge, whose handler calls verify to
 * rebuild the signed text from what arrived. Tests that need an agent start their own through
 * AgentFixture, which must exist before the signer is made because the socket path is read from
 * the environment.
 */
#include "internal/auth/httpsign.h"

#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/transport/client.h"

namespace vn::auth {
namespace {

namespace sshsign = platform::sshsign;
using namespace std::chrono;

// ASSERT_EQ works only in a void function and returns from that function alone. A failed command
// is therefore recorded, but helpers such as keygen carry on and still return their path.
void run(const std::string& prog, std::vector<std::string> args, const testing::EnvMap* env = nullptr) {
  testing::RunOptions o;
  o.args = std::move(args);
  // Without an env the options keep their default environment; AgentFixture passes one that points
  // ssh-add at its own socket.
  if (env) o.env = *env;
  auto r = testing::RunCommand(prog, o);
  ASSERT_EQ(r.exit_code, 0) << prog << ": " << r.out << r.err;
}

// A key made by ssh-keygen: type, bits, passphrase and file format.
std::string keygen(const testing::TempDir& dir, const std::string& name, const std::string& type,
                   const std::string& pass = "", bool pem = false) {
  std::string path = dir.Join(name);
  std::vector<std::string> args = {"-q", "-t", type, "-N", pass, "-C", name, "-f", path};
  if (type == "rsa") args.insert(args.end(), {"-b", "2048"});
  // 256 bits gives nistp256, the ECDSA curve that SignRequest accepts. Ed25519 takes no size, so
  // it gets no -b at all.
  if (type == "ecdsa") args.insert(args.end(), {"-b", "256"});
  // Without this option ssh-keygen writes its own OpenSSH format, so the flag makes the parser
  // meet a second file format.
  if (pem) args.insert(args.end(), {"-m", "PEM"});
  run("ssh-keygen", args);
  return path;
}

std::string pubBlob(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  // A .pub file holds its key on one line, so the first line is enough. A parse failure is
  // recorded and yields an empty blob, which then fails the caller's comparison too.
  std::getline(in, line);
  auto blob = sshsign::ParsePublicKeyLine(line);
  EXPECT_TRUE(blob) << file;
  return blob ? *blob : "";
}

// The verifier's view of a public key, independent of the code under test.
EVP_PKEY* verifyKey(const std::string& pub_file) {
  std::ifstream in(pub_file);
  std::string type;
  in >> type;
  // Ed25519 keys are read straight from the wire format, whose second string is the raw key
  // OpenSSL wants. The caller owns the returned key and has to free it.
  if (type.starts_with("ssh-ed25519")) {
    auto blob = pubBlob(pub_file);
    sshsign::wire::Reader r{blob};
    std::string_view t, pk;
    r.String(t);
    // A certificate blob carries a nonce between the type and the key. Without skipping it, the
    // nonce would be taken for the public key.
    if (t.find("-cert-") != std::string_view::npos) {
      std::string_view nonce;
      r.String(nonce);
    }
    r.String(pk);
    return EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pk.data()),
                                       pk.size());
  }
  // For RSA and ECDSA, ssh-keygen converts the key to a PEM public key that OpenSSL can read. The
  // result is null if that text does not parse, which callers assert against.
  testing::RunOptions o;
  o.args = {"-e", "-m", "PKCS8", "-f", pub_file};
  auto out = testing::RunCommand("ssh-keygen", o);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  BIO* bio = BIO_new_mem_buf(out.out.data(), static_cast<int>(out.out.size()));
  EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return k;
}

struct Parsed {
  std::map<std::string, std::string> params;
  bool ok = false;
};

// ok turns true only once every part has been split, so a part without "=" leaves it false even
// though earlier parameters are already filled in.
Parsed parseSignature(const std::string& h) {
  Parsed p;
  // Splitting at each comma works because the values hold none: the headers list is separated by
  // blanks, and base64 has no comma.
  for (const auto& part : text::Split(h, ",")) {
    // Only the first "=" separates name from value, so base64 padding survives: signature="ab=="
    // gives the value ab==.
    auto eq = part.find('=');
    if (eq == std::string::npos) return p;
    std::string v = part.substr(eq + 1);
    // created and expires come unquoted and are kept as they are.
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    p.params[part.substr(0, eq)] = v;
  }
  p.ok = true;
  return p;
}

// Checks a recorded request's signature as the forge would.
std::string verify(const testing::RecordedRequest& req, EVP_PKEY* key) {
  // An empty result means the signature holds; anything else is the reason, including the rebuilt
  // text, so that a mismatch can be read from the test output.
  auto sig = parseSignature(req.Header("Signature"));
  if (!sig.ok) return "unparsable Signature";
  if (sig.params["algorithm"] != "hs2019") return "algorithm";
  std::string signing;
  // The order comes from the request's own headers parameter, and the times from its created and
  // expires values. Nothing is taken from the signer, so a difference between what was signed and
  // what was announced shows up as a bad signature.
  for (const auto& c : text::Split(sig.params["headers"], " ")) {
    if (!signing.empty()) signing += "\n";
    std::string method = req.method;
    for (auto& ch : method) ch = static_cast<char>(std::tolower(ch));
    if (c == "(request-target)")
      signing += c + ": " + method + " " + req.path + (req.raw_query.empty() ? "" : "?" + req.raw_query);
    else if (c == "(created)") signing += c + ": " + sig.params["created"];
    else if (c == "(expires)") signing += c + ": " + sig.params["expires"];
    else signing += c + ": " + req.Header(c);
  }
  auto raw = sshsign::DecodeBase64(sig.params["signature"]);
  if (!raw) return "signature encoding";
  // OpenSSL requires a null digest for Ed25519, which hashes internally. RSA and ECDSA use
  // SHA-256, so an RSA signature made with another hash would fail here.
  const EVP_MD* md = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // For ECDSA this call expects a DER signature, so it also checks the conversion from the SSH
  // form.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(raw->data()), raw->size(),
                             reinterpret_cast<const unsigned char*>(signing.data()), signing.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? "" : "bad signature over:\n" + signing;
}

// Sends one GET without body and one POST with a body through the transport
// to a forge that verifies each signature.
void sendSigned(const std::shared_ptr<HTTPSign>& signer, const std::string& pub_file, bool cert) {
  testing::FakeForge forge;
  EVP_PKEY* key = verifyKey(pub_file);
  ASSERT_NE(key, nullptr) << pub_file;
  std::vector<std::string> problems;
  std::mutex mu;
  // The handler may run on a server thread, so problems are gathered under the mutex and asserted
  // later on the test's own thread. A bad signature is also answered with 401.
  testing::Handler check = [&](const testing::RecordedRequest& r) {
    auto why = verify(r, key);
    std::lock_guard lk(mu);
    if (!why.empty()) problems.push_back(why);
    return testing::Reply::Json(why.empty() ? 200 : 401, "{}");
  };
  forge.Route("GET", "/api/v1/repos/o/r/issues", check);
  forge.Route("POST", "/api/v1/repos/o/r/issues", check);
  auto client = transport::New(forge.URL(), "", false);
  client.Signer = signer;
  // The query is part of the signed request target, so page=2 covers the branch that appends it.
  // The client is given the path without the /api/v1 that the routes carry.
  auto get = client.Do(transport::RequestContext(), "GET", "/repos/o/r/issues?page=2");
  ASSERT_TRUE(get) << get.error().Message();
  auto post = client.Do(transport::RequestContext(), "POST", "/repos/o/r/issues",
                        transport::BytesBody(R"({"title":"t"})"));
  ASSERT_TRUE(post) << post.error().Message();
  // The handler captured this key by reference, so it can be freed only after both requests have
  // been answered.
  EVP_PKEY_free(key);
  EXPECT_TRUE(problems.empty()) << problems.front();

  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  auto g = parseSignature(reqs[0].Header("Signature"));
  auto p = parseSignature(reqs[1].Header("Signature"));
  // The certificate header comes before the digest, and the digest is listed only for the request
  // with a body.
  const std::string base = cert ? "(request-target) (created) (expires) x-ssh-certificate"
                                : "(request-target) (created) (expires)";
  EXPECT_EQ(g.params["headers"], base);
  EXPECT_EQ(p.params["headers"], base + " digest");
  // The 10 repeats the validity constant of the implementation, so the two have to change
  // together.
  EXPECT_EQ(std::stoll(g.params["expires"]), std::stoll(g.params["created"]) + 10);
  EXPECT_EQ(g.params["keyId"], cert ? "vorna" : sshsign::Fingerprint(signer->PublicKey()));
  EXPECT_EQ(reqs[1].Header("Digest").substr(0, 8), "SHA-512=");
  EXPECT_EQ(reqs[0].HasHeader("Digest"), false);
  EXPECT_EQ(reqs[0].HasHeader("X-Ssh-Certificate"), cert);
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  // The Signature header is written in its exact order without blanks.
  EXPECT_TRUE(reqs[0].Header("Signature").starts_with("keyId=\"")) << reqs[0].Header("Signature");
  EXPECT_NE(reqs[0].Header("Signature").find("\",algorithm=\"hs2019\",created="), std::string::npos);
}

TEST(HTTPSignTest, KeyFilesSignVerifiableRequests) {
  testing::TempDir dir;
  // Each key type appears in the OpenSSH format, and RSA and ECDSA once more as PEM. Together the
  // rows reach all three signature branches of SignRequest.
  struct Case {
    std::string name, type;
    bool pem;
  } cases[] = {{"ed", "ed25519", false},
               {"rsa", "rsa", false},
               {"ec", "ecdsa", false},
               {"rsapem", "rsa", true},
               {"ecpem", "ecdsa", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = keygen(dir, c.name, c.type, "", c.pem);
    settings::Account acc;
    acc.AuthMethod = "httpsign";
    acc.SSHKey = path;
    auto signer = SignerForAccount(acc, nullptr);
    ASSERT_TRUE(signer) << signer.error().Message();
    // Compares the public key derived from the private file with the one ssh-keygen wrote beside
    // it.
    EXPECT_EQ((*signer)->PublicKey(), pubBlob(path + ".pub"));
    sendSigned(*signer, path + ".pub", false);
  }
}

TEST(HTTPSignTest, EncryptedKeysAskForThePassphrase) {
  testing::TempDir dir;
  for (bool pem : {false, true}) {
    SCOPED_TRACE(pem ? "pem" : "openssh");
    auto path = keygen(dir, pem ? "encpem" : "enc", pem ? "rsa" : "ed25519", "secret pass", pem);
    settings::Account acc;
    acc.AuthMethod = "httpsign";
    acc.SSHKey = path;
    // With no prompt to call, the error has to name the file and point to the agent instead of
    // reporting a parse failure.
    auto none = SignerForAccount(acc, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Message(), "SSH key " + path +
                                          " is passphrase protected; add it to ssh-agent with ssh-add and log in with "
                                          "--ssh-agent-key or --ssh-agent-principal");
    int asked = 0;
    // The count proves that a wrong passphrase is not asked for again: one call, then the parse
    // error.
    auto wrong = SignerForAccount(acc, [&]() -> Result<std::string> {
      ++asked;
      return std::string("nope");
    });
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().Message().starts_with("cannot parse SSH key: ")) << wrong.error().Message();
    auto right = SignerForAccount(acc, []() -> Result<std::string> { return std::string("secret pass"); });
    ASSERT_TRUE(right) << right.error().Message();
    EXPECT_EQ(asked, 1);
    sendSigned(*right, path + ".pub", false);
    // An error from the prompt itself comes back unchanged, without the "cannot parse SSH key"
    // prefix.
    auto refused = SignerForAccount(acc, []() -> Result<std::string> { return Fail(errors::New("no terminal")); });
    EXPECT_EQ(refused.error().Message(), "no terminal");
  }
}

TEST(HTTPSignTest, KeyFileFailures) {
  testing::TempDir dir;
  auto key = keygen(dir, "ed", "ed25519");
  auto other = keygen(dir, "other", "ed25519");
  auto ca = keygen(dir, "ca", "ed25519");
  settings::Account acc;
  acc.AuthMethod = "ssh";
  acc.SSHKey = key;
  // "ssh" switches on certificate mode, and no ed-cert.pub exists yet. The key itself loads, so
  // the failure comes from reading the certificate.
  auto r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("cannot read SSH certificate: ")) << r.error().Message();

  // A plain public key in the certificate's place is a well-formed key line, so it passes the
  // parser and is caught by the type check.
  dir.Write("ed-cert.pub", *dir.Read("ed.pub"));
  r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "SSH certificate file does not contain a certificate");

  dir.Write("ed-cert.pub", "garbage\n");
  r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("cannot parse SSH certificate: ")) << r.error().Message();

  // A certificate for another key.
  run("ssh-keygen", {"-q", "-s", ca, "-I", "id", "-n", "alice", "-V", "+1h", other + ".pub"});
  // ssh-keygen writes the certificate as other-cert.pub. It has to replace the garbage left by the
  // step before, hence the overwrite option.
  std::filesystem::copy_file(other + "-cert.pub", key + "-cert.pub", std::filesystem::copy_options::overwrite_existing);
  r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("cannot use SSH certificate: ")) << r.error().Message();

  // A key that parses but whose type the forge cannot verify.
  run("ssh-keygen", {"-q", "-t", "ecdsa", "-b", "384", "-N", "", "-f", dir.Join("p384")});
  settings::Account p384;
  p384.AuthMethod = "httpsign";
  p384.SSHKey = dir.Join("p384");
  // Loading accepts any key that parses; the type is judged only when a request is signed. So the
  // signer is made and the error comes from SignRequest.
  auto big = SignerForAccount(p384, nullptr);
  ASSERT_TRUE(big) << big.error().Message();
  transport::Request req;
  req.url = *transport::ParseURL("http://h/api/v1/user");
  EXPECT_EQ((*big)->SignRequest(req, std::nullopt).Message(),
            "cannot create HTTP signature: key type: ecdsa-sha2-nistp384 not supported yet.");
  EXPECT_FALSE(req.header.Has("Signature"));

  // The private key is parsed before any certificate is looked for, so even in certificate mode
  // these two errors are about the key.
  acc.SSHKey = dir.Join("missing");
  r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("cannot read SSH key: ")) << r.error().Message();
  dir.Write("junk", "not a key\n");
  acc.SSHKey = dir.Join("junk");
  r = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("cannot parse SSH key: ")) << r.error().Message();
}

TEST(HTTPSignTest, CertificateFromKeyFile) {
  testing::TempDir dir;
  auto key = keygen(dir, "ed", "ed25519");
  auto ca = keygen(dir, "ca", "ed25519");
  // Signs ed.pub with the CA key for the principal alice, valid for an hour, and writes
  // ed-cert.pub where newHTTPSign looks for it.
  run("ssh-keygen", {"-q", "-s", ca, "-I", "id", "-n", "alice", "-V", "+1h", key + ".pub"});
  settings::Account acc;
  acc.AuthMethod = "ssh";  // no principal: certificate mode all the same
  acc.SSHKey = key;
  auto signer = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(signer) << signer.error().Message();
  EXPECT_TRUE((*signer)->Cert);
  // A certificate wraps the same key pair, so the plain .pub file is enough to verify the
  // signature.
  sendSigned(*signer, key + ".pub", true);

  // The certificate header carries the certificate without padding.
  transport::Request req;
  req.method = "GET";
  req.url = *transport::ParseURL("http://h/api/v1/user");
  // SignRequest returns an Error that tests as true when something failed, so false means success
  // here.
  ASSERT_FALSE((*signer)->SignRequest(req, std::nullopt));
  EXPECT_EQ(req.header.Get("X-Ssh-Certificate"), sshsign::Base64(pubBlob(key + "-cert.pub"), false));

  // Body bytes handed to the signer make the Digest; a second one is refused.
  transport::Request post;
  post.method = "POST";
  post.url = *transport::ParseURL("http://h/api/v1/x");
  post.body = transport::BytesBody("abc");
  // The body is set on the request and its bytes are passed as well: the first puts the digest
  // into the signed list, the second produces the header.
  ASSERT_FALSE((*signer)->SignRequest(post, std::string("abc")));
  EXPECT_EQ(post.header.Get("Digest"),
            "SHA-512=3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
  EXPECT_EQ((*signer)->SignRequest(post, std::string("abc")).Message(), "cannot add Digest: Digest is already set");

  // An httpsign account with a principal signs in certificate mode too.
  acc.AuthMethod = "httpsign";
  // The method is now "httpsign", so the principal is the only thing left that turns on
  // certificate mode.
  acc.SSHCertPrincipal = "alice";
  signer = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(signer);
  EXPECT_TRUE((*signer)->Cert);
}

// An ssh-agent of its own for the test, on a socket in a temporary directory.
struct AgentFixture {
  testing::TempDir dir;
  std::string sock = dir.Join("agent.sock");
  std::unique_ptr<testing::Child> agent;
  testing::EnvMap env = testing::CurrentEnv();
  std::unique_ptr<testing::ScopedEnv> scoped;

  AgentFixture() {
    // -D keeps ssh-agent in the foreground, so the child held here is the agent itself and not a
    // parent that exits after forking.
    agent = std::make_unique<testing::Child>("ssh-agent", std::vector<std::string>{"-D", "-a", sock});
    // Starting the process does not mean it is listening yet; without the wait the first ssh-add
    // could find no socket.
    testing::WaitForUnixSocket(sock);
    // Two settings are needed: env is for the ssh-add child, while scoped changes this process,
    // where newHTTPSign reads the variable.
    env["SSH_AUTH_SOCK"] = sock;
    scoped = std::make_unique<testing::ScopedEnv>(
        std::map<std::string, std::optional<std::string>>{{"SSH_AUTH_SOCK", sock}});
  }
  // ssh-add also loads a certificate named after the key, such as good-cert.pub, if there is one.
  // Certificates must therefore be made before this call.
  void add(const std::string& key) { run("ssh-add", {"-q", key}, &env); }
};

TEST(HTTPSignAgentTest, PlainKeysBySelector) {
  AgentFixture a;
  ASSERT_TRUE(std::filesystem::exists(a.sock));
  settings::Account acc;
  acc.AuthMethod = "httpsign";
  acc.SSHAgent = true;
  // This file is never created. The test passes only if SSHAgent makes the signer leave SSHKey
  // alone.
  acc.SSHKey = a.dir.Join("ignored");
  auto empty = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "no signers found in ssh-agent");

  auto first = keygen(a.dir, "first", "ed25519");
  auto second = keygen(a.dir, "second", "rsa");
  auto third = keygen(a.dir, "third", "ecdsa");
  a.add(first);
  a.add(second);
  a.add(third);

  // No fingerprint is set, so the selector is empty and the first plain key in the agent's list is
  // taken.
  auto s = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->PublicKey(), pubBlob(first + ".pub"));

  for (const auto& key : {second, third}) {
    acc.SSHKeyFingerprint = sshsign::Fingerprint(pubBlob(key + ".pub"));
    s = SignerForAccount(acc, nullptr);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ((*s)->PublicKey(), pubBlob(key + ".pub"));
    sendSigned(*s, key + ".pub", false);
  }
  // The selector may also be the public key line. AuthorizedKey gives the length without the
  // trailing comment, so "second" is cut off the end of the file's text.
  acc.SSHKeyFingerprint = std::string(text::TrimSpace(*a.dir.Read("second.pub")))
                              .substr(0, sshsign::AuthorizedKey(pubBlob(second + ".pub")).size());
  s = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->PublicKey(), pubBlob(second + ".pub"));

  acc.SSHKeyFingerprint = "SHA256:nothing";
  s = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no public key found in ssh-agent for \"SHA256:nothing\"");
}

TEST(HTTPSignAgentTest, CertificatesByPrincipalAndValidity) {
  AgentFixture a;
  auto ca = keygen(a.dir, "ca", "ed25519");
  auto soon = keygen(a.dir, "soon", "ed25519");
  // Valid since a minute ago and for five more seconds. That is inside the ten-second margin: at
  // time 1000 it ends at 1005, which is not above 1010, so it is passed over although it has not
  // expired.
  run("ssh-keygen", {"-q", "-s", ca, "-I", "soon", "-n", "alice", "-V", "-1m:+5s", soon + ".pub"});
  a.add(soon);
  settings::Account acc;
  acc.AuthMethod = "ssh";
  acc.SSHAgent = true;
  acc.SSHCertPrincipal = "alice";
  auto s = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no certificate found in ssh-agent for principal \"alice\"");

  auto good = keygen(a.dir, "good", "ecdsa");
  // alice is second in the list, so the search has to look past the first principal. The soon
  // certificate is still in the agent and has to be skipped, not end the search.
  run("ssh-keygen", {"-q", "-s", ca, "-I", "good", "-n", "bob,alice", "-V", "+1h", good + ".pub"});
  a.add(good);
  s = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->PublicKey(), pubBlob(good + "-cert.pub"));
  sendSigned(*s, good + ".pub", true);

  acc.SSHCertPrincipal = "carol";
  s = SignerForAccount(acc, nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no certificate found in ssh-agent for principal \"carol\"");
}

TEST(HTTPSignAgentTest, ConcurrentSignaturesShareOneConnection) {
  AgentFixture a;
  auto key = keygen(a.dir, "k", "ed25519");
  a.add(key);
  settings::Account acc;
  acc.AuthMethod = "httpsign";
  acc.SSHAgent = true;
  auto s = SignerForAccount(acc, nullptr);
  ASSERT_TRUE(s) << s.error().Message();
  EVP_PKEY* pub = verifyKey(key + ".pub");
  ASSERT_NE(pub, nullptr);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        // Each message is unique and its padding grows by thread, from none up to 1500 bytes. If
        // replies on the shared connection were mixed up, a signature would be checked against the
        // wrong message and fail.
        std::string data = "message " + std::to_string(t) + "/" + std::to_string(i) + std::string(t * 300, 'x');
        auto sig = (*s)->SignWithAlgorithm(data, "");
        // A failed call is simply not counted, so the total at the end falls short of 90.
        if (!sig) continue;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pub) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->Blob.data()), sig->Blob.size(),
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
        EVP_MD_CTX_free(ctx);
        if (ok) ++good;
      }
    });
  }
  // The threads use pub, so they must all be joined before it is freed.
  for (auto& t : threads) t.join();
  EVP_PKEY_free(pub);
  EXPECT_EQ(good.load(), 6 * 15);
}

TEST(HTTPSignAgentTest, NoAgent) {
  testing::TempDir dir;
  settings::Account acc;
  acc.AuthMethod = "httpsign";
  acc.SSHAgent = true;
  {
    // The path does not exist, so stat fails. The braces end this override before the next one
    // starts.
    testing::ScopedEnv env({{"SSH_AUTH_SOCK", dir.Join("none")}});
    EXPECT_EQ(SignerForAccount(acc, nullptr).error().Message(), "no ssh-agent available");
  }
  {
    // nullopt stands for an unset variable, so the null check on getenv is what answers here.
    testing::ScopedEnv env({{"SSH_AUTH_SOCK", std::nullopt}});
    EXPECT_EQ(SignerForAccount(acc, nullptr).error().Message(), "no ssh-agent available");
  }
  // An ordinary file passes the stat check, so the failure moves on to Connect and its different
  // message.
  dir.Write("plain", "");
  testing::ScopedEnv env({{"SSH_AUTH_SOCK", dir.Join("plain")}});
  EXPECT_EQ(SignerForAccount(acc, nullptr).error().Message(), "cannot connect to ssh-agent");
}

}  // namespace
}  // namespace vn::auth
