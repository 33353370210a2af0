/*
 * Opens libcurl and OpenSSL at run time and fills two tables of function pointers through which
 * the transport calls them. LoadCurl and LoadSSL each run their loader once, and the loader leaves
 * a complete table or an error in one shared static object. Later calls report that same outcome,
 * so a failed load is not tried again while the process lives.
 */
#include "internal/transport/curl_shim.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace vn::transport::shim {
namespace {

// F is deduced from the table field, so the symbol takes the signature declared there. Nothing
// checks that signature against the library, so the declarations in the header must match the real
// functions. The name is written to missing only on failure.
template <class F>
bool resolve(void* lib, const char* name, F& fn, std::string& missing) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!fn) missing = name;
  return fn != nullptr;
}

// An empty Error stands for success, so a loader that finishes without setting one has published
// its table.
struct Loaded {
  Curl curl{};
  SSLLib ssl{};
  Error curl_err;
  Error ssl_err;
};

// The object is built on first use and never moved, which keeps the table pointers given to
// callers valid.
Loaded& loaded() {
  static Loaded l;
  return l;
}

void loadCurl() {
  auto& l = loaded();
  // Lazily bound: resolving every symbol of libcurl and the dozens of
  // libraries below it up front costs more than the few calls made.
  void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    // dlerror describes the latest failure only, so it is read before any other dl call can
    // replace it.
    l.curl_err = errors::New("cannot load libcurl.so.4 (install the Debian package libcurl4): " +
                             std::string(dlerror()));
    return;
  }
  // The library handle is never closed, because the pointers stored here lead into its code.
  auto& c = l.curl;
  std::string missing;
  // The chain stops at the first absent symbol, so missing names exactly that one and the fields
  // after it stay null. LoadCurl then returns the error, and the partial table is never handed
  // out.
  bool ok = resolve(lib, "curl_global_init", c.global_init, missing) &&
            resolve(lib, "curl_easy_init", c.easy_init, missing) &&
            resolve(lib, "curl_easy_cleanup", c.easy_cleanup, missing) &&
            resolve(lib, "curl_easy_reset", c.easy_reset, missing) &&
            resolve(lib, "curl_easy_setopt", c.easy_setopt, missing) &&
            resolve(lib, "curl_easy_getinfo", c.easy_getinfo, missing) &&
            resolve(lib, "curl_easy_pause", c.easy_pause, missing) &&
            resolve(lib, "curl_easy_strerror", c.easy_strerror, missing) &&
            resolve(lib, "curl_multi_init", c.multi_init, missing) &&
            resolve(lib, "curl_multi_cleanup", c.multi_cleanup, missing) &&
            resolve(lib, "curl_multi_setopt", c.multi_setopt, missing) &&
            resolve(lib, "curl_multi_add_handle", c.multi_add_handle, missing) &&
            resolve(lib, "curl_multi_remove_handle", c.multi_remove_handle, missing) &&
            resolve(lib, "curl_multi_perform", c.multi_perform, missing) &&
            resolve(lib, "curl_multi_poll", c.multi_poll, missing) &&
            resolve(lib, "curl_multi_wakeup", c.multi_wakeup, missing) &&
            resolve(lib, "curl_multi_info_read", c.multi_info_read, missing) &&
            resolve(lib, "curl_slist_append", c.slist_append, missing) &&
            resolve(lib, "curl_slist_free_all", c.slist_free_all, missing);
  if (!ok) {
    l.curl_err = errors::New("libcurl.so.4 lacks " + missing + " (install a newer libcurl4)");
    return;
  }
  // Global initialisation has to precede the first easy or multi handle. Doing it inside the
  // once-only loader guarantees that for anyone who got the table from LoadCurl.
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.curl_err = errors::New("cannot initialise libcurl");
}

void loadSSL() {
  auto& l = loaded();
  // Opening a SONAME that is already in the process returns the loaded copy. That lets these
  // functions work on the SSL_CTX that libcurl passes to its callback.
  void* ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
  void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!ssl || !crypto) {
    l.ssl_err = errors::New("cannot load OpenSSL (install the Debian package libssl3): " + std::string(dlerror()));
    return;
  }
  auto& s = l.ssl;
  std::string missing;
  // The two SSL_ functions are looked up in libssl and the rest in libcrypto; a new entry needs
  // the handle of the library that exports it.
  bool ok = resolve(ssl, "SSL_CTX_set_client_cert_cb", s.SSL_CTX_set_client_cert_cb, missing) &&
            resolve(ssl, "SSL_ctrl", s.SSL_ctrl, missing) &&
            resolve(crypto, "BIO_new_mem_buf", s.BIO_new_mem_buf, missing) &&
            resolve(crypto, "BIO_free", s.BIO_free, missing) &&
            resolve(crypto, "PEM_read_bio_X509", s.PEM_read_bio_X509, missing) &&
            resolve(crypto, "PEM_read_bio_PrivateKey", s.PEM_read_bio_PrivateKey, missing) &&
            resolve(crypto, "X509_free", s.X509_free, missing) &&
            resolve(crypto, "X509_up_ref", s.X509_up_ref, missing) &&
            resolve(crypto, "EVP_PKEY_free", s.EVP_PKEY_free, missing) &&
            resolve(crypto, "EVP_PKEY_up_ref", s.EVP_PKEY_up_ref, missing) &&
            resolve(crypto, "X509_check_private_key", s.X509_check_private_key, missing) &&
            resolve(crypto, "X509_get0_notAfter", s.X509_get0_notAfter, missing) &&
            resolve(crypto, "ASN1_TIME_to_tm", s.ASN1_TIME_to_tm, missing) &&
            resolve(crypto, "ERR_clear_error", s.ERR_clear_error, missing) &&
            resolve(crypto, "EVP_MD_CTX_new", s.EVP_MD_CTX_new, missing) &&
            resolve(crypto, "EVP_MD_CTX_free", s.EVP_MD_CTX_free, missing) &&
            resolve(crypto, "EVP_sha512", s.EVP_sha512, missing) &&
            resolve(crypto, "EVP_DigestInit_ex", s.EVP_DigestInit_ex, missing) &&
            resolve(crypto, "EVP_DigestUpdate", s.EVP_DigestUpdate, missing) &&
            resolve(crypto, "EVP_DigestFinal_ex", s.EVP_DigestFinal_ex, missing);
  if (!ok) l.ssl_err = errors::New("OpenSSL lacks " + missing);
}

}  // namespace

Result<const Curl*> LoadCurl() {
  static std::once_flag once;
  // Concurrent first callers wait here until the loader is done, so the shared object can be read
  // below without a lock.
  std::call_once(once, loadCurl);
  if (loaded().curl_err) return Fail(loaded().curl_err);
  return &loaded().curl;
}

Result<const SSLLib*> LoadSSL() {
  // This flag is separate from the one for libcurl, so a certificate can be loaded without it, and
  // a failure of one library leaves the other usable.
  static std::once_flag once;
  std::call_once(once, loadSSL);
  if (loaded().ssl_err) return Fail(loaded().ssl_err);
  return &loaded().ssl;
}

}  // namespace vn::transport::shim
