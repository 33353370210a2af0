/*
 * Makes a small certificate authority and the server and client certificates signed by it, by
 * running openssl step by step in one directory. The order matters: the CA comes first because
 * each later signature needs ca.pem and ca.key, and each request must exist before it is signed.
 * The expired certificate takes another route, through openssl's ca command and the small database
 * it keeps. The result holds only paths, so the files are usable as long as the directory exists.
 */
#include "internal/testing/tls.h"

#include <fstream>
#include <stdexcept>

#include "internal/testing/process.h"

namespace vn::testing {
namespace {

// Runs in `dir`, so the arguments can name files without a path. The first argument must be the
// subcommand, which the error message names.
void openssl(const std::string& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  o.cwd = dir;
  auto r = RunCommand("openssl", o);
  if (r.exit_code != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + r.err);
}

void write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& dir) {
  // The -nodes flag leaves the keys without a passphrase; otherwise openssl would stop to ask for
  // one.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  openssl(dir, with(with({"req", "-x509"}, ec),
                    {"-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj", "/CN=vn test CA"}));
  write(dir + "/server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  write(dir + "/client.ext", "extendedKeyUsage=clientAuth\n");
  openssl(dir, with(with({"req"}, ec), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
  openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "3", "-extfile", "server.ext"});
  openssl(dir, with(with({"req"}, ec), {"-keyout", "client.key", "-out", "client.csr", "-subj", "/CN=vn client"}));
  openssl(dir, {"x509", "-req", "-in", "client.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "client.pem", "-days", "3", "-extfile", "client.ext"});
  write(dir + "/combined.pem", read(dir + "/client.pem") + read(dir + "/client.key"));
  // A certificate whose validity ended long ago needs the ca command's dates.
  write(dir + "/ca.cnf",
        "[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\n"
        "policy=p\n[p]\ncommonName=supplied\n");
  // The ca command refuses to run without its database file, and an empty one is a valid start.
  write(dir + "/index.txt", "");
  // The serial is hexadecimal, and openssl raises it after each certificate.
  write(dir + "/serial", "1000\n");
  openssl(dir,
          with(with({"req"}, ec), {"-keyout", "expired.key", "-out", "expired.csr", "-subj", "/CN=vn old client"}));
  openssl(dir, {"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "expired.csr",
                "-out", "expired.pem", "-notext", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z"});
  TestCertificates c;
  c.ca = dir + "/ca.pem";
  c.server_cert = dir + "/server.pem";
  c.server_key = dir + "/server.key";
  c.client_cert = dir + "/client.pem";
  c.client_key = dir + "/client.key";
  c.client_combined = dir + "/combined.pem";
  c.expired_cert = dir + "/expired.pem";
  c.expired_key = dir + "/expired.key";
  return c;
}

}  // namespace vn::testing
